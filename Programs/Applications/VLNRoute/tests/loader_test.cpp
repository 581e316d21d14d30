// The route search against the stand-in route service: the request as sent, the cache, each
// fault's status, cancelling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using routetest::MakeCond;
using standin::testing::StandinProcess;
using vln::testing::CallName;
using vln::testing::Text;
using vlnroute::CRouteCond;
using vlnroute::CRouteLoader;

constexpr char kPath[] = "/cgi-bin/velora/calcroute.cgi";
// Positions that the position texts carry exactly (whole tenths of a second).
constexpr int32_t kLon = 139 * 921600, kLat = 35 * 921600;

class RouteLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        net_ = vln::testing::MakeObject("NetConnect", frame_.log);
        // The loader finds this key through the frame and sends it as access_key.
        net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
        frame_.frame->SetProperty(u"NetConnect", com::Variant(static_cast<IDispatch*>(net_.Get())));
        onComplete_ = vln::testing::MakeFunction("OnComplete", frame_.log);
        onComplete_->RecordCalls();
        onCancel_ = vln::testing::MakeFunction("OnCompleteCancel", frame_.log);
    }

    void TearDown() override {
        if (loader_) loader_->Cancel();
        loader_ = nullptr;
    }

    void Start(std::vector<std::string> faults = {}, std::vector<std::string> settings = {}) {
        standin_ = std::make_unique<StandinProcess>(std::move(faults), std::move(settings));
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        ASSERT_TRUE(routetest::PointRouteMethodAt(standin_->port()));
        loader_ = CRouteLoader::Make();
        loader_->SetFrame(frame_.Dispatch());
        Put(u"OnComplete", onComplete_.Get());
        Put(u"OnCompleteCancel", onCancel_.Get());
        // Setting up the loader may have left records; later checks should see just what the
        // search causes.
        frame_.log->clear();
    }

    void Put(const char16_t* name, IDispatch* value) {
        com::Variant v(value);
        ASSERT_EQ(com::DispPtr(loader_.Get()).PutPropertyByName(name, &v), S_OK);
    }

    // Two results are kept apart: the call by name must succeed with S_OK, even for a refused
    // search, while the returned number is RouteSearch's own verdict, 0 for accepted and negative
    // for refused.
    int32_t Search(CRouteCond* cond) {
        com::Variant r;
        EXPECT_EQ(CallName(loader_.Get(), u"RouteSearch",
                           {com::Variant(static_cast<IDispatch*>(cond))}, &r),
                  S_OK);
        return com::ToI4(r);
    }

    // The flags must be 16-bit integers, so true reads as "-1" and false as "0".
    std::string Flag(const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(CallName(loader_.Get(), name, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(v.vt, VT_I2);
        return Text(v);
    }

    // The timer serves as a 30 second limit: its message sets expired and ends the modal loop if
    // Exec never clears. Both lambdas refer to the local flag, so guard must not outlive this
    // function. The Pump at the end handles messages that are still queued when the loader turns
    // idle.
    void WaitIdle() {
        bool expired = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) expired = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 30000);
        loop::RunModal([&] { return expired || !loader_->Exec(); });
        ASSERT_FALSE(expired) << "the search did not end";
        loop::Pump();
    }

    // Lets the loop run for ms milliseconds.
    void Idle(uint32_t ms) {
        // Unlike WaitIdle this waits the full time whatever the loader does, which is what a check
        // for late, unwanted calls needs.
        bool done = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) done = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, ms);
        loop::RunModal([&] { return done; });
    }

    // The completions so far as "status,code,package?".
    std::vector<std::string> Completions() const {
        // Starts at from_, so a test with several searches can look at the latest ones alone. A
        // null object in the third argument falls through to Text and comes out as "null".
        std::vector<std::string> out;
        const auto& calls = onComplete_->Calls();
        for (size_t i = from_; i < calls.size(); ++i) {
            const auto& c = calls[i];
            const IDispatch* p = c.args.size() == 3 && c.args[2].vt == VT_DISPATCH ? c.args[2].pdispVal : nullptr;
            out.push_back(Text(c.args.at(0)) + "," + Text(c.args.at(1)) + "," +
                          (p ? "package" : Text(c.args.at(2))));
        }
        return out;
    }

    // Needs at least one recorded completion. The pointer is borrowed from the recorded call, so
    // it stays usable as long as that record is kept, even after later searches.
    vlnroute::CRoutePackage* LastPackage() const {
        const auto& c = onComplete_->Calls().back();
        return c.args[2].vt == VT_DISPATCH ? vlnroute::CRoutePackage::From(c.args[2].pdispVal)
                                           : nullptr;
    }

    // Makes a new object with equal values on each call, which is how the tests tell a cache keyed
    // on values from one keyed on the object. With 256 units to a second, 25600 is 100 seconds and
    // is sent as 1.40.0, 12800 is 50 seconds, 51200 is 3.20.0 and 256 is 1.0.
    static com::Ptr<CRouteCond> ThreePoints() {
        return MakeCond({{u"出発", kLon, kLat},
                         {u"経由", kLon + 25600, kLat + 12800},
                         {u"到着", kLon + 51200, kLat + 256}});
    }

    vln::testing::ScratchUserEnv env_{"route"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vln::testing::CScriptObject> net_;
    com::Ptr<vln::testing::CScriptObject> onComplete_;
    com::Ptr<vln::testing::CScriptObject> onCancel_;
    std::unique_ptr<StandinProcess> standin_;
    com::Ptr<CRouteLoader> loader_;
    size_t from_ = 0;  // completions before this one are done with
};

