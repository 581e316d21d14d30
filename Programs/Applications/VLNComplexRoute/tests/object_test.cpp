// The module object through its dual interface against a recording frame: the working
// objects, the spot name, the add-spot hand-over, saving and loading a door-to-door route.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteIds.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"
#include "core/MapLayer.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace vlncomproute;
using vln::testing::CallName;
using vln::testing::Text;

// Both products fit easily in int32_t: 139 * 921600 is 128102400, and the largest offset added
// below is 51200. The points of the door-to-door route share kLat and differ only in longitude, so
// one offset from kLon tells where a point lies.
constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

using routetest::MakeStream;

// Builds an encoded road answer of just two records, from longitude a to longitude b. MakeStream
// turns the bytes into the stream that the road loader's cache takes, so no test needs a server.
std::string Road(int32_t a, int32_t b) {
    routeanswer::Answer answer;
    answer.records = {{a, kLat, 0x80, {}}, {b, kLat, 0x80, {}}};
    return routeanswer::Encode(answer);
}

// Tests reach the object mostly by member name, as a script would, and use obj_ directly only for
// what the interface doesn't show. frame_ is declared before obj_, so it is destroyed after it.
class CompRouteObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }
    void SetUp() override {
        obj_ = com::Ptr<CVLNCompRouteObj>(new com::Object<CVLNCompRouteObj>());
        frame_.AcceptSinks();
    }
    void TearDown() override {
        // Runs after each test, even one that never connected or has already disconnected. As Call
        // expects S_OK, a repeated DisconnectFrame has to succeed as well.
        Call(u"DisconnectFrame");
        obj_ = nullptr;
    }
    // Invokes a member by name and checks the HRESULT against expect. The check is an EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value. After a
    // mismatch the test therefore goes on with whatever r holds, and callers assert the type
    // before they use a pointer from it.
    com::Variant Call(const char16_t* name, std::vector<com::Variant> args = {}, HRESULT expect = S_OK,
                      WORD flags = DISPATCH_METHOD) {
        com::Variant r;
        EXPECT_EQ(CallName(obj_.Get(), name, args, &r, flags), expect) << text::Utf16ToUtf8(name);
        return r;
    }
    com::Variant Get(const char16_t* name) { return Call(name, {}, S_OK, DISPATCH_PROPERTYGET); }
    // v is taken by value so that its address can be passed on. A failed ASSERT leaves only this
    // helper: the calling test is marked failed but carries on.
    void Put(const char16_t* name, com::Variant v) {
        ASSERT_EQ(com::DispPtr(obj_.Get()).PutPropertyByName(name, &v), S_OK);
    }
    // Kept out of SetUp so that a test can use the object before it has a frame, as the first test
    // does with GetURL.
    void Connect() { Call(u"ConnectFrame", {com::Variant(frame_.Dispatch())}); }

    vln::testing::RecordingFrame frame_;
    com::Ptr<CVLNCompRouteObj> obj_;
};

