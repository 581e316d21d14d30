/*
 * Converts both ways between KML tracks and GPS logs. Import finds the Document below kml, walks
 * its containers for Placemarks, turns their coordinates into RMC lines and stores one log per
 * Placemark that gave any; results are counted per track and passed up. Export reads a log's
 * fixes, shifts each from the Tokyo datum to WGS 84 and builds one document with marks, timed
 * points and a line. Import applies no shift back: the lines carry the degrees as the KML has
 * them. Numbers are read and written without the locale, so a decimal comma setting cannot change
 * a file.
 */
#include "Programs/Components/VLNImport/kml/KmlTrack.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Components/VLNImport/files/NewFile.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnimport {

bool TokyoToWgs84(int32_t longitude, int32_t latitude, double* wgsLongitude,
                  double* wgsLatitude) {
    const double lambda = static_cast<double>(longitude) / 3600.0 / 256.0;
    const double phi = static_cast<double>(latitude) / 3600.0 / 256.0;
    const double phiW = phi - (106950.0 * phi - 17464.0 * lambda - 4601700.0) / 1e9;
    const double lambdaW = lambda - (46038.0 * phi + 83043.0 * lambda - 10040000.0) / 1e9;
    // These limits are far wider than real longitudes and latitudes, so 200 degrees still passes.
    // A longitude of -2000000000 units, about -2170 degrees, is refused, and both results are then
    // 0.
    auto outside = [](double v) { return v <= -1000.0 || v >= 10000.0; };
    if (outside(lambdaW) || outside(phiW)) {
        *wgsLongitude = 0;
        *wgsLatitude = 0;
        return false;
    }
    *wgsLongitude = lambdaW;
    *wgsLatitude = phiW;
    return true;
}

// Cuts the text at fixed places: "20070412093005" gives "2007-04-12T09:30:05+09:00". The offset is
// constant, whatever zone the machine is in. A text of another length, an empty one included,
// gives an empty result, and the characters are not checked to be digits.
std::string KmlTimeText(std::string_view t) {
    if (t.size() != 14) return {};
    std::string out;
    out.reserve(25);
    out.append(t.substr(0, 4)).push_back('-');
    out.append(t.substr(4, 2)).push_back('-');
    out.append(t.substr(6, 2)).push_back('T');
    out.append(t.substr(8, 2)).push_back(':');
    out.append(t.substr(10, 2)).push_back(':');
    out.append(t.substr(12, 2)).append("+09:00");
    return out;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The coordinates text
// ---------------------------------------------------------------------------------------------

bool IsWhite(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A cursor over the coordinates text, which must outlive the reader because only a view is held. A
// Number that fails moves the cursor past white space at most, so nothing of the unreadable word
// is consumed.
class TupleReader {
public:
    explicit TupleReader(std::u16string_view text) : s_(text) {}

    void SkipWhite() {
        while (i_ < s_.size() && IsWhite(s_[i_])) ++i_;
    }
    bool AtEnd() const { return i_ >= s_.size(); }

    // A decimal number (sign, digits, fraction, exponent) after white space, C locale.
    bool Number(double* out) {
        SkipWhite();
        size_t j = i_;
        bool negative = false;
        // The sign is taken off here and applied at the end, because from_chars does not accept a
        // leading plus.
        if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-')) negative = s_[j++] == u'-';
        std::string number;
        size_t digits = TakeDigits(&j, &number);
        if (j < s_.size() && s_[j] == u'.') {
            number.push_back('.');
            ++j;
            digits += TakeDigits(&j, &number);
        }
        // Digits on either side of the point are enough: "5." and ".5" are numbers, "." and "-"
        // are not.
        if (digits == 0) return false;
        if (j < s_.size() && (s_[j] == u'e' || s_[j] == u'E')) {
            // An exponent only when digits follow; else the number ends before the 'e'.
            size_t k = j + 1;
            std::string exponent = "e";
            if (k < s_.size() && (s_[k] == u'+' || s_[k] == u'-'))
                exponent.push_back(static_cast<char>(s_[k++]));
            // "1e-3" is read whole, while "12e" gives 12 and leaves the cursor at the 'e'.
            if (TakeDigits(&k, &exponent) > 0) {
                number += exponent;
                j = k;
            }
        }
        double v = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        // A value out of range, such as 1e999, is reported through ec and counts as unreadable.
        if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v))
            return false;
        *out = negative ? -v : v;
        i_ = j;
        return true;
    }

    // One separator character after white space.
    bool Separator() {
        SkipWhite();
        if (AtEnd()) return false;
        ++i_;
        return true;
    }

    // After a latitude: true when the tuple ends there (the end of the text, or white space
    // followed by the end or by the next tuple's number), so altitude is optional.
    bool TupleEnds() const {
        if (i_ >= s_.size()) return true;
        if (!IsWhite(s_[i_])) return false;
        size_t j = i_;
        while (j < s_.size() && IsWhite(s_[j])) ++j;
        if (j >= s_.size()) return true;
        const char16_t c = s_[j];
        return IsDigit(c) || c == u'+' || c == u'-' || c == u'.';
    }

private:
    // Appends the ASCII digits from *at on, moving *at past them; answers how many.
    size_t TakeDigits(size_t* at, std::string* out) const {
        const size_t from = *at;
        while (*at < s_.size() && IsDigit(s_[*at])) out->push_back(static_cast<char>(s_[(*at)++]));
        return *at - from;
    }

    std::u16string_view s_;
    size_t i_ = 0;
};

