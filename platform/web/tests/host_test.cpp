// The browser host on a real (virtual) display with real pages and the real web process.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Item.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/web/host.h"
#include "platform/web/html_window.h"
#include "platform/web/testdriver.h"
#include "platform/web/testing/PageHost.h"
#include "platform/web/tests/bridge_harness.h"
#include "vln_pages_WebTest.h"

namespace {

namespace td = web::testdriver;

// A tiny remote site on 127.0.0.1: every page reports what it sees of window.external.
class RemoteSite {
public:
    // One handler answers any path, so Url may be given whatever name suits a test. The page
    // reports in two ways: its title for a test that shows it directly, and a message to the
    // parent for one that puts it in a frame.
    RemoteSite() {
        server_.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><body><script>"
                            "document.title = 'remote:' + typeof window.external;"
                            "if (parent !== window) parent.postMessage('child:' + typeof window.external, '*');"
                            "</script></body></html>",
                            "text/html");
        });
        // Binding happens here, before the thread starts, so port_ is already set when Url is
        // first called and is not written while the server runs. The system picks a free port, so
        // no fixed number has to be available.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~RemoteSite() {
        // stop() makes listen_after_bind return, and only then can join() finish. Both must come
        // before the members go away: the thread uses server_, and destroying a std::thread that
        // is still joinable ends the program.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Gives each test a view named TestPane and an external object with two properties: Host, a native
// object, and Item, a property bag that page and test share. The object is built but not attached,
// so a test that wants it in the page calls SetExternal itself, before it shows the page.
class WebHost : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() { StartHost("web", {{"WebTest", vln_pages_WebTest_bundle()}}); }
    void SetUp() override {
        PageHost::SetUp();
        // A failed ASSERT inside a called function returns only from that function, so the failure
        // has to be asked for here. Otherwise the rest of the setup would run without a host or a
        // view.
        if (HasFatalFailure()) return;
        CreateView(400, 300, "TestPane");
        if (HasFatalFailure()) return;
        native_ = com::Make<webtest::CTestHost>();
        item_ = core::NewItem();
        external_ = core::NewItem();
        com::Variant h(native_->Dispatch()), i(item_.Get());
        core::PutItemProperty(external_, u"Host", &h);
        core::PutItemProperty(external_, u"Item", &i);
    }
    void TearDown() override {
        // The backend goes before the page host is taken down, and only if Headless() installed
        // one. backend_ is then cleared because it does not own what it pointed to.
        if (backend_) ui::SetBackend(nullptr);
        backend_ = nullptr;
        PageHost::TearDown();
    }

    // The page function the page stored as Item.OnWork, called from the native side.
    std::string Work(const std::u16string& what) {
        com::Variant fn, arg(what.c_str()), r;
        // A failure comes back as text, not as a failed assertion, so the caller's comparison
        // shows what went wrong: "no handler" when the page stored no function, or "failed" with
        // the HRESULT as a signed number.
        EXPECT_EQ(item_.GetPropertyByName(u"OnWork", &fn), S_OK);
        if (fn.vt != VT_DISPATCH) return "no handler";
        // DISPID_VALUE is the default member, which for a script function means calling the
        // function itself.
        HRESULT hr = com::DispPtr(fn.pdispVal).Invoke1(DISPID_VALUE, &arg, &r);
        if (FAILED(hr)) return "failed " + std::to_string(hr);
        return text::Utf16ToUtf8(r.StrView());
    }
    // Message boxes are answered by a headless backend from here on (until the test ends).
    ui::HeadlessBackend* Headless() {
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It
        // lets the test queue answers and read calls while the ui layer owns the backend.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        return backend_;
    }
    std::u16string ItemText(LPCOLESTR name) {
        std::u16string s;
        com::DispPtr(item_).GetStr(name, &s);
        return s;
    }

    GtkWidget* Widget() { return View()->widget(); }
    // Event times that grow, as a server's do (clicks far enough apart never pair up).
    static guint32 Now() {
        // The first call returns 2000 and each later one adds 1000 ms. The counter is static, so
        // the times keep growing from one test to the next as well.
        static guint32 t = 1000;
        return t += 1000;
    }
    GdkDevice* Device(bool keyboard) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(Widget()));
        return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
    }
    void Key(guint keyval, guint state) {
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            // gdk_event_free drops a reference on the event's window, so the event needs one of
            // its own; without it the widget's window would lose a reference with every event.
            // Click and Wheel do the same.
            e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Widget())));
            e->key.send_event = TRUE;
            e->key.time = Now();
            e->key.state = state;
            e->key.keyval = keyval;
            GdkKeymapKey* keys = nullptr;
            gint n = 0;
            // The first key that yields this keyval supplies the hardware code and group. A keyval
            // missing from the keymap leaves both at zero, and the event is still sent. The array
            // belongs to the caller, and g_free accepts null when none was returned.
            if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(Widget())), keyval,
                                                  &keys, &n) && n > 0) {
                e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
                e->key.group = static_cast<guint8>(keys[0].group);
            }
            g_free(keys);
            Deliver(e, true);
        }
    }
    void Click(guint button, guint state) {
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Widget())));
            e->button.send_event = TRUE;
            e->button.time = Now();
            // The point (50, 50) lies inside the 400 by 300 view that SetUp creates.
            e->button.x = 50;
            e->button.y = 50;
            e->button.state = state;
            e->button.button = button;
            Deliver(e, false);
        }
    }
    void Wheel(guint state) {
        GdkEvent* e = gdk_event_new(GDK_SCROLL);
        e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Widget())));
        e->scroll.send_event = TRUE;
        e->scroll.time = Now();
        e->scroll.x = 50;
        e->scroll.y = 50;
        e->scroll.state = state;
        // A single discrete step down. Unlike a key or a button, a wheel step has no matching
        // release event.
        e->scroll.direction = GDK_SCROLL_DOWN;
        Deliver(e, false);
    }
    // Hands the event to the view as coming from the keyboard or the pointer, and frees it.
    void Deliver(GdkEvent* e, bool keyboard) {
        gdk_event_set_device(e, Device(keyboard));
        // The event is handed straight to the widget and does not pass through the display's
        // queue. Its handlers have run when this returns, so the event can be freed at once.
        gtk_widget_event(Widget(), e);
        gdk_event_free(e);
    }

    com::Ptr<webtest::CTestHost> native_;
    com::DispPtr item_;
    com::DispPtr external_;
    // Not owned. Null means that the test installed no backend, which is what TearDown goes by.
    ui::HeadlessBackend* backend_ = nullptr;
};

