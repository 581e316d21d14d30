// The GPS log reader of the import tool: the "$GPRMC" check, the fixes and their numbers, the
// point list's room, and the NMEA line of a track position.
#include "Programs/Components/VLNImport/gps/GpsLogReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport {
namespace {

using gpstest::Rmc;

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Truncating lets a test write one name again for each of its cases, and binary mode keeps the
    // bytes and line ends as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Filler of receiver text that holds no "$GPRMC".
std::string Filler(size_t size) {
    std::string out;
    while (out.size() < size) out += gpstest::Gsa("3");
    // Whole sentences are added until the size is reached and the surplus is cut off, so the
    // filler may end inside a sentence. What follows it starts at exactly the offset asked for.
    out.resize(size);
    return out;
}

class GpsLogReaderTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = scratch_.Path(name);
        WriteBytes(path, bytes);
        return path;
    }
    vln::testing::ScratchFolder scratch_{"gpslogreader"};
};

// Moves the address around the edges of the check's read blocks, where a search of each block by
// itself would miss it.
TEST_F(GpsLogReaderTest, LogHasRmcFindsTheAddressAnywhere) {
    const std::string rmc = Rmc("003015", "A", "3540.0000", "13945.0000", "120407");
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
    };
    // Offsets count from 0, the first block ends after byte 1023 and the address has six
    // characters. From 1017 it ends at 1022, inside the block; from 1021 three characters fall on
    // either side of the edge; from 1023 only the '$' is in the first block. The zero bytes in the
    // last case would end a search that took the block for a C string.
    const Case cases[] = {
        {"at the start", rmc, 1},
        {"only $GPGSA", Filler(5000), 0},
        {"empty file", "", 0},
        {"an address cut at the end", Filler(2000) + "$GPRM", 0},
        {"just before the first block's end", Filler(1017) + rmc, 1},
        {"across the first block's end", Filler(1021) + rmc, 1},
        {"last byte of the first block", Filler(1023) + rmc, 1},
        {"across the second block's end", Filler(2039) + rmc, 1},
        {"far in", Filler(50000) + rmc, 1},
        {"after a zero byte in its block", std::string(10, '\0') + Filler(100) + rmc, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogHasRmc(Write("log.dat", c.bytes)), c.expected) << c.what;
    }
    EXPECT_EQ(LogHasRmc(""), 0);
    EXPECT_EQ(LogHasRmc(scratch_.Path("missing.dat")), 0);
    EXPECT_EQ(LogHasRmc(scratch_.path()), 0) << "a folder";
}

TEST_F(GpsLogReaderTest, FixesCarryTheirSentenceNumberAndTimeText) {
    // Every $GPRMC takes a number, whether it is a fix or not. The three 'V' sentences are 1 to 3
    // and the $GPGSA takes none. The fixes are 4, 5 and 7; number 6 is southern, 8 is garbage and
    // 9 has no longitude, so those three are missing from the list.
    const std::string log = Rmc("000000", "V", "", "", "120407") +
                            Rmc("000001", "V", "", "", "120407") + gpstest::Gsa("1") +
                            Rmc("000002", "V", "", "", "120407") +
                            Rmc("231530.00", "A", "3540.0000", "13945.0000", "120407") +
                            Rmc("231531", "A", "3540.0100", "13945.0100", "") +
                            Rmc("231532", "A", "3540.0200", "13945.0200", "120407", "S") +
                            Rmc("", "A", "3540.0300", "13945.0300", "120407") +
                            "$GPRMC,garbage\r\n" + Rmc("000005", "A", "3540.0400", "", "130407");
    GpsLogPointList list;
    ASSERT_EQ(ReadGpsLogPoints(Write("log.dat", log), &list), 1);
    ASSERT_EQ(list.size(), 3u);

    int32_t lon = 0, lat = 0;
    // The expected position comes from the GPS module's own conversion, so the comparison below
    // can be exact.
    vlngps::NmeaToTokyo(3540.0, 13945.0, &lon, &lat);
    EXPECT_EQ(list[0].sentence, 4);
    // 23:15:30 UTC plus nine hours is 08:15:30, past midnight, yet the date stays 12 April. The
    // fraction ".00" in the sentence does not reach the text.
    EXPECT_EQ(list[0].time, "20070412081530") << "UTC date, local hour";
    EXPECT_EQ(list[0].longitude, lon);
    EXPECT_EQ(list[0].latitude, lat);
    EXPECT_EQ(list[1].sentence, 5);
    EXPECT_EQ(list[1].time, "") << "no date";
    EXPECT_EQ(list[2].sentence, 7) << "the southern fix counts but is no fix";
    EXPECT_EQ(list[2].time, "") << "no time";
}

