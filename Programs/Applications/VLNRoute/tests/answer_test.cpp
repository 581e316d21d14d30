// The route answer parser over answers our encoder writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "core/Distance.h"
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace routeanswer;
using vlnroute::RouteAnswer;
using vlnroute::RouteCondView;

// With 921600 units to a degree, a second is 256 units, so the step of 2560 used below is ten
// seconds of longitude.
constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

// Names the points P0, P1 and so on. The digit is a single character counted up from '0', so the
// names are only sensible for up to ten points.
RouteCondView View(size_t points, std::u16string way = u"car") {
    RouteCondView v;
    v.way = std::move(way);
    for (size_t i = 0; i < points; ++i) v.pointNames.push_back(u"P" + std::u16string(1, char16_t(u'0' + i)));
    return v;
}

// The code is written only for tests that ask for it; the others get a throwaway variable, as the
// parser takes a pointer.
int Parse(RouteAnswer* a, const std::string& bytes, const RouteCondView& v, int32_t* code = nullptr) {
    int32_t dummy = 0;
    return a->Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v,
                    code ? code : &dummy);
}

// The helpers differ in the flag bits: 0x80 marks a route point, 0x40 a guide point, and neither a
// mere shape point. The latitude stays the same, so dx alone sets the distances.
Record Route(int32_t dx, std::vector<Item> items = {}) { return {kLon + dx, kLat, 0x80, std::move(items)}; }
Record Guide(int32_t dx, std::vector<Item> items = {}) { return {kLon + dx, kLat, 0x40, std::move(items)}; }
Record Shape(int32_t dx) { return {kLon + dx, kLat, 0, {}}; }

// The smallest usable answer: two route points, matching the two names of View(2).
Answer StartGoal(std::vector<Item> startItems) {
    Answer a;
    a.records = {Route(0, std::move(startItems)), Route(2560)};
    return a;
}

TEST(RouteAnswer, HeaderResults) {
    RouteAnswer a;
    int32_t code = 0;
    EXPECT_EQ(Parse(&a, "", View(2)), vlnroute::kAnswerEmpty);
    // The length is given because the zero bytes would otherwise end the string early. The byte 2A
    // is the code 42 expected below.
    EXPECT_EQ(Parse(&a, std::string("\xFF\x2A\x00\x00", 4), View(2), &code), vlnroute::kAnswerRefused);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(Parse(&a, EncodeRefusal(7), View(2), &code), vlnroute::kAnswerRefused);
    EXPECT_EQ(code, 7);
    Answer none = StartGoal({});
    none.count = 0;  // records follow all the same
    EXPECT_EQ(Parse(&a, Encode(none), View(2)), vlnroute::kAnswerNoPoints);
    Answer second = StartGoal({});
    second.second = 0;
    EXPECT_EQ(Parse(&a, Encode(second), View(2)), vlnroute::kAnswerNoPoints);
    // A header cut short, and more records announced than the body holds.
    EXPECT_EQ(Parse(&a, Encode(StartGoal({})).substr(0, 9), View(2)), vlnroute::kAnswerMalformed);
    Answer more = StartGoal({});
    // Three records are announced but only two follow, so the parser runs out of bytes.
    more.count = 3;
    EXPECT_EQ(Parse(&a, Encode(more), View(2)), vlnroute::kAnswerMalformed);
    EXPECT_TRUE(a.Empty());
    // Bytes after the last record are not read.
    Answer trailing = StartGoal({});
    trailing.trailing = "junk";
    EXPECT_EQ(Parse(&a, Encode(trailing), View(2)), vlnroute::kAnswerOk);
    EXPECT_EQ(a.PointCount(), 2);
}