TEST_F(WebHost, PageReadsAndWritesItemsAndCallsNativeNames) {
    SetExternal(external_);
    // Module and resource names are compared without case.
    Show("res://app/webtest/ITEMS.html");
    EXPECT_EQ(Run("document.getElementById('out').textContent"), "42");
    EXPECT_EQ(ItemText(u"LoadedBy"), u"Items.html");
    // The page sets Count to 7 and passes it back to native code, so Add(7, 1) gives the 8 after
    // the colon.
    EXPECT_EQ(Run("external.Item.Count = 7; external.Item.LoadedBy + ':' + external.Host.Add(external.Item.Count, 1)"),
              "Items.html:8");
    com::Variant count;
    item_.GetPropertyByName(u"Count", &count);
    EXPECT_EQ(com::ToI4(count), 7);
    // Script sees the HRESULT as a signed 32-bit number: E_ACCESSDENIED, 0x80070005, must read as
    // -2147024891. If the call did not throw, the result would be 'no'.
    EXPECT_EQ(Run("try { external.Host.Fail(); 'no' } catch (e) { String(e.number) }"),
              std::to_string(static_cast<int32_t>(E_ACCESSDENIED)));
    // A pane calls a function the page registered, as the panes do with their handlers.
    Run("external.Item.OnPing = function (v) { return 'page:' + v; }; 1");
    com::Variant fn, arg(int32_t{3}), r;
    item_.GetPropertyByName(u"OnPing", &fn);
    ASSERT_EQ(fn.vt, VT_DISPATCH);
    EXPECT_EQ(com::DispPtr(fn.pdispVal).Invoke1(DISPID_VALUE, &arg, &r), S_OK);
    EXPECT_EQ(r.StrView(), u"page:3");
    // Calls nest both ways through the real web process.
    EXPECT_EQ(Run("function f(n) { return n <= 0 ? 0 : 1 + external.Host.Recurse(f, n - 1); } f(20)"), "20");
    // An empty address is refused and the page stays.
    EXPECT_EQ(View()->Navigate(std::string()), E_FAIL);
    EXPECT_EQ(Run("document.title"), "Items");
}

