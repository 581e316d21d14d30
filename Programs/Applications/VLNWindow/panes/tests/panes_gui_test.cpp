// The panes, the news window and the controller with their real pages in the real engine and
// the real browser host: pages read and write their items and call the frame through
// window.external, early calls wait for CompleteOnLoad, a news text cannot run script, and a
// script array becomes a popup menu whose choice the page receives.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/menus/ScriptMenu.h"
#include "Programs/Applications/VLNWindow/panes/HTMLPane.h"
#include "Programs/Applications/VLNWindow/panes/NewsWindow.h"
#include "Programs/Applications/VLNWindow/panes/PageHost.h"
#include "Programs/Applications/VLNWindow/panes/WindowPages.h"
#include "Programs/Applications/VLNWindow/panes/tests/test_objects.h"
#include "Programs/Applications/VLNWindow/tests/support/ScriptFunction.h"
#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "platform/web/testdriver.h"
#include "vln_pages_PanesTest.h"

namespace {

namespace td = web::testdriver;
using panes_test::Put;

// Addresses that the test host was asked to open outside its own windows, in order. SetUp clears
// the list, so a test sees only its own.
std::vector<std::string> g_opened;

// Gives each test a fresh frame object, window object and external item, plus a top-level window
// with a GtkFixed in which Open places panes. The browser host and the page bundles are set up
// once for the whole suite. The test objects log the calls that pages make, and the tests compare
// those logs with what the pages show.
class PanesGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env_ = new vln::testing::ScratchUserEnv("panes");
        // A failed start leaves ready_ false, so the assertion at the head of SetUp fails each
        // test instead of letting it run without a display.
        if (!vlnwindow_test::StartGui().empty()) return;
        web::RegisterPages("PanesTest", vln_pages_PanesTest_bundle());
        ready_ = vlnwindow::RegisterWindowPages() &&
                 td::InitTestHost([](const std::string& uri) { g_opened.push_back(uri); });
    }
    static void TearDownTestSuite() { web::ShutdownHost(); }

    void SetUp() override {
        ASSERT_TRUE(ready_);
        g_opened.clear();
        frame_ = std::make_unique<panes_test::PaneFrame>();
        window_ = std::make_unique<panes_test::PaneWindow>();
        external_ = core::NewItem();
        Put(external_, u"Frame", com::Variant(frame_->Dispatch()));
        Put(external_, u"Window", com::Variant(window_->Dispatch()));
        // Each pane needs its own item before its page loads, because the page writes its handlers
        // there and CallPage looks them up by pane name.
        for (const char16_t* name : {vlnwindow::kMenuPaneName, vlnwindow::kPluginPaneName, vlnwindow::kStatusPaneName})
            Put(external_, name, com::Variant(core::NewItem().Get()));
        top_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(top_), 640, 400);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(top_), fixed_);
        gtk_widget_show_all(top_);
    }
    void TearDown() override {
        // The map holds plain pointers to panes that were locals of the test body and are gone by
        // now. It is emptied before the loop below can run page callbacks that look a pane up.
        window_->panes.clear();
        // The handlers may capture locals of the finished test by reference, so they are dropped
        // as well.
        window_->contextMenu = nullptr;
        window_->onCloseNews = nullptr;
        if (top_) gtk_widget_destroy(top_);
        // Runs whatever is already pending without blocking, so that the destruction of the views
        // is worked off before the test objects go.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The pages' proxies of the test objects go with their views.
        external_ = nullptr;
    }

    // Creates the pane in the test window, connected to the frame.
    void Open(vlnwindow::CHTMLWindowBase& pane, const vlnwindow::Rect& rect) {
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(pane.Create(fixed_, rect));
        ASSERT_NE(pane.host(), nullptr);
        pane.SetExternal(external_);
        ASSERT_TRUE(pane.ConnectFrame(frame_->Dispatch()));
        // The window object finds the pane by the name the page reports; this is how
        // CompleteOnLoad can reach PageLoaded of the right pane.
        window_->panes[pane.paneName()] = &pane;
        gtk_widget_show_all(top_);
    }
    // Runs script in the page of the host named pane and answers the value of its last expression
    // as text. A script error is recorded as a test failure, and the test goes on.
    std::string Run(const std::string& pane, const std::string& script) {
        std::string result, error;
        EXPECT_TRUE(td::RunScript(pane, script, &result, &error)) << script << ": " << error;
        return result;
    }
    // Polls until script yields true. Since each round goes through Run, a script that throws
    // while the page is still loading fails the test; conditions therefore have to allow for
    // missing objects, as in "d && d.querySelectorAll(...)".
    bool WaitFor(const std::string& pane, const std::string& script) {
        return td::WaitUntil([&] { return Run(pane, script) == "true"; });
    }
    bool WaitForCall(const std::vector<std::string>& calls, const std::string& call) {
        return td::WaitUntil([&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    // Reads external[pane][name] as the page left it. The value stays empty when the item or the
    // name is missing, which differs from VT_NULL, the mark of a handler taken away.
    com::Variant PaneProperty(const char16_t* pane, const char16_t* name) {
        com::Variant item, value;
        com::DispPtr(external_).GetPropertyByName(pane, &item);
        if (item.vt == VT_DISPATCH) com::DispPtr(item.pdispVal).GetPropertyByName(name, &value);
        return value;
    }
    // Arguments are given in source order, as CallPage expects them, and the page function's
    // result is not asked for.
    HRESULT Call(vlnwindow::IShellPane& pane, const char16_t* name, std::vector<com::Variant> args) {
        return pane.CallPage(name, args.data(), static_cast<int>(args.size()), nullptr);
    }
    static void Click(GtkWidget* widget, GdkEventType type, double x, double y) {
        vlnwindow_test::SendButton(widget, type, x, y);
    }
    static void Motion(GtkWidget* widget, double x, double y) { vlnwindow_test::SendMotion(widget, x, y); }
    // Builds a statement that sends a left-button event to element, a script expression. The event
    // bubbles, so handlers on an enclosing element see it too. Callers append "1" to give Run a
    // plain value.
    static std::string Mouse(const std::string& element, const char* type) {
        return element + ".dispatchEvent(new MouseEvent('" + type + "', {button: 0, bubbles: true}));";
    }

    static inline bool ready_ = false;
    static inline vln::testing::ScratchUserEnv* env_ = nullptr;
    std::unique_ptr<panes_test::PaneFrame> frame_;
    std::unique_ptr<panes_test::PaneWindow> window_;
    com::DispPtr external_;
    GtkWidget* top_ = nullptr;
    GtkWidget* fixed_ = nullptr;
};

// Follows the status page through its life: a call made before the load waits in the queue, later
// calls go straight to the page, a button on the page calls the frame, and after the unload calls
// are answered without effect.
TEST_F(PanesGui, StatusPageGetsEarlyCallsAtItsLoadAndCallsTheFrame) {
    vlnwindow::CStatusWindow status;
    Open(status, {0, 0, 600, 24});
    // Set before the page loads, because the texts checked after the load already contain the
    // magnification, the land name and the spot.
    Put(frame_->map, u"Magnify", com::Variant(int32_t{2}));
    Put(frame_->global, u"LandName", com::Variant(u"東京都"));
    Put(frame_->global, u"ActiveSpot", com::Variant(u"東京駅"));

    // Before the page has registered anything: queued.
    ASSERT_EQ(status.NavigatePage(vlnwindow::kStatusPage), S_OK);
    EXPECT_EQ(Call(status, u"OnChangedRealScale", {com::Variant(int32_t{25000})}), S_OK);
    // The page has not assigned OnChangedRealScale yet, so the call is kept although CallPage
    // answered S_OK.
    EXPECT_EQ(status.QueuedCallCount(), 1u);
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CompleteOnLoad(StatusWindow)"));
    // CompleteOnLoad led to PageLoaded, which delivered the queue; the scale text below is the
    // proof that the call arrived and was not merely dropped.
    EXPECT_EQ(status.QueuedCallCount(), 0u);
    // The number 25000 reached the page as "1/25,000", and the magnification of 2 adds the second
    // part and widens the field.
    EXPECT_EQ(Run("StatusWindow", "var c = document.getElementById('scale'); c.textContent + '|' + c.style.width"),
              "1/25,000 地図２倍拡大中|166px");
    // The page wrote its handlers into its item.
    EXPECT_EQ(PaneProperty(u"StatusWindow", u"OnChangedPosition").vt, VT_DISPATCH);

    const int32_t lon = 139 * 921600 + 45 * 15360 + 30 * 256;
    const int32_t lat = 35 * 921600 + 40 * 15360 + 12 * 256 + 128;
    EXPECT_EQ(Call(status, u"OnChangedPosition", {com::Variant(lon), com::Variant(lat), com::Variant(u"東京駅")}), S_OK);
    EXPECT_EQ(Run("StatusWindow", "document.getElementById('position').textContent + '|' + "
                                  "document.getElementById('land').textContent"),
              "E139.45.30.0  N35.40.12.5|東京都  東京駅");
    EXPECT_EQ(Call(status, u"OnChangedLandName", {com::Variant(u"千代田区")}), S_OK);
    // Only the land name changes; the spot name from the position call before stays next to it.
    EXPECT_EQ(Run("StatusWindow", "document.getElementById('land').textContent"), "千代田区  東京駅");
    // Back at magnification 1 the extra text disappears and the field shrinks from 166 to 75
    // pixels.
    EXPECT_EQ(Call(status, u"OnChangedMagnify", {com::Variant(int32_t{1})}), S_OK);
    EXPECT_EQ(Run("StatusWindow", "var c = document.getElementById('scale'); c.textContent + '|' + c.style.width"),
              "1/25,000|75px");

    // The news button asks the frame for the news window.
    Run("StatusWindow", "var b = document.getElementById('news');" + Mouse("b", "mousedown") + Mouse("b", "mouseup") +
                            "1");
    // The whole list is compared, so the press and release together must cause exactly one frame
    // call.
    EXPECT_EQ(frame_->Calls("Frame."), std::vector<std::string>{"Frame.DispNews(true)"});
    EXPECT_EQ(Run("StatusWindow", "document.getElementById('news').title"), "ニュースウィンドウ");

    // Leaving the page takes the handlers away; a later call neither fails nor waits.
    ASSERT_EQ(status.NavigatePage(vlnwindow::kEmptyPage), S_OK);
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CompleteOnUnload(StatusWindow)"));
    // The unload report comes while the next page is still on its way, so the test also waits for
    // that page before it looks at the item.
    ASSERT_TRUE(td::WaitForLoad(status.host()));
    // Null means the page took its handler away, and CallPageFunction answers S_OK for it without
    // calling or queueing. A value that was never assigned would have been queued instead.
    EXPECT_EQ(PaneProperty(u"StatusWindow", u"OnChangedPosition").vt, VT_NULL);
    EXPECT_EQ(Call(status, u"OnChangedPosition", {com::Variant(lon), com::Variant(lat), com::Variant(u"x")}), S_OK);
    EXPECT_EQ(status.QueuedCallCount(), 0u);
}

// Checks the plug-in pane's gate: calls before the load are swallowed, calls for registered
// functions pass while the page is loaded, and calls for unregistered ones wait but are dropped at
// the unload.
TEST_F(PanesGui, PluginPaneForwardsOnlyBetweenLoadAndUnloadOfItsPage) {
    vlnwindow::CPluginWindow plugin;
    Open(plugin, {0, 0, 300, 200});
    const std::u16string page = text::Utf8ToUtf16(web::PageUrl("PanesTest", "TestPlugin.html"));
    ASSERT_EQ(plugin.Navigate(std::u16string_view(page)), S_OK);
    // The flag follows the navigation, not the load, so it is already set here while pageLoaded
    // still has to wait for the page's report.
    EXPECT_TRUE(plugin.pluginPageShown());
    // A position change before the page has loaded reaches no page.
    EXPECT_EQ(Call(plugin, u"OnChangedPosition",
                   {com::Variant(u"MapWindow"), com::Variant(int32_t{1}), com::Variant(int32_t{2}), com::Variant(u"early")}),
              S_OK);
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CompleteOnLoad(PluginWindow)"));
    EXPECT_TRUE(plugin.pageLoaded());
    // The page's load handler has returned once a script of ours has run there. (The bridge's
    // peer leaves a call that reaches it in one read together with the reply it waits for
    // unserved until more data comes, so a call must not follow that reply at once.)
    EXPECT_EQ(Run("PluginWindow", "document.readyState"), "complete");
    EXPECT_EQ(Call(plugin, u"OnChangedPosition",
                   {com::Variant(u"MapWindow"), com::Variant(int32_t{3}), com::Variant(int32_t{4}), com::Variant(u"駅")}),
              S_OK);
    // The log holds only the second call. The early one, with 1, 2 and "early", was answered S_OK
    // but not kept, unlike in the status pane.
    EXPECT_EQ(Run("PluginWindow", "log.join('|')"), "MapWindow,3,4,駅");
    // Not registered by this page: kept, and dropped when the page unloads.
    EXPECT_EQ(Call(plugin, u"OnChangedLandName", {com::Variant(u"港区")}), S_OK);
    EXPECT_EQ(plugin.QueuedCallCount(), 1u);

    // The main loop offers keys to the pane through its container's pre-translation handler.
    auto* handler = static_cast<core::PreTranslateHandler*>(g_object_get_data(G_OBJECT(plugin.Widget()),
                                                                              core::kPreTranslateKey));
    ASSERT_NE(handler, nullptr);
    GdkEventKey f5{};
    f5.type = GDK_KEY_PRESS;
    f5.keyval = GDK_KEY_F5;
    GdkEventKey letter = f5;
    letter.keyval = GDK_KEY_a;
    // Calls the handler as the main loop would. The answer 1 means that the browser host swallowed
    // the key, and 0 leaves it to normal dispatch.
    auto offer = [&](GdkEventKey& key) {
        return handler->function(handler->data, plugin.Widget(), core::kPreTranslateMessage,
                                 reinterpret_cast<GdkEvent*>(&key));
    };
    // With a plug-in page shown, F5 is taken by the host while an ordinary letter passes through.
    EXPECT_EQ(offer(f5), 1);
    EXPECT_EQ(offer(letter), 0);

    ASSERT_EQ(plugin.NavigateIdle(), S_OK);
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CompleteOnUnload(PluginWindow)"));
    ASSERT_TRUE(td::WaitForLoad(plugin.host()));
    EXPECT_FALSE(plugin.pageLoaded());
    EXPECT_FALSE(plugin.pluginPageShown());
    // The waiting OnChangedLandName call went with the old page, so the page that follows cannot
    // receive it.
    EXPECT_EQ(plugin.QueuedCallCount(), 0u);
    EXPECT_EQ(Run("PluginWindow", "document.title"), "Function");
    // While the empty page shows, the pane offers the browser nothing.
    EXPECT_EQ(offer(f5), 0);
    EXPECT_FALSE(gtk_widget_get_can_focus(plugin.host()->widget()));
}

// Lets a page open a popup menu from a script array and checks three outcomes: an entry is chosen,
// the menu is closed without a choice, and the array is empty. The script reads the result right
// after the call, so ShowContextMenu must not return before the menu is done.
TEST_F(PanesGui, PageChoosesFromAPopupMenuBuiltFromItsArray) {
    vlnwindow::CMenuWindow menu;
    Open(menu, {0, 0, 300, 100});
    vlnwindow::CScriptPopupMenu popup;
    // Routes the page's external.Window.ShowContextMenu to a real popup; popup and choice are
    // locals captured by reference, valid only in this test body.
    window_->contextMenu = [&](int32_t x, int32_t y, IDispatch* items, VARIANT* result) {
        return popup.ShowContextMenu(x, y, items, result);
    };
    // The command to choose and the number of menus shown so far. Command 2 turns out to be the
    // second entry of the array, as the expected text below shows.
    struct Choice {
        uint32_t command;
        int shown = 0;
    } choice{2};
    vlnwindow::CPopupMenu::SetShownHookForTesting([&](vlnwindow::CPopupMenu& shown) {
        ++choice.shown;
        GtkWidget* item = shown.ItemWidget(choice.command);
        GtkWidget* shell = shown.Handle();
        // The choice is left to an idle callback, so the hook returns first and the menu is
        // already being shown when the entry is activated.
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            auto* pair = static_cast<std::pair<GtkWidget*, GtkWidget*>*>(data);
            // Without a widget for the command, as with command 0, the menu is cancelled.
            if (pair->second)
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(pair->first), pair->second, TRUE);
            else
                gtk_menu_shell_cancel(GTK_MENU_SHELL(pair->first));
            // The callback owns the pair. It runs once, since it removes its source, and no
            // destroy function is given that could free the pair again.
            delete pair;
            return G_SOURCE_REMOVE;
        }, new std::pair<GtkWidget*, GtkWidget*>(shell, item), nullptr);
    });
    ASSERT_EQ(menu.NavigatePage(vlnwindow::kEmptyPage), S_OK);
    ASSERT_TRUE(td::WaitForLoad(menu.host()));
    const std::string script =
        "var hit = []; var r = external.Window.ShowContextMenu(20, 30, ["
        "{Text: '拡大', Click: function (i) { hit.push('zoom:' + i.Text); }},"
        "{Text: '縮小', Checked: true, Click: function (i) { hit.push('shrink:' + i.Text); }},"
        "{Text: '隠す', Visible: false}]);";
    // The text before the bar comes from the entry's Click function, which was handed the chosen
    // item; the text after it comes from the object that the call returned. Both must name the
    // second entry.
    EXPECT_EQ(Run("MenuWindow", script + "hit.join() + '|' + (r ? r.Text : 'none')"), "shrink:縮小|縮小");
    EXPECT_EQ(choice.shown, 1);
    choice.command = 0;  // the user closes the menu
    // The script starts with a new hit array, so an empty first part shows that no Click function
    // ran, and r is without an item.
    EXPECT_EQ(Run("MenuWindow", script + "hit.join() + '|' + (r ? r.Text : 'none')"), "|none");
    // An empty array shows nothing.
    EXPECT_EQ(Run("MenuWindow", "String(external.Window.ShowContextMenu(0, 0, []))"), "undefined");
    // Still 2, one for the choice and one for the cancelled menu: the empty array opened nothing.
    EXPECT_EQ(choice.shown, 2);
    // The hook is static and refers to choice, so it has to be removed before that local goes.
    vlnwindow::CPopupMenu::SetShownHookForTesting(nullptr);
}