TEST(RouteAnswer, ExtensionItemsAndTheirBounds) {
    struct Case {
        const char* what;
        Record start;
        int result;
        std::u16string lead;
        int32_t toll;
    };
    Record sevenAndZero = Route(0);
    // Tag (lead with text) + "abcde" + zero = 7 bytes, then one zero byte: an empty item.
    sevenAndZero.rawExtension = std::string("\x18" "abcde\0\0", 8);
    sevenAndZero.extensionUnits = 2;
    Record nine = Route(0);
    // The first 9 bytes are the tag, seven letters and the zero. Three more zeros bring the data
    // to 12 bytes, while the extension announces only two units of 4.
    nine.rawExtension = std::string("\x18" "abcdefg\0", 9) + std::string(3, '\0');
    nine.extensionUnits = 2;  // the text ends in byte 9, beyond the 8 of the extension
    Record unterminated = Route(0, {Item::Text(kFieldLead, std::string(1000, 'x'))});
    unterminated.items[0].terminate = false;
    Record pastExtension = Route(0, {Item::U32(kFieldDistance, 5)});
    pastExtension.extensionUnits = 1;  // 5 bytes of items in 4
    // A lead keeps at most 63 bytes. In the case using this character, 62 letters leave room for
    // one byte, so the two-byte character is dropped whole and 62 letters remain.
    const std::string half = "\x93\x8c";  // one double-byte character
    // Tolls are sent in tens: 0x012C is 300 and gives 3000. The value 0xFFFF means no toll and
    // gives 0.
    const Case cases[] = {
        {"7 bytes and a zero byte", sevenAndZero, 0, u"abcde", 0},
        {"items past the extension", nine, -1, u"", 0},
        {"value past the extension", pastExtension, -1, u"", 0},
        {"1000 bytes without zero", unterminated, -1, u"", 0},
        {"80 bytes keep 63", Route(0, {Item::Text(kFieldLead, std::string(80, 'a'))}), 0,
         std::u16string(63, u'a'), 0},
        {"63 bytes never split a character",
         Route(0, {Item::Text(kFieldLead, std::string(62, 'a') + half)}), 0,
         std::u16string(62, u'a'), 0},
        {"no toll", Route(0, {Item::Toll(0xFFFF)}), 0, u"", 0},
        {"toll 300 tens", Route(0, {Item::Toll(0x012C)}), 0, u"", 3000},
        {"unknown ids and odd sizes are skipped",
         Route(0, {Item{9, "abcdefg", std::string("zz")}, Item{1, "xyz", std::string("lead")},
                   Item{15, "", std::nullopt}}),
         0, u"lead", 0},
        {"a later item replaces", Route(0, {Item::Text(1, "one"), Item::Text(1, "two")}), 0, u"two", 0},
    };
    for (const Case& k : cases) {
        Answer answer;
        answer.records = {k.start, Route(2560)};
        RouteAnswer a;
        ASSERT_EQ(Parse(&a, Encode(answer), View(2)), k.result) << k.what;
        if (k.result != 0) {
            // A bad item in one record discards the whole answer, not just that record.
            EXPECT_TRUE(a.Empty()) << k.what;
            continue;
        }
        EXPECT_EQ(a.Points()[0].lead, k.lead) << k.what;
        EXPECT_EQ(a.Points()[0].toll, k.toll) << k.what;
    }
}

