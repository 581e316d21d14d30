// The route module object through its dual interface: ids and names, the frame connection and
// its events, the script objects it makes and the route file operations it forwards.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "Programs/Applications/VLNRoute/module/RouteIds.h"
#include "Programs/Applications/VLNRoute/module/RouteObject.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/Utility.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using vln::testing::CallName;
using vln::testing::Text;
using vlnroute::CRouteCond;
using vlnroute::CRoutePackage;
using vlnroute::CVLNRouteObject;

// Runs the module object against a recorded frame. Tests reach it by member name, as a page's
// script would, and use obj_ directly just for what script cannot see.
class RouteObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        obj_ = com::Ptr<CVLNRouteObject>(new com::Object<CVLNRouteObject>());
        // Without this the frame would not take the sink that the object registers in
        // ConnectFrame.
        frame_.AcceptSinks();
    }
    IDispatch* Obj() const { return obj_->Dispatch(); }
    // Checks the result code against the expected one and still returns the value, so calls that
    // should fail go through here as well. Properties are read by passing the property-get flag.
    com::Variant Call(const char16_t* name, std::vector<com::Variant> args = {},
                      HRESULT expect = S_OK, WORD flags = DISPATCH_METHOD) {
        com::Variant r;
        EXPECT_EQ(CallName(Obj(), name, args, &r, flags), expect) << text::Utf16ToUtf8(name);
        return r;
    }
    void Put(const char16_t* name, com::Variant value) {
        EXPECT_EQ(com::DispPtr(Obj()).PutPropertyByName(name, &value), S_OK);
    }
    void Connect() { Call(u"ConnectFrame", {com::Variant(frame_.Dispatch())}); }

    // Members are destroyed in reverse order, so the object goes first, while its frame and the
    // scratch folders still exist.
    vln::testing::ScratchUserEnv env_{"routeobject"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<CVLNRouteObject> obj_;
};

TEST_F(RouteObjectTest, IdsNamesAndKinds) {
    com::Ptr<IUnknown> dual;
    ASSERT_EQ(obj_->QueryInterface(vlnroute::IID_IVLNRouteObject,
                                   reinterpret_cast<void**>(&dual)), S_OK);
    // The ids are a fixed contract with callers that bind by number. Names such as "geturl" and
    // "SAVE" are in odd case on purpose: the lookup must ignore case.
    struct Row {
        const char16_t* name;
        DISPID id;
        MemberKind kind;
    } rows[] = {{u"geturl", 1, MemberKind::Method},
                {u"OnChangedPosHandler", 0x0A, MemberKind::Property},
                {u"SAVE", 0x0B, MemberKind::Method},
                {u"RouteLoader", 0x0F, MemberKind::Property},
                {u"RouteFolder", 0x11, MemberKind::Property},
                {u"AddRoute", 0x13, MemberKind::Method},
                {u"OnCheckAddSpot", 0x15, MemberKind::Method},
                {u"canaddspot", 0x17, MemberKind::Property},
                {u"GetMarkOffset", 0x28, MemberKind::Method},
                {u"CopyMail", 0x2B, MemberKind::Method},
                {u"openwebmap", 0x2C, MemberKind::Method}};
    for (const Row& row : rows) {
        SCOPED_TRACE(text::Utf16ToUtf8(row.name));
        DISPID id = 0;
        ASSERT_EQ(com::DispPtr(Obj()).GetIDOfName(row.name, &id), S_OK);
        EXPECT_EQ(id, row.id);
        MemberKind kind{};
        // The kind is asked by the id just found, so a name that leads to the wrong member shows
        // up here too.
        ASSERT_EQ(obj_->GetMemberKind(id, &kind), S_OK);
        EXPECT_EQ(kind, row.kind);
    }
    EXPECT_EQ(Text(Call(u"GetURL")), "res://app/VLNRoute/route.html");
    // The crossing-map window comes with the frame connection.
    EXPECT_EQ(com::ToDispatch(Call(u"DetailView", {}, S_OK, DISPATCH_PROPERTYGET)), nullptr);
    // An empty variant holds no package. The call still succeeds and gives an empty text, where
    // CreateRoute and CreateResult fail for a package they cannot use.
    EXPECT_EQ(Text(Call(u"CreateMail", {com::Variant()})), "");
}

