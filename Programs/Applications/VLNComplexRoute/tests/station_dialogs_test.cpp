// The station search dialogs without a display, as the pages drive them against the stand-in rail
// service as a process: the progress dialog around a search (Cancel reaching the loader), the
// selection dialog's list, the map moved to the station chosen, OnOK with its item; Show of an
// open dialog, Hide before the dialog ran.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/StationLoader.h"
#include "Programs/Applications/VLNComplexRoute/StationSearchDlg.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "tools/standin/harness/standin_process.h"

namespace vlncomproute {
namespace {

using standin::testing::StandinProcess;
using vln::testing::CallName;
using vln::testing::Text;

// The same path serves three uses: the service address written to the registry, the stall fault,
// and the count of requests the service received.
constexpr char kPath[] = "/cgi-bin/expwww/wraprail.cgi";
constexpr int32_t kCentreLon = 128763765, kCentreLat = 32837475;

// Each test gets its own scratch user environment, headless backend and recording frame, with the
// dialogs object made on that frame. The service process and the loader exist only after Start, so
// a test that needs no search runs without them.
class StationDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        // The backend goes over to the ui layer, and the raw pointer is kept for queueing dialog
        // answers and reading the recorded calls. It may be used only until TearDown takes the
        // backend away.
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        net_ = vln::testing::MakeObject("NetConnect", frame_.log);
        net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
        frame_.frame->SetProperty(u"NetConnect", com::Variant(static_cast<IDispatch*>(net_.Get())));
        ui_ = CStationSearchUI::Make(frame_.Dispatch());
        ASSERT_TRUE(ui_);
    }

    void TearDown() override {
        // The loader is cancelled first, so that no completion opens a dialog during the teardown.
        // The pump then lets the hidden dialogs finish while the backend is still installed.
        // round_ is null in a test that never called Start.
        if (round_) round_->Cancel();
        ui_->HideAll();
        loop::Pump();
        ui::SetBackend(nullptr);
    }