TEST_F(RouteLoaderTest, RequestAsSentThenTheCacheAnswers) {
    Start();
    com::Ptr<CRouteCond> cond = ThreePoints();
    ASSERT_EQ(Search(cond.Get()), 0);
    // The request is still under way here: completion needs the message loop, which has not run
    // since Search.
    EXPECT_EQ(Flag(u"Exec"), "-1");
    WaitIdle();
    EXPECT_EQ(Flag(u"Exec"), "0");
    ASSERT_EQ(Completions(), (std::vector<std::string>{"0,0,package"}));
    vlnroute::CRoutePackage* first = LastPackage();
    ASSERT_TRUE(first && first->DispList());
    // The package refers to the very condition object that was passed in, not to a copy.
    EXPECT_EQ(first->Condition(), static_cast<IDispatch*>(cond.Get()));
    EXPECT_EQ(first->DispList()->Entry(0)->name, u"出発");

    const auto requests = standin_->RequestsFor(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line,
              std::string("GET ") + kPath +
                  "?START=E139.0.0.0N35.0.0.0&PASS=E139.1.40.0N35.0.50.0&GOAL=E139.3.20.0N35.0.1.0"
                  "&CALC=normal&COND=normal&HW=default&FR=default&REST=use&TIME="
                  "&access_key=velora-demo HTTP/1.1");
    // Reduces the headers to the four names of interest and keeps their sequence, so the
    // comparison also checks the order in which they were sent.
    std::vector<std::string> names;
    for (const std::string& line : requests[0].header_lines) names.push_back(line.substr(0, line.find(':')));
    const std::vector<std::string> ours = {"Accept", "Accept-Language", "Cache-Control", "Pragma"};
    std::vector<std::string> seen;
    for (const std::string& n : names)
        for (const std::string& o : ours)
            if (n == o) seen.push_back(n);
    EXPECT_EQ(seen, ours);
    // Compares the raw line, so the lack of a blank after the colon is part of the expectation.
    EXPECT_EQ(requests[0].Lines("Accept"), (std::vector<std::string>{"Accept:*/*"}));
    EXPECT_EQ(requests[0].Lines("User-Agent").size(), 1u);
    EXPECT_NE(requests[0].Lines("User-Agent").at(0).find("Veloranet 10.0"), std::string::npos);

    // The same condition again (a fresh object with equal values): answered before
    // RouteSearch returns, nothing sent; the package holds an equal answer.
    com::Ptr<CRouteCond> again = ThreePoints();
    ASSERT_EQ(Search(again.Get()), 0);
    // Exec is already 0 without a WaitIdle, which shows that the completion ran inside Search.
    EXPECT_EQ(Flag(u"Exec"), "0");
    ASSERT_EQ(Completions().size(), 2u);
    EXPECT_EQ(Completions()[1], "0,0,package");
    EXPECT_EQ(LastPackage()->Answer().Points(), first->Answer().Points());
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), 1u);

    // One changed word misses.
    again->Options().hw = u"avoid";
    ASSERT_EQ(Search(again.Get()), 0);
    WaitIdle();
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), 2u);
    EXPECT_NE(standin_->RequestsFor(kPath)[1].target.find("&HW=avoid&"), std::string::npos);
    EXPECT_EQ(loader_->Cache().Count(), 2);
}

