/*
 * Turns a destination and a printer choice into a finished PDF and delivers it to a file or an IPP
 * printer. Destinations are read afresh on each listing, from the environment and then from CUPS,
 * and a destination without media is dropped. MetricsFor converts the chosen medium into device
 * pixels, and a PdfJob draws on a cairo surface scaled to those pixels while cairo streams the PDF
 * into memory. The document leaves the process when Finish runs, after the pages, so a job
 * cancelled before then leaves no output file. Printer jobs are created on the printer at the
 * start and must be either sent or cancelled.
 */
#include "platform/print/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "platform/gdi/printer_dc.h"

namespace printing {

namespace {

// One row of a two-way table, searched linearly in both directions, so codes and names must each
// stay unique within a table.
struct CodeRow {
    int32_t code;
    const char* name;
};

// Paper codes as the settings store them, with the PWG medium of each (B4 and B5 are JIS).
constexpr CodeRow kPaperCodes[] = {
    {1, "na_letter_8.5x11in"},     {3, "na_ledger_11x17in"},  {5, "na_legal_8.5x14in"},
    {7, "na_executive_7.25x10.5in"}, {8, "iso_a3_297x420mm"}, {9, "iso_a4_210x297mm"},
    {11, "iso_a5_148x210mm"},      {12, "jis_b4_257x364mm"},  {13, "jis_b5_182x257mm"},
    {43, "jpn_hagaki_100x148mm"},  {66, "iso_a2_420x594mm"},  {70, "iso_a6_105x148mm"},
};

// Stored source codes with their PWG media-source keywords. The numbers have gaps: 6, for example,
// gives an empty keyword, and a keyword outside the table gives -1.
constexpr CodeRow kSourceCodes[] = {
    {1, "top"},      {2, "bottom"},   {3, "middle"},         {4, "manual"},
    {5, "envelope"}, {7, "auto"},     {11, "large-capacity"}, {14, "main"},
};

// The media of a file destination: the common sizes, without hardware margins.
constexpr const char* kFileMedia[] = {
    "iso_a4_210x297mm", "iso_a3_297x420mm", "iso_a5_148x210mm",   "jis_b4_257x364mm",
    "jis_b5_182x257mm", "na_letter_8.5x11in", "na_legal_8.5x14in", "jpn_hagaki_100x148mm",
};

std::vector<std::pair<std::string, std::string>> AddedEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    const char* env = std::getenv("VLN_PRINT_DESTINATIONS");
    if (!env) return out;
    std::string_view all(env);
    while (!all.empty()) {
        const size_t semi = all.find(';');
        std::string_view entry = all.substr(0, semi);
        // Without a further ";" the rest becomes empty, which ends the loop; substr(0, npos) above
        // has already taken the whole last entry.
        all = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);
        const size_t eq = entry.find('=');
        // Entries without "=", with an empty name or with an empty address are skipped, and the
        // ones after them still count. This also covers the empty entry between two semicolons.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 >= entry.size()) continue;
        out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

Destination FileDestination(const std::string& name, const std::string& address) {
    Destination d;
    d.name = name;
    d.address = address;
    std::string rest = address.substr(std::strlen("file://"));
    const size_t q = rest.find('?');
    if (q != std::string::npos) {
        const std::string query = rest.substr(q + 1);
        rest.resize(q);
        // The query is recognised when it begins with "dpi=". A value outside 72 to 2400, or one
        // that is not a number, leaves the default of 300.
        if (query.rfind("dpi=", 0) == 0) {
            const long dpi = std::strtol(query.c_str() + 4, nullptr, 10);
            if (dpi >= 72 && dpi <= 2400) d.dpi = static_cast<int32_t>(dpi);
        }
    }
    d.filePath = rest;
    for (const char* m : kFileMedia) {
        Medium medium;
        medium.name = m;
        // The result is not checked, so each name added to kFileMedia must carry a size that
        // MediumSizeFromName can parse. Margins stay 0, which makes the whole sheet printable.
        MediumSizeFromName(m, &medium.width, &medium.length);
        d.media.push_back(medium);
    }
    d.sources = {"auto"};
    d.defaultMedium = kFileMedia[0];
    d.defaultSource = "auto";
    return d;
}

// Media, sources and resolution of a CUPS destination.
void ReadCapabilities(http_t* http, cups_dest_t* dest, Destination* d) {
    // On failure d keeps its empty media list, and the callers take that as a sign to leave the
    // destination out.
    cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
    if (!info) return;
    const int count = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        if (size.width <= 0 || size.length <= 0) continue;
        // The first entry of a name wins. FindMedium searches by name, so a later duplicate with
        // other margins could not be reached anyway.
        if (d->FindMedium(size.media)) continue;
        Medium m;
        m.name = size.media;
        m.width = size.width;
        m.length = size.length;
        // Margins are kept at 0 or more, because MetricsFor subtracts them from the paper size and
        // a negative one would make the printable area larger than the sheet.
        m.left = std::max(0, size.left);
        m.top = std::max(0, size.top);
        m.right = std::max(0, size.right);
        m.bottom = std::max(0, size.bottom);
        d->media.push_back(m);
    }
    cups_size_t def{};
    if (cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &def))
        d->defaultMedium = def.media;
    // The default must be a medium in the list, or MetricsFor would refuse the default selection.
    // The fallback is A4 if offered, then the first medium, then an empty name when there are
    // none.
    if (d->defaultMedium.empty() || !d->FindMedium(d->defaultMedium))
        d->defaultMedium = d->FindMedium("iso_a4_210x297mm") ? "iso_a4_210x297mm"
                           : d->media.empty()                ? std::string()
                                                             : d->media.front().name;
    if (ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, "media-source")) {
        for (int i = 0; i < ippGetCount(a); ++i)
            if (const char* s = ippGetString(a, i, nullptr)) d->sources.emplace_back(s);
    }
    if (ipp_attribute_t* a = cupsFindDestDefault(http, dest, info, "media-source"))
        if (const char* s = ippGetString(a, 0, nullptr)) d->defaultSource = s;
    // The printer's default resolution is preferred; without one, the first supported value is
    // taken.
    ipp_attribute_t* r = cupsFindDestDefault(http, dest, info, "printer-resolution");
    if (!r) r = cupsFindDestSupported(http, dest, info, "printer-resolution");
    if (r && ippGetValueTag(r) == IPP_TAG_RESOLUTION) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int xres = ippGetResolution(r, 0, &yres, &units);
        // Converts dots per centimetre to dots per inch in whole numbers: 118 per cm gives 118 *
        // 254 / 100 = 299.
        if (units == IPP_RES_PER_CM) xres = xres * 254 / 100;
        // The horizontal resolution serves for both axes. A value out of range leaves the 300 that
        // Destination starts with.
        if (xres >= 72 && xres <= 2400) d->dpi = xres;
    }
    // The attributes read above belong to info, so their strings are copied into d before this
    // call.
    cupsFreeDestInfo(info);
}