    // Starts the service with the given faults, points the rail address in the registry at its
    // port, and only then makes the loader, so that the address is in place before the loader can
    // look for it.
    void Start(std::vector<std::string> faults = {}) {
        standin_ = std::make_unique<StandinProcess>(std::move(faults));
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kComplexRouteKey, &key), reg::Status::kOk);
        ASSERT_EQ(key.SetString(u"RailMethod",
                                text::Utf8ToUtf16("127.0.0.1:" + std::to_string(standin_->port()) + kPath)),
                  reg::Status::kOk);
        round_ = CRailStRoundLoader::Make();
        round_->SetFrame(frame_.Dispatch());
    }

    // Sets the script function name of obj to a function logging to the frame's log.
    void Put(IDispatch* obj, const char16_t* name, const std::string& logged,
             vln::testing::CScriptObject::Method body = nullptr) {
        com::Ptr<vln::testing::CScriptObject> f = vln::testing::MakeFunction(logged, frame_.log, std::move(body));
        f->RecordCalls();
        // The order of the Put calls is the index into functions_, which a test uses to reach the
        // recorded arguments of one function.
        functions_.push_back(f);
        com::Variant v(static_cast<IDispatch*>(f.Get()));
        ASSERT_EQ(com::DispPtr(obj).PutPropertyByName(name, &v), S_OK);
    }

    // The pointer is handed out without a reference of its own, so it is good only while ui_ keeps
    // the dialog. A property that is not an object gives null.
    IDispatch* Dlg(const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(CallName(ui_.Get(), name, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        return v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
    }

    // Runs the message loop until done() holds, or fails the test after 30 seconds. The guard
    // window lives on this stack frame and its handler writes expired by reference, so it must not
    // outlive the call.
    void WaitUntil(const std::function<bool()>& done) {
        bool expired = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) expired = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 30000);
        loop::RunModal([&] { return expired || done(); });
        ASSERT_FALSE(expired) << "nothing happened";
        // What the awaited event has posted in turn is run here, before the caller checks the
        // results.
        loop::Pump();
    }

    // Lists the dialog runs the backend recorded, in order, as name and result, such as
    // "station-progress=1" for one that ended with IDOK. Other kinds of backend calls are left
    // out.
    std::vector<std::string> Dialogs() const {
        std::vector<std::string> out;
        for (const auto& c : backend_->calls())
            if (c.kind == ui::HeadlessBackend::Call::Kind::kDialog)
                out.push_back(c.dialog + "=" + std::to_string(c.result));
        return out;
    }

    std::vector<std::string> Logged(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 matches at the start of the line only.
        for (const std::string& l : *frame_.log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    // Declared first and so destroyed last: the scratch environment is still there while the
    // loader, the service process and the dialogs go.
    vln::testing::ScratchUserEnv env_{"stationdialogs"};
    vln::testing::RecordingFrame frame_;
    ui::HeadlessBackend* backend_ = nullptr;
    com::Ptr<vln::testing::CScriptObject> net_;
    com::Ptr<CStationSearchUI> ui_;
    std::unique_ptr<StandinProcess> standin_;
    com::Ptr<CRailStRoundLoader> round_;
    std::vector<com::Ptr<vln::testing::CScriptObject>> functions_;
};

// The two flags are independent: goal changes the place named in all three texts, keyword changes
// the kind of search. All four combinations are therefore checked.
TEST(StationDialogTexts, CaptionsAndMessagesByGoalAndKind) {
    const struct {
        bool goal, keyword;
        const char* progressCaption;
        const char* message;
        const char* selectCaption;
    } cases[] = {
        {false, false, "出発地周辺検索", "出発地の最寄駅を周辺検索中です。", "出発地の最寄駅一覧"},
        {true, false, "目的地周辺検索", "目的地の最寄駅を周辺検索中です。", "目的地の最寄駅一覧"},
        {false, true, "出発地駅検索", "出発地の最寄駅をキーワード検索中です。", "出発地の候補駅一覧"},
        {true, true, "目的地駅検索", "目的地の最寄駅をキーワード検索中です。", "目的地の候補駅一覧"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Utf16ToUtf8(StationProgressCaption(c.goal, c.keyword)), c.progressCaption);
        EXPECT_EQ(text::Utf16ToUtf8(StationProgressMessage(c.goal, c.keyword)), c.message);
        EXPECT_EQ(text::Utf16ToUtf8(StationSelectCaption(c.goal, c.keyword)), c.selectCaption);
    }
}

TEST_F(StationDialogsTest, RadiusSearchProgressSelectionAndTheMapMove) {
    Start();
    IDispatch* progress = Dlg(u"ProgressDlg");
    IDispatch* select = Dlg(u"SelectDlg");
    ASSERT_TRUE(progress && select);
    // Read-only members.
    com::Variant v(1);
    EXPECT_NE(com::DispPtr(ui_.Get()).PutPropertyByName(u"ProgressDlg", &v), S_OK);

    // The page: progress shown, search started; on completion progress hidden, the list shown.
    com::Variant result;
    // 99 marks that no completion has come yet; the wait below ends only when it has been
    // overwritten.
    int32_t status = 99;
    // Plays the page's part: the list is opened from inside the loader's completion, as a script
    // would do it. The result is kept for the identity check at the end.
    Put(round_.Get(), u"OnComplete", "OnComplete",
        [&](const std::vector<com::Variant>& a, VARIANT*) {
            status = com::ToI4(a[0]);
            result = a[1];
            CallName(progress, u"Hide");
            if (status == 0)
                CallName(select, u"Show", {com::Variant(true), com::Variant(false), a[1], com::Variant(100),
                                           com::Variant(50)});
            return S_OK;
        });
    Put(progress, u"OnCancel", "Progress.OnCancel");
    Put(select, u"OnOK", "Select.OnOK");
    Put(select, u"OnCancel", "Select.OnCancel");
    backend_->QueueDialogResult(kStationProgressDialogId, ui::IDOK);  // left open until Hide
    // A choice in the list is answered with the id of its row, not with IDOK. Rows count from
    // zero, so kStationRowBase + 1 picks the second station.
    backend_->QueueDialogResult(kStationSelectDialogId, kStationRowBase + 1);

    ASSERT_EQ(CallName(progress, u"Show", {com::Variant(true), com::Variant(false)}), S_OK);
    // The dialog counts as shown as soon as Show returns, although the loop has not run yet.
    EXPECT_TRUE(ui_->Progress()->IsShown());
    EXPECT_EQ(text::Utf16ToUtf8(ui_->Progress()->Caption()), "目的地周辺検索");
    ASSERT_EQ(round_->Search(kCentreLon, kCentreLat, 100), 0);
    // The status alone would be too early: the list is shown during the completion and is recorded
    // only once it has run.
    WaitUntil([&] { return status != 99 && Dialogs().size() == 2; });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"station-progress=1", "station-select=" +
                                                                             std::to_string(kStationRowBase + 1)}));
    EXPECT_FALSE(ui_->Progress()->IsShown());
    EXPECT_TRUE(Logged("Progress.OnCancel").empty());

    // The list: every station of the result in its order, with its distance.
    ASSERT_EQ(result.vt, VT_DISPATCH);
    int32_t count = 0;
    ASSERT_EQ(com::DispPtr(result.pdispVal).GetI4(u"Count", &count), S_OK);
    ASSERT_GE(count, 2);
    const auto& rows = ui_->Select()->Model().Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(count));
    // The container's Item counts from zero like the rows, so index 1 here and rows[1] below are
    // the same station.
    com::Variant index(1), item;
    ASSERT_EQ(com::DispPtr(result.pdispVal).Invoke1(u"Item", &index, &item), S_OK);
    std::u16string name;
    int32_t lon = 0, lat = 0, distance = 0;
    com::DispPtr station(item.pdispVal);
    ASSERT_EQ(station.GetStr(u"Name", &name), S_OK);
    ASSERT_EQ(station.GetI4(u"Longitude", &lon), S_OK);
    ASSERT_EQ(station.GetI4(u"Latitude", &lat), S_OK);
    ASSERT_EQ(station.GetI4(u"Distance", &distance), S_OK);
    // A station with a distance of 350 reads as its name followed by " ( 350 m )".
    EXPECT_EQ(rows[1], name + text::Utf8ToUtf16(" ( " + std::to_string(distance) + " m )"));
    EXPECT_EQ(text::Utf16ToUtf8(ui_->Select()->Caption()), "目的地の最寄駅一覧");

    // Row 1 chosen: the map shows it, then OnOK gets its item (the same object).
    EXPECT_EQ(frame_.Calls("Frame.SetActiveSpot"),
              (std::vector<std::string>{"Frame.SetActiveSpot(," + std::to_string(lon) + "," + std::to_string(lat) +
                                        "," + text::Utf16ToUtf8(name) + ")"}));
    // Index 2 is the third Put of this test, the OnOK of the selection dialog. A Put added before
    // it would shift the index.
    const auto& ok = functions_[2]->Calls();
    ASSERT_EQ(ok.size(), 1u);
    ASSERT_EQ(ok[0].args.size(), 1u);
    // Compares the pointers, not the contents: the script must get the very item of the result,
    // not a copy.
    EXPECT_EQ(ok[0].args[0].pdispVal, item.pdispVal);
    EXPECT_TRUE(Logged("Select.OnCancel").empty());
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), 1u);
}

