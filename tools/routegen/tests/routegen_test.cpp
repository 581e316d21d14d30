// Routes over road networks: a fixture with a ferry and an expressway, and the sample region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/SampleData.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"
#include "tools/routegen/RoadNetwork.h"

namespace {

using routegen::NetworkRoad;
using routegen::Position;

// 921600 units are one degree (256 * 3600), so the fixture's origin lies at 128 degrees east and
// 32 degrees north.
constexpr int32_t kLon = 128 * 921600, kLat = 32 * 921600;
constexpr int32_t kStep = 1000;  // about 34 m

// Gives n + 1 points, both ends included. The division is in whole steps, so n should divide the
// extent to get even spacing, as it does for the roads below.
std::vector<Position> Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int n) {
    std::vector<Position> out;
    for (int i = 0; i <= n; ++i)
        out.push_back({kLon + (x0 + (x1 - x0) * i / n) * kStep, kLat + (y0 + (y1 - y0) * i / n) * kStep});
    return out;
}

// A bay: the coast road goes round it (west, north, east), a ferry crosses it straight, and an
// expressway runs parallel to the coast road's north side.
std::vector<NetworkRoad> Bay() {
    // Roads meet only at equal end points. Their inner points are 2000 to 5000 units apart, far
    // more than the default join distance, so joints arise at the corners alone. The coast roads
    // come before the ferry so that both ends of the test route snap to the coast and not to the
    // ferry.
    std::vector<NetworkRoad> roads;
    roads.push_back({Line(0, 0, 0, 100, 50), 2, text::ToCp932(u"西通り")});
    roads.push_back({Line(0, 100, 100, 100, 50), 2, text::ToCp932(u"北通り")});
    roads.push_back({Line(100, 100, 100, 0, 50), 2, text::ToCp932(u"東通り")});
    roads.push_back({Line(0, 0, 100, 0, 20), 14, text::ToCp932(u"湾フェリー")});
    roads.push_back({Line(0, 100, 0, 130, 10), 3, ""});
    roads.push_back({Line(0, 130, 100, 130, 20), 8, text::ToCp932(u"湾岸高速")});
    roads.push_back({Line(100, 130, 100, 100, 10), 3, ""});
    return roads;
}

// classes has one entry per parsed point in route order, while names leaves out the points without
// a name.
struct Parsed {
    vlnroute::RouteAnswer answer;
    int result = 0;
    std::vector<uint8_t> classes;
    std::vector<std::u16string> names;
};

// Encodes the answer and reads it back with the application's own parser, so the tests check what
// a client would see and not the planner's structures. points is the number of route points, each
// of which gets a placeholder name.
Parsed Parse(const routeanswer::Answer& a, size_t points) {
    Parsed p;
    const std::string bytes = routeanswer::Encode(a);
    vlnroute::RouteCondView view;
    view.pointNames.assign(points, u"P");
    int32_t code = 0;
    p.result = p.answer.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), view, &code);
    for (const auto& q : p.answer.Points()) {
        p.classes.push_back(q.flags & 0x0F);
        if (!q.name.empty()) p.names.push_back(q.name);
    }
    return p;
}

bool Has(const std::vector<uint8_t>& v, uint8_t c) { return std::find(v.begin(), v.end(), c) != v.end(); }

TEST(RoadNetwork, FerryAndExpresswayFollowTheOptions) {
    routegen::RoadNetwork net(Bay());
    const std::vector<Position> ends = {{kLon, kLat}, {kLon + 100 * kStep, kLat}};
    struct Case {
        const char* cond;
        const char* hw;
        const char* fr;
        bool ferry, expressway;
    };
    // Count a step of latitude as 1 and 100 steps of longitude as about 85. The coast is then 285
    // long, and the way over the expressway 260 + 85, or about 303 when its expressway part is
    // halved. By time the coast costs 285 / 30 = 9.5, and the expressway way 260 / 30 + 85 / 80 =
    // 9.7, which only the halving for "prior" brings down to 9.2.
    const Case cases[] = {
        {"distance", "default", "default", true, false},
        {"distance", "default", "avoid", false, false},  // round the coast
        {"distance", "prior", "avoid", false, false},    // the expressway is longer even at half
        {"normal", "prior", "avoid", false, true},
        {"normal", "avoid", "avoid", false, false},
    };
    for (const Case& c : cases) {
        routegen::PlanOptions o;
        o.cond = c.cond;
        o.hw = c.hw;
        o.fr = c.fr;
        routeanswer::Answer a;
        ASSERT_TRUE(net.Plan(ends, o, &a)) << c.cond << c.hw << c.fr;
        const Parsed p = Parse(a, 2);
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(Has(p.classes, 14), c.ferry) << c.cond << " " << c.hw << " " << c.fr;
        EXPECT_EQ(Has(p.classes, 8), c.expressway) << c.cond << " " << c.hw << " " << c.fr;
        EXPECT_EQ(p.answer.Points().front().kind, vlnroute::kKindStart);
        EXPECT_EQ(p.answer.Points().back().kind, vlnroute::kKindGoal);
        if (c.expressway) {
            // Entrance and exit gates, the section toll at the exit, the total in the header.
            int gates = 0, toll = 0;
            for (const auto& q : p.answer.Points()) {
                // Gate texts begin with the road's name, followed by the word for entrance or
                // exit, so a match at position 0 finds both.
                if (q.textB.find(u"湾岸高速") == 0) ++gates;
                // The header total is built from exit tolls alone, so the entrance gate's marker
                // value must not show up in this sum.
                toll += q.toll;
            }
            EXPECT_EQ(gates, 2);
            EXPECT_GT(toll, 0);
            EXPECT_EQ(p.answer.TotalToll(), toll);
        }
        if (!c.ferry && !c.expressway) {
            // Guidance where the road changes, with the new road's name.
            EXPECT_NE(std::find(p.names.begin(), p.names.end(), u"北通り"), p.names.end());
            EXPECT_NE(std::find(p.names.begin(), p.names.end(), u"東通り"), p.names.end());
        }
    }
    // Snapped to the nearest node.
    EXPECT_EQ(net.NodePosition(net.Nearest({kLon + 3 * kStep, kLat + 49 * kStep - 600})).latitude, kLat + 48 * kStep);
}

