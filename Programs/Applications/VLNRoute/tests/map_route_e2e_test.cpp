// A searched route on the map: the loader searches the stand-in route service over the sample
// region's roads, the route's drawer goes into a map view's route storage, the map object builds
// the screen's pictures from the stand-in map service on its request thread, and the line shows
// in the palette colours nearest to its pens along the generated roads, grey when not active.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "Programs/Applications/VLNMap/testing/MapSession.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace {

using vlnmap::testing::CallByName;

// The screen size bounds the probe checks below, and the scale is passed to the view as it stands.
constexpr int32_t kWidth = 1280, kHeight = 800, kScale = 6;
// In units of 921600 to the degree this is about 139.72 east and 35.63 north. The search points
// and so the probes lie around it.
constexpr int32_t kCentreLon = 128763765, kCentreLat = 32837475;

// Forwards to the drawer and notes the threads it was drawn on.
class ThreadNotingLayer : public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    explicit ThreadNotingLayer(vlnroute::CRouteDrawer* drawer) : drawer_(drawer) {}
    // Just the two interfaces of this layer are answered; for another id the out pointer is left
    // as it was.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IRouteLayer) {
            *ppv = static_cast<IRouteLayer*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The map may draw on its request thread while the test reads the set, so the insertion is
    // locked. The lock ends before the call is forwarded, and drawing never runs under it.
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        return drawer_->Draw(dc, view, info);
    }
    // Returns a copy made under the lock, so the caller can look through it while drawing goes on.
    std::set<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

protected:
    virtual ~ThreadNotingLayer() = default;

private:
    // Holds a reference, so the drawer lives at least as long as the layer that forwards to it.
    com::Ptr<vlnroute::CRouteDrawer> drawer_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
};

class MapRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        std::string error;
        ASSERT_TRUE(vlnmap::testing::ServeSampleMap(env_, &standin_, &error)) << error;
        profile_ = com::Make<core::CProfile>();
    }
    void TearDown() override {
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }

    // The route the stand-in finds between two points of the sample region.
    com::Ptr<vlnroute::CRoutePackage> SearchRoute() {
        EXPECT_TRUE(routetest::PointRouteMethodAt(standin_->port()));
        routetest::KeyedFrame frame;
        com::Ptr<vlnroute::CRouteLoader> loader = vlnroute::CRouteLoader::Make();
        loader->SetFrame(frame.frame.Dispatch());
        com::Ptr<vlnroute::CRoutePackage> found;
        // The loader reports through a script function, as it would to a page. The package is the
        // third argument, and storing it in found keeps it alive after the call returns. Other
        // argument lists are ignored and leave found null.
        auto done = vln::testing::MakeFunction("OnComplete", nullptr,
                                               [&](const std::vector<com::Variant>& a, VARIANT*) {
                                                   if (a.size() == 3 && a[2].vt == VT_DISPATCH)
                                                       found = vlnroute::CRoutePackage::From(a[2].pdispVal);
                                                   return S_OK;
                                               });
        com::Variant fn(static_cast<IDispatch*>(done.Get()));
        EXPECT_EQ(com::DispPtr(loader.Get()).PutPropertyByName(u"OnComplete", &fn), S_OK);
        // A lies 20000 units west and south of the centre, about 78 seconds of arc each way, and B
        // lies 30000 units east, about 117 seconds.
        auto cond = routetest::MakeCond({{u"A", kCentreLon - 20000, kCentreLat - 20000},
                                         {u"B", kCentreLon + 30000, kCentreLat}});
        EXPECT_EQ(loader->RouteSearch(cond.Get()), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The search advances only while Exec is called and the loop is pumped, so both happen in
        // each round until Exec answers zero. The deadline turns a search that hangs into a failed
        // test.
        while (loader->Exec() && std::chrono::steady_clock::now() < deadline) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The frame is local to this function, so the loader lets go of it before leaving. The
        // result is null when no package arrived, which the caller has to check.
        loader->SetFrame(nullptr);
        return found;
    }

    // A screen of a new view with the layers in its route storage, drawn to its end.
    std::unique_ptr<vlnmap::ImageDC> Screen(
        const std::vector<std::pair<const char16_t*, IUnknown*>>& layers, const char16_t* active,
        std::vector<std::pair<int32_t, int32_t>>* points,
        const std::vector<vlnroute::RoutePosition>& positions) {
        // Each screen gets a session and view of its own, so pictures built for one set of layers
        // cannot show up in the next.
        vlnmap::testing::MapSession session = vlnmap::testing::StartMapSession(profile_.Get(), true);
        EXPECT_TRUE(session.ok());
        com::Ptr<IDispatch> view;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        EXPECT_EQ(CallByName(session.map->Dispatch(), u"CreateView", DISPATCH_METHOD, {ref}), S_OK);
        // The recorder is connected before the first draw; otherwise an early OnEndScreen could be
        // missed and the wait below would run to its deadline.
        auto sink = vlnmap::testing::MakeRecorder();
        int32_t cookie = 0;
        CallByName(view.Get(), u"Advise", DISPATCH_METHOD,
                   {com::Variant(static_cast<IDispatch*>(sink.Get())), com::Variant::ByRef(VT_I4, &cookie)});
        CallByName(view.Get(), u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(kScale)});
        // Counts the repaints the view asks of its owner window. The handle must stay valid while
        // the view may use it, so both are locals of the whole function.
        vlnmap::testing::CountingWindow owner;
        vlnmap::ScopedWindowHandle window(&owner);
        CallByName(view.Get(), u"SetOwnerWindow", DISPATCH_METHOD, {com::Variant(window.get())});
        for (const auto& [id, layer] : layers)
            EXPECT_EQ(CallByName(view.Get(), u"SetRouteDrawer", DISPATCH_METHOD,
                                 {com::Variant(id), com::Variant(layer)}),
                      S_OK);
        // The layers are stored first, since the active one is named by the id it was stored
        // under.
        EXPECT_EQ(CallByName(view.Get(), u"ActivateRouteDrawer", DISPATCH_METHOD, {com::Variant(active)}), S_OK);
        vlnmap::PixelRect rect{0, 0, kWidth, kHeight};
        vlnmap::ScopedRectHandle rh(&rect);
        std::unique_ptr<vlnmap::ImageDC> image;
        // Each draw starts with a blank image and replaces the last one, so the image returned
        // holds the final draw alone. The device context handle ends with the lambda, before the
        // image is read.
        auto draw = [&] {
            image = std::make_unique<vlnmap::ImageDC>(kWidth, kHeight);
            gdi::ScopedDCHandle hdc(image.get());
            EXPECT_EQ(CallByName(view.Get(), u"Draw", DISPATCH_METHOD,
                                 {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())}),
                      S_OK);
        };
        draw();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Taken after the first draw, so repaints asked for up to here do not cause another. In
        // the loop the count is noted before drawing, so a request that comes in during a draw
        // leads to one more.
        int painted = owner.count;
        while (sink->CallsOf(u"OnEndScreen").empty() && std::chrono::steady_clock::now() < deadline) {
            loop::Pump();
            if (owner.count != painted) {
                painted = owner.count;
                draw();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(sink->CallsOf(u"OnEndScreen").empty()) << "the screen did not end";
        // Pictures may have arrived since the last repaint, so the finished screen is drawn once
        // more.
        draw();
        // The probes are turned into pixels while the view still has the position and scale it was
        // drawn with. Results are appended in probe order, and points off the screen are kept, so
        // callers filter them.
        for (const auto& p : positions) {
            int32_t x = 0, y = 0;
            CallByName(view.Get(), u"GetViewPoint", DISPATCH_METHOD,
                       {com::Variant(p.longitude), com::Variant(p.latitude),
                        com::Variant::ByRef(VT_I4, &x), com::Variant::ByRef(VT_I4, &y)});
            points->push_back({x, y});
        }
        // The view is released before its session ends. The image is owned apart from both and
        // stays valid for the caller.
        view = nullptr;
        vlnmap::testing::EndMapSession(session);
        return image;
    }

    vln::testing::ScratchUserEnv env_{"route-map"};
    std::optional<standin::testing::StandinProcess> standin_;
    com::Ptr<core::CProfile> profile_;
};

// The palette entries nearest to the pens' colours, as the map's 8-bit pictures show them:
// the inner green (0, 180, 0), the outline white, the inactive dark grey (80, 80, 80).
int R(gdi::ColorRef c) { return int(c & 0xFF); }
// A colour value keeps red in the lowest byte, green in the next and blue in the third.
int G(gdi::ColorRef c) { return int((c >> 8) & 0xFF); }
int B(gdi::ColorRef c) { return int((c >> 16) & 0xFF); }
// Margins are used because the palette may not hold the exact pen colour. (0, 180, 0) passes with
// 180 against the limits of 60 and 130, while a grey such as (80, 80, 80) fails, its channels
// being equal.
bool Green(gdi::ColorRef c) { return G(c) > R(c) + 60 && G(c) > B(c) + 60 && G(c) > 130; }
bool White(gdi::ColorRef c) { return R(c) > 240 && G(c) > 240 && B(c) > 240; }
// Nearly equal channels mean a neutral colour, and the limit of 130 keeps white and light greys
// out. (80, 80, 80) passes.
bool DarkGrey(gdi::ColorRef c) {
    return std::abs(R(c) - G(c)) < 16 && std::abs(G(c) - B(c)) < 16 && R(c) < 130;
}