// A destination of its address alone, with the printer URI the IPP requests go to.
cups_dest_t* UriDest(const std::string& name, const std::string& address) {
    // The caller owns the result and releases it with cupsFreeDests(1, dest).
    cups_dest_t* dest = cupsGetDestWithURI(name.c_str(), address.c_str());
    if (dest)
        dest->num_options = cupsAddOption("printer-uri-supported", address.c_str(), dest->num_options, &dest->options);
    return dest;
}

// A connection to the printer of an address (ipp://, ipps://, http://, https://).
http_t* ConnectAddress(const std::string& address) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Statuses below OK are errors. Those above it are warnings, such as a missing resource path,
    // and the address is still used.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, address.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return nullptr;
    // These two schemes demand encryption; for the others it is used if the server asks for it.
    // The connection is blocking, with a timeout of 30000 ms.
    const bool tls = std::strcmp(scheme, "ipps") == 0 || std::strcmp(scheme, "https") == 0;
    return httpConnect2(host, port, nullptr, AF_UNSPEC, tls ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
                        1, 30000, nullptr);
}

// Asks the printer over the network, so a listing can wait for the connection timeout of each
// unreachable address.
std::optional<Destination> IppDestination(const std::string& name, const std::string& address) {
    cups_dest_t* dest = UriDest(name, address);
    if (!dest) return std::nullopt;
    Destination d;
    d.name = name;
    d.address = address;
    // The printer itself answers what it has (CUPS' default server knows nothing of it).
    http_t* http = ConnectAddress(address);
    if (http) {
        ReadCapabilities(http, dest, &d);
        httpClose(http);
    }
    cupsFreeDests(1, dest);
    // Covers a failed connection as well as a printer that reports no usable medium.
    if (d.media.empty()) return std::nullopt;
    return d;
}