// Runs the planner on generated roads, where the exact path is not known beforehand, so it checks
// properties that hold for any valid route.
TEST(RoadNetwork, SampleRegionRoutesParse) {
    const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData();
    ASSERT_FALSE(data.roads.empty());
    auto net = routegen::RoadNetwork::FromSample(data);
    int32_t w, s, e, n;
    net->Bounds(&w, &s, &e, &n);
    const int32_t cx = data.centre_longitude, cy = data.centre_latitude;
    // Offsets from the region's centre for start, via point and goal. They need not lie on a road,
    // since Plan snaps them.
    const std::vector<Position> points = {{cx - 20000, cy - 20000}, {cx, cy + 10000}, {cx + 30000, cy}};
    routeanswer::Answer a;
    ASSERT_TRUE(net->Plan(points, {}, &a));
    const Parsed p = Parse(a, 3);
    ASSERT_EQ(p.result, 0);
    // Kinds from 200 up are the route points. Three points must come back in path order as start,
    // via point and goal.
    std::vector<int32_t> routeKinds;
    for (const auto& q : p.answer.Points())
        if (q.kind >= 200) routeKinds.push_back(q.kind);
    EXPECT_EQ(routeKinds, (std::vector<int32_t>{200, 202, 201}));
    // The three route points count as guidance themselves, so more than 3 means at least one
    // change of road on the way.
    EXPECT_GT(p.answer.GuidanceCount(), 3);
    EXPECT_GT(p.answer.Points().back().sumDistance, 1000);
    // Every point of the route is a point of the network.
    for (const auto& q : p.answer.Points()) {
        // A point that is a node has distance 0 to itself, so Nearest must return exactly its
        // position. This also shows that encoding and parsing keep the coordinates unchanged.
        const Position at = net->NodePosition(net->Nearest({q.longitude, q.latitude}));
        ASSERT_EQ(at.longitude, q.longitude);
        ASSERT_EQ(at.latitude, q.latitude);
    }
}

TEST(RoutePlan, LongAnswersAndPositionTexts) {
    // 65535 is the largest count the 16-bit parameter can hold.
    routeanswer::Answer a = routegen::PlanLong({kLon, kLat}, {kLon + 900000, kLat + 300000}, 65535, 10);
    const Parsed p = Parse(a, 2);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.answer.PointCount(), 65535);
    // The inner records are numbered 1 to 65533, of which 6553 are multiples of 10. The two ends
    // count as well, which makes 6555.
    EXPECT_EQ(p.answer.GuidanceCount(), 2 + 65533 / 10);
    Position pos;
    ASSERT_TRUE(routegen::ParsePositionText("E139.45.30.5N35.40.12.3", &pos));
    EXPECT_EQ(pos.longitude, ((139 * 3600 + 45 * 60 + 30) * 10 + 5) * 256 / 10);
    EXPECT_EQ(pos.latitude, ((35 * 3600 + 40 * 60 + 12) * 10 + 3) * 256 / 10);
    // In turn: an empty text, a missing latitude, the two parts in the wrong order, minutes above
    // 59, and a character left over at the end.
    for (const char* bad : {"", "E139.45.30.5", "N35.0.0.0E139.0.0.0", "E139.61.0.0N35.0.0.0", "E139.1.2.3N35.0.0.0x"})
        EXPECT_FALSE(routegen::ParsePositionText(bad, &pos)) << bad;
}

}  // namespace
