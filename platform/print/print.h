// Printing: the printers (destinations) the system knows, their media, sources and resolution;
// the printer choice a program keeps (PrinterSelection); the device metrics a printer page
// answers; and print jobs, each one PDF document drawn page by page through a printer-page
// device context (platform/gdi/printer_dc.h) and sent to the destination.
//
// Destinations come from CUPS (cupsGetDests2) and from the environment variable
// VLN_PRINT_DESTINATIONS, a list of "name=address" entries separated by ";": an address
// "file:///path/out.pdf" is a file destination (the PDF is written to a temporary file in the
// same folder and renamed over the path when the job finishes; "?dpi=N" sets its resolution,
// 300 otherwise), any other address (ipp://, ipps://, http://) names an IPP printer.
// VLN_PRINT_DEFAULT names the default destination; without it the system's default is taken,
// and without that the first added destination.
//
// Sizes and margins are hundredths of a millimetre, as CUPS gives media.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gdi {
class DeviceContext;
}

namespace printing {

struct Medium {
    std::string name;  // PWG self-describing name, "iso_a4_210x297mm"
    int32_t width = 0;   // portrait width and length, 1/100 mm
    int32_t length = 0;
    int32_t left = 0;  // hardware margins of each side, 1/100 mm
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Destination {
    std::string name;
    std::string address;   // the device address ("file:///...", "ipp://...", CUPS' device URI)
    std::string filePath;  // file destinations: the PDF's path
    bool system = false;   // known to CUPS (as opposed to added by the environment)
    std::vector<Medium> media;
    std::vector<std::string> sources;  // PWG media-source keywords
    std::string defaultMedium;
    std::string defaultSource;
    int32_t dpi = 300;

    bool IsFile() const { return !filePath.empty(); }
    const Medium* FindMedium(std::string_view name) const;
};

// Every destination: the added ones first, then CUPS'.
std::vector<Destination> ListDestinations();
// The default destination (see above), or none.
std::optional<Destination> DefaultDestination();
std::optional<Destination> FindDestination(std::string_view name);

// The printer choice: destination, medium, source and orientation (1 portrait, 2 landscape).
struct PrinterSelection {
    std::string destination;
    std::string medium;
    std::string source;
    int32_t orientation = 1;
    bool Empty() const { return destination.empty(); }
};

// The choice that a destination prints with by default.
PrinterSelection DefaultSelection(const Destination& d);

// Stored codes of paper sizes and sources: the PWG medium of a paper code and back; -1 for a
// medium or source without a code, "" for an unknown code.
int32_t PaperCodeOfMedium(std::string_view medium);
std::string MediumOfPaperCode(int32_t code);
int32_t SourceCodeOf(std::string_view source);
std::string SourceOfCode(int32_t code);
// The name a user knows a medium by ("A4", "B5 (JIS)"); the PWG name for others.
std::string MediumDisplayName(std::string_view medium);
// The size of a medium from its PWG name ("iso_a4_210x297mm", "na_letter_8.5x11in"); false
// when the name carries no size.
bool MediumSizeFromName(std::string_view name, int32_t* width, int32_t* length);

// The printer identity stored with the printer's paper choices: a hash of the destination's
// name in four 16-bit parts, never all zero.
std::array<uint16_t, 4> PrinterIdentity(std::string_view destinationName);

// What a printer page answers of its device (device pixels, the paper's corner at 0, 0).
struct DeviceMetrics {
    int32_t logPixelsX = 0, logPixelsY = 0;
    int32_t physicalWidth = 0, physicalHeight = 0;    // the paper
    int32_t physicalOffsetX = 0, physicalOffsetY = 0;  // the printable area's corner
    int32_t horzRes = 0, vertRes = 0;                  // the printable area's size
    int32_t horzSize = 0, vertSize = 0;                // the printable area in millimetres
};

// The metrics of a selection on its destination: the medium's size and each side's hardware
// margin, swapped in landscape. False when the destination has no such medium.
bool MetricsFor(const Destination& d, const PrinterSelection& s, DeviceMetrics* out);

// One print job: a PDF document of pages of the selection's paper, sent to the destination
// when it finishes. Every failure (drawing, file, IPP) makes Finish answer false with a text.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    // Starts a job named title; null (and *error) when it cannot start.
    static std::unique_ptr<PrintJob> Start(const Destination& d, const PrinterSelection& s,
                                           std::string_view title, std::string* error);

    virtual const DeviceMetrics& Metrics() const = 0;
    // The device context of a new page (device pixels from the printable area's corner),
    // valid until EndPage.
    virtual gdi::DeviceContext* StartPage() = 0;
    virtual bool EndPage() = 0;
    // Ends the document and hands it over; false and *error on any failure.
    virtual bool Finish(std::string* error) = 0;
    // Drops the document: the printer's job is cancelled, a file is not written.
    virtual void Cancel() = 0;
};

}  // namespace printing
