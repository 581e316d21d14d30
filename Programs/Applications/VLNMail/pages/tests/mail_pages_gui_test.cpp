// The mail page over the real object of VLNMail.so, created by its ProgID: the text shown as
// text, the page's messages when no text comes back and when no mail program is set, the
// buttons disabled without a text.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/web/testing/PageHost.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

// Positions count 1/256 arc-seconds: 921600 to a degree and 15360 to a minute. This is 139°42' E,
// which the map link writes as E139.42.0.0.
constexpr int32_t kLon = 139 * 921600 + 42 * 15360;
constexpr int32_t kLat = 35 * 921600 + 41 * 15360;

struct Box {
    std::string text, caption;
};

// Puts the real mail object behind the page, while the frame, the plug-in manager and the window
// are recording script objects the tests can steer and read.
class MailPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        // No program of the machine handles "mailto:" in this process.
        ::setenv("XDG_DATA_DIRS", "/nonexistent/vln-no-programs", 1);
        ::setenv("XDG_CONFIG_DIRS", "/nonexistent/vln-no-programs", 1);
        // Started after the environment is set, so that the host already sees it. The loop's
        // result is kept in a static and checked in each SetUp, where a failure stops the test.
        StartHost("mail-pages");
        loopReady_ = loop::Init();
    }
    void SetUp() override {
        PageHost::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        // At scale 6250 the map link gets ZM=10, which the first test expects.
        com::Variant a(kLon), b(kLat), c(6250);
        core::PutItemProperty(frame_->global, u"Longitude", &a);
        core::PutItemProperty(frame_->global, u"Latitude", &b);
        core::PutItemProperty(frame_->global, u"RealScale", &c);
        plugins_ = MakeObject("PluginManager", log_);
        // Answers with the mail object whatever name is asked for. obj_ is read when the call
        // comes, so the object can be created further down.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        frame_->frame->SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame_->frame->SetMethod(u"StopPlugin");
        // The clipboard call passes an object, and the copied text is its Text property.
        frame_->frame->SetMethod(u"WriteClipboard", [this](const std::vector<com::Variant>& a, VARIANT*) {
            com::Variant v;
            com::DispPtr(com::ToDispatch(a.at(0))).GetPropertyByName(u"Text", &v);
            copied_ = text::Utf16ToUtf8(com::ToStr(v));
            return S_OK;
        });
        frame_->AcceptSinks();
        window_ = MakeObject("Window", log_);
        // Records the text and the caption instead of opening a box that would wait for a user.
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& a, VARIANT*) {
            boxes_.push_back({text::Utf16ToUtf8(com::ToStr(a.at(0))), text::Utf16ToUtf8(com::ToStr(a.at(1)))});
            return S_OK;
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        // The page gets its frame and window from this object, so it is set before a test shows
        // the page.
        SetExternal(external_.Get());
        CLSID clsid{};
        // Going through the ProgID tests the registered class and its factory along with the
        // object.
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.MailObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
    }
    // The page goes first, then the object lets go of the frame. obj_ is null when SetUp stopped
    // early.
    void TearDown() override {
        PageHost::TearDown();
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        // Runs what is still queued while the frame and the script objects exist.
        loop::Pump();
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    void ShowPage() {
        if (!View()) CreateView(320, 320);
        // The page is ready once its script holds the mail object. The extra null test is needed
        // because typeof null is also 'object' in JavaScript.
        Show("res://app/VLNMail/Mail.html", [&] {
            return Run("String(typeof mlObject === 'object' && mlObject !== null)") == "true";
        });
    }
    // A text area's value has its line ends normalised to LF, so expectations on it use \n
    // although the mail text has CR LF.
    std::string Value() { return Run("document.getElementById('MailText').value"); }

    static inline bool loopReady_ = false;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_;
    com::DispPtr external_, obj_;
    std::vector<Box> boxes_;
    std::string copied_;
};

TEST_F(MailPages, ShowsTheTextCopiesItAndSaysWhenNoMailProgramIsSet) {
    ShowPage();
    const std::string text = Value();
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The navigation
    // link after it is left to the text tests.
    EXPECT_EQ(text.rfind("地図 URL:\nhttp://mailmap.velora.invalid/receiven.cgi?MAP=E139.42.0.0N35.41.0.0&ZM=10\n", 0), 0u)
        << text;
    EXPECT_EQ(Run("document.getElementById('SendButton').disabled"), "false");
    EXPECT_EQ(Run("String(ML_Copy())"), "0");
    // 13 bytes: six for the two kanji, five for the space and "URL:", two for CR LF. The copy has
    // the line ends the text area does not show.
    EXPECT_EQ(copied_.substr(0, 13), "地図 URL:\r\n");
    EXPECT_EQ(copied_.substr(copied_.size() - 17), "&appName=QbTr7wZe");
    EXPECT_TRUE(boxes_.empty());
    // With no program for "mailto:" the send gives -4, and the page turns that into a single box.
    EXPECT_EQ(Run("String(ML_Send())"), "-4");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "メールソフトが設定されていません。\nメールソフトを設定して下さい。");
    EXPECT_EQ(boxes_[0].caption, "ミチシルベ");
}

TEST_F(MailPages, NoTextLeavesTheButtonsDisabledAndFollowsTheMapOnceItStandsStill) {
    // A position the frame cannot answer as numbers gives no text.
    com::Variant bad(u"unknown");
    // Replaces the number from SetUp before the page loads, so the page's first CreateMail call
    // fails.
    core::PutItemProperty(frame_->global, u"Longitude", &bad);
    ShowPage();
    EXPECT_EQ(Value(), "");
    EXPECT_EQ(Run("document.getElementById('SendButton').disabled"), "true");
    EXPECT_EQ(Run("document.getElementById('CopyButton').disabled"), "true");
    // An assertion rather than an expectation, because the next line reads the first box.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "メールを作成することが出来ませんでした。");
    // The map moves on to a position: a second after it stands still the text follows.
    com::Variant lon(kLon + 921600);
    // The property has to change before the event is sent: the object does not read the event's
    // arguments, and the new text takes its position from the frame.
    core::PutItemProperty(frame_->global, u"Longitude", &lon);
    CallName(obj_.Get(), u"OnChangedPosition", {com::Variant(u""), lon, com::Variant(kLat), com::Variant(u"")});
    // One degree further east gives E140.42.0.0. The text follows only after the delay, so the
    // test waits; indexOf gives -1 until then.
    ASSERT_TRUE(WaitFor("document.getElementById('MailText').value.indexOf('E140.42.0.0') > 0"));
    EXPECT_EQ(Run("document.getElementById('SendButton').disabled"), "false");
}

}  // namespace
