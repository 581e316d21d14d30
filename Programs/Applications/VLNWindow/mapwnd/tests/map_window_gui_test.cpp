// The map window in a real GTK window with a fake frame, window object and view: dragging,
// the click glide, the right-button drag and the context menu, the menu's enabling, the start
// position, the wheel and the drawn border.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindow.h"
#include "Programs/Applications/VLNWindow/mapwnd/MapWindow.h"
#include "Programs/Applications/VLNWindow/mapwnd/tests/mapwnd_fakes.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"

namespace {

using mapwnd_test::FakeFrame;
using mapwnd_test::FakeView;
using mapwnd_test::FakeWindowObject;
using vlnwindow::CMapWindow;
using vlnwindow::CMapWindowHolder;
using vlnwindow::CPopupMenu;

// The tests give expected positions as offsets from this centre. At 10 units a pixel, 100 pixels
// to the right is L + 1000 and 30 pixels up is B + 300: longitude grows to the right, latitude
// upwards.
constexpr int32_t L = vlnwindow::kDefaultLongitude;
constexpr int32_t B = vlnwindow::kDefaultLatitude;

// Gives the text the fake frame records for a SetPosition call, so tests can compare whole call
// lists. The first argument is empty, hence the comma right after the bracket.
std::string Pos(int32_t lon, int32_t lat) { return "SetPosition(," + std::to_string(lon) + "," + std::to_string(lat) + ")"; }

// What the simulated user does with a menu once it is on the screen.
struct MenuUser {
    // Menus opened since SetUp, counted by the shown hook.
    int shown = 0;
    uint32_t choose = 0;  // 0: dismiss
};
// Global because the idle callback gets a single pointer, and that one carries the menu.
MenuUser g_user;

// Runs once from the main loop for each menu shown and either activates the chosen item or cancels
// the menu.
gboolean ActOnMenu(gpointer data) {
    auto* menu = static_cast<CPopupMenu*>(data);
    // A command the menu has no item for yields null as well, so the menu is then cancelled just
    // as with 0.
    GtkWidget* item = g_user.choose ? menu->ItemWidget(g_user.choose) : nullptr;
    if (item)
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->Handle()), item, TRUE);
    else
        gtk_menu_shell_cancel(GTK_MENU_SHELL(menu->Handle()));
    return G_SOURCE_REMOVE;
}

