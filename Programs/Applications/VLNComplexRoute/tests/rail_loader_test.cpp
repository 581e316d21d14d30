// The rail search against the stand-in rail service as a process: the query as sent, the
// cache, each fault's status, cancelling; and the stand-in's station answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::StandinProcess;
using vln::testing::CallName;
using vln::testing::Text;
using vlncomproute::CRailCond;
using vlncomproute::CRailLoader;
using vlncomproute::CRailPackage;

constexpr char kPath[] = "/cgi-bin/expwww/wraprail.cgi";
// The sample region's centre.
constexpr int32_t kCentreLon = 128763765, kCentreLat = 32837475;

std::string Dms(int32_t v) {
    return std::to_string(v / 921600) + "." + std::to_string(v % 921600 / 15360) + "." +
           std::to_string(v % 15360 / 256) + "." + std::to_string(v % 256 * 10 / 256);
}

std::string Body(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::string Get(const StandinProcess& s, const std::string& target) {
    return s.RawExchange("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

class RailLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        net_ = vln::testing::MakeObject("NetConnect", frame_.log);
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

    void Start(std::vector<std::string> faults = {}) {
        standin_ = std::make_unique<StandinProcess>(std::move(faults));
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlncomproute::kComplexRouteKey, &key),
                  reg::Status::kOk);
        ASSERT_EQ(key.SetString(u"RailMethod", text::Utf8ToUtf16("127.0.0.1:" +
                                                                 std::to_string(standin_->port()) + kPath)),
                  reg::Status::kOk);
        loader_ = CRailLoader::Make();
        loader_->SetFrame(frame_.Dispatch());
        Put(u"OnComplete", onComplete_.Get());
        Put(u"OnCompleteCancel", onCancel_.Get());
        frame_.log->clear();
        // The stations around the region's centre, nearest first, as the service names them.
        const std::string body = Body(Get(*standin_, std::string(kPath) + "?act=locatelocate&east=" +
                                                         Dms(kCentreLon) + "&north=" + Dms(kCentreLat) +
                                                         "&radius=2000&ret_num=20&access_key=velora-demo"));
        size_t at = body.find("OK\n");
        ASSERT_NE(at, std::string::npos) << body;
        for (at += 3; at < body.size();) {
            const size_t nl = body.find('\n', at);
            stations_.push_back(text::FromCp932(body.substr(at, body.find(' ', at) - at)));
            at = nl == std::string::npos ? body.size() : nl + 1;
        }
        ASSERT_GE(stations_.size(), 4u);
    }

    void Put(const char16_t* name, IDispatch* value) {
        com::Variant v(value);
        ASSERT_EQ(com::DispPtr(loader_.Get()).PutPropertyByName(name, &v), S_OK);
    }

    int32_t Search(IDispatch* cond) {
        com::Variant r;
        EXPECT_EQ(CallName(loader_.Get(), u"Search", {com::Variant(cond)}, &r), S_OK);
        return com::ToI4(r);
    }

    std::string Flag(const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(CallName(loader_.Get(), name, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(v.vt, VT_I2);
        return Text(v);
    }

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

    void Idle(uint32_t ms) {
        bool done = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) done = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, ms);
        loop::RunModal([&] { return done; });
    }

    // The completions since from_ as "status,package|null".
    std::vector<std::string> Completions() const {
        std::vector<std::string> out;
        const auto& calls = onComplete_->Calls();
        for (size_t i = from_; i < calls.size(); ++i) {
            const auto& c = calls[i];
            EXPECT_EQ(c.args.size(), 2u);
            const bool package = c.args.size() == 2 && c.args[1].vt == VT_DISPATCH &&
                                 CRailPackage::From(c.args[1].pdispVal);
            out.push_back(Text(c.args.at(0)) + "," + (package ? "package" : Text(c.args.at(1))));
        }
        return out;
    }

    CRailPackage* LastPackage() const {
        const auto& c = onComplete_->Calls().back();
        return c.args[1].vt == VT_DISPATCH ? CRailPackage::From(c.args[1].pdispVal) : nullptr;
    }

    com::Ptr<CRailCond> Cond(std::u16string from, std::u16string to, int32_t count = 3,
                             std::u16string day = u"2025/4/1") const {
        com::Ptr<CRailCond> c = CRailCond::Make();
        c->day = std::move(day);
        c->from = std::move(from);
        c->to = std::move(to);
        c->railCount = count;
        return c;
    }

    // The journey searches logged (the station look-up of Start is not one).
    std::vector<standin::testing::LoggedRequest> Searches() const {
        std::vector<standin::testing::LoggedRequest> out;
        for (auto& r : standin_->RequestsFor(kPath))
            if (r.target.find("?act=search&") != std::string::npos) out.push_back(r);
        return out;
    }

    static std::string Encoded(const std::u16string& name) {
        std::string out;
        EXPECT_TRUE(vlncomproute::EncodeStationName(name, &out));
        return out;
    }

    vln::testing::ScratchUserEnv env_{"rail"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vln::testing::CScriptObject> net_;
    com::Ptr<vln::testing::CScriptObject> onComplete_;
    com::Ptr<vln::testing::CScriptObject> onCancel_;
    std::unique_ptr<StandinProcess> standin_;
    com::Ptr<CRailLoader> loader_;
    std::vector<std::u16string> stations_;
    size_t from_ = 0;
};

TEST_F(RailLoaderTest, QueryAsSentJourneysAndTheCache) {
    Start();
    const std::u16string a = stations_[0], b = stations_[3];
    com::Ptr<CRailCond> cond = Cond(a, b);
    ASSERT_EQ(Search(cond.Get()), 0);
    EXPECT_EQ(Flag(u"Exec"), "-1");
    // The page changes its condition while the search runs: the answer belongs to what was asked.
    cond->to = stations_[1];
    WaitIdle();
    EXPECT_EQ(Flag(u"Exec"), "0");
    ASSERT_EQ(Completions(), (std::vector<std::string>{"0,package"}));
    CRailPackage* p = LastPackage();
    ASSERT_EQ(p->ResultCount(), 3);
    EXPECT_EQ(p->Condition()->to, b);
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const vlncomproute::CRailDisp* list = p->DispList(j);
        ASSERT_TRUE(list && list->Count() >= 2);
        EXPECT_EQ(list->Item(0)->Entry().name, a);
        EXPECT_EQ(list->Item(list->Count() - 1)->Entry().name, b);
        EXPECT_GT(list->TotalTime(), 0);
        // Rail fares end at the arrival station; the third journey flies its last leg.
        if (j < 2) {
            EXPECT_GT(list->Item(list->Count() - 1)->Entry().kukanFare, 0);
        }
    }
    // The express has a surcharge, the third journey a flight fare.
    const auto& express = *p->Journey(1);
    EXPECT_EQ(express.back().exFare.size(), 1u);
    EXPECT_EQ(p->Journey(2)->back().airFare.size(), 2u);

    const auto requests = Searches();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line,
              std::string("GET ") + kPath + "?act=search&from=" + Encoded(a) + "&to=" + Encoded(b) +
                  "&ret_num=3&year=2025&month=4&day=1&access_key=velora-demo HTTP/1.1");
    for (const char* h : {"Accept:*/*", "Accept-Language:ja", "Cache-Control:no-cache", "Pragma:no-cache"}) {
        const std::string name(h, std::string(h).find(':'));
        EXPECT_EQ(requests[0].Lines(name), (std::vector<std::string>{h}));
    }
    ASSERT_EQ(requests[0].Lines("User-Agent").size(), 1u);
    EXPECT_NE(requests[0].Lines("User-Agent")[0].find("Veloranet 10.0"), std::string::npos);

    // An equal condition (another object) is answered before Search returns; nothing is sent.
    from_ = onComplete_->Calls().size();
    ASSERT_EQ(Search(Cond(a, b).Get()), 0);
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_EQ(Completions(), (std::vector<std::string>{"0,package"}));
    EXPECT_EQ(LastPackage()->Answer(), p->Answer());
    EXPECT_EQ(Searches().size(), 1u);
    // Another journey count is another condition.
    from_ = onComplete_->Calls().size();
    ASSERT_EQ(Search(Cond(a, b, 5).Get()), 0);
    WaitIdle();
    EXPECT_EQ(Completions(), (std::vector<std::string>{"0,package"}));
    EXPECT_EQ(LastPackage()->ResultCount(), 5);
    EXPECT_EQ(Searches().size(), 2u);
    EXPECT_EQ(loader_->Cache().Count(), 2);
}

