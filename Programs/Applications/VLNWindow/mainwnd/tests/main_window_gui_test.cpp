// The main window on a real X server: its shape, its stored rectangle, its children's places,
// the caption buttons, the splitter, the size grip, the accelerators and its settings.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindow.h"
#include "Programs/Applications/VLNWindow/mainwnd/tests/main_fakes.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/support/WindowFrame.h"
#include "Programs/Applications/VLNWindow/tests/xshape_probe.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "Programs/Applications/VLNWindow/util/WindowUtil.h"
#include "core/Item.h"
#include "platform/proc/proc.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/winlock/winlock.h"

// Last: the X11 headers define names such as Bool.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using vlnwindow::CMainWindow;
using vlnwindow::Rect;
using vlnwindow::Region;

Region XShapeOf(GtkWidget* widget) {
    Region region;
    for (const Rect& r : vlnwindow_test::XShapeRectangles(widget)) region.Union(r);
    return region;
}

class WinMainWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = vlnwindow_test::StartGui();
        if (!failure.empty()) GTEST_SKIP() << failure;
        ASSERT_TRUE(env_.ok());
        vlnwindow::SetResourceFolder(std::string(VLN_STAGE_DIR) + "/Skins/Window");
        frame_ = std::make_unique<vlnwindow_test::WindowFrame>();
        object_ = vln::testing::MakeObject("Window", windowLog_);
        for (const char16_t* name : {u"WindowMinimize", u"WindowMaximize", u"WindowNormalize", u"RefreshMap"})
            object_->SetMethod(name);
        external_ = core::NewItem();
    }
    void TearDown() override {
        window_.reset();
        vlnwindow::SetResourceFolder("");
    }

    // A main window made as the window object makes it, shown and mapped.
    CMainWindow& Open() {
        window_ = std::make_unique<CMainWindow>(children_.Parts());
        window_->ConnectFrame(frame_->Dispatch());
        window_->SetWindowObject(object_->Dispatch());
        window_->SetExternal(external_.Get());
        EXPECT_TRUE(window_->CreateMainWindow());
        EXPECT_TRUE(vlnwindow_test::PumpUntil([&] {
            GtkWidget* w = window_->Widget();
            return w && gtk_widget_get_mapped(w) && window_->NormalRect().Width() > 0;
        }));
        vlnwindow_test::PumpBriefly();
        return *window_;
    }
    void Close() {
        window_->DestroyMainWindow();
        window_->DisconnectFrame();
        window_.reset();
    }

    void Button(GdkEventType type, int x, int y) { vlnwindow_test::SendButton(window_->Widget(), type, x, y); }
    void Motion(int x, int y) { vlnwindow_test::SendMotion(window_->Widget(), x, y); }
    void Click(int x, int y) {
        Button(GDK_BUTTON_PRESS, x, y);
        Button(GDK_BUTTON_RELEASE, x, y);
    }
    // A key event offered through the main window's pre-translation handler, as the main
    // program's loop offers it.
    intptr_t Key(guint keyval, guint state) {
        GtkWidget* w = window_->Widget();
        auto* handler = static_cast<const core::PreTranslateHandler*>(g_object_get_data(G_OBJECT(w), core::kPreTranslateKey));
        if (!handler) return -1;
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
        e->key.keyval = keyval;
        e->key.state = state;
        e->key.time = GDK_CURRENT_TIME;
        const intptr_t answer = handler->function(handler->data, w, core::kPreTranslateMessage, e);
        gdk_event_free(e);
        return answer;
    }

    // Settings through the frame's settings store.
    void Set(const char16_t* section, const char16_t* name, const std::u16string& value) {
        vlnwindow::ProfileWrite(frame_->Dispatch(), section, name, value);
    }
    std::u16string Get(const char16_t* section, const char16_t* name) {
        std::u16string value;
        vlnwindow::ProfileReadString(frame_->Dispatch(), section, name, &value);
        return value;
    }
    // The window object's calls whose lines start with prefix ("Window.WindowMaximize" ...).
    std::vector<std::string> WindowCalls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : *windowLog_)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    vln::testing::ScratchUserEnv env_{"vlnwindow-mainwnd-gui"};
    std::unique_ptr<vlnwindow_test::WindowFrame> frame_;
    vln::testing::CallLog windowLog_ = std::make_shared<std::vector<std::string>>();
    com::Ptr<vln::testing::CScriptObject> object_;  // the window object, logging into windowLog_
    com::DispPtr external_;
    mainwnd_test::Children children_;
    std::unique_ptr<CMainWindow> window_;
};

