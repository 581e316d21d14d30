// The overview map window with a fake frame, window object and view: its start position, the
// close box, the size grip's bounds, its settings, its scale source and that it never touches
// Frame.Global.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/mapwnd/SubMapWindow.h"
#include "Programs/Applications/VLNWindow/mapwnd/tests/mapwnd_fakes.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"

namespace {

using mapwnd_test::FakeFrame;
using mapwnd_test::FakeView;
using mapwnd_test::FakeWindowObject;
using vlnwindow::CSubMapWindow;
using vlnwindow::CSubMapWindowHolder;
using vlnwindow::Rect;

// Installs new fakes for each test but no window: a test sets properties and settings first and
// then calls Make, because the window reads its start values while it is being created.
class SubMapWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = vlnwindow_test::StartGui();
        // The skip returns from SetUp before the fakes exist and the test body does not run, but
        // TearDown still does, so it must cope with an empty holder_.
        if (!failure.empty()) GTEST_SKIP() << failure;
        vlnwindow::SetResourceFolder(std::string(VLN_STAGE_DIR) + "/Skins/Window");
        mapwnd_test::InstallView(&fv_);
        mapwnd_test::InstallFrame(&ff_, &fv_);
        mapwnd_test::InstallWindowObject(&fw_);
        // Closes the circle a drag takes: the window calls Frame.SetPosition, and the fake frame
        // hands the position back to the window.
        ff_.onPosition = [this](int32_t lon, int32_t lat) {
            if (win()) win()->SetPosition(lon, lat);
        };
    }
    void TearDown() override {
        // The hook may refer to a test's local variables, so it goes first; the window goes while
        // its resource folder is still set.
        vlnwindow::CPopupMenu::SetShownHookForTesting(nullptr);
        holder_.reset();
        vlnwindow::SetResourceFolder("");
    }

    CSubMapWindow* win() const { return holder_ ? holder_->window() : nullptr; }

    // The window object and the frame are connected before Create. The window is 200 by 200 with
    // its corner at (100,100), which the expected rectangles build on. The frame's log is cleared
    // last, so tests see just the calls they cause.
    void Make(bool show = true) {
        holder_ = std::make_unique<CSubMapWindowHolder>();
        holder_->SetWindowObject(fw_.object.Get());
        ASSERT_TRUE(holder_->ConnectFrame(ff_.frame.Get()));
        ASSERT_TRUE(holder_->Create(nullptr, Rect{100, 100, 300, 300}));
        if (show) win()->ShowWindow();
        vlnwindow_test::PumpBriefly();
        ff_.frame->Clear();
    }

    std::u16string Setting(const char16_t* section, const char16_t* name) {
        std::u16string v;
        vlnwindow::ProfileReadString(ff_.frame.Get(), section, name, &v);
        return v;
    }

    FakeView fv_;
    FakeFrame ff_;
    FakeWindowObject fw_;
    std::unique_ptr<CSubMapWindowHolder> holder_;
};

// The given position counts only when both parts are non-zero and a stored setting exists: with
// latitude 0 the stored 10,20 is used, and with no setting or an unreadable one the built-in
// position and scale 12500 apply.
TEST_F(SubMapWindowGui, TheStartUsesTheStoredScaleAndTheGivenPositionOrTheBuiltInOnes) {
    struct Case {
        int32_t startLon, startLat;
        const char16_t* stored;
        int32_t lon, lat, scale;
    } cases[] = {
        {1000, 2000, u"10,20,25000", 1000, 2000, 25000},
        {1000, 0, u"10,20,25000", 10, 20, 25000},
        {1000, 2000, nullptr, vlnwindow::kSubDefaultLongitude, vlnwindow::kSubDefaultLatitude, 12500},
        {0, 0, u"x", vlnwindow::kSubDefaultLongitude, vlnwindow::kSubDefaultLatitude, 12500},
    };
    for (const Case& c : cases) {
        // The previous window goes before the store is replaced, so anything it saves on its way
        // out cannot end up in the store this case starts from.
        holder_.reset();
        ff_.profile = com::Make<core::CProfile>();
        ff_.frame->props[u"Profile"] = com::Variant(ff_.profile->Dispatch());
        fw_.object->props[u"StartLon"] = com::Variant(c.startLon);
        fw_.object->props[u"StartLat"] = com::Variant(c.startLat);
        // Set in each case and expected in none: the overview must not take the window object's
        // scale.
        fw_.object->props[u"StartScale"] = com::Variant(int32_t{3125});
        if (c.stored) vlnwindow::ProfileWrite(ff_.frame.Get(), u"Map", u"SubMapWindowPosition", c.stored);
        Make(false);
        EXPECT_EQ(win()->Longitude(), c.lon);
        EXPECT_EQ(win()->Latitude(), c.lat);
        EXPECT_EQ(win()->RealScale(), c.scale);
        EXPECT_EQ(com::ToI4(fv_.view->props[u"RealScale"]), c.scale);
        // The overview shows no L gauge.
        EXPECT_EQ(fv_.view->props.count(u"LGage"), 1u);
        // Indexing props would add a missing entry, which is why the count is checked before the
        // value.
        EXPECT_FALSE(com::ToBool(fv_.view->props[u"LGage"]));
    }
}

