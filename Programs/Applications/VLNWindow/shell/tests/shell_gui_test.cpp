// The window module as the main program drives it: the window object made by its class from the
// staged install tree, connected to a frame, opens the skinned main window with its menu,
// plug-in and status panes showing the module's pages in the real engine; frame events reach
// the pages through the window object; Destroy and DisconnectWindow take everything down again.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/support/WindowFrame.h"
#include "Programs/Applications/VLNWindow/tests/xshape_probe.h"
#include "core/WindowObject.h"
#include "platform/com/classreg.h"
#include "platform/testing/scratch_env.h"
#include "platform/web/testdriver.h"

namespace {

namespace td = web::testdriver;

constexpr char kMainRole[] = "NORVIK Veloranet::MainWindow";

// The main window among the process's top-level windows, or null.
GtkWidget* FindMainWindow() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
        if (role && std::string(role) == kMainRole) found = GTK_WIDGET(l->data);
    }
    g_list_free(windows);
    return found;
}

bool Contains(const std::vector<vlnwindow::Rect>& shape, int x, int y) {
    for (const vlnwindow::Rect& r : shape)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

class ShellGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The private X server has no GPU: without these the toolkit and the engine load the
        // software GL driver, whose allocations remain behind it when it is unloaded at exit.
        ::setenv("GDK_GL", "disable", 0);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        failure_ = vlnwindow_test::StartGui();
        if (!failure_.empty()) return;
        // The first host set up serves the module's copy too: the extension of the build tree.
        hostReady_ = td::InitTestHost();
    }
    static void TearDownTestSuite() {
        if (failure_.empty()) web::ShutdownHost();
    }
    void SetUp() override {
        if (!failure_.empty()) GTEST_SKIP() << failure_;
        ASSERT_TRUE(hostReady_);
        ASSERT_TRUE(env_.ok());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);  // after the scratch folders took it away
        frame_ = std::make_unique<vlnwindow_test::WindowFrame>();
        frame_->AddRecord(u"Search", 3, u"res://app/VLNWindow/Function.html", env_.home() + "/search.ico");
    }
    void TearDown() override {
        script_.Reset();
        window_.Reset();
        if (frame_) frame_->Shutdown();
        frame_.reset();
        vlnwindow_test::PumpBriefly();
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // The window object made as the frame's start makes it, connected to the frame.
    void MakeWindowObject() {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.WindowObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IVLNWindowObject,
                                   reinterpret_cast<void**>(window_.Out())),
                  S_OK);
        script_ = com::DispPtr(window_.As<IDispatch>());
        ASSERT_TRUE(script_);
        ASSERT_EQ(window_->ConnectWindow(frame_->Dispatch()), S_OK);
        ASSERT_EQ(frame_->sinks.size(), 1u);
    }
    std::string Run(const std::string& pane, const std::string& script) {
        std::string result, error;
        if (!td::RunScript(pane, script, &result, &error)) return "error: " + error;
        return result;
    }
    bool WaitFor(const std::string& pane, const std::string& script) {
        return td::WaitUntil([&] { return Run(pane, script) == "true"; });
    }

    static inline std::string failure_;
    static inline bool hostReady_ = false;
    vln::testing::ScratchUserEnv env_{"vlnwindow-shell-gui"};
    std::unique_ptr<vlnwindow_test::WindowFrame> frame_;
    com::Ptr<IVLNWindowObject> window_;
    com::DispPtr script_;
};

TEST_F(ShellGui, CreateOpensTheShapedMainWindowWithItsPanesAndDestroyTakesItDown) {
    MakeWindowObject();
    ASSERT_EQ(FindMainWindow(), nullptr);
    ASSERT_EQ(window_->Create(), S_OK);

    // A real, mapped, shaped main window.
    // Static: the weak pointer may outlive a failed test's frame.
    static GtkWidget* main;
    main = FindMainWindow();
    ASSERT_NE(main, nullptr);
    g_object_add_weak_pointer(G_OBJECT(main), reinterpret_cast<gpointer*>(&main));
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return main && gtk_widget_get_mapped(main); }));
    com::Variant handle;
    ASSERT_EQ(script_.Invoke0(u"GetHWND", &handle), S_OK);
    EXPECT_NE(com::ToI4(handle), 0);
    std::vector<vlnwindow::Rect> shape;
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] {
        shape = vlnwindow_test::XShapeRectangles(main);
        return !shape.empty();
    }));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(main), &width, &height);
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    EXPECT_FALSE(Contains(shape, 0, 0));  // the skin's corner lies outside
    EXPECT_TRUE(Contains(shape, width / 2, height / 2));

    // The menu and status panes show the module's pages, which report their load to the window
    // object and register their handlers.
    ASSERT_TRUE(td::WaitForLoad("MenuWindow"));
    EXPECT_EQ(Run("MenuWindow", "location.href"), "res://app/VLNWindow/Menu.html");
    ASSERT_TRUE(td::WaitForLoad("StatusWindow"));
    EXPECT_EQ(Run("StatusWindow", "location.href"), "res://app/VLNWindow/Status.html");
    ASSERT_TRUE(WaitFor("StatusWindow", "typeof window.external.StatusWindow.OnChangedRealScale === 'function'"));
    ASSERT_TRUE(WaitFor("MenuWindow", "menuCompleted === true"));

    // A frame event through the window object reaches the status page as a scale text.
    com::Variant id{std::u16string_view(u"MapWindow")}, scale(25000);
    ASSERT_EQ(script_.Invoke2(u"OnChangedRealScale", &id, &scale), S_OK);
    EXPECT_TRUE(WaitFor("StatusWindow", "document.getElementById('scale').textContent === '1/25,000'"))
        << Run("StatusWindow", "document.getElementById('scale').textContent");

    // A function plug-in opens the plug-in pane beside the map area with its page; stopping it
    // closes the pane again (the
    // window object asks the main window which function is open).
    com::Variant plugin{std::u16string_view(u"Search")};
    ASSERT_EQ(script_.Invoke1(u"OnStartPlugin", &plugin), S_OK);
    ASSERT_TRUE(td::WaitForLoad("PluginWindow"));
    EXPECT_EQ(Run("PluginWindow", "location.href"), "res://app/VLNWindow/Function.html");
    EXPECT_TRUE(WaitFor("PluginWindow", "window.innerWidth > 100"));
    com::Variant spot;
    ASSERT_EQ(script_.Invoke0(u"GetSpotPluginName", &spot), S_OK);
    EXPECT_EQ(com::ToStr(spot), u"Search");
    ASSERT_EQ(script_.Invoke1(u"OnStopPlugin", &plugin), S_OK);
    ASSERT_EQ(script_.Invoke0(u"GetSpotPluginName", &spot), S_OK);
    EXPECT_EQ(com::ToStr(spot), u"");

    // Destroy takes the window down; DisconnectWindow lets the frame go.
    ASSERT_EQ(window_->Destroy(), S_OK);
    EXPECT_TRUE(vlnwindow_test::PumpUntil([&] { return main == nullptr; }));
    EXPECT_EQ(FindMainWindow(), nullptr);
    ASSERT_EQ(script_.Invoke0(u"GetHWND", &handle), S_OK);
    EXPECT_EQ(com::ToI4(handle), 0);
    ASSERT_EQ(window_->DisconnectWindow(), S_OK);
    EXPECT_TRUE(frame_->sinks.empty());
}

}  // namespace
