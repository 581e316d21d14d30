// The screen view's screen pairing, retries, invalidation throttle and scale suggestions; the
// print view's waits and palette; the ornaments.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/RecordingDispatch.h"
#include "Programs/Applications/VLNMap/testing/MapSession.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "Programs/Applications/VLNMap/view/MapPrintView.h"
#include "Programs/Applications/VLNMap/view/MapView.h"
#include "Programs/Applications/VLNMap/view/Ornaments.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace vlnmap {
namespace {

using testing::CallByName;

// Stands in for the owner window and counts the repaints the view asks for. A request that wants
// the background erased fails the test.
class CountingWindow : public IViewWindow {
public:
    void InvalidateRect(const PixelRect*, bool erase) override {
        ++count;
        EXPECT_FALSE(erase);
    }
    int count = 0;
};

// A map object with one screen view, an event recorder and an owner window. Nothing reaches a
// server: the tests look into the request queue and play the answers by calling the view's
// OnComplete methods themselves.
class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop::Init());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        object_ = com::Make<CMapObject>();
        MapObjectParts parts;
        parts.transport = std::make_unique<testing::FakeTransport>();
        // Time comes from the test: it moves the clock by hand, so the throttle and the print
        // waits can be checked to the millisecond.
        parts.clock = clock_.Make();
        parts.defaultFolder = env_.Path("cache");
        ASSERT_EQ(object_->Init(std::move(parts)), S_OK);
        // The thread is not started: requests stay queued and the tests answer them.
        com::Ptr<IDispatch> view;
        // CreateView hands the new view back through this by-reference argument, which points at
        // the view variable above.
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        ASSERT_EQ(CallByName(object_->Dispatch(), u"CreateView", DISPATCH_METHOD, {ref}), S_OK);
        // The same object is held through two interfaces: viewDisp_ for calls by name, as a script
        // makes them, and view_ for the answers to requests.
        view_ = com::QueryAs<IMapView>(view.Get());
        viewDisp_ = view;
        ASSERT_TRUE(view_);
        sink_ = testing::MakeRecorder();
        int32_t cookie = 0;
        ASSERT_EQ(CallByName(viewDisp_, u"Advise", DISPATCH_METHOD,
                       {com::Variant(static_cast<IDispatch*>(sink_.Get())),
                        com::Variant::ByRef(VT_I4, &cookie)}),
                  S_OK);
        EXPECT_EQ(cookie, 1);
        // The window travels as its 32-bit id, not as a pointer. From here on the view's
        // invalidations land in owner_.count.
        CallByName(viewDisp_, u"SetOwnerWindow", DISPATCH_METHOD, {com::Variant(window_.get())});
    }
    // Undoes SetUp in reverse: the recorded calls and the view go first, then the map object, and
    // the backend and the loop last.
    void TearDown() override {
        sink_->calls.clear();
        view_ = nullptr;
        viewDisp_ = nullptr;
        object_ = nullptr;
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }

    // Draws onto a fresh image of the given size. The image and both handles end with the call, so
    // callers judge the result by events, tiles and queued requests, not by pixels.
    HRESULT Draw(int32_t w = 640, int32_t h = 480) {
        ImageDC dc(w, h);
        gdi::ScopedDCHandle hdc(&dc);
        PixelRect r{0, 0, w, h};
        ScopedRectHandle rh(&r);
        return CallByName(viewDisp_, u"Draw", DISPATCH_METHOD,
                    {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())});
    }
    size_t Count(const char16_t* name) const { return sink_->CallsOf(name).size(); }
    // The cast holds because view_ comes from CreateView, which makes the screen view; a print
    // view must not be passed through here.
    CMapView* View() { return static_cast<CMapView*>(view_.Get()); }
    // Counts over a snapshot of the queue; each comparison adds 0 or 1.
    size_t QueuedOfKind(int32_t kind) {
        size_t n = 0;
        for (const auto& r : object_->RequestThread()->Queue().Snapshot()) n += r->kind == kind;
        return n;
    }

    vln::testing::ScratchUserEnv env_{"mapview"};
    testing::VirtualClock clock_;
    com::Ptr<CMapObject> object_;
    com::Ptr<IMapView> view_;
    com::DispPtr viewDisp_;
    com::Ptr<testing::CRecordingDispatch> sink_;
    // The window is declared before its handle: window_ takes its address when it is built and is
    // destroyed first, so the id is gone before the object it names.
    CountingWindow owner_;
    ScopedWindowHandle window_{&owner_};
};

