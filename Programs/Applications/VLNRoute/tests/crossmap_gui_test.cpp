// The crossing-map window on the test's display: placement beside the point and from the
// settings, the frame pictures and outline, the band through the point, the close button and
// the size grip. The frame, its map and the map's view are scripted objects; the view's Draw
// paints a plain ground and fires the painting event back, as the map module's views do.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapWindow.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/testing/RecordingFrame.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/testing/gtk_session.h"
#include "platform/text/codepage.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace routeanswer;
using vlnroute::CRouteCrossMap;
using vlnroute::CrossRect;

constexpr int32_t kWest = 500000, kNorth = 200000;
constexpr gdi::ColorRef kGround = gdi::Rgb(200, 230, 200);

int32_t Lon(int32_t x) { return kWest + x * 10; }
int32_t Lat(int32_t y) { return kNorth - y * 10; }

// Start (0,0), guidance "桜坂通り" (or name, CP932) at (30,0), guidance at (30,40), goal
// (200,40): the view maps ten units to a pixel with the shown point at the map's centre.
com::Ptr<vlnroute::CRoutePackage> Package(const std::string& name = text::ToCp932(u"桜坂通り")) {
    Answer a;
    a.records = {{Lon(0), Lat(0), 0x80, {}},
                 {Lon(30), Lat(0), 0x40, {Item::Text(kFieldName, name)}},
                 {Lon(30), Lat(40), 0x40, {}},
                 {Lon(200), Lat(40), 0x80, {}}};
    auto p = vlnroute::CRoutePackage::Make();
    int32_t code = 0;
    EXPECT_EQ(p->LoadAnswer(routetest::MakeCond({{u"S", 0, 0}, {u"G", 0, 0}}).Get(),
                            routetest::MakeStream(Encode(a)).Get(), &code),
              0);
    return p;
}

class CrossMapGui : public ::testing::Test {
protected:
    void SetUp() override {
        ui_test::PrepareGtk();
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot open the display";
        // The fonts of the staged install tree (the title's face).
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        frame_.mainWindow->SetMethod(u"GetScreenViewPoint", [this](const std::vector<com::Variant>& a, VARIANT*) {
            ++screenPointCalls_;
            core::WriteRef(const_cast<com::Variant*>(&a.at(3)), 400);
            core::WriteRef(const_cast<com::Variant*>(&a.at(4)), 300);
            return S_OK;
        });
        view_ = vln::testing::MakeObject("View", frame_.log);
        view_->SetMethod(u"Advise", [this](const std::vector<com::Variant>& a, VARIANT*) {
            sink_ = com::DispPtr(com::ToDispatch(a.at(0)));
            core::WriteRef(const_cast<com::Variant*>(&a.at(1)), 7);
            return S_OK;
        });
        view_->SetMethod(u"UnAdvise", [this](const std::vector<com::Variant>&, VARIANT*) {
            sink_ = nullptr;
            return S_OK;
        });
        for (const char16_t* m : {u"SetOwnerWindow", u"Reload"}) view_->SetMethod(m);
        for (const char16_t* p : {u"Longitude", u"Latitude", u"RealScale"}) view_->SetProperty(p, com::Variant(int32_t(0)));
        for (const char16_t* p : {u"CenterMark", u"LGage"}) view_->SetProperty(p, com::Variant(true));
        view_->SetMethod(u"GetViewPoint", [this](const std::vector<com::Variant>& a, VARIANT*) {
            const int32_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
            com::Variant clon, clat;
            com::DispPtr(view_->Dispatch()).GetPropertyByName(u"Longitude", &clon);
            com::DispPtr(view_->Dispatch()).GetPropertyByName(u"Latitude", &clat);
            core::WriteRef(const_cast<com::Variant*>(&a.at(2)), centreX_ + (lon - com::ToI4(clon)) / 10);
            core::WriteRef(const_cast<com::Variant*>(&a.at(3)), centreY_ + (com::ToI4(clat) - lat) / 10);
            return S_OK;
        });
        view_->SetMethod(u"GetMapRange", [this](const std::vector<com::Variant>& a, VARIANT*) {
            com::Variant clon, clat;
            com::DispPtr(view_->Dispatch()).GetPropertyByName(u"Longitude", &clon);
            com::DispPtr(view_->Dispatch()).GetPropertyByName(u"Latitude", &clat);
            const int32_t v[4] = {com::ToI4(clon) - 2000, com::ToI4(clat) - 2000, com::ToI4(clon) + 2000,
                                  com::ToI4(clat) + 2000};
            for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
            return S_OK;
        });
        view_->SetMethod(u"Draw", [this](const std::vector<com::Variant>& a, VARIANT*) {
            gdi::DeviceContext* dc = gdi::LookupDC(com::ToUI4(a.at(0)));
            gdi::Rect* r = gdi::LookupRect(com::ToUI4(a.at(1)));
            if (!dc || !r) return E_FAIL;
            dc->FillRect(*r, kGround);
            centreX_ = (r->left + r->right) / 2;
            centreY_ = (r->top + r->bottom) / 2;
            ++draws_;
            if (sink_) {
                std::vector<com::Variant> args{com::Variant(int32_t(0)), com::Variant(int32_t(0)), com::Variant(int32_t(0)),
                                               com::Variant(int32_t(0)), com::Variant(int32_t(0)),
                                               com::Variant(com::ToUI4(a.at(0)))};
                sink_.InvokeN(u"OnPainting", reinterpret_cast<VARIANT*>(args.data()), 6);
            }
            return S_OK;
        });
        map_ = vln::testing::MakeObject("Map", frame_.log);
        map_->SetMethod(u"CreateView", [this](const std::vector<com::Variant>& a, VARIANT*) {
            const VARIANT& ref = a.at(0);
            if (ref.vt != (VT_DISPATCH | VT_BYREF)) return E_INVALIDARG;
            view_->AddRef();
            *ref.ppdispVal = view_->Dispatch();
            return S_OK;
        });
        frame_.frame->SetProperty(u"Map", com::Variant(map_->Dispatch()));
        cross_ = CRouteCrossMap::Make();
    }
    void TearDown() override {
        if (cross_) cross_->Disconnect();
        cross_ = nullptr;
        while (gtk_events_pending()) gtk_main_iteration();
    }