TEST(RouteAnswer, SpeedTableByWay) {
    struct Case {
        std::u16string way;
        int32_t walk, car, fast;
        int32_t low, high;
    };
    // Each row holds the word, the three speeds of the condition, and the low and high speed
    // expected. In the last row -5 and 0 are both below 1, so the defaults 30 and 80 appear.
    const Case cases[] = {
        {u"walk", 3, 30, 80, 3, 3},       {u"bicycle", 3, 30, 80, 10, 10},
        {u"carfast", 3, 30, 80, 30, 80},  {u"motorcycle", 3, 30, 80, 30, 80},
        {u"Walk", 3, 30, 80, 30, 80},     // words compare with case: the car row
        {u"plane", 3, 30, 80, 30, 80},    // an unknown word takes the car row
        {u"walk", 0, 30, 80, 3, 3},       // a speed below 1 takes its default
        {u"car", 3, -5, 0, 30, 80},
    };
    for (const Case& k : cases) {
        RouteCondView v = View(2, k.way);
        v.speedWalk = k.walk;
        v.speedCar = k.car;
        v.speedCarfast = k.fast;
        RouteAnswer a;
        a.SetSpeeds(v);
        // The indices checked are the edges of the groups: 0 to 7 take the low speed, 8 to 13 the
        // high one, and 14 and 15 give 27 for each way listed.
        EXPECT_EQ(a.Speed(0), k.low);
        EXPECT_EQ(a.Speed(7), k.low);
        EXPECT_EQ(a.Speed(8), k.high);
        EXPECT_EQ(a.Speed(13), k.high);
        EXPECT_EQ(a.Speed(14), 27);
        EXPECT_EQ(a.Speed(15), 27);
    }
    RouteAnswer a;
    a.SetSpeeds(View(2, u"walk"));
    // 1500 metres at 3 km/h take half an hour, which is 1800 seconds.
    EXPECT_DOUBLE_EQ(a.TimeForDistance(2, 1500), 1800.0);
}

