// The guide pages of a printed route: how CDriveMap cuts answers into road, detail and highway
// pages, their marks and ranges, and the route module's members that drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/drive/DriveMap.h"
#include "Programs/Applications/VLNRoute/module/RouteObject.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "tools/mapgen/SampleData.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"
#include "tools/routegen/RoadNetwork.h"

namespace {

using vln::testing::CallName;
using vln::testing::Text;
using vlnroute::CDriveMap;
using vlnroute::CRoutePackage;
using vlnroute::DrivePointRef;

constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;
constexpr uint32_t kFull = 0x3FFF;
constexpr uint8_t kRoute = 0x80, kGuide = 0x40, kShape = 0, kHighway = 8;

// A printable area of 500 x 500 pixels: inner areas 3465 x 3080 at 1:3125, 6930 x 6160 at
// 1:6250 and 13860 x 12320 at 1:12500.
constexpr int32_t kArea[4] = {0, 0, 500, 500};

struct Pt {
    int32_t dx;  // east of kLon
    uint8_t flags;
    int32_t dy = 0;
};

com::Ptr<CRoutePackage> MakePackage(const routeanswer::Answer& a) {
    int routePoints = 0;
    for (const auto& r : a.records) routePoints += (r.flags & 0xC0) == 0x80;
    com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
    for (int k = 0; k < routePoints; ++k) cond->AddPoint(u"P", kLon, kLat);
    com::Ptr<CRoutePackage> package = CRoutePackage::Make();
    int32_t code = 0;
    EXPECT_EQ(package->LoadAnswer(cond.Get(), routetest::MakeStream(routeanswer::Encode(a)).Get(), &code), 0);
    return package;
}

com::Ptr<CRoutePackage> MakePackage(const std::vector<Pt>& pts) {
    routeanswer::Answer a;
    for (const Pt& p : pts) a.records.push_back({kLon + p.dx, kLat + p.dy, p.flags, {}});
    return MakePackage(a);
}

// A frame whose map answers GetScaleMask by a function of the position.
struct MapFrame {
    using MaskFn = std::function<uint32_t(int32_t, int32_t)>;
    explicit MapFrame(MaskFn fn = [](int32_t, int32_t) { return kFull; }) : mask(std::move(fn)) {
        map = vln::testing::MakeObject("Map", frame.log);
        map->SetMethod(u"GetScaleMask", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            ++asked;
            com::Variant v(static_cast<int32_t>(mask(com::ToI4(args[0]), com::ToI4(args[1]))));
            if (r) v.Detach(r);
            return S_OK;
        });
        frame.frame->SetProperty(u"Map", com::Variant(map->Dispatch()));
    }
    vln::testing::RecordingFrame frame;
    com::Ptr<vln::testing::CScriptObject> map;
    MaskFn mask;
    int asked = 0;
};

struct Layout {
    com::Ptr<CDriveMap> map;
    int32_t pages = -1;
    HRESULT hr = E_UNEXPECTED;
};

Layout Lay(CRoutePackage* package, MapFrame& frame, const int32_t (&area)[4] = kArea) {
    Layout l;
    l.map = CDriveMap::Make();
    l.map->ConnectFrame(frame.frame.Dispatch());
    l.map->SetPackage(package);
    EXPECT_EQ(l.map->Init(nullptr), S_OK);
    l.hr = l.map->Calc(area[0], area[1], area[2], area[3], &l.pages);
    return l;
}

int32_t Get1(const CDriveMap& m, HRESULT (CDriveMap::*op)(int32_t, int32_t*) const, int32_t p) {
    int32_t v = -12345;
    EXPECT_EQ((m.*op)(p, &v), S_OK);
    return v;
}

struct MarkSeen {
    int32_t lon, lat, offset;
    double angle;
};
MarkSeen Mark(const CDriveMap& m, int32_t p, int32_t k) {
    MarkSeen s{};
    EXPECT_EQ(m.GetMarkLon(p, k, &s.lon), S_OK);
    EXPECT_EQ(m.GetMarkLat(p, k, &s.lat), S_OK);
    EXPECT_EQ(m.GetMarkOffset(p, k, &s.offset), S_OK);
    EXPECT_EQ(m.GetMarkAngle(p, k, &s.angle), S_OK);
    return s;
}