TEST_F(WinMainWindowGui, OpensShapedAtItsStoredRectangleWithItsChildren) {
    Set(u"window", u"MainWindow", u"30,10,630,810");
    CMainWindow& w = Open();
    EXPECT_EQ(w.NormalRect(), (Rect{10, 30, 810, 630}));

    // The shape: the skin's blue corners lie outside, the frame and the middle inside.
    Region shape;
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] {
        shape = XShapeOf(w.Widget());
        return !shape.IsEmpty();
    }));
    EXPECT_EQ(shape.Extents(), (Rect{0, 0, 800, 600}));
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{0, 0, false}, {799, 0, false}, {0, 599, false}, {799, 599, false},
                  {400, 0, true}, {0, 300, true}, {400, 300, true}, {400, 599, true}};
    for (const auto& p : probes) EXPECT_EQ(shape.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;

    // The small and the big icon, transparent where the icon is.
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(w.Widget()));
    ASSERT_EQ(g_list_length(icons), 2u);
    GdkPixbuf* small = GDK_PIXBUF(g_list_nth_data(icons, 0));
    GdkPixbuf* big = GDK_PIXBUF(g_list_nth_data(icons, 1));
    EXPECT_EQ(gdk_pixbuf_get_width(small), 16);
    EXPECT_EQ(gdk_pixbuf_get_width(big), 32);
    EXPECT_EQ(gdk_pixbuf_get_pixels(big)[3], 0);  // the corner lies outside the disc
    const guchar* middle = gdk_pixbuf_get_pixels(big) + 16 * gdk_pixbuf_get_rowstride(big) + 4 * 4;
    EXPECT_EQ(middle[3], 255);
    g_list_free(icons);

    // The children at their places, each with its item in the external item.
    EXPECT_EQ(children_.menu.created, (Rect{5, 30, 795, 104}));
    EXPECT_EQ(children_.status.created, (Rect{7, 583, 748, 598}));
    EXPECT_EQ(children_.map.created, (Rect{6, 104, 794, 575}));
    EXPECT_EQ(children_.menu.navigations, std::vector<std::u16string>{u"res://app/VLNWindow/Menu.html"});
    EXPECT_EQ(children_.status.navigations, std::vector<std::u16string>{u"res://app/VLNWindow/Status.html"});
    EXPECT_TRUE(children_.plugin.navigations.empty());
    for (const char16_t* item : {u"MenuWindow", u"PluginWindow", u"StatusWindow", u"MapWindow", u"ControlerWindow", u"SubMapWindow"}) {
        com::Variant v;
        ASSERT_EQ(external_.GetPropertyByName(item, &v), S_OK);
        EXPECT_EQ(v.vt, VT_DISPATCH) << text::Utf16ToUtf8(item);
    }
    EXPECT_TRUE(children_.menu.external && children_.menu.frame && children_.map.windowObject);
    // The defaults of the popups, and every sink learns the start position.
    ASSERT_NE(w.controler(), nullptr);
    EXPECT_EQ(w.controler()->NormalRect(), (Rect{448, 105, 594, 267}));
    EXPECT_FALSE(w.controler()->IsVisible());
    EXPECT_EQ(children_.subMap.created, (Rect{593, 105, 793, 305}));
    EXPECT_TRUE(frame_->Called("Frame.SetRealScale(MapWindow,6250)"));
    EXPECT_TRUE(frame_->Called("Frame.SetRealScale(SubMapWindow,100000)"));
    EXPECT_TRUE(children_.mapWindow->focused);
    EXPECT_EQ(w.MenuSizeName(), u"Normal");
    // The controller shows on request and saves its place when hidden.
    w.ShowControler(true);
    EXPECT_TRUE(w.controler()->IsVisible());
    w.ShowControler(false);
    EXPECT_FALSE(w.controler()->IsVisible());
    EXPECT_EQ(Get(u"window", u"ControlerWindow"), u"105,448,267,594");

    Close();
    // Every child lost its item and its frame.
    for (const char16_t* item : {u"MenuWindow", u"PluginWindow", u"StatusWindow", u"MapWindow"}) {
        com::Variant v;
        external_.GetPropertyByName(item, &v);
        EXPECT_EQ(v.vt, VT_EMPTY) << text::Utf16ToUtf8(item);
    }
    EXPECT_FALSE(children_.menu.frame || children_.menu.external || children_.map.frame);
}