TEST_F(RouteObjectTest, FrameConnectionLoaderAndEvents) {
    // The loader is made by the frame connection, so before it the property reads as null and not
    // as an error.
    EXPECT_EQ(com::ToDispatch(Call(u"RouteLoader", {}, S_OK, DISPATCH_PROPERTYGET)), nullptr);
    Connect();
    ASSERT_EQ(frame_.sinks.size(), 1u);
    // DetailView: the crossing-map window, one for the module object's life, with the pages'
    // and the view's names.
    IDispatch* detail = com::ToDispatch(Call(u"DetailView", {}, S_OK, DISPATCH_PROPERTYGET));
    ASSERT_NE(detail, nullptr);
    // The ids run from 1000 to 1005 and must resolve on the window object itself, for the page's
    // calls and the view's events alike.
    for (auto [name, want] : {std::pair{u"Show", 1000}, {u"Hide", 1001}, {u"OnPainting", 1002},
                              {u"OnSuggestScale", 1003}, {u"OnStartScreen", 1004}, {u"OnEndScreen", 1005}}) {
        DISPID id = 0;
        EXPECT_EQ(com::DispPtr(detail).GetIDOfName(name, &id), S_OK);
        EXPECT_EQ(id, want);
    }
    vlnroute::CRouteLoader* first = obj_->Loader();
    ASSERT_TRUE(first);
    EXPECT_EQ(com::ToDispatch(Call(u"RouteLoader", {}, S_OK, DISPATCH_PROPERTYGET)),
              static_cast<IDispatch*>(first));
    // Every connection makes a new loader, and the earlier sink goes.
    com::Ptr<vlnroute::CRouteLoader> kept(first);
    Connect();
    EXPECT_NE(obj_->Loader(), first);
    EXPECT_EQ(frame_.sinks.size(), 1u);
    // Unlike the loader, the crossing-map window survives a second connection.
    EXPECT_EQ(com::ToDispatch(Call(u"DetailView", {}, S_OK, DISPATCH_PROPERTYGET)), detail);

    // Points from other modules: only for "Route", only while the page allows them.
    com::Ptr<vln::testing::CScriptObject> onAdd =
        vln::testing::MakeFunction("OnAdd", frame_.log, vln::testing::Returning(com::Variant(int32_t(7))));
    // Setting the handler is not enough: with CanAddSpot still unset, the next check answers an
    // empty text. Once it is set, the module's own id comes back.
    Put(u"OnAddSpotHandler", com::Variant(onAdd->Dispatch()));
    EXPECT_EQ(frame_.Fire(u"OnCheckAddSpot", {com::Variant(u"Route")}), S_OK);
    EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(u"Route")})), "");
    Put(u"CanAddSpot", com::Variant(true));
    EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(u"Route")})), "Route");
    // The id is compared with case, unlike the member names.
    EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(u"route")})), "");
    EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(u"Search")})), "");
    // Emptied so that the next check sees only what the refused call did.
    frame_.log->clear();
    Call(u"OnAddSpot", {com::Variant(u"Search"), com::Variant(int32_t(1)), com::Variant(int32_t(2))});
    EXPECT_TRUE(frame_.log->empty());
    // The page's function gets the two coordinates without the id, and its return value, 7, goes
    // back to the caller.
    EXPECT_EQ(Text(Call(u"OnAddSpot", {com::Variant(u"Route"), com::Variant(int32_t(11)),
                                      com::Variant(int32_t(22))})),
              "7");
    EXPECT_TRUE(frame_.Called("OnAdd(11,22)")) << ::testing::PrintToString(*frame_.log);

    // Position changes reach the page's function.
    com::Ptr<vln::testing::CScriptObject> onPos = vln::testing::MakeFunction("OnPos", frame_.log);
    Put(u"OnChangedPosHandler", com::Variant(onPos->Dispatch()));
    // The page's function is called with no arguments, so the event's id and position are not
    // handed on to it.
    frame_.Fire(u"OnChangedPosition",
                {com::Variant(u"Map"), com::Variant(int32_t(1)), com::Variant(int32_t(2)),
                 com::Variant(u"")});
    EXPECT_TRUE(frame_.Called("OnPos()"));

    Call(u"OnQuitApplication");
    Call(u"DisconnectFrame");
    // CanAddSpot was true until now, so the empty answer to the check that follows comes from the
    // disconnection.
    EXPECT_TRUE(frame_.sinks.empty());
    EXPECT_EQ(frame_.Calls("Frame.UnAdvise").size(), 1u);
    // The page's functions are let go with the frame.
    EXPECT_EQ(Text(Call(u"OnCheckAddSpot", {com::Variant(u"Route")})), "");
}