std::vector<Destination> SystemDestinations(std::string* defaultName) {
    std::vector<Destination> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a printer that is also listed without one, so
        // taking it would list the same name twice.
        if (dests[i].instance) continue;
        Destination d;
        d.name = dests[i].name;
        d.system = true;
        if (const char* uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options))
            d.address = uri;
        ReadCapabilities(CUPS_HTTP_DEFAULT, &dests[i], &d);
        if (d.media.empty()) continue;
        // Set after the media check, so a default printer that was dropped for lack of media is
        // not reported as the system default.
        if (dests[i].is_default && defaultName) *defaultName = d.name;
        out.push_back(std::move(d));
    }
    cupsFreeDests(n, dests);
    return out;
}

std::vector<Destination> AllDestinations(std::string* defaultName) {
    std::vector<Destination> out;
    std::string firstAdded;
    for (const auto& [name, address] : AddedEntries()) {
        std::optional<Destination> d;
        if (address.rfind("file://", 0) == 0)
            d = FileDestination(name, address);
        else
            d = IppDestination(name, address);
        if (!d) continue;
        // Remembers the first added destination that could be used, not merely the first entry of
        // the variable.
        if (firstAdded.empty()) firstAdded = d->name;
        out.push_back(std::move(*d));
    }
    std::string systemDefault;
    for (Destination& d : SystemDestinations(&systemDefault)) out.push_back(std::move(d));
    // The name from the environment is not checked against the list. If it matches no destination,
    // DefaultDestination answers none rather than falling back to the system default.
    if (defaultName) {
        const char* env = std::getenv("VLN_PRINT_DEFAULT");
        *defaultName = env && *env ? std::string(env) : !systemDefault.empty() ? systemDefault : firstAdded;
    }
    return out;
}

// The product is 64-bit to avoid overflow, and the quotient is truncated: A4 width at 300 dpi is
// 21000 * 300 / 2540 = 2480.
int32_t PixelsOf(int64_t hundredthsMm, int32_t dpi) {
    return static_cast<int32_t>(hundredthsMm * dpi / 2540);
}

}  // namespace

// The pointer refers into media, so it is valid only while that vector is unchanged and the
// Destination lives.
const Medium* Destination::FindMedium(std::string_view n) const {
    for (const Medium& m : media)
        if (m.name == n) return &m;
    return nullptr;
}

std::vector<Destination> ListDestinations() { return AllDestinations(nullptr); }

std::optional<Destination> DefaultDestination() {
    std::string name;
    std::vector<Destination> all = AllDestinations(&name);
    for (Destination& d : all)
        if (d.name == name) return std::move(d);
    return std::nullopt;
}

// The first match wins, and added destinations come first, so an added one hides a CUPS printer of
// the same name.
std::optional<Destination> FindDestination(std::string_view name) {
    for (Destination& d : AllDestinations(nullptr))
        if (d.name == name) return std::move(d);
    return std::nullopt;
}

PrinterSelection DefaultSelection(const Destination& d) {
    PrinterSelection s;
    s.destination = d.name;
    s.medium = d.defaultMedium;
    s.source = d.defaultSource;
    s.orientation = 1;
    return s;
}

int32_t PaperCodeOfMedium(std::string_view medium) {
    for (const CodeRow& r : kPaperCodes)
        if (medium == r.name) return r.code;
    return -1;
}

std::string MediumOfPaperCode(int32_t code) {
    for (const CodeRow& r : kPaperCodes)
        if (r.code == code) return r.name;
    return {};
}

int32_t SourceCodeOf(std::string_view source) {
    for (const CodeRow& r : kSourceCodes)
        if (source == r.name) return r.code;
    return -1;
}