TEST_F(MapRouteTest, TheSearchedRouteIsDrawnIntoThePicturesOfTheScreen) {
    com::Ptr<vlnroute::CRoutePackage> package = SearchRoute();
    ASSERT_TRUE(package);
    // The shares checked below mean little with a handful of points, so the route has to be long
    // enough.
    ASSERT_GT(package->Answer().PointCount(), 20);
    com::Ptr<vlnroute::CRouteDrawer> drawer = vlnroute::CRouteDrawer::Make();
    drawer->FillFromPackage(*package);
    // Probes on the route's points (the line may pass a pixel beside a point whose vertex was
    // dropped for lying within 8 pixels of the last one kept).
    std::vector<vlnroute::RoutePosition> probes;
    for (const auto& p : package->Answer().Points()) probes.push_back({p.longitude, p.latitude});
    // Looks through a square of side 2r + 1 about the pixel, which is 9 pixels for r = 1 and 49
    // for r = 3. The caller keeps the square inside the image.
    const auto nearBy = [](const vlnmap::ImageDC& img, int32_t x, int32_t y, int r, bool (*is)(gdi::ColorRef)) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (is(img.Pixel(x + dx, y + dy))) return true;
        return false;
    };

    const std::thread::id gui = std::this_thread::get_id();
    // The plain pointer is kept to ask for the threads later, while the counted pointer below owns
    // the object. The multi-threaded form is needed because the map's request thread uses the
    // layer too.
    auto* noting = new com::Object<ThreadNotingLayer, com::MultiThreaded>(drawer.Get());
    com::Ptr<IRouteLayer> layer(noting);
    std::vector<std::pair<int32_t, int32_t>> at;
    std::unique_ptr<vlnmap::ImageDC> active =
        Screen({{u"Route", layer.Get()}}, u"Route", &at, probes);
    active->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/route_on_map.png");
    ASSERT_FALSE(noting->Threads().empty());
    EXPECT_EQ(noting->Threads().count(gui), 0u);  // built on the request thread
    int inner = 0, outline = 0, inside = 0;
    for (const auto& [x, y] : at) {
        // The largest search radius is 3, so a border of 4 pixels keeps every lookup within the
        // image. This also drops the probes that fell off the screen.
        if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) continue;
        ++inside;
        // The inner line is sought within one pixel of the point, the outline within three, since
        // it runs along the sides of the inner line.
        inner += nearBy(*active, x, y, 1, Green);
        outline += nearBy(*active, x, y, 3, White);
    }
    ASSERT_GT(inside, 5);
    // Four fifths are enough, as dropped vertices can move the line off some points. The division
    // is whole: with 12 probes inside the limit is 9, so at least 10 must hit.
    EXPECT_GT(inner, inside * 8 / 10) << inner << " of " << inside;
    EXPECT_GT(outline, inside * 8 / 10) << outline << " of " << inside;
    EXPECT_GT(drawer->Conversions(), 0u);

    // Behind another, active drawer: the grey pens.
    com::Ptr<vlnroute::CRouteDrawer> other = vlnroute::CRouteDrawer::Make();
    // Screen appends to the list, so the first screen's pixels have to go before it is used again.
    at.clear();
    // The same filled drawer is shown again, now inactive. The other one was never filled, so it
    // adds no line and just takes the active place.
    std::unique_ptr<vlnmap::ImageDC> idle = Screen(
        {{u"Route", static_cast<IRouteLayer*>(drawer.Get())}, {u"Other", static_cast<IRouteLayer*>(other.Get())}},
        u"Other", &at, probes);
    idle->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/route_on_map_idle.png");
    int grey = 0, green = 0;
    inside = 0;
    for (const auto& [x, y] : at) {
        if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) continue;
        ++inside;
        grey += nearBy(*idle, x, y, 2, DarkGrey);
        green += nearBy(*idle, x, y, 2, Green);
    }
    EXPECT_GT(grey, inside * 8 / 10) << grey << " of " << inside;
    // Not one probe may show the active colour, unlike the grey, which is allowed some misses.
    EXPECT_EQ(green, 0);
}

}  // namespace