TEST_F(CompRouteObjectTest, WorkingObjectsAfterConnect) {
    IDispatch* dual = nullptr;
    // QueryInterface adds a reference, which the Release below gives back; obj_ keeps the object
    // alive.
    ASSERT_EQ(obj_->QueryInterface(IID_IVLNCompRouteObj, reinterpret_cast<void**>(&dual)), S_OK);
    dual->Release();
    DISPID id = 0;
    ASSERT_EQ(com::DispPtr(obj_.Get()).GetIDOfName(u"complexsearch", &id), S_OK);  // names without case
    // Pins the number as well as the lookup: changing the id would break callers bound to 0x0B,
    // while calls by name would still work.
    EXPECT_EQ(id, 0x0B);
    EXPECT_EQ(Text(Call(u"GetURL")), "res://app/VLNComplexRoute/ComplexRoute.html");

    Connect();
    // Exactly one registration is expected here, and exactly one UnAdvise after the disconnect
    // further down.
    EXPECT_EQ(frame_.Calls("Frame.Advise").size(), 1u);
    const struct {
        const char16_t* name;
        const char16_t* member;  // a name of the object's table
    } objects[] = {{u"StationRoundSearch", u"Search"}, {u"StationSearch", u"Search"},
                   {u"RouteSearch", u"RouteSearch"},   {u"RailSearch", u"Search"},
                   {u"ComplexSearch", u"Search"},      {u"StationSearchUI", u"ProgressDlg"}};
    for (const auto& o : objects) {
        // a still holds its object while b is fetched, so equal pointers can't come from a freed
        // address being used again.
        const com::Variant a = Get(o.name), b = Get(o.name);
        ASSERT_EQ(a.vt, VT_DISPATCH) << text::Utf16ToUtf8(o.name);
        ASSERT_TRUE(a.pdispVal);
        EXPECT_EQ(a.pdispVal, b.pdispVal);  // the same object every time
        EXPECT_EQ(com::DispPtr(a.pdispVal).GetIDOfName(o.member, &id), S_OK);
    }
    const com::Variant cond = Call(u"CreateCondition");
    ASSERT_EQ(cond.vt, VT_DISPATCH);
    EXPECT_TRUE(CCompRouteCond::From(cond.pdispVal));

    // A dialog still shown when the frame goes is hidden with it.
    const com::Variant dialogs = Get(u"StationSearchUI");
    com::Variant progress;
    ASSERT_EQ(CallName(dialogs.pdispVal, u"ProgressDlg", {}, &progress, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(CallName(progress.pdispVal, u"Show", {com::Variant(false), com::Variant(false)}), S_OK);
    // The dialog shown through the script members must be the very one the C++ accessors return,
    // or this state would not follow the Show call.
    EXPECT_TRUE(obj_->StationUI()->Progress()->IsShown());

    // Disconnects inside the test, so that UnAdvise is counted before TearDown disconnects a
    // second time.
    Call(u"DisconnectFrame");
    EXPECT_EQ(frame_.Calls("Frame.UnAdvise").size(), 1u);
    EXPECT_FALSE(obj_->StationUI()->Progress()->IsShown());
}

// The spot name has three cases: the frame's text is passed through, while an empty text and a
// failing call both give the fixed "unknown name" text. In the failing case the frame's E_FAIL
// must not reach the caller, since Call still expects S_OK.
TEST_F(CompRouteObjectTest, SpotNamesAndAddingSpots) {
    Connect();
    frame_.frame->SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(u"港浜駅前")));
    EXPECT_EQ(Text(Call(u"GetDispSpotName", {com::Variant(1), com::Variant(2), com::Variant(3)})), "港浜駅前");
    EXPECT_EQ(frame_.Calls("Frame.GetPositionName").back(), "Frame.GetPositionName(1,2,3)");
    frame_.frame->SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(u"")));
    EXPECT_EQ(Text(Call(u"GetDispSpotName", {com::Variant(1), com::Variant(2), com::Variant(3)})), "名称不明");
    frame_.frame->SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(), E_FAIL));
    EXPECT_EQ(Text(Call(u"GetDispSpotName", {com::Variant(1), com::Variant(2), com::Variant(3)})), "名称不明");

    const struct {
        bool can;
        const char16_t* plugin;
        const char* answer;
    } checks[] = {{false, u"ComplexRoute", ""}, {true, u"ComplexRoute", "ComplexRoute"}, {true, u"Route", ""}};
    // The answer is the plug-in's own name only when CanAddSpot is true and the name asked for is
    // ComplexRoute; otherwise it is an empty string. The last row leaves CanAddSpot true for the
    // hand-over below.
    for (const auto& c : checks) {
        Put(u"CanAddSpot", com::Variant(c.can));
        EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(c.plugin)})), c.answer);
    }
    // Without a handler nothing happens; with one it hears the position, for this plug-in only.
    Call(u"OnAddSpot", {com::Variant(u"ComplexRoute"), com::Variant(5), com::Variant(6)});
    // The function writes to the frame's log, which is why frame_.Calls can find its calls.
    com::Ptr<vln::testing::CScriptObject> handler = vln::testing::MakeFunction("OnAddSpot", frame_.log);
    Put(u"OnAddSpotHandler", com::Variant(static_cast<IDispatch*>(handler.Get())));
    Call(u"OnAddSpot", {com::Variant(u"Route"), com::Variant(5), com::Variant(6)});
    Call(u"OnAddSpot", {com::Variant(u"ComplexRoute"), com::Variant(7), com::Variant(8)});
    // Of the three calls only the last is logged: (5,6) came first without a handler and then for
    // another plug-in.
    EXPECT_EQ(frame_.Calls("OnAddSpot"), (std::vector<std::string>{"OnAddSpot(7,8)"}));
    com::Ptr<vln::testing::CScriptObject> moved = vln::testing::MakeFunction("Moved", frame_.log);
    Call(u"OnChangedPosition", {com::Variant(u""), com::Variant(1), com::Variant(2), com::Variant(u"")});
    Put(u"OnChangedPosHandler", com::Variant(static_cast<IDispatch*>(moved.Get())));
    Call(u"OnChangedPosition", {com::Variant(u""), com::Variant(1), com::Variant(2), com::Variant(u"")});
    // One entry for two calls, as the first came before the handler was set. The handler gets no
    // arguments, although OnChangedPosition was given four.
    EXPECT_EQ(frame_.Calls("Moved"), (std::vector<std::string>{"Moved()"}));
}