// One Draw queues a map request for each tile, plus one for the land name and one for the scale
// mask. Only the tiles hold the screen open: it ends below although the other two are never
// answered.
TEST_F(MapViewTest, AScreenStartsOnceAndEndsWhenEveryPictureIsAnswered) {
    ASSERT_EQ(Draw(), S_OK);
    EXPECT_EQ(Count(u"OnStartScreen"), 1u);
    EXPECT_EQ(Count(u"OnPainting"), 1u);
    EXPECT_TRUE(View()->ScreenInProgress());
    const size_t tiles = View()->TileCount();
    ASSERT_GT(tiles, 0u);
    EXPECT_EQ(QueuedOfKind(kReqMap), tiles);
    EXPECT_EQ(QueuedOfKind(kReqLandName), 1u);
    EXPECT_EQ(QueuedOfKind(kReqScaleMask), 1u);

    // Drawing again over the same pictures starts nothing new.
    ASSERT_EQ(Draw(), S_OK);
    EXPECT_EQ(Count(u"OnStartScreen"), 1u);
    EXPECT_EQ(QueuedOfKind(kReqMap), tiles);

    // A copy, so that the loop does not depend on what the answers do to the view's own table.
    const auto keys = View()->Tiles();
    size_t answered = 0;
    for (const auto& [key, state] : keys) {
        // Checked ahead of each answer, so an end reported while even one tile is still open fails
        // the test.
        EXPECT_EQ(Count(u"OnEndScreen"), 0u);
        view_->OnCompleteMap(key, kTileReady);
        ++answered;
    }
    ASSERT_EQ(Count(u"OnEndScreen"), 1u);
    EXPECT_EQ(sink_->CallsOf(u"OnEndScreen")[0].args[0].lVal, 0);
    EXPECT_FALSE(View()->ScreenInProgress());
    // A key the view never asked for is ignored.
    view_->OnCompleteMap({1, 2, 3, 0, 0, 1}, kTileReady);
    EXPECT_EQ(Count(u"OnEndScreen"), 1u);
}

// The clock stands at 1000, 1030 and 1061 for the first three answers. The second comes 30 ms
// after the last repaint and is held back; the third comes 61 ms after it and goes through.
TEST_F(MapViewTest, InvalidationsAreThrottledToOneEverySixtyMilliseconds) {
    ASSERT_EQ(Draw(), S_OK);
    const auto keys = View()->Tiles();
    // Three tiles are spent on the timed steps, and at least one more has to be left to serve as
    // the last answer of the screen.
    ASSERT_GE(keys.size(), 4u);
    auto it = keys.begin();
    clock_.now = 1000;
    view_->OnCompleteMap((it++)->first, kTileReady);  // 1000 ms since the last: invalidates
    EXPECT_EQ(owner_.count, 1);
    clock_.now += 30;
    view_->OnCompleteMap((it++)->first, kTileReady);  // within 60 ms
    EXPECT_EQ(owner_.count, 1);
    clock_.now += 31;
    view_->OnCompleteMap((it++)->first, kTileReady);  // 61 ms
    EXPECT_EQ(owner_.count, 2);
    // The last answer of a screen always invalidates.
    for (; it != keys.end(); ++it) view_->OnCompleteMap(it->first, kTileReady);
    // The clock has stayed at 1061 since the second repaint, so the throttle holds back the
    // answers in between and just the final one adds to the count.
    EXPECT_EQ(owner_.count, 3);
}

