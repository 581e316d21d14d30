#include "Programs/Components/VLNImport/gps/GpsLogReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "platform/fs/file.h"

namespace vlnimport {

namespace {

constexpr std::string_view kRmc = "$GPRMC";

// "YYYYMMDDhhmmss" of a record's "20yy/mm/dd" date and "hh:mm:ss" local time; empty unless
// both are set.
std::string TimeText(const vlngps::CGpsInfo& info) {
    const std::string_view date(info.Date), time(info.LocalTime);
    if (date.size() != 10 || time.size() != 8) return {};
    std::string out;
    out.reserve(14);
    out.append(date.substr(0, 4)).append(date.substr(5, 2)).append(date.substr(8, 2));
    out.append(time.substr(0, 2)).append(time.substr(3, 2)).append(time.substr(6, 2));
    return out;
}

// "%f" of the value, in the C locale's form.
void AppendFixed(std::string* out, float value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                 std::chars_format::fixed, 6);
    out->append(text, r.ptr);
}

// ddmm.mmmm form of degrees: the whole degrees times 100 plus the minutes.
float NmeaForm(float degrees) {
    const float whole = static_cast<float>(static_cast<int32_t>(degrees));
    return whole * 100.0f + (degrees - whole) * 60.0f;
}

}  // namespace

bool GpsLogPointList::Add(GpsLogPoint point) {
    if (points_.size() == points_.capacity()) {
        const size_t room = points_.capacity() == 0 ? 1 : points_.capacity() * 2;
        if (room > max_) return false;
        try {
            points_.reserve(room);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    }
    points_.push_back(std::move(point));
    return true;
}

void GpsLogPointList::Clear() {
    std::vector<GpsLogPoint>().swap(points_);
}

int LogHasRmc(const std::string& path) {
    if (path.empty()) return 0;
    vfs::File file;
    std::error_code ec;
    uint64_t size = 0;
    if (!file.Open(path, vfs::File::Mode::kRead, ec) || !file.Size(&size)) return 0;
    char block[kRmcCheckBlock];
    for (uint64_t at = 0; at < size;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof block, size - at));
        if (!file.ReadAt(at, block, length)) return 0;
        if (std::string_view(block, length).find(kRmc) != std::string_view::npos) return 1;
        at += length;
        // The next block starts a little earlier, so an address cut by this block's end is
        // whole in it.
        if (length > 7) at -= kRmc.size();
    }
    return 0;
}

int ReadGpsLogPoints(const std::string& path, GpsLogPointList* list) {
    if (path.empty() || list == nullptr) return 0;
    vfs::File file;
    std::error_code ec;
    uint64_t size = 0;
    if (!file.Open(path, vfs::File::Mode::kRead, ec) || !file.Size(&size)) return 0;
    std::vector<char> block;
    try {
        block.resize(kGpsLogReadBlock);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The scanner cuts each block after its last line feed (a block without one is taken
    // whole) and reads a sentence that starts before the cut with all of its bytes.
    vlngps::CGpsLogScanner scanner(kGpsLogReadBlock);
    int64_t counter = 0;
    const vlngps::GpsSentenceVisitor visit = [&](const vlngps::GpsLogSentence& sentence) {
        ++counter;
        if (sentence.IsFix()) {
            GpsLogPoint point;
            point.time = TimeText(sentence.info);
            point.longitude = sentence.info.Longitude;
            point.latitude = sentence.info.Latitude;
            point.sentence = counter;
            list->Add(std::move(point));
        }
        return true;
    };
    for (uint64_t at = 0; at < size;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
        if (!file.ReadAt(at, block.data(), length)) break;
        at += length;
        scanner.Feed(std::string_view(block.data(), length), visit);
    }
    scanner.Finish(visit);
    return 1;
}

std::string TrackPointToRmcLine(int32_t longitude, int32_t latitude) {
    const float lon = static_cast<float>(longitude) / 256.0f / 3600.0f;
    const float lat = static_cast<float>(latitude) / 256.0f / 3600.0f;
    const float lonW = lon - 0.000046038f * lat - 0.000083043f * lon + 0.01004f;
    const float latW = lat - 0.00010695f * lat + 0.000017464f * lonW + 0.0046017f;
    std::string body = "GPRMC,,A,";
    AppendFixed(&body, NmeaForm(latW));
    body += ",N,";
    AppendFixed(&body, NmeaForm(lonW));
    body += ",E,,,,,,A";
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFFu);
    return "$" + body + tail;
}

}  // namespace vlnimport