// The frame supplies the name, and the fixed text for an unknown name stands in when the frame
// gives an empty one, fails, or is no longer connected.
TEST_F(RouteObjectTest, SpotNamesComeFromTheFrame) {
    Connect();
    std::vector<std::vector<com::Variant>> asked;
    com::Variant answer(u"東京駅");
    // Both locals are captured by reference, so changing answer later changes what the frame
    // replies without setting the method again.
    frame_.frame->SetMethod(u"GetPositionName", [&](const std::vector<com::Variant>& args, VARIANT* r) {
        asked.push_back(args);
        return core::SetResult(r, com::Variant(answer));
    });
    const std::vector<com::Variant> args = {com::Variant(int32_t(100)), com::Variant(int32_t(200)),
                                            com::Variant(int32_t(5000))};
    EXPECT_EQ(Text(Call(u"GetDispSpotName", args)), "東京駅");
    ASSERT_EQ(asked.size(), 1u);
    // The three arguments must reach the frame unchanged and in the same order.
    EXPECT_EQ(Text(asked[0][0]) + "," + Text(asked[0][1]) + "," + Text(asked[0][2]), "100,200,5000");
    answer = com::Variant(u"");
    EXPECT_EQ(Text(Call(u"GetDispSpotName", args)), "名称不明");
    frame_.frame->SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(), E_FAIL));
    EXPECT_EQ(Text(Call(u"GetDispSpotName", args)), "名称不明");
    Call(u"DisconnectFrame");
    EXPECT_EQ(Text(Call(u"GetDispSpotName", args)), "名称不明");
}

TEST_F(RouteObjectTest, ScriptObjectsAndRouteFiles) {
    Connect();
    com::Variant condVar = Call(u"CreateCondition");
    CRouteCond* cond = CRouteCond::From(com::ToDispatch(condVar));
    ASSERT_TRUE(cond);
    // A new condition starts with the default options, whatever was connected before.
    EXPECT_EQ(cond->Options(), vlnroute::RouteOptions{});
    cond->AddPoint(u"S", 139 * 921600, 35 * 921600);
    cond->AddPoint(u"G", 139 * 921600 + 2560, 35 * 921600);
    EXPECT_TRUE(com::ToDispatch(Call(u"CreateSpot", {condVar})));
    // An object that is not a condition is refused, even though it is a valid script object.
    Call(u"CreateSpot", {com::Variant(frame_.Dispatch())}, E_FAIL);

    // A package with an answer: result layer and drawer; one without: refused.
    routeanswer::Answer a;
    // Two records at the condition's two points, ten seconds of arc apart, are enough for a
    // package that can be drawn and saved.
    a.records = {{139 * 921600, 35 * 921600, 0x80, {}}, {139 * 921600 + 2560, 35 * 921600, 0x80, {}}};
    com::Ptr<CRoutePackage> package = CRoutePackage::Make();
    int32_t code = 0;
    ASSERT_EQ(package->LoadAnswer(cond, routetest::MakeStream(routeanswer::Encode(a)).Get(), &code), 0);
    const com::Variant pkg(static_cast<IDispatch*>(package.Get()));
    EXPECT_TRUE(com::ToDispatch(Call(u"CreateResult", {pkg})));
    EXPECT_TRUE(com::ToDispatch(Call(u"CreateRoute", {pkg})));
    // The link's position equals the byte length of the first line with its line break, so nothing
    // may stand between the two. Both sides are measured in UTF-8.
    EXPECT_EQ(Text(Call(u"CreateMail", {pkg})).find("http://mobile.velora.invalid/map.cgi?RK=C&RS="),
              text::Utf16ToUtf8(u"ケータイ向け「Velora」でルートを表示します。\r\n").size());
    com::Ptr<CRoutePackage> bare = CRoutePackage::Make();
    // The return value is left unchecked, since all that is wanted is a package with a condition
    // and no answer.
    bare->LoadAnswer(cond, nullptr, &code);
    Call(u"CreateRoute", {com::Variant(static_cast<IDispatch*>(bare.Get()))}, E_FAIL);
    Call(u"CreateResult", {com::Variant(static_cast<IDispatch*>(bare.Get()))}, E_FAIL);

    // The files: folder, name rule, save, load, hand-over.
    const std::string folder = text::Utf16ToUtf8(com::ToStr(Call(u"RouteFolder", {}, S_OK, DISPATCH_PROPERTYGET)));
    EXPECT_EQ(folder, env_.data() + "/Norvik Veloranet/Route");
    // The same name is asked twice: 0 while it is free and -4 once the save has put a file of that
    // name in the folder.
    EXPECT_EQ(Text(Call(u"CheckRouteName", {com::Variant(u"20090305_Tokyo")})), "0");
    const std::u16string path = text::Utf8ToUtf16(folder + "/20090305_Tokyo.vlr");
    EXPECT_EQ(Text(Call(u"Save", {com::Variant(path), pkg})), "0");
    EXPECT_EQ(Text(Call(u"CheckRouteName", {com::Variant(u"20090305_Tokyo")})), "-4");
    const com::Variant loadedVar = Call(u"Load", {com::Variant(path)});
    CRoutePackage* loaded = CRoutePackage::From(com::ToDispatch(loadedVar));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->DispList());
    // The count matches the two points, so the route went through the file and back.
    EXPECT_EQ(loaded->DispList()->Count(), 2);
    // A path with no file behind it gives a null object while the call itself succeeds, so callers
    // must test the object and not the result code.
    EXPECT_EQ(com::ToDispatch(Call(u"Load", {com::Variant(path + u"x")})), nullptr);

    // The hand-over takes a route file's bytes in Base64, so the file just saved serves as the
    // source.
    xml::Document doc;
    ASSERT_TRUE(doc.LoadFile(text::Utf16ToUtf8(path)));
    const std::u16string blob = text::Utf8ToUtf16(vlnroute::Base64Encode(doc.SaveBytes()));
    const std::u16string handed = text::Utf8ToUtf16(folder + "/handed.vlr");
    EXPECT_EQ(Text(Call(u"AddRoute", {com::Variant(handed), com::Variant(blob)})), "0");
    // The blob is the good one, so -3 is due to the path, which lies outside the route folder. In
    // the next call the path is good and the blob is not, which gives -2.
    EXPECT_EQ(Text(Call(u"AddRoute", {com::Variant(u"/tmp/elsewhere.vlr"), com::Variant(blob)})), "-3");
    EXPECT_EQ(Text(Call(u"AddRoute", {com::Variant(handed), com::Variant(u"PFJvdXRlLz4=")})), "-2");
    // The refused hand-over named this same file, so loading it shows that the earlier route was
    // left in place.
    EXPECT_TRUE(com::ToDispatch(Call(u"Load", {com::Variant(handed)})));
    Call(u"DisconnectFrame");
}