// The other tiles are answered first, which leaves the failing one as the only thing that keeps
// the screen open. Its first two failures raise the retry count to 2; the third marks it done and
// thereby ends the screen.
TEST_F(MapViewTest, APictureThatFailsThreeTimesIsDone) {
    ASSERT_EQ(Draw(), S_OK);
    const auto keys = View()->Tiles();
    const MapPictureKey failing = keys.begin()->first;
    for (auto it = std::next(keys.begin()); it != keys.end(); ++it)
        view_->OnCompleteMap(it->first, kTileReady);
    const size_t before = QueuedOfKind(kReqMap);
    // Any status other than kTileReady would tell of a failure in these tests; 2 is the one used.
    view_->OnCompleteMap(failing, 2);
    view_->OnCompleteMap(failing, 2);
    EXPECT_EQ(Count(u"OnEndScreen"), 0u);
    EXPECT_EQ(View()->Tiles().at(failing).retries, 2);
    EXPECT_GE(QueuedOfKind(kReqMap), before);  // asked again
    view_->OnCompleteMap(failing, 2);
    EXPECT_EQ(View()->Tiles().at(failing).done, 1);
    EXPECT_EQ(Count(u"OnEndScreen"), 1u);
}

// A degree is 921600 base units, so the first step of one unit stays within the same tiles, while
// the second, 900 * 4000 = 3600000 units, is about 3.9 degrees and needs others.
TEST_F(MapViewTest, MovingTheCentreStartsANewScreenOnlyWhenThePicturesChange) {
    ASSERT_EQ(Draw(), S_OK);
    for (const auto& [key, s] : View()->Tiles()) view_->OnCompleteMap(key, kTileReady);
    ASSERT_EQ(Count(u"OnEndScreen"), 1u);
    // One base unit east: the same pictures.
    CallByName(viewDisp_, u"Longitude", DISPATCH_PROPERTYPUT, {com::Variant(int32_t{128763766})});
    ASSERT_EQ(Draw(), S_OK);
    EXPECT_EQ(Count(u"OnStartScreen"), 1u);
    // Far east: a new range.
    CallByName(viewDisp_, u"Longitude", DISPATCH_PROPERTYPUT, {com::Variant(int32_t{128763765 + 900 * 4000})});
    ASSERT_EQ(Draw(), S_OK);
    EXPECT_EQ(Count(u"OnStartScreen"), 2u);
    EXPECT_TRUE(View()->ScreenInProgress());
}

// Bit n of the mask says that ScaleID n has data, and the view stands at ScaleID 2. In 0x0030 bits
// 4 and 5 are set, so 4 is the first one above 2; 0x0003 has only bits 0 and 1, both finer, and
// the mask is passed on as it came.
TEST_F(MapViewTest, ScaleMaskSuggestsTheFirstCoarserScaleWithData) {
    const int32_t lon = kDefaultCentreLongitude;
    const int32_t lat = kDefaultCentreLatitude;
    const struct {
        int32_t mask;
        const char16_t* event;
        int32_t value;
    } cases[] = {
        {0x0004, u"OnCompleteScaleMask", 0x0004},  // ScaleID 2 has data
        {0x0030, u"OnSuggestScale", 4},            // first coarser bit
        {0x0003, u"OnCompleteScaleMask", 0x0003},  // nothing coarser
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the single call found afterwards belongs to this mask.
        sink_->calls.clear();
        view_->OnCompleteScaleMask(lon, lat, c.mask);
        ASSERT_EQ(sink_->calls.size(), 1u);
        EXPECT_EQ(sink_->calls[0].name, c.event);
        EXPECT_EQ(sink_->calls[0].args[0].lVal, c.value);
    }
    sink_->calls.clear();
    // An answer counts only for the centre it was asked for. One unit off in longitude, or in
    // latitude on the next line, is enough to have it dropped without an event.
    view_->OnCompleteScaleMask(lon + 1, lat, 0x4);  // not the centre
    view_->OnCompleteLandName(lon, lat + 1, u"a", u"b");
    EXPECT_TRUE(sink_->calls.empty());
    view_->OnCompleteLandName(lon, lat, u"東京都", u"港区");
    ASSERT_EQ(Count(u"OnCompleteLandName"), 1u);
    EXPECT_EQ(sink_->calls[0].args[1].StrView(), u"港区");
}