// ddmm.mmmmm of a degree value, the minutes rounded to the five decimals written and carried
// into the degrees when they round to 60.
std::string NmeaAngle(double v) {
    double degrees = std::floor(v);
    // Rounding comes before the test for 60, otherwise 35.99999999 would be written as 35 degrees
    // and 60.00000 minutes. As it is, the result is 3600.00000. A plain case: 139.75 gives
    // 13945.00000.
    double minutes = std::round((v - degrees) * 60.0 * 1e5) / 1e5;
    if (minutes >= 60.0) {
        degrees += 1.0;
        minutes -= 60.0;
    }
    char buffer[64];
    const double value = degrees * 100.0 + minutes;
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 5);
    if (ec != std::errc()) return "0.00000";
    return std::string(buffer, end);
}

// Writes bytes to a new temporary file in folder and lets place put it into its name; the
// temporary file never stays behind.
using PlaceFn = std::function<bool(const std::string& temporary, std::error_code& ec)>;
bool WriteThenPlace(const std::string& folder, const std::string& stem, std::string_view bytes,
                    const PlaceFn& place) {
    std::error_code ec;
    vfs::File file;
    std::string temporary;
    // The temporary file lies in the folder given, which for a log is also the target folder, so
    // the later rename stays within one file system.
    if (!vlngps::CreateUniqueFile(folder, "." + stem, ".tmp", &file, &temporary, ec)) return false;
    // The bytes are synced and the file closed before place runs, so the final name never shows a
    // half-written log. If writing fails, place is not called and the temporary file is removed.
    const bool written = file.WriteAt(0, bytes.data(), bytes.size()) && file.Sync();
    file.Close();
    if (written && place(temporary, ec)) return true;
    vfs::RemoveFile(temporary, ec);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------------------------

std::u16string Lower(std::u16string s) {
    // Only A to Z are changed, so the comparison in IsElementNamed ignores case for ASCII letters
    // alone, and the name passed there must already be in lower case.
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

bool IsElementNamed(const xml::Node& n, std::u16string_view lowerName) {
    return n.Type() == xml::NodeType::Element && Lower(n.NodeName()) == lowerName;
}

// The first element child whose qualified name is exactly name.
xml::Node ChildByQualifiedName(const xml::Node& parent, std::u16string_view name) {
    // Case counts here, unlike in IsElementNamed: the outer kml and Document must be spelled
    // exactly so, while the elements further down may be in any case.
    for (xml::Node c = parent.FirstChild(); c; c = c.NextSibling()) {
        if (c.Type() == xml::NodeType::Element && c.NodeName() == name) return c;
    }
    return {};
}

struct TrackCounts {
    int32_t ok = 0;
    int32_t error = 0;
    int32_t conditional = 0;
    void Add(TrackResult r) {
        if (r == TrackResult::kOk) ++ok;
        if (r == TrackResult::kError) ++error;
        if (r == TrackResult::kConditional) ++conditional;
    }
    bool Empty() const { return ok == 0 && error == 0 && conditional == 0; }
};

// Serves one source file: all its logs go to folder_ under names made from stem_, and counts_ adds
// up over the whole walk.
class KmlImport {
public:
    KmlImport(std::string folder, std::string stem)
        : folder_(std::move(folder)), stem_(std::move(stem)) {}

    // Goes depth first in document order. Only folders and documents are entered; a Placemark
    // inside any other element is not found.
    void WalkContainer(const xml::Node& container) {
        for (xml::Node c = container.FirstChild(); c; c = c.NextSibling()) {
            if (IsElementNamed(c, u"placemark")) {
                ImportPlacemark(c);
            } else if (IsElementNamed(c, u"folder") || IsElementNamed(c, u"document")) {
                WalkContainer(c);
            }
        }
    }

    const TrackCounts& counts() const { return counts_; }

private:
    // All line strings of a Placemark share one text and so end up in one log. The counts are kept
    // apart in found until the log is stored, because a failed write turns them all into errors: 2
    // ok, 1 conditional and 1 error become 4 errors. Without lines no file is made.
    void ImportPlacemark(const xml::Node& placemark) {
        if (!placemark.FirstChild()) return;
        std::string lines;
        TrackCounts found;
        ImportGeometries(placemark, &lines, &found);
        if (!lines.empty() && !WriteLog(lines)) {
            // Read but not stored: every track of the Placemark failed.
            found.error += found.ok + found.conditional;
            found.ok = found.conditional = 0;
        }
        counts_.ok += found.ok;
        counts_.error += found.error;
        counts_.conditional += found.conditional;
    }

    // The line strings below element (a Placemark or a MultiGeometry) into lines.
    void ImportGeometries(const xml::Node& element, std::string* lines, TrackCounts* counts) {
        for (xml::Node c = element.FirstChild(); c; c = c.NextSibling()) {
            if (IsElementNamed(c, u"linestring")) {
                counts->Add(ImportLineString(c, lines));
            } else if (IsElementNamed(c, u"multigeometry")) {
                // A MultiGeometry counts as a single track for its parent, however many line
                // strings it has. One good and one failed part make one conditional; all failed
                // make one error; none at all adds nothing. Lines of the good parts stay in the
                // text in each case.
                TrackCounts parts;
                ImportGeometries(c, lines, &parts);
                if (parts.Empty()) continue;
                if (parts.conditional > 0 || (parts.ok > 0 && parts.error > 0))
                    counts->Add(TrackResult::kConditional);
                else if (parts.ok > 0)
                    counts->Add(TrackResult::kOk);
                else
                    counts->Add(TrackResult::kError);
            }
        }
    }

    static TrackResult ImportLineString(const xml::Node& line, std::string* lines) {
        for (xml::Node c = line.FirstChild(); c; c = c.NextSibling()) {
            // The first coordinates element decides; later ones are not looked at, and a line
            // string without any is an error.
            if (IsElementNamed(c, u"coordinates")) return CoordinatesToNmea(c.Text(), lines);
        }
        return TrackResult::kError;
    }

    // Writes a new GPS log stem.dat (or stem(n).dat) in the folder: a temporary file first,
    // renamed into a free name once complete.
    bool WriteLog(const std::string& lines) {
        return WriteThenPlace(folder_, stem_, lines,
                              [this](const std::string& temporary, std::error_code& ec) {
                                  std::string placed;
                                  return vlngps::RenameUnique(temporary, folder_, stem_, ".dat",
                                                              &placed, ec);
                              });
    }

    std::string folder_;
    std::string stem_;
    TrackCounts counts_;
};

// ---------------------------------------------------------------------------------------------
// The track document
// ---------------------------------------------------------------------------------------------

// "%4.6f" in the C locale.
void AppendDegrees(double v, std::string* out) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    if (ec != std::errc()) return;
    const size_t size = static_cast<size_t>(end - buffer);
    if (size < 4) out->append(4 - size, ' ');
    out->append(buffer, size);
}

// "longitude,latitude" of a fix in WGS 84 degrees; false when the position cannot be shifted.
bool FixPosition(const GpsLogPoint& p, std::string* out) {
    double longitude = 0, latitude = 0;
    if (!TokyoToWgs84(p.longitude, p.latitude, &longitude, &latitude)) return false;
    AppendDegrees(longitude, out);
    out->push_back(',');
    AppendDegrees(latitude, out);
    return true;
}

class TrackDocument {
public:
    TrackDocument() {
        doc_.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
    }
    xml::Document& doc() { return doc_; }

    // Returns the new node, so calls can be nested to build a path such as Point with coordinates
    // inside it.
    xml::Node Add(xml::Node parent, std::u16string_view name) {
        return parent.AppendChild(doc_.CreateElement(name));
    }
    xml::Node Add(xml::Node parent, std::u16string_view name, std::u16string_view text) {
        xml::Node n = Add(parent, name);
        n.SetText(text);
        return n;
    }
    xml::Node Add(xml::Node parent, std::u16string_view name, std::string_view ascii) {
        return Add(parent, name, std::u16string_view(text::Utf8ToUtf16(ascii)));
    }

    // A start or goal mark: name, time and position of the fix.
    void Mark(xml::Node parent, std::u16string_view name, const GpsLogPoint& p) {
        xml::Node mark = Add(parent, u"Placemark");
        Add(mark, u"name", name);
        Add(mark, u"description", std::string_view(KmlTimeText(p.time)));
        std::string position;
        if (!FixPosition(p, &position)) position.clear();
        Add(Add(mark, u"Point"), u"coordinates", std::string_view(position));
    }

private:
    xml::Document doc_;
};

}  // namespace