// Noon of 5 March 2009, local time.
std::time_t March5th2009() {
    std::tm t{};
    // Years count from 1900 and months from 0, so 109 and 2 mean March 2009. The daylight flag of
    // -1 leaves that question to mktime, and noon keeps the date clear of midnight.
    t.tm_year = 109;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST_F(RouteObjectTest, SaveAndManagementDialogsAnswerPaths) {
    // SetBackend takes ownership, and the plain pointer is kept to queue answers and read the
    // calls. It is valid until the backend is replaced at the end of the test.
    auto owned = std::make_unique<ui::HeadlessBackend>();
    ui::HeadlessBackend* backend = owned.get();
    ui::SetBackend(std::move(owned));
    Connect();
    // The proposed name begins with the date, so the clock has to be fixed before the first save
    // dialog.
    obj_->SetClockForTesting(&March5th2009);
    const std::string folder = env_.data() + "/Norvik Veloranet/Route";
    const com::Variant condVar = Call(u"CreateCondition");
    CRouteCond* cond = CRouteCond::From(com::ToDispatch(condVar));
    ASSERT_TRUE(cond);

    // No points: no name to propose, no dialog.
    EXPECT_EQ(Text(Call(u"ShowRouteSaveDlg", {condVar})), "");
    EXPECT_TRUE(backend->calls().empty());

    // The first point's name becomes the second part of the proposal: 20090305_Tokyo.
    cond->AddPoint(u"Tokyo", 139 * 921600, 35 * 921600);
    cond->AddPoint(u"G", 139 * 921600 + 2560, 35 * 921600);
    // A queued result answers one dialog. When none is left the dialog counts as cancelled, which
    // the later calls without a queued result rely on.
    backend->QueueDialogResult(vlnroute::kRouteNameDialogId, ui::IDOK);
    const std::string first = Text(Call(u"ShowRouteSaveDlg", {condVar}));
    EXPECT_EQ(first, folder + "/20090305_Tokyo.vlr");
    ASSERT_EQ(backend->calls().size(), 1u);
    EXPECT_EQ(backend->calls()[0].dialog, vlnroute::kRouteNameDialogId);
    // The dialog only answers a path and does not write the file, so the test creates it. With
    // that name taken, the next proposal gets (1) added.
    std::ofstream(first) << "x";
    backend->QueueDialogResult(vlnroute::kRouteNameDialogId, ui::IDOK);
    EXPECT_EQ(Text(Call(u"ShowRouteSaveDlg", {condVar})), folder + "/20090305_Tokyo(1).vlr");
    EXPECT_EQ(Text(Call(u"ShowRouteSaveDlg", {condVar})), "");  // cancelled

    backend->QueueDialogResult(vlnroute::kRouteCtrlDialogId, ui::IDOK);
    // The folder holds a single file, the one written above, so that is the path the dialog
    // answers. Its content is no route, which does not keep it from being offered.
    EXPECT_EQ(Text(Call(u"ShowRouteCtrlDlg")), first);
    EXPECT_EQ(Text(Call(u"ShowRouteCtrlDlg")), "");  // closed
    // The object is disconnected while the backend still exists, and the backend is removed after
    // that.
    Call(u"DisconnectFrame");
    ui::SetBackend(nullptr);
}

}  // namespace
