// The connection object's names, settings and the paths that need no login service, and the
// user-information object.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "Programs/Applications/VLNConnect/UserInfoObject.h"
#include "Programs/Applications/VLNConnect/tests/connect_fixture.h"
#include "core/Item.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using namespace connecttest;
using vlnconnect::RequestState;

// The same fixture without the stand-in: the login URLs stay on the unreachable defaults.
class ConnectObjectTest : public ConnectFixture {};

// Leaves the HRESULT aside and relies on the preset: a failed lookup leaves `id` at
// DISPID_UNKNOWN, so found and unknown names can both be checked with one comparison. The cast is
// there because GetIDsOfNames takes non-const strings.
DISPID IdOf(IDispatch* obj, const char16_t* name) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

std::u16string SectionValue(core::CProfile* profile, const char16_t* name) {
    com::DispPtr section = profile->Read(u"Connect");
    if (!section) return u"<none>";
    com::Variant v;
    if (FAILED(section.GetPropertyByName(name, &v))) return u"<missing>";
    return com::ToStr(v);
}

// Pins names to numbers, since a caller may keep a DISPID and call by it, as CallId does below.
// Renumbering a row would break such callers even if the names still resolved.
TEST_F(ConnectObjectTest, NameTable) {
    MakeObject();
    const std::pair<const char16_t*, DISPID> rows[] = {
        {u"ConnectFrame", 1000},   {u"DisconnectFrame", 1001}, {u"OnQuitApplication", 1002},
        {u"RequestOnLine", 1003},  {u"RequestOffLine", 1004},  {u"OnChangedOnLine", 1005},
        {u"OnChangedOffLine", 1006}, {u"TryReentry", 1008},    {u"Key", 1009},
        {u"Password", 1010},       {u"AuthKey", 1011},         {u"AuthPassword", 1012},
        {u"bOnLine", 1013},        {u"bBroadBand", 1017},      {u"LoginStatus", 1021},
        {u"TypeCode", 1023},       {u"ProductCode", 1024}};
    for (const auto& [name, id] : rows) EXPECT_EQ(IdOf(Obj(), name), id) << text::Utf16ToUtf8(name);
    EXPECT_EQ(IdOf(Obj(), u"key"), DISPID_UNKNOWN) << "names keep their case";
    // A method answers only as a method; a property without a setter refuses a put.
    com::Variant r;
    // 1003 is RequestOnLine, a method, asked here as a property; 1013 is bOnLine, which can be
    // read but not put. Both calls use a valid number with the wrong kind of access, so the
    // refusal comes from the flags and not from the lookup.
    EXPECT_EQ(CallId(Obj(), 1003, {}, &r, DISPATCH_PROPERTYGET), E_FAIL);
    EXPECT_EQ(CallId(Obj(), 1013, {com::Variant(true)}, nullptr, DISPATCH_PROPERTYPUT), E_FAIL);
    EXPECT_EQ(Get(Obj(), u"bOnLine").vt, VT_BOOL);
    EXPECT_EQ(com::ToStr(Get(Obj(), u"TypeCode")), u"011");
    EXPECT_EQ(com::ToStr(Get(Obj(), u"ProductCode")), u"011");

    // The user-information object numbers its names separately: ConnectFrame is 1000 on the
    // connection object but 1001 here, and 1000 is GetURL. A DISPID looked up on one object must
    // not be used on the other.
    auto user = com::Make<vlnconnect::CVLNUserInfoObject>();
    const std::pair<const char16_t*, DISPID> userRows[] = {
        {u"GetURL", 1000},          {u"ConnectFrame", 1001},   {u"DisconnectFrame", 1002},
        {u"OnChangedOnLine", 1003}, {u"OnChangedOffLine", 1004}, {u"GoUserInfo", 1007},
        {u"UserInfoURL", 1008},     {u"OnLineHandler", 1009},  {u"OffLineHandler", 1010}};
    for (const auto& [name, id] : userRows) {
        EXPECT_EQ(IdOf(user->Dispatch(), name), id) << text::Utf16ToUtf8(name);
    }
}