std::vector<Pt> StraightEast(int count, int step) {
    std::vector<Pt> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back({i * step, static_cast<uint8_t>(i == 0 || i == count - 1 ? kRoute : kShape)});
    return pts;
}

class DriveMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loop::Init()); }
};

// All ordinary road: a detail page at the start, road pages at 1:12500, a detail page at the
// goal; entry arrows at the point before each page, no arrows at the route's two ends.
TEST_F(DriveMapTest, RoadRouteGivesDetailAndRoadPages) {
    MapFrame frame;
    com::Ptr<CRoutePackage> package = MakePackage(StraightEast(41, 1000));
    Layout l = Lay(package.Get(), frame);
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_EQ(l.pages, 5);
    const std::vector<std::vector<int32_t>> points = {
        {0, 1, 2, 3}, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
        {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, {40}};
    const int32_t scales[] = {3125, 12500, 12500, 12500, 3125};
    for (int32_t p = 0; p < l.pages; ++p) {
        SCOPED_TRACE(p);
        std::vector<int32_t> got;
        for (const DrivePointRef& r : l.map->Pages()[static_cast<size_t>(p)]->Points()) {
            EXPECT_FALSE(r.IsSplit());
            got.push_back(r.index);
        }
        EXPECT_EQ(got, points[static_cast<size_t>(p)]);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, p), scales[p]);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPageKind, p), vlnroute::kRoadPage);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetCenterLat, p), kLat);
    }
    // The start page: the 5625-wide extent of 1:3125 centred on the box of points 0 to 3.
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetCenterLon, 0), kLon + 1500);
    EXPECT_EQ(l.map->Pages()[0]->Rect(), (vlnroute::DriveRect{kLon - 1312, kLat - 2500, kLon + 4313, kLat + 2500}));
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, 0), 0);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadEndIdx, 0), 0);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, 2), -1);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadEndIdx, 4), 1);

    const MarkSeen startEntry = Mark(*l.map, 0, 0);
    EXPECT_EQ(startEntry.lon, 0);
    EXPECT_EQ(startEntry.angle, 0.0);
    const MarkSeen startExit = Mark(*l.map, 0, 1);
    EXPECT_EQ(startExit.lon, kLon + 3000);
    EXPECT_EQ(startExit.offset, -20);
    EXPECT_DOUBLE_EQ(startExit.angle, 0.0);  // east
    const MarkSeen roadEntry = Mark(*l.map, 1, 0);
    EXPECT_EQ(roadEntry.lon, kLon + 3000);
    EXPECT_EQ(roadEntry.lat, kLat);
    EXPECT_EQ(roadEntry.offset, -17);
    EXPECT_EQ(Mark(*l.map, 3, 1).lon, kLon + 39000);
    // The goal page: no entry arrow (the page starts at the goal), no exit arrow.
    EXPECT_EQ(Mark(*l.map, 4, 0).angle, vlnroute::kNoDriveMark);
    EXPECT_EQ(Mark(*l.map, 4, 1).lon, 0);

    // A map without every level at the start: its page is at 1:6250 and takes more points.
    MapFrame coarse([](int32_t lon, int32_t) { return lon == kLon ? 0x3FF0u : kFull; });
    Layout c = Lay(package.Get(), coarse);
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(Get1(*c.map, &CDriveMap::GetRealScale, 0), 6250);
    EXPECT_EQ(c.map->Pages()[0]->Points().back().index, 6);
    EXPECT_EQ(Get1(*c.map, &CDriveMap::GetRealScale, c.pages - 1), 3125);

    // Calc again replaces the pages; Term frees them.
    int32_t again = 0;
    EXPECT_EQ(l.map->Calc(0, 0, 500, 500, &again), S_OK);
    EXPECT_EQ(again, 5);
    EXPECT_EQ(l.map->Term(), S_OK);
    int32_t v = 0;
    EXPECT_EQ(l.map->GetCenterLon(0, &v), E_INVALIDARG);
}