// Order in the Document: name, start and goal marks, the folder of timed points, then the track.
// With a single point both marks show the same fix; with none they are left out, and the folder
// and the line stay empty.
xml::Document BuildKmlTrackDocument(const GpsLogPointList& points, std::u16string_view name) {
    TrackDocument t;
    xml::Node kml = t.Add(t.doc().AsNode(), u"kml");
    kml.SetAttribute(u"xmlns", kKmlNamespace);
    xml::Node document = t.Add(kml, u"Document");
    t.Add(document, u"name", name);
    if (!points.empty()) {
        t.Mark(document, u"スタート地点", points.front());
        t.Mark(document, u"ゴール地点", points.back());
    }
    xml::Node folder = t.Add(document, u"Folder");
    t.Add(folder, u"name", u"timestamps");
    t.Add(folder, u"open", u"1");
    t.Add(t.Add(t.Add(folder, u"Style"), u"ListStyle"), u"listItemType", u"checkHideChildren");
    std::string line = "\n";
    // One pass fills both the timed points and the line, so the two hold the same fixes in the
    // same order. A position "139.750000,35.500000" enters the line with ",0" added as its
    // altitude.
    for (const GpsLogPoint& p : points) {
        std::string position;
        if (!FixPosition(p, &position)) continue;
        xml::Node mark = t.Add(folder, u"Placemark");
        t.Add(t.Add(mark, u"TimeStamp"), u"when", std::string_view(KmlTimeText(p.time)));
        t.Add(t.Add(mark, u"Point"), u"coordinates", std::string_view(position));
        line += position;
        line += ",0\n";
    }
    line += "\t\t\t\t";
    xml::Node track = t.Add(document, u"Placemark");
    xml::Node style = t.Add(t.Add(track, u"Style"), u"LineStyle");
    // KML writes colours as alpha, blue, green, red: this is an opaque red of strength CC.
    t.Add(style, u"color", u"ff0000cc");
    t.Add(style, u"width", u"5");
    // The other Placemarks hold only points, so when such a file is imported again this line
    // string alone gives a track. The newline and tabs around its numbers are skipped as white
    // space.
    xml::Node lineString = t.Add(track, u"LineString");
    t.Add(lineString, u"tessellate", u"1");
    t.Add(lineString, u"coordinates", std::string_view(line));
    return t.doc();
}

