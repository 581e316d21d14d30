// Track files of the navigation product: the time of a time text in the local zone, the
// writer's bytes, the reader's three outcomes, and a GPS log through a track and back.
#include "Programs/Components/VLNImport/gps/RovixTrack.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/gps/tests/gps_test_files.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport {
namespace {

using namespace gpstestfiles;
using Point = TrackPoint;

// Sets TZ for the scope and restores it after.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        // The old value is copied before setenv runs, because setenv may overwrite the text getenv
        // points to. had_ tells an unset TZ from an empty one, so the destructor can bring back
        // either state.
        if (const char* before = getenv("TZ")) saved_ = before, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it last read, so a changed TZ takes effect for local time
        // only after tzset.
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

// 09:30 on 12 April 2007 is 00:30 UTC in a zone nine hours ahead, which is 1176337800; read as UTC
// it is 32400 seconds later. POSIX zone texts count west as positive, so JST-9 lies east of
// Greenwich.
TEST(RovixTimeFromText, ReadsTheFieldsAsLocalTime) {
    struct Case {
        const char* zone;
        const char* text;
        int64_t expected;
    };
    // Losing the minutes takes 1800 seconds off: 1176336000 is 09:00 in the same zone. Noon in the
    // daylight saving zone is 10:00 UTC in July and 11:00 UTC in January.
    const Case cases[] = {
        {"JST-9", "20070412093000", 1176337800},
        {"UTC0", "20070412093000", 1176370200},
        {"JST-9", "20070412093000999", 1176337800},  // only 14 characters count
        {"JST-9", "2007041209", 1176336000},         // missing fields read as 0
        {"JST-9", "2007041209x000", 1176336000},     // a field without digits reads as 0
        // Daylight saving from the zone's rules: summer UTC+2, winter UTC+1.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20070712120000", 1184234400},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20070112120000", 1168599600},
        {"JST-9", "", -1},
        {"UTC0", "19600101000000", -1},  // before 1970
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(RovixTimeFromText(c.text), c.expected) << c.zone << " " << c.text;
    }
}

class RovixTrackTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) { return scratch_.Path(name); }
    static GpsLogPointList Points(const std::vector<GpsLogPoint>& points) {
        GpsLogPointList list;
        for (const GpsLogPoint& p : points) list.Add(p);
        return list;
    }
    vln::testing::ScratchFolder scratch_{"rovixtrack"};
};

TEST_F(RovixTrackTest, WritesHeaderAndRecordsOrNothing) {
    ScopedZone zone("JST-9");
    // Positions are longitude, then latitude, in 1/256 arc-second: 128796555 / 921600 is about
    // 139.7532 degrees. The last number of each point (4, 9 or 10) has no place in a record, so
    // the expected bytes leave it out.
    const GpsLogPoint a{"20070412093000", 128796555, 32858183, 4};
    // The negative longitude checks that the sign is kept as two's complement: -5 is stored as FB
    // FF FF FF.
    const GpsLogPoint b{"20070412093005", -5, 32858190, 9};
    const GpsLogPoint untimed{"", 128796560, 32858185, 10};

    ASSERT_EQ(WriteRovixTrack(Points({a, b}), Path("two.dat")), 0);
    EXPECT_EQ(ReadAll(Path("two.dat")), TrackBytes("VLX100", 2, 1176337800, 1176337805,
                                                   {{128796555, 32858183}, {-5, 32858190}}));
    EXPECT_EQ(ReadAll(Path("two.dat")).size(), 64u);

    // A point without time gives 0 for its time.
    ASSERT_EQ(WriteRovixTrack(Points({untimed, a, b, untimed}), Path("untimed.dat")), 0);
    // Both header times come from the end points alone: a and b in the middle have times, yet
    // first and last are 0.
    EXPECT_EQ(
        ReadAll(Path("untimed.dat")),
        TrackBytes(
            "VLX100", 4, 0, 0,
            {{128796560, 32858185}, {128796555, 32858183}, {-5, 32858190}, {128796560, 32858185}}));

    // One fix is no track; an existing file is never replaced.
    EXPECT_EQ(WriteRovixTrack(Points({a}), Path("one.dat")), 1);
    EXPECT_FALSE(Exists(Path("one.dat")));
    EXPECT_EQ(WriteRovixTrack(Points({}), Path("none.dat")), 1);
    WriteAll(Path("taken.dat"), "mine");
    EXPECT_EQ(WriteRovixTrack(Points({a, b}), Path("taken.dat")), 1);
    EXPECT_EQ(ReadAll(Path("taken.dat")), "mine");
    EXPECT_EQ(WriteRovixTrack(Points({a, b}), Path("no-folder/x.dat")), 1);
}