TEST_F(RailLoaderTest, NamesAndDaysAsTheQueryCarriesThem) {
    Start();
    const struct {
        std::u16string from;
        std::u16string day;
        std::string part;  // in the target
        const char* completion;
    } cases[] = {
        {stations_[0], u"2008/4", "&year=2008&month=4&day=0&", "0,package"},
        {stations_[0], u"2025/12/31", "&year=2025&month=12&day=31&", "0,package"},
        {u"ｱｲｳ", u"2025/4/1", "from=%b1%b2%b3&", "-7,null"},
        {u"A b@c*d-e.f_g", u"2025/4/1", "from=A+b@c*d-e.f_g&", "-7,null"},
        {u"駅&=?", u"2025/4/1", "from=%89%77%26%3d%3f&", "-7,null"},
    };
    for (const auto& c : cases) {
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Search(Cond(c.from, stations_[2], 2, c.day).Get()), 0);
        WaitIdle();
        EXPECT_EQ(Completions(), (std::vector<std::string>{c.completion}));
        const std::string target = Searches().back().target;
        EXPECT_NE(target.find(c.part), std::string::npos) << target;
    }
}

TEST_F(RailLoaderTest, RefusalsBeforeAnyRequest) {
    Start();
    const std::u16string a = stations_[0], b = stations_[1];
    const struct {
        com::Ptr<CRailCond> cond;
        int32_t status;
    } cases[] = {
        {Cond(a, b, 0), -1},
        {Cond(a, b, -3), -1},
        {Cond(a, b, 3, u""), -1},
        {Cond(u"", b), -1},
        {Cond(a, u""), -1},
        {Cond(u"\U0001F600", b), -8},               // no CP932 form
        {Cond(std::u16string(300, u'東'), b), -8},  // beyond the encoding's limit
        {Cond(std::u16string(120, u'東'), std::u16string(120, u'東')), -2},  // longer than a URL takes
    };
    for (const auto& c : cases) EXPECT_EQ(Search(c.cond.Get()), c.status);
    com::Variant r;
    EXPECT_EQ(CallName(loader_.Get(), u"Search", {}, &r), S_OK);
    EXPECT_EQ(Text(r), "-1");
    EXPECT_EQ(Search(net_.Get()), -1);  // not a rail condition
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_TRUE(Completions().empty());
    EXPECT_TRUE(Searches().empty());
}