// Puts a map window among fakes inside a real GTK top-level window. SetUp installs the fakes and
// the echo from frame to window; a test then adjusts the fakes' properties and calls Make, which
// creates the window from them. After that it drives the window's handlers and compares the calls
// the fake frame recorded.
class MapWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = vlnwindow_test::StartGui();
        if (!failure.empty()) GTEST_SKIP() << failure;
        vlnwindow::SetResourceFolder(std::string(VLN_STAGE_DIR) + "/Skins/Window");
        // The global outlives a test, so the count and the choice start afresh here.
        g_user = MenuUser();
        // The hook only queues ActOnMenu, so the menu is operated on from the loop after the hook
        // has returned, not in the middle of being shown.
        CPopupMenu::SetShownHookForTesting([](CPopupMenu& menu) {
            ++g_user.shown;
            g_idle_add(ActOnMenu, &menu);
        });
        mapwnd_test::InstallView(&fv_);
        mapwnd_test::InstallFrame(&ff_, &fv_);
        mapwnd_test::InstallWindowObject(&fw_);
        // The frame hands position and scale back as its events would.
        ff_.onPosition = [this](int32_t lon, int32_t lat) {
            // Closes the circle: the window asks the frame for a position, the frame hands it
            // back, and only then does the centre move. win() is null while no holder exists, and
            // such calls are dropped.
            if (win()) win()->SetPosition(lon, lat);
        };
        ff_.onScale = [this](const std::u16string& id, int32_t scale) {
            // Scales meant for another window id are ignored.
            if (win() && id == u"MapWindow") win()->SetRealScale(scale);
        };
        top_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(top_), fixed_);
        gtk_window_move(GTK_WINDOW(top_), 0, 0);
        gtk_window_set_default_size(GTK_WINDOW(top_), 400, 300);
    }
    void TearDown() override {
        // The hook is static, so it would otherwise stay in force for later tests.
        CPopupMenu::SetShownHookForTesting(nullptr);
        // The map window goes first, while the GTK container it was created in still exists.
        holder_.reset();
        // TearDown also runs when SetUp skipped the test; top_ is then still null.
        if (top_) gtk_widget_destroy(top_);
        vlnwindow::SetResourceFolder("");
    }

    // Null before Make and again once the holder has been reset.
    CMapWindow* win() const { return holder_ ? holder_->window() : nullptr; }

    // Creates and shows the map window. The window object and the frame are connected before
    // Create, because the start position is taken from them; whatever a test wants to influence
    // the start must therefore be set before this call.
    void Make() {
        holder_ = std::make_unique<CMapWindowHolder>();
        holder_->SetWindowObject(fw_.object.Get());
        ASSERT_TRUE(holder_->ConnectFrame(ff_.frame.Get()));
        ASSERT_TRUE(holder_->Create(fixed_, vlnwindow::Rect{0, 0, 400, 300}));
        gtk_widget_show_all(top_);
        vlnwindow_test::PumpBriefly();
        // Glides are timed by now_, which stands still until a test advances it, so their
        // intermediate positions are exact.
        win()->SetClockForTesting([this] { return now_; });
        // Drops the calls made during creation, so a test sees only those it causes itself.
        ff_.frame->Clear();
    }

    // Calls the mouse handlers directly, without GTK events. Without a target there is no move
    // between press and release, which makes it a click; with one, a single move to the target
    // comes first and the release happens there, which makes it a drag.
    void Click(unsigned button, int32_t x0, int32_t y0, std::optional<std::pair<int32_t, int32_t>> to = {},
               unsigned state = 0) {
        win()->OnButtonDown(button, x0, y0, state);
        int32_t x = x0, y = y0;
        if (to) {
            x = to->first;
            y = to->second;
            win()->OnMouseMove(x, y);
        }
        win()->OnButtonUp(button, x, y, state);
    }

    FakeView fv_;
    FakeFrame ff_;
    FakeWindowObject fw_;
    GtkWidget* top_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    std::unique_ptr<CMapWindowHolder> holder_;
    // Milliseconds, read by the window through the clock that Make installs.
    uint32_t now_ = 5000;
};

TEST_F(MapWindowGui, DragKeepsTheGrabbedPointUnderThePointer) {
    Make();
    // The drawn area is (2,2)-(398,298): its middle (200,150) is the centre; 10 units a pixel.
    win()->OnButtonDown(1, 100, 100, 0);
    EXPECT_TRUE(win()->dragging());
    EXPECT_EQ(win()->cursor(), vlnwindow::kCursorDragging);
    // Measured from the grab at (100,100): 30 pixels right and 20 up give L - 300 and B - 200. The
    // next move adds 10 pixels to the right, and the release at the same point adds no further
    // call.
    win()->OnMouseMove(130, 80);
    win()->OnMouseMove(140, 80);
    win()->OnButtonUp(1, 140, 80, 0);
    // 40 pixels right and 20 up: the centre goes 400 west and 200 south.
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition"),
              (std::vector<std::string>{Pos(L - 300, B - 200), Pos(L - 400, B - 200)}));
    EXPECT_EQ(win()->Longitude(), L - 400);
    // Global follows the map window.
    EXPECT_EQ(com::ToI4(ff_.global->props[u"Longitude"]), L - 400);
    EXPECT_FALSE(win()->dragging());
    // A release after a drag must not start the glide that a click starts.
    EXPECT_FALSE(win()->TimerRunning(CMapWindow::kGlideTimer));

    // A scale the view suggests during a drag: taken, and the grab is taken again under the
    // pointer, so the next move starts from there.
    int32_t ox = 0, oy = 0;
    win()->ClientToScreen(&ox, &oy);
    // The pointer is given in screen coordinates and deliberately differs from the press below at
    // (100,100). That tells the two grabs apart: had the old one been kept, the move to (150,150)
    // would shift the centre by 500 units each way.
    win()->SetPointerForTesting([ox, oy](vlnwindow::Point* p) {
        *p = vlnwindow::Point{ox + 150, oy + 150};
        return true;
    });
    win()->OnButtonDown(1, 100, 100, 0);
    // Scale id 3 stands for 6250, one step above the 3125 the window started with.
    com::Variant id(int32_t{3});
    ASSERT_EQ(com::DispPtr(win()->Dispatch()).Invoke1(u"OnSuggestScale", &id), S_OK);
    EXPECT_EQ(win()->RealScale(), 6250);
    ff_.frame->Clear();
    win()->OnMouseMove(150, 150);
    // The pointer is exactly on the new grab point, so the window may either stay silent or report
    // the unchanged centre.
    EXPECT_TRUE(ff_.frame->CallsOf("SetPosition").empty() ||
                ff_.frame->CallsOf("SetPosition") == (std::vector<std::string>{Pos(L - 400, B - 200)}));
    win()->OnMouseMove(160, 150);
    // 10 pixels beyond the new grab point move the centre 100 west, from L - 400 to L - 500. The
    // fake view keeps 10 units a pixel at this scale too.
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").back(), Pos(L - 500, B - 200));
    win()->OnButtonUp(1, 160, 150, 0);
    // The window goes: its view lets the sink go.
    holder_.reset();
    EXPECT_FALSE(fv_.sink);
}

