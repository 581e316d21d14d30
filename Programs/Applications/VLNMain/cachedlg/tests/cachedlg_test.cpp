// The frame's cache callbacks without a display: messages (text, caption, style), the map
// calls, the ExecPlugin lock and the start-up queue.
#include <gtest/gtest.h>

#include <functional>

#include "Programs/Applications/VLNMain/cachedlg/tests/cache_rig.h"

namespace {

using cachetest::CacheRig;
using cachetest::Call;
using cachetest::I4;
namespace v = vlnmain;

// Checks the frame's cache callbacks by calling them by name and reading what the rig recorded:
// message boxes, map calls, the ExecPlugin lock count and the login task waiting in the start-up
// queue. A check either lets the queue go on at once or starts a conversion, which holds it back
// until the completion arrives. A reduction starts from the answer to a question and leaves the
// queue alone. Continue flags travel by reference, so the tests see what the map would see.
constexpr uint32_t kExclOk = ui::MB_ICONEXCLAMATION | ui::MB_OK;

// The state is a set of bits that are tested together. Bits 4 and 8 together delete with argument
// 1, while 4 alone does nothing. Bit 1 asks for a conversion, but 2 beside it turns that into a
// delete with argument 0, and 16 beside it into the no-space message. An invalid value of 1 gives
// its message and no conversion, even with state 1.
TEST(MapCacheCheck, OutcomesOfTheCheck) {
    struct Case {
        int32_t invalid, state;
        std::vector<std::u16string> texts;
        std::vector<std::string> mapCalls;
        bool converting;
    };
    // The texts and map calls are compared in order. State 15 therefore deletes with 1 before 0,
    // and state 13 deletes with 1 and then still converts.
    const Case cases[] = {
        {0, 0, {}, {}, false},
        {1, 1, {v::kMsgPartlyInvalid}, {}, false},
        {0, 1 | 2, {v::kMsgDelete0}, {"DeleteCacheData(0)"}, false},
        {0,
         4 | 8 | 1 | 2,
         {v::kMsgDelete1, v::kMsgDelete0},
         {"DeleteCacheData(1)", "DeleteCacheData(0)"},
         false},
        {0, 4 | 8, {v::kMsgDelete1}, {"DeleteCacheData(1)"}, false},
        {0, 4, {}, {}, false},
        {0, 1 | 16, {v::kMsgNoSpaceToConvert}, {}, false},
        {0, 1, {}, {"ConvertCacheData"}, true},
        {0, 1 | 4 | 8, {v::kMsgDelete1}, {"DeleteCacheData(1)", "ConvertCacheData"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.invalid << "/" << c.state);
        // Each case needs its own rig, because the recorded calls add up and the login queued by
        // the rig can run only once.
        CacheRig rig;
        ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(c.invalid), I4(c.state)}), S_OK);
        EXPECT_EQ(rig.Texts(), c.texts);
        for (const auto& call : rig.ui->calls()) {
            EXPECT_EQ(call.caption, v::kCaptionMap);
            EXPECT_EQ(call.style, kExclOk);
        }
        EXPECT_EQ(rig.MapCalls(), c.mapCalls);
        // A conversion keeps the login waiting and holds the ExecPlugin lock.
        EXPECT_EQ(rig.LoginRuns(), c.converting ? 0 : 1);
        // ExecLocks takes a lock, releases it and subtracts its own, so measuring leaves the count
        // as it was: during a conversion the lock call returns 2 and the result is 1.
        EXPECT_EQ(rig.ExecLocks(), c.converting ? 1 : 0);
        EXPECT_EQ(rig.dialogs->ConversionDialog() != nullptr, c.converting);
    }
}

TEST(MapCacheConversion, ProgressCancelAndCompletion) {
    CacheRig rig;
    ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
    v::CConvCacheDataDlg* dlg = rig.dialogs->ConversionDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->StageText(), u"(0/10)");

    // Starts at 1 so that a cleared flag can be told from an untouched one; the callback writes
    // through the reference into this variable.
    LONG go = 1;
    ASSERT_EQ(
        Call(rig.disp, u"OnProgressConvCacheData", {com::Variant::ByRef(VT_I4, &go), I4(250)}),
        S_OK);
    // Each stage covers 100 of the 1000 steps: 250 lies 50 into the third hundred, which gives
    // stage 3 and bar 50.
    EXPECT_EQ(dlg->StageText(), u"(3/10)");
    EXPECT_EQ(dlg->Bar(), 50);
    EXPECT_EQ(go, 1);
    ASSERT_EQ(
        Call(rig.disp, u"OnProgressConvCacheData", {com::Variant::ByRef(VT_I4, &go), I4(1000)}),
        S_OK);
    // 1000 is a whole multiple of 100, so the bar is 0. It would open an eleventh stage, and the
    // text keeps the last stage shown instead.
    EXPECT_EQ(dlg->StageText(), u"(3/10)");
    EXPECT_EQ(dlg->Bar(), 0);

    // The button only changes the dialog. The map learns of the cancel at its next progress call,
    // which is why another one follows before go is checked.
    dlg->PressCancel();
    EXPECT_FALSE(dlg->CancelEnabled());
    EXPECT_EQ(dlg->Text(), v::kConvCancelling);
    ASSERT_EQ(
        Call(rig.disp, u"OnProgressConvCacheData", {com::Variant::ByRef(VT_I4, &go), I4(310)}),
        S_OK);
    EXPECT_EQ(go, 0);
    // Cancelling does not close the dialog; the completion does.
    EXPECT_EQ(rig.dialogs->ConversionDialog(), dlg);
    EXPECT_EQ(rig.LoginRuns(), 0);

    // The completion destroys the dialog, so dlg must not be used after this call.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(0)}), S_OK);
    EXPECT_EQ(rig.dialogs->ConversionDialog(), nullptr);
    EXPECT_EQ(rig.ExecLocks(), 0);
    EXPECT_EQ(rig.LoginRuns(), 1);
    EXPECT_TRUE(rig.Texts().empty());
}

