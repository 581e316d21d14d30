#include "Programs/Components/VLNImport/kml/KmlTrack.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"
#include "platform/xml/dom.h"

namespace vlnimport {

bool TokyoToWgs84(int32_t longitude, int32_t latitude, double* wgsLongitude,
                  double* wgsLatitude) {
    const double lambda = static_cast<double>(longitude) / 3600.0 / 256.0;
    const double phi = static_cast<double>(latitude) / 3600.0 / 256.0;
    const double phiW = phi - (106950.0 * phi - 17464.0 * lambda - 4601700.0) / 1e9;
    const double lambdaW = lambda - (46038.0 * phi + 83043.0 * lambda - 10040000.0) / 1e9;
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

std::u16string KmlTimeText(std::u16string_view t) {
    if (t.size() != 14) return {};
    std::u16string out;
    out.reserve(25);
    out.append(t.substr(0, 4)).push_back(u'-');
    out.append(t.substr(4, 2)).push_back(u'-');
    out.append(t.substr(6, 2)).push_back(u'T');
    out.append(t.substr(8, 2)).push_back(u':');
    out.append(t.substr(10, 2)).push_back(u':');
    out.append(t.substr(12, 2)).append(u"+09:00");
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
        if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-')) negative = s_[j++] == u'-';
        std::string digits;
        size_t mantissa = 0;
        while (j < s_.size() && IsDigit(s_[j])) digits.push_back(static_cast<char>(s_[j++])), ++mantissa;
        if (j < s_.size() && s_[j] == u'.') {
            digits.push_back('.');
            ++j;
            while (j < s_.size() && IsDigit(s_[j])) digits.push_back(static_cast<char>(s_[j++])), ++mantissa;
        }
        if (mantissa == 0) return false;
        if (j < s_.size() && (s_[j] == u'e' || s_[j] == u'E')) {
            size_t k = j + 1;
            std::string exponent = "e";
            if (k < s_.size() && (s_[k] == u'+' || s_[k] == u'-')) exponent.push_back(static_cast<char>(s_[k++]));
            if (k < s_.size() && IsDigit(s_[k])) {
                while (k < s_.size() && IsDigit(s_[k])) exponent.push_back(static_cast<char>(s_[k++]));
                digits += exponent;
                j = k;
            }
        }
        double v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v))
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
    std::u16string_view s_;
    size_t i_ = 0;
};

// ddmm.mmmmm of a degree value, the minutes rounded to the five decimals written and carried
// into the degrees when they round to 60.
std::string NmeaAngle(double v) {
    double degrees = std::floor(v);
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

// ---------------------------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------------------------

std::u16string Lower(std::u16string s) {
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

class KmlImport {
public:
    KmlImport(std::string folder, std::string stem)
        : folder_(std::move(folder)), stem_(std::move(stem)) {}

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
            if (IsElementNamed(c, u"coordinates")) return CoordinatesToNmea(c.Text(), lines);
        }
        return TrackResult::kError;
    }

    // Writes a new GPS log stem.dat (or stem(n).dat) in the folder: a temporary file first,
    // renamed into a free name once complete.
    bool WriteLog(const std::string& lines) {
        std::error_code ec;
        vfs::File file;
        std::string temporary;
        if (!vlngps::CreateUniqueFile(folder_, "." + stem_, ".part", &file, &temporary, ec))
            return false;
        const bool written = file.WriteAt(0, lines.data(), lines.size()) && file.Sync();
        file.Close();
        std::string placed;
        if (written && vlngps::RenameUnique(temporary, folder_, stem_, ".dat", &placed, ec))
            return true;
        vfs::RemoveFile(temporary, ec);
        return false;
    }

    std::string folder_;
    std::string stem_;
    TrackCounts counts_;
};

}  // namespace

std::string KmlPositionToRmcLine(double longitude, double latitude) {
    const std::string body =
        "GPRMC,,A," + NmeaAngle(latitude) + ",N," + NmeaAngle(longitude) + ",E,,,,,,A";
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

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
        lines->append(KmlPositionToRmcLine(longitude, latitude));
        wrote = true;
        reader.SkipWhite();
        if (reader.AtEnd()) break;
    }
    if (!wrote) return TrackResult::kError;
    return stopped ? TrackResult::kConditional : TrackResult::kOk;
}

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
    KmlImport import(target.parent_path().string(), std::filesystem::path(source).stem().string());
    import.WalkContainer(document);
    const TrackCounts& found = import.counts();
    counts->converted = found.ok;
    counts->failed = found.error;
    counts->conditional = found.conditional;
    if (found.Empty()) counts->failed = 1;
    return 0;
}

}  // namespace vlnimport