// Six guidance entries fill a page: the seventh starts the next one.
TEST_F(DriveMapTest, SixGuidanceEntriesEndAPage) {
    MapFrame frame;
    std::vector<Pt> pts = {{0, kRoute}, {5000, kShape}};
    for (int k = 0; k < 7; ++k) pts.push_back({5100 + 100 * k, kGuide});
    pts.push_back({5800, kRoute});
    Layout l = Lay(MakePackage(pts).Get(), frame);
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_EQ(l.pages, 4);
    const int32_t ranges[4][2] = {{0, 0}, {1, 6}, {7, 7}, {8, 8}};
    for (int32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, p), ranges[p][0]) << p;
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadEndIdx, p), ranges[p][1]) << p;
    }
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, 1), 12500);
    EXPECT_EQ(l.map->Pages()[1]->Points().back().index, 7);
    // Point kinds by guidance index: start, guidance points, goal.
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointKind, 0), vlnroute::kDrivePointStart);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointKind, 3), vlnroute::kDrivePointGuidance);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointKind, 8), vlnroute::kDrivePointGoal);
}

// A segment longer than a page is cut into 2^k equal parts, listed as split positions (q, d, m);
// each part's page has its entry arrow at the start of its part.
TEST_F(DriveMapTest, LongSegmentsAreCutIntoEqualParts) {
    MapFrame frame;
    {
        SCOPED_TRACE("into the goal, at 1:3125");
        Layout l = Lay(MakePackage(StraightEast(2, 100000)).Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_EQ(l.pages, 33);  // the start page and one page per part of 3125
        for (int32_t m = 1; m <= 32; ++m) {
            const auto& pts = l.map->Pages()[static_cast<size_t>(m)]->Points();
            ASSERT_FALSE(pts.empty());
            EXPECT_EQ(pts.front(), (DrivePointRef{0, 32, m}));
            const MarkSeen entry = Mark(*l.map, m, 0);
            EXPECT_EQ(entry.lon, kLon + 3125 * (m - 1));
            EXPECT_EQ(entry.offset, -17);
        }
        EXPECT_EQ(Mark(*l.map, 1, 1).lon, kLon + 3125);
        EXPECT_EQ(Mark(*l.map, 1, 1).offset, -20);
        // The goal closes the last page: its guidance entry is there and no exit arrow.
        const auto& last = l.map->Pages().back()->Points();
        EXPECT_EQ(last.back(), (DrivePointRef{1}));
        EXPECT_EQ(Mark(*l.map, 32, 1).lon, 0);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, 32), 1);
    }
    {
        SCOPED_TRACE("along the road, at 1:12500");
        Layout l = Lay(MakePackage({{0, kRoute}, {1000, kShape}, {50000, kShape}, {50500, kRoute}}).Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_EQ(l.pages, 6);
        for (int32_t m = 1; m <= 4; ++m) {
            EXPECT_EQ(l.map->Pages()[static_cast<size_t>(m)]->Points(),
                      (std::vector<DrivePointRef>{{1, 4, m}}));
            EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, m), 12500);
            EXPECT_EQ(Mark(*l.map, m, 0).lon, kLon + 1000 + 12250 * (m - 1));
        }
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, 2), -1);
    }
    {
        // Past 128 parts the numeric form of a split position would overflow its digits.
        SCOPED_TRACE("many parts");
        Layout l = Lay(MakePackage(StraightEast(2, 1000000)).Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.map->Pages()[200]->Points().front(), (DrivePointRef{0, 512, 200}));
        EXPECT_EQ(Mark(*l.map, 200, 0).lon, kLon + 1953 * 199);
    }
}

// A highway stretch is one page at the finest level with map data that holds it.
TEST_F(DriveMapTest, HighwayStretchIsOnePage) {
    const std::vector<Pt> pts = {{0, kRoute}, {3000, kShape}, {10000, kHighway}, {11000, kHighway},
                                 {12000, kGuide | kHighway}, {13000, kHighway}, {14000, kShape},
                                 {14500, kRoute}};
    const com::Ptr<CRoutePackage> package = MakePackage(pts);
    struct Case {
        const char* name;
        uint32_t mask;
        int32_t scale;
    } cases[] = {{"every level", kFull, 3125},  // 2000 wide: narrower than 3466 at level 2
                 {"no fine levels", 0x3FF0, 12500},
                 {"no data", 0, 6400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFrame frame([&c](int32_t lon, int32_t) { return lon == kLon ? kFull : c.mask; });
        Layout l = Lay(package.Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_EQ(l.pages, 4);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPageKind, 1), vlnroute::kHighwayPage);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, 1), c.scale);
        // Centred on the box of the stretch but its last point.
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetCenterLon, 1), kLon + 11000);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadBgnIdx, 1), 1);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadEndIdx, 1), 1);
        EXPECT_EQ(Mark(*l.map, 1, 0).lon, kLon + 3000);
        EXPECT_EQ(Mark(*l.map, 1, 1).lon, kLon + 13000);
    }
    MapFrame frame;
    {
        SCOPED_TRACE("one highway point");
        Layout l = Lay(MakePackage({{0, kRoute}, {5000, kShape}, {9000, kHighway}, {9500, kShape}, {9600, kRoute}}).Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_EQ(l.map->Pages()[2]->Kind(), vlnroute::kHighwayPage);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetCenterLon, 2), kLon + 9000);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, 2), 781);
    }
    {
        SCOPED_TRACE("the goal on the highway");
        Layout l = Lay(MakePackage({{0, kRoute}, {5000, kHighway}, {6000, kRoute | kHighway}}).Get(), frame);
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_EQ(l.pages, 2);
        EXPECT_EQ(l.map->Pages()[1]->Kind(), vlnroute::kHighwayPage);
        EXPECT_EQ(Get1(*l.map, &CDriveMap::GetLeadEndIdx, 1), 1);
    }
}

