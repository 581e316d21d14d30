/*
 * Converts in both directions between lists of GPS fixes and the binary track format, and turns
 * time texts into the seconds kept in the track header. Writing lays the count, the two end times
 * and the points out as byte strings and appends them to a new file. Reading checks the header,
 * then goes through the fixed-size records in blocks and appends one NMEA line for each. Both
 * directions write through a CNewFile whose Commit comes last, so an early return leaves the
 * output uncommitted.
 */
#include "Programs/Components/VLNImport/gps/RovixTrack.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "Programs/Components/VLNImport/files/NewFile.h"
#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vlnimport {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'X', '1', '0', '0', 0, 0};
// Points read from a track file at a time.
constexpr size_t kReadPoints = 4096;

// Shifting instead of copying memory puts the lowest byte first on any machine: 0x01020304 is
// appended as 04 03 02 01.
void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutLe64(std::string* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t GetLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The decimal digits a field starts with; 0 when it starts with none.
int FieldValue(std::string_view text, size_t at, size_t length) {
    int value = 0;
    // The check against text.size() lets a short text give 0 for the fields it lacks. For "2007"
    // month and day are 0, which mktime normalises to 30 November 2006.
    for (size_t i = at; i < at + length && i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

int64_t RovixTimeFromText(std::string_view text) {
    if (text.empty()) return -1;
    std::tm local{};
    local.tm_year = FieldValue(text, 0, 4) - 1900;
    local.tm_mon = FieldValue(text, 4, 2) - 1;
    local.tm_mday = FieldValue(text, 6, 2);
    local.tm_hour = FieldValue(text, 8, 2);
    local.tm_min = FieldValue(text, 10, 2);
    local.tm_sec = FieldValue(text, 12, 2);
    // The zero left by the initialiser would declare standard time and put summer moments off by
    // the daylight saving shift.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // mktime's own failure is -1 too; earlier moments are not represented.
    if (t < 0) return -1;
    return static_cast<int64_t>(t);
}

int WriteRovixTrack(const GpsLogPointList& points, const std::string& path) {
    // RovixTrackToLog reads the count back as signed, so a size just above INT32_MAX would return
    // as a negative count.
    if (points.size() < 2 || points.size() > static_cast<size_t>(INT32_MAX)) return 1;
    const int64_t first = RovixTimeFromText(points.front().time);
    const int64_t last = RovixTimeFromText(points.back().time);
    CNewFile file;
    if (!file.Create(path)) return 1;
    // The explicit length keeps the two zero bytes, where a C string would end after "VLX100".
    std::string bytes(kMagic, sizeof kMagic);
    PutLe32(&bytes, static_cast<uint32_t>(points.size()));
    PutLe32(&bytes, 0);
    // A first point without a usable time does not stop the export: its -1 is stored as 0, the
    // format's mark for no time.
    PutLe64(&bytes, static_cast<uint64_t>(first == -1 ? 0 : first));
    PutLe64(&bytes, static_cast<uint64_t>(last == -1 ? 0 : last));
    if (!file.Append(bytes)) return 1;
    for (const GpsLogPoint& point : points) {
        bytes.clear();
        PutLe32(&bytes, static_cast<uint32_t>(point.longitude));
        PutLe32(&bytes, static_cast<uint32_t>(point.latitude));
        PutLe32(&bytes, 0);
        PutLe32(&bytes, 0);
        if (!file.Append(bytes)) return 1;
    }
    return file.Commit() ? 0 : 1;
}

RovixImportResult RovixTrackToLog(const std::string& source, const std::string& destination) {
    vfs::File in;
    std::error_code ec;
    uint64_t size = 0;
    if (!in.Open(source, vfs::File::Mode::kRead, ec) || !in.Size(&size)) return kRovixImportError;
    unsigned char header[kRovixHeaderSize] = {};
    // A file shorter than the header fills only the front of the zeroed buffer. An empty file then
    // fails the magic comparison, and one of 3 to 8 bytes that starts with "VLX" has a count of 0.
    const size_t headerBytes = static_cast<size_t>(std::min<uint64_t>(size, sizeof header));
    if (!in.ReadAt(0, header, headerBytes)) return kRovixImportError;
    if (std::memcmp(header, "VLX", 3) != 0) return kRovixImportError;
    const int32_t count = static_cast<int32_t>(GetLe32(header + 8));

    CNewFile out;
    if (!out.Create(destination)) return kRovixImportError;
    RovixImportResult result = kRovixImportOk;
    std::vector<unsigned char> block(kReadPoints * kRovixRecordSize);
    uint64_t at = kRovixHeaderSize;
    for (int64_t left = count > 0 ? count : 0; left > 0 && result == kRovixImportOk;) {
        // The whole records of this block that the file still holds; a record cut by the
        // file's end ends the track.
        const uint64_t present = size > at ? (size - at) / kRovixRecordSize : 0;
        // With a count of 3 in a file of 72 bytes, (72 - 32) / 16 gives two whole records. The
        // next round starts at 64, finds 8 / 16 = 0 records and ends as conditional.
        const uint64_t wanted =
            std::min<uint64_t>({static_cast<uint64_t>(left), kReadPoints, present});
        if (wanted == 0) {
            result = kRovixImportConditional;
            break;
        }
        const size_t bytes = static_cast<size_t>(wanted * kRovixRecordSize);
        if (!in.ReadAt(at, block.data(), bytes)) {
            result = kRovixImportError;
            break;
        }
        for (size_t i = 0; i < wanted; ++i) {
            const unsigned char* record = block.data() + i * kRovixRecordSize;
            const std::string line = TrackPointToRmcLine(static_cast<int32_t>(GetLe32(record)),
                                                         static_cast<int32_t>(GetLe32(record + 4)));
            if (!out.Append(line)) {
                result = kRovixImportError;
                // This leaves the inner loop only; the outer one stops because its condition tests
                // result.
                break;
            }
        }
        at += bytes;
        left -= static_cast<int64_t>(wanted);
    }
    // Leaving before Commit is what drops the log after an error. A conditional result goes on to
    // Commit, so the lines already written are kept.
    if (result == kRovixImportError) return result;
    return out.Commit() ? result : kRovixImportError;
}

}  // namespace vlnimport