TEST_F(WinMainWindowGui, OffScreenRectangleOpensInsideTheWorkArea) {
    Set(u"window", u"MainWindow", vlnwindow::FormatRectText(3000, 2000, 3800, 2600));
    // A popup rectangle beyond the work area falls back to its default; a valid one keeps its
    // place and gets the controller's size.
    Set(u"window", u"SubMapWindow", vlnwindow::FormatRectText(900, 10, 1100, 200));
    Set(u"window", u"ControlerWindow", vlnwindow::FormatRectText(50, 60, 70, 80));
    CMainWindow& w = Open();
    const Rect r = w.NormalRect();
    EXPECT_EQ(r, (Rect{224, 168, 1024, 768}));
    EXPECT_EQ(children_.subMap.created, (Rect{593, 105, 793, 305}));
    EXPECT_EQ(w.controler()->NormalRect(), (Rect{50, 60, 196, 222}));
    Close();
    // What is stored afterwards is where the window was.
    Rect stored;
    ASSERT_EQ(vlnwindow::ProfileReadRect(frame_->Dispatch(), u"window", u"MainWindow", &stored), S_OK);
    EXPECT_EQ(stored, r);
}

TEST_F(WinMainWindowGui, SettingsRoundTrip) {
    Set(u"window", u"MainWindow", u"40,20,540,620");
    CMainWindow& w = Open();
    w.SetMenuSize(false);
    EXPECT_EQ(w.menuHeight(), 24);
    w.OpenFunction(u"Route");
    EXPECT_EQ(w.paneWidth(), 318);
    Close();
    EXPECT_EQ(Get(u"window", u"MainWindow"), u"40,20,540,620");
    EXPECT_EQ(Get(u"window", u"MenuWindowDisplaySize"), u"Minimize");
    EXPECT_EQ(Get(u"window", u"FunctionWindowWidth"), u"318");
    EXPECT_EQ(Get(u"window", u"VisibleFunction"), u"Route");
    EXPECT_EQ(Get(u"window", u"MainWindowDisplaySize"), u"1");
    EXPECT_EQ(Get(u"Map", u"MapWindowPosition"),
              text::Utf8ToUtf16(std::to_string(503 * 3600 * 256 / 4) + "," + std::to_string(128 * 3600 * 256 / 4) + ",6250"));

    // The next start: the same place, the small menu, the function plug-in started again;
    // maximised when it was closed maximised.
    frame_->log->clear();
    Set(u"window", u"MainWindowDisplaySize", u"3");
    CMainWindow& again = Open();
    EXPECT_EQ(again.NormalRect(), (Rect{20, 40, 620, 540}));
    EXPECT_EQ(again.menuHeight(), 24);
    EXPECT_EQ(children_.menu.created, (Rect{5, 30, 595, 54}));
    EXPECT_TRUE(frame_->Called("Frame.StartPlugin(Route)"));
    EXPECT_FALSE(WindowCalls("Window.WindowMaximize()").empty());
    Close();
}

TEST_F(WinMainWindowGui, MinimisedAtCloseOpensNormal) {
    Set(u"window", u"MainWindowDisplaySize", u"2");
    Set(u"window", u"SubMapVisible", u"-1");
    Open();
    EXPECT_TRUE(WindowCalls("Window.WindowMaximize()").empty());
    EXPECT_TRUE(frame_->Called("Frame.StartPlugin(SubM)"));
    EXPECT_FALSE(frame_->Called("Frame.StartPlugin(Controler)"));
    Close();
}

