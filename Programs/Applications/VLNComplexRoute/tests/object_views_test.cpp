// The module object's saved-route dialogs and crossing map without a display: the save-name
// dialog proposes a dated ".vlc" name in the route folder (road routes beside them do not
// count), the management dialog lists and opens ".vlc" files only; DetailView maps a combined
// index to the road leg it belongs to and refuses what is not there.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteCrossMap.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"
#include "Programs/Applications/VLNComplexRoute/tests/comp_package_fixture.h"
#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace {

using namespace vlncomproute;
using vln::testing::CallName;
using vln::testing::Text;

// 00:30 local time on 5 March 2009 (the previous day in UTC east of Greenwich).
std::time_t EarlyMarch5th2009() { return comptest::LocalTime(2009, 3, 5, 0, 30); }

class CompRouteViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        obj_ = com::Ptr<CVLNCompRouteObj>(new com::Object<CVLNCompRouteObj>());
        frame_.AcceptSinks();
        com::Variant r;
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_.Dispatch())}, &r), S_OK);
        obj_->SetClockForTesting(&EarlyMarch5th2009);
        folder_ = env_.data() + "/Norvik Veloranet/Route";
    }
    void TearDown() override {
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        ui::SetBackend(nullptr);
    }
    std::string Call(const char16_t* name, std::vector<com::Variant> args = {}) {
        com::Variant r;
        EXPECT_EQ(CallName(obj_.Get(), name, args, &r), S_OK) << text::Utf16ToUtf8(name);
        return Text(r);
    }
    com::Ptr<CCompRoutePackage> Package() {
        com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
        comptest::FillCond(cond.Get());
        return comptest::CompletePackage(CCompRouteLoader::Make(obj_->RailLoader(), obj_->RoadLoader()).Get(),
                                         obj_->RailLoader(), obj_->RoadLoader(), cond.Get());
    }

    vln::testing::ScratchUserEnv env_{"comprouteviews"};
    ui::HeadlessBackend* backend_ = nullptr;
    vln::testing::RecordingFrame frame_;
    com::Ptr<CVLNCompRouteObj> obj_;
    std::string folder_;
};

TEST_F(CompRouteViewsTest, SaveNameDialogProposesADatedVlcName) {
    com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
    const com::Variant condVar(static_cast<IDispatch*>(cond.Get()));
    // No points: no name to propose, no dialog.
    EXPECT_EQ(Call(u"ShowRouteSaveDlg", {condVar}), "");
    EXPECT_TRUE(backend_->calls().empty());

    // A refused character of the start's name is replaced; the date is the local one.
    cond->AddPoint(u"港浜:東口", comptest::kLon, comptest::kLat);
    cond->AddPoint(u"G", comptest::kLon + 2560, comptest::kLat);
    backend_->QueueDialogResult(vlnroute::kRouteNameDialogId, ui::IDOK);
    const std::string first = Call(u"ShowRouteSaveDlg", {condVar});
    EXPECT_EQ(first, folder_ + "/20090305_港浜_東口.vlc");
    ASSERT_EQ(backend_->calls().size(), 1u);
    EXPECT_EQ(backend_->calls()[0].dialog, vlnroute::kRouteNameDialogId);

    // A road route of that name does not count; a door-to-door one does.
    std::ofstream(folder_ + "/20090305_港浜_東口.vlr") << "x";
    backend_->QueueDialogResult(vlnroute::kRouteNameDialogId, ui::IDOK);
    EXPECT_EQ(Call(u"ShowRouteSaveDlg", {condVar}), first);
    std::ofstream(first) << "x";
    backend_->QueueDialogResult(vlnroute::kRouteNameDialogId, ui::IDOK);
    EXPECT_EQ(Call(u"ShowRouteSaveDlg", {condVar}), folder_ + "/20090305_港浜_東口(1).vlc");
    EXPECT_EQ(Call(u"ShowRouteSaveDlg", {condVar}), "");  // cancelled
    // Not a door-to-door condition: nothing to propose.
    EXPECT_EQ(Call(u"ShowRouteSaveDlg", {com::Variant(frame_.Dispatch())}), "");
    EXPECT_EQ(backend_->calls().size(), 4u);
}

TEST_F(CompRouteViewsTest, ManagementDialogOpensDoorToDoorFilesOnly) {
    // An empty (new) folder: closed with nothing listed.
    backend_->QueueDialogResult(vlnroute::kRouteCtrlDialogId, ui::IDOK);
    EXPECT_EQ(Call(u"ShowRouteCtrlDlg"), "");
    for (const char* name : {"a.vlr", "b.VLC", "c.vlc", "d.vlc"}) std::ofstream(folder_ + "/" + name) << "x";
    backend_->QueueDialogResult(vlnroute::kRouteCtrlDialogId, ui::IDOK);
    EXPECT_EQ(Call(u"ShowRouteCtrlDlg"), folder_ + "/c.vlc");
    EXPECT_EQ(Call(u"ShowRouteCtrlDlg"), "");  // closed

    // The model the dialog shows for the module's folder and extension.
    vlnroute::CRouteCtrlModel model(folder_, kCompRouteFileExtension, kCompRouteCtrlTitle, frame_.Dispatch());
    model.Fill();
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Rows()[0].file, "c");
    EXPECT_EQ(model.Rows()[1].file, "d");
}