TEST_F(RouteLoaderTest, WordsAreEncodedOnlyWhereTheyMustBe) {
    Start();
    com::Ptr<CRouteCond> cond = ThreePoints();
    cond->Options().startTime = u"2026/01/02,10:30";
    // Blank, &, # and % would break the query and become %20, %26, %23 and %25, while the plus
    // sign stays. The next word is encoded from its CP932 bytes 93 8C, not from UTF-8. Slash,
    // comma and colon of the start time also go out unchanged.
    cond->Options().calc = u"a+b c&d#e%f";
    cond->Options().cond = u"東";
    net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
    ASSERT_EQ(Search(cond.Get()), 0);
    WaitIdle();
    const std::string target = standin_->RequestsFor(kPath).at(0).target;
    EXPECT_NE(target.find("&CALC=a+b%20c%26d%23e%25f&COND=%93%8C&"), std::string::npos) << target;
    EXPECT_NE(target.find("&TIME=2026/01/02,10:30&access_key=velora-demo"), std::string::npos) << target;
    // The refused code of the stand-in: the words were not ours, the answer still is a route.
    EXPECT_EQ(Completions(), (std::vector<std::string>{"0,0,package"}));
}

TEST_F(RouteLoaderTest, SynchronousRefusalsLeaveTheLoaderIdle) {
    Start();
    // A wrong number of points gives -2: one point is too few, and the three points plus five more
    // make eight, which is too many.
    com::Ptr<CRouteCond> one = MakeCond({{u"A", kLon, kLat}});
    EXPECT_EQ(Search(one.Get()), -2);
    com::Ptr<CRouteCond> eight = ThreePoints();
    for (int i = 0; i < 5; ++i) eight->AddPoint(u"P", kLon + i * 256, kLat);
    EXPECT_EQ(Search(eight.Get()), -2);
    // A query part over its limit is refused, never cut.
    com::Ptr<CRouteCond> longWord = ThreePoints();
    longWord->Options().calc = std::u16string(240, u'c');
    EXPECT_EQ(Search(longWord.Get()), -1);
    // Two words of 200 characters each, 400 together, are refused as well.
    longWord->Options().calc = std::u16string(200, u'c');
    longWord->Options().cond = std::u16string(200, u'c');
    EXPECT_EQ(Search(longWord.Get()), -1);
    // No condition, or an object that is not one.
    com::Variant r;
    EXPECT_EQ(CallName(loader_.Get(), u"RouteSearch", {}, &r), S_OK);
    EXPECT_EQ(Text(r), "-1");
    // A valid object of another type is refused like an absent one, with -1, while the call itself
    // still succeeds.
    EXPECT_EQ(CallName(loader_.Get(), u"RouteSearch",
                       {com::Variant(static_cast<IDispatch*>(net_.Get()))}, &r),
              S_OK);
    EXPECT_EQ(Text(r), "-1");
    // A refusal is told by the return value alone: the loader is idle, OnComplete was not called
    // and no request went out.
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_TRUE(Completions().empty());
    EXPECT_TRUE(standin_->RequestsFor(kPath).empty());
}