TEST_F(WebHost, PagesOfTwoViewsCallEachOther) {
    web::CHTMLWindow second;
    ASSERT_NE(second.Create(Container(), GdkRectangle{0, 0, 200, 100}), nullptr);
    second.SetName("SecondPane");
    gtk_widget_show_all(Window());
    // Both views get the same object, so a function that one page stores in Item can be read and
    // called by the other.
    SetExternal(external_);
    second.SetExternal(external_);
    Show(web::PageUrl("WebTest", "Items.html"));
    ASSERT_EQ(second.Navigate(web::PageUrl("WebTest", "Frames.html")), S_OK);
    // The second view's load has to be waited for explicitly, because Navigate returning S_OK does
    // not mean that the page is there yet.
    ASSERT_TRUE(td::WaitForLoad(&second));
    // The trailing 1 makes the script's result a plain number and not the function that was just
    // assigned.
    Run("external.Item.OnFirst = function (v) { return document.title + ':' + v; }; 1");
    std::string result, error;
    ASSERT_TRUE(td::RunScript("SecondPane", "document.title + '>' + external.Item.OnFirst(5)", &result, &error))
        << error;
    // The title before '>' is read in the second page. The function runs in the page that defined
    // it, so its document.title is Items, and the argument 5 follows.
    EXPECT_EQ(result, "Frames>Items:5");
}

TEST_F(WebHost, PageThatFailsToLoadGetsNoExternal) {
    SetExternal(external_);
    Show(web::PageUrl("WebTest", "Missing.html"));
    // An external object was set for the view, so 'undefined' here comes from the failed load and
    // not from a missing object.
    EXPECT_EQ(Run("typeof window.external"), "undefined");
}

TEST_F(WebHost, PageWithoutExternalObjectSeesNull) {
    Show(web::PageUrl("WebTest", "Items.html"));
    EXPECT_EQ(Run("document.getElementById('out').textContent"), "none");
    // A page of the module has the property even when nothing was set, and reads null. A remote
    // page or a failed one lacks it altogether and reads undefined.
    EXPECT_EQ(Run("String(window.external)"), "null");
}

TEST_F(WebHost, RemotePagesAndTheirFramesGetNoExternal) {
    RemoteSite site;
    SetExternal(external_);
    Show(site.Url("/remote.html"));
    EXPECT_EQ(Run("document.title"), "remote:undefined");
    Show(web::PageUrl("WebTest", "Frames.html"));
    Run("addFrame('" + web::PageUrl("WebTest", "Child.html") + "'); addFrame('" + site.Url("/child") + "'); 1");
    // The two frames load independently and may report in either order, hence the wait for both
    // and the sort before comparing.
    ASSERT_TRUE(WaitFor("reports.length == 2"));
    // The module's own frame sees the object and the remote frame does not, although both sit in
    // the same page. The next check shows that the parent keeps its own.
    EXPECT_EQ(Run("reports.sort().join(',')"), "child:object,child:undefined");
    EXPECT_EQ(Run("typeof window.external"), "object");
}