// A pointer or wheel event as X would deliver it to the widget's window.
void SendEvent(GtkWidget* widget, GdkEventType type, double x, double y, guint button, guint state = 0) {
    // The widget must be realized by now, since it has no GdkWindow before that.
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkEvent* e = gdk_event_new(type);
    // GdkEvent is a union, so only the members belonging to the given type may be filled in.
    if (type == GDK_MOTION_NOTIFY) {
        // The event owns a reference to its window, which gdk_event_free releases; the extra
        // reference here balances that.
        e->motion.window = GDK_WINDOW(g_object_ref(window));
        e->motion.x = x;
        e->motion.y = y;
        e->motion.state = state;
    } else if (type == GDK_SCROLL) {
        e->scroll.window = GDK_WINDOW(g_object_ref(window));
        e->scroll.x = x;
        e->scroll.y = y;
        // For scrolling, the button argument carries the direction in X's numbering: 4 is up, and
        // other values count as down.
        e->scroll.direction = button == 4 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
        e->scroll.state = state;
    } else {
        e->button.window = GDK_WINDOW(g_object_ref(window));
        e->button.x = x;
        e->button.y = y;
        e->button.button = button;
        e->button.state = state;
    }
    // GTK looks up grabs by the event's device, so the event needs the seat's pointer.
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    // Dispatches at once, without waiting for the loop, so callers can check the result on the
    // next line.
    gtk_main_do_event(e);
    gdk_event_free(e);
}

// Checks the wiring from GTK signals to the handlers that the other tests call directly.
TEST_F(MapWindowGui, TheWidgetsEventsDriveDragAndWheel) {
    Make();
    GtkWidget* w = win()->EventWidget();
    SendEvent(w, GDK_BUTTON_PRESS, 100, 100, 1);
    EXPECT_TRUE(win()->dragging());
    // The press also takes the keyboard focus, which the scroll event further down depends on: the
    // window accepts the wheel only when focused.
    EXPECT_TRUE(win()->HasFocus());
    SendEvent(w, GDK_MOTION_NOTIFY, 110, 100, 0, GDK_BUTTON1_MASK);
    SendEvent(w, GDK_BUTTON_RELEASE, 110, 100, 1, GDK_BUTTON1_MASK);
    EXPECT_FALSE(win()->dragging());
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition"), (std::vector<std::string>{Pos(L - 100, B)}));
    SendEvent(w, GDK_SCROLL, 100, 100, 4);
    // One notch up goes one scale coarser, from 3125 to 6250.
    EXPECT_EQ(ff_.frame->CallsOf("SetRealScale"), (std::vector<std::string>{"SetRealScale(MapWindow,6250)"}));
}