TEST_F(RailLoaderTest, EachFaultReachesOnCompleteUncached) {
    const struct {
        const char* mode;
        const char* fault;
        const char* key;
        const char* completion;
    } cases[] = {
        {"notrecog", "", "velora-demo", "-1,null"},
        {"notfound", "", "velora-demo", "-7,null"},
        {"reason", "", "velora-demo", "-5,null"},
        {"answer", "", "stranger", "-5,null"},  // "Parameter Error"
        {"html", "", "velora-demo", "-5,null"},
        {"six", "", "velora-demo", "-5,null"},
        {"past", "", "velora-demo", "-5,null"},
        {"cut", "", "velora-demo", "-5,null"},
        {"empty", "", "velora-demo", "-5,null"},
        {"garbage", "", "velora-demo", "-5,null"},
        {"answer", "status=404", "velora-demo", "404,null"},
        {"answer", "status=500", "velora-demo", "500,null"},
        {"answer", "close-mid-body", "velora-demo", "-5,null"},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.fault);
        ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&clear"));
        if (*c.fault) {
            ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&" + c.fault));
        }
        ASSERT_EQ(Get(*standin_, std::string("/__rail?mode=") + c.mode).substr(0, 12), "HTTP/1.1 200");
        net_->SetProperty(u"Key", com::Variant(text::Utf8ToUtf16(c.key)));
        com::Ptr<CRailCond> cond = Cond(stations_[0], stations_[3]);
        for (int round = 0; round < 2; ++round) {
            from_ = onComplete_->Calls().size();
            const size_t before = Searches().size();
            ASSERT_EQ(Search(cond.Get()), 0);
            WaitIdle();
            EXPECT_EQ(Completions(), (std::vector<std::string>{c.completion}));
            EXPECT_EQ(Searches().size(), before + 1);  // never cached
        }
    }
    EXPECT_EQ(loader_->Cache().Count(), 0);
    // The key goes as the query's last part.
    EXPECT_NE(Searches().back().target.find("&access_key=velora-demo"), std::string::npos);
}