TEST_F(WebHost, SwallowedKeysDoNothingAndOthersReachThePage) {
    Show(web::PageUrl("WebTest", "Input.html"));
    gtk_widget_grab_focus(Widget());
    struct KeyCase {
        guint keyval;
        guint state;
    } swallowed[] = {
        {GDK_KEY_F5, 0},
        {GDK_KEY_n, GDK_CONTROL_MASK},
        {GDK_KEY_p, GDK_CONTROL_MASK},
        {GDK_KEY_f, GDK_CONTROL_MASK},
        {GDK_KEY_F, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {GDK_KEY_N, GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {GDK_KEY_Back, 0},
        {GDK_KEY_Forward, 0},
        {GDK_KEY_Refresh, 0},
        {GDK_KEY_Stop, 0},
        {GDK_KEY_Search, 0},
        {GDK_KEY_Favorites, 0},
        {GDK_KEY_HomePage, 0},
        {GDK_KEY_Left, GDK_MOD1_MASK},
        {GDK_KEY_Right, GDK_MOD1_MASK},
    };
    for (const KeyCase& k : swallowed) {
        GdkEventKey probe{};
        probe.type = GDK_KEY_PRESS;
        probe.keyval = k.keyval;
        probe.state = k.state;
        // Each key is tested twice: the view is asked directly whether it takes the key, and then
        // the key is sent as real events. The second part is judged by the page's log at the end,
        // where no trace of it may appear.
        EXPECT_TRUE(View()->TranslateAccelerator(&probe)) << gdk_keyval_name(k.keyval);
        Key(k.keyval, k.state);
    }
    // Letters, Tab and the arrows without Alt reach the page; z ends the sequence.
    for (guint k : {GDK_KEY_n, GDK_KEY_p, GDK_KEY_f, GDK_KEY_Left, GDK_KEY_BackSpace, GDK_KEY_z}) Key(k, 0);
    // Keys reach the page asynchronously, so an empty log right after sending would prove nothing.
    // Once z has arrived, whatever was sent earlier would have been logged before it, and the
    // exact comparison below would show it.
    ASSERT_TRUE(WaitFor("log.indexOf('key:z') >= 0")) << Run("log.join(' ')");
    EXPECT_EQ(Run("log.join(' ')"), "key:n key:p key:f key:ArrowLeft key:Backspace key:z");
}

TEST_F(WebHost, MiddleButtonAndShiftWheelDoNothing) {
    Show(web::PageUrl("WebTest", "Input.html"));
    Click(2, 0);
    Wheel(GDK_SHIFT_MASK);
    // GDK counts buttons from 1 (left, middle, right) and the page from 0. The left click sent
    // here is therefore logged as 'up:0', while the middle one above would have shown up with
    // ':1'.
    Click(1, 0);
    ASSERT_TRUE(WaitFor("log.indexOf('up:0') >= 0")) << Run("log.join(' ')");
    // The engine may drop a wheel event now and then on its own; keep sending both kinds
    // until a plain one has arrived.
    ASSERT_TRUE(td::WaitUntil([&] {
        Wheel(GDK_SHIFT_MASK);
        Wheel(0);
        return Run("log.indexOf('wheel:') >= 0") == "true";
    })) << Run("log.join(' ')");
    // Read only after a plain wheel step has arrived. Shift steps were sent before it, so they
    // have had their chance to appear.
    std::string log = Run("log.join(' ')");
    EXPECT_EQ(log.find(":1"), std::string::npos) << log;
    EXPECT_EQ(log.find("wheel:S"), std::string::npos) << log;
}

TEST_F(WebHost, NewWindowsGoToTheUsersBrowser) {
    Show(web::PageUrl("WebTest", "Items.html"));
    GList* before = gtk_window_list_toplevels();
    guint count = g_list_length(before);
    // Only the list is freed, since the windows in it belong to GTK. The count is compared at the
    // end to show that no new top-level window appeared.
    g_list_free(before);
    Run("window.open('http://example.invalid/news'); window.open('" + web::PageUrl("WebTest", "Items.html") +
        "'); 1");
    ASSERT_TRUE(td::WaitUntil([] { return !OpenedWindows().empty(); }));
    // Two windows were requested, but only the http address is passed on; the address of the
    // module's own page is not.
    EXPECT_EQ(OpenedWindows(), std::vector<std::string>{"http://example.invalid/news"});
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), count);
    g_list_free(after);
}