// Builds Frame.News.NewsResult from (Date, Icon, Body) rows.
com::DispPtr NewsResult(const std::vector<std::array<const char16_t*, 3>>& rows) {
    com::Ptr<core::CContainer> result = core::NewContainer();
    for (const auto& row : rows) {
        com::DispPtr item = vlnwindow_test::MakeItem(
            {{u"Date", com::Variant(row[0])}, {u"Icon", com::Variant(row[1])}, {u"Body", com::Variant(row[2])}});
        result->Add(item);
    }
    // Handed out as a dispatch object, the form in which a script reads the rows as
    // Frame.News.NewsResult.
    return com::DispPtr(result->Dispatch());
}

// Feeds the news page rows full of markup that tries to call ExecPlugin, then works the page's
// controls. Every attempt carries a name starting with "Evil" or "IconEvil", so the frame's call
// log can be searched for them at the end.
TEST_F(PanesGui, NewsWindowShowsHostileNewsAsInertMarkup) {
    Put(frame_->productInfo, u"Version", com::Variant(u"10.0.3"));
    Put(frame_->netConnect, u"Key", com::Variant(u"K-1234"));
    // The page's check box shows the negated value: false here makes "onlyNew" appear checked.
    Put(frame_->news, u"bNewsVisible", com::Variant(false));
    Put(frame_->news, u"NewsResult",
        com::Variant(NewsResult({
                         {u"2026/12/01",
                          u"<b>新</b><img src=\"x\" onerror=\"external.Frame.ExecPlugin('IconEvil', null)\">",
                          u"<img src=\"x\" onerror=\"external.Frame.ExecPlugin('Evil', null)\">"
                          u"<script>external.Frame.ExecPlugin('Evil2', null)</script>本文<b onclick=\"external.Frame."
                          u"ExecPlugin('Evil3', null)\">太字</b><a href=\"javascript:external.Frame.ExecPlugin('Evil4',"
                          u"null)\">リンク</a><iframe src=\"javascript:parent.external.Frame.ExecPlugin('Evil5',null)"
                          u"\"></iframe>"},
                         {u"2026/11/20", u"", u"<a href=\"javascript:OnClickUpdate()\">更新</a>"},
                         {u"2026/11/10", u"", u"<font color=\"#ff0000\">赤</font>"},
                         {u"2026/10/01", u"", u"古い<br>お知らせ"},
                     }).Get()));
    vlnwindow::CNewsWindow news;
    ASSERT_TRUE(news.Create(nullptr));
    // The external item must be there before ConnectFrame, which gives it to the host, and both
    // before Navigate, so that the page's first script finds window.external.
    news.SetExternal(external_);
    ASSERT_TRUE(news.ConnectFrame(frame_->Dispatch()));
    ASSERT_NE(news.host(), nullptr);
    ASSERT_EQ(news.Navigate(), S_OK);
    news.CenterAndShow({0, 0, 800, 600});
    ASSERT_TRUE(td::WaitForLoad(news.host()));
    const std::string list = "var d = document.getElementById('listFrame').contentDocument;";
    // Four rows were given but three are expected, because the last one belongs to the older group
    // that the page shows on request.
    ASSERT_TRUE(WaitFor("NewsWindow", list + "d && d.querySelectorAll('#list tr').length == 3"))
        << Run("NewsWindow", list + "try { d.defaultView.NewsList_ShowGroup(0); d.documentElement.outerHTML } catch (e) { 'error: ' + e }");

    // The script's text and the frame are gone, while the plain text, the bold text and the link
    // text remain in order.
    EXPECT_EQ(Run("NewsWindow", list + "var c = d.querySelector('#list tr td.body'); c.textContent"), "本文太字リンク");
    // Nothing of the text can run: no script, no frame, no event attribute, no script address.
    EXPECT_EQ(Run("NewsWindow", list +
                                    "var all = d.querySelectorAll('#list *'); var bad = [];"
                                    "for (var i = 0; i < all.length; ++i) {"
                                    "  var e = all[i]; if (/^(SCRIPT|IFRAME)$/.test(e.tagName)) bad.push(e.tagName);"
                                    "  for (var j = 0; j < e.attributes.length; ++j) {"
                                    "    var a = e.attributes[j];"
                                    "    if (/^on/i.test(a.name) || /javascript:/i.test(a.value)) bad.push(a.name); } }"
                                    "bad.join() + '|' + d.querySelectorAll('#list tr td.icon b').length"),
              "|1");
    // Rows alternate between white and a light grey, and the colour attribute of a font tag is
    // kept.
    EXPECT_EQ(Run("NewsWindow", list + "var rows = d.querySelectorAll('#list tr');"
                                       "rows[0].style.backgroundColor + '|' + rows[1].style.backgroundColor + '|' + "
                                       "rows[2].querySelector('font').getAttribute('color')"),
              "rgb(255, 255, 255)|rgb(238, 238, 238)|#ff0000");
    EXPECT_EQ(Run("NewsWindow", "document.getElementById('version').textContent + '|' + "
                                "document.getElementById('member').textContent + '|' + "
                                "document.getElementById('onlyNew').checked"),
              "10.0.3|K-1234|true");
    // The background picture is served and reads.
    EXPECT_TRUE(WaitFor("NewsWindow", "if (!window.__back) { window.__back = new Image(); "
                                      "window.__back.src = 'NewsBack.gif'; } window.__back.naturalWidth > 0"));

    // The older group and back.
    Run("NewsWindow", "var g = document.getElementById('group');" + Mouse("g", "mouseup") + "1");
    EXPECT_EQ(Run("NewsWindow", list + "d.querySelectorAll('#list tr').length + '|' + "
                                       "d.querySelector('#list td.body').textContent + '|' + "
                                       "document.getElementById('group').textContent"),
              "1|古いお知らせ|▲最新の情報");
    Run("NewsWindow", "var g = document.getElementById('group');" + Mouse("g", "mouseup") + "1");
    EXPECT_EQ(Run("NewsWindow", "document.getElementById('group').textContent"), "▼以前の情報");

    // The version and the update link reach the window object and the frame.
    Run("NewsWindow", "var v = document.getElementById('version');" + Mouse("v", "mouseup") + "1");
    // The second row's link was given a script address, which the check above did not find in the
    // list any more, yet its click still triggers the update.
    Run("NewsWindow", list + "d.querySelectorAll('#list tr')[1].querySelector('a').click(); 1");
    // Both logs are compared whole after the two clicks, so a doubled call or a call out of order
    // fails too.
    EXPECT_EQ(*window_->log, (std::vector<std::string>{"Window.DispVersionInfo()", "Window.CloseNews()"}));
    EXPECT_EQ(frame_->Calls("Frame."),
              (std::vector<std::string>{"Frame.CreateItem()", "Frame.ExecPlugin(Update,{Type:GetUpdateInfo})"}));

    // The support button opens the user's browser, not a window of ours.
    Run("NewsWindow", "var s = document.getElementById('support');" + Mouse("s", "mousedown") + Mouse("s", "mouseup") +
                          "1");
    ASSERT_TRUE(td::WaitUntil([] { return !g_opened.empty(); }));
    EXPECT_EQ(g_opened, std::vector<std::string>{"http://product.invalid/support/"});

    // The check box is written back, negated, when the page goes.
    Run("NewsWindow", "document.getElementById('onlyNew').checked = false; 1");
    std::u16string empty;
    ASSERT_TRUE(vlnwindow::WindowPageUrl(vlnwindow::kEmptyPage, &empty));
    // Leaving for the empty page makes the news page unload, which is when it writes its setting
    // back.
    ASSERT_EQ(news.host()->Navigate(std::u16string_view(empty)), S_OK);
    ASSERT_TRUE(td::WaitForLoad(news.host()));
    com::Variant visible;
    com::DispPtr(frame_->news).GetPropertyByName(u"bNewsVisible", &visible);
    // The box was unchecked, and its negated value, true, is now in Frame.News.
    EXPECT_EQ(panes_test::Text(visible), "true");
    for (const std::string& call : frame_->Calls("Frame.")) EXPECT_EQ(call.find("Evil"), std::string::npos) << call;
    // Disconnected while the host still exists, so that DisconnectFrame can release the host's UI
    // handler.
    news.DisconnectFrame();
    news.Destroy();
}

