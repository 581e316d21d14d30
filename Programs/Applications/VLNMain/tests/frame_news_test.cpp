// The news display and its busy process, and the map cache callbacks handed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/tests/frame_fakes.h"

namespace {

using com::Variant;
using namespace frametest;

// Compared in full, so a change of the wording in the frame has to be made here too.
constexpr char16_t kOffLine[] = u"オフライン中です。オンラインに切替えてください。";
constexpr char16_t kNewsCaption[] = u"ニュースウィンドウ";

// Passes the show argument as a 16-bit value, the width of a VARIANT_BOOL, in which true is -1.
Variant Short(int16_t v) { return Variant(v); }

// A rig with a sink that logs the process and news events.
struct NewsRig : FrameRig {
    // The base rig is complete by now, so disp is valid for the registration. Other events of the
    // frame are not logged, as the sink has no methods for them.
    NewsRig() {
        sink = NewSink(&log, "s", {u"OnStartProcess", u"OnStopProcess", u"OnDispNews"});
        AdviseSink(disp, sink.Get());
    }
    std::vector<std::string> log;
    com::Ptr<frametest::CScriptObject> sink;
};

TEST(FrameNews, OffLineShowsTheMessageAndRequestsNothing) {
    // Having no connection object counts as off line, just like one that answers bOnLine with
    // false.
    for (bool haveConnection : {false, true}) {
        NewsRig rig;
        if (haveConnection) rig.SetOnLineState(false);
        ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(-1)}), S_OK);
        ASSERT_EQ(rig.host.boxes.size(), 1u);
        EXPECT_EQ(rig.host.boxes[0].text, kOffLine);
        EXPECT_EQ(rig.host.boxes[0].caption, kNewsCaption);
        EXPECT_EQ(rig.host.boxes[0].style, 0u);
        EXPECT_EQ(rig.news.requests, 0);
        // Not even a process was begun, so there is nothing to end later.
        EXPECT_TRUE(rig.log.empty());
    }
}

TEST(FrameNews, NewsBoxesGoThroughTheWindowModuleWhenThereIsOne) {
    NewsRig rig;
    auto window = MakeRecorder();
    window->SetMethod(u"MessageBox", frametest::Returning(I4(1)));
    // No connection is set, so the box expected here is the off-line message. With a window object
    // present it goes to that object's MessageBox method and the host sees none.
    rig.frame->SetMainWindow(window.Get());
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_TRUE(rig.host.boxes.empty());
    ASSERT_EQ(window->Calls().size(), 1u);
    const auto& args = window->Calls()[0].args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].StrView(), kOffLine);
    EXPECT_EQ(args[1].StrView(), kNewsCaption);
    // The type is checked first, because lVal is meaningful only for a VT_I4 value.
    EXPECT_EQ(args[2].vt, VT_I4);
    EXPECT_EQ(args[2].lVal, 0);
}

TEST(FrameNews, ARequestIsOneBusyProcessEndedByItsCompletion) {
    NewsRig rig;
    rig.SetOnLineState(true);
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_EQ(rig.news.requests, 1);
    EXPECT_EQ(rig.log, std::vector<std::string>{"s:OnStartProcess"});
    // The second argument says that the news is new, which is reason enough to show it although
    // DispNews was called with 0. The process ends before the display event fires.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteNews", {I4(0), Variant(true)}), S_OK);
    EXPECT_EQ(rig.log,
              (std::vector<std::string>{"s:OnStartProcess", "s:OnStopProcess", "s:OnDispNews"}));
    EXPECT_TRUE(rig.host.boxes.empty());
}

// Visible news, new news and a nonzero show argument are each sufficient alone. The show argument
// comes with DispNews but counts only at completion, so the frame has to remember it in between.
TEST(FrameNews, CompletionShowsTheNewsWhenAnyReasonHolds) {
    struct Case {
        bool visible;
        bool isNew;
        int16_t show;
        bool expected;
    };
    // The first row has no reason and expects no event; the next four have one reason each, with
    // -1 and 1 both counting as true; the last has all three.
    const Case cases[] = {
        {false, false, 0, false}, {true, false, 0, true},  {false, true, 0, true},
        {false, false, -1, true}, {false, false, 1, true}, {true, true, -1, true},
    };
    for (const Case& c : cases) {
        NewsRig rig;
        rig.SetOnLineState(true);
        rig.news.visible = c.visible;
        ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(c.show)}), S_OK);
        // Drops the start event, leaving just what the completion causes.
        rig.log.clear();
        ASSERT_EQ(Call(rig.disp, u"OnCompleteNews", {I4(0), Variant(c.isNew)}), S_OK);
        const bool fired =
            std::find(rig.log.begin(), rig.log.end(), "s:OnDispNews") != rig.log.end();
        EXPECT_EQ(fired, c.expected) << c.visible << c.isNew << c.show;
    }
}