TEST_F(StationDialogsTest, CancelInTheProgressDialogReachesTheLoader) {
    // The stall holds the reply back, so that Cancel meets a search still in flight.
    Start({std::string(kPath) + "?stall=3000"});
    IDispatch* progress = Dlg(u"ProgressDlg");
    bool cancelled = false;
    // The chain under test: the dialog's OnCancel cancels the loader, the loader answers with
    // OnCompleteCancel, and that handler hides the dialog.
    Put(progress, u"OnCancel", "Progress.OnCancel", [&](const std::vector<com::Variant>&, VARIANT*) {
        round_->Cancel();
        return S_OK;
    });
    Put(round_.Get(), u"OnCompleteCancel", "OnCompleteCancel", [&](const std::vector<com::Variant>&, VARIANT*) {
        cancelled = true;
        CallName(progress, u"Hide");
        return S_OK;
    });
    // Set only so that a wrong completion would leave a line in the log.
    Put(round_.Get(), u"OnComplete", "OnComplete");
    // Nothing queued: the run answers Cancel.
    ASSERT_EQ(CallName(progress, u"Show", {com::Variant(false), com::Variant(false)}), S_OK);
    ASSERT_EQ(round_->Search(kCentreLon, kCentreLat, 10), 0);
    WaitUntil([&] { return cancelled; });
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"station-progress=2"}));
    EXPECT_EQ(Logged("Progress.OnCancel").size(), 1u);
    // The bracket in the prefix matters: without it the expected OnCompleteCancel line would match
    // too.
    EXPECT_TRUE(Logged("OnComplete(").empty());
    EXPECT_FALSE(round_->Exec());
    EXPECT_FALSE(ui_->Progress()->IsShown());
}