    // Runs the loop until the window was drawn (or 3 seconds).
    void Paint() {
        const int before = draws_;
        cross_->Invalidate();
        const gint64 end = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
        while (draws_ == before && g_get_monotonic_time() < end) gtk_main_iteration_do(FALSE), g_usleep(2000);
        while (gtk_events_pending()) gtk_main_iteration();
    }

    std::string Setting() {
        com::Variant section, value;
        com::Variant name(u"Route");
        com::DispPtr(frame_.profile->Dispatch()).Invoke1(u"Read", &name, &section);
        if (section.vt != VT_DISPATCH || !section.pdispVal) return "";
        com::DispPtr(section.pdispVal).GetPropertyByName(u"CrossMapWindow", &value);
        return value.vt == VT_BSTR ? text::Utf16ToUtf8(com::ToStr(value)) : "";
    }
    void WriteSetting(const std::u16string& text) {
        com::Variant item;
        com::DispPtr(frame_.Dispatch()).Invoke0(u"CreateItem", &item);
        com::Variant v(text);
        com::DispPtr(item.pdispVal).PutPropertyByName(u"CrossMapWindow", &v);
        com::Variant name(u"Route");
        com::DispPtr(frame_.profile->Dispatch()).Invoke2(u"Write", &name, &item);
    }