// Negative statuses show a fetch error and suppress the display. Status 3 shows a save error but
// still displays the news, while 2 and 0 display it without a box.
TEST(FrameNews, CompletionStatusMessages) {
    struct Case {
        int32_t status;
        std::vector<std::u16string> boxes;
        bool event;
    };
    const Case cases[] = {
        {-4, {u"ニュースの取得に失敗しました[-4]\n"}, false},
        {-101, {u"ニュースの取得に失敗しました[-101]\n"}, false},
        {3, {u"ニュースの保存に失敗しました[3]\n"}, true},
        {2, {}, true},
        {0, {}, true},
    };
    for (const Case& c : cases) {
        NewsRig rig;
        rig.SetOnLineState(true);
        // Gives each case a reason to show the news, so a missing event can come only from the
        // status.
        rig.news.visible = true;
        ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
        rig.log.clear();
        ASSERT_EQ(Call(rig.disp, u"OnCompleteNews", {I4(c.status), Variant(false)}), S_OK);
        std::vector<std::u16string> texts;
        for (const auto& b : rig.host.boxes) {
            texts.push_back(b.text);
            EXPECT_EQ(b.caption, kNewsCaption);
        }
        EXPECT_EQ(texts, c.boxes) << c.status;
        // The process ends whatever the status is, and before any display event.
        std::vector<std::string> expected = {"s:OnStopProcess"};
        if (c.event) expected.push_back("s:OnDispNews");
        EXPECT_EQ(rig.log, expected) << c.status;
    }
}

TEST(FrameNews, ARequestThatDoesNotStartEndsItsProcessAtOnce) {
    struct Case {
        HRESULT hr;
        int32_t status;
    };
    // A request fails to start either by a negative status with S_OK or by a failing HRESULT with
    // status 0. DispNews turns both into E_FAIL.
    for (const Case& c : {Case{S_OK, -1}, Case{S_OK, -2}, Case{E_FAIL, 0}}) {
        NewsRig rig;
        rig.SetOnLineState(true);
        rig.news.hr_ = c.hr;
        rig.news.status_ = c.status;
        EXPECT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), E_FAIL);
        EXPECT_EQ(rig.log, (std::vector<std::string>{"s:OnStartProcess", "s:OnStopProcess"}));
        // The count is back at 0.
        rig.log.clear();
        // OnStartProcess fires only when the count leaves 0. Had the failed request left its
        // process counted, this call would log nothing.
        ASSERT_EQ(Call(rig.disp, u"StartProcess", {}), S_OK);
        EXPECT_EQ(rig.log, std::vector<std::string>{"s:OnStartProcess"});
    }
    NewsRig rig;
    rig.SetOnLineState(true);
    // Without a news object the call fails before a process begins, hence the empty log.
    rig.frame->SetNews(nullptr);
    EXPECT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), E_FAIL);
    EXPECT_TRUE(rig.log.empty());
}

// Events fire only when the count leaves 0 or returns to it, so the outer process hides the steps
// between. It raises the count to 1; whatever the two displays add, the one completion must bring
// it back to 1, and the final StopProcess to 0.
TEST(FrameNews, EveryStartProcessOfTheNewsHasOneStopProcess) {
    NewsRig rig;
    rig.SetOnLineState(true);
    // Another module's process runs all along.
    ASSERT_EQ(Call(rig.disp, u"StartProcess", {}), S_OK);
    // Two displays while one request runs, then its one completion.
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"OnCompleteNews", {I4(0), Variant(false)}), S_OK);
    // A completion of a request the frame did not start ends nothing.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteNews", {I4(0), Variant(false)}), S_OK);
    // A stop event here would mean that a completion had ended the other module's process.
    EXPECT_EQ(rig.log, std::vector<std::string>{"s:OnStartProcess"});
    // Only the other module's process is left.
    ASSERT_EQ(Call(rig.disp, u"StopProcess", {}), S_OK);
    // A process left over from the news would keep the count above 0, and the stop event would be
    // missing.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"s:OnStartProcess", "s:OnStopProcess"}));
}

TEST(FrameNews, ACompletionDuringTheRequestCallIsPaired) {
    NewsRig rig;
    rig.SetOnLineState(true);
    // Completes the news before GetNews has returned. The frame must have begun its process before
    // the request, and must not leave one pending when DispNews carries on afterwards.
    rig.news.onGetNews = [&] { Call(rig.disp, u"OnCompleteNews", {I4(0), Variant(false)}); };
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"s:OnStartProcess", "s:OnStopProcess"}));
}