// The rows build on one another: the scale column is the ScaleID after that row's put. A refused
// put leaves the value of the row before, so 20 and -1, both outside 0 to 13, keep the 13 that
// RealScale 6400000 set. Magnify 0 is accepted although 3 is not, and neither touches the scale.
TEST_F(MapViewTest, ScaleAndMagnifyPutsAreChecked) {
    com::Variant r;
    const struct {
        const char16_t* name;
        int32_t put;
        HRESULT hr;
        int32_t scale;
    } cases[] = {
        {u"RealScale", 5000, S_OK, 2},    {u"RealScale", 6400000, S_OK, 13},
        {u"Scale", 20, E_INVALIDARG, 13}, {u"Scale", -1, E_INVALIDARG, 13},
        {u"Scale", 4, S_OK, 4},           {u"Magnify", 3, E_INVALIDARG, 4},
        {u"Magnify", 0, S_OK, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallByName(viewDisp_, c.name, DISPATCH_PROPERTYPUT, {com::Variant(c.put)}), c.hr);
        CallByName(viewDisp_, u"Scale", DISPATCH_PROPERTYGET, {}, &r);
        EXPECT_EQ(r.lVal, c.scale);
    }
    // The last scale put was ScaleID 4, whose real scale is 12500.
    CallByName(viewDisp_, u"RealScale", DISPATCH_PROPERTYGET, {}, &r);
    EXPECT_EQ(r.lVal, 12500);
}

// The first four arguments receive west, south, east and north. Without a fifth and sixth the
// view's centre is used; with them, the position they give.
TEST_F(MapViewTest, GetMapRangeWithFourArgumentsUsesTheCentre) {
    int32_t a[4] = {}, b[4] = {};
    std::vector<com::Variant> refs;
    for (int i = 0; i < 4; ++i) refs.push_back(com::Variant::ByRef(VT_I4, &a[i]));
    ASSERT_EQ(CallByName(viewDisp_, u"GetMapRange", DISPATCH_METHOD, refs), S_OK);
    refs.clear();
    for (int i = 0; i < 4; ++i) refs.push_back(com::Variant::ByRef(VT_I4, &b[i]));
    // The second range is taken 9000 units farther east at the same latitude, so its west edge has
    // to move by exactly 9000 and its south edge not at all.
    refs.emplace_back(int32_t{kDefaultCentreLongitude + 9000});
    refs.emplace_back(int32_t{kDefaultCentreLatitude});
    ASSERT_EQ(CallByName(viewDisp_, u"GetMapRange", DISPATCH_METHOD, refs), S_OK);
    EXPECT_LT(a[0], kDefaultCentreLongitude);
    EXPECT_GT(a[2], kDefaultCentreLongitude);
    EXPECT_EQ(b[0] - a[0], 9000);
    EXPECT_EQ(a[1], b[1]);
    // Unknown handles are refused.
    EXPECT_EQ(CallByName(viewDisp_, u"Draw", DISPATCH_METHOD,
                   {com::Variant(uint32_t{12345}), com::Variant(uint32_t{777})}),
              E_INVALIDARG);
}