// MakeObject has already connected the frame, as the sink count of 1 shows. With no Connect
// section in the profile, connecting writes one with the defaults. A null frame is answered with 0
// instead of an error.
TEST_F(ConnectObjectTest, ConnectFrameWritesAMissingSection) {
    MakeObject();
    EXPECT_EQ(frame_->SinkCount(), 1u);
    EXPECT_EQ(SectionValue(frame_->Profile(), u"BroadBand"), u"0");
    EXPECT_EQ(SectionValue(frame_->Profile(), u"TypeCode"), u"011");
    EXPECT_EQ(SectionValue(frame_->Profile(), u"ProductCode"), u"011");
    EXPECT_EQ(CallI2(u"ConnectFrame", {com::Variant(static_cast<IDispatch*>(nullptr))}), 0);

    // The connection type is written at once.
    ASSERT_EQ(Put(Obj(), u"bBroadBand", com::Variant(true)), S_OK);
    // True is stored in its VARIANT_BOOL form, so it reads back as -1 and stands in the profile as
    // the text "-1", not "1".
    EXPECT_EQ(com::ToI4(Get(Obj(), u"bBroadBand")), -1);
    EXPECT_EQ(SectionValue(frame_->Profile(), u"BroadBand"), u"-1");
}

TEST_F(ConnectObjectTest, ConnectFrameReadsTheConnectionType) {
    // The section has to be in the profile before MakeObject, because the object takes the
    // connection type from it while connecting. The stored text "-1" must come back as a VT_I2
    // number.
    com::DispPtr item = core::NewItem();
    com::Variant value{std::u16string_view(u"-1")};
    core::PutItemProperty(item.Get(), u"BroadBand", &value);
    ASSERT_EQ(frame_->Profile()->Write(u"Connect", item.Get()), S_OK);
    MakeObject();
    EXPECT_EQ(com::ToI4(Get(Obj(), u"bBroadBand")), -1);
    EXPECT_EQ(Get(Obj(), u"bBroadBand").vt, VT_I2);
}

// Tries two kinds of damage: XML that breaks off inside an element, and bytes that are no XML. In
// both cases the object starts with an empty Key, moves the file aside with its bytes unchanged
// and names the new path in a single message.
TEST_F(ConnectObjectTest, DamagedKeyFileIsKeptAsideOnce) {
    const std::string keys = KeyFile();
    const std::string kept = env_->Path("data/Norvik Veloranet/Settings/VLKey.damaged.xml");
    for (const char* damaged : {"<?xml version=\"1.0\"?><Authenticate><Secretcode>", "\x01\x02"}) {
        SCOPED_TRACE(damaged);
        {
            // The inner block closes the stream, so the bytes are on disk before MakeObject reads
            // the file.
            std::ofstream f(keys, std::ios::binary | std::ios::trunc);
            f << damaged;
        }
        ui_->ClearCalls();
        MakeObject();
        EXPECT_TRUE(com::ToStr(Get(Obj(), u"Key")).empty());
        ASSERT_EQ(ui_->calls().size(), 1u);
        EXPECT_NE(ui_->calls()[0].text.find(text::Utf8ToUtf16(kept)), std::u16string::npos)
            << text::Utf16ToUtf8(ui_->calls()[0].text);
        EXPECT_EQ(ui_->calls()[0].caption, u"Norvik Veloranet");
        struct stat st{};
        EXPECT_NE(::stat(keys.c_str(), &st), 0) << "the damaged file stays where it was";
        std::ifstream f(kept, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, damaged);
        // Removes the kept copy so that the next round can find only a file which that round
        // itself has put aside.
        ASSERT_EQ(::unlink(kept.c_str()), 0);
        // The frame outlives the object, so the object is detached and the sinks are dropped
        // before the next round connects a new one.
        CallI2(u"DisconnectFrame");
        frame_->DropSinks();
        obj_ = nullptr;
    }
    // A missing key file is no damage.
    ui_->ClearCalls();
    // The last round moved the key file away, so this object starts without any.
    MakeObject();
    EXPECT_TRUE(ui_->calls().empty());
}

// The connection check runs inside RequestOnLine: the call still answers -1, but the state is back
// at kNone without any WaitIdle. The log fixes the order, with the message box before SetOffLine.
TEST_F(ConnectObjectTest, UnreachableInternet) {
    MakeObject();
    ASSERT_EQ(Put(Obj(), u"bBroadBand", com::Variant(true)), S_OK);
    network_->autodial = true;  // always-on type, no dial-up entry, automatic dialling on
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    EXPECT_EQ(obj_->State(), RequestState::kNone);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, vlnconnect::CNetConnect::ErrorText(vlnconnect::kNetNoEntryAutodial));
    EXPECT_EQ(Boxes()[0].caption, u"インターネット接続");
    EXPECT_EQ(Boxes()[0].style, 16u);
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"box:インターネット接続", "SetOffLine"}));

    // Off line again while already off line: SetOffLine again, no request.
    network_->offline = true;
    frame_->log.clear();
    // The log was cleared, so its one entry belongs to this call: the frame is told again although
    // nothing changed, and no box comes with it.
    ASSERT_EQ(CallI2(u"RequestOffLine"), -1);
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOffLine"}));
}

