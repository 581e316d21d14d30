// The route drawer over a view that maps positions linearly onto a 320 x 240 picture.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "core/Dispatch.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"

namespace {

using vlnroute::CRouteDrawer;
using vlnroute::RoutePosition;

// The view's range: 3200 x 2400 position units, ten units a pixel, north up.
constexpr int32_t kWest = 100000, kSouth = 50000, kEast = kWest + 3200, kNorth = kSouth + 2400;

// The view takes part in the draw through two script methods that answer through by-reference
// arguments, which is why the const argument vector is cast before writing. The counter behind
// conversions is captured as a pointer, so it must outlive the view; null turns counting off.
com::Ptr<vln::testing::CScriptObject> MakeView(int* conversions = nullptr) {
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {kWest, kSouth, kEast, kNorth};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [conversions](const std::vector<com::Variant>& a, VARIANT*) {
        if (conversions) ++*conversions;
        // Widened to 64 bits because the tests pass positions at both ends of the int32 range,
        // where subtracting kWest in 32 bits would overflow. After the division by ten the result
        // fits int32 again.
        const int64_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), static_cast<int32_t>((lon - kWest) / 10));
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), static_cast<int32_t>((kNorth - lat) / 10));
        return S_OK;
    });
    return view;
}

// An image device context that keeps every polyline it is asked to draw.
class RecordingDC : public gdi::ImageDC {
public:
    RecordingDC() : gdi::ImageDC(320, 240, gdi::Rgb(128, 128, 128)) {}
    struct Line {
        std::vector<gdi::Point> points;
        int32_t width;
        gdi::ColorRef colour;
    };
    // Stores the pen selected at the moment of the call, since the drawer changes pens between
    // lines, then forwards to the base class so that tests can check pixels as well.
    void Polyline(const gdi::Point* points, size_t n) override {
        lines.push_back({std::vector<gdi::Point>(points, points + n), CurrentPen().width,
                         CurrentPen().colour});
        gdi::ImageDC::Polyline(points, n);
    }
    std::vector<Line> lines;
};

struct Drawn {
    std::vector<RecordingDC::Line> lines;
    int conversions = 0;
};

// Empty positions leave the drawer's current route in place, so a test can redraw it with another
// info. Without into, each call draws on a fresh picture; with it, the returned lines include
// those already recorded there.
Drawn DrawOnce(CRouteDrawer* drawer, std::vector<RoutePosition> positions,
               LayerDrawInfo info = {1, 1, 1, 1, 1}, RecordingDC* into = nullptr) {
    Drawn out;
    int viewCalls = 0;
    auto view = MakeView(&viewCalls);
    RecordingDC local;
    RecordingDC* dc = into ? into : &local;
    gdi::ScopedDCHandle handle(dc);
    if (!positions.empty()) drawer->SetPositions(std::move(positions));
    EXPECT_EQ(drawer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
    out.lines = dc->lines;
    out.conversions = viewCalls - 2;  // the two corners of the range
    return out;
}

// The inverse of the view's mapping, so tests can think in pixels: At(20, 120) is kWest + 200,
// kNorth - 1200, which GetViewPoint turns back into 20, 120.
RoutePosition At(int32_t x, int32_t y) { return {kWest + x * 10, kNorth - y * 10}; }

TEST(RouteDrawer, DrawsARunWithTheActivePensAndProbes) {
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    RecordingDC dc;
    Drawn d = DrawOnce(drawer.Get(), {At(20, 120), At(160, 120), At(300, 120)}, {1, 1, 1, 1, 1}, &dc);
    // One run gives two polylines over the same points: the wide outer pen first, then the
    // narrower inner pen on top, which leaves the outer colour as an edge.
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0].width, 5);
    EXPECT_EQ(d.lines[0].colour, gdi::Rgb(255, 255, 255));
    EXPECT_EQ(d.lines[1].width, 3);
    EXPECT_EQ(d.lines[1].colour, gdi::Rgb(0, 180, 0));
    EXPECT_EQ(d.lines[1].points, (std::vector<gdi::Point>{{20, 120}, {160, 120}, {300, 120}}));
    // One conversion per position, although the run is drawn with two pens.
    EXPECT_EQ(d.conversions, 3);
    EXPECT_EQ(dc.Pixel(100, 120), gdi::Rgb(0, 180, 0));
    // Around y 120 the inner pen, 3 wide, covers 119 to 121 and the outer one, 5 wide, covers 118
    // to 122, so 122 shows the edge.
    EXPECT_EQ(dc.Pixel(100, 122), gdi::Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(100, 126), gdi::Rgb(128, 128, 128));
    EXPECT_EQ(dc.CurrentPen().width, 0);  // the previous pen is back

    // Not the active layer: grey pens; Magnify 2 on the active one: 10 and 6 wide.
    d = DrawOnce(drawer.Get(), {}, {0, 1, 1, 1, 1});
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0].colour, gdi::Rgb(196, 196, 196));
    EXPECT_EQ(d.lines[0].width, 3);
    EXPECT_EQ(d.lines[1].colour, gdi::Rgb(80, 80, 80));
    EXPECT_EQ(d.lines[1].width, 1);
    d = DrawOnce(drawer.Get(), {}, {1, 2, 1, 2, 1});
    EXPECT_EQ(d.lines[0].width, 10);
    EXPECT_EQ(d.lines[1].width, 6);
}