TEST_F(MapViewTest, OrnamentsAreDrawnOverTheGrayScreen) {
    ImageDC dc(640, 480);
    gdi::ScopedDCHandle hdc(&dc);
    PixelRect r{0, 0, 640, 480};
    ScopedRectHandle rh(&r);
    ASSERT_EQ(CallByName(viewDisp_, u"Draw", DISPATCH_METHOD,
                   {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())}),
              S_OK);
    // No pictures yet: gray, with the centre mark's arm and the L gauge's corner.
    EXPECT_EQ(dc.Pixel(100, 100), kMissingPictureGray);
    // The centre of 640 by 480 is (320, 240), and 8 pixels above it lies on the mark's upright
    // arm. The gauge's corner sits 20 pixels in from the left and from the bottom, hence 460.
    EXPECT_EQ(dc.Pixel(320, 240 - 8), kCentreMarkColour);
    EXPECT_EQ(dc.Pixel(20, 460), gdi::Rgb(0, 0, 0));
    // With CenterMark off on the view, the mark goes.
    CallByName(viewDisp_, u"CenterMark", DISPATCH_PROPERTYPUT, {com::Variant(int16_t{0})});
    // A second, untouched image: on the first one the old mark could still show and hide whether
    // it was drawn again.
    ImageDC dc2(640, 480);
    gdi::ScopedDCHandle hdc2(&dc2);
    CallByName(viewDisp_, u"Draw", DISPATCH_METHOD,
         {com::Variant(static_cast<uint32_t>(hdc2.get())), com::Variant(rh.get())});
    EXPECT_EQ(dc2.Pixel(320, 240 - 8), kMissingPictureGray);
}

// Distance in metres between two positions on the Bessel ellipsoid (Hubeny's formula), worked
// out here on its own so that the gauge is measured by other means than it is drawn with.
double HubenyMetres(const MapCoordinate& a, const MapCoordinate& b) {
    const double kA = 6377397.155, kE2 = 0.006674372227347433;
    // Positions are in 1/256 of a second of arc, 180 * 3600 * 256 of them to half a turn; k turns
    // them into radians.
    const double k = 3.14159265358979 / (180.0 * 3600.0 * 256.0);
    const double p1 = a.latitude * k, p2 = b.latitude * k;
    const double dy = p1 - p2, dx = (a.longitude - b.longitude) * k, mp = (p1 + p2) / 2;
    const double w = std::sqrt(1 - kE2 * std::sin(mp) * std::sin(mp));
    // m is the radius of curvature along the meridian and n the one across it, both at the mean
    // latitude. East-west distance also shrinks with the cosine of that latitude.
    const double m = kA * (1 - kE2) / (w * w * w), n = kA / w;
    return std::sqrt(dy * m * dy * m + dx * n * std::cos(mp) * dx * n * std::cos(mp));
}

// Both arms of the L gauge measure its label's length on the map they are drawn over, at every
// ScaleID and both magnifications.
TEST(OrnamentsTest, LGaugeArmsMeasureTheirLengthOnTheMap) {
    const gdi::Rect r{0, 0, 1280, 800};
    const PixelRect pr{0, 0, 1280, 800};
    const MapCoordinate centre{kDefaultCentreLongitude, kDefaultCentreLatitude};
    for (int32_t magnify = 1; magnify <= 2; ++magnify) {
        for (int32_t s = kMinScaleId; s <= kMaxScaleId; ++s) {
            // Names the pair in a failure message, since the same expectations run for each scale
            // and magnification.
            SCOPED_TRACE("ScaleID " + std::to_string(s) + " Magnify " + std::to_string(magnify));
            const ViewGeometry view{centre, pr, s, magnify};
            const LGaugeGeometry g =
                ComputeLGauge(r, r, centre.longitude, centre.latitude, s, magnify);
            // The gauge gives the lengths at the centre: the horizontal arm is measured along
            // the centre's row (the map's scale changes with the latitude).
            const int32_t row = (pr.top + pr.bottom) / 2;
            // The gauge runs from p1, the top of the upright arm, through the corner p2 to p3, the
            // right end of the other arm. The x values of p2 and p3 are carried to the centre's
            // row, so west and east differ only in longitude.
            MapCoordinate top{}, corner{}, west{}, east{}, next{};
            ASSERT_TRUE(ScreenToWorld(view, g.p1.x, g.p1.y, &top));
            ASSERT_TRUE(ScreenToWorld(view, g.p2.x, g.p2.y, &corner));
            ASSERT_TRUE(ScreenToWorld(view, g.p2.x, row, &west));
            ASSERT_TRUE(ScreenToWorld(view, g.p3.x, row, &east));
            // One pixel east of the corner: the distance from west to next is what a single pixel
            // covers on the map at this scale.
            ASSERT_TRUE(ScreenToWorld(view, g.p2.x + 1, row, &next));
            const double metres = LGaugeMetres(s);
            // Within 3 % and the one pixel the arms are truncated to.
            const double slack = metres * 0.03 + 1.5 * HubenyMetres(west, next);
            EXPECT_NEAR(HubenyMetres(west, east), metres, slack);
            EXPECT_NEAR(HubenyMetres(corner, top), metres, slack);
        }
    }
}