std::string SourceOfCode(int32_t code) {
    for (const CodeRow& r : kSourceCodes)
        if (r.code == code) return r.name;
    return {};
}

// Media outside the table come back unchanged: "iso_a2_420x594mm" is shown as it stands.
std::string MediumDisplayName(std::string_view medium) {
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"iso_a3_297x420mm", "A3"},         {"iso_a4_210x297mm", "A4"},
        {"iso_a5_148x210mm", "A5"},         {"iso_a6_105x148mm", "A6"},
        {"jis_b4_257x364mm", "B4 (JIS)"},   {"jis_b5_182x257mm", "B5 (JIS)"},
        {"na_letter_8.5x11in", "Letter"},   {"na_legal_8.5x14in", "Legal"},
        {"jpn_hagaki_100x148mm", "はがき"}, {"na_ledger_11x17in", "Tabloid"},
    };
    for (const auto& [pwg, shown] : kNames)
        if (medium == pwg) return shown;
    return std::string(medium);
}

// Writes width and length only on success. "na_letter_8.5x11in" gives 8.5 * 2540 = 21590 and 11 *
// 2540 = 27940.
bool MediumSizeFromName(std::string_view name, int32_t* width, int32_t* length) {
    // The last part of a self-describing name: <w>x<h>mm or <w>x<h>in.
    const size_t us = name.rfind('_');
    if (us == std::string_view::npos) return false;
    std::string dims(name.substr(us + 1));
    double scale = 0;
    // The scale turns the unit into hundredths of a millimetre: 100 for millimetres, 2540 for
    // inches. The length test leaves at least one character before the unit.
    if (dims.size() > 2 && dims.compare(dims.size() - 2, 2, "mm") == 0)
        scale = 100.0;
    else if (dims.size() > 2 && dims.compare(dims.size() - 2, 2, "in") == 0)
        scale = 2540.0;
    else
        return false;
    dims.resize(dims.size() - 2);
    const size_t x = dims.find('x');
    if (x == std::string::npos) return false;
    char* end = nullptr;
    const double w = std::strtod(dims.c_str(), &end);
    // The first number must end exactly at the "x", so stray characters before it make the name
    // invalid.
    if (end != dims.c_str() + x) return false;
    const double h = std::strtod(dims.c_str() + x + 1, &end);
    // The second number must use up the rest of the text. The upper limit keeps the scaled values
    // well inside 32 bits: 10000 inches become 25400000.
    if (*end != '\0' || w <= 0 || h <= 0 || w > 10000 || h > 10000) return false;
    *width = static_cast<int32_t>(w * scale + 0.5);
    *length = static_cast<int32_t>(h * scale + 0.5);
    return true;
}

// The result is stored with paper choices, so changing the hash or the order of the parts would
// stop stored identities from matching. Part 0 holds the lowest 16 bits.
std::array<uint16_t, 4> PrinterIdentity(std::string_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::array<uint16_t, 4> parts{};
    for (size_t i = 0; i < 4; ++i) parts[i] = static_cast<uint16_t>(h >> (16 * i));
    // Keeps the all-zero value free, even for a name that hashes to 0.
    if (parts == std::array<uint16_t, 4>{}) parts[3] = 1;
    return parts;
}