TEST_F(WebHost, LocalFoldersServeFilesButFollowNoLink) {
    std::string dir = UserEnv().Path("pictures");
    std::string outside = UserEnv().Path("outside");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    // The arguments are 8 bits per sample, width 3 and height 2. The page's result for a picture
    // that loads is compared with this 3 further down.
    GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pix, 0x336699ff);
    ASSERT_TRUE(gdk_pixbuf_save(pix, (dir + "/sub/a.png").c_str(), "png", nullptr, nullptr));
    ASSERT_TRUE(gdk_pixbuf_save(pix, (outside + "/b.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(pix);
    // This link points to a file inside the folder itself, so its refusal shows that links are not
    // followed at all, wherever they lead. The next one stands in the middle of a path and leads
    // to a directory outside.
    ASSERT_EQ(symlink((dir + "/sub/a.png").c_str(), (dir + "/link.png").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/out").c_str()), 0);
    ASSERT_TRUE(web::RegisterLocalFolder("pictures", dir));

    // The refused paths cover a link as the last part, a link as a middle part, a step out of the
    // folder, a '..' that would stay inside, an empty part, a directory and a missing file.
    // 'sub/../sub/a.png' names an existing file, so it is the form of the path that is refused.
    struct {
        const char* path;
        bool opens;
    } cases[] = {{"sub/a.png", true},     {"link.png", false}, {"out/b.png", false}, {"../outside/b.png", false},
                 {"sub/../sub/a.png", false}, {"sub//a.png", false}, {"sub", false}, {"missing.png", false}};
    for (const auto& c : cases) {
        int fd = web::OpenLocalFile("pictures", c.path);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0) close(fd);
    }
    EXPECT_LT(web::OpenLocalFile("unknown", "sub/a.png"), 0);

    Show(web::PageUrl("WebTest", "Picture.html"));
    Run("load('a', '" + web::LocalFileUrl("pictures", "sub/a.png") + "'); load('link', '" +
        web::LocalFileUrl("pictures", "link.png") + "'); load('file', 'file://" + dir + "/sub/a.png'); 1");
    ASSERT_TRUE(WaitFor("Object.keys(result).length == 3")) << Run("JSON.stringify(result)");
    EXPECT_EQ(Run("[result.a, result.link, result.file].join(' ')"), "3 error error");
    web::UnregisterLocalFolder("pictures");
}

TEST_F(WebHost, EveryViewUnloadsItsPagesAndLetsFramesOfOneModuleMeet) {
    web::CHTMLWindow second;
    ASSERT_NE(second.Create(Container(), GdkRectangle{0, 0, 200, 100}), nullptr);
    for (web::CHTMLWindow* h : {View(), &second}) {
        WebKitSettings* settings = webkit_web_view_get_settings(h->view());
        // With the page cache off, a page that is left is really unloaded and not kept in memory
        // for going back.
        EXPECT_FALSE(webkit_settings_get_enable_page_cache(settings));
        EXPECT_TRUE(webkit_settings_get_allow_file_access_from_file_urls(settings));
    }
    // A frame of the same module's pages: its document and scripts are reachable.
    Show(web::PageUrl("WebTest", "Frames.html"));
    Run("addFrame('" + web::PageUrl("WebTest", "Child.html") + "'); 1");
    ASSERT_TRUE(WaitFor("reports.length == 1"));
    // Touching the frame's document throws if the engine treats the two pages as different
    // origins, and the result would then begin with 'refused:'.
    EXPECT_EQ(Run("try { String(frames[0].document.body !== null) } catch (e) { 'refused: ' + e }"), "true");
}

TEST_F(WebHost, PageComesBackWithItsExternalAfterItsWebProcessEnds) {
    SetExternal(external_);
    Show(web::PageUrl("WebTest", "Items.html"));
    ASSERT_EQ(Run("document.getElementById('out').textContent"), "42");
    int ended = 0;
    gulong watch = g_signal_connect(Widget(), "web-process-terminated",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) {
                                        ++*static_cast<int*>(n);
                                    }),
                                    &ended);
    // Twice: a page that came back may lose its process again and comes back again.
    for (int round = 1; round <= 2; ++round) {
        int loads = native_->adds;
        webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(Widget()));
        // The end of the process is awaited first, so that the wait for a load below is about the
        // new page and not the one that was already there.
        ASSERT_TRUE(td::WaitUntil([&] { return ended == round; })) << "round " << round;
        ASSERT_TRUE(td::WaitForLoad(View())) << "round " << round;
        // The page ran again at load in a fresh process, whose extension reached the bridge.
        EXPECT_EQ(native_->adds, loads + 1) << "round " << round;
        EXPECT_EQ(Run("document.getElementById('out').textContent"), "42") << "round " << round;
        EXPECT_EQ(Run("external.Host.Add(2, 3)"), "5") << "round " << round;
    }
    // The handler writes to a local variable, so it must be gone before the test returns.
    g_signal_handler_disconnect(Widget(), watch);
}