// Lengths from 1000 m up are labelled in kilometres: ScaleID 4 gives 500 m, ScaleID 5 gives 1 km.
TEST(OrnamentsTest, LGaugeLengthsAndLabels) {
    const struct {
        int32_t scale;
        const char16_t* label;
    } cases[] = {{0, u"20 m"}, {5, u"1 km"}, {4, u"500 m"}, {13, u"500 km"}};
    for (const auto& c : cases) EXPECT_EQ(LGaugeLabel(LGaugeMetres(c.scale)), c.label);
    // The same metres cover more longitude farther north.
    double lon25 = 0, lat25 = 0, lon45 = 0, lat45 = 0;
    // 921600 units make a degree, so the two calls stand at 25 and 45 degrees north. Meridians
    // draw together towards the pole, so the same 1000 m span more longitude at 45.
    MetresToCoordinateOffsets(0, 25 * 921600, 1000, 1000, &lon25, &lat25);
    MetresToCoordinateOffsets(0, 45 * 921600, 1000, 1000, &lon45, &lat45);
    EXPECT_GT(lon45, lon25);
    // 1000 / 30.8 is about 32.5 seconds, or some 8312 units; the margin of 400 is just under 5
    // percent of that.
    EXPECT_NEAR(lat25, 1000 / 30.8 * 256, 400);  // about 30.8 m per second of latitude
}

// Adds print views to the same map object. The fixture's screen view exists beside them, so print
// tiles are counted by their own request kind, kReqMapPrint.
class PrintViewTest : public MapViewTest {
protected:
    com::DispPtr MakePrintView() {
        com::Ptr<IDispatch> view;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        EXPECT_EQ(CallByName(object_->Dispatch(), u"CreatePrintView", DISPATCH_METHOD, {ref}), S_OK);
        return view;
    }
};

TEST_F(PrintViewTest, TilesThatDoNotArrivePrintWhiteAndAZeroWidthDrawsNothing) {
    com::DispPtr pv = MakePrintView();
    // The pointer returned by QueryAs is a temporary and is released at the end of this line;
    // print stays valid because pv holds the view.
    auto* print = static_cast<CMapPrintView*>(com::QueryAs<IMapView>(pv.Get()).Get());
    // Filled with a colour of its own, so a pixel that still has it was not drawn on.
    ImageDC dc(800, 600, gdi::Rgb(1, 2, 3));
    gdi::ScopedDCHandle hdc(&dc);
    // Left and right are both 100. The call still succeeds, but the tile width is 0 and the image
    // keeps its fill.
    PixelRect zero{100, 100, 100, 400};
    ScopedRectHandle zh(&zero);
    ASSERT_EQ(CallByName(pv, u"Draw", DISPATCH_METHOD,
                   {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(zh.get())}),
              S_OK);
    EXPECT_EQ(print->TileWidth(), 0);
    EXPECT_EQ(dc.Pixel(100, 200), gdi::Rgb(1, 2, 3));

    PixelRect page{50, 50, 750, 550};
    ScopedRectHandle ph(&page);
    ASSERT_EQ(CallByName(pv, u"Draw", DISPATCH_METHOD,
                   {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(ph.get())}),
              S_OK);
    EXPECT_GT(print->TileWidth(), 0);
    EXPECT_GT(QueuedOfKind(kReqMapPrint), 0u);
    EXPECT_GT(print->PendingPrintTiles(), 0u);  // none answered within the wait
    EXPECT_EQ(dc.Pixel(100, 100), gdi::Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(20, 20), gdi::Rgb(1, 2, 3));  // outside the print rectangle
    // The page runs from (50, 50) to (750, 550), so its centre is (400, 300) and 5 pixels above it
    // lies on the mark.
    EXPECT_EQ(dc.Pixel(400, 300 - 5), kCentreMarkColour);
}