// Leaves *out untouched on failure. Besides an unknown medium, it refuses a resolution of 0 or
// less and margins that leave no printable area.
bool MetricsFor(const Destination& d, const PrinterSelection& s, DeviceMetrics* out) {
    const Medium* m = d.FindMedium(s.medium);
    if (!m || d.dpi <= 0) return false;
    int64_t w = m->width, h = m->length;
    int64_t left = m->left, top = m->top, right = m->right, bottom = m->bottom;
    if (s.orientation == 2) {
        // Landscape turns the sheet a quarter to the left: the portrait top edge is now on the
        // left.
        std::swap(w, h);
        // Each margin follows its edge: top to left, left to bottom, bottom to right, right to
        // top. With top 500 and left 300 in portrait, landscape has left 500 and bottom 300.
        const int64_t pl = left, pt = top, pr = right, pb = bottom;
        left = pt;
        bottom = pl;
        right = pb;
        top = pr;
    }
    DeviceMetrics r;
    r.logPixelsX = r.logPixelsY = d.dpi;
    r.physicalWidth = PixelsOf(w, d.dpi);
    r.physicalHeight = PixelsOf(h, d.dpi);
    r.physicalOffsetX = PixelsOf(left, d.dpi);
    r.physicalOffsetY = PixelsOf(top, d.dpi);
    // Subtracts values already rounded to pixels, so offset, printable size and far margin add up
    // exactly to the physical size.
    r.horzRes = r.physicalWidth - r.physicalOffsetX - PixelsOf(right, d.dpi);
    r.vertRes = r.physicalHeight - r.physicalOffsetY - PixelsOf(bottom, d.dpi);
    if (r.horzRes <= 0 || r.vertRes <= 0) return false;
    // Pixels to millimetres, rounded to nearest by adding half the divisor: 2480 pixels at 300 dpi
    // give (629920 + 1500) / 3000 = 210.
    r.horzSize = static_cast<int32_t>((int64_t{r.horzRes} * 254 + d.dpi * 5) / (d.dpi * 10));
    r.vertSize = static_cast<int32_t>((int64_t{r.vertRes} * 254 + d.dpi * 5) / (d.dpi * 10));
    *out = r;
    return true;
}

namespace {

// A job moves from Open through pairs of StartPage and EndPage to Finish or Cancel. finished_
// closes it for good: no new page starts afterwards and a second Finish answers false. Cairo holds
// a pointer to the object as its stream target, so it must stay at one address.
class PdfJob : public PrintJob {
public:
    // Also cleans up after an Open that stopped halfway, hence the null checks. The page goes
    // before the cairo context it draws on, and the surface while pdf_ still exists, since
    // destroying it can call Write. An unfinished printer job is cancelled while the connection is
    // still open.
    ~PdfJob() override {
        page_.reset();
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
        if (!finished_) Cancel();
        if (info_) cupsFreeDestInfo(info_);
        if (http_) httpClose(http_);
        if (dest_) cupsFreeDests(1, dest_);
    }