TEST_F(WinMainWindowGui, CaptionButtonsActThroughTheirHandlers) {
    CMainWindow& w = Open();
    const vlnwindow::CaptionButtonRects b = vlnwindow::CaptionButtonsFor(800, 600);
    EXPECT_EQ(w.button(CMainWindow::kClose).rect, b.close);

    // Pressed, moved off and released: nothing happens.
    Button(GDK_BUTTON_PRESS, b.close.left + 3, b.close.top + 3);
    EXPECT_EQ(w.button(CMainWindow::kClose).state, 2);
    Motion(400, 300);
    Button(GDK_BUTTON_RELEASE, 400, 300);
    EXPECT_FALSE(frame_->Called("Frame.QuitApplication(0)"));

    Click(b.minimize.left + 3, b.minimize.top + 3);
    EXPECT_EQ(WindowCalls("Window.Window"), std::vector<std::string>{"Window.WindowMinimize()"});
    EXPECT_TRUE(w.minimized());
    w.SetMinimizedFlag(false);
    Click(b.maximize.left + 3, b.maximize.top + 3);
    EXPECT_FALSE(WindowCalls("Window.WindowMaximize()").empty());
    w.SetMaximizedFlag(true);
    EXPECT_EQ(w.ButtonTooltip(CMainWindow::kMaximize), u"元のサイズに戻す");
    Click(b.maximize.left + 3, b.maximize.top + 3);
    EXPECT_FALSE(WindowCalls("Window.WindowNormalize()").empty());
    w.SetMaximizedFlag(false);
    EXPECT_EQ(w.ButtonTooltip(CMainWindow::kMaximize), u"最大化");
    Click(b.help.left + 3, b.help.top + 3);
    EXPECT_EQ(children_.urls, std::vector<std::string>{"https://help.invalid/veloranet/"});
    Click(b.close.left + 3, b.close.top + 3);
    EXPECT_TRUE(frame_->Called("Frame.QuitApplication(0)"));
    // Closing through the desktop asks the frame as well, and the window stays.
    frame_->log->clear();
    gtk_window_close(w.Window());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return frame_->Called("Frame.QuitApplication(0)"); }));
    EXPECT_TRUE(w.IsWindow());
    Close();
}

TEST_F(WinMainWindowGui, ButtonHoverEndsWhenThePointerHasLeft) {
    CMainWindow& w = Open();
    const vlnwindow::CaptionButtonRects b = vlnwindow::CaptionButtonsFor(800, 600);
    // The X pointer stays where it is (not on the button): the 100 ms check finds it gone.
    Motion(b.help.left + 2, b.help.top + 2);
    EXPECT_EQ(w.button(CMainWindow::kHelp).state, 1);
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return w.button(CMainWindow::kHelp).state == 0; }));
    Close();
}

TEST_F(WinMainWindowGui, DeactivationAbandonsASplitterDrag) {
    Set(u"window", u"FunctionWindowWidth", u"200");
    CMainWindow& w = Open();
    gtk_window_present(w.Window());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gtk_window_is_active(w.Window()); }));
    w.OpenFunction(u"Route");
    Button(GDK_BUTTON_PRESS, 207, 300);
    Motion(500, 300);
    ASSERT_TRUE(w.splitterDragging());
    EXPECT_EQ(w.splitterRect().left, 499);
    // Another window takes the focus: the drag ends and the splitter goes back.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(other), 850, 650);
    gtk_widget_show(other);
    gtk_window_present(GTK_WINDOW(other));
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return !w.splitterDragging(); }));
    EXPECT_EQ(w.splitterRect(), (Rect{206, 104, 210, 575}));
    EXPECT_EQ(w.paneWidth(), 200);
    // While another window is active the accelerators are not the main window's.
    frame_->log->clear();
    Key(GDK_KEY_p, GDK_CONTROL_MASK);
    EXPECT_TRUE(frame_->Calls("Frame.").empty());
    gtk_widget_destroy(other);
    Close();
}