TEST_F(RailLoaderTest, CancelInAStallCallsOnCompleteCancelOnce) {
    Start({std::string(kPath) + "?stall=3000"});
    ASSERT_EQ(Search(Cond(stations_[0], stations_[1]).Get()), 0);
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_EQ(Flag(u"CancelExec"), "0");
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);  // nothing runs: nothing happens
    Idle(400);
    EXPECT_EQ(frame_.Calls("OnCompleteCancel"), (std::vector<std::string>{"OnCompleteCancel()"}));
    EXPECT_TRUE(Completions().empty());
    EXPECT_EQ(loader_->Cache().Count(), 0);
}

TEST(RailUrl, RailMethodReplacesTheDefault) {
    vln::testing::ScratchUserEnv env("rail-url");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(vlncomproute::ReadRailUrl(), vlncomproute::kDefaultRailUrl);
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlncomproute::kComplexRouteKey, &key),
              reg::Status::kOk);
    key.SetString(u"RailMethod", u"127.0.0.1:8080/cgi-bin/x.cgi");
    EXPECT_EQ(vlncomproute::ReadRailUrl(), u"http://127.0.0.1:8080/cgi-bin/x.cgi");
    key.SetString(u"RailMethod", std::u16string(261, u'h'));
    EXPECT_EQ(vlncomproute::ReadRailUrl(), vlncomproute::kDefaultRailUrl);
}

// The stand-in's station answers, which the station searches read.
TEST(RailService, StationAnswers) {
    StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.error();
    const std::string near = Body(Get(standin, std::string(kPath) + "?act=locatelocate&east=" +
                                                   Dms(kCentreLon) + "&north=" + Dms(kCentreLat) +
                                                   "&radius=2000&ret_num=3&access_key=velora-demo"));
    ASSERT_EQ(near.substr(0, 17), "wraprail 1.00\nOK\n") << near;
    const std::string first = near.substr(17, near.find('\n', 17) - 17);
    // "<name> 北緯 d.m.s.f） 東経 d.m.s.f）"
    EXPECT_NE(first.find(" \x96\x6b\x88\xdc "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 2), "\x81\x6a");
    size_t lines = 0;
    for (char ch : near) lines += ch == '\n';
    EXPECT_EQ(lines, 2u + 3u);
    const std::string name = first.substr(0, first.find(' '));
    const std::string byName = Body(Get(standin, std::string(kPath) + "?act=stationlocate&from=" +
                                                     [&] {
                                                         std::string e;
                                                         vlncomproute::EncodeStationBytes(name, &e);
                                                         return e;
                                                     }() + "&ret_num=20&access_key=velora-demo"));
    EXPECT_EQ(byName, "wraprail 1.00\nOK\n" + first + "\n");
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=stationlocate&from=zz&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nstation name is not found\n");
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=locatelocate&east=1.0.0.0&north=1.0.0.0&radius=5"
                                                     "&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nData Not found\n");
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=locatelocate&east=x&north=1.0.0.0&radius=5"
                                                     "&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nParameter Error\n");
    EXPECT_EQ(Get(standin, "/__rail?mode=bogus").substr(0, 12), "HTTP/1.1 400");
}

}  // namespace