// Via points get detail pages; a page that starts at one has no entry arrow and one that ends at
// one points at it with offset -10.
TEST_F(DriveMapTest, ViaPointsAndPointScales) {
    MapFrame frame([](int32_t lon, int32_t) { return lon == kLon + 20000 ? 0x3FFEu : kFull; });
    Layout l = Lay(MakePackage({{0, kRoute}, {10000, kShape}, {19000, kShape}, {20000, kRoute}, {21000, kShape},
                                {40000, kRoute}}).Get(), frame);
    ASSERT_EQ(l.hr, S_OK);
    int32_t viaPage = -1;
    for (int32_t p = 0; p < l.pages; ++p)
        if (l.map->Pages()[static_cast<size_t>(p)]->Points().front() == DrivePointRef{3}) viaPage = p;
    ASSERT_GT(viaPage, 0);
    EXPECT_EQ(Mark(*l.map, viaPage, 0).angle, vlnroute::kNoDriveMark);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetRealScale, viaPage), 6250);
    const MarkSeen before = Mark(*l.map, viaPage - 1, 1);
    EXPECT_EQ(before.lon, kLon + 19000);  // the road page ends at point 2, before the via point
    EXPECT_EQ(before.offset, -20);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointScale, 0), 3125);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointScale, 1), 6250);
    EXPECT_EQ(Get1(*l.map, &CDriveMap::GetPointKind, 1), vlnroute::kDrivePointVia);

    // A page that ends on a via point points along the segment into it.
    Layout v = Lay(MakePackage({{0, kRoute}, {1000, kShape}, {1500, kRoute}, {9000, kShape}, {9100, kRoute}}).Get(), frame);
    ASSERT_EQ(v.hr, S_OK);
    ASSERT_EQ(v.map->Pages()[0]->Points().back(), DrivePointRef{2});
    const MarkSeen viaExit = Mark(*v.map, 0, 1);
    EXPECT_EQ(viaExit.lon, kLon + 1000);
    EXPECT_EQ(viaExit.offset, -10);
}