TEST_F(RouteLoaderTest, EachFaultReachesOnCompleteWithItsStatus) {
    // One row sets the answer mode, an optional transport fault and the key, and names the
    // completion as "status,code,package". Status -6 is a refusal and carries the service's code,
    // -7 a malformed answer, -8 an answer without usable points; an HTTP error is passed on as its
    // own number.
    struct Case {
        const char* mode;    // route.mode, or empty
        const char* fault;   // a fault of the path, or empty
        const char* key;     // NetConnect.Key
        std::string expected;
    };
    const Case cases[] = {
        {"refuse", "", "velora-demo", "-6,3,null"},
        {"route", "", "stranger", "-6,1,null"},
        {"no-points", "", "velora-demo", "-8,0,null"},
        {"second-zero", "", "velora-demo", "-8,0,null"},
        {"short-extension", "", "velora-demo", "-7,0,null"},
        {"long-extension", "", "velora-demo", "-7,0,null"},
        {"unterminated", "", "velora-demo", "-7,0,null"},
        {"too-many-points", "", "velora-demo", "-7,0,null"},
        {"c0", "", "velora-demo", "0,0,package"},
        {"zero-length", "", "velora-demo", "0,0,package"},
        {"trailing", "", "velora-demo", "0,0,package"},
        {"route", "status=404", "velora-demo", "404,0,null"},
        {"route", "status=500", "velora-demo", "500,0,null"},
        {"route", "status=503", "velora-demo", "503,0,null"},
        // A body cut short is reported complete by the request: it is malformed, never a route.
        {"route", "close-mid-body", "velora-demo", "-7,0,null"},
    };
    Start();
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.fault);
        ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&clear"));
        if (*c.fault) {
            ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&" + c.fault));
        }
        ASSERT_EQ(standin_->RawExchange("GET /__route?mode=" + std::string(c.mode) +
                                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                      .substr(0, 12),
                  "HTTP/1.1 200");
        // The loader was created before the loop, so the change works because the key is read for
        // each search.
        net_->SetProperty(u"Key", com::Variant(text::Utf8ToUtf16(c.key)));
        // A new condition each time, so the cache cannot answer.
        com::Ptr<CRouteCond> cond = ThreePoints();
        // The added point becomes the goal and lies one second of arc further east in each round,
        // so no two rows share a condition.
        cond->AddPoint(u"G", kLon + 256 * ++k, kLat);
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Search(cond.Get()), 0);
        WaitIdle();
        EXPECT_EQ(Completions(), (std::vector<std::string>{c.expected}));
        const bool ok = c.expected == "0,0,package";
        // Only a loaded answer is cached: the same search goes out again after a failure.
        const size_t before = standin_->RequestsFor(kPath).size();
        // The repeat shows whether the row was cached. A loaded route completes inside Search and
        // adds 0 requests; a failed one goes out again and adds 1, so it has to be waited for
        // before the count is compared.
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Search(cond.Get()), 0);
        if (!ok) {
            WaitIdle();
        }
        EXPECT_EQ(standin_->RequestsFor(kPath).size(), before + (ok ? 0 : 1));
    }
}

TEST_F(RouteLoaderTest, CancelInAStallCallsOnCompleteCancelOnce) {
    // The stall of 3000 milliseconds keeps the answer away, so the Cancel that follows is sure to
    // find the search running.
    Start({std::string(kPath) + "?stall=3000"});
    com::Ptr<CRouteCond> cond = ThreePoints();
    ASSERT_EQ(Search(cond.Get()), 0);
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_EQ(Flag(u"CancelExec"), "0");
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);  // a second Cancel does nothing
    // Gives a second OnCompleteCancel or a stray OnComplete time to show up. It is shorter than
    // the stall, so the test does not wait for the answer itself.
    Idle(400);
    EXPECT_EQ(frame_.Calls("OnCompleteCancel"), (std::vector<std::string>{"OnCompleteCancel()"}));
    EXPECT_TRUE(Completions().empty());
    EXPECT_EQ(loader_->Cache().Count(), 0);
}

TEST_F(RouteLoaderTest, OnCompleteMaySearchAgain) {
    Start();
    com::Ptr<CRouteCond> first = ThreePoints();
    com::Ptr<CRouteCond> second = ThreePoints();
    // Differs from the first condition in one word, so the inner search misses the cache and has
    // to send a second request.
    second->Options().rest = u"unuse";
    int calls = 0;
    std::vector<int32_t> inner;
    // The handler refers to locals of this test, so no search may still be running when the test
    // body ends. The inner search starts while the first completion is being delivered, which
    // works because Exec is cleared beforehand.
    onComplete_->SetCall([&](const std::vector<com::Variant>& args, VARIANT*) -> HRESULT {
        ++calls;
        if (calls == 1) {
            EXPECT_FALSE(loader_->Exec());  // cleared before the page hears of the end
            inner.push_back(loader_->RouteSearch(second.Get()));
        }
        EXPECT_EQ(Text(args.at(0)), "0");
        return S_OK;
    });
    ASSERT_EQ(Search(first.Get()), 0);
    WaitIdle();
    ASSERT_EQ(inner, (std::vector<int32_t>{0}));
    WaitIdle();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), 2u);
}