TEST(RouteDrawer, PensAreMadeOnlyWhenStateOrFactorChanges) {
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    // The second number is the running total of builds on this one drawer. Going back to the
    // active state at factor 1 counts again (3), so pens of an earlier state are not kept. The
    // last step has factor 1 after factor 2 and therefore builds too.
    const std::pair<LayerDrawInfo, int32_t> steps[] = {
        {{1, 1, 1, 1, 1}, 1}, {{1, 1, 1, 1, 1}, 1}, {{0, 1, 1, 1, 1}, 2},
        {{0, 1, 1, 1, 1}, 2}, {{0x10000, 1, 1, 1, 1}, 2},  // only the low 16 bits count
        {{1, 1, 1, 1, 1}, 3}, {{1, 2, 1, 2, 1}, 4}, {{1, 5, 3, 1, 1}, 5},  // 5 / 3 = 1
    };
    std::vector<RoutePosition> route = {At(10, 10), At(100, 10)};
    for (const auto& [info, builds] : steps) {
        DrawOnce(drawer.Get(), route, info);
        EXPECT_EQ(drawer->Pens().Builds(), builds);
    }
}

TEST(RouteDrawer, RunsSplitDropCloseVerticesAndMoveTheirEnds) {
    struct Case {
        const char* what;
        std::vector<RoutePosition> route;
        std::vector<std::vector<gdi::Point>> runs;  // the inner pen's polylines
        int conversions;
    };
    // In the close-vertices case 52, 55 and 57 all lie within 8 pixels of the kept vertex at 50,
    // so just the last survives, as the run's end. In the next case 58 is kept, and 60 is drawn
    // although it is 2 pixels away because it ends the route.
    const Case cases[] = {
        {"wholly outside the widened range",
         {{kEast + 5000, kSouth}, {kEast + 6000, kNorth}, {kEast + 9000, kNorth}}, {}, 0},
        {"close vertices: the tentative one is overwritten, the last is drawn",
         {At(10, 10), At(50, 10), At(52, 11), At(55, 12), At(57, 13)},
         {{{10, 10}, {50, 10}, {57, 13}}}, 5},
        {"a vertex 8 units away is kept",
         {At(10, 10), At(50, 10), At(58, 10), At(60, 10)}, {{{10, 10}, {50, 10}, {58, 10}, {60, 10}}}, 4},
        {"leaving beyond one side and coming back gives two runs",
         {At(100, 100), At(100, 500), At(200, 500), At(200, 100)},
         // The range widened by 1800 units reaches 180 pixels below the picture: y 420 is its
         // bottom, so the ends outside move to 1000 beyond it along their segments.
         {{{100, 100}, {100, 1420}}, {{200, 1420}, {200, 100}}}, 4},
        {"far ends are pulled in along the dominant axis",
         {{kWest + 1000, kNorth - 1000}, {kWest + 1000 + 3000000, kNorth - 1000 - 30000}},
         {{{100, 100}, {-180 + 320 + 180 + 1000, 100 + 1 * 0}}}, 2},
    };
    for (const Case& c : cases) {
        com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
        Drawn d = DrawOnce(drawer.Get(), c.route);
        std::vector<std::vector<gdi::Point>> inner;
        // Inner lines sit at the odd indexes because each run is expected as an outer and inner
        // pair before the next run starts. Drawing all outer lines first would break this
        // selection.
        for (size_t i = 1; i < d.lines.size(); i += 2) inner.push_back(d.lines[i].points);
        // The check is chosen by the start of the case's name, so renaming a case can change how
        // it is verified. Here the segment goes from (100, 100) to (300100, 3100); stopping at x
        // 1500 covers 1400 of 300000, so y becomes 100 + 3000 * 1400 / 300000 = 114.
        if (std::string(c.what).rfind("far", 0) == 0) {
            // The end point moved to x = right + 1000 (right = 320 + 180), y on the segment.
            ASSERT_EQ(inner.size(), 1u) << c.what;
            EXPECT_EQ(inner[0][1].x, 500 + 1000) << c.what;
            EXPECT_EQ(inner[0][1].y, 100 + gdi::MulDiv(3000, 1400, 300000)) << c.what;
        } else {
            EXPECT_EQ(inner, c.runs) << c.what;
        }
        // Dropped vertices are converted too: five conversions for the three points of the
        // close-vertices run. A route wholly outside costs none beyond the range's corners.
        EXPECT_EQ(d.conversions, c.conversions) << c.what;
    }
}