TEST_F(WinMainWindowGui, MenuSizeSwitchLaysOutAgain) {
    CMainWindow& w = Open();
    w.SetMenuSize(false);
    EXPECT_EQ(w.MenuSizeName(), u"Minimize");
    EXPECT_EQ(children_.menu.moves.back(), (Rect{5, 30, 795, 54}));
    EXPECT_EQ(children_.map.moves.back(), (Rect{6, 54, 794, 575}));
    const size_t refreshes = WindowCalls("Window.RefreshMap").size();
    w.SetMenuSize(true);
    EXPECT_EQ(w.MenuSizeName(), u"Normal");
    EXPECT_EQ(children_.map.moves.back(), (Rect{6, 104, 794, 575}));
    EXPECT_GT(WindowCalls("Window.RefreshMap").size(), refreshes);
    // The frame's region is built again for the new menu height when it is painted.
    const int builds = w.skin().regionBuilds();
    w.SetMenuSize(false);
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return w.skin().regionBuilds() > builds; }));
    Close();
}

TEST_F(WinMainWindowGui, SplitterDragStaysWithinItsLimits) {
    Set(u"window", u"FunctionWindowWidth", u"200");
    CMainWindow& w = Open();
    w.OpenFunction(u"Route");
    EXPECT_EQ(w.paneWidth(), 200);
    EXPECT_EQ(w.splitterRect(), (Rect{206, 104, 210, 575}));
    EXPECT_EQ(children_.plugin.moves.back(), (Rect{6, 104, 206, 575}));
    EXPECT_EQ(children_.map.moves.back(), (Rect{210, 104, 794, 575}));

    // Dragged far to the left: it stops 16 pixels from the area's edge.
    Button(GDK_BUTTON_PRESS, 207, 300);
    EXPECT_TRUE(w.splitterDragging());
    Motion(-100, 300);
    EXPECT_EQ(w.splitterRect(), (Rect{22, 104, 26, 575}));
    Button(GDK_BUTTON_RELEASE, -100, 300);
    EXPECT_FALSE(w.splitterDragging());
    EXPECT_EQ(w.paneWidth(), 16);
    EXPECT_EQ(children_.plugin.moves.back(), (Rect{6, 104, 22, 575}));
    EXPECT_EQ(children_.map.moves.back(), (Rect{26, 104, 794, 575}));
    // Stored only when the function plug-in closes.
    EXPECT_EQ(Get(u"window", u"FunctionWindowWidth"), u"200");

    // Far to the right: 16 pixels from the right edge.
    Button(GDK_BUTTON_PRESS, 23, 300);
    Motion(2000, 300);
    EXPECT_EQ(w.splitterRect(), (Rect{774, 104, 778, 575}));
    Button(GDK_BUTTON_RELEASE, 2000, 300);
    EXPECT_EQ(w.paneWidth(), 768);

    w.CloseFunction();
    EXPECT_EQ(Get(u"window", u"FunctionWindowWidth"), u"768");
    EXPECT_EQ(children_.plugin.moves.back(), (Rect{}));
    EXPECT_EQ(children_.map.moves.back(), (Rect{6, 104, 794, 575}));
    Close();
}

TEST_F(WinMainWindowGui, StoredWidthWiderThanTheAreaLeavesTheMapNoWidth) {
    Set(u"window", u"FunctionWindowWidth", u"5000");
    CMainWindow& w = Open();
    w.OpenFunction(u"Search");
    EXPECT_EQ(w.paneWidth(), 784);  // the area's width minus 4
    EXPECT_EQ(children_.map.moves.back().Width(), 0);
    Close();
}

