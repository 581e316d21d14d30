// The station answers: lines of stations, the refusals of each search, coordinates and the
// query's position text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/StationLoader.h"
#include "platform/text/codepage.h"

namespace {

using vlncomproute::ParseStationAnswer;
using vlncomproute::StationAct;
using vlncomproute::StationLine;

// "北緯", "東経", "）"
const std::string kLat = " \x96\x6b\x88\xdc ", kLon = " \x93\x8c\x8c\x6f ", kClose = "\x81\x6a";

// Makes one station line in CP932 bytes, as the parser takes them; the spaces around the direction
// words are part of the constants.
std::string Line(const std::string& name, const std::string& lat, const std::string& lon) {
    return name + kLat + lat + kClose + kLon + lon + kClose + "\n";
}

// Checks the return code and gives the stations as "name,latitude,longitude". Tests of refusals
// use it for the code alone and ignore the rows.
std::vector<std::string> Read(const std::string& body, StationAct act, int32_t expect = 0) {
    std::vector<StationLine> out;
    EXPECT_EQ(ParseStationAnswer(body, act, &out), expect) << body;
    std::vector<std::string> rows;
    for (const auto& s : out)
        rows.push_back(text::Utf16ToUtf8(s.name) + "," + std::to_string(s.latitude) + "," +
                       std::to_string(s.longitude));
    return rows;
}

TEST(StationAnswer, StationLinesNearestFirst) {
    // C has no longitude, and the cut at 20 bytes ends D inside the word for east longitude. Both
    // are passed over without failing the answer.
    const std::string body = "wraprail 1.00\nOK\n" + Line("\x93\x8c\x8b\x9e", "35.41.22.500", "139.45.30.128000") +
                             Line("B", "35", "139.1") + "C" + kLat + "1.2.3.4" + kClose + "<b>\n" +
                             Line("D", "1.0.0.0", "2.0.0.0").substr(0, 20);  // cut: no "\n"
    EXPECT_EQ(Read(body, StationAct::kName),
              (std::vector<std::string>{"東京,32891392,128801408", "B,32256000,128117760"}));
    EXPECT_EQ(Read(body, StationAct::kRound).size(), 2u);
    // "\r\n" ends read alike; a text without any number reads 0.
    EXPECT_EQ(Read("x\r\nOK\r\n" + Line("E", "x", "1"), StationAct::kName),
              (std::vector<std::string>{"E,0,921600"}));
    // An OK without stations is a success with an empty list, not a refusal.
    EXPECT_TRUE(Read("x\nOK\n", StationAct::kRound).empty());
}

TEST(StationAnswer, RefusalsOfEachSearch) {
    // The same body can mean different things to the two searches: "Data Not found" is 1 for the
    // round search but -5 for the name search, and "station count over" has a code of its own for
    // names only. The HTML row contains OK, but not as its second line. 999 degrees still fits in
    // 32 bits and is refused for its range, while 99999999999 minutes doesn't fit at all.
    const struct {
        const char* body;
        int32_t round, name;
    } cases[] = {
        {"", -6, -6},
        {"wraprail 1.00\nERROR\nParameter Error\n", -1, -1},
        {"wraprail 1.00\nERROR\nData Not found\n", 1, -5},
        {"wraprail 1.00\nERROR\nstation name is not found\n", -5, -7},
        {"wraprail 1.00\nERROR\nstation count over\n", -5, -8},
        {"wraprail 1.00\nERROR\n", -5, -5},
        {"wraprail 1.00\nBUSY\n", -5, -5},
        {"<html><body>OK</body></html>\n", -5, -5},
        // A coordinate outside any position.
        {"x\nOK\nA \x96\x6b\x88\xdc 999.0.0.0\x81\x6a \x93\x8c\x8c\x6f 1.0.0.0\x81\x6a\n", -5, -5},
        {"x\nOK\nA \x96\x6b\x88\xdc 1.0.0.0\x81\x6a \x93\x8c\x8c\x6f 1.99999999999.0.0\x81\x6a\n", -5, -5},
    };
    for (const auto& c : cases) {
        Read(c.body, StationAct::kRound, c.round);
        Read(c.body, StationAct::kName, c.name);
    }
}

TEST(StationAnswer, CoordinatesAndQueryPositions) {
    const struct {
        const char* text;
        int32_t value;
    } coords[] = {
        {"35.41.22.500", 35 * 921600 + 41 * 15360 + 22 * 256},
        {"35.41.22.255000", 35 * 921600 + 41 * 15360 + 22 * 256 + 255},
        {"35.41", 35 * 921600 + 41 * 15360},
        {"", 0},
    };
    for (const auto& c : coords) {
        // Starts at -1 so that the empty text has to write its 0 rather than leave the variable
        // alone.
        int32_t v = -1;
        EXPECT_TRUE(vlncomproute::ReadStationCoordinate(c.text, &v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Seconds are rounded to tenths: 128 / 256 is 0.5, while 250 / 256 is about 0.98 and rounds to
    // 10 tenths. That must carry into the seconds, minutes and degrees, or the text would show a
    // part of 10 or 60.
    const struct {
        int32_t value;
        const char* text;
    } positions[] = {
        {35 * 921600 + 41 * 15360 + 22 * 256, "35.41.22.0"},
        {35 * 921600 + 41 * 15360 + 22 * 256 + 128, "35.41.22.5"},
        {35 * 921600 + 41 * 15360 + 22 * 256 + 255, "35.41.23.0"},          // 10 tenths carry
        {35 * 921600 + 59 * 15360 + 59 * 256 + 255, "36.0.0.0"},            // and carry on
        {35 * 921600 + 41 * 15360 + 59 * 256 + 250, "35.42.0.0"},
    };
    for (const auto& p : positions) EXPECT_EQ(vlncomproute::StationQueryPosition(p.value), p.text);
}

}  // namespace