    vln::testing::ScratchUserEnv env_{"crossmap"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vln::testing::CScriptObject> view_, map_;
    com::DispPtr sink_;
    com::Ptr<CRouteCrossMap> cross_;
    int screenPointCalls_ = 0, draws_ = 0;
    int32_t centreX_ = 0, centreY_ = 0;
};

TEST_F(CrossMapGui, FirstShowOpensBesideThePointWithItsViewFrameAndBand) {
    cross_->Connect(frame_.Dispatch());
    ASSERT_TRUE(cross_->IsWindow());
    EXPECT_FALSE(cross_->IsVisible());
    EXPECT_FALSE(cross_->Positioned());
    EXPECT_TRUE(sink_);  // the view's events come to the window
    EXPECT_TRUE(frame_.Called("View.SetOwnerWindow(" + std::to_string(cross_->ViewWindowId()) + ")"));

    auto package = Package();
    std::vector<com::Variant> args{com::Variant(package->Dispatch()), com::Variant(int32_t(1))};
    ASSERT_EQ(com::DispPtr(cross_->Dispatch()).InvokeN(u"Show", reinterpret_cast<VARIANT*>(args.data()), 2), S_OK);
    // 180 x 207, its left edge 20 pixels right of the point, its bottom 8 pixels below it.
    EXPECT_EQ(cross_->WindowRect(), (CrossRect{420, 101, 600, 308}));
    EXPECT_EQ(screenPointCalls_, 1);
    EXPECT_TRUE(cross_->Positioned());
    EXPECT_TRUE(cross_->IsVisible());
    EXPECT_EQ(cross_->Title(), u"桜坂通り");
    for (auto [name, want] : {std::pair{u"RealScale", 3125}, {u"Longitude", Lon(30)}, {u"Latitude", Lat(0)}}) {
        com::Variant v;
        ASSERT_EQ(com::DispPtr(view_->Dispatch()).GetPropertyByName(name, &v), S_OK);
        EXPECT_EQ(com::ToI4(v), want);
    }
    for (const char16_t* name : {u"LGage", u"CenterMark"}) {
        com::Variant v;
        ASSERT_EQ(com::DispPtr(view_->Dispatch()).GetPropertyByName(name, &v), S_OK);
        EXPECT_FALSE(com::ToBool(v));
    }

    Paint();
    ASSERT_GT(draws_, 0);
    // The band runs from the start (30 pixels left of the centre) through the point and on
    // downwards, cut at 34 pixels; the arrow head goes beyond.
    const vlnroute::CrossBand& band = cross_->LastBand();
    ASSERT_GE(band.points.size(), 3u);
    EXPECT_TRUE(band.fromStart);
    EXPECT_FALSE(band.toGoal);
    EXPECT_TRUE(band.tip.has_value());
    ui_test::Snapshot(cross_->Widget(), "crossmap_first_show");

    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(cross_->Widget()), 0, 0, 180, 207);
    ASSERT_TRUE(pb);
    auto pixel = [pb](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
        return gdi::Rgb(p[0], p[1], p[2]);
    };
    EXPECT_EQ(pixel(90, 40), kGround);                       // the map area, away from the band
    EXPECT_EQ(pixel(90, 5), gdi::Rgb(40, 70, 96));           // the frame's top
    EXPECT_EQ(pixel(40, 20), gdi::Rgb(58, 104, 140));        // the title band
    // The band's light colour beside the centre, on the way to the start.
    bool light = false;
    for (int x = 75; x < 90 && !light; ++x) light = pixel(x, (38 + 195) / 2) == gdi::Rgb(0, 240, 240);
    EXPECT_TRUE(light);
    // The title in white, with the glyphs of the face the frame names ("ＭＳ ゴシック", 12
    // pixels), right of the title mark.
    gdi::ImageDC want(180, 40, gdi::Rgb(0, 0, 0));
    want.SelectFont(gdi::CreateFont(gdi::LogFont{-12, 0, 400, u"ＭＳ ゴシック"}));
    want.SetTextColor(gdi::Rgb(255, 255, 255));
    gdi::Rect at{28, 17, 174, 36};
    want.DrawText(u"桜坂通り", &at, 0);
    size_t glyph = 0, wrong = 0;
    for (int y = 17; y < 36; ++y)
        for (int x = 28; x < 174; ++x) {
            const bool white = want.Pixel(x, y) == gdi::Rgb(255, 255, 255);
            glyph += white;
            wrong += white != (pixel(x, y) == gdi::Rgb(255, 255, 255));
        }
    EXPECT_GT(glyph, 40u);
    EXPECT_EQ(wrong, 0u);
    g_object_unref(pb);
}