TEST_F(RouteLoaderTest, RoutesInTheSampleRegionFollowItsRoads) {
    Start();
    // Around the sample region's centre (the map view's default centre).
    const int32_t cx = 128763765, cy = 32837475;
    com::Ptr<CRouteCond> cond = MakeCond({{u"A", cx - 20000, cy - 20000}, {u"B", cx + 30000, cy}});
    ASSERT_EQ(Search(cond.Get()), 0);
    WaitIdle();
    ASSERT_EQ(Completions(), (std::vector<std::string>{"0,0,package"}));
    const vlnroute::CRoutePackage* p = LastPackage();
    // Many road points, and guidance with the names of the roads taken.
    EXPECT_GT(p->Answer().PointCount(), 20);
    int named = 0;
    // Runs from 1 to Count - 2, leaving out start and goal, whose names come from the condition.
    // The comparison counts as 0 or 1 in the sum.
    for (int32_t i = 1; i + 1 < p->DispList()->Count(); ++i)
        named += !p->DispList()->Entry(i)->name.empty();
    EXPECT_GT(named, 0);
    EXPECT_EQ(p->DispList()->Entry(p->DispList()->Count() - 1)->type, 201);
}

// The stand-in's own refusals of queries the loader never sends, read by our parser.
TEST(RouteService, MalformedQueriesAreRefusedWithTheirCodes) {
    StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.error();
    const std::string pos = "E139.0.0.0N35.0.0.0";
    std::string passes;
    // Six via points are more than the service accepts, giving code 4. A goal that is absent or
    // badly written gives 2, and a query without a key gives 1.
    for (int i = 0; i < 6; ++i) passes += "&PASS=" + pos;
    const std::pair<std::string, int32_t> cases[] = {
        {"START=" + pos + "&access_key=velora-demo", 2},
        {"START=" + pos + "&GOAL=E139.0.0N35&access_key=velora-demo", 2},
        {"START=" + pos + passes + "&GOAL=" + pos + "&access_key=velora-demo", 4},
        {"START=" + pos + "&GOAL=" + pos, 1},
    };
    for (const auto& [query, code] : cases) {
        const std::string reply = standin.RawExchange(std::string("GET ") + kPath + "?" + query +
                                                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // The body starts behind the blank line that ends the headers; the 4 skips its two line
        // ends.
        const size_t body = reply.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        const std::string bytes = reply.substr(body + 4);
        vlnroute::RouteAnswer answer;
        vlnroute::RouteCondView view;
        view.pointNames = {u"A", u"B"};
        // Starts at -1 so that a parser which leaves the code unset cannot pass.
        int32_t got = -1;
        EXPECT_EQ(answer.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), view, &got),
                  vlnroute::kAnswerRefused)
            << query;
        EXPECT_EQ(got, code) << query;
    }
    // An unknown mode is answered with 400, so the check for 200 in the fault test proves that its
    // modes were accepted.
    EXPECT_EQ(standin.RawExchange("GET /__route?mode=bogus HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .substr(0, 12),
              "HTTP/1.1 400");
}

TEST(RouteUrl, RouteMethodReplacesTheDefaultOnlyWhenItFits) {
    vln::testing::ScratchUserEnv env("route-url");
    ASSERT_TRUE(env.ok());
    // No key has been created in the scratch environment yet, so the default applies.
    EXPECT_EQ(vlnroute::ReadRouteUrl(), vlnroute::kDefaultRouteUrl);
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &key),
              reg::Status::kOk);
    key.SetString(u"RouteMethod", u"host:8080/path/calc.cgi");
    EXPECT_EQ(vlnroute::ReadRouteUrl(), u"http://host:8080/path/calc.cgi");
    key.SetString(u"RouteMethod", std::u16string(259, u'h'));
    EXPECT_EQ(vlnroute::ReadRouteUrl(), u"http://" + std::u16string(259, u'h'));
    key.SetString(u"RouteMethod", std::u16string(260, u'h'));
    EXPECT_EQ(vlnroute::ReadRouteUrl(), vlnroute::kDefaultRouteUrl);
    key.SetString(u"RouteMethod", std::u16string(130, u'東'));  // 260 CP932 bytes
    EXPECT_EQ(vlnroute::ReadRouteUrl(), vlnroute::kDefaultRouteUrl);
    // A number stored under the name is not taken as an address, and the default stays.
    key.SetDword(u"RouteMethod", 5);
    EXPECT_EQ(vlnroute::ReadRouteUrl(), vlnroute::kDefaultRouteUrl);
}

}  // namespace
