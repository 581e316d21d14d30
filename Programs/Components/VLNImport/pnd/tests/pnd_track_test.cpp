// PND track files to GPS logs: track files written byte by byte from the format, the log's
// lines read back through the GPS module's parser.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Components/VLNImport/gps/GpsLogReader.h"
#include "Programs/Components/VLNImport/pnd/PndTrack.h"
#include "Programs/Components/VLNImport/pnd/tests/pnd_fixtures.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport::pnd {
namespace {

using testing::Names;
using testing::ReadBytes;
using testing::WriteBytes;

// Writes the value low byte first, whatever the byte order of the machine. Going through uint32_t
// keeps the shifts well defined for negative values: 100 becomes 64 00 00 00 and -3 becomes FD FF
// FF FF.
void Put32(std::string* out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// The header with magic and count, then the records, cut to size bytes when size is given.
std::string Track(const char* magic, int32_t count, const std::vector<std::pair<int32_t, int32_t>>& points,
                  size_t size = std::string::npos) {
    // The explicit length copies zero bytes inside the magic too, so each magic literal must
    // supply at least 8 bytes.
    std::string out(magic, 8);
    Put32(&out, count);
    // These filler bytes complete the 28-byte header: 8 of magic, 4 of count and 16 here. They are
    // not zero, so reading records from a wrong offset would show in the log.
    out += std::string(16, '\x7F');
    for (const auto& [lon, lat] : points) {
        Put32(&out, lon);
        Put32(&out, lat);
        // One byte after the two coordinates makes each record 9 bytes long.
        out += '\x01';
    }
    return out.substr(0, size);
}

// Uses the module's own line writer, so equality with a log proves which records were taken and in
// what order, but not that the sentences are correct; parsing them back at the end of the test
// covers that.
std::string Lines(const std::vector<std::pair<int32_t, int32_t>>& points) {
    std::string out;
    for (const auto& [lon, lat] : points) out += TrackPointToRmcLine(lon, lat);
    return out;
}

TEST(PndTrack, RecordsBecomeRmcLinesAndAShortFileIsConditional) {
    vln::testing::ScratchFolder scratch("pnd-track");
    ASSERT_TRUE(scratch.ok());
    const std::vector<std::pair<int32_t, int32_t>> tokyo = {
        {50312345, 12812345}, {50312600, 12812100}, {50313000, 12811800}};
    std::vector<std::pair<int32_t, int32_t>> forty;
    for (int i = 0; i < 40; ++i) forty.push_back({50300000 + 256 * i, 12800000 - 128 * i});
    // Only the first three bytes of the magic matter: NVN passes whatever follows. The cut at 28 +
    // 9 * 2 + 8 = 54 bytes leaves the third record one byte short, and it is dropped although both
    // its coordinates are there. A count of 0 or below gives an empty log and kTrackOk, even for a
    // file of just 12 bytes.
    struct Case {
        const char* what;
        std::string bytes;
        TrackOutcome outcome;
        std::string log;  // "<none>": nothing written
    } cases[] = {
        {"whole", Track("NVNtrack", 3, tokyo), kTrackOk, Lines(tokyo)},
        {"count 100, 40 records", Track("NVN\0\0\0\0\0", 100, forty), kTrackConditional, Lines(forty)},
        {"last record cut", Track("NVN12345", 3, tokyo, 28 + 9 * 2 + 8), kTrackConditional,
         Lines({tokyo[0], tokyo[1]})},
        {"count 0", Track("NVNxxxxx", 0, tokyo), kTrackOk, ""},
        {"negative count", Track("NVNxxxxx", -3, tokyo), kTrackOk, ""},
        {"header only, count 0", Track("NVNxxxxx", 0, {}, 12), kTrackOk, ""},
        {"other magic", Track("NVXtrack", 3, tokyo), kTrackError, "<none>"},
        {"count cut", Track("NVNtrack", 3, tokyo, 10), kTrackError, "<none>"},
        {"empty", "", kTrackError, "<none>"},
    };
    for (const Case& c : cases) {
        const std::string source = scratch.path() + "/in.trk";
        const std::string log = scratch.path() + "/out/log.dat";
        std::error_code ec;
        // An existing log is never replaced, so the previous case's log has to go first. The error
        // code is not checked, as there is no folder to delete on the first pass.
        vfs::DeleteTree(scratch.path() + "/out", ec);
        ASSERT_TRUE(vfs::CreateDirectories(scratch.path() + "/out", ec));
        WriteBytes(source, c.bytes);
        EXPECT_EQ(ImportPndTrack(source, log), c.outcome) << c.what;
        if (c.log == "<none>") {
            // An error must leave no file at all, whereas a count of 0 leaves an empty one.
            EXPECT_TRUE(Names(scratch.path() + "/out").empty()) << c.what;
        } else {
            EXPECT_EQ(Names(scratch.path() + "/out"), std::vector<std::string>{"log.dat"}) << c.what;
            EXPECT_EQ(ReadBytes(log), c.log) << c.what;
        }
    }
    EXPECT_EQ(ImportPndTrack(scratch.path() + "/missing.trk", scratch.path() + "/out/m.dat"),
              kTrackError);

    // The lines are $GPRMC sentences the GPS module takes back, near the track's positions.
    WriteBytes(scratch.path() + "/in.trk", Track("NVNtrack", 3, tokyo));
    ASSERT_EQ(ImportPndTrack(scratch.path() + "/in.trk", scratch.path() + "/out/back.dat"), kTrackOk);
    const std::string text = ReadBytes(scratch.path() + "/out/back.dat");
    size_t start = 0;
    for (const auto& [lon, lat] : tokyo) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        vlngps::CGpsInfo info;
        // The sentence is passed without its line end, and the next one starts two bytes after the
        // position found.
        ASSERT_EQ(vlngps::ParseRmc(text.substr(start, end - start), 1, nullptr, &info), 1) << text;
        // The position is converted to the sentence's notation and back, so it is compared within
        // a tolerance of 64 instead of exactly.
        EXPECT_NEAR(info.Longitude, lon, 64);
        EXPECT_NEAR(info.Latitude, lat, 64);
        start = end + 2;
    }
    // An existing log is never replaced.
    WriteBytes(scratch.path() + "/out/taken.dat", "mine");
    // The same source was converted successfully just before, so only the existing file can cause
    // the error.
    EXPECT_EQ(ImportPndTrack(scratch.path() + "/in.trk", scratch.path() + "/out/taken.dat"),
              kTrackError);
    EXPECT_EQ(ReadBytes(scratch.path() + "/out/taken.dat"), "mine");
}

}  // namespace
}  // namespace vlnimport::pnd