TEST_F(MapWindowGui, AClickGlidesToThePointInOneSecondAndTheSmallestDragDoesNot) {
    Make();
    // (300,150) lies 100 pixels right of the middle, so the glide's target is L + 1000. The click
    // itself moves nothing; the first position comes with a timer tick.
    Click(1, 300, 150);
    ASSERT_TRUE(win()->TimerRunning(CMapWindow::kGlideTimer));
    EXPECT_TRUE(ff_.frame->CallsOf("SetPosition").empty());
    now_ += 500;
    win()->FireTimerForTesting(CMapWindow::kGlideTimer);
    // Half the time: cos(pi/4) of the way (an ease-out).
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").back(), Pos(L + 707, B));
    now_ += 500;
    win()->FireTimerForTesting(CMapWindow::kGlideTimer);
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").back(), Pos(L + 1000, B));
    // At exactly 1000 ms the target is reached but the timer still runs. It ends with the first
    // tick after that, here at 1050 ms, and the last position reported is still the target.
    EXPECT_TRUE(win()->TimerRunning(CMapWindow::kGlideTimer));
    now_ += 50;
    win()->FireTimerForTesting(CMapWindow::kGlideTimer);
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").back(), Pos(L + 1000, B));
    EXPECT_FALSE(win()->TimerRunning(CMapWindow::kGlideTimer));

    ff_.frame->Clear();
    // Moving by a single pixel already makes it a drag: one position call and no glide.
    Click(1, 300, 150, std::make_pair(301, 150));
    EXPECT_FALSE(win()->TimerRunning(CMapWindow::kGlideTimer));
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition").size(), 1u);
}

TEST_F(MapWindowGui, CtrlClickAddsASpotOnlyWithASpotPlugin) {
    Make();
    Click(1, 210, 150, {}, GDK_CONTROL_MASK);
    // No plug-in takes spots: a plain click.
    EXPECT_TRUE(ff_.frame->CallsOf("AddSpot").empty());
    EXPECT_TRUE(win()->TimerRunning(CMapWindow::kGlideTimer));
    // Well past the glide's one second, so this tick ends it and the second click starts without a
    // running timer.
    now_ += 2000;
    win()->FireTimerForTesting(CMapWindow::kGlideTimer);
    fw_.spotPlugin = u"Route";
    // Read afresh, because the glide of the first click moves the centre. The spot is expected 10
    // pixels, or 100 units, east of wherever the centre is now.
    const int32_t lon = win()->Longitude();
    Click(1, 210, 150, {}, GDK_CONTROL_MASK);
    EXPECT_EQ(ff_.frame->CallsOf("AddSpot"),
              (std::vector<std::string>{"AddSpot(Route," + std::to_string(lon + 100) + "," + std::to_string(B) + ")"}));
    // Adding a spot replaces the glide; the map stays where it is.
    EXPECT_FALSE(win()->TimerRunning(CMapWindow::kGlideTimer));
}

TEST_F(MapWindowGui, ARightDragMovesTheMapThenOpensTheMenuAtTheRelease) {
    Make();
    Click(3, 100, 100, std::make_pair(120, 100));
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition"), (std::vector<std::string>{Pos(L - 200, B)}));
    EXPECT_EQ(g_user.shown, 1);
    EXPECT_FALSE(win()->buttonDown());
    // The clicked position is the one under the release point (the centre has moved by then).
    EXPECT_EQ(win()->clickedLongitude(), L - 200 - 800);
    // Id 2 is the scale 3125, whose menu command is 1025 + 2 = 1027.
    EXPECT_EQ(win()->clickedScaleId(), 2);
}

// The order of the menu's commands from top to bottom.
std::vector<uint32_t> MenuOrder(CPopupMenu* menu) {
    // Walks the menu's children in their order and finds each one's command by asking the menu for
    // the widget of every id in the range. A child that belongs to none of these ids is left out.
    std::vector<uint32_t> order;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu->Handle()));
    for (GList* l = children; l; l = l->next)
        for (uint32_t c = 1025; c <= 1074; ++c)
            if (menu->ItemWidget(c) == l->data) order.push_back(c);
    // Only the list belongs to the caller; the widgets in it remain the menu's.
    g_list_free(children);
    return order;
}