TEST_F(DriveMapTest, RefusedAreasAndIndexes) {
    MapFrame frame;
    com::Ptr<CRoutePackage> package = MakePackage(StraightEast(5, 1000));
    struct Case {
        const char* name;
        int32_t area[4];
    } cases[] = {{"empty", {10, 10, 10, 400}}, {"upside down", {0, 400, 400, 0}},
                 {"margins eat the page", {0, 0, 150, 150}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l = Lay(package.Get(), frame, c.area);
        EXPECT_EQ(l.hr, E_FAIL);
        EXPECT_TRUE(l.map->Pages().empty());
        EXPECT_TRUE(l.map->Sections().empty());
    }
    Layout l = Lay(package.Get(), frame);
    ASSERT_EQ(l.hr, S_OK);
    int32_t v = 0;
    double angle = 0;
    EXPECT_EQ(l.map->GetCenterLon(l.pages, &v), E_INVALIDARG);
    EXPECT_EQ(l.map->GetLeadBgnIdx(-1, &v), E_INVALIDARG);
    EXPECT_EQ(l.map->GetMarkAngle(l.pages, 0, &angle), E_INVALIDARG);
    EXPECT_EQ(l.map->GetPointKind(2, &v), E_INVALIDARG);
    EXPECT_EQ(l.map->GetPointScale(-1, &v), E_INVALIDARG);

    // Without a package with an answer nothing is laid out.
    com::Ptr<CDriveMap> bare = CDriveMap::Make();
    EXPECT_EQ(bare->Init(nullptr), E_FAIL);
    EXPECT_EQ(bare->Calc(0, 0, 500, 500, &v), E_FAIL);
    // A frame without a map counts as no map data: detail pages at 1:6250.
    vln::testing::RecordingFrame plain;
    com::Ptr<CDriveMap> noMap = CDriveMap::Make();
    noMap->ConnectFrame(plain.Dispatch());
    noMap->SetPackage(package.Get());
    ASSERT_EQ(noMap->Calc(0, 0, 500, 500, &v), S_OK);
    EXPECT_EQ(Get1(*noMap, &CDriveMap::GetRealScale, 0), 6250);
}

// Routes of the stand-in's sample region: every point is on a page in order, every page holds
// points inside its rectangle, the guidance ranges follow each other, and highway stretches get
// highway pages.
TEST_F(DriveMapTest, SampleRegionRoutesCoverEveryPoint) {
    const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData();
    auto net = routegen::RoadNetwork::FromSample(data);
    const int32_t cx = data.centre_longitude, cy = data.centre_latitude;
    int32_t west = 0, south = 0, east = 0, north = 0;
    net->Bounds(&west, &south, &east, &north);
    routegen::PlanOptions prior;
    prior.hw = "prior";
    struct Case {
        const char* name;
        std::vector<routegen::Position> points;
        routegen::PlanOptions options;
    } cases[] = {{"via point", {{cx - 20000, cy - 20000}, {cx, cy + 10000}, {cx + 30000, cy}}, {}},
                 {"expressways", {{west, (south + north) / 2}, {east, (south + north) / 2}}, prior},
                 {"by the coast", {{west, south}, {east, south}}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        routeanswer::Answer a;
        ASSERT_TRUE(net->Plan(c.points, c.options, &a));
        com::Ptr<CRoutePackage> package = MakePackage(a);
        const vlnroute::RouteAnswer& answer = package->Answer();
        bool anyHighway = false;
        for (int32_t i = 0; i < answer.PointCount(); ++i) anyHighway |= vlnroute::IsHighwayPoint(answer, i);
        for (const auto& area : {std::vector<int32_t>{0, 0, 500, 500}, {0, 0, 700, 380}}) {
            MapFrame frame;
            const int32_t rect[4] = {area[0], area[1], area[2], area[3]};
            Layout l = Lay(package.Get(), frame, rect);
            ASSERT_EQ(l.hr, S_OK);
            int32_t next = 0, lastGuidance = -1;
            bool sawHighway = false;
            for (int32_t p = 0; p < l.pages; ++p) {
                SCOPED_TRACE(p);
                const vlnroute::CDrivePage& page = *l.map->Pages()[static_cast<size_t>(p)];
                ASSERT_FALSE(page.Points().empty());
                sawHighway |= page.Kind() == vlnroute::kHighwayPage;
                for (const DrivePointRef& r : page.Points()) {
                    if (r.IsSplit()) {
                        ASSERT_EQ(r.index, next - 1);
                        if (r.part == r.parts && next < answer.PointCount() - 1) ++next;
                    } else {
                        ASSERT_EQ(r.index, next);
                        ++next;
                    }
                    if (page.Kind() == vlnroute::kRoadPage && !r.IsSplit()) {
                        const auto& pt = answer.Points()[static_cast<size_t>(r.index)];
                        EXPECT_GE(pt.longitude, page.Rect().left);
                        EXPECT_LE(pt.longitude, page.Rect().right);
                        EXPECT_GE(pt.latitude, page.Rect().top);
                        EXPECT_LE(pt.latitude, page.Rect().bottom);
                    }
                }
                for (int32_t g : page.Guidance()) {
                    EXPECT_GT(g, lastGuidance);
                    lastGuidance = g;
                }
                EXPECT_LE(page.Guidance().size(), 6u);
            }
            EXPECT_EQ(next, answer.PointCount());
            EXPECT_EQ(sawHighway, anyHighway);
            if (c.options.hw == "prior") {
                EXPECT_TRUE(sawHighway);
            }
        }
    }
}

// The route module's members drive the guide-page object of the last InitDriveMap.
TEST_F(DriveMapTest, RouteObjectMembersForward) {
    vln::testing::ScratchUserEnv env("drivemap");
    ASSERT_TRUE(env.ok());
    MapFrame frame;
    frame.frame.AcceptSinks();
    com::Ptr<vlnroute::CVLNRouteObject> obj(new com::Object<vlnroute::CVLNRouteObject>());
    IDispatch* o = obj->Dispatch();
    auto call = [&](const char16_t* name, std::vector<com::Variant> args, HRESULT expect = S_OK) {
        com::Variant r;
        EXPECT_EQ(CallName(o, name, args, &r), expect) << text::Utf16ToUtf8(name);
        return r;
    };
    const com::Variant i0(int32_t(0)), i1(int32_t(1));
    call(u"CalcDriveMap", {i0, i0, com::Variant(int32_t(500)), com::Variant(int32_t(500))}, E_FAIL);
    call(u"GetCenterLon", {i0}, E_FAIL);
    ASSERT_EQ(CallName(o, u"ConnectFrame", {com::Variant(frame.frame.Dispatch())}), S_OK);

    com::Ptr<CRoutePackage> package = MakePackage(StraightEast(41, 1000));
    const com::Variant pkg(static_cast<IDispatch*>(package.Get()));
    call(u"InitDriveMap", {pkg, com::Variant(frame.frame.Dispatch())});
    EXPECT_EQ(Text(call(u"CalcDriveMap", {i0, i0, com::Variant(int32_t(500)), com::Variant(int32_t(500))})), "5");
    EXPECT_GT(frame.asked, 0);
    call(u"DrawDriveMap", {});
    EXPECT_EQ(Text(call(u"GetCenterLon", {i0})), std::to_string(kLon + 1500));
    EXPECT_EQ(Text(call(u"GetCenterLat", {i0})), std::to_string(kLat));
    EXPECT_EQ(Text(call(u"GetRealScale", {i1})), "12500");
    EXPECT_EQ(Text(call(u"GetPageKind", {i1})), "0");
    EXPECT_EQ(Text(call(u"GetLeadBgnIdx", {i0})), "0");
    EXPECT_EQ(Text(call(u"GetLeadEndIdx", {com::Variant(int32_t(4))})), "1");
    EXPECT_EQ(Text(call(u"GetPointKind", {i1})), "2");
    EXPECT_EQ(Text(call(u"GetPointScale", {i1})), "3125");
    EXPECT_EQ(Text(call(u"GetMarkLon", {i1, i0})), std::to_string(kLon + 3000));
    EXPECT_EQ(Text(call(u"GetMarkLat", {i1, i0})), std::to_string(kLat));
    EXPECT_EQ(Text(call(u"GetMarkOffset", {i1, i0})), "-17");
    const com::Variant angle = call(u"GetMarkAngle", {com::Variant(int32_t(4)), i0});
    EXPECT_EQ(angle.vt, VT_R8);
    EXPECT_EQ(com::ToR8(angle), -10.0);
    // Unsigned 32-bit arguments keep their bits: 0xFFFFFFFF is page -1.
    call(u"GetPageKind", {com::Variant(uint32_t(0xFFFFFFFFu))}, E_INVALIDARG);
    call(u"GetPageKind", {com::Variant(int32_t(5))}, E_INVALIDARG);
    call(u"CalcDriveMap", {i0, i0, com::Variant(int32_t(150)), com::Variant(int32_t(150))}, E_FAIL);

    // A package without an answer is refused; the old pages are gone with the old object.
    com::Ptr<CRoutePackage> bare = CRoutePackage::Make();
    int32_t code = 0;
    bare->LoadAnswer(routetest::MakeCond({{u"S", kLon, kLat}}).Get(), nullptr, &code);
    call(u"InitDriveMap", {com::Variant(static_cast<IDispatch*>(bare.Get())), com::Variant()}, E_FAIL);
    call(u"GetCenterLon", {i0}, E_INVALIDARG);

    call(u"InitDriveMap", {pkg, com::Variant()});
    EXPECT_EQ(Text(call(u"CalcDriveMap", {i0, i0, com::Variant(int32_t(500)), com::Variant(int32_t(500))})), "5");
    call(u"TermDriveMap", {});
    call(u"GetCenterLon", {i0}, E_INVALIDARG);
    ASSERT_EQ(CallName(o, u"DisconnectFrame", {}), S_OK);
}

}  // namespace