// A reset of the views while the page waits for its tiles (the data changed) does not end the
// wait with a blank page: the tiles are asked for again.
TEST_F(PrintViewTest, AResetDuringTheWaitAsksForTheTilesAgain) {
    com::DispPtr pv = MakePrintView();
    auto* print = static_cast<CMapPrintView*>(com::QueryAs<IMapView>(pv.Get()).Get());
    ImageDC dc(800, 600);
    gdi::ScopedDCHandle hdc(&dc);
    PixelRect page{0, 0, 800, 600};
    ScopedRectHandle ph(&page);
    int sleeps = 0;
    size_t queuedAtReset = 0;
    // Runs inside Draw, whenever the waiting view sleeps on the virtual clock. The reset comes at
    // the second sleep, when the tile requests are already queued and the wait has begun.
    clock_.onSleep = [&] {
        if (++sleeps == 2) {
            queuedAtReset = QueuedOfKind(kReqMapPrint);
            print->Reset();
        }
    };
    const int64_t start = clock_.now.load();
    ASSERT_EQ(CallByName(pv, u"Draw", DISPATCH_METHOD,
                   {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(ph.get())}),
              S_OK);
    // The hook refers to locals of this test while clock_ belongs to the fixture and outlives
    // them, so it is taken out before they go.
    clock_.onSleep = nullptr;
    ASSERT_GT(queuedAtReset, 0u);
    // Had the requests from before the reset stayed in the queue beside the new ones, the count
    // would be higher.
    EXPECT_EQ(QueuedOfKind(kReqMapPrint), queuedAtReset);  // asked again, the old ones cancelled
    EXPECT_EQ(print->PendingPrintTiles(), queuedAtReset);
    // One overall wait, not a fresh one per reset.
    EXPECT_LE(clock_.now.load() - start, kPrintWaitMs + 30);
}

TEST_F(PrintViewTest, PixelsAndPositionsConvertBothWays) {
    com::DispPtr pv = MakePrintView();
    ImageDC dc(800, 600);
    gdi::ScopedDCHandle hdc(&dc);
    PixelRect page{50, 50, 750, 550};
    ScopedRectHandle ph(&page);
    // Draw comes first because the conversions below relate to the page rectangle, which the view
    // is given there.
    ASSERT_EQ(CallByName(pv, u"Draw", DISPATCH_METHOD,
                   {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(ph.get())}),
              S_OK);
    const struct {
        int32_t x, y;
    } points[] = {{50, 550}, {400, 300}, {749, 51}, {123, 456}};
    // Each pixel is turned into a position and back. Positions and pixels are whole numbers, so
    // the round trip may be off by one pixel.
    for (const auto& p : points) {
        int32_t lon = 0, lat = 0, x = 0, y = 0;
        CallByName(pv, u"GetMapPoint", DISPATCH_METHOD,
             {com::Variant(p.x), com::Variant(p.y), com::Variant::ByRef(VT_I4, &lon),
              com::Variant::ByRef(VT_I4, &lat)});
        CallByName(pv, u"GetViewPoint", DISPATCH_METHOD,
             {com::Variant(lon), com::Variant(lat), com::Variant::ByRef(VT_I4, &x),
              com::Variant::ByRef(VT_I4, &y)});
        EXPECT_NEAR(x, p.x, 1);
        EXPECT_NEAR(y, p.y, 1);
    }
    // The centre of the print rectangle is the view's centre.
    int32_t lon = 0, lat = 0;
    CallByName(pv, u"GetMapPoint", DISPATCH_METHOD,
         {com::Variant(int32_t{400}), com::Variant(int32_t{300}), com::Variant::ByRef(VT_I4, &lon),
          com::Variant::ByRef(VT_I4, &lat)});
    // The margin is 7200 / 160 = 45 units, less than a fifth of a second of arc; for the latitude
    // it is 4800 / 120 = 40.
    EXPECT_NEAR(lon, kDefaultCentreLongitude, 2 * 4 * 900 / 160);
    EXPECT_NEAR(lat, kDefaultCentreLatitude, 2 * 4 * 600 / 120);
}