TEST_F(MapWindowGui, TheContextMenuIsEnabledByMaskBackHistoryAndConnection) {
    Make();
    // The scale mask enables the scales of its bits and goes to the window object.
    DISPID id = 0;
    // The sink is reached by name here, and the name must resolve to this fixed dispatch id.
    ASSERT_EQ(com::DispPtr(win()->Dispatch()).GetIDOfName(u"OnCompleteScaleMask", &id), S_OK);
    EXPECT_EQ(id, 1003);
    // 0x5 has bits 0 and 2 set, so 1025 and 1027 are enabled and 1026 between them is not.
    com::Variant mask(int32_t{0x5});
    ASSERT_EQ(com::DispPtr(win()->Dispatch()).Invoke1(u"OnCompleteScaleMask", &mask), S_OK);
    EXPECT_EQ(fw_.object->CallsOf("OnChangedScaleMask"), (std::vector<std::string>{"OnChangedScaleMask(5)"}));

    // Off-line: the logo entry is off without asking the map module; no history.
    ff_.existLogo = true;
    Click(3, 200, 150);
    // The same menu object serves the later openings too; each right click brings its entries up
    // to date, so the pointer stays in use below.
    CPopupMenu* menu = win()->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsEnabled(1025));
    EXPECT_FALSE(menu->IsEnabled(1026));
    EXPECT_TRUE(menu->IsEnabled(1027));
    EXPECT_TRUE(menu->IsChecked(1027));  // 1/3,125
    EXPECT_FALSE(menu->IsEnabled(vlnwindow::kMenuLogoInfo));
    EXPECT_TRUE(ff_.frame->CallsOf("ExistLogo").empty());
    EXPECT_FALSE(menu->IsEnabled(vlnwindow::kMenuAddSpot));
    EXPECT_FALSE(menu->IsEnabled(vlnwindow::kMenuBack));  // previous position 0,0
    EXPECT_FALSE(menu->HasItem(vlnwindow::kSepBeforeHistory));
    EXPECT_FALSE(menu->IsEnabled(vlnwindow::kMenuHistoryHeading));

    // On-line with a logo there, a spot plug-in, a previous position and three active spots.
    ff_.net->props[u"bOnLine"] = com::Variant(true);
    fw_.spotPlugin = u"Bookmark";
    // The latitude stays 0. One coordinate other than 0 is enough to count as a previous position,
    // and it differs from the centre, so going back is enabled.
    ff_.global->props[u"PrevLongitude"] = com::Variant(int32_t{L + 5});
    ff_.spots = {{1, u"A"}, {2, u"B"}, {3, u"C"}};
    Click(3, 200, 150);
    EXPECT_TRUE(menu->IsEnabled(vlnwindow::kMenuLogoInfo));
    EXPECT_EQ(ff_.frame->CallsOf("ExistLogo").size(), 1u);
    EXPECT_TRUE(menu->IsEnabled(vlnwindow::kMenuAddSpot));
    EXPECT_TRUE(menu->IsEnabled(vlnwindow::kMenuBack));
    EXPECT_TRUE(menu->IsEnabled(vlnwindow::kMenuHistoryHeading));
    std::vector<uint32_t> expected = {1043, 1068, 1042, 1069};
    // The scales run from the coarsest, 1038, at the top down to 1025.
    for (uint32_t c = 1038; c >= 1025; --c) expected.push_back(c);
    // History entries are numbered from 1046 in the order of the spots but listed in reverse, so
    // the third spot, 1048, stands above the first.
    for (uint32_t c : {1070u, 1045u, 1074u, 1048u, 1047u, 1046u, 1044u, 1071u, 1067u, 1072u, 1041u, 1073u, 1040u})
        expected.push_back(c);
    EXPECT_EQ(MenuOrder(menu), expected);

    // The previous position equal to the centre: no way back; a shorter history replaces the
    // old entries.
    ff_.global->props[u"PrevLongitude"] = com::Variant(int32_t{L});
    ff_.global->props[u"PrevLatitude"] = com::Variant(int32_t{B});
    // One spot needs only 1046; the entries 1047 and 1048 of the previous opening have to
    // disappear.
    ff_.spots = {{9, u"Z"}};
    Click(3, 200, 150);
    EXPECT_FALSE(menu->IsEnabled(vlnwindow::kMenuBack));
    EXPECT_TRUE(menu->HasItem(1046));
    EXPECT_FALSE(menu->HasItem(1047));
    EXPECT_FALSE(menu->HasItem(1048));

    // Choosing a history entry jumps there as an active spot.
    ff_.spots = {{1, u"A"}, {2, u"B"}};
    // 1046 + 1 is the second history entry, so the call must carry the 2 and the B of the second
    // spot.
    g_user.choose = 1047;
    ff_.frame->Clear();
    Click(3, 200, 150);
    vlnwindow_test::PumpBriefly();
    EXPECT_EQ(ff_.frame->CallsOf("SetActiveSpot"), (std::vector<std::string>{"SetActiveSpot(,2,1000,B)"}));
}

