// KML 2.2 track files: the GPS log's fixes written as a KML document, and the line strings of
// KML track files read back into GPS logs of $GPRMC lines.
//
// Writing. The document holds a start mark and a goal mark (first and last fix), a folder of
// time-stamped marks, one per fix, and the track as a line; positions are the fixes' Tokyo-datum
// values shifted to WGS 84 ("%4.6f" degrees, full stop whatever the locale), times the fixes'
// time texts with "+09:00". A fix whose position cannot be shifted is left out of the folder and
// the line (the start and goal marks then keep empty coordinates). The file is written indented
// in UTF-8 as a new file, complete before it takes its name.
//
// Reading. The document's kml element and its Document are found by their qualified names, as
// a DOM compares nodeName: the default namespace a file declares (the OGC name, the older
// name or none) does not change them. Below the Document, Folder, Document, Placemark,
// MultiGeometry, LineString and coordinates are compared without regard to case. Every
// Placemark that yields a line becomes a GPS log file of its own, named after the KML file
// and made unique in the destination folder; a file is written (as a new file, never over
// another) only when it holds at least one line, so a MultiGeometry whose later line string
// fails keeps the lines of the earlier ones.
//
// A coordinates text holds tuples separated by white space: longitude, latitude and an
// optional altitude joined by a separator (WGS 84 degrees; the altitude is read, not used).
// Numbers are read in the C locale. White space after the last tuple ends the text; a tuple
// that cannot be read (or whose longitude or latitude lies outside -180..180 or -90..90) stops
// the text, keeping the lines before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/gps/GpsLogReader.h"
#include "platform/xml/dom.h"

namespace vlnimport {

// The namespace name the export writes on its kml element: KML 2.2 as first published, before
// the format's adoption by the OGC.
inline constexpr char16_t kKmlNamespace[] = u"http://earth.google.com/kml/2.2";
// The namespace name of the OGC's KML 2.2.
inline constexpr char16_t kKmlOgcNamespace[] = u"http://www.opengis.net/kml/2.2";

// Tokyo-datum 1/256 arc-seconds to WGS 84 degrees by the system's linear formula. False (both
// values 0) when a result is -1000 or less, or 10000 or more.
bool TokyoToWgs84(int32_t longitude, int32_t latitude, double* wgsLongitude,
                  double* wgsLatitude);

// "YYYY-MM-DDThh:mm:ss+09:00" of a 14-character time text YYYYMMDDhhmmss; empty for any other
// length.
std::string KmlTimeText(std::string_view time);

// The track document of the fixes; name is the Document's name (the output file's stem).
xml::Document BuildKmlTrackDocument(const GpsLogPointList& points, std::u16string_view name);

// Writes the log at source as the KML file destination (a new file). 0 on success; 1 when the
// log cannot be read, holds fewer than two fixes, or the file cannot be written.
int ExportKmlTrack(const std::string& source, const std::string& destination);

// What one line string (or a MultiGeometry of them) gave.
enum class TrackResult { kOk = 0, kError = 1, kConditional = 2 };

// The $GPRMC lines of a coordinates text, appended to *lines: kOk when every tuple was read,
// kConditional when an unreadable item stopped the text after at least one line, kError when
// no line was made.
TrackResult CoordinatesToNmea(std::u16string_view text, std::string* lines);

// The $GPRMC line of one WGS 84 position in degrees: "$GPRMC,,A,<lat>,N,<lon>,E,,,,,,A*hh\r\n",
// each value as ddmm.mmmmm ("%.5f" of whole degrees times 100 plus minutes).
std::string KmlPositionToRmcLine(double longitude, double latitude);

// Imports the KML file source into GPS log files in the folder of destination (the base's
// unique path, whose folder is used). Answers 0 when the file was read as KML, 1 when not; the
// counts receive the tracks' outcomes (one error when the file is no KML or holds no track).
int ImportKmlTracks(const std::string& source, const std::string& destination, Counters* counts);

}  // namespace vlnimport