TEST_F(WinMainWindowGui, SizeGripResizesOncePerMapDrawing) {
    Set(u"window", u"MainWindow", u"0,0,600,800");
    CMainWindow& w = Open();
    const Rect grip = vlnwindow::SizeGripRect(800, 600);
    const int gx = grip.left + 5, gy = grip.top + 5;
    Button(GDK_BUTTON_PRESS, gx, gy);
    ASSERT_TRUE(w.resizing());
    Motion(gx - 100, gy - 50);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return w.NormalRect() == (Rect{0, 0, 700, 550}); }))
        << w.NormalRect().left << "," << w.NormalRect().top << "," << w.NormalRect().right << "," << w.NormalRect().bottom;
    EXPECT_TRUE(w.redrawPending());
    // Until the map has drawn, further moves wait.
    Motion(gx - 200, gy - 100);
    vlnwindow_test::PumpBriefly();
    EXPECT_EQ(w.NormalRect(), (Rect{0, 0, 700, 550}));
    children_.mapWindow->Drawn();
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return !w.redrawPending(); }));
    // Below the minimum it stops at 400 x 300; the release places it for good.
    Button(GDK_BUTTON_RELEASE, gx - 700, gy - 700);
    EXPECT_FALSE(w.resizing());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return w.NormalRect() == (Rect{0, 0, 400, 300}); }));
    // The panes follow the new size.
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return !children_.map.moves.empty() && children_.map.moves.back() == (Rect{6, 104, 394, 275}); }));
    EXPECT_EQ(w.skin().region().Extents(), (Rect{0, 0, 400, 300}));
    Close();
}

TEST_F(WinMainWindowGui, AcceleratorsReachTheirHandlers) {
    CMainWindow& w = Open();
    gtk_window_present(w.Window());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gtk_window_is_active(w.Window()); }))
        << "the main window did not become active";
    frame_->log->clear();
    EXPECT_EQ(Key(GDK_KEY_p, GDK_CONTROL_MASK), 0);
    EXPECT_EQ(Key(GDK_KEY_p, GDK_CONTROL_MASK | GDK_SHIFT_MASK), 0);
    EXPECT_EQ(Key(GDK_KEY_b, GDK_CONTROL_MASK), 0);
    // No function plug-in open: Ctrl+W does nothing; with one it stops it.
    Key(GDK_KEY_w, GDK_CONTROL_MASK);
    EXPECT_EQ(frame_->Calls("Frame."), (std::vector<std::string>{"Frame.StartPlugin(Print)", "Frame.StartPlugin(Bookmark)"}));
    w.OpenFunction(u"Route");
    Key(GDK_KEY_w, GDK_CONTROL_MASK);
    EXPECT_TRUE(frame_->Called("Frame.StopPlugin(Route)"));

    // The zoom keys only while the map window has the focus, and not past the scale table.
    frame_->log->clear();
    children_.mapWindow->focused = false;
    Key(GDK_KEY_KP_Add, 0);
    EXPECT_TRUE(frame_->Calls("Frame.").empty());
    children_.mapWindow->focused = true;
    Key(GDK_KEY_KP_Add, 0);
    Key(GDK_KEY_KP_Subtract, 0);
    EXPECT_EQ(frame_->Calls("Frame."), (std::vector<std::string>{"Frame.SetRealScale(MapWindow,3125)", "Frame.SetRealScale(MapWindow,12500)"}));
    frame_->log->clear();
    children_.mapWindow->realScale = 781;
    Key(GDK_KEY_KP_Add, 0);
    children_.mapWindow->realScale = 6400000;
    Key(GDK_KEY_KP_Subtract, 0);
    EXPECT_TRUE(frame_->Calls("Frame.").empty());

    // Home: nothing while a home value is 0, else the home position.
    com::Variant lon(int32_t{100}), lat(int32_t{200}), zero(int32_t{0}), scale(int32_t{25000});
    core::PutItemProperty(frame_->home, u"Longitude", &lon);
    core::PutItemProperty(frame_->home, u"Latitude", &lat);
    core::PutItemProperty(frame_->home, u"RealScale", &zero);
    Key(GDK_KEY_Home, 0);
    EXPECT_TRUE(frame_->Calls("Frame.").empty());
    core::PutItemProperty(frame_->home, u"RealScale", &scale);
    Key(GDK_KEY_Home, 0);
    EXPECT_EQ(frame_->Calls("Frame."), (std::vector<std::string>{"Frame.SetActiveSpot(,100,200,ホームポジション)", "Frame.SetRealScale(MapWindow,25000)"}));

    // F1 opens the help address; an address that is no web address is not opened.
    Key(GDK_KEY_F1, 0);
    frame_->frame->SetProperty(u"HelpURL", com::Variant(std::u16string_view(u"file:///etc/passwd")));
    Key(GDK_KEY_F1, 0);
    EXPECT_EQ(children_.urls, std::vector<std::string>{"https://help.invalid/veloranet/"});
    Close();
}