TEST(RouteDrawer, EndPointMovesAndFarCoordinates) {
    const gdi::Rect r{0, 0, 100, 100};
    struct Case {
        gdi::Point p, q, expected;
    };
    // p is the end to move and q the other end of its segment. Outside the rectangle, p goes to
    // 1000 beyond the side it crossed, here -1000 or 1100, and the other coordinate follows the
    // segment: from y 5000 to 1100, x gains 10 * 3900 / 4950, about 8. In the extreme cases the
    // span is 2^32 - 1, too large for int32, and the other coordinate moves by just under a half,
    // which rounds to 0.
    const Case cases[] = {
        {{50, 50}, {60, 90}, {50, 50}},               // inside: stays
        {{50, 5000}, {60, 50}, {50 + gdi::MulDiv(10, 1100 - 5000, -4950), 1100}},
        {{-5000, 50}, {50, 60}, {-1000, 50 + gdi::MulDiv(10, 4000, 5050)}},
        {{7, 7}, {7, 7}, {7, 7}},                     // both 0: stays
        {{INT32_MIN, 0}, {INT32_MAX, 1}, {-1000, 0}},  // no overflow
        {{0, INT32_MAX}, {1, INT32_MIN}, {0, 1100}},
    };
    for (const Case& c : cases) {
        const gdi::Point got = vlnroute::MoveEndPoint(c.p, c.q, r);
        EXPECT_EQ(got, c.expected) << c.p.x << "," << c.p.y;
    }
    // Far positions through a whole draw.
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    // The S_OK check inside DrawOnce is the assertion here; the resulting lines are not compared.
    DrawOnce(drawer.Get(), {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}});
}

TEST(RouteDrawer, NothingForBadDivisorsAndUnknownHandles) {
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    std::vector<RoutePosition> route = {At(10, 10), At(100, 10)};
    // The third and fifth fields are divisors. With zero or a negative value in either, Draw still
    // returns S_OK but draws no line.
    EXPECT_TRUE(DrawOnce(drawer.Get(), route, {1, 1, 0, 1, 1}).lines.empty());
    EXPECT_TRUE(DrawOnce(drawer.Get(), route, {1, 1, 1, 1, -3}).lines.empty());
    LayerDrawInfo info{1, 1, 1, 1, 1};
    auto view = MakeView();
    // No device context was registered under this number; Draw is expected to succeed without
    // drawing.
    EXPECT_EQ(drawer->Draw(0x7777, view->Dispatch(), &info), S_OK);
    // No names, an IRouteLayer.
    DISPID id = 0;
    EXPECT_EQ(com::DispPtr(drawer.Get()).GetIDOfName(u"Draw", &id), DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(com::QueryAs<IRouteLayer>(static_cast<IDispatch*>(drawer.Get())));
}

TEST(RouteDrawer, TwoThreadsDrawAtOnce) {
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    std::vector<RoutePosition> route;
    for (int i = 0; i < 2000; ++i) route.push_back(At(i % 320, (i * 7) % 240));
    drawer->SetPositions(route);
    // The route is set before the threads start, and the empty positions keep DrawOnce from
    // setting it again. Each call has its own view and picture, so the drawer is what the threads
    // share. Different flags and alternating factors keep changing the pens they need.
    auto work = [&](int32_t flag) {
        for (int n = 0; n < 20; ++n) {
            Drawn d = DrawOnce(drawer.Get(), {}, {flag, 1 + n % 2, 1, 1, 1});
            EXPECT_FALSE(d.lines.empty());
        }
    };
    std::thread a(work, 1), b(work, 0);
    // Both threads use the drawer and the lambda by reference, so they must be joined before these
    // locals go away; destroying a joinable std::thread would also end the process.
    a.join();
    b.join();
}

}  // namespace