TEST_F(GpsLogReaderTest, NumbersAgreeWithTheGpsModuleAcrossBlocks) {
    // Many blocks of the reader, with the usual receiver faults; the GPS module's scanner
    // reads the same log in its own (larger) blocks.
    std::string log;
    for (int i = 0; i < 200; ++i) log += gpstest::FaultyLog();
    const std::string path = Write("long.dat", log);
    // Makes sure the log spans more than ten read blocks, over 153600 bytes; a shorter one would
    // hardly test the block edges.
    ASSERT_GT(log.size(), 10 * kGpsLogReadBlock);

    GpsLogPointList list;
    ASSERT_EQ(ReadGpsLogPoints(path, &list), 1);
    std::vector<vlngps::GpsLogSentence> fixes;
    std::error_code ec;
    ASSERT_TRUE(vlngps::ScanGpsLogFile(path, [&](const vlngps::GpsLogSentence& s) {
        if (s.IsFix()) fixes.push_back(s);
        return true;
    }, ec));
    ASSERT_EQ(list.size(), fixes.size());
    // Two empty lists would have equal sizes and pass the loop without comparing anything.
    ASSERT_FALSE(fixes.empty());
    for (size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_EQ(list[i].sentence, static_cast<int64_t>(fixes[i].index)) << i;
        EXPECT_EQ(list[i].longitude, fixes[i].info.Longitude) << i;
        EXPECT_EQ(list[i].latitude, fixes[i].info.Latitude) << i;
    }
}

TEST_F(GpsLogReaderTest, ABlockWithoutLineFeedIsTakenWholeAndTheNextSentenceRead) {
    // A line longer than a block (no line feed), then a sentence that starts three bytes before
    // the block's end, then more text.
    std::string longLine(kGpsLogReadBlock - 3, 'x');
    const std::string rmc = Rmc("010203", "A", "3540.0000", "13945.0000", "120407");
    // The first block ends with "$GP" and holds no line feed to cut at, so the address is split
    // three characters to each side of the edge. If its first half were lost, only the second
    // sentence would be found, and it would be number 1.
    const std::string log = longLine + rmc + Rmc("010204", "A", "3540.0100", "13945.0100",
                                                 "120407");
    GpsLogPointList list;
    ASSERT_EQ(ReadGpsLogPoints(Write("long-line.dat", log), &list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].sentence, 1);
    // 01:02:03 UTC plus nine hours, which shows that the sentence split by the block's end was
    // read whole.
    EXPECT_EQ(list[0].time, "20070412100203");
    EXPECT_EQ(list[1].sentence, 2);
}

TEST_F(GpsLogReaderTest, UnreadableFilesGiveZeroAndEmptyOnesAnEmptyList) {
    // One list serves all four calls. Reading appends to it, so the check at the end covers the
    // failed reads as well as the logs without a fix.
    GpsLogPointList list;
    EXPECT_EQ(ReadGpsLogPoints("", &list), 0);
    EXPECT_EQ(ReadGpsLogPoints(scratch_.Path("missing.dat"), &list), 0);
    EXPECT_EQ(ReadGpsLogPoints(Write("empty.dat", ""), &list), 1);
    // 40000 bytes are more than two read blocks, so having no fix must not count as a failure in
    // later blocks either.
    EXPECT_EQ(ReadGpsLogPoints(Write("gsa.dat", Filler(40000)), &list), 1);
    EXPECT_TRUE(list.empty());
}

TEST(GpsLogPointListTest, RoomDoublesUpToItsCapAndClearFreesIt) {
    // The cap of five lies between two steps of the doubling, so the room has to stop at four
    // rather than be trimmed to five.
    GpsLogPointList list(5);
    std::vector<size_t> rooms;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(list.Add({"", i + 1, i + 1, i + 1}));
        rooms.push_back(list.capacity());
    }
    // The first point makes room for one, the second and third each double it, and the fourth fits
    // into the room for four.
    EXPECT_EQ(rooms, (std::vector<size_t>{1, 2, 4, 4}));
    // Doubling four would need eight records, over the cap of five: the point is dropped.
    EXPECT_FALSE(list.Add({"20070412081530", 9, 9, 9}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().sentence, 4);
    list.Clear();
    EXPECT_TRUE(list.empty());
    // std::vector::clear alone would keep the capacity, so 0 shows that the memory was given up
    // too.
    EXPECT_EQ(list.capacity(), 0u);
    EXPECT_TRUE(list.Add({"", 1, 1, 1}));
}

