// The user-information pages in the real engine over the real host, with the real plug-in
// object "User" behind them and a test frame and connection object; the account page's
// browser start is recorded, never made.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNConnect/UserInfoObject.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/text/codepage.h"
#include "platform/web/testdriver.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNConnect.h"

namespace {

using vln::testing::MakeObject;

class UserInfoPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() { StartHost("userinfo-pages", {{"VLNConnect", vln_pages_VLNConnect_bundle()}}); }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // looked up here before going on.
        if (HasFatalFailure()) return;
        // The launcher captures this fixture, so TearDown must take it out again before the next
        // test builds its own.
        vlnconnect::SetBrowserLauncher([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        log_ = frame_.log;
        user_ = com::Make<vlnconnect::CVLNUserInfoObject>();
        ASSERT_TRUE(user_);

        net_ = MakeObject("NetConnect", log_);
        net_->SetProperty(u"bOnLine", com::Variant(false));
        // A 16-bit flag: -1 is the always-on type, shown as index 0 of the selection, and 0 is
        // dial-up, shown as index 1.
        net_->SetProperty(u"bBroadBand", com::Variant(static_cast<int16_t>(-1)));
        // The "&" and the space would reveal any escaping on the way into the address.
        net_->SetProperty(u"AuthKey", com::Variant(u"k&1 x"));
        net_->SetProperty(u"AuthPassword", com::Variant(u"secret"));
        net_->SetMethod(u"TryReentry");
        plugins_ = MakeObject("PluginManager", log_);
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            if (com::ToStr(args.at(0)) != u"User") return E_FAIL;
            // The temporary variant gives up its reference to the caller's result, which then owns
            // it. A caller that wants no result passes null.
            if (r) com::Variant(user_->Dispatch()).Detach(r);
            return S_OK;
        });
        frame_.frame->SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
        frame_.frame->SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame_.frame->SetProperty(u"HelpURL", com::Variant(u"http://product.invalid/manual/1000/"));
        window_ = MakeObject("Window", log_);
        // Without a handler the method does nothing but appear in the log.
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        external_ = core::NewItem();
        com::Variant f(frame_.Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        core::PutItemProperty(external_, u"PluginWindow", &pane);
        SetExternal(external_.Get());

        // The page address the object gives is the one shown.
        com::Variant url;
        ASSERT_EQ(com::DispPtr(user_->Dispatch()).Invoke0(u"GetURL", &url), S_OK);
        url_ = text::Utf16ToUtf8(com::ToStr(url));
    }
    void TearDown() override {
        // The page host goes down first, so anything a page still starts until then reaches the
        // recorder and not a real browser.
        PageHost::TearDown();
        vlnconnect::SetBrowserLauncher(nullptr);
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    void Show(int width = 500, int height = 400) {
        CreateView(width, height);
        ASSERT_FALSE(HasFatalFailure());
        // As the window module sets up every view of its panes: no back-forward cache (pages
        // must unload), and frames of one module's pages reach each other's scripts.
        WebKitSettings* settings = webkit_web_view_get_settings(View()->view());
        webkit_settings_set_enable_page_cache(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        // A frame that hasn't loaded yet can hold a blank document that already counts as
        // complete. The condition therefore also asks for the Apply button, which only the real
        // body page has.
        PageHost::Show(url_, [&] {
            std::string r;
            return web::testdriver::RunScript(View(), "String(!!(frames.BodyPage.document.readyState === 'complete' &&"
                                              " frames.BodyPage.document.getElementById('Apply')))", &r) && r == "true";
        });
    }
    // The script is placed inside String(...), so it must be a single expression, with d as the
    // body page's document. Several steps need the comma operator in parentheses or a function
    // called on the spot.
    std::string Body(const std::string& script) {
        return Run("(function (d) { return String(" + script + "); })(frames.BodyPage.document)");
    }
    // Enabled state of the two buttons, the selection and the apply button, and the index.
    std::string Controls() {
        // For example, "on,on,on,off 0" means that all but Apply can be used and the first
        // connection type is selected.
        return Body("['EnterKey', 'EditInfo', 'Connection', 'Apply'].map(function (id) {"
                    " return d.getElementById(id).disabled ? 'off' : 'on'; }).join(',') + ' ' +"
                    " d.getElementById('Connection').selectedIndex");
    }
    void WriteAccountUrl(const std::string& url) {
        // Each call needs a new folder, as mkdir fails on an existing one. The counter is static
        // because every test gets a fresh fixture while the scratch folder stays.
        const std::string install = UserEnv().Path("install-" + std::to_string(++installs_));
        ASSERT_EQ(::mkdir(install.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((install + "/System").c_str(), 0700), 0);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the variable points to its folder.
        std::ofstream(install + "/System/machine.ini")
            << "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet]\nUrl2=sz:" << url << "\n";
        ::setenv("VLN_INSTALL_ROOT", install.c_str(), 1);
    }

    static inline int installs_ = 0;  // install folders made in the process's scratch folder
    std::vector<std::string> opened_;
    std::string url_;
    vln::testing::RecordingFrame frame_;
    com::Ptr<vlnconnect::CVLNUserInfoObject> user_;
    com::Ptr<vln::testing::CScriptObject> net_, plugins_, window_;
    com::DispPtr external_;
};

TEST_F(UserInfoPages, ShowsTheAccountAndConnectionParts) {
    Show();
    EXPECT_EQ(url_, "res://app/VLNConnect/UserInfo.html");
    EXPECT_EQ(Run("document.title"), "ユーザ情報");
    EXPECT_EQ(Run("var d = frames.TitlePage.document; d.getElementById('HelpButton').title + '|' +"
                  " d.getElementById('CloseButton').title"),
              "オンラインヘルプを表示します|ユーザー情報を終了します");
    EXPECT_EQ(Body("d.querySelector('.note').innerText"),
              "ユーザー情報は大切な個人情報です。\n操作は慎重に行ってください。\n\n"
              "ボタンが押せなくなっている場合は、Veloranetをオフライン状態にしてから操作を行ってください。");
    EXPECT_EQ(Body("d.getElementById('EnterKey').textContent + '|' + d.getElementById('EditInfo').textContent"),
              "Velora 会員ID入力|会員情報の編集");
    // Off line, always-on connection: everything but apply can be used.
    EXPECT_EQ(Controls(), "on,on,on,off 0");
    // The comparison covers the whole list, so a second CompleteOnLoad or an early
    // CompleteOnUnload would fail it too.
    EXPECT_EQ(Calls("Window."), std::vector<std::string>{"Window.CompleteOnLoad(PluginWindow)"});
}

TEST_F(UserInfoPages, DialUpConnectionShowsTheSecondOption) {
    net_->SetProperty(u"bBroadBand", com::Variant(static_cast<int16_t>(0)));
    Show();
    EXPECT_EQ(Controls(), "on,on,on,off 1");
}

TEST_F(UserInfoPages, EditButtonOpensTheAccountPageThroughTheObject) {
    WriteAccountUrl("https://account.invalid/member?page=1");
    Show();
    Body("d.getElementById('EditInfo').click()");
    // The session key goes into the address as it is.
    EXPECT_EQ(opened_, std::vector<std::string>{"https://account.invalid/member?page=1&applikey=k&1 x"});
    // This button goes to NetConnect's TryReentry and not through the browser launcher.
    Body("d.getElementById('EnterKey').click()");
    EXPECT_EQ(Calls("NetConnect."), std::vector<std::string>{"NetConnect.TryReentry()"});
}

TEST_F(UserInfoPages, WithoutTheAccountAddressNothingOpens) {
    // No WriteAccountUrl here, so there is no account address to open. The click must then do
    // nothing.
    Show();
    Body("d.getElementById('EditInfo').click()");
    EXPECT_TRUE(opened_.empty());
}

TEST_F(UserInfoPages, ApplyStoresTheChangedConnectionType) {
    Show();
    // Setting selectedIndex from a script fires no change event, so the event is dispatched by
    // hand; without it the page wouldn't notice the new selection.
    Body("(d.getElementById('Connection').selectedIndex = 1, d.getElementById('Connection').dispatchEvent(new Event('change')))");
    EXPECT_EQ(Controls(), "on,on,on,on 1");
    // Back to the stored type: nothing to apply.
    Body("(d.getElementById('Connection').selectedIndex = 0, d.getElementById('Connection').dispatchEvent(new Event('change')))");
    EXPECT_EQ(Controls(), "on,on,on,off 0");
    Body("(d.getElementById('Connection').selectedIndex = 1, d.getElementById('Connection').dispatchEvent(new Event('change')))");
    Body("d.getElementById('Apply').click()");
    // One write in all: moving the selection back and forth before stored nothing. Index 1 is
    // written as bBroadBand 0.
    EXPECT_EQ(Calls("NetConnect.bBroadBand"), std::vector<std::string>{"NetConnect.bBroadBand=0"});
    // Index 1 is now the stored type, so there is nothing left to apply.
    EXPECT_EQ(Controls(), "on,on,on,off 1");
}

TEST_F(UserInfoPages, GoingOnLineForgetsAPendingChangeAndLocksTheControls) {
    Show();
    Body("(d.getElementById('Connection').selectedIndex = 1, d.getElementById('Connection').dispatchEvent(new Event('change')))");
    // The event carries no arguments, so the new state has to be in place before it is sent.
    net_->SetProperty(u"bOnLine", com::Variant(true));
    ASSERT_EQ(com::DispPtr(user_->Dispatch()).Invoke0(u"OnChangedOnLine"), S_OK);
    // The index is back at 0, the stored type: the unsaved choice of 1 is dropped, not applied.
    EXPECT_EQ(Controls(), "off,off,off,off 0");
    net_->SetProperty(u"bOnLine", com::Variant(false));
    ASSERT_EQ(com::DispPtr(user_->Dispatch()).Invoke0(u"OnChangedOffLine"), S_OK);
    EXPECT_EQ(Controls(), "on,on,on,off 0");
    // The pending change wasn't written at either switch.
    EXPECT_TRUE(Calls("NetConnect.bBroadBand").empty());
}

TEST_F(UserInfoPages, TitleButtonsOpenTheHelpAndClose) {
    Show();
    // Each button gets a press and a release instead of a click, built with the title frame's own
    // MouseEvent class. The closing 1 gives the script a plain result.
    Run("var d = frames.TitlePage.document, w = frames.TitlePage;"
        " ['HelpButton', 'CloseButton'].forEach(function (id) { var b = d.getElementById(id);"
        "  b.dispatchEvent(new w.MouseEvent('mousedown', {button: 0}));"
        "  b.dispatchEvent(new w.MouseEvent('mouseup', {button: 0})); }); 1");
    // Closing asks the frame to stop the plug-in "User"; opening the help leaves no entry under
    // the frame.
    EXPECT_EQ(Calls("Frame."), std::vector<std::string>{"Frame.StopPlugin(User)"});
    // The help window can open after the script has returned, hence the wait. Its address is
    // HelpURL with "userinfo.html" added.
    ASSERT_TRUE(WaitUntil([] { return !OpenedWindows().empty(); }));
    EXPECT_EQ(OpenedWindows(), std::vector<std::string>{"http://product.invalid/manual/1000/userinfo.html"});
}

// The body fits the plug-in pane at its opening width (318 px) and narrower: each label stays
// on one line and every control lies whole inside the frame, with the shipped fonts.
class UserInfoPagesAtWidth : public UserInfoPages, public ::testing::WithParamInterface<int> {};

TEST_P(UserInfoPagesAtWidth, BodyFitsThePane) {
    const int width = GetParam();
    Show(width, 480);
    // A fatal failure inside Show doesn't end this test by itself, and measuring a page that never
    // loaded would only add misleading failures.
    if (HasFatalFailure()) return;
    // Label and button texts on one line; each control whole inside the frame's width.
    const std::string fits = Body(
        "(function () { var w = d.documentElement.clientWidth, out = [];"
        " ['EnterKey', 'EditInfo', 'ConnectionLabel', 'Connection', 'Apply'].forEach(function (id) {"
        "  var e = d.getElementById(id), r = e.getBoundingClientRect(),"
        "      line = parseFloat(getComputedStyle(e).lineHeight) || 16;"
        "  if (r.left < 0 || r.right > w) out.push(id + ' outside ' + r.left + '..' + r.right + ' of ' + w);"
        "  if (r.width < 16) out.push(id + ' only ' + r.width + ' wide');"
        "  if (e.tagName === 'LABEL' && r.height > line * 1.5) out.push(id + ' wraps (' + r.height + ')'); });"
        " return out.join('; ') || 'fits'; })()");
    // Problems come back as text, so a failure names the control and its measures. A label counts
    // as wrapped above one and a half line heights: with 16 px that is more than 24 px. A line
    // height that isn't a number, such as "normal", is taken as 16.
    EXPECT_EQ(fits, "fits");
    // Catches anything else on the page that is too wide, as the script above measures only the
    // five listed controls.
    EXPECT_EQ(Body("d.documentElement.scrollWidth <= d.documentElement.clientWidth"), "true");
    // The page as the user sees it.
    for (int i = 0; i < 100; ++i) {
        // A hundred rounds with 2 ms of sleep give pending drawing at least 200 ms. FALSE keeps a
        // round from blocking when no event is waiting.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    // The picture, for example userinfo_318.png, is for people to look at. If there is no window
    // or no pixbuf it is left out, and the test still passes.
    if (GdkWindow* window = gtk_widget_get_window(Window())) {
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, width, gdk_window_get_height(window))) {
            const std::string file = std::string(VLN_TEST_BINARY_DIR) + "/userinfo_" + std::to_string(width) + ".png";
            gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
            g_object_unref(shot);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PaneWidths, UserInfoPagesAtWidth, ::testing::Values(318, 240, 200));

}  // namespace