TEST(RouteAnswer, KindsNamesDistancesAndTimes) {
    Answer answer;
    answer.tollTens = 52;
    Record start = Route(0);
    // The low bits of the flags choose the speed of the stretch that starts at this point; 8 is
    // the first index with the high speed, 80 km/h for a car.
    start.flags |= 8;  // an expressway segment begins here
    // The record with 0xC0 has both the route and the guide bit. It is numbered as a guide point
    // (kind 3) and uses up no condition name, so three names are enough for the route points at 0,
    // 4 and 8. Its distance item of 77 must not replace the measured distance, which the loop
    // below checks.
    answer.records = {start,
                      Guide(2560, {Item::Text(kFieldName, "A1"), Item::Toll(10, std::string("gate"))}),
                      Shape(5120),
                      Guide(7680, {Item::Toll(0xFFFF, std::string("B only"))}),
                      Route(10240),
                      {kLon + 12800, kLat, 0xC0, {Item::U32(kFieldDistance, 77)}},
                      Guide(15360, {Item::Text(kFieldLead, text::ToCp932(u"左折"))}),
                      Guide(17920),
                      Route(20480)};
    RouteAnswer a;
    ASSERT_EQ(Parse(&a, Encode(answer), View(3)), 0);
    EXPECT_EQ(a.TotalToll(), 520);
    const auto& p = a.Points();
    std::vector<int32_t> kinds;
    for (const auto& q : p) kinds.push_back(q.kind);
    // 200 is the start, 201 the goal, 202 a via point and -1 a shape point; guide points count up
    // from 1 and carry on across the via point.
    EXPECT_EQ(kinds, (std::vector<int32_t>{200, 1, -1, 2, 202, 3, 4, 5, 201}));
    // Holds indices into Points(); only the shape point at 2 is left out.
    EXPECT_EQ(a.Guidance(), (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(p[0].name, u"P0");
    EXPECT_EQ(p[4].name, u"P1");
    EXPECT_EQ(p[8].name, u"P2");
    // The name item wins over the text of the toll item, "gate". The point at 3 has no name item
    // and takes the toll item's text, although its toll is 0xFFFF.
    EXPECT_EQ(p[1].name, u"A1");
    EXPECT_EQ(p[3].name, u"B only");
    EXPECT_EQ(p[6].lead, u"左折");
    EXPECT_EQ(p[1].toll, 100);
    // A shape point refers to the guidance entry before it, here entry 1.
    EXPECT_EQ(p[2].guidanceIndex, 1);
    // Distances: summed in double precision, truncated when stored.
    double d = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        d += core::MeasureDistance(p[i - 1].longitude, p[i - 1].latitude, p[i].longitude,
                                   p[i].latitude);
        EXPECT_EQ(p[i].sumDistance, static_cast<int32_t>(d));
        // Taking differences of the truncated sums makes the parts add up to the total. Two legs
        // of 10.6 give sums of 10 and 21, hence distances of 10 and 11.
        EXPECT_EQ(p[i].distance, p[i].sumDistance - p[i - 1].sumDistance);
    }
    // Guide values run from the previous guidance point, so the shape point between 1 and 3 is
    // passed over.
    EXPECT_EQ(p[3].guideDistance, p[3].sumDistance - p[1].sumDistance);
    // The first segment runs at 80 km/h, the rest at 30.
    const double first = core::MeasureDistance(kLon, kLat, kLon + 2560, kLat);
    EXPECT_EQ(p[1].sumTime, static_cast<int32_t>(first / (80000.0 / 3600)));
    EXPECT_EQ(p[1].guideTime, p[1].sumTime);
    EXPECT_EQ(p[3].guideTime, p[3].sumTime - p[1].sumTime);
    EXPECT_EQ(p[0].sumTime, 0);
    EXPECT_EQ(p[2].sumTime, 0);  // shape points carry no times
}

TEST(RouteAnswer, NumbersRestartAtZeroAndRoutePointsAreBounded) {
    Answer answer;
    answer.records.push_back(Route(0));
    for (int i = 0; i < 201; ++i) answer.records.push_back(Guide(10 * (i + 1)));
    answer.records.push_back(Route(5000));
    RouteAnswer a;
    ASSERT_EQ(Parse(&a, Encode(answer), View(2)), 0);
    // Guide numbers stop at 199 because 200 and above mark route points. The 200th guide point
    // therefore gets 0 and the next one 1, while the goal keeps 201.
    EXPECT_EQ(a.Points()[199].kind, 199);
    EXPECT_EQ(a.Points()[200].kind, 0);
    EXPECT_EQ(a.Points()[201].kind, 1);
    EXPECT_EQ(a.Points().back().kind, 201);
    // More route points than the condition has.
    Answer three = StartGoal({});
    three.records.push_back(Route(9000));
    EXPECT_EQ(Parse(&a, Encode(three), View(2)), vlnroute::kAnswerMalformed);
    // The object held the 203 points of the first parse, so this also shows that a failed parse
    // clears earlier results.
    EXPECT_TRUE(a.Empty());
}

TEST(RouteAnswer, FarPointsAndSlowSpeedsStayInside32Bits) {
    Answer answer;
    // The longitudes lie 2^32 - 1 units apart, more than an int32_t difference can hold. Index 14
    // gives 27 km/h, the lowest speed for a car, and so the longest time; an overflow could show
    // as a negative sum.
    answer.records = {{INT32_MIN, INT32_MIN, 0x80 | 14, {}}, {INT32_MAX, INT32_MAX, 0x80, {}}};
    RouteCondView v = View(2);
    RouteAnswer a;
    ASSERT_EQ(Parse(&a, Encode(answer), v), 0);
    EXPECT_GE(a.Points()[1].sumDistance, 0);
    EXPECT_GE(a.Points()[1].sumTime, 0);
}

TEST(RouteAnswer, ParseReadsTheStreamOfACondition) {
    com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
    cond->AddPoint(u"出発", 1, 1);
    cond->AddPoint(u"到着", 2, 2);
    com::Ptr<IStream> stream = routetest::MakeStream(Encode(StartGoal({})));
    RouteAnswer a;
    int32_t code = 0;
    // This overload takes the names from the condition itself, so the goal gets the name of the
    // second point added.
    ASSERT_EQ(a.Parse(cond.Get(), stream.Get(), &code), 0);
    EXPECT_EQ(a.Points()[1].name, u"到着");
    // Something that is not a condition of ours.
    EXPECT_EQ(a.Parse(nullptr, stream.Get(), &code), vlnroute::kAnswerMalformed);
}

}  // namespace
