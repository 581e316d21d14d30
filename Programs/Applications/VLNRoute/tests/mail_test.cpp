// The route's mail text: the point list, the option codes, the answer's status word, the host
// setting, and no text without an answer.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/mail/RouteMail.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using routetest::MakeCond;
using vlnroute::CRouteCond;
using vlnroute::CRoutePackage;

constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

// Makes one answer record for each condition point, ten seconds of arc apart going east. The
// records do not repeat the condition's own coordinates, so a link that shows the condition's goal
// took it from the condition and not from the answer.
com::Ptr<CRoutePackage> Package(com::Ptr<CRouteCond> cond, int32_t status) {
    routeanswer::Answer a;
    a.status = status;
    for (int32_t i = 0; i < cond->Count(); ++i) a.records.push_back({kLon + 2560 * i, kLat, 0x80, {}});
    com::Ptr<CRoutePackage> p = CRoutePackage::Make();
    int32_t code = 0;
    EXPECT_EQ(p->LoadAnswer(cond.Get(), routetest::MakeStream(routeanswer::Encode(a)).Get(), &code), 0);
    return p;
}

std::string Link(const CRoutePackage* p) {
    return text::Utf16ToUtf8(vlnroute::MakeMobileRouteLink(p, u"m.example.invalid"));
}

TEST(RouteMail, PointsAndOptionCodes) {
    // Start and goal only: no via field; the words' codes.
    com::Ptr<CRouteCond> two = MakeCond({{u"S", kLon, kLat}, {u"G", kLon + 921600, kLat + 92160}});
    two->Options().hw = u"default";
    two->Options().fr = u"avoid";
    two->Options().cond = u"width";
    two->Options().rest = u"use";
    EXPECT_EQ(Link(Package(two, 0x12).Get()),
              "http://m.example.invalid/map.cgi?RK=C&RS=E139.0.0.0N35.0.0.0&RG=E140.0.0.0N35.6.0.0"
              "&PF=00000012&RH=2&RB=0&RC=1&RR=1&RV=0&PID=VLN09S&AP=G");
    // Words outside the known set fall to a default code: 2 for hw and fr, 3 for cond, 1 for rest.
    // The last row shows it, as "Avoid" gives RH=2 where "avoid" gives 0.
    struct Case {
        const char16_t *hw, *fr, *cond, *rest;
        const char* codes;
    } cases[] = {
        {u"avoid", u"prior", u"distance", u"unuse", "&RH=0&RB=1&RC=0&RR=0"},
        {u"prior", u"default", u"straight", u"use", "&RH=1&RB=2&RC=2&RR=1"},
        {u"Avoid", u"x", u"normal", u"Unuse", "&RH=2&RB=2&RC=3&RR=1"},  // compared with case
    };
    for (const Case& c : cases) {
        // The two middle points become RP1 and RP2, numbered from 1 and placed between start and
        // goal. All four share one position, so points that coincide must not be merged.
        com::Ptr<CRouteCond> cond = MakeCond({{u"S", kLon, kLat}, {u"P", kLon, kLat}, {u"Q", kLon, kLat}, {u"G", kLon, kLat}});
        cond->Options().hw = c.hw;
        cond->Options().fr = c.fr;
        cond->Options().cond = c.cond;
        cond->Options().rest = c.rest;
        const std::string link = Link(Package(cond, 0).Get());
        EXPECT_NE(link.find("&RS=E139.0.0.0N35.0.0.0&RP1=E139.0.0.0N35.0.0.0&RP2=E139.0.0.0N35.0.0.0&RG="),
                  std::string::npos) << link;
        EXPECT_NE(link.find(c.codes), std::string::npos) << link;
    }
    // The status word in lower-case hexadecimal digits.
    EXPECT_NE(Link(Package(two, 0x0102ABCD).Get()).find("&PF=0102abcd&"), std::string::npos);
}

TEST(RouteMail, TextHostAndPackagesWithoutAnswer) {
    vln::testing::ScratchUserEnv env("routemail");
    ASSERT_TRUE(env.ok());
    com::Ptr<CRouteCond> two = MakeCond({{u"S", kLon, kLat}, {u"G", kLon + 2560, kLat}});
    com::Ptr<CRoutePackage> p = Package(two, 0);
    // No host has been written to the registry yet, so the link must carry the default one.
    const std::u16string text = vlnroute::MakeRouteMailText(p.Get(), vlnroute::ReadMobileHost());
    EXPECT_EQ(text.substr(0, std::u16string(vlnroute::kRouteMailFirstLine).size()), vlnroute::kRouteMailFirstLine);
    EXPECT_NE(text.find(u"\r\nhttp://mobile.velora.invalid/map.cgi?RK=C&RS="), std::u16string::npos);

    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &key), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"MobileHost", u"127.0.0.1:8080"), reg::Status::kOk);
    EXPECT_EQ(vlnroute::ReadMobileHost(), u"127.0.0.1:8080");
    // A value with a path or query in it is not taken as a host, and the default comes back,
    // whereas a host with a port is accepted above.
    ASSERT_EQ(key.SetString(u"MobileHost", u"evil.example/x?y"), reg::Status::kOk);
    EXPECT_EQ(vlnroute::ReadMobileHost(), vlnroute::kDefaultMobileHost);

    // With a null stream the package gets its condition but no answer, and the mail text must then
    // be empty, just as for a null package.
    com::Ptr<CRoutePackage> bare = CRoutePackage::Make();
    int32_t code = 0;
    bare->LoadAnswer(two.Get(), nullptr, &code);
    EXPECT_EQ(vlnroute::MakeRouteMailText(bare.Get(), u"h"), u"");
    EXPECT_EQ(vlnroute::MakeRouteMailText(nullptr, u"h"), u"");
}

}  // namespace