TEST_F(SubMapWindowGui, PressingTheCloseBoxSlidingOffAndReleasingDoesNotClose) {
    Make();
    const Rect box = win()->closeBox().rect;
    EXPECT_EQ(box, (Rect{185, 3, 194, 12}));
    win()->OnLeftButtonDown(box.left + 2, box.top + 2);
    EXPECT_EQ(win()->closeBox().state, 2);
    win()->OnMouseMove(100, 100);
    EXPECT_EQ(win()->closeBox().state, 0);
    win()->OnLeftButtonUp(100, 100);
    // Lets posted messages arrive first; without this the empty log could just mean that the
    // request was still queued.
    vlnwindow_test::PumpBriefly();
    EXPECT_TRUE(ff_.frame->CallsOf("StopPlugin").empty());
    // Nor does the aborted press glide the map.
    EXPECT_FALSE(win()->TimerRunning(CSubMapWindow::kGlideTimer));

    win()->OnLeftButtonDown(box.left + 2, box.top + 2);
    // Released inside the box, the same press does close, which shows that the empty log above
    // came from sliding off.
    win()->OnLeftButtonUp(box.left + 2, box.top + 2);
    vlnwindow_test::PumpBriefly();
    EXPECT_EQ(ff_.frame->CallsOf("StopPlugin"), (std::vector<std::string>{"StopPlugin(SubM)"}));
}

TEST_F(SubMapWindowGui, ResizingStopsAt200And400) {
    Make();
    const Rect grip = win()->sizeGrip();
    EXPECT_EQ(grip, (Rect{186, 186, 199, 199}));
    // Out to far beyond the largest size.
    win()->OnLeftButtonDown(grip.left + 5, grip.top + 5);
    ASSERT_TRUE(win()->resizing());
    // The pointer is 595 past the press, which would make 795 a side; the limit of 400 puts the
    // corner at 500.
    win()->OnMouseMove(grip.left + 600, grip.top + 600);
    EXPECT_EQ(win()->rubberRect(), (Rect{100, 100, 500, 500}));
    EXPECT_TRUE(win()->redrawPending());
    // Nothing more until the map has been drawn.
    win()->OnMouseMove(grip.left + 50, grip.top + 50);
    EXPECT_EQ(win()->rubberRect(), (Rect{100, 100, 500, 500}));
    win()->OnLeftButtonUp(grip.left + 700, grip.top + 700);
    EXPECT_FALSE(win()->resizing());
    EXPECT_EQ(win()->windowRect(), (Rect{100, 100, 500, 500}));
    EXPECT_EQ(win()->ViewRect(), (Rect{6, 13, 394, 386}));
    // In to far below the smallest size.
    const Rect grip2 = win()->sizeGrip();
    win()->OnLeftButtonDown(grip2.left + 5, grip2.top + 5);
    // No move comes in between, so the release alone must apply the size: 400 - 605 is negative
    // and is raised to 200, with the top left corner kept.
    win()->OnLeftButtonUp(grip2.left - 600, grip2.top - 600);
    EXPECT_EQ(win()->windowRect(), (Rect{100, 100, 300, 300}));
    // GTK reports the new size only after its events have been handled.
    vlnwindow_test::PumpBriefly();
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(win()->Widget()), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
    // The caption moves the window with the pointer.
    win()->OnLeftButtonDown(50, 5);
    win()->OnMouseMove(80, 25);
    win()->OnLeftButtonUp(80, 25);
    // The pointer moved by (30,20), and so do both corners.
    EXPECT_EQ(win()->windowRect(), (Rect{130, 120, 330, 320}));
    EXPECT_TRUE(ff_.frame->CallsOf("SetPosition").empty());
}