TEST(FrameNews, ADisplayWhileOneRunsReturnsAtOnce) {
    NewsRig rig;
    // Behind the off-line message box.
    int nested = 0;
    rig.host.onBox = [&] {
        // Only the first box makes a nested call; without this limit a frame lacking the guard
        // would recurse endlessly.
        if (nested++ == 0) {
            EXPECT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
        }
    };
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_EQ(rig.host.boxes.size(), 1u);
    // The guard is gone once the display ended.
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_EQ(rig.host.boxes.size(), 2u);

    // Inside the request call.
    NewsRig online;
    online.SetOnLineState(true);
    online.news.onGetNews = [&] {
        // FakeNews has already counted the running request, so this is true for the first one
        // only. A nested request that got through would raise the count to 2 and stop there.
        if (online.news.requests == 1) Call(online.disp, u"DispNews", {Short(0)});
    };
    ASSERT_EQ(Call(online.disp, u"DispNews", {Short(0)}), S_OK);
    EXPECT_EQ(online.news.requests, 1);
}

TEST(FrameNews, QuitEndsThePendingProcessAndCancels) {
    NewsRig rig;
    rig.SetOnLineState(true);
    ASSERT_EQ(Call(rig.disp, u"DispNews", {Short(0)}), S_OK);
    // No completion arrives in this test: quitting itself has to end the pending process and
    // cancel the request. Argument 0 reaches the host as restart = false.
    ASSERT_EQ(Call(rig.disp, u"QuitApplication", {I4(0)}), S_OK);
    EXPECT_EQ(rig.news.cancels, 1);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"s:OnStartProcess", "s:OnStopProcess"}));
    EXPECT_EQ(rig.host.quits, std::vector<bool>{false});
}

// ---------------------------------------------------------------------------------------------
// Map cache callbacks
// ---------------------------------------------------------------------------------------------
TEST(FrameMapCache, CallbacksAreHandedOnWithConvertedArguments) {
    struct Case {
        const char16_t* name;
        std::vector<Variant> args;
        std::string expected;
        // Whether the 0 written by the fake handler should arrive in flag, which needs a VT_I4
        // reference as the first argument.
        bool writesContinue;
    };
    // Declared outside the cases because the variants made by ByRef hold the addresses of these
    // two variables.
    int32_t flag = 1;
    uint32_t unsignedFlag = 1;
    // A plain number, a string or a VT_UI4 reference reaches the handler as a null pointer. Other
    // arguments are converted to 32-bit integers: 1 | 16 arrives as 17, the string "2" as 2 and
    // 3.0 as 3.
    const Case cases[] = {
        {u"OnCompleteReduce", {}, "CompleteReduce", false},
        {u"OnProgressReduce", {Variant::ByRef(VT_I4, &flag)}, "ProgressReduce:ref", true},
        {u"OnProgressReduce", {I4(1)}, "ProgressReduce:null", false},
        {u"OnProgressReduce",
         {Variant::ByRef(VT_UI4, &unsignedFlag)},
         "ProgressReduce:null",
         false},
        {u"OnWriteError", {}, "WriteError", false},
        {u"OnLastChance", {}, "LastChance", false},
        {u"OnBeforeOverflow", {}, "BeforeOverflow", false},
        {u"OnNotEnoughSpace", {}, "NotEnoughSpace", false},
        {u"OnCompleteCheckCacheData", {I4(0), I4(1 | 16)}, "CompleteCheck:0,17", false},
        {u"OnCompleteCheckCacheData", {Str(u"2"), Variant(3.0)}, "CompleteCheck:2,3", false},
        {u"OnProgressConvCacheData",
         {Variant::ByRef(VT_I4, &flag), I4(250)},
         "ProgressConv:ref,250",
         true},
        {u"OnProgressConvCacheData", {Str(u"x"), I4(1000)}, "ProgressConv:null,1000", false},
        {u"OnCompleteConvCacheData", {I4(-1)}, "CompleteConv:-1", false},
        {u"OnGetLogoTable", {I4(-5)}, "LogoTable:-5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // An earlier case may have written 0 through its reference, so both variables start again
        // at 1.
        flag = 1;
        unsignedFlag = 1;
        FrameRig rig;
        std::vector<std::string> log;
        rig.frame->SetMapCacheEvents(std::make_unique<frametest::FakeMapCacheEvents>(&log));
        EXPECT_EQ(Call(rig.disp, c.name, c.args), S_OK);
        EXPECT_EQ(log, std::vector<std::string>{c.expected});
        EXPECT_EQ(flag, c.writesContinue ? 0 : 1);
        EXPECT_EQ(unsignedFlag, 1u);

        // Without a handler the callbacks answer S_OK and change nothing.
        flag = 1;
        // This rig never gets a handler, so the same arguments must leave flag at 1 even where the
        // first call set it to 0.
        FrameRig bare;
        EXPECT_EQ(Call(bare.disp, c.name, c.args), S_OK);
        EXPECT_EQ(flag, 1);
        EXPECT_TRUE(bare.host.boxes.empty());
    }
}

}  // namespace