// The start shown: its mark in the title and at the map's centre, the band from the start cap
// onwards only.
TEST_F(CrossMapGui, TheStartShowsItsMarkInTheTitleAndOnTheMap) {
    cross_->Connect(frame_.Dispatch());
    auto package = Package();
    ASSERT_EQ(cross_->ShowPoint(package->Answer(), 0), S_OK);
    EXPECT_EQ(cross_->TitleKind(), 0);
    Paint();
    ASSERT_GT(draws_, 0);
    EXPECT_TRUE(cross_->LastBand().fromStart);
    EXPECT_EQ(cross_->LastBand().points.front(), (vlnroute::CrossPoint{centreX_, centreY_}));
    ui_test::Snapshot(cross_->Widget(), "crossmap_start");
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(cross_->Widget()), 0, 0, 180, 207);
    ASSERT_TRUE(pb);
    auto greenNear = [pb](int cx, int cy) {
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x) {
                const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                                  x * gdk_pixbuf_get_n_channels(pb);
                if (p[0] == 0 && p[1] == 160 && p[2] == 60) return true;
            }
        return false;
    };
    EXPECT_TRUE(greenNear(6 + 10, 12 + 11));      // the title mark
    EXPECT_TRUE(greenNear(centreX_, centreY_));  // the point's mark on the map
    g_object_unref(pb);
}

TEST_F(CrossMapGui, ThePlaceIsSavedAndReadBackFromTheSettings) {
    WriteSetting(u"50,100,257,280");
    cross_->Connect(frame_.Dispatch());
    EXPECT_TRUE(cross_->Positioned());
    EXPECT_EQ(cross_->SavedRect(), (CrossRect{100, 50, 280, 257}));
    auto package = Package();
    ASSERT_EQ(cross_->ShowPoint(package->Answer(), 1), S_OK);
    EXPECT_EQ(screenPointCalls_, 0);
    EXPECT_EQ(cross_->WindowRect(), (CrossRect{100, 50, 280, 257}));
    frame_.log->clear();
    cross_->Save();
    EXPECT_EQ(Setting(), "50,100,257,280");

    // Missing, malformed or off the desktop: placed beside the point at the first Show.
    for (const char16_t* value : {u"", u"50,100,257", u"x,1,2,3", u"-500,-900,-293,-720"}) {
        SCOPED_TRACE(text::Utf16ToUtf8(value));
        WriteSetting(value);
        auto other = CRouteCrossMap::Make();
        other->Connect(frame_.Dispatch());
        EXPECT_FALSE(other->Positioned());
        screenPointCalls_ = 0;
        ASSERT_EQ(other->ShowPoint(package->Answer(), 1), S_OK);
        EXPECT_EQ(screenPointCalls_, 1);
        EXPECT_EQ(other->WindowRect(), (CrossRect{420, 101, 600, 308}));
        other->Disconnect();
    }
}

TEST_F(CrossMapGui, CloseButtonGripAndMarks) {
    cross_->Connect(frame_.Dispatch());
    auto package = Package();
    ASSERT_EQ(cross_->ShowPoint(package->Answer(), 0), S_OK);
    ASSERT_EQ(cross_->ShowPoint(package->Answer(), 1), S_OK);
    EXPECT_EQ(cross_->MarkCount(), 2);  // Show twice keeps both points
    const vlnwindow::Rect close = cross_->CloseButton().rect;
    EXPECT_EQ(close, (vlnwindow::Rect{165, 3, 173, 11}));

    // Pressed on the close button, released elsewhere: still open.
    cross_->OnLeftButtonDown(close.left + 2, close.top + 2);
    EXPECT_EQ(cross_->CloseButton().state, 2);
    cross_->OnLeftButtonUp(90, 100);
    EXPECT_TRUE(cross_->IsVisible());
    EXPECT_EQ(cross_->CloseButton().state, 0);

    // The grip: at least 180 x 207, at most 360 x 414.
    const vlnwindow::Rect grip = cross_->Grip();
    EXPECT_EQ(grip, (vlnwindow::Rect{166, 193, 178, 205}));
    cross_->SetWorkAreaForTesting(CrossRect{0, 0, 2000, 2000});
    struct Case {
        int dx, dy;
        int32_t width, height;
    } cases[] = {{-50, -50, 180, 207}, {500, 500, 360, 414}, {40, 30, 220, 237}};
    for (const Case& c : cases) {
        cross_->OnLeftButtonDown(grip.left + 2, grip.top + 2);
        ASSERT_TRUE(cross_->Dragging());
        cross_->OnMouseMove(grip.left + 2 + c.dx, grip.top + 2 + c.dy);
        cross_->OnLeftButtonUp(grip.left + 2 + c.dx, grip.top + 2 + c.dy);
        EXPECT_FALSE(cross_->Dragging());
        EXPECT_EQ(cross_->WindowRect().Width(), c.width);
        EXPECT_EQ(cross_->WindowRect().Height(), c.height);
        EXPECT_EQ(cross_->WindowRect().left, 420);
        ASSERT_EQ(cross_->ShowPoint(package->Answer(), 1), S_OK);  // keeps the place shown
        cross_->OnLeftButtonDown(cross_->Grip().left + 2, cross_->Grip().top + 2);
        cross_->OnMouseMove(grip.left + 2, grip.top + 2);
        cross_->OnLeftButtonUp(grip.left + 2, grip.top + 2);
    }

    // The title moves the window; the pointer stays at the same window point as it follows.
    cross_->OnLeftButtonDown(60, 20);
    cross_->OnMouseMove(70, 5);
    EXPECT_EQ(cross_->WindowRect(), (CrossRect{430, 86, 610, 293}));
    cross_->OnLeftButtonUp(60, 20);
    EXPECT_EQ(cross_->WindowRect(), (CrossRect{430, 86, 610, 293}));

    // Pressed and released on it: hidden, marks cleared, the place kept for the next Show.
    const vlnwindow::Rect close2 = cross_->CloseButton().rect;
    cross_->OnLeftButtonDown(close2.left + 2, close2.top + 2);
    cross_->OnLeftButtonUp(close2.left + 2, close2.top + 2);
    EXPECT_FALSE(cross_->IsVisible());
    EXPECT_EQ(cross_->MarkCount(), 0);
    EXPECT_EQ(cross_->SavedRect(), (CrossRect{430, 86, 610, 293}));
    ASSERT_EQ(cross_->ShowPoint(package->Answer(), 1), S_OK);
    EXPECT_EQ(cross_->WindowRect(), (CrossRect{430, 86, 610, 293}));

    // A guidance index outside the list shows nothing.
    EXPECT_EQ(cross_->ShowPoint(package->Answer(), 9), E_INVALIDARG);
}