// Answers 0 when the file was written and 1 otherwise. A log with fewer than two fixes is no track
// and leaves no file. The document's name is the target's file name without its extension, "trip"
// for "trip.kml".
int ExportKmlTrack(const std::string& source, const std::string& destination) {
    GpsLogPointList points;
    if (ReadGpsLogPoints(source, &points) != 1 || points.size() < 2) return 1;
    const std::filesystem::path target(destination);
    const xml::Document doc =
        BuildKmlTrackDocument(points, text::Utf8ToUtf16(target.stem().string()));
    const std::string bytes = doc.SaveBytes(xml::Layout::Indented);
    if (bytes.empty()) return 1;
    return WriteNewFile(destination, bytes) ? 0 : 1;
}

// NMEA puts latitude first, the reverse of KML and of the parameters. 139.75 and 35.5 give
// "GPRMC,,A,3530.00000,N,13945.00000,E,,,,,,A" between '$' and '*'; the time and date fields stay
// empty.
std::string KmlPositionToRmcLine(double longitude, double latitude) {
    const std::string body =
        "GPRMC,,A," + NmeaAngle(latitude) + ",N," + NmeaAngle(longitude) + ",E,,,,,,A";
    unsigned sum = 0;
    // The checksum is the XOR of the characters between '$' and '*', both excluded. It stays
    // within one byte, so two hex digits always suffice.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Reads tuples until the text ends or one cannot be read, and keeps the lines written before that.
// "139.75,35.5,0 abc" gives one line and kConditional; "abc" or an empty text gives kError. The
// altitude is read only to get past it.
TrackResult CoordinatesToNmea(std::u16string_view text, std::string* lines) {
    TupleReader reader(text);
    bool stopped = false;
    bool wrote = false;
    for (;;) {
        double longitude = 0, latitude = 0, altitude = 0;
        if (!reader.Number(&longitude) || !reader.Separator() || !reader.Number(&latitude)) {
            stopped = true;
            break;
        }
        if (!reader.TupleEnds() && (!reader.Separator() || !reader.Number(&altitude))) {
            stopped = true;
            break;
        }
        // A position no longitude and latitude can have is as unreadable as a word.
        if (std::fabs(longitude) > 180.0 || std::fabs(latitude) > 90.0) {
            stopped = true;
            break;
        }
        lines->append(KmlPositionToRmcLine(longitude, latitude));
        wrote = true;
        // White space after the last tuple must go before the test for the end, or a closing
        // newline would be taken for the start of an unreadable tuple.
        reader.SkipWhite();
        if (reader.AtEnd()) break;
    }
    if (!wrote) return TrackResult::kError;
    return stopped ? TrackResult::kConditional : TrackResult::kOk;
}

// Answers 1 only when the file cannot be loaded or has no kml with a Document. Otherwise it
// answers 0 even if tracks failed, so callers must look at counts.
int ImportKmlTracks(const std::string& source, const std::string& destination, Counters* counts) {
    *counts = Counters{};
    xml::Document doc;
    xml::Node document;
    if (doc.LoadFile(source)) {
        if (xml::Node kml = ChildByQualifiedName(doc.AsNode(), u"kml"))
            document = ChildByQualifiedName(kml, u"Document");
    }
    if (!document) {
        counts->failed = 1;
        return 1;
    }
    const std::filesystem::path target(destination);
    // Of destination only the folder is used; the logs are named after the source. Source
    // "in/trip.kml" with destination "logs/x.dat" gives "logs/trip.dat", or a numbered name when
    // that is taken.
    KmlImport import(target.parent_path().string(), std::filesystem::path(source).stem().string());
    import.WalkContainer(document);
    const TrackCounts& found = import.counts();
    counts->converted = found.ok;
    counts->failed = found.error;
    counts->conditional = found.conditional;
    // A document without a single track counts as one failure, so the counts are never all zero.
    if (found.Empty()) counts->failed = 1;
    return 0;
}

}  // namespace vlnimport