TEST_F(RovixTrackTest, ReadingATrackGivesOneLinePerPointAndItsOutcome) {
    const Point p1{128796555, 32858183}, p2{128800000, 32860000}, p3{129000000, 33000000};
    // The expected lines come from the tested module's own line function, so this test fixes which
    // records are read, in what order and with which result, not the text of a line.
    const std::string l1 = TrackPointToRmcLine(p1.lon, p1.lat);
    const std::string l2 = TrackPointToRmcLine(p2.lon, p2.lat);
    const std::string l3 = TrackPointToRmcLine(p3.lon, p3.lat);
    const std::string three = TrackBytes("VLX100", 3, 0, 0, {p1, p2, p3});
    struct Case {
        const char* what;
        std::string bytes;
        RovixImportResult result;
        std::string log;  // ignored for an error
    };
    // 40 bytes of records are two whole ones plus the longitude and latitude of the third, which
    // is still dropped for want of its last 8 bytes. A count above the records present gives the
    // conditional result; a smaller count just ends the reading early.
    const Case cases[] = {
        {"three points", three, kRovixImportOk, l1 + l2 + l3},
        {"more records than counted", TrackBytes("VLX100", 2, 0, 0, {p1, p2, p3}), kRovixImportOk,
         l1 + l2},
        {"only VLX compared", TrackBytes("VLX9ZZ\x01\x02", 1, 5, 6, {p2}), kRovixImportOk, l2},
        {"count 0", TrackBytes("VLX100", 0, 0, 0, {p1}), kRovixImportOk, ""},
        {"negative count", TrackBytes("VLX100", -1, 0, 0, {p1}), kRovixImportOk, ""},
        {"40 bytes of records for 3", three.substr(0, 32 + 40), kRovixImportConditional, l1 + l2},
        {"header cut after the count", three.substr(0, 12), kRovixImportConditional, ""},
        {"other magic", TrackBytes("VLY100", 3, 0, 0, {p1, p2, p3}), kRovixImportError, ""},
        {"two bytes", "VL", kRovixImportError, ""},
        {"empty", "", kRovixImportError, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string source = Path("track" + std::to_string(n) + ".bin");
        // n moves on only here, after the source took the same number, so each case gets a log
        // name not yet in use; a name in use would itself be an error.
        const std::string log = Path("log" + std::to_string(n++) + ".dat");
        WriteAll(source, c.bytes);
        EXPECT_EQ(RovixTrackToLog(source, log), c.result) << c.what;
        // ReadAll gives an empty text for a missing file too, so absence has to be asked with
        // Exists.
        if (c.result == kRovixImportError) {
            EXPECT_FALSE(Exists(log)) << c.what;
        } else {
            EXPECT_EQ(ReadAll(log), c.log) << c.what;
        }
    }
    EXPECT_EQ(RovixTrackToLog(Path("missing.bin"), Path("missing.dat")), kRovixImportError);
    EXPECT_FALSE(Exists(Path("missing.dat")));
    // The log's name taken: an error, the file there untouched.
    WriteAll(Path("track.bin"), three);
    WriteAll(Path("taken.dat"), "mine");
    EXPECT_EQ(RovixTrackToLog(Path("track.bin"), Path("taken.dat")), kRovixImportError);
    EXPECT_EQ(ReadAll(Path("taken.dat")), "mine");
}

TEST_F(RovixTrackTest, LongTracksAreReadAcrossBlocks) {
    std::vector<Point> points;
    for (int i = 0; i < 10000; ++i) points.push_back({128796555 + 37 * i, 32858183 + 11 * i});
    const std::string bytes = TrackBytes("VLX100", 10000, 0, 0, points);
    // 160032 bytes less one: the last record lacks a single zero byte, yet it does not count as
    // read, which leaves 9999 lines.
    WriteAll(Path("long.bin"), bytes.substr(0, bytes.size() - 1));
    ASSERT_EQ(RovixTrackToLog(Path("long.bin"), Path("long.dat")), kRovixImportConditional);
    const std::string log = ReadAll(Path("long.dat"));
    std::string expected;
    for (int i = 0; i < 9999; ++i) expected += TrackPointToRmcLine(points[i].lon, points[i].lat);
    EXPECT_EQ(log, expected);
}

TEST_F(RovixTrackTest, AGpsLogThroughATrackComesBackWithinSinglePrecision) {
    ScopedZone zone("JST-9");
    std::string log;
    for (int i = 0; i < 50; ++i) {
        // Minutes stay below 60: 10 to 49 for latitude, 5 to 54 for longitude. Six fixes (i = 4,
        // 13, 22, 31, 40, 49) have status V, leaving 44 with A for the bound of more than 40
        // below.
        char lat[16], lon[16], time[16];
        std::snprintf(lat, sizeof lat, "35%02d.%04d", 10 + i % 40, 37 * i % 10000);
        std::snprintf(lon, sizeof lon, "139%02d.%04d", 5 + i % 50, 91 * i % 10000);
        std::snprintf(time, sizeof time, "0030%02d", i % 60);
        log += gpstest::Rmc(time, i % 9 == 4 ? "V" : "A", lat, lon, "120407") + gpstest::Gsa("3");
    }
    WriteAll(Path("original.dat"), log);
    GpsLogPointList original;
    ASSERT_EQ(ReadGpsLogPoints(Path("original.dat"), &original), 1);
    ASSERT_GT(original.size(), 40u);

    ASSERT_EQ(WriteRovixTrack(original, Path("track.dat")), 0);
    const std::string track = ReadAll(Path("track.dat"));
    ASSERT_EQ(track.size(), 32 + 16 * original.size());
    ASSERT_EQ(RovixTrackToLog(Path("track.dat"), Path("back.dat")), kRovixImportOk);
    GpsLogPointList back;
    ASSERT_EQ(ReadGpsLogPoints(Path("back.dat"), &back), 1);
    ASSERT_EQ(back.size(), original.size());
    for (size_t i = 0; i < back.size(); ++i) {
        // At most three steps of a float of the degrees: a step is some 14 units of 1/256
        // arc-second at 139 degrees and some 3.5 at 35 degrees.
        EXPECT_NEAR(back[i].longitude, original[i].longitude, 42) << i;
        EXPECT_NEAR(back[i].latitude, original[i].latitude, 11) << i;
        EXPECT_EQ(back[i].time, "") << "track lines carry no time";
        // One line per point makes the sentence number of point i equal i + 1; in the original log
        // each fix took two sentences, RMC and GSA.
        EXPECT_EQ(back[i].sentence, static_cast<int64_t>(i + 1));
    }
}

}  // namespace
}  // namespace vlnimport