// The view's screens start and stop the frame's process: one still running when the window is
// hidden or disconnected is stopped then, and an end that comes later stops nothing more. Show
// without a package or with an index outside its guidance is refused.
TEST_F(CrossMapGui, ProcessesAreBalancedAndBadShowsRefused) {
    for (const char16_t* m : {u"StartProcess", u"StopProcess"}) frame_.frame->SetMethod(m);
    cross_->Connect(frame_.Dispatch());
    auto package = Package();
    com::DispPtr dispatch(cross_->Dispatch());
    const auto show = [&](com::Variant pkg, int32_t index) {
        std::vector<com::Variant> args{pkg, com::Variant(index)};
        return dispatch.InvokeN(u"Show", reinterpret_cast<VARIANT*>(args.data()), 2);
    };
    EXPECT_EQ(show(com::Variant(), 1), E_INVALIDARG);
    EXPECT_EQ(show(com::Variant(package->Dispatch()), 9), E_INVALIDARG);
    EXPECT_EQ(show(com::Variant(package->Dispatch()), -1), E_INVALIDARG);
    EXPECT_FALSE(cross_->IsVisible());
    ASSERT_EQ(show(com::Variant(package->Dispatch()), 1), S_OK);

    const auto count = [&](const char* name) { return frame_.Calls(std::string("Frame.") + name).size(); };
    frame_.log->clear();
    for (const char16_t* e : {u"OnStartScreen", u"OnStartScreen", u"OnEndScreen"}) ASSERT_EQ(dispatch.Invoke0(e), S_OK);
    EXPECT_EQ(count("StartProcess"), 2u);
    EXPECT_EQ(count("StopProcess"), 1u);
    ASSERT_EQ(dispatch.Invoke0(u"Hide"), S_OK);
    EXPECT_EQ(count("StopProcess"), 2u);
    ASSERT_EQ(dispatch.Invoke0(u"OnEndScreen"), S_OK);
    EXPECT_EQ(count("StopProcess"), 2u);

    ASSERT_EQ(show(com::Variant(package->Dispatch()), 1), S_OK);
    ASSERT_EQ(dispatch.Invoke0(u"OnStartScreen"), S_OK);
    cross_->Disconnect();
    EXPECT_EQ(count("StartProcess"), 3u);
    EXPECT_EQ(count("StopProcess"), 3u);
}

}  // namespace
