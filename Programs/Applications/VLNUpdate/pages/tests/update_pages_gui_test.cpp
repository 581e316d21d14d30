// The update pages in the real engine over the page test host, with a scripted update object
// and frame: the list from the work item's wake-up, ticks and the total, the download request
// and the restart question, and the status messages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/web/testing/PageHost.h"
#include "vln_pages_VLNUpdate.h"

namespace {

using vln::testing::CScriptObject;
using vln::testing::MakeObject;

// The values in an initializer list are const, so each is copied into a local variant whose
// address PutItemProperty can take.
com::DispPtr Item(std::initializer_list<std::pair<const char16_t*, com::Variant>> props) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : props) {
        com::Variant v(value);
        core::PutItemProperty(item, name, &v);
    }
    return item;
}

// SetUp builds the objects the page reaches through its external object. A test then prepares
// work_ or the result list, calls ShowPage, and plays the end of a request itself with Complete,
// so nothing depends on a real update service or its timing.
class UpdatePages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("update-pages", {{"VLNUpdate", vln_pages_VLNUpdate_bundle()}});
    }

    void SetUp() override {
        PageHost::SetUp();
        // A fatal failure in the base class only leaves the base's SetUp, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        // All scripted objects made below share this log, so calls to different objects are looked
        // up in one place.
        log_ = frame_->log;
        net_ = MakeObject("NetConnect", log_);
        net_->SetProperty(u"bOnLine", com::Variant(true));
        update_ = MakeObject("Update", log_);
        update_->SetProperty(u"Exec", com::Variant(false));
        // The callback properties start empty. The page puts its functions there, and Complete
        // reads them back.
        update_->SetProperty(u"OnLoadUpdateInfoListComplete", com::Variant());
        update_->SetProperty(u"OnDownloadComplete", com::Variant());
        // Both requests return 0 at once and do nothing more; the outcome comes when the test
        // calls Complete.
        update_->SetMethod(u"RequestUpdateInfoList", vln::testing::Returning(com::Variant(0)));
        update_->SetMethod(u"RequestDownload", vln::testing::Returning(com::Variant(0)));
        update_->RecordCalls();
        work_ = core::NewItem();
        plugins_ = MakeObject("PluginManager", log_);
        // The arguments are ignored: whichever plugin is asked for, the answer is update_. A null
        // r means that the caller wants no result.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(update_->Dispatch()).Detach(r);
            return S_OK;
        });
        // work_ is read when the page asks, so a test can still add properties to it after SetUp.
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(work_.Get()).Detach(r);
            return S_OK;
        });
        CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        // These calls need no answer; the tests only look for them in the log.
        for (const char16_t* m : {u"LockExecPlugin", u"UnlockExecPlugin", u"QuitApplication"}) {
            frame.SetMethod(m);
        }
        window_ = MakeObject("Window", log_);
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        // boxAnswer_ is read at each call, so a test can choose the answer after the page has
        // loaded. The default is 1.
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(boxAnswer_).Detach(r);
            return S_OK;
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        core::PutItemProperty(external_, u"PluginWindow", &pane);
        SetExternal(external_.Get());
    }

    void ShowPage() {
        if (!View()) CreateView(420, 520);
        if (HasFatalFailure()) return;
        // The count is taken before loading and the wait is for one more, so an earlier load in
        // the same test cannot end the wait too soon.
        const size_t loads = Calls("Window.CompleteOnLoad").size();
        Show("res://app/VLNUpdate/Update.html",
             [&] { return Calls("Window.CompleteOnLoad").size() > loads; });
    }

    // Calls the page's callback held in the update object's property.
    void Complete(const char16_t* property, int32_t status) {
        com::DispPtr callback(com::ToDispatch(update_->Property(property)));
        // Fails when the page has not put a function into the property, which SetUp left empty.
        // The assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(callback);
        com::Variant arg(status);
        // DISPID_VALUE calls the function object itself, with the status as its single argument.
        callback.Invoke1(DISPID_VALUE, &arg);
    }

    // The result list of two packages.
    void SetResult() {
        // The first package lists the same host and path twice, so that the download request can
        // be seen to drop the repeat. Its description holds markup, which the list has to show as
        // text. The sizes are in KB, one above and one below 1024, to bring out both units.
        com::Ptr<core::CContainer> result = core::NewContainer();
        com::Ptr<core::CContainer> paths1 = core::NewContainer();
        paths1->Add(Item({{u"Host", com::Variant(u"h.invalid")}, {u"Path", com::Variant(u"/VLNMap0110.cab")}}).Get());
        paths1->Add(Item({{u"Host", com::Variant(u"h.invalid")}, {u"Path", com::Variant(u"/VLNMap0110.cab")}}).Get());
        com::Ptr<core::CContainer> paths2 = core::NewContainer();
        paths2->Add(Item({{u"Host", com::Variant(u"h.invalid")}, {u"Path", com::Variant(u"/VLNNew0100.cab")}}).Get());
        result->Add(Item({{u"Name", com::Variant(u"地図の更新")}, {u"Version", com::Variant(u"1.0.0.10")},
                          {u"Date", com::Variant(u"2026/12/01")}, {u"Size", com::Variant(u"1540")},
                          {u"Description", com::Variant(u"<b onclick=x>bold</b>")},
                          {u"Status", com::Variant(2)},
                          {u"PathList", com::Variant(paths1->Dispatch())}}).Get());
        result->Add(Item({{u"Name", com::Variant(u"新機能")}, {u"Version", com::Variant(u"1.0.0.0")},
                          {u"Date", com::Variant(u"2026/12/02")}, {u"Size", com::Variant(u"300")},
                          {u"Description", com::Variant(u"new")}, {u"Status", com::Variant(1)},
                          {u"PathList", com::Variant(paths2->Dispatch())}}).Get());
        // Has to be in place before the list's completion is played, because the list is checked
        // right after it.
        update_->SetProperty(u"UpdateInfoListResult", com::Variant(result->Dispatch()));
    }

    std::string ListText() {
        // The list lives in a frame of its own, so it is reached through that frame's document and
        // not the page's.
        return Run("document.getElementById('ListFrame').contentDocument.getElementById('List').innerText");
    }

    // Saves a picture for people to look at. Without a window or a pixbuf it returns quietly, so
    // the test's result does not depend on it.
    void SaveShot(const char* name) {
        GdkWindow* w = gtk_widget_get_window(Window());
        if (!w) return;
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w),
                                                   gdk_window_get_height(w));
        if (!pb) return;
        gdk_pixbuf_save(pb, (std::string(VLN_TEST_BINARY_DIR) + "/" + name).c_str(), "png",
                        nullptr, nullptr);
        g_object_unref(pb);
    }

    // The handlers set in SetUp capture this and use these members at the time of the call.
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<CScriptObject> net_, plugins_, window_, update_;
    com::DispPtr work_, external_;
    int32_t boxAnswer_ = 1;
};