TEST_F(ConnectObjectTest, LanWithoutDialUpEntryShowsNothing) {
    MakeObject();
    network_->connected = false;  // dial-up type, nothing connected: -2002 is shown
    // The connection type was not put, so it is the default 0 that connecting wrote to the
    // profile, which is dial-up.
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"ネットワークの設定が見つかりません。確認して下さい。");
}

// The refusal happens within the call, so there is no wait. Unlike the unreachable case the log
// has no box entry, just SetOffLine, and the state never stays at a pending request.
TEST_F(ConnectObjectTest, RequestThatCannotBeSentGoesOffLineSilently) {
    MakeObject();
    // An ID whose encoding does not fit the query is refused before anything is sent.
    ASSERT_EQ(Put(Obj(), u"Key", Str(std::u16string(200, u'a'))), S_OK);
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    EXPECT_EQ(obj_->State(), RequestState::kNone);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOffLine"}));
}

TEST_F(ConnectObjectTest, LoginUrlsMustBeHttps) {
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser,
                             u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet", &key),
              reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"URLAuth1", u"http://127.0.0.1:1/vlnx/vlnx_startup.cgi"),
              reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"URLAuth2", u"HTTPS://127.0.0.1:2/a.cgi"), reg::Status::kOk);
    // Each address is judged by itself: the http one for startup falls back to its default, while
    // the one for attest is kept as written, since the scheme is compared without regard to case.
    const vlnconnect::LoginUrls urls = vlnconnect::ReadLoginUrls();
    EXPECT_EQ(urls.startup, vlnconnect::DefaultLoginUrls().startup);
    EXPECT_EQ(urls.attest, u"HTTPS://127.0.0.1:2/a.cgi");
    EXPECT_EQ(urls.startup.rfind(u"https://", 0), 0u);

    // A plain-HTTP program set directly is not asked either.
    vlnconnect::CAuthentic auth;
    auth.SetUrls({u"http://127.0.0.1:1/s.cgi", u"", u"", u""});
    EXPECT_EQ(auth.Startup(u"a", u"b"), 0);
}

TEST_F(ConnectObjectTest, DialUpHangUpOffer) {
    MakeObject();
    network_->dialUpActive = true;
    // The hang-up is made to fail, so `hangUps` counts attempts, not successes. A failed attempt
    // brings no further box: one is expected after the first call.
    network_->hangUpWorks = false;
    // The answer has to be queued first, because the box is shown and answered inside
    // OnChangedOffLine.
    ui_->QueueResult(ui::IDYES);
    ASSERT_EQ(Call(Obj(), u"OnChangedOffLine"), S_OK);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"インターネットへの接続を終了します。");
    EXPECT_EQ(Boxes()[0].caption, u"ダイヤルアップ接続");
    EXPECT_EQ(Boxes()[0].style, 36u);
    EXPECT_EQ(network_->hangUps, 1);

    ui_->QueueResult(ui::IDNO);
    ASSERT_EQ(Call(Obj(), u"OnChangedOffLine"), S_OK);
    EXPECT_EQ(network_->hangUps, 1);

    // An always-on connection is not offered.
    ASSERT_EQ(Put(Obj(), u"bBroadBand", com::Variant(true)), S_OK);
    ASSERT_EQ(Call(Obj(), u"OnChangedOffLine"), S_OK);
    // The boxes are not cleared in this test: the two are those answered with Yes and No, and the
    // always-on call added none.
    EXPECT_EQ(Boxes().size(), 2u);
}

// Replacing a dialog overlaps the locks, so whoever receives Lock and Unlock has to count them:
// after the first Unlock the second dialog still holds its own. Just one dialog reaches the
// backend, the replacement.
TEST_F(ConnectObjectTest, LoginDialogCancelAndReplacement) {
    MakeObject();
    ASSERT_EQ(Call(Obj(), u"TryReentry"), S_OK);
    ASSERT_EQ(Call(Obj(), u"TryReentry"), S_OK);  // the first dialog goes, its lock with it
    WaitIdle();
    // The new dialog locks before the replaced one gives its lock back.
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"Lock", "Lock", "Unlock", "Unlock"}));
    EXPECT_EQ(ui_->calls().size(), 1u);
    struct stat st{};
    EXPECT_NE(::stat(env_->Path("data/Norvik Veloranet/Settings/VLKey.xml").c_str(), &st), 0)
        << "Cancel writes nothing";
}