// Uses the main window's own way in, Open and Close, and checks the lock around them and the
// setting written by a page whose window is already destroyed.
TEST_F(PanesGui, NewsWindowLocksTheApplicationAndWritesTheCheckBoxBackWhenClosed) {
    Put(frame_->news, u"bNewsVisible", com::Variant(true));
    gtk_window_set_title(GTK_WINDOW(top_), "Main");
    std::u16string url;
    ASSERT_TRUE(vlnwindow::WindowPageUrl(vlnwindow::kNewsPage, &url));
    vlnwindow::CNewsWindow news;
    ASSERT_TRUE(news.Open(GTK_WINDOW(top_), frame_->Dispatch(), external_, url));
    ASSERT_NE(news.Window(), nullptr);
    // Its title names it for the window manager's lists.
    EXPECT_STREQ(gtk_window_get_title(news.Window()), "Veloranetインフォーメーションウィンドウ");
    // The lock disables the main window for as long as the news shows; Close must make it
    // sensitive again.
    EXPECT_FALSE(gtk_widget_get_sensitive(top_));
    ASSERT_TRUE(td::WaitForLoad(news.host()));
    // bNewsVisible was true, so the box starts unchecked. Checking it here has to end as false in
    // the frame.
    EXPECT_EQ(Run("NewsWindow", "var b = document.getElementById('onlyNew'); var was = b.checked; b.checked = true; "
                                "String(was)"),
              "false");
    news.Close();
    EXPECT_EQ(news.Window(), nullptr);
    EXPECT_EQ(news.host(), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(top_));
    // The page's unload still reaches the frame.
    EXPECT_TRUE(td::WaitUntil([&] {
        com::Variant visible;
        com::DispPtr(frame_->news).GetPropertyByName(u"bNewsVisible", &visible);
        return panes_test::Text(visible) == "false";
    }));
}