TEST_F(UpdatePages, TheNewsLinksWakeUpAsksForTheListAndTicksMakeTheTotal) {
    com::Variant type(u"GetUpdateInfo");
    com::DispPtr wakeup = Item({{u"Type", type}});
    com::Variant w(wakeup.Get());
    // Set before ShowPage, because the request is expected to have been made by the time loading
    // is complete.
    core::PutItemProperty(work_, u"Wakeup", &w);
    ShowPage();
    ASSERT_EQ(update_->Calls().size(), 1u);
    // The request has been made but Complete has not been called, so the waiting text must still
    // stand.
    EXPECT_EQ(ListText(), "最新の情報を取得しています．．．");
    SetResult();
    Complete(u"OnLoadUpdateInfoListComplete", 0);
    const std::string list = ListText();
    EXPECT_NE(list.find("地図の更新"), std::string::npos) << list;
    // 1540 / 1024 is 1.503, shown as 1.50MB; 300 is below 1024 and stays in KB without decimals.
    EXPECT_NE(list.find("サイズ：1.50MB"), std::string::npos) << list;
    EXPECT_NE(list.find("サイズ：300KB"), std::string::npos) << list;
    EXPECT_NE(list.find("<b onclick=x>bold</b>"), std::string::npos) << list;  // as text
    // The description's tag must not have become an element.
    EXPECT_EQ(Run("document.getElementById('ListFrame').contentDocument.querySelectorAll('b').length"), "0");
    EXPECT_EQ(Run("document.getElementById('ListFrame').contentDocument.querySelectorAll('img.new').length"), "1");
    // Nothing is ticked yet, so there is no total and nothing to download.
    EXPECT_EQ(Run("document.getElementById('Total').textContent"), "0KB");
    EXPECT_EQ(Run("document.getElementById('DownloadButton').disabled"), "true");
    Run("document.getElementById('ListFrame').contentDocument.getElementById('Check0').click()");
    Run("document.getElementById('ListFrame').contentDocument.getElementById('Check1').click()");
    // 1540 + 300 = 1840 KB, and 1840 / 1024 = 1.796875. The page cuts the digits after the second
    // instead of rounding, which would give 1.80.
    EXPECT_EQ(Run("document.getElementById('Total').textContent"), "1.79MB");
    EXPECT_EQ(Run("document.getElementById('DownloadButton').disabled"), "false");
    SaveShot("update_page.png");

    // The download: each Host and Path once, the ticked sizes in bytes; then the restart.
    boxAnswer_ = 6;  // Yes
    Run("document.getElementById('DownloadButton').click()");
    // The first recorded call was the list request, so the download request is the second, at
    // index 1.
    ASSERT_EQ(update_->Calls().size(), 2u);
    EXPECT_EQ(Calls("Frame.LockExecPlugin").size(), 1u);
    const vln::testing::ScriptCall& call = update_->Calls()[1];
    ASSERT_EQ(call.args.size(), 2u);
    // The sizes are listed in KB but requested in bytes: 1840 * 1024 = 1884160.
    EXPECT_EQ(com::ToI4(call.args[1]), (1540 + 300) * 1024);
    // The first argument is a script array, so its length is read by property name.
    com::DispPtr array(com::ToDispatch(call.args[0]));
    com::Variant length;
    array.GetPropertyByName(u"length", &length);
    // The two packages have three path entries, two of them equal, which leaves two.
    EXPECT_EQ(com::ToI4(length), 2);
    Complete(u"OnDownloadComplete", 0);
    // The lock taken at the click is given back once the download is complete, and the Yes answer
    // leads to the quit call.
    EXPECT_EQ(Calls("Frame.UnlockExecPlugin").size(), 1u);
    EXPECT_EQ(Calls("Frame.QuitApplication(1)").size(), 1u);
}