// The ID is cut from 90 to 80 characters and the password from 19 to 16.
TEST_F(ConnectObjectTest, LoginDialogLimits) {
    vlnconnect::CInputKeyDlg dlg(std::u16string(90, u'i'), u"0123456789abcdefXYZ");
    EXPECT_EQ(dlg.GetMemberID(), std::u16string(80, u'i'));
    EXPECT_EQ(dlg.GetPassword(), u"0123456789abcdef");
    // A double-byte character is not split at the limit.
    EXPECT_EQ(vlnconnect::CInputKeyDlg::CutCp932(u"abcdefghijklmno会", 16), u"abcdefghijklmno");
    // The limit counts CP932 bytes, not characters: 14 letters and one double-byte character make
    // exactly 16 and stay whole, while 15 letters and the same character would make 17, so the
    // character above is dropped entirely.
    EXPECT_EQ(vlnconnect::CInputKeyDlg::CutCp932(u"abcdefghijklmn会", 16), u"abcdefghijklmn会");
}

TEST_F(ConnectObjectTest, UserInfoWithoutAccountPage) {
    auto user = com::Make<vlnconnect::CVLNUserInfoObject>();
    int opened = 0;
    // Counts launches in place of starting a browser. Without an account page address the property
    // fails, but GoUserInfo still answers S_OK and launches nothing.
    vlnconnect::SetBrowserLauncher([&](const std::string&) {
        ++opened;
        return true;
    });
    com::Variant r;
    EXPECT_EQ(Call(user->Dispatch(), u"UserInfoURL", {}, &r, DISPATCH_PROPERTYGET), E_FAIL);
    EXPECT_EQ(Call(user->Dispatch(), u"GoUserInfo", {Str(u"k"), Str(u"p")}), S_OK);
    EXPECT_EQ(opened, 0);
    // Only web addresses go to the browser.
    EXPECT_FALSE(vlnconnect::OpenInBrowser(u"file:///etc/passwd"));
    EXPECT_TRUE(vlnconnect::OpenInBrowser(u"https://example.invalid/"));
    EXPECT_EQ(opened, 1);
    // The launcher holds a reference to the local `opened`, so it must be taken out before the
    // test returns. The checks above use EXPECT, which does not leave the function, so this line
    // is reached.
    vlnconnect::SetBrowserLauncher(nullptr);
    ASSERT_EQ(Call(user->Dispatch(), u"GetURL", {}, &r), S_OK);
    EXPECT_EQ(com::ToStr(r), u"res://app/VLNConnect/UserInfo.html");
}

// No connection object is made here, so the sink counted on the frame is the user object's own,
// and DisconnectFrame has to bring the count back to 0.
TEST_F(ConnectObjectTest, UserInfoHandlersFollowTheEvents) {
    auto user = com::Make<vlnconnect::CVLNUserInfoObject>();
    vln::testing::CallLog handlerCalls = std::make_shared<std::vector<std::string>>();
    auto handler = vln::testing::MakeFunction("OffLineHandler", handlerCalls);
    ASSERT_EQ(Put(user->Dispatch(), u"OnLineHandler", com::Variant(int32_t{5})),
              DISP_E_TYPEMISMATCH);
    com::Variant r;
    ASSERT_EQ(Call(user->Dispatch(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}, &r),
              S_OK);
    EXPECT_EQ(frame_->SinkCount(), 1u);
    ASSERT_EQ(Put(user->Dispatch(), u"OffLineHandler", com::Variant(handler->Dispatch())),
              S_OK);
    // The number offered as OnLineHandler was refused above, so that handler is still unset and
    // the event must pass without an error.
    ASSERT_EQ(Call(user->Dispatch(), u"OnChangedOnLine"), S_OK);  // no handler: nothing
    ASSERT_EQ(Call(user->Dispatch(), u"OnChangedOffLine"), S_OK);
    EXPECT_EQ(*handlerCalls, std::vector<std::string>{"OffLineHandler()"});
    ASSERT_EQ(Call(user->Dispatch(), u"DisconnectFrame", {}, &r), S_OK);
    EXPECT_EQ(frame_->SinkCount(), 0u);
}

}  // namespace