TEST_F(MapWindowGui, ScaleEntriesAndTheOtherCommandsReachTheFrame) {
    Make();
    struct Case {
        // Scale commands are 1025 plus the scale id. The values fit a doubling per id: 3125 at id
        // 2 becomes 3125 * 2^11 = 6400000 at id 13.
        uint32_t command;
        std::string call;
    } cases[] = {
        {1025 + 13, "SetRealScale(MapWindow,6400000)"},
        {1025, "SetRealScale(MapWindow,781)"},
        {vlnwindow::kMenuMapPrint, "StartPlugin(Print)"},
        {vlnwindow::kMenuMapCopy, "StartPlugin(MCopy)"},
    };
    for (const Case& c : cases) {
        ff_.frame->Clear();
        // The command number is the message itself. Post only queues it, so the loop has to be
        // pumped before the calls are compared.
        loop::Post(win()->messageWindow(), c.command, c.command, 0);
        vlnwindow_test::PumpBriefly();
        // Compares the complete log, so an additional call of any kind fails the case.
        EXPECT_EQ(ff_.frame->calls, (std::vector<std::string>{c.call})) << c.command;
    }
    // Home: the home position as an active spot, then its scale.
    ff_.home->props[u"Longitude"] = com::Variant(int32_t{11});
    ff_.home->props[u"Latitude"] = com::Variant(int32_t{22});
    ff_.home->props[u"RealScale"] = com::Variant(int32_t{25000});
    ff_.frame->Clear();
    loop::Post(win()->messageWindow(), vlnwindow::kMenuHome, 0, 0);
    vlnwindow_test::PumpBriefly();
    EXPECT_EQ(ff_.frame->calls, (std::vector<std::string>{"SetActiveSpot(,11,22,ホームポジション)",
                                                          "SetRealScale(MapWindow,25000)"}));
}

TEST_F(MapWindowGui, TheStartPositionFallsBackToTheSettingThenTheBuiltInOne) {
    // The window object's start counts only with a scale other than 0: the second case has a
    // position but scale 0 and takes the stored 10,20,30. With nothing stored, or with only two of
    // the three numbers as in the last case, the built-in start applies.
    struct Case {
        int32_t lon, lat, scale;
        const char16_t* stored;
        int32_t wantLon, wantLat, wantScale;
    } cases[] = {
        {1000, 2000, 6250, u"10,20,30", 1000, 2000, 6250},
        {1000, 2000, 0, u"10,20,30", 10, 20, 30},
        {1000, 2000, 0, nullptr, L, B, 3125},
        {0, 0, 0, u"10,20", L, B, 3125},
    };
    for (const Case& c : cases) {
        // The previous case's window is gone before the profile it was connected to is exchanged.
        holder_.reset();
        // A fresh profile for each case, so the third one really finds nothing stored.
        ff_.profile = com::Make<core::CProfile>();
        ff_.frame->props[u"Profile"] = com::Variant(ff_.profile->Dispatch());
        fw_.object->props[u"StartLon"] = com::Variant(c.lon);
        fw_.object->props[u"StartLat"] = com::Variant(c.lat);
        fw_.object->props[u"StartScale"] = com::Variant(c.scale);
        // Written before Make, because the window reads the setting while it is being created.
        if (c.stored) vlnwindow::ProfileWrite(ff_.frame.Get(), u"Map", u"MapWindowPosition", c.stored);
        Make();
        EXPECT_EQ(win()->Longitude(), c.wantLon);
        EXPECT_EQ(win()->Latitude(), c.wantLat);
        EXPECT_EQ(win()->RealScale(), c.wantScale);
        // The start must also have reached the view and the global object, not just the window.
        EXPECT_EQ(com::ToI4(fv_.view->props[u"Longitude"]), c.wantLon);
        EXPECT_EQ(com::ToI4(ff_.global->props[u"RealScale"]), c.wantScale);
    }
}