TEST_F(SubMapWindowGui, DraggingMovesTheFrameButNeverWritesGlobal) {
    Make();
    ff_.global->Clear();
    // The drawn area is (8,15)-(192,184); its middle (100,99) is the centre.
    win()->OnLeftButtonDown(50, 50);
    // Ten pixels to the right at the fake view's 10 units a pixel bring the centre 100 units west.
    win()->OnMouseMove(60, 50);
    win()->OnLeftButtonUp(60, 50);
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition"),
              (std::vector<std::string>{"SetPosition(," + std::to_string(vlnwindow::kSubDefaultLongitude - 100) + "," +
                                        std::to_string(vlnwindow::kSubDefaultLatitude) + ")"}));
    win()->SetRealScale(25000);
    win()->RepaintNow();
    vlnwindow_test::PumpBriefly();
    // Puts and method calls are logged but gets are not, so an empty log means that nothing was
    // written or called.
    EXPECT_TRUE(ff_.global->calls.empty());
    // Its painting frames the main map's range.
    ASSERT_FALSE(fw_.object->CallsOf("GetMapRange").empty());
    EXPECT_EQ(fw_.object->CallsOf("GetMapRange").back().rfind("GetMapRange(MapWindow,", 0), 0u);
    // Its scale menu changes only its own scale.
    loop::Post(win()->messageWindow(), 1025 + 5, 0, 0);
    vlnwindow_test::PumpBriefly();
    // One entry, from the menu command: the direct SetRealScale(25000) above changed the window
    // without going through the frame.
    EXPECT_EQ(ff_.frame->CallsOf("SetRealScale"), (std::vector<std::string>{"SetRealScale(SubMapWindow,25000)"}));
}

TEST_F(SubMapWindowGui, HidingAndDestroyingSaveThePlaceThePositionAndTheVisibility) {
    Make();
    win()->SetPosition(111, 222);
    win()->SetRealScale(50000);
    win()->HideWindow();
    EXPECT_FALSE(win()->shown());
    EXPECT_FALSE(win()->IsVisible());
    // Longitude, latitude and scale, in the order the start reads them back.
    EXPECT_EQ(Setting(u"Map", u"SubMapWindowPosition"), u"111,222,50000");
    Rect stored;
    ASSERT_EQ(vlnwindow::ProfileReadRect(ff_.frame.Get(), u"window", u"SubMapWindow", &stored), S_OK);
    EXPECT_EQ(stored, (Rect{100, 100, 300, 300}));
    // Drops the reloads made so far, so that the count below belongs to ShowWindow.
    fv_.view->Clear();
    win()->ShowWindow();
    EXPECT_TRUE(win()->shown());
    EXPECT_EQ(fv_.view->CallsOf("Reload").size(), 1u);
    holder_->Destroy();
    // The window had been shown again before Destroy, so it is saved as visible.
    EXPECT_EQ(Setting(u"window", u"SubMapVisible"), u"-1");
}

}  // namespace

namespace {

TEST_F(SubMapWindowGui, TheRightButtonDragsAndOpensTheScaleMenuOnTheMapOnly) {
    Make();
    int shown = 0;
    vlnwindow::CPopupMenu::SetShownHookForTesting([&shown](vlnwindow::CPopupMenu& menu) {
        ++shown;
        // The hook runs just before the menu enters its own loop, which blocks the release below.
        // The cancel is therefore queued to run inside that loop; without it the test would hang.
        g_idle_add(
            [](gpointer m) {
                gtk_menu_shell_cancel(GTK_MENU_SHELL(static_cast<vlnwindow::CPopupMenu*>(m)->Handle()));
                return G_SOURCE_REMOVE;
            },
            &menu);
    });
    // On the caption: nothing.
    win()->OnOtherButtonDown(3, 50, 5);
    win()->OnOtherButtonUp(3, 50, 5);
    EXPECT_EQ(shown, 0);
    // On the map: a drag, released off the map, then the menu.
    win()->OnOtherButtonDown(3, 50, 50);
    win()->OnMouseMove(70, 50);
    // Released at y = 5, on the caption: where the press began decides, not where it ends.
    win()->OnOtherButtonUp(3, 70, 5);
    vlnwindow::CPopupMenu::SetShownHookForTesting(nullptr);
    EXPECT_FALSE(win()->dragging());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").size(), 1u);
    ASSERT_NE(win()->scaleMenu(), nullptr);
    // No scale was stored, so the window started with the built-in 12500 and its entry carries the
    // mark.
    EXPECT_TRUE(win()->scaleMenu()->IsChecked(1025 + 4));  // 1/12,500
}

}  // namespace
