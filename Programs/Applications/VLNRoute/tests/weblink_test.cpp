// The web map's route page address of a condition: the points as position texts, the via
// points by their list index, the condition's words, and the host from the settings.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNRoute/module/RouteWebLink.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "platform/testing/scratch_env.h"

namespace {

using vlnroute::CRouteCond;
using vlnroute::MakeWebRouteLink;

// E139.45.30.5 (half a second rounds to five tenths) and N35.40.0.0, a point one minute east.
constexpr int32_t kLon = 139 * 921600 + 45 * 15360 + 30 * 256 + 128;
constexpr int32_t kLat = 35 * 921600 + 40 * 15360;
constexpr int32_t kMinute = 15360;

com::Ptr<CRouteCond> Points(int count) {
    com::Ptr<CRouteCond> c = CRouteCond::Make();
    for (int i = 0; i < count; ++i) c->AddPoint(u"地点", kLon + i * kMinute, kLat);
    return c;
}

TEST(WebRouteLink, PointsInListOrder) {
    const std::string base = "http://web.invalid/routemap/routeset.cgi?Func=r&MAPS=E139.45.30.5N35.40.0.0";
    const std::string words = "&COND=normal&HW=default&FR=default&REST=use&WAY=car";
    struct Case {
        int points;
        std::string between;  // after the start, up to the goal
    } cases[] = {
        {2, "&MAPG=E139.46.30.5N35.40.0.0"},
        {3, "&MAPK1=E139.46.30.5N35.40.0.0&MAPG=E139.47.30.5N35.40.0.0"},
        {7, "&MAPK1=E139.46.30.5N35.40.0.0&MAPK2=E139.47.30.5N35.40.0.0&MAPK3=E139.48.30.5N35.40.0.0"
            "&MAPK4=E139.49.30.5N35.40.0.0&MAPK5=E139.50.30.5N35.40.0.0&MAPG=E139.51.30.5N35.40.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(MakeWebRouteLink(Points(c.points).Get(), u"web.invalid"), base + c.between + words);
    }
    // A host with a port as the settings may give it.
    EXPECT_EQ(MakeWebRouteLink(Points(2).Get(), u"127.0.0.1:8080").rfind("http://127.0.0.1:8080/routemap/", 0), 0u);
    // No route without a start and a goal.
    EXPECT_EQ(MakeWebRouteLink(Points(1).Get(), u"web.invalid"), "");
    EXPECT_EQ(MakeWebRouteLink(Points(0).Get(), u"web.invalid"), "");
    EXPECT_EQ(MakeWebRouteLink(nullptr, u"web.invalid"), "");
}

TEST(WebRouteLink, EveryConditionWord) {
    struct Case {
        const char16_t *cond, *hw, *fr, *rest, *way;
        const char* query;
    } cases[] = {
        {u"distance", u"prior", u"default", u"use", u"car", "&COND=distance&HW=prior&FR=default&REST=use&WAY=car"},
        {u"width", u"default", u"avoid", u"use", u"car", "&COND=width&HW=default&FR=avoid&REST=use&WAY=car"},
        {u"straight", u"avoid", u"default", u"unuse", u"walk", "&COND=straight&HW=avoid&FR=default&REST=unuse&WAY=walk"},
        {u"normal", u"avoid", u"avoid", u"unuse", u"bicycle", "&COND=normal&HW=avoid&FR=avoid&REST=unuse&WAY=bicycle"},
        // A word a script set outside the lists cannot add to the query.
        {u"a&WAY=walk", u"default", u"default", u"use", u"車 #",
         "&COND=a%26WAY=walk&HW=default&FR=default&REST=use&WAY=%8E%D4%20%23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        com::Ptr<CRouteCond> cond = Points(2);
        vlnroute::RouteOptions& o = cond->Options();
        o.cond = c.cond;
        o.hw = c.hw;
        o.fr = c.fr;
        o.rest = c.rest;
        o.way = c.way;
        const std::string link = MakeWebRouteLink(cond.Get(), u"web.invalid");
        const size_t at = link.find("&COND=");
        ASSERT_NE(at, std::string::npos) << link;
        EXPECT_EQ(link.substr(at), c.query);
    }
}

TEST(WebRouteLink, HostFromTheSettings) {
    vln::testing::ScratchUserEnv env("route-weblink");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(vlnroute::ReadWebMapHost(), vlnroute::kDefaultWebMapHost);
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &key), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"WebMapHost", u"127.0.0.1:8080"), reg::Status::kOk);
    EXPECT_EQ(vlnroute::ReadWebMapHost(), u"127.0.0.1:8080");
    // Nothing that could change the path or the user of the address.
    for (const char16_t* bad : {u"evil.example/x?y", u"user@evil.example", u""}) {
        ASSERT_EQ(key.SetString(u"WebMapHost", bad), reg::Status::kOk);
        EXPECT_EQ(vlnroute::ReadWebMapHost(), vlnroute::kDefaultWebMapHost);
    }
}

}  // namespace