    bool Open(const Destination& d, const PrinterSelection& s, std::string_view title,
              std::string* error) {
        destination_ = d;
        selection_ = s;
        title_ = std::string(title);
        if (!MetricsFor(d, s, &metrics_)) {
            *error = "the printer has no such paper";
            return false;
        }
        // Page size in PDF points, 72 to the inch, taken from the pixel size so that both agree:
        // 2480 pixels at 300 dpi are 595.2 points.
        widthPt_ = metrics_.physicalWidth * 72.0 / metrics_.logPixelsX;
        heightPt_ = metrics_.physicalHeight * 72.0 / metrics_.logPixelsY;
        surface_ = cairo_pdf_surface_create_for_stream(&PdfJob::Write, this, widthPt_, heightPt_);
        // Cairo reports a failed creation through the status of the surface, not through a null
        // pointer.
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            *error = cairo_status_to_string(cairo_surface_status(surface_));
            return false;
        }
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title_.c_str());
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Veloranet");
        // A file job needs no connection, so dest_, http_ and info_ stay null and CancelPrinter
        // has no job to cancel.
        if (d.IsFile()) return true;
        // A printer: the job exists from the start, so a cancel reaches the printer.
        dest_ = d.system ? cupsGetNamedDest(CUPS_HTTP_DEFAULT, d.name.c_str(), nullptr)
                         : UriDest(d.name, d.address);
        if (!dest_) {
            *error = "the printer is not there";
            return false;
        }
        char resource[1024];
        http_ = d.system ? cupsConnectDest(dest_, CUPS_DEST_FLAGS_NONE, 30000, nullptr, resource,
                                           sizeof resource, nullptr, nullptr)
                         : ConnectAddress(d.address);
        if (!http_) {
            *error = cupsLastErrorString();
            return false;
        }
        info_ = cupsCopyDestInfo(http_, dest_);
        if (!info_) {
            *error = cupsLastErrorString();
            return false;
        }
        // Must come after info_ is read, because the check of the source asks it.
        Options();
        if (cupsCreateDestJob(http_, dest_, info_, &jobId_, title_.c_str(), numOptions_,
                              options_) != IPP_STATUS_OK ||
            jobId_ <= 0) {
            *error = cupsLastErrorString();
            // The pointer and count are reset because Start calls Cancel after a failed Open, and
            // CancelPrinter would otherwise free the same options again.
            cupsFreeOptions(numOptions_, options_);
            options_ = nullptr;
            numOptions_ = 0;
            return false;
        }
        return true;
    }

    const DeviceMetrics& Metrics() const override { return metrics_; }

    gdi::DeviceContext* StartPage() override {
        // A second call without EndPage returns the page already open. Once a job is finished and
        // no page is open, the result is null.
        if (page_ || finished_) return page_.get();
        cairo_pdf_surface_set_size(surface_, widthPt_, heightPt_);
        cr_ = cairo_create(surface_);
        // One drawing unit becomes one device pixel; at 300 dpi that is 0.24 points.
        cairo_scale(cr_, 72.0 / metrics_.logPixelsX, 72.0 / metrics_.logPixelsY);
        // Comes after the scale, so the offsets count in device pixels. Point 0, 0 is then the
        // corner of the printable area.
        cairo_translate(cr_, metrics_.physicalOffsetX, metrics_.physicalOffsetY);
        page_ = std::make_unique<gdi::PrinterPageDC>(cr_, metrics_.horzRes, metrics_.vertRes);
        return page_.get();
    }

    bool EndPage() override {
        if (!page_) return false;
        // The page device context draws through cr_, so it is released before the context's status
        // is read and the context destroyed.
        page_.reset();
        const cairo_status_t st = cairo_status(cr_);
        cairo_show_page(cr_);
        cairo_destroy(cr_);
        cr_ = nullptr;
        ++pages_;
        // Cairo keeps an error in the context, which is about to go. The flag carries it to
        // Finish, so one bad page stops the whole document.
        if (st != CAIRO_STATUS_SUCCESS) failed_ = true;
        return st == CAIRO_STATUS_SUCCESS;
    }

    // error must not be null here; the substitute that Start provides does not reach this call.
    bool Finish(std::string* error) override {
        if (finished_) return false;
        if (page_) EndPage();
        // Cairo writes the remaining PDF data through Write during this call, so pdf_ is complete
        // only after it.
        cairo_surface_finish(surface_);
        const cairo_status_t st = cairo_surface_status(surface_);
        // Set before delivery, so the destructor does not cancel afterwards. The failure branches
        // below and in Send cancel the printer job themselves.
        finished_ = true;
        if (st != CAIRO_STATUS_SUCCESS || failed_) {
            *error = st != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(st) : "a page failed";
            CancelPrinter();
            return false;
        }
        if (destination_.IsFile()) return WriteFile(error);
        return Send(error);
    }

    // May be called repeatedly: the first call clears the job id and the options, so later ones
    // find nothing to cancel.
    void Cancel() override {
        finished_ = true;
        CancelPrinter();
        pdf_.clear();
    }