TEST(MapCacheConversion, FailedConversionReportsAndGoesOn) {
    CacheRig rig;
    ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
    // A negative status adds the error message, but the dialog, the lock and the queue are handled
    // as after a success, so a failed conversion cannot block the login.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(-3)}), S_OK);
    EXPECT_EQ(rig.Texts(), std::vector<std::u16string>{v::kMsgConversionWriteError});
    EXPECT_EQ(rig.dialogs->ConversionDialog(), nullptr);
    EXPECT_EQ(rig.ExecLocks(), 0);
    EXPECT_EQ(rig.LoginRuns(), 1);
}

TEST(MapCacheConversion, CallsWithoutADialogChangeNothing) {
    CacheRig rig;
    LONG go = 1;
    ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
    // The reduction's calls are not the conversion's.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteReduce", {}), S_OK);
    // Still 1: a reduce completion with no reduction open must not release the lock that the
    // conversion holds.
    EXPECT_EQ(rig.ExecLocks(), 1);
    ASSERT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(0)}), S_OK);
    ASSERT_EQ(rig.LoginRuns(), 1);

    // Nothing open any more: a late progress, completion or reduce call is dropped.
    rig.frame->QueueStartupTask(vlnmain::CFrameObject::kStartupOnLine);
    ASSERT_EQ(
        Call(rig.disp, u"OnProgressConvCacheData", {com::Variant::ByRef(VT_I4, &go), I4(500)}),
        S_OK);
    ASSERT_EQ(Call(rig.disp, u"OnProgressReduce", {com::Variant::ByRef(VT_I4, &go)}), S_OK);
    // The status is negative on purpose: if the late completion were handled, it would show the
    // error message and run the login queued again above, and both are checked below.
    ASSERT_EQ(Call(rig.disp, u"OnCompleteConvCacheData", {I4(-1)}), S_OK);
    ASSERT_EQ(Call(rig.disp, u"OnCompleteReduce", {}), S_OK);
    EXPECT_EQ(go, 1);
    EXPECT_EQ(rig.LoginRuns(), 1);
    EXPECT_EQ(rig.ExecLocks(), 0);
    EXPECT_TRUE(rig.Texts().empty());
}