TEST_F(PrintViewTest, DrawsIntoAPdfPage) {
    com::DispPtr pv = MakePrintView();
    const std::string pdf = env_.Path("page.pdf");
    // The size is in points: 595 by 842 is an A4 page.
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    {
        // The device context draws through cr, so the block ends its life, and that of its handle,
        // before cairo_destroy.
        CairoDC dc(cr, 595, 842);
        gdi::ScopedDCHandle hdc(&dc);
        PixelRect page{40, 40, 555, 802};
        ScopedRectHandle ph(&page);
        ASSERT_EQ(CallByName(pv, u"Draw", DISPATCH_METHOD,
                       {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(ph.get())}),
                  S_OK);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF to disk. The status is read after it so that a failed
    // write shows, and the surface is destroyed only once it has been read.
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
}

// The first call gets no answer and returns an empty name. After the answer for the same centre
// has been given by hand, the two parts come back joined into one string.
TEST_F(PrintViewTest, LandNameIsAskedAgainOnlyAfterTheCentreMoved) {
    com::DispPtr pv = MakePrintView();
    com::Ptr<IMapView> iv = com::QueryAs<IMapView>(pv.Get());
    com::Variant r;
    ASSERT_EQ(CallByName(pv, u"GetLandName", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"");  // no answer within the wait
    iv->OnCompleteLandName(kDefaultCentreLongitude, kDefaultCentreLatitude, u"東京都", u"港区");
    ASSERT_EQ(CallByName(pv, u"GetLandName", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"東京都港区");
    // 6000 units are about 23 seconds of latitude. The name held for the old centre no longer
    // applies, so the call asks anew and, unanswered, returns an empty string.
    CallByName(pv, u"Latitude", DISPATCH_PROPERTYPUT, {com::Variant(int32_t{kDefaultCentreLatitude + 6000})});
    ASSERT_EQ(CallByName(pv, u"GetLandName", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"");
}

// 0 means that the palette was loaded and 1 that it was not; the call itself succeeds either way.
// A name that steps up to the parent folder answers 1 like one that does not exist.
TEST_F(PrintViewTest, SetPrintPaletteAnswersWhetherItLoaded) {
    com::DispPtr pv = MakePrintView();
    com::Variant r;
    const struct {
        const char16_t* name;
        int32_t result;
    } cases[] = {{u"missing.plx", 1}, {u"../標準.plx", 1}, {u"モノクロ.plx", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(CallByName(pv, u"SetPrintPalette", DISPATCH_METHOD,
                       {com::Variant(std::u16string_view(c.name))}, &r),
                  S_OK);
        EXPECT_EQ(r.lVal, c.result);
    }
    // The last case above did load, so this copy holds its palette; after clearing, the print
    // pictures must use a different one.
    const Palette mono = object_->PrintPictures()->GetPalette();
    CallByName(pv, u"ClearPrintPalette", DISPATCH_METHOD, {});
    EXPECT_NE(object_->PrintPictures()->GetPalette(), mono);
}

}  // namespace
}  // namespace vlnmap