// Search is called three times with one condition, and each status tells what to supply next. At 7
// the rail answer is put in the cache, at 1 the two road answers, and at 0 the result is complete
// and can be drawn, saved and loaded.
TEST_F(CompRouteObjectTest, SaveAndLoadThroughTheObject) {
    vln::testing::ScratchFolder folder("vlcobj");
    ASSERT_TRUE(folder.ok());
    Connect();
    const com::Variant condition = Call(u"CreateCondition");
    // cond is a raw pointer that relies on condition for its lifetime, so condition has to stay in
    // scope until the end of the test.
    CCompRouteCond* cond = CCompRouteCond::From(condition.pdispVal);
    ASSERT_TRUE(cond);
    ASSERT_EQ(CallName(cond, u"Add", {com::Variant(u"S"), com::Variant(kLon), com::Variant(kLat)}), S_OK);
    ASSERT_EQ(CallName(cond, u"Add", {com::Variant(u"G"), com::Variant(kLon + 51200), com::Variant(kLat)}), S_OK);
    // The names A and B and the day return in the rail answer below, as "RNUM,A,B,20251219";
    // change them together.
    cond->Point(0)->stationName = u"A";
    cond->Point(1)->stationName = u"B";
    cond->day = u"2025/12/19";
    const com::Variant complex = Get(u"ComplexSearch");
    com::Ptr<CCompRouteStatus> status;
    // An unchecked cast, valid only because ComplexSearch hands out this class. The variant
    // complex keeps the loader alive.
    CCompRouteLoader* loader = static_cast<CCompRouteLoader*>(complex.pdispVal);
    // std::addressof gives the address of the Ptr itself, even if the class overloads the &
    // operator.
    ASSERT_EQ(loader->Search(cond, std::addressof(status)), S_OK);
    ASSERT_EQ(status->status, 7);
    // The entry is stored under the rail condition that the search has just produced. The STATION
    // line puts the two stations at kLon + 10000 and kLon + 40000, which fixes where the road
    // parts must end and begin.
    obj_->RailLoader()->MutableCache().Add(
        *status->railCond,
        MakeStream("wraprail 1.00\nOK\nRNUM,A,B,20251219,1\nSUMMRY,12\nROUTES,1,1,A,B,L,x,0,30,12,,\n"
                   "STATION,2,1," + std::to_string(kLon + 10000) + "," + std::to_string(kLat) + ",2," +
                   std::to_string(kLon + 40000) + "," + std::to_string(kLat) +
                   "\nFARES,1,1,1,220,0\nEXPRESFARE,0\nCOMMENT\nTRAINS\nAIRF,0\n")
            .Get());
    ASSERT_EQ(loader->Search(cond, std::addressof(status)), S_OK);
    ASSERT_EQ(status->status, 1);
    // The first road runs from the start at kLon to the station at +10000, the second from the
    // station at +40000 to the goal at +51200. The 30000 between them is the rail part.
    obj_->RoadLoader()->MutableCache().Add(*status->startCond, MakeStream(Road(kLon, kLon + 10000)).Get());
    obj_->RoadLoader()->MutableCache().Add(*status->endCond, MakeStream(Road(kLon + 40000, kLon + 51200)).Get());
    ASSERT_EQ(loader->Search(cond, std::addressof(status)), S_OK);
    ASSERT_EQ(status->status, 0);

    // The map objects of the condition and the package.
    const struct {
        const char16_t* member;
        IDispatch* argument;
        const IID& kind;
    } made[] = {{u"CreateSpot", cond, IID_IMapLayer},
                {u"CreateResult", status->result.Get(), IID_IMapLayer},
                {u"CreateRoute", status->result.Get(), IID_IRouteLayer}};
    // Each returned layer must also answer for the interface named in its row; the reference
    // gained by asking is released at once.
    for (const auto& m : made) {
        const com::Variant layer = Call(m.member, {com::Variant(m.argument)});
        ASSERT_EQ(layer.vt, VT_DISPATCH) << text::Utf16ToUtf8(m.member);
        IUnknown* as = nullptr;
        ASSERT_EQ(layer.pdispVal->QueryInterface(m.kind, reinterpret_cast<void**>(&as)), S_OK);
        as->Release();
    }
    // Objects of the wrong class are refused with E_FAIL: a condition where a package is needed,
    // and the loader where CreateStationSpot expects something else.
    Call(u"CreateResult", {com::Variant(static_cast<IDispatch*>(cond))}, E_FAIL);
    Call(u"CreateRoute", {com::Variant(static_cast<IDispatch*>(cond))}, E_FAIL);
    Call(u"CreateStationSpot", {com::Variant(complex.pdispVal)}, E_FAIL);

    const std::string path = folder.Path("route.vlc");
    // Save reports its outcome as a value, compared here as text, while the call itself returns
    // S_OK in both the good and the failing case.
    EXPECT_EQ(Text(Call(u"Save", {com::Variant(text::Utf8ToUtf16(path)),
                                  com::Variant(static_cast<IDispatch*>(status->result.Get()))})),
              "0");
    const com::Variant loaded = Call(u"Load", {com::Variant(text::Utf8ToUtf16(path))});
    ASSERT_EQ(loaded.vt, VT_DISPATCH);
    CCompRoutePackage* package = CCompRoutePackage::From(loaded.pdispVal);
    ASSERT_TRUE(package);
    // The original result is still held by status, so the loaded package is compared with it and
    // not with fixed numbers.
    EXPECT_EQ(package->DispList()->Count(), status->result->DispList()->Count());
    EXPECT_EQ(package->Condition()->day, u"2025/12/19");
    // Failures: -1 and a null package, never an error.
    EXPECT_EQ(Text(Call(u"Save", {com::Variant(text::Utf8ToUtf16(folder.Path("no/such.vlc"))),
                                  com::Variant(static_cast<IDispatch*>(status->result.Get()))})),
              "-1");
    const com::Variant missing = Call(u"Load", {com::Variant(text::Utf8ToUtf16(folder.Path("none.vlc")))});
    // Type and pointer are checked apart: an empty variant holds no object either, but the caller
    // is promised an object value that is null.
    EXPECT_EQ(missing.vt, VT_DISPATCH);
    EXPECT_EQ(missing.pdispVal, nullptr);
}

}  // namespace
