// The real-time page over the real object of VLNRealTime.so against the stand-in's pages: the
// off-line message, the index page once the frame says the system went on-line, and the
// index page's probe, which must find no window.external in a page of the web.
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
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/web/testing/PageHost.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

// One message the page showed, kept as UTF-8 so that the expectations can use plain literals.
struct Box {
    std::string text, caption;
};

class RealTimePages : public web::testing::PageHost {
protected:
    // The loop is started once for the suite. Its result is kept and asserted in SetUp, so each
    // test reports a loop that did not start.
    static void SetUpTestSuite() {
        StartHost("realtime-pages");
        loopReady_ = loop::Init();
    }
    void SetUp() override {
        PageHost::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ASSERT_TRUE(standin_.ok()) << standin_.error();
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLNRealTime", &key),
                  reg::Status::kOk);
        // Written before the object is created and connected below, so that it takes the local
        // server's page and not the default address.
        ASSERT_EQ(key.SetString(u"IndexURL", text::Utf8ToUtf16(standin_.Url("/realtime/index10.html"))),
                  reg::Status::kOk);
        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        plugins_ = MakeObject("PluginManager", log_);
        // Answers the same object whatever name is asked for. obj_ is read when the call comes, so
        // the method can be set up before the object exists. Detach hands the reference to the
        // caller's result, which may be absent.
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        net_ = MakeObject("NetConnect", log_);
        net_->SetProperty(u"bOnLine", com::Variant(false));
        frame_->frame->SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame_->frame->SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
        frame_->frame->SetProperty(u"HelpURL", com::Variant(u"https://help.invalid/"));
        frame_->frame->SetMethod(u"StopPlugin");
        frame_->AcceptSinks();
        window_ = MakeObject("Window", log_);
        // Text and caption are the first two arguments; at() throws if the page passes fewer.
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& a, VARIANT*) {
            boxes_.push_back({text::Utf16ToUtf8(com::ToStr(a.at(0))), text::Utf16ToUtf8(com::ToStr(a.at(1)))});
            return S_OK;
        });
        // What the page sees as window.external: an item with just the two properties Frame and
        // Window.
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());
        CLSID clsid{};
        // Going through the ProgID and CoCreateInstance tests the registered class as the program
        // would load it, not a class linked into the test.
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.RealTimeObject.5", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
    }
    // The page goes first, then the object leaves the frame while both still exist, and the pump
    // lets work already queued run before the folder override ends. obj_ is empty when SetUp
    // stopped early.
    void TearDown() override {
        PageHost::TearDown();
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        loop::Pump();
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    // The address the inner frame was told to load, which says nothing about whether the page has
    // arrived; the tests wait separately for that.
    std::string Src() { return Run("document.getElementById('Contents').src"); }
    // The full request targets, query included, because the probe reports its finding in the
    // query.
    std::vector<std::string> Probes() {
        std::vector<std::string> out;
        for (const auto& r : standin_.RequestsFor("/realtime/probe")) out.push_back(r.target);
        return out;
    }

    static inline bool loopReady_ = false;
    standin::testing::StandinProcess standin_;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_, net_;
    com::DispPtr external_, obj_;
    std::vector<Box> boxes_;
};

TEST_F(RealTimePages, OffLineShowsTheMessageThenTheIndexOnceOnLine) {
    // The view may be left from an earlier test of the suite, so it is made only when there is
    // none.
    if (!View()) CreateView(400, 400);
    Show("res://app/VLNRealTime/RealTime.html");
    EXPECT_EQ(Src(), "res://app/VLNRealTime/OfflineMessage.html");
    // The user reads the message before going on line.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The address is tested along with readyState because a frame's initial blank document
            // can already count as complete.
            return Run("(function(){var d=document.getElementById('Contents').contentDocument;"
                       "return d&&d.readyState==='complete'&&/OfflineMessage/.test(d.URL)?'y':'n'})()") == "y";
        },
        20000));
    // The reload button says why nothing comes.
    Run("RT_Reload(); ''");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "オフライン中です。オンラインに切替えてください。");
    EXPECT_EQ(boxes_[0].caption, "認証");
    EXPECT_TRUE(standin_.RequestsFor("/realtime/index10.html").empty());

    // The frame tells every listener that the system went on-line.
    net_->SetProperty(u"bOnLine", com::Variant(true));
    // The property changes before the event fires, so a listener that reads bOnLine in its handler
    // finds the new state.
    frame_->Fire(u"OnChangedOnLine", {com::Variant(true)});
    EXPECT_EQ(Src(), standin_.Url("/realtime/index10.html"));
    // The probe is requested by the index page itself, so its arrival shows that the page was
    // loaded and its script ran.
    ASSERT_TRUE(WaitUntil([&] { return !Probes().empty(); }, 20000));
    // The web page cannot reach the program's objects.
    EXPECT_EQ(Probes()[0], "/realtime/probe?external=no");
}

TEST_F(RealTimePages, OnLineShowsTheIndexAtOnceAndOnlyWebAddressesAreLoaded) {
    // Set before the page is shown and without an event: the page has to read the state itself
    // when it loads.
    net_->SetProperty(u"bOnLine", com::Variant(true));
    if (!View()) CreateView(400, 400);
    Show("res://app/VLNRealTime/RealTime.html");
    EXPECT_EQ(Src(), standin_.Url("/realtime/index10.html"));
    // An index address that is not http or https is never loaded.
    Run("rtIndex = 'file:///etc/passwd'; document.getElementById('Contents').src = 'about:blank'; RT_Reload(); ''");
    // The frame was parked on about:blank first, so an unchanged address shows that the reload
    // assigned nothing.
    EXPECT_EQ(Src(), "about:blank");
    Run("RT_Close(); ''");
    EXPECT_FALSE(Calls("Frame.StopPlugin(RealTime)").empty());
}

}  // namespace