TEST_F(MapWindowGui, TheWheelZoomsOrWithShiftScrollsOnlyWithTheFocus) {
    Make();
    // A delta of 120 is one notch. With Shift alone a notch scrolls 30 pixels, or 300 units, so
    // -240 goes 600 south. Control together with Shift zooms as if neither were held.
    struct Case {
        int32_t delta;
        unsigned state;
        std::string call;
    } cases[] = {
        {120, 0, "SetRealScale(MapWindow,6250)"},
        {-120, 0, "SetRealScale(MapWindow,1562)"},
        {120, GDK_CONTROL_MASK, "SetRealScale(MapWindow,6250)"},
        {120, GDK_SHIFT_MASK, Pos(L, B + 300)},
        {-240, GDK_SHIFT_MASK, Pos(L, B - 600)},
        {120, GDK_SHIFT_MASK | GDK_CONTROL_MASK, "SetRealScale(MapWindow,6250)"},
    };
    // Without the echo the window never moves or rescales, so every case starts from L, B and 3125
    // and does not depend on the one before.
    ff_.onScale = nullptr;
    ff_.onPosition = nullptr;
    gtk_window_set_focus(GTK_WINDOW(top_), nullptr);
    // False tells the caller that the wheel was not taken.
    EXPECT_FALSE(win()->OnWheel(120, 0));
    EXPECT_TRUE(ff_.frame->calls.empty());
    win()->Focus();
    ASSERT_TRUE(win()->HasFocus());
    for (const Case& c : cases) {
        ff_.frame->Clear();
        EXPECT_TRUE(win()->OnWheel(c.delta, c.state));
        EXPECT_EQ(ff_.frame->calls, (std::vector<std::string>{c.call})) << c.delta << " " << c.state;
    }
    // The arrow keys: 30 pixels, one coordinate each.
    ff_.frame->Clear();
    EXPECT_TRUE(win()->OnKey(GDK_KEY_Left));
    EXPECT_TRUE(win()->OnKey(GDK_KEY_Down));
    EXPECT_FALSE(win()->OnKey(GDK_KEY_a));
    // The second position still has longitude L, because with the echo off the first key did not
    // move the centre.
    EXPECT_EQ(ff_.frame->calls, (std::vector<std::string>{Pos(L - 300, B), Pos(L, B - 300)}));
}

TEST_F(MapWindowGui, ContinuousScrollingMovesOnlyWhileThePointerIsOnTheMap) {
    Make();
    int32_t ox = 0, oy = 0;
    win()->ClientToScreen(&ox, &oy);
    vlnwindow::Point pointer{ox + 200, oy + 150};
    // Captured by reference, so assigning to pointer below moves the simulated mouse.
    win()->SetPointerForTesting([&pointer](vlnwindow::Point* p) {
        *p = pointer;
        return true;
    });
    // The release of the middle button is what starts and stops this mode; no press is needed.
    win()->OnButtonUp(2, 200, 150, 0);
    ASSERT_TRUE(win()->scrolling());
    ASSERT_NE(win()->grabber()->Widget(), nullptr);
    // On the grabber window (the grab point) and outside the window: nothing moves.
    win()->FireTimerForTesting(CMapWindow::kScrollTimer);
    // x = 500 is beyond the window's width of 400.
    pointer = vlnwindow::Point{ox + 500, oy + 150};
    win()->FireTimerForTesting(CMapWindow::kScrollTimer);
    EXPECT_TRUE(ff_.frame->CallsOf("SetPosition").empty());
    // 40 pixels right of the grab point: a quarter of the distance each tick.
    pointer = vlnwindow::Point{ox + 240, oy + 150};
    win()->FireTimerForTesting(CMapWindow::kScrollTimer);
    // 40 pixels are 400 units, and a quarter of that is 100.
    EXPECT_EQ(ff_.frame->CallsOf("SetPosition"), (std::vector<std::string>{Pos(L + 100, B)}));
    EXPECT_TRUE(win()->TimerRunning(CMapWindow::kScrollTimer));
    // The middle button again stops it.
    win()->OnButtonUp(2, 240, 150, 0);
    EXPECT_FALSE(win()->scrolling());
    EXPECT_FALSE(win()->TimerRunning(CMapWindow::kScrollTimer));
    // The grabber's widget exists only while scrolling is on.
    EXPECT_EQ(win()->grabber()->Widget(), nullptr);
}

