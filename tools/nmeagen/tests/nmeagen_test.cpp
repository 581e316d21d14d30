// The generated logs read back by the log scanner: every $GPRMC numbered, the fixes the
// generator promises, on the region's roads, across midnight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "tools/nmeagen/NmeaGen.h"

namespace {

// Built on first use and shared by the tests, so the log and the road points compared with it come
// from the same data.
const vln::mapgen::SampleData& Region() {
    static const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData();
    return data;
}

TEST(NmeaGen, FaultyLogReadsBackAsPromised) {
    nmeagen::Options options;
    options.fixes = 300;
    options.faults = true;
    options.lastWithoutLineFeed = true;
    nmeagen::Stats stats;
    const std::string log = nmeagen::Generate(Region(), options, &stats);
    EXPECT_EQ(stats.bytes, log.size());
    EXPECT_NE(log.substr(log.size() - 3, 1), "\n");

    std::vector<std::array<int32_t, 2>> road;
    for (const auto& r : Region().roads)
        for (const auto& p : r.points) road.push_back(p);
    ASSERT_FALSE(road.empty());

    size_t rmc = 0, fixes = 0, onRoad = 0;
    std::set<std::string> dates;
    vlngps::CGpsLogScanner scanner(4096);
    auto visit = [&](const vlngps::GpsLogSentence& s) {
        // Counted before the fix test, because stats.rmc includes broken sentences.
        ++rmc;
        if (!s.IsFix()) return true;
        ++fixes;
        dates.insert(s.info.Date);
        // The tolerance is in 1/256 arc-second. Four decimals of a minute are steps of 0.006
        // arc-second, about 1.5 units, so rounding alone moves a point by under one unit.
        for (const auto& p : road)
            if (std::abs(p[0] - s.info.Longitude) <= 3 && std::abs(p[1] - s.info.Latitude) <= 3) {
                ++onRoad;
                // Stops at the first match, so a fix near several points counts once and onRoad
                // can equal fixes.
                break;
            }
        return true;
    };
    scanner.Feed(log, visit);
    scanner.Finish(visit);
    EXPECT_EQ(rmc, stats.rmc);
    EXPECT_EQ(fixes, stats.fixes);
    // Four of the twelve fault values cost a fix, so about 200 of 300 should remain.
    EXPECT_LT(fixes, 300u);  // faults took some
    EXPECT_GT(fixes, 150u);
    EXPECT_EQ(onRoad, fixes);
    // From 23:59:30 at one fix a second, 30 fixes fall on the 28th and 270 on the leap day.
    EXPECT_EQ(dates, (std::set<std::string>{"2024/02/28", "2024/02/29"}));
}

TEST(NmeaGen, SizeAndRate) {
    nmeagen::Options options;
    options.size = 100000;
    options.rate = 10;
    const std::string log = nmeagen::Generate(Region(), options);
    EXPECT_GE(log.size(), 100000u);
    // The overshoot is less than one fix's sentences, a few hundred bytes.
    EXPECT_LT(log.size(), 101000u);
    EXPECT_NE(log.find("$GPRMC,235930.10,A"), std::string::npos);  // ten fixes a second
    EXPECT_EQ(nmeagen::Sentence("GPRMC,1,A"), "$GPRMC,1,A*3B\r\n");
}

}  // namespace