// Runs without Start, as the results are built by hand and no search is made.
TEST_F(StationDialogsTest, ShowAgainHideEarlyAndUnreadableResults) {
    IDispatch* progress = Dlg(u"ProgressDlg");
    IDispatch* select = Dlg(u"SelectDlg");
    Put(select, u"OnOK", "Select.OnOK");
    Put(select, u"OnCancel", "Select.OnCancel");

    // Shown twice, then hidden before the loop ran: no dialog at all.
    CallName(progress, u"Show", {com::Variant(false), com::Variant(true)});
    CallName(progress, u"Show", {com::Variant(true), com::Variant(true)});
    // The second Show has replaced the texts of the first; with the first call's flags the caption
    // would name the departure side.
    EXPECT_EQ(text::Utf16ToUtf8(ui_->Progress()->Caption()), "目的地駅検索");
    CallName(progress, u"Hide");
    loop::Pump();
    EXPECT_TRUE(Dialogs().empty());

    // A list of two stations shown twice: one run; OK without a selection chooses nothing.
    com::Ptr<core::CContainer> result = core::NewContainer();
    ASSERT_TRUE(result);
    for (const char16_t* n : {u"港浜", u"北浜"}) {
        com::DispPtr item = core::NewItem();
        const com::Variant name(n), lon(1000), lat(2000);
        item.PutPropertyByName(u"Name", &name);
        item.PutPropertyByName(u"Longitude", &lon);
        item.PutPropertyByName(u"Latitude", &lat);
        result->Add(item.Get());
    }
    const std::vector<com::Variant> show = {com::Variant(false), com::Variant(true),
                                            com::Variant(static_cast<IDispatch*>(result->Dispatch()))};
    // The two Shows in a row must use up only the first answer. IDCANCEL stays queued for the Show
    // further down; if the list ran twice here, "station-select=2" would appear in the list of
    // dialogs already.
    backend_->QueueDialogResult(kStationSelectDialogId, ui::IDOK);
    backend_->QueueDialogResult(kStationSelectDialogId, ui::IDCANCEL);
    EXPECT_EQ(CallName(select, u"Show", show), S_OK);
    EXPECT_EQ(CallName(select, u"Show", show), S_OK);
    loop::Pump();
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"station-select=1"}));
    EXPECT_EQ(ui_->Select()->Model().Rows(), (std::vector<std::u16string>{u"港浜", u"北浜"}));  // no Distance
    EXPECT_TRUE(Logged("Select.OnOK").empty());
    EXPECT_TRUE(Logged("Select.OnCancel").empty());
    CallName(select, u"Show", show);
    loop::Pump();
    EXPECT_EQ(Logged("Select.OnCancel").size(), 1u);
    // A row past the list selects nothing and moves nothing.
    EXPECT_FALSE(ui_->Select()->SelectRow(2));
    EXPECT_TRUE(frame_.Calls("Frame.SetActiveSpot").empty());

    // Not a station result: refused, nothing shown.
    ui_->HideAll();
    // Drops the two list runs recorded so far, so that the check for no dialogs sees only what
    // follows.
    backend_->ClearCalls();
    com::Ptr<vln::testing::CScriptObject> odd = vln::testing::MakeObject();
    // The object answers Count like a result but has no items to read, so Show has to look further
    // than the count.
    odd->SetProperty(u"Count", com::Variant(1));
    EXPECT_EQ(CallName(select, u"Show", {com::Variant(false), com::Variant(false),
                                         com::Variant(static_cast<IDispatch*>(odd.Get()))}),
              E_INVALIDARG);
    // The result is a required argument. The two numbers after it, given in the radius test, may
    // be left out, as the Shows above did.
    EXPECT_EQ(CallName(select, u"Show", {com::Variant(false), com::Variant(false)}), DISP_E_BADPARAMCOUNT);
    loop::Pump();
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_FALSE(ui_->Select()->IsShown());
}

}  // namespace
}  // namespace vlncomproute