// The parts of a $GPRMC line of TrackPointToRmcLine; fails the test when the form is wrong.
struct RmcLine {
    // Both values stay in the NMEA form, degrees times 100 plus minutes: 3540.0 is 35 degrees 40
    // minutes, not a number of degrees.
    double lat = 0, lon = 0;
};
RmcLine CheckLine(const std::string& line) {
    // The first group takes in everything between '$' and '*', which is the text the checksum
    // covers. Groups 2 and 3 are the coordinates inside it, and group 4 is the checksum.
    static const std::regex form(
        R"(\$(GPRMC,,A,(\d+\.\d{6}),N,(\d+\.\d{6}),E,,,,,,A)\*([0-9A-F]{2})\r\n)");
    std::smatch m;
    RmcLine out;
    if (!std::regex_match(line, m, form)) {
        // An ASSERT macro needs a function returning void, so the failure is recorded by hand. The
        // caller goes on with zeros.
        ADD_FAILURE() << "not a track line: " << line;
        return out;
    }
    // The NMEA checksum is the exclusive or of these bytes. It stays within one byte, so two
    // digits and the terminator fill hex exactly.
    unsigned sum = 0;
    for (unsigned char c : m[1].str()) sum ^= c;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    EXPECT_EQ(m[4].str(), hex) << line;
    // std::stod follows the numeric locale, so this function needs one with a full stop. The
    // locale test therefore compares its German line as text.
    out.lat = std::stod(m[2].str());
    out.lon = std::stod(m[3].str());
    return out;
}

TEST(TrackPointToRmcLineTest, WritesACheckedLineWithAFullStopUnderAnyLocale) {
    int32_t lon = 0, lat = 0;
    vlngps::NmeaToTokyo(3540.0, 13945.0, &lon, &lat);
    const std::string plain = TrackPointToRmcLine(lon, lat);
    const RmcLine parts = CheckLine(plain);
    EXPECT_NEAR(parts.lat, 3540.0, 0.001);
    EXPECT_NEAR(parts.lon, 13945.0, 0.001);

    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string it returned before, so the name is copied
    // first.
    const std::string saved = before ? before : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "scripts/setup installs the de_DE.UTF-8 locale";
    const std::string german = TrackPointToRmcLine(lon, lat);
    // The locale belongs to the whole process. It is restored before the comparison, so a failure
    // cannot leave it changed for other tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(german, plain);
}

TEST(TrackPointToRmcLineTest, TheParserGivesThePositionBackWithinSinglePrecision) {
    struct Case {
        double lat, lon;  // WGS 84 ddmm.mmmm, dddmm.mmmm
    };
    const Case cases[] = {
        {3540.0, 13945.0}, {3541.2345, 13946.5432}, {2612.5, 12741.75}, {4530.9876, 14130.1234},
        {2400.0100, 12300.0100}, {3358.6677, 13031.3344},
    };
    for (const Case& c : cases) {
        int32_t lon = 0, lat = 0;
        vlngps::NmeaToTokyo(c.lat, c.lon, &lon, &lat);
        const std::string line = TrackPointToRmcLine(lon, lat);
        const RmcLine parts = CheckLine(line);
        vlngps::CGpsInfo info;
        ASSERT_EQ(vlngps::ParseRmc(line, 1, nullptr, &info), 1) << line;
        ASSERT_TRUE(info.IsFix()) << line;
        // A few units in the last place of a float of the degrees.
        const auto ulp = [](double nmea) {
            const float degrees = static_cast<float>(vlngps::NmeaDegrees(nmea));
            // The gap to the next float in degrees, times 3600 seconds and 256 parts, is the step
            // in position units. Near 35.67 degrees floats lie 2^-18 apart, about 3.5 units; near
            // 139.75 they lie 2^-16 apart, about 14.1. The limits below are then about 15 and 57
            // units, the extra 1 leaving room for rounding to whole units.
            return (std::nextafter(degrees, 1000.0f) - degrees) * 3600.0 * 256.0;
        };
        EXPECT_LE(std::abs(info.Latitude - lat), 4 * ulp(c.lat) + 1) << line;
        EXPECT_LE(std::abs(info.Longitude - lon), 4 * ulp(c.lon) + 1) << line;
        EXPECT_NEAR(vlngps::NmeaDegrees(parts.lat), vlngps::NmeaDegrees(c.lat), 1e-4) << line;
        EXPECT_NEAR(vlngps::NmeaDegrees(parts.lon), vlngps::NmeaDegrees(c.lon), 1e-4) << line;
    }
}

}  // namespace
}  // namespace vlnimport