// Checks which points move the window and which belong to the page or the button, then the full
// path of a click on the close button. No page is loaded, because the button is drawn and handled
// by the window itself.
TEST_F(PanesGui, NewsWindowMovesByItsFrameAndClosesThroughTheWindowObject) {
    vlnwindow::CNewsWindow news;
    ASSERT_TRUE(news.Create(nullptr));
    news.SetExternal(external_);
    // Points on the frame and in the top band must answer kCaption. (5, 37) is the first client
    // point of the page area, x = 528 is beyond its limit of 526, and (520, 7) lies on the close
    // button inside the band.
    struct {
        int32_t x, y;
        vlnwindow::HitArea area;
    } cases[] = {
        {2, 100, vlnwindow::HitArea::kCaption},  {100, 2, vlnwindow::HitArea::kCaption},
        {100, 30, vlnwindow::HitArea::kCaption}, {100, 100, vlnwindow::HitArea::kClient},
        {5, 37, vlnwindow::HitArea::kClient},    {528, 100, vlnwindow::HitArea::kCaption},
        {100, 250, vlnwindow::HitArea::kCaption}, {520, 7, vlnwindow::HitArea::kClient},
    };
    for (const auto& c : cases) EXPECT_EQ(news.HitTestAt(c.x, c.y), c.area) << c.x << "," << c.y;
    EXPECT_EQ(news.closeButton().rect, (vlnwindow::Rect{516, 3, 525, 12}));
    EXPECT_EQ(news.skin().pageArea(), (vlnwindow::Rect{4, 36, 527, 249}));
    news.CenterAndShow({0, 0, 800, 600});
    GtkWidget* w = news.Widget();
    // Mouse events need a mapped widget with its own GDK window, which exist only some time after
    // the show request.
    ASSERT_TRUE(td::WaitUntil([&] { return gtk_widget_get_mapped(w) && gtk_widget_get_window(w); }));

    // Pressed, moved off and released: nothing closes.
    Click(w, GDK_BUTTON_PRESS, 520, 7);
    // State 2 is the pressed look, drawn by the next PaintFrame.
    EXPECT_EQ(news.closeButton().state, 2);
    Motion(w, 100, 20);
    Click(w, GDK_BUTTON_RELEASE, 100, 20);
    // Works off what is pending, so a close message that was posted by mistake would show in the
    // log before it is checked.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(window_->log->empty());
    // Pressed and released on it: the window object is asked to close the news.
    Click(w, GDK_BUTTON_PRESS, 520, 7);
    Click(w, GDK_BUTTON_RELEASE, 520, 7);
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CloseNews()"));
    // Exactly one request. The test destroys the window itself afterwards, since the call is
    // checked here only through the log.
    EXPECT_EQ(*window_->log, std::vector<std::string>{"Window.CloseNews()"});
    news.Destroy();
}