private:
    // Cairo's stream callback; closure is the PdfJob given at surface creation. It collects the
    // document in memory, so memory use grows with the size of the PDF.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<PdfJob*>(closure);
        self->pdf_.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }

    void Options() {
        // The medium needs no support check, because MetricsFor has already found it in the
        // destination's list. Orientation is not sent as an option: landscape pages are already
        // wide in the PDF.
        if (!selection_.medium.empty())
            numOptions_ = cupsAddOption("media", selection_.medium.c_str(), numOptions_, &options_);
        if (!selection_.source.empty() &&
            cupsCheckDestSupported(http_, dest_, info_, "media-source", selection_.source.c_str()))
            numOptions_ = cupsAddOption("media-source", selection_.source.c_str(), numOptions_, &options_);
    }

    void CancelPrinter() {
        // The id is above 0 only between creating the job and sending it completely, so a job
        // already sent is not cancelled here.
        if (http_ && dest_ && jobId_ > 0) cupsCancelDestJob(http_, dest_, jobId_);
        jobId_ = 0;
        cupsFreeOptions(numOptions_, options_);
        options_ = nullptr;
        numOptions_ = 0;
    }

    bool WriteFile(std::string* error) {
        namespace fs = std::filesystem;
        const fs::path target(destination_.filePath);
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // The temporary file sits in the target's folder so that the rename stays within one file
        // system. "/tmp/out.pdf" uses the pattern "/tmp/.out.pdf.XXXXXX".
        std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
        // mkstemp creates the file and writes the chosen name into temp, which the later rename
        // and remove rely on.
        const int fd = mkstemp(temp.data());
        if (fd < 0) {
            *error = std::string("cannot write the file: ") + std::strerror(errno);
            return false;
        }
        size_t done = 0;
        // write may take only part of the data, so the loop goes on from done. An interrupted call
        // is repeated; another error ends the loop with done short of the size.
        while (done < pdf_.size()) {
            const ssize_t n = ::write(fd, pdf_.data() + done, pdf_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The data is forced to disk before the rename, so that a crash does not leave the target
        // name on an incomplete file.
        const bool ok = done == pdf_.size() && ::fsync(fd) == 0;
        // Kept apart from ok so that the descriptor is closed even when writing failed.
        const bool closed = ::close(fd) == 0;
        std::error_code ec;
        if (!ok || !closed) {
            *error = "cannot write the file";
            fs::remove(temp, ec);
            return false;
        }
        // Replaces an existing target in one step; until then, and if this fails, the old file
        // keeps its content.
        fs::rename(temp, target, ec);
        if (ec) {
            *error = "cannot write the file: " + ec.message();
            fs::remove(temp, ec);
            return false;
        }
        return true;
    }

    // Sends the PDF as the only document of the job that Open created. The options went with the
    // job, so none are given here, and the final 1 marks the last document.
    bool Send(std::string* error) {
        if (cupsStartDestDocument(http_, dest_, info_, jobId_, title_.c_str(), CUPS_FORMAT_PDF,
                                  0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
            *error = cupsLastErrorString();
            CancelPrinter();
            return false;
        }
        size_t done = 0;
        bool written = true;
        while (done < pdf_.size()) {
            const size_t n = std::min<size_t>(65536, pdf_.size() - done);
            if (cupsWriteRequestData(http_, pdf_.data() + done, n) != HTTP_STATUS_CONTINUE) {
                written = false;
                break;
            }
            done += n;
        }
        // Called even after a failed write, to end the request and read the printer's answer. IPP
        // success codes run up to OK_EVENTS_COMPLETE, so accepted jobs with ignored options also
        // count as sent.
        const ipp_status_t st = cupsFinishDestDocument(http_, dest_, info_);
        if (!written || st > IPP_STATUS_OK_EVENTS_COMPLETE) {
            *error = cupsLastErrorString();
            CancelPrinter();
            return false;
        }
        // The printer owns the job now; clearing the id keeps a later Cancel from withdrawing it.
        jobId_ = 0;
        cupsFreeOptions(numOptions_, options_);
        options_ = nullptr;
        numOptions_ = 0;
        return true;
    }

    // Copies, so the caller's destination and selection may change or go while the job runs.
    Destination destination_;
    PrinterSelection selection_;
    std::string title_;
    DeviceMetrics metrics_;
    double widthPt_ = 0, heightPt_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<gdi::PrinterPageDC> page_;
    // The PDF so far, filled by Write and read by WriteFile or Send once the surface is finished.
    std::string pdf_;
    int pages_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    // The CUPS handles are owned by the job and stay null for a file destination.
    cups_dest_t* dest_ = nullptr;
    http_t* http_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    int jobId_ = 0;
    int numOptions_ = 0;
    cups_option_t* options_ = nullptr;
};

}  // namespace

std::unique_ptr<PrintJob> PrintJob::Start(const Destination& d, const PrinterSelection& s,
                                          std::string_view title, std::string* error) {
    // Lets callers pass a null error while Open writes to it without a check.
    std::string ignored;
    if (!error) error = &ignored;
    auto job = std::make_unique<PdfJob>();
    if (!job->Open(d, s, title, error)) {
        // Marks the job finished before it is destroyed, so the destructor does not cancel a
        // second time.
        job->Cancel();
        return nullptr;
    }
    return job;
}

}  // namespace printing
