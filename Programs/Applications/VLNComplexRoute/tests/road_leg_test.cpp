// The road legs: the six-word condition, the query without a start time, the fixed speed
// table by Way, and a leg searched at the stand-in route service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Programs/Applications/VLNComplexRoute/RoadLeg.h"
#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using vln::testing::CallName;
using vln::testing::Text;

constexpr int32_t kCx = 128763765, kCy = 32837475;  // the sample region's centre

TEST(RoadLeg, SixWordsWithTheirDefaults) {
    // The same class as the route module's condition, but set up with its own name table; the
    // checks below pin both the names and their ids.
    com::Ptr<vlnroute::CRouteCond> c = vlncomproute::MakeRoadLegCond();
    // Scripts may keep the ids once looked up, so the numbers 1 to 6 matter as much as the names.
    const struct {
        const char16_t* name;
        DISPID id;
        const char* value;
    } words[] = {{u"Calc", 1, "normal"}, {u"Cond", 2, "normal"},   {u"Hw", 3, "default"},
                 {u"Way", 4, "car"},     {u"Fr", 5, "default"},    {u"Rest", 6, "use"}};
    for (const auto& w : words) {
        DISPID id = -1;
        LPOLESTR names[] = {const_cast<LPOLESTR>(w.name)};
        ASSERT_EQ(c->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, w.id);
        com::Variant v;
        EXPECT_EQ(CallName(c.Get(), w.name, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(Text(v), w.value);
    }
    // These names must be unknown at lookup, not merely unreadable. StartTime is served by the
    // route module's own condition further down, which shows that the two tables are separate.
    for (const char16_t* other : {u"StartTime", u"Carge", u"SpeedWalk", u"SpeedCarfast"}) {
        DISPID id = -1;
        LPOLESTR names[] = {const_cast<LPOLESTR>(other)};
        EXPECT_EQ(c->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    }
    com::Variant v;
    // 7 is the first id after the six words. No argument block is passed, so the id has to be
    // refused before the arguments are read.
    EXPECT_EQ(c->Invoke(7, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The route module's own condition keeps its names.
    com::Ptr<vlnroute::CRouteCond> route = vlnroute::CRouteCond::Make();
    EXPECT_EQ(CallName(route.Get(), u"StartTime", {}, &v, DISPATCH_PROPERTYGET), S_OK);

    // The query has no start time; equal points and words are one cache key.
    c->AddPoint(u"A", 139 * 921600, 35 * 921600);
    // 921600 units make one degree, so 25600 is 100 seconds of arc east of A.
    c->AddPoint(u"B", 139 * 921600 + 25600, 35 * 921600);
    std::string query;
    ASSERT_TRUE(vlnroute::BuildRouteQuery(*c, &query));
    // The comparison runs to the end of the query, so anything added after REST fails it too. If
    // "&CALC=" were absent, substr would throw rather than compare.
    EXPECT_EQ(query.substr(query.find("&CALC=")), "&CALC=normal&COND=normal&HW=default&FR=default&REST=use");
    com::Ptr<vlnroute::CRouteCond> copy = c->Clone();
    EXPECT_TRUE(copy->IsEqual(*c));
    // Way doesn't show in the tail compared above, yet two conditions that differ in it must not
    // share a cached answer.
    copy->Options().way = u"walk";
    EXPECT_FALSE(copy->IsEqual(*c));
}

TEST(RoadLeg, SpeedsByWay) {
    // Codes 0 to 7 use the low speed, 8 to 13 the high one, 14 is 27 for all of these ways, and 15
    // equals the low speed again. "motorcycle" gets the same speeds as "walk".
    const struct {
        const char16_t* way;
        int32_t low, high, c14, c15;
    } rows[] = {
        {u"walk", 3, 3, 27, 3},       {u"bicycle", 10, 10, 27, 10}, {u"car", 30, 80, 27, 30},
        {u"carfast", 40, 100, 27, 40}, {u"carslow", 20, 60, 27, 20}, {u"motorcycle", 3, 3, 27, 3},
    };
    for (const auto& r : rows) {
        vlnroute::RouteCondView view;
        view.way = r.way;
        // Set before SetSpeeds, which picks the speeds from this view.
        view.roadLeg = true;
        vlnroute::RouteAnswer answer;
        answer.SetSpeeds(view);
        const std::string way = text::Utf16ToUtf8(r.way);
        for (int c = 0; c < 8; ++c) EXPECT_EQ(answer.Speed(c), r.low) << way << c;
        for (int c = 8; c < 14; ++c) EXPECT_EQ(answer.Speed(c), r.high) << way << c;
        EXPECT_EQ(answer.Speed(14), r.c14) << way;
        EXPECT_EQ(answer.Speed(15), r.c15) << way;
        // 1000 m at the low speed in km/h, in seconds: for "car" 3600 / 30 = 120.
        EXPECT_DOUBLE_EQ(answer.TimeForDistance(0, 1000.0), 3600.0 / r.low) << way;
    }
}

TEST(RoadLeg, SearchedAtTheRouteService) {
    ASSERT_TRUE(loop::Init());
    vln::testing::ScratchUserEnv env("roadleg");
    ASSERT_TRUE(env.ok());
    standin::testing::StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.error();
    reg::Key key;
    // The service's port is known only once the process runs, so the address is written here,
    // before the loader searches.
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &key), reg::Status::kOk);
    key.SetString(u"RouteMethod", text::Utf8ToUtf16("127.0.0.1:" + std::to_string(standin.port()) +
                                                    "/cgi-bin/velora/calcroute.cgi"));
    vln::testing::RecordingFrame frame;
    com::Ptr<vln::testing::CScriptObject> net = vln::testing::MakeObject("NetConnect", frame.log);
    // The loader finds the access key through the frame's NetConnect object; the same text is
    // expected as access_key in the request below.
    net->SetProperty(u"Key", com::Variant(u"velora-demo"));
    frame.frame->SetProperty(u"NetConnect", com::Variant(static_cast<IDispatch*>(net.Get())));
    com::Ptr<vln::testing::CScriptObject> done = vln::testing::MakeFunction("OnComplete", frame.log);
    // Recording has to be on before the search, since the test reads the outcome from the recorded
    // call.
    done->RecordCalls();

    com::Ptr<vlnroute::CRouteLoader> loader = vlnroute::CRouteLoader::Make();
    loader->SetFrame(frame.Dispatch());
    com::Variant f(static_cast<IDispatch*>(done.Get()));
    ASSERT_EQ(com::DispPtr(loader.Get()).PutPropertyByName(u"OnComplete", &f), S_OK);
    com::Ptr<vlnroute::CRouteCond> leg = vlncomproute::MakeRoadLegCond();
    leg->Options().way = u"walk";
    leg->AddPoint(u"A", kCx - 20000, kCy - 20000);
    leg->AddPoint(u"B", kCx + 30000, kCy);
    // 0 means that the search was started. The answer arrives later through OnComplete, while the
    // loop below runs.
    ASSERT_EQ(loader->RouteSearch(leg.Get()), 0);
    // Declared before the window whose handler writes to it, so it outlives that window.
    bool expired = false;
    loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == loop::kTimerMessage) expired = true;
        return 0;
    });
    loop::SetTimer(guard.id(), 1, 30000);
    // The condition itself drives the loader: Exec is called until it returns false. Once the 30
    // seconds are over, expired is tested first and Exec is no longer called.
    loop::RunModal([&] { return expired || !loader->Exec(); });
    ASSERT_FALSE(expired);
    // One completion, neither none nor a repeat; its first argument is the result code and its
    // third the package.
    ASSERT_EQ(done->Calls().size(), 1u);
    EXPECT_EQ(Text(done->Calls()[0].args.at(0)), "0");
    const auto requests = standin.RequestsFor("/cgi-bin/velora/calcroute.cgi");
    ASSERT_EQ(requests.size(), 1u);
    // Checks the request as the service received it, not just the text built by BuildRouteQuery.
    EXPECT_EQ(requests[0].target.find("TIME="), std::string::npos) << requests[0].target;
    EXPECT_NE(requests[0].target.find("&REST=use&access_key=velora-demo"), std::string::npos);
    // Walking: the leg's time is its distance at 3 km/h.
    vlnroute::CRoutePackage* p = vlnroute::CRoutePackage::From(done->Calls()[0].args.at(2).pdispVal);
    ASSERT_TRUE(p);
    const vlnroute::CRouteDisp* list = p->DispList();
    // The sums run along the list, so the last entry holds the figures for the whole leg.
    const auto* last = list->Entry(list->Count() - 1);
    // 3 km/h is 3000 / 3600 metres a second, so 1000 m takes 1200 s. The margin of 5 percent plus
    // 60 s leaves room for rounding along the way.
    EXPECT_NEAR(last->sumTime, last->sumDistance / (3000.0 / 3600.0), last->sumTime * 0.05 + 60);
}

}  // namespace