// Runs the controller window with the real page host from MakePageHostFactory, and checks that
// clicks on its cells become the right frame calls.
TEST_F(PanesGui, ControllerShowsItsRealPage) {
    vlnwindow::CControlerWindow controller(vlnwindow::MakePageHostFactory("ControlerWindow"));
    controller.SetExternal(external_);
    // The rectangle is given by its edges, so the window is 146 x 162 pixels; the page inside is
    // checked below to be 128 x 128.
    ASSERT_TRUE(controller.Create(nullptr, {50, 50, 196, 212}));
    ASSERT_NE(controller.host(), nullptr);
    // Widget answers null when the browser view could not be made, so this tells a failed view
    // from a page that does not load.
    ASSERT_NE(controller.host()->Widget(), nullptr);
    ASSERT_TRUE(controller.ConnectFrame(frame_->Dispatch()));
    std::u16string url;
    ASSERT_TRUE(vlnwindow::WindowPageUrl(vlnwindow::kControlerPage, &url));
    ASSERT_TRUE(controller.Navigate(url));
    controller.Show();
    ASSERT_TRUE(WaitForCall(*window_->log, "Window.CompleteOnLoad(ControlerWindow)"));
    EXPECT_EQ(Run("ControlerWindow", "window.innerWidth + 'x' + window.innerHeight"), "128x128");

    Run("ControlerWindow", "var e = document.getElementById('cellEast');" + Mouse("e", "mousedown") +
                               Mouse("e", "mouseup") + "1");
    ASSERT_FALSE(frame_->Calls("Frame.").empty());
    // The cell asks for a move of 32 to the east and none to the north or south.
    EXPECT_EQ(frame_->Calls("Frame.").front(), "Frame.MoveMap(MapWindow,32,0)");
    // Emptied so that the comparison below covers only the calls of the home cell.
    frame_->log->clear();
    Put(frame_->home, u"Longitude", com::Variant(int32_t{128000000}));
    Put(frame_->home, u"Latitude", com::Variant(int32_t{32000000}));
    Put(frame_->home, u"RealScale", com::Variant(int32_t{25000}));
    Run("ControlerWindow", "var h = document.getElementById('cellHome');" + Mouse("h", "mousedown") +
                               Mouse("h", "mouseup") + "1");
    // The home cell makes two calls in this order, first the spot with the stored position, then
    // the scale. The first argument of SetActiveSpot is empty.
    EXPECT_EQ(frame_->Calls("Frame."), (std::vector<std::string>{"Frame.SetActiveSpot(,128000000,32000000,ホームポジション)",
                                                                 "Frame.SetRealScale(MapWindow,25000)"}));
    // Disconnected before the window goes, while the page host is still there.
    controller.DisconnectFrame();
    controller.Destroy();
}

}  // namespace