TEST_F(WinMainWindowGui, DisplayStatesComeBackMaximised) {
    CMainWindow& w = Open();
    w.OnSizeState(vlnwindow::kDisplayMaximized);
    EXPECT_TRUE(w.maximized());
    EXPECT_EQ(w.CurrentDisplayState(), 3);
    w.SetDisplayState(vlnwindow::kDisplayMinimized);
    EXPECT_EQ(w.PreviousDisplayState(), 3);
    w.OnSizeState(vlnwindow::kDisplayMinimized);
    EXPECT_TRUE(w.minimized());
    EXPECT_FALSE(w.maximized());
    children_.menu.pageCalls.clear();
    w.OnSizeState(vlnwindow::kDisplayRestored);
    EXPECT_TRUE(w.maximized());
    EXPECT_FALSE(w.minimized());
    EXPECT_EQ(w.CurrentDisplayState(), 3);
    EXPECT_EQ(children_.menu.pageCalls, std::vector<std::string>{"OnMaximize"});
    // Restored from maximised: normal again and the menu learns it.
    w.OnSizeState(vlnwindow::kDisplayRestored);
    EXPECT_FALSE(w.maximized());
    EXPECT_EQ(w.CurrentDisplayState(), 9);
    EXPECT_EQ(children_.menu.pageCalls.back(), "OnNormalize");
    // While maximised the caption does not drag and the grip does not size.
    w.SetMaximizedFlag(true);
    Button(GDK_BUTTON_PRESS, 780, 580);
    EXPECT_FALSE(w.resizing());
    Button(GDK_BUTTON_RELEASE, 780, 580);
    w.SetMaximizedFlag(false);
    Close();
}

// A window manager on this test process's own display, for the states only one can change.
class TestWindowManager {
public:
    bool Start() {
        std::error_code ec;
        if (!proc::Spawn("/usr/bin/openbox", {"--sm-disable"}, &pid_, ec)) return false;
        // It has taken over once the root window names its check window.
        Display* display = gdk_x11_get_default_xdisplay();
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        return vlnwindow_test::PumpUntil([&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found =
                XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   AnyPropertyType, &type, &format, &items, &after, &data) == 0 &&
                items > 0;
            if (data) XFree(data);
            return found;
        });
    }
    ~TestWindowManager() {
        if (pid_ == 0) return;
        std::error_code ec;
        proc::ExitStatus status;
        pid_t stopper = 0;
        if (proc::Spawn("/usr/bin/openbox", {"--exit"}, &stopper, ec)) proc::Wait(stopper, 5000, &status, ec);
        proc::Wait(pid_, 5000, &status, ec);
    }

private:
    pid_t pid_ = 0;
};

// The window manager maximises the window and then minimises it: the window keeps the state it
// was minimised from, so that restoring it (the window object's WindowNormalize reads these)
// comes back maximised, and a restore by the window manager is maximised too.
TEST_F(WinMainWindowGui, WindowManagerMinimiseAfterMaximiseRestoresMaximised) {
    TestWindowManager wm;
    ASSERT_TRUE(wm.Start()) << "openbox (scripts/setup installs it)";
    CMainWindow& w = Open();
    GtkWindow* top = GTK_WINDOW(w.Widget());
    auto state = [&] { return gdk_window_get_state(gtk_widget_get_window(w.Widget())); };
    gtk_window_maximize(top);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) != 0; }));
    EXPECT_TRUE(w.maximized());
    EXPECT_EQ(w.CurrentDisplayState(), vlnwindow::kDisplayMaximized);
    gtk_window_iconify(top);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
    EXPECT_TRUE(w.minimized());
    EXPECT_EQ(w.CurrentDisplayState(), vlnwindow::kDisplayMinimized);
    EXPECT_EQ(w.PreviousDisplayState(), vlnwindow::kDisplayMaximized);
    gtk_window_deiconify(top);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return (state() & GDK_WINDOW_STATE_ICONIFIED) == 0; }));
    vlnwindow_test::PumpBriefly();
    EXPECT_TRUE(w.maximized());
    EXPECT_FALSE(w.minimized());
    EXPECT_EQ(w.CurrentDisplayState(), vlnwindow::kDisplayMaximized);
    Close();
}