TEST(CompRouteCrossMapTargets, CombinedIndexesMapToTheRoadLegs) {
    // Legs of 3, 5 and 4 entries: ten combined entries.
    const struct {
        int32_t index;
        std::optional<CrossMapTarget> target;
    } cases[] = {
        {-1, std::nullopt},
        {0, CrossMapTarget{1, 0, false}},
        {1, CrossMapTarget{1, 1, false}},
        {2, CrossMapTarget{1, 2, true}},   // the departure station
        {3, CrossMapTarget{0, -1, false}},  // rail entries show nothing
        {5, CrossMapTarget{0, -1, false}},
        {6, CrossMapTarget{2, 0, true}},   // the arrival station
        {7, CrossMapTarget{2, 1, false}},
        {9, CrossMapTarget{2, 3, false}},
        {10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const std::optional<CrossMapTarget> t = CrossMapTargetOf(c.index, 3, 5, 4);
        ASSERT_EQ(t.has_value(), c.target.has_value());
        if (!t) continue;
        EXPECT_EQ(t->leg, c.target->leg);
        EXPECT_EQ(t->entry, c.target->entry);
        EXPECT_EQ(t->station, c.target->station);
    }
    // Legs without entries have no index space.
    EXPECT_FALSE(CrossMapTargetOf(0, 0, 5, 4));
    // Two-entry legs and a two-entry journey: start, both stations, goal.
    EXPECT_EQ(CrossMapTargetOf(1, 2, 2, 2)->station, true);
    EXPECT_EQ(CrossMapTargetOf(2, 2, 2, 2)->leg, 2);
    EXPECT_EQ(CrossMapTargetOf(2, 2, 2, 2)->station, true);
}

TEST_F(CompRouteViewsTest, DetailViewShowsTheRoadLegOfAnEntry) {
    com::Ptr<CCompRoutePackage> package = Package();
    ASSERT_TRUE(package);
    ASSERT_EQ(package->DispList()->Count(), 10);
    com::Variant a, b;
    ASSERT_EQ(CallName(obj_.Get(), u"DetailView", {}, &a, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(CallName(obj_.Get(), u"DetailView", {}, &b, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(a.vt, VT_DISPATCH);
    ASSERT_TRUE(a.pdispVal);
    EXPECT_EQ(a.pdispVal, b.pdispVal);  // the same object every time
    IDispatch* view = a.pdispVal;
    vlnroute::CRouteCrossMap* window = obj_->CrossMap()->Window();
    const com::Variant pkg(static_cast<IDispatch*>(package.Get()));

    // Refusals: no package, a package of another kind, an index outside the list.
    EXPECT_EQ(CallName(view, u"Show", {com::Variant(0), com::Variant(frame_.Dispatch())}), E_INVALIDARG);
    EXPECT_EQ(CallName(view, u"Show", {com::Variant(0), com::Variant()}), E_INVALIDARG);
    EXPECT_EQ(CallName(view, u"Show", {com::Variant(10), pkg}), E_INVALIDARG);
    EXPECT_EQ(CallName(view, u"Show", {com::Variant(-1), pkg}), E_INVALIDARG);
    // Fewer than two arguments: nothing happens.
    EXPECT_EQ(CallName(view, u"Show", {com::Variant(1)}), S_OK);
    EXPECT_EQ(window->TitleKind(), -1);
    EXPECT_FALSE(obj_->CrossMap()->Shown());

    const struct {
        int32_t index;
        int32_t titleKind;  // the title's mark: 3 a station, 4 a numbered point, 1 the goal
        int32_t longitude;  // of the point shown, from the start
    } shows[] = {{1, 4, 12800}, {2, 3, 25600}, {6, 3, 25600 * 5}, {9, 1, 25600 * 7}};
    int32_t marks = 0;
    for (const auto& s : shows) {
        SCOPED_TRACE(s.index);
        ASSERT_EQ(CallName(view, u"Show", {com::Variant(s.index), pkg}), S_OK);
        EXPECT_EQ(window->TitleKind(), s.titleKind);
        // Each point shown adds its mark (until Hide).
        ASSERT_EQ(window->MarkCount(), ++marks);
        EXPECT_EQ(window->Marks().back().longitude - comptest::kLon, s.longitude);
        EXPECT_EQ(obj_->CrossMap()->Shown(), package.Get());
    }
    // A rail entry leaves the point shown as it is.
    ASSERT_EQ(CallName(view, u"Show", {com::Variant(4), pkg}), S_OK);
    EXPECT_EQ(window->TitleKind(), 1);
    EXPECT_EQ(window->MarkCount(), marks);
    // Hide lets the package go; the page may drop it.
    ASSERT_EQ(CallName(view, u"Hide"), S_OK);
    EXPECT_FALSE(obj_->CrossMap()->Shown());
    EXPECT_EQ(window->MarkCount(), 0);
}

}  // namespace
