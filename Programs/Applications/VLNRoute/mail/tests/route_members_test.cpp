// The route module object's SendMail, CopyMail and OpenWebMap, as the route pages call them.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"
#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/module/RouteObject.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/object.h"
#include "platform/text/codepage.h"

namespace {

using vln::testing::CallName;

TEST(RouteMailMembers, SendAndCopyAnswerTheirStatuses) {
    vln::testing::ScratchUserEnv env("route-mail");
    // The recorder has to be in place before the first launch, because the handler is looked up in
    // this environment.
    const std::string file = mailtest::InstallMailRecorder(env);
    vln::testing::RecordingFrame frame;
    frame.AcceptSinks();
    int clipboardCalls = 0;
    // Counting the calls shows that CopyMail really reached the frame, which its status of 0 alone
    // would not.
    frame.frame->SetMethod(u"WriteClipboard", [&](const std::vector<com::Variant>&, VARIANT*) {
        ++clipboardCalls;
        return S_OK;
    });
    com::Ptr<vlnroute::CVLNRouteObject> obj(new com::Object<vlnroute::CVLNRouteObject>());
    IDispatch* d = obj->Dispatch();
    ASSERT_EQ(CallName(d, u"ConnectFrame", {com::Variant(frame.Dispatch())}), S_OK);
    // The text mixes non-ASCII letters, a line break and the characters "?", "&" and "=", which
    // would be cut or misread in an address if left unencoded.
    const char16_t text[] = u"ルート\r\nhttp://m.invalid/map.cgi?RK=C&RS=E1.2.3.4";
    com::Variant r;
    ASSERT_EQ(CallName(d, u"SendMail", {com::Variant(text)}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 0);
    // A status of 0 says only that the program was started, so the recorded body is what proves
    // the text arrived whole.
    EXPECT_EQ(mailtest::UnquotedBody(mailtest::RecordedAddress(file)), text::Utf16ToUtf8(text));
    ASSERT_EQ(CallName(d, u"CopyMail", {com::Variant(text)}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 0);
    // The count is taken after both calls, so it also shows that SendMail left the clipboard
    // alone.
    EXPECT_EQ(clipboardCalls, 1);
    ASSERT_EQ(CallName(d, u"DisconnectFrame"), S_OK);
    // Without a frame there is no clipboard to reach.
    ASSERT_EQ(CallName(d, u"CopyMail", {com::Variant(text)}, &r), S_OK);
    // The call itself still succeeds; the failure is told only by the value, kMailNoClipboard.
    EXPECT_EQ(com::ToI4(r), -999);
}

// The result page's web map link reaches the user's browser (a recorder for "http:"); a
// condition without a route opens nothing.
TEST(RouteMailMembers, WebMapOpensTheBrowser) {
    vln::testing::ScratchUserEnv env("route-web");
    const std::string file = mailtest::InstallSchemeRecorder(env, "http");
    // No frame is connected in this test, so OpenWebMap has to work without one.
    com::Ptr<vlnroute::CVLNRouteObject> obj(new com::Object<vlnroute::CVLNRouteObject>());
    IDispatch* d = obj->Dispatch();
    com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
    // Positions are in 1/256 arc-second, so a degree is 3600 * 256 = 921600 units. With this
    // single point there is no goal yet and the answer is -1.
    cond->AddPoint(u"東京駅", 139 * 921600, 35 * 921600);
    com::Variant r;
    ASSERT_EQ(CallName(d, u"OpenWebMap", {com::Variant(static_cast<IDispatch*>(cond.Get()))}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), -1);
    // An empty argument in place of a condition gets the same -1.
    ASSERT_EQ(CallName(d, u"OpenWebMap", {com::Variant()}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), -1);
    cond->AddPoint(u"横浜駅", 139 * 921600 + 15360, 35 * 921600);
    ASSERT_EQ(CallName(d, u"OpenWebMap", {com::Variant(static_cast<IDispatch*>(cond.Get()))}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), 0);
    // MAPS comes from the first point and MAPG from the second; the remaining values are those of
    // a condition whose options were never set.
    EXPECT_EQ(mailtest::RecordedAddress(file),
              "http://map.velora.invalid/routemap/routeset.cgi?Func=r&MAPS=E139.0.0.0N35.0.0.0"
              "&MAPG=E139.1.0.0N35.0.0.0&COND=normal&HW=default&FR=default&REST=use&WAY=car");
}

TEST(RouteMailMembers, WebMapWithoutBrowser) {
    vln::testing::ScratchUserEnv env("route-web-none");
    // Programs are hidden and no recorder is installed, so nothing handles the link.
    mailtest::HideSystemPrograms(env);
    com::Ptr<vlnroute::CVLNRouteObject> obj(new com::Object<vlnroute::CVLNRouteObject>());
    com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
    cond->AddPoint(u"東京駅", 139 * 921600, 35 * 921600);
    // Two points make the condition valid, so the -4 below can only come from the missing browser
    // and not from the -1 case.
    cond->AddPoint(u"横浜駅", 139 * 921600 + 15360, 35 * 921600);
    com::Variant r;
    ASSERT_EQ(CallName(obj->Dispatch(), u"OpenWebMap", {com::Variant(static_cast<IDispatch*>(cond.Get()))}, &r), S_OK);
    EXPECT_EQ(com::ToI4(r), -4);
}

}  // namespace