TEST_F(UpdatePages, StatusesShowTheirMessages) {
    ShowPage();
    ASSERT_EQ(update_->Calls().size(), 1u);  // no stored list: a new request
    // A null text means that the status must raise no message box; any other means exactly one
    // more box, containing that text.
    struct Case {
        int32_t status;
        const char* text;
    } cases[] = {
        {1, nullptr},
        {500, "サーバー接続に失敗しました。[13,500]"},
        {-7, "ダウンロードファイルが見つかりません。"},
        {2, nullptr},
    };
    for (const Case& c : cases) {
        const size_t before = Calls("Window.MessageBox").size();
        // One page load serves all cases: the callback stays in its property and can be called
        // again without a new request.
        Complete(u"OnLoadUpdateInfoListComplete", c.status);
        const auto boxes = Calls("Window.MessageBox");
        if (!c.text) {
            EXPECT_EQ(boxes.size(), before) << c.status;
        } else {
            ASSERT_EQ(boxes.size(), before + 1) << c.status;
            // The log entry holds the whole call, so the message is searched for within it.
            EXPECT_NE(boxes.back().find(c.text), std::string::npos) << boxes.back();
        }
    }
    // Status 1 raises no box but shows in the list. It is sent again because the loop ended with
    // status 2.
    Complete(u"OnLoadUpdateInfoListComplete", 1);
    EXPECT_EQ(ListText(), "新しいプログラムはありません。");

    // The page loaded while online, so this passes only if it looks at the property again at the
    // click.
    net_->SetProperty(u"bOnLine", com::Variant(false));
    Run("document.getElementById('RequestButton').click()");
    // No earlier box had this text, so finding it in the last one proves that a new box came up.
    EXPECT_NE(Calls("Window.MessageBox").back().find("オフライン中です。"), std::string::npos);
}

}  // namespace