TEST_F(MapWindowGui, DrawingFramesTheMapAndTellsTheMainWindow) {
    int drawn = 0;
    loop::MessageWindow owner([&drawn](uint32_t msg, uintptr_t, intptr_t) {
        if (msg == vlnwindow::kMapDrawnMessage) ++drawn;
        return intptr_t{0};
    });
    // Set before Make, together with the range, so that the first drawing already finds them.
    fw_.object->props[u"SubMapVisible"] = com::Variant(true);
    // The overview's range: 50 pixels around the centre.
    fw_.range[0] = L - 500;
    fw_.range[1] = B - 500;
    fw_.range[2] = L + 500;
    fw_.range[3] = B + 500;
    Make();
    holder_->SetOwner(owner.id());
    // Make has already drawn once without an owner, so another drawing is needed for the message
    // to be sent.
    win()->RepaintNow();
    vlnwindow_test::PumpBriefly();
    const gdi::ImageDC* image = win()->Image();
    ASSERT_NE(image, nullptr);
    // A lower bound only, since the window system may cause further repaints.
    EXPECT_GE(drawn, 1);
    EXPECT_EQ(image->Pixel(0, 0), vlnwindow::kBorderOuter);
    EXPECT_EQ(image->Pixel(1, 1), vlnwindow::kBorderInner);
    EXPECT_EQ(image->Pixel(399, 150), vlnwindow::kBorderLight);
    EXPECT_EQ(image->Pixel(200, 299), vlnwindow::kBorderLight);
    EXPECT_EQ(image->Pixel(100, 100), mapwnd_test::kViewFill);
    // The overview's range in red, one pixel wide.
    EXPECT_EQ(image->Pixel(150, 120), vlnwindow::kRangeFrame);
    EXPECT_EQ(image->Pixel(151, 121), mapwnd_test::kViewFill);
    // Each & stands for an argument passed by reference, through which the range comes back; the
    // centre follows by value.
    EXPECT_EQ(fw_.object->CallsOf("GetMapRange").at(0),
              "GetMapRange(SubMapWindow,&,&,&,&," + std::to_string(L) + "," + std::to_string(B) + ")");
}

}  // namespace

namespace {

// Uses its own main window instead of Make. The fixture's holder stays empty, so win() is null and
// the frame's echo does nothing: the map keeps its starting scale of 3125 throughout.
TEST_F(MapWindowGui, TheMainWindowHandsTheWheelToTheFocusedMapWindow) {
    vlnwindow::MainWindowParts parts;
    parts.makeMapWindow = []() -> std::unique_ptr<vlnwindow::IMainMapWindow> {
        return std::make_unique<CMapWindowHolder>();
    };
    vlnwindow::CMainWindow main(std::move(parts));
    main.ConnectFrame(ff_.frame.Get());
    main.SetWindowObject(fw_.object.Get());
    ASSERT_TRUE(main.CreateMainWindow());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gtk_widget_get_mapped(main.Widget()); }));
    // The cast is valid because the factory above creates exactly this type.
    auto* map = static_cast<CMapWindowHolder*>(main.mapWindow());
    ASSERT_NE(map, nullptr);
    // The map window has the focus right after the main window appears, without a call to Focus.
    ASSERT_TRUE(map->HasFocus());
    ff_.frame->Clear();
    // A notch over the window's frame, away from the map.
    SendEvent(main.Widget(), GDK_SCROLL, 2, 200, 4);
    EXPECT_EQ(ff_.frame->CallsOf("SetRealScale"), (std::vector<std::string>{"SetRealScale(MapWindow,6250)"}));
    // Without the focus the map window takes no wheel.
    gtk_window_set_focus(GTK_WINDOW(main.Widget()), nullptr);
    ff_.frame->Clear();
    SendEvent(main.Widget(), GDK_SCROLL, 2, 200, 4);
    EXPECT_TRUE(ff_.frame->CallsOf("SetRealScale").empty());
    // The window is destroyed while the frame is still connected, and the frame is let go
    // afterwards.
    main.DestroyMainWindow();
    main.DisconnectFrame();
}

}  // namespace