TEST_F(WinMainWindowGui, LogoEntriesFromItems) {
    std::u16string longText(6000, u'a');
    longText[1] = u'\n';
    com::Variant name{std::u16string_view(u"店")}, desc{std::u16string_view(longText)}, image{int32_t{77}};
    com::DispPtr item = core::NewItem();
    core::PutItemProperty(item, u"Name", &name);
    core::PutItemProperty(item, u"Description", &desc);
    core::PutItemProperty(item, u"Image", &image);
    const vlnwindow::LogoEntry e = vlnwindow::LogoEntryFromItem(item.Get());
    EXPECT_EQ(e.name, "\x93\x58");  // CP932
    EXPECT_EQ(e.description.size(), 5120u);  // 5119 bytes, then the CR before the one LF
    EXPECT_EQ(e.description.substr(0, 3), "a\r\n");
    EXPECT_TRUE(e.address.empty());
    EXPECT_EQ(e.image, 77);

}

TEST_F(WinMainWindowGui, LogoDialogRunsUnderTheWindowLock) {
    std::vector<vlnwindow::LogoEntry> shown;
    int dialogs = 0;
    bool lockedMain = false;
    vlnwindow::MainWindowParts parts = children_.Parts();
    parts.logoDialog = [&](GtkWindow* owner, winlock::AppWindowLock* lock, const std::vector<vlnwindow::LogoEntry>& entries) {
        ++dialogs;
        shown = entries;
        lockedMain = lock && lock->LockedCount() > 0 && !gtk_widget_get_sensitive(GTK_WIDGET(owner));
    };
    window_ = std::make_unique<CMainWindow>(std::move(parts));
    window_->ConnectFrame(frame_->Dispatch());
    window_->SetExternal(external_.Get());
    ASSERT_TRUE(window_->CreateMainWindow());
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gtk_widget_get_mapped(window_->Widget()); }));

    // An empty container shows no dialog.
    com::DispPtr list = core::NewItem();
    com::Variant zero(int32_t{0});
    core::PutItemProperty(list, u"Count", &zero);
    window_->ShowLogoInfo(list.Get());
    EXPECT_EQ(dialogs, 0);

    // A container of two items: two rows, the other windows locked meanwhile, free again after.
    class CList : public core::IDispatchNoTIImpl<CList> {
    public:
        HRESULT InternalQueryInterface(REFIID riid, void** ppv) { return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE; }
        static const core::DispatchEntry<CList>* GetDispatchEntries() {
            static const core::DispatchEntry<CList> rows[] = {
                {&CList::Count, nullptr, core::kDispatchProperty, u"Count"},
                {&CList::Item, nullptr, core::kDispatchMethod, u"Item"},
                {nullptr, nullptr, core::kDispatchEnd, nullptr}};
            return rows;
        }
        HRESULT Count(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, static_cast<int32_t>(items.size())); }
        HRESULT Item(DISPPARAMS* p, VARIANT* r) {
            const int32_t i = core::DispArgs(p).Long(0);
            if (i < 0 || i >= static_cast<int32_t>(items.size())) return E_INVALIDARG;
            return core::SetResultDispatch(r, items[i].Get());
        }
        std::vector<com::DispPtr> items;
    };
    com::Ptr<CList> logos = com::Make<CList>();
    for (const char16_t* n : {u"A", u"B"}) {
        com::Variant name{std::u16string_view(n)};
        com::DispPtr item = core::NewItem();
        core::PutItemProperty(item, u"Name", &name);
        logos->items.push_back(item);
    }
    window_->ShowLogoInfo(logos->Dispatch());
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].name, "B");
    EXPECT_TRUE(lockedMain);
    EXPECT_TRUE(gtk_widget_get_sensitive(window_->Widget()));
    Close();
}

}  // namespace