TEST_F(WebHost, ContextMenuDuringACallIntoThePageIsLeftToThePageScript) {
    SetExternal(external_);
    Show(web::PageUrl("WebTest", "Dialogs.html"));
    // Connected after the host's handler: sees each menu the engine would show, and keeps it
    // from opening on the test display.
    int engine_menus = 0;
    // The first handler that returns TRUE ends this signal, so the count rises only for menus that
    // the host's own handler let through.
    gulong watch = g_signal_connect(Widget(), "context-menu",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                   WebKitHitTestResult*, gpointer n) -> gboolean {
                                        ++*static_cast<int*>(n);
                                        return TRUE;
                                    }),
                                    &engine_menus);
    // The right click comes while the UI side waits for a page function, which itself waits
    // for the UI side: the call ends, and then the page's handler runs and calls native.
    native_->on_spin = [&] { Click(3, 0); };
    int before = native_->adds;
    // The result carries the number of Add calls made before the click. It would differ if the
    // page's menu handler had called native code while the call was still running.
    EXPECT_EQ(Work(u"spin"), "spun:" + std::to_string(before));
    ASSERT_TRUE(WaitFor("menus.length == 1")) << Run("JSON.stringify(menus)");
    EXPECT_EQ(Run("menus[0]"), "100");
    // The page cancelled that one; one it lets through goes to the engine.
    Run("cancelMenu = false; 1");
    Click(3, 0);
    ASSERT_TRUE(td::WaitUntil([&] { return engine_menus > 0; }));
    EXPECT_EQ(Run("menus.join(',')"), "100,101");
    // Exactly one menu reached the engine, the second; the one that the page cancelled was never
    // offered to it.
    EXPECT_EQ(engine_menus, 1);
    g_signal_handler_disconnect(Widget(), watch);
}

TEST_F(WebHost, ScriptDialogsDuringACallIntoThePageAreMessageBoxes) {
    ui::HeadlessBackend* boxes = Headless();
    SetExternal(external_);
    Show(web::PageUrl("WebTest", "Dialogs.html"));
    struct {
        int answer;
        const char* result;
    } cases[] = {{ui::IDOK, "confirmed:true"}, {ui::IDCANCEL, "confirmed:false"}};
    for (const auto& c : cases) {
        // Without this, the calls of the first round would still be in the list and the count of
        // two would fail in the second.
        boxes->ClearCalls();
        boxes->QueueResult(ui::IDOK);  // the alert
        boxes->QueueResult(c.answer);  // the confirm
        EXPECT_EQ(Work(u"dialogs"), c.result);
        const auto& calls = boxes->calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].text, u"alert from the page");
        EXPECT_EQ(calls[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        EXPECT_EQ(calls[1].text, u"confirm from the page?");
        EXPECT_EQ(calls[1].style, ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
        // The boxes belong to the top-level window that holds the view, not to the view itself.
        EXPECT_EQ(calls[0].owner, ui::WindowRef(GTK_WINDOW(Window())));
        EXPECT_FALSE(calls[0].caption.empty());
    }
    // The page goes on as usual afterwards.
    EXPECT_EQ(Run("external.Host.Add(1, 1)"), "2");
}

}  // namespace