// The map may finish inside ConvertCacheData or Reduce, or refuse them (there is no map): the
// dialog and the locks must still go.
TEST(MapCacheConversion, SynchronousOrRefusedMapCallsCloseEverything) {
    struct Case {
        const char* what;
        std::function<void(CacheRig&)> setUp;
    };
    const Case cases[] = {
        {"the map answers inside its calls",
         [](CacheRig& rig) {
             IDispatch* frame = rig.disp;
             rig.map->SetMethod(u"ConvertCacheData",
                                [frame](const std::vector<com::Variant>&, VARIANT*) {
                                    LONG go = 1;
                                    // Progress sent from inside ConvertCacheData must already find
                                    // a dialog, since the dialog is made before the map is called.
                                    Call(frame, u"OnProgressConvCacheData",
                                         {com::Variant::ByRef(VT_I4, &go), I4(900)});
                                    Call(frame, u"OnCompleteConvCacheData", {I4(0)});
                                    return S_OK;
                                });
             rig.FinishReduceInside();
         }},
        {"the map calls are refused", [](CacheRig& rig) { rig.frame->SetMap(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheRig rig;
        // The map has to be scripted or removed before the check, because the check calls
        // ConvertCacheData before it returns.
        c.setUp(rig);
        ASSERT_EQ(Call(rig.disp, u"OnCompleteCheckCacheData", {I4(0), I4(1)}), S_OK);
        EXPECT_EQ(rig.dialogs->ConversionDialog(), nullptr);
        EXPECT_EQ(rig.ExecLocks(), 0);
        // Exactly 1: when the map has already completed inside the call, the return from that call
        // must not end the conversion again and run a second task.
        EXPECT_EQ(rig.LoginRuns(), 1);

        // The answer is queued first because the question is asked and answered inside
        // OnLastChance.
        rig.ui->QueueResult(ui::IDYES);
        ASSERT_EQ(Call(rig.disp, u"OnLastChance", {}), S_OK);
        EXPECT_EQ(rig.dialogs->ReductionDialog(), nullptr);
        EXPECT_EQ(rig.ExecLocks(), 0);
    }
}

TEST(MapCacheReduction, LastChanceAnswers) {
    {
        // This rig lives in its own block because the UI backend is shared by the whole process: a
        // second rig would replace the backend of the first, and the destructor removes whichever
        // is installed.
        CacheRig rig;
        rig.ui->QueueResult(ui::IDNO);
        ASSERT_EQ(Call(rig.disp, u"OnLastChance", {}), S_OK);
        ASSERT_EQ(rig.ui->calls().size(), 1u);
        EXPECT_EQ(rig.ui->calls()[0].text, v::kMsgLastChance);
        EXPECT_EQ(rig.ui->calls()[0].caption, v::kCaptionDiskSpace);
        EXPECT_EQ(rig.ui->calls()[0].style, ui::MB_ICONEXCLAMATION | ui::MB_YESNO);
        EXPECT_TRUE(rig.MapCalls().empty());
        EXPECT_EQ(rig.ExecLocks(), 0);
        EXPECT_EQ(rig.dialogs->ReductionDialog(), nullptr);
    }
    CacheRig rig;
    rig.ui->QueueResult(ui::IDYES);
    ASSERT_EQ(Call(rig.disp, u"OnLastChance", {}), S_OK);
    EXPECT_EQ(rig.MapCalls(), std::vector<std::string>{"Reduce"});
    EXPECT_EQ(rig.ExecLocks(), 1);
    ASSERT_NE(rig.dialogs->ReductionDialog(), nullptr);

    LONG go = 1;
    ASSERT_EQ(Call(rig.disp, u"OnProgressReduce", {com::Variant::ByRef(VT_I4, &go)}), S_OK);
    EXPECT_EQ(go, 1);
    // Cancelling leaves the reduction open, so the flag drops to 0 only at the next progress call
    // and the dialog stays until OnCompleteReduce.
    rig.dialogs->ReductionDialog()->PressCancel();
    ASSERT_EQ(Call(rig.disp, u"OnProgressReduce", {com::Variant::ByRef(VT_I4, &go)}), S_OK);
    EXPECT_EQ(go, 0);
    // A continue flag that is not a reference to a 32-bit integer is not written.
    ASSERT_EQ(Call(rig.disp, u"OnProgressReduce", {I4(1)}), S_OK);
    ASSERT_NE(rig.dialogs->ReductionDialog(), nullptr);

    ASSERT_EQ(Call(rig.disp, u"OnCompleteReduce", {}), S_OK);
    EXPECT_EQ(rig.dialogs->ReductionDialog(), nullptr);
    EXPECT_EQ(rig.ExecLocks(), 0);
    // The reduction never touches the start-up queue.
    EXPECT_EQ(rig.LoginRuns(), 0);
}

TEST(MapCacheMessages, DiskAndLogoMessages) {
    struct Case {
        const char16_t* name;
        std::vector<com::Variant> args;
        std::u16string text;  // empty: no message
        const char16_t* caption;
    };
    // For the logo table only the negative status gives a message; 0 and 3 stay silent. Their null
    // caption is never compared, because the loop leaves such cases early.
    const Case cases[] = {
        {u"OnWriteError", {}, v::kMsgWriteError, v::kCaptionMap},
        {u"OnBeforeOverflow", {}, v::kMsgSpaceLow, v::kCaptionDiskSpace},
        {u"OnNotEnoughSpace", {}, v::kMsgNoSpace, v::kCaptionDiskSpace},
        {u"OnGetLogoTable", {I4(0)}, u"", nullptr},
        {u"OnGetLogoTable", {I4(3)}, u"", nullptr},
        {u"OnGetLogoTable",
         {I4(-5)},
         u"ロゴマークテーブルの取得に失敗しました。[-5]\n"
         u"一度オフラインにしてからオンラインにすると再取得されます。",
         v::kCaptionMap},
    };
    for (const Case& c : cases) {
        // Copying each char16_t into a char is enough here, as the callback names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        CacheRig rig;
        ASSERT_EQ(Call(rig.disp, c.name, c.args), S_OK);
        if (c.text.empty()) {
            EXPECT_TRUE(rig.ui->calls().empty());
            continue;
        }
        ASSERT_EQ(rig.ui->calls().size(), 1u);
        EXPECT_EQ(rig.ui->calls()[0].text, c.text);
        EXPECT_EQ(rig.ui->calls()[0].caption, c.caption);
        EXPECT_EQ(rig.ui->calls()[0].style, kExclOk);
        // These messages are independent of the cache check, so the waiting login must stay
        // queued.
        EXPECT_EQ(rig.LoginRuns(), 0);
    }
}

}  // namespace
