/*
 * Converts a binary track into a text log in one forward pass. The header is checked before the
 * destination is created, so a file that is no track never touches it. Each record then becomes
 * one line in a buffer that is written out in blocks, and Commit comes last, after the remaining
 * lines.
 */
#include "Programs/Components/VLNImport/pnd/PndTrack.h"

#include <cstdint>
#include <fstream>

#include "Programs/Components/VLNImport/gps/GpsLogReader.h"
#include "Programs/Components/VLNImport/pnd/PndFiles.h"

namespace vlnimport::pnd {

namespace {

int32_t LittleEndian32(const unsigned char* b) {
    // Each byte is widened to unsigned before the shift, so a high byte of 0x80 or more does not
    // shift into a sign bit.
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
}

enum class Read { kWhole, kShort, kFailed };

Read ReadBytes(std::ifstream& in, unsigned char* out, std::streamsize size) {
    in.read(reinterpret_cast<char*>(out), size);
    if (in.bad()) return Read::kFailed;
    // Reaching the end early is not a bad stream, so gcount is what tells a short read from a
    // whole one.
    return in.gcount() == size ? Read::kWhole : Read::kShort;
}

constexpr size_t kFlushBytes = 64 * 1024;

}  // namespace

TrackOutcome ImportPndTrack(const std::string& trackPath, const std::string& destination) {
    std::ifstream in(trackPath, std::ios::binary);
    if (!in) return kTrackError;
    unsigned char magic[8];
    unsigned char count[4];
    // A magic or a count cut short is no track file.
    if (ReadBytes(in, magic, 8) != Read::kWhole || ReadBytes(in, count, 4) != Read::kWhole) {
        return kTrackError;
    }
    if (magic[0] != 'N' || magic[1] != 'V' || magic[2] != 'N') return kTrackError;
    in.seekg(16, std::ios::cur);

    CNewFile out;
    if (!out.Create(destination)) return kTrackError;
    TrackOutcome outcome = kTrackOk;
    std::string lines;
    const int32_t points = LittleEndian32(count);
    // The count is signed and comes from the file; for 0 or less the loop does not run and an
    // empty log is committed.
    for (int32_t i = 0; i < points && outcome == kTrackOk; ++i) {
        unsigned char record[9];
        const Read lon = ReadBytes(in, record, 4);
        const Read lat = lon == Read::kWhole ? ReadBytes(in, record + 4, 4) : lon;
        const Read extra = lat == Read::kWhole ? ReadBytes(in, record + 8, 1) : lat;
        if (extra != Read::kWhole) {
            // A record cut off in any of its three parts is dropped whole, and the lines before it
            // stay in the buffer for the final append.
            outcome = extra == Read::kShort ? kTrackConditional : kTrackError;
            break;
        }
        lines += TrackPointToRmcLine(LittleEndian32(record), LittleEndian32(record + 4));
        if (lines.size() >= kFlushBytes) {
            if (!out.Append(lines)) outcome = kTrackError;
            lines.clear();
        }
    }
    // A conditional outcome still writes its lines and commits; only an error returns without
    // Commit.
    if (outcome != kTrackError && !out.Append(lines)) outcome = kTrackError;
    if (outcome == kTrackError || !out.Commit()) return kTrackError;
    return outcome;
}

}  // namespace vlnimport::pnd
