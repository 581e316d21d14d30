// The rail search against the stand-in rail service as a process: the query as sent, the
// cache, each fault's status, cancelling; and the stand-in's station answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "Programs/Applications/VLNComplexRoute/StationLoader.h"
#include "core/Distance.h"
#include "core/Item.h"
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

// One path serves the registry value, the direct GETs, the fault settings and the request log's
// filter, so all of them speak of the same service.
constexpr char kPath[] = "/cgi-bin/expwww/wraprail.cgi";
// The sample region's centre.
constexpr int32_t kCentreLon = 128763765, kCentreLat = 32837475;

std::string Dms(int32_t v) {
    return std::to_string(v / 921600) + "." + std::to_string(v % 921600 / 15360) + "." +
           std::to_string(v % 15360 / 256) + "." + std::to_string(v % 256 * 10 / 256);
}

// Takes what follows the blank line that ends the HTTP headers. A reply without that line gives an
// empty string, which the callers' comparisons then report.
std::string Body(const std::string& reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// Returns the whole reply, status line and headers included. Callers either pass it to Body or
// compare its first 12 characters, the length of "HTTP/1.1 200".
std::string Get(const StandinProcess& s, const std::string& target) {
    return s.RawExchange("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

// Each test calls Start first: it runs the service, points the registry at it, makes the loader
// and learns real station names. Searches then go through the script interface, and their results
// are read from two records, the arguments given to onComplete_ and the service's request log.
class RailLoaderTest : public ::testing::Test {
protected:
    // Runs once per suite; StationLoaderTest inherits it and so gets its own call.
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        // The net object, both callbacks and the frame write to one log, which is why Calls can be
        // asked of the frame for a callback's name. The Key set here is what the queries must
        // carry as access_key.
        net_ = vln::testing::MakeObject("NetConnect", frame_.log);
        net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
        frame_.frame->SetProperty(u"NetConnect", com::Variant(static_cast<IDispatch*>(net_.Get())));
        onComplete_ = vln::testing::MakeFunction("OnComplete", frame_.log);
        onComplete_->RecordCalls();
        onCancel_ = vln::testing::MakeFunction("OnCompleteCancel", frame_.log);
    }

    // The loader goes before the service process and the scratch registry, which are members and
    // live until the fixture is destroyed. It is null when Start stopped early or was not reached.
    void TearDown() override {
        if (loader_) loader_->Cancel();
        loader_ = nullptr;
    }

    // The faults are handed to the process as it starts, so they already hold for the station
    // look-up below.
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
        // Drops what the setup logged, so that the cancel tests can compare the exact list of
        // calls.
        frame_.log->clear();
        // The stations around the region's centre, nearest first, as the service names them.
        const std::string body = Body(Get(*standin_, std::string(kPath) + "?act=locatelocate&east=" +
                                                         Dms(kCentreLon) + "&north=" + Dms(kCentreLat) +
                                                         "&radius=2000&ret_num=20&access_key=velora-demo"));
        size_t at = body.find("OK\n");
        ASSERT_NE(at, std::string::npos) << body;
        std::vector<vlncomproute::StationLine> lines;
        ASSERT_EQ(vlncomproute::ParseStationAnswer(body, vlncomproute::StationAct::kName, &lines), 0);
        // stations_ and positions_ are filled together: the same index means the same station in
        // both.
        for (const auto& l : lines) {
            stations_.push_back(l.name);
            positions_.push_back(l);
        }
        // The tests use indexes 0 to 3, and index 3 gives a journey whose ends differ from
        // stations 1 and 2.
        ASSERT_GE(stations_.size(), 4u);
    }

    void Put(const char16_t* name, IDispatch* value) {
        com::Variant v(value);
        ASSERT_EQ(com::DispPtr(loader_.Get()).PutPropertyByName(name, &v), S_OK);
    }

    // The call itself must succeed even for a refused search: the refusal is the returned number.
    // 0 means the search was started or was already answered from the cache; a negative number
    // means OnComplete will not come.
    int32_t Search(IDispatch* cond) {
        com::Variant r;
        EXPECT_EQ(CallName(loader_.Get(), u"Search", {com::Variant(cond)}, &r), S_OK);
        return com::ToI4(r);
    }

    // Reads a flag as the page does. The type must be a 16-bit integer, with -1 for true and 0 for
    // false, so tests compare with "-1" and "0".
    std::string Flag(const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(CallName(loader_.Get(), name, {}, &v, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(v.vt, VT_I2);
        return Text(v);
    }

    // Runs the message loop until the search is over, since the completion is delivered while the
    // loop runs. The timer on a window of its own ends the wait after 30 seconds, so a search that
    // hangs fails the test instead of blocking the run. The last Pump handles messages still
    // queued when Exec turned false.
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

    // Unlike WaitIdle this runs the loop for the full time whatever the loader does. It is for
    // showing that nothing more arrives: a late callback would be recorded during it.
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
            // Only a real CRailPackage counts as "package". Any other object falls to Text and
            // reads "[object]", as the station containers do, and a null result reads "null".
            const bool package = c.args.size() == 2 && c.args[1].vt == VT_DISPATCH &&
                                 CRailPackage::From(c.args[1].pdispVal);
            out.push_back(Text(c.args.at(0)) + "," + (package ? "package" : Text(c.args.at(1))));
        }
        return out;
    }

    // Looks at the very last completion, regardless of from_, so at least one must have been
    // recorded.
    CRailPackage* LastPackage() const {
        const auto& c = onComplete_->Calls().back();
        return c.args[1].vt == VT_DISPATCH ? CRailPackage::From(c.args[1].pdispVal) : nullptr;
    }

    // The defaults make a valid condition, three journeys on a full date; a test changes only the
    // part it is about.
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
        // The log for kPath also holds the station look-ups, so it is narrowed by the act. The
        // closing "&" makes the whole act value match, not just its beginning.
        std::vector<standin::testing::LoggedRequest> out;
        for (auto& r : standin_->RequestsFor(kPath))
            if (r.target.find("?act=search&") != std::string::npos) out.push_back(r);
        return out;
    }

    // Uses the loader's own encoder, so a comparison with it shows where a name stands in the
    // query, not how its bytes are spelled. NamesAndDaysAsTheQueryCarriesThem pins the spelling
    // with literal text.
    static std::string Encoded(const std::u16string& name) {
        std::string out;
        EXPECT_TRUE(vlncomproute::EncodeStationName(name, &out));
        return out;
    }

    // Declared first and so destroyed last: the scratch registry outlives every other member.
    vln::testing::ScratchUserEnv env_{"rail"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vln::testing::CScriptObject> net_;
    com::Ptr<vln::testing::CScriptObject> onComplete_;
    com::Ptr<vln::testing::CScriptObject> onCancel_;
    std::unique_ptr<StandinProcess> standin_;
    com::Ptr<CRailLoader> loader_;
    std::vector<std::u16string> stations_;
    std::vector<vlncomproute::StationLine> positions_;
    // Index of the first recorded call that Completions returns. The record is never cleared, so a
    // test sets this to the current size before each step it wants to look at alone.
    size_t from_ = 0;
};

// One search followed from the condition to the request and the parsed journeys, then the cache:
// an equal condition must cost no request, a different one must.
TEST_F(RailLoaderTest, QueryAsSentJourneysAndTheCache) {
    Start();
    const std::u16string a = stations_[0], b = stations_[3];
    com::Ptr<CRailCond> cond = Cond(a, b);
    ASSERT_EQ(Search(cond.Get()), 0);
    // Still running, because the loop has not turned since Search returned.
    EXPECT_EQ(Flag(u"Exec"), "-1");
    // The page changes its condition while the search runs: the answer belongs to what was asked.
    cond->to = stations_[1];
    WaitIdle();
    EXPECT_EQ(Flag(u"Exec"), "0");
    ASSERT_EQ(Completions(), (std::vector<std::string>{"0,package"}));
    CRailPackage* p = LastPackage();
    ASSERT_EQ(p->ResultCount(), 3);
    // The package keeps the condition as it was at Search, not the object the page has changed
    // since.
    EXPECT_EQ(p->Condition()->to, b);
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const vlncomproute::CRailDisp* list = p->DispList(j);
        // A journey has at least a departure and an arrival entry; the next lines read both ends.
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
    // Surcharges and flight fares are looked up at the arrival entry, the last one, just as the
    // rail fare above is.
    EXPECT_EQ(express.back().exFare.size(), 1u);
    EXPECT_EQ(p->Journey(2)->back().airFare.size(), 2u);

    const auto requests = Searches();
    ASSERT_EQ(requests.size(), 1u);
    // The full line fixes the order of the parts, the month and day without leading zeros, and the
    // key as the last part.
    EXPECT_EQ(requests[0].request_line,
              std::string("GET ") + kPath + "?act=search&from=" + Encoded(a) + "&to=" + Encoded(b) +
                  "&ret_num=3&year=2025&month=4&day=1&access_key=velora-demo HTTP/1.1");
    // The strings are whole header lines with no space after the colon. Comparing with a list of
    // one shows that the header was sent once and spelled just so.
    for (const char* h : {"Accept:*/*", "Accept-Language:ja", "Cache-Control:no-cache", "Pragma:no-cache"}) {
        const std::string name(h, std::string(h).find(':'));
        EXPECT_EQ(requests[0].Lines(name), (std::vector<std::string>{h}));
    }
    ASSERT_EQ(requests[0].Lines("User-Agent").size(), 1u);
    EXPECT_NE(requests[0].Lines("User-Agent")[0].find("Veloranet 10.0"), std::string::npos);

    // An equal condition (another object) is answered before Search returns; nothing is sent.
    from_ = onComplete_->Calls().size();
    // There is no WaitIdle here on purpose: the completion has to be recorded by the time Search
    // returns, so waiting would hide a cached answer that came late.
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
    // One entry for three journeys and one for five; the repeated search added none.
    EXPECT_EQ(loader_->Cache().Count(), 2);
}

// Each row gives a literal piece of the query, so these rows, unlike those built with Encoded, fix
// the bytes themselves.
TEST_F(RailLoaderTest, NamesAndDaysAsTheQueryCarriesThem) {
    Start();
    // A date without a day is sent as day=0. Names go as CP932 bytes: half-width kana take one
    // byte each, a space becomes "+", and @ * - . _ stay as they are. Both bytes of a two-byte
    // character are escaped, even when the second is a plain letter: 駅 is 89 77 and goes as
    // %89%77, not %89w. The hex digits are lower case.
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
        // Search accepts a name the service does not know, since only the service can tell; the -7
        // comes later through OnComplete.
        ASSERT_EQ(Search(Cond(c.from, stations_[2], 2, c.day).Get()), 0);
        WaitIdle();
        EXPECT_EQ(Completions(), (std::vector<std::string>{c.completion}));
        // The rows differ in station or day, so none is answered from the cache and the last
        // logged search is this row's own.
        const std::string target = Searches().back().target;
        EXPECT_NE(target.find(c.part), std::string::npos) << target;
    }
}

// A refused search must leave no trace: no running flag, no completion and no request.
TEST_F(RailLoaderTest, RefusalsBeforeAnyRequest) {
    Start();
    const std::u16string a = stations_[0], b = stations_[1];
    // -1 is a missing or unusable part, -8 a name that cannot be encoded, -2 a query that is too
    // long as a whole. In the last row each name is 120 characters of two bytes, 720 characters
    // once escaped; neither is refused alone, but the two together make 1440 and the URL is too
    // long.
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
    // Calling with no argument is not a script error; it returns -1 like an empty condition.
    EXPECT_EQ(CallName(loader_.Get(), u"Search", {}, &r), S_OK);
    EXPECT_EQ(Text(r), "-1");
    EXPECT_EQ(Search(net_.Get()), -1);  // not a rail condition
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_TRUE(Completions().empty());
    EXPECT_TRUE(Searches().empty());
}

// Mode picks what the service answers, fault disturbs the HTTP exchange below that, and key is the
// access key sent. An HTTP error reaches OnComplete as its own positive status, while the loader's
// own codes are negative. A body that breaks off gives the same -5 as one that cannot be read.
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
        // A fault stays set until it is cleared, so the one from the row before has to go first.
        // The mode likewise stays, and is set anew in each row.
        ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&clear"));
        if (*c.fault) {
            ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&" + c.fault));
        }
        ASSERT_EQ(Get(*standin_, std::string("/__rail?mode=") + c.mode).substr(0, 12), "HTTP/1.1 200");
        // The loader already exists here, so this also shows that the key is taken from the frame
        // for each search and not kept from the loader's start.
        net_->SetProperty(u"Key", com::Variant(text::Utf8ToUtf16(c.key)));
        com::Ptr<CRailCond> cond = Cond(stations_[0], stations_[3]);
        // The second round repeats the same condition. Had the first failure been cached, the
        // completion would look the same, but the request count would not grow.
        for (int round = 0; round < 2; ++round) {
            from_ = onComplete_->Calls().size();
            const size_t before = Searches().size();
            ASSERT_EQ(Search(cond.Get()), 0);
            WaitIdle();
            EXPECT_EQ(Completions(), (std::vector<std::string>{c.completion}));
            EXPECT_EQ(Searches().size(), before + 1);  // never cached
        }
    }
    // 13 rows of two searches each, and not one entry.
    EXPECT_EQ(loader_->Cache().Count(), 0);
    // The key goes as the query's last part.
    EXPECT_NE(Searches().back().target.find("&access_key=velora-demo"), std::string::npos);
}

// Cancelling has to be finished when Cancel returns: both flags read 0 before the loop has turned
// again.
TEST_F(RailLoaderTest, CancelInAStallCallsOnCompleteCancelOnce) {
    Start({std::string(kPath) + "?stall=3000"});
    ASSERT_EQ(Search(Cond(stations_[0], stations_[1]).Get()), 0);
    // Follows Search directly, with no loop turn between, so the search is certain to be still
    // open.
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);
    EXPECT_EQ(Flag(u"Exec"), "0");
    EXPECT_EQ(Flag(u"CancelExec"), "0");
    EXPECT_EQ(CallName(loader_.Get(), u"Cancel"), S_OK);  // nothing runs: nothing happens
    Idle(400);
    // Two Cancel calls, one event without arguments. Idle ran before this check so that a second
    // event or a late OnComplete would have been recorded.
    EXPECT_EQ(frame_.Calls("OnCompleteCancel"), (std::vector<std::string>{"OnCompleteCancel()"}));
    EXPECT_TRUE(Completions().empty());
    EXPECT_EQ(loader_->Cache().Count(), 0);
}

// The station searches through the same service.
class StationLoaderTest : public RailLoaderTest {
protected:
    // A template because the two station loaders are separate classes. They report to the same
    // callbacks as loader_, so Completions and from_ work for them unchanged.
    template <class L>
    void Prepare(L* loader) {
        loader->SetFrame(frame_.Dispatch());
        com::Variant f(static_cast<IDispatch*>(onComplete_.Get()));
        ASSERT_EQ(com::DispPtr(loader).PutPropertyByName(u"OnComplete", &f), S_OK);
        com::Variant c(static_cast<IDispatch*>(onCancel_.Get()));
        ASSERT_EQ(com::DispPtr(loader).PutPropertyByName(u"OnCompleteCancel", &c), S_OK);
    }
    // WaitIdle looks at loader_, which is idle in these tests; this one waits for the loader it is
    // given.
    template <class L>
    void Wait(L* loader) {
        bool expired = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) expired = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 30000);
        loop::RunModal([&] { return expired || !loader->Exec(); });
        ASSERT_FALSE(expired) << "the search did not end";
        loop::Pump();
    }
    int32_t Call(IDispatch* loader, std::vector<com::Variant> args) {
        com::Variant r;
        EXPECT_EQ(CallName(loader, u"Search", args, &r), S_OK);
        return com::ToI4(r);
    }
    // The last completion's result as "name:distance" rows.
    std::vector<std::string> Result() const {
        const auto& c = onComplete_->Calls().back();
        std::vector<std::string> rows;
        // A null result gives no rows, so comparing with an expected list fails plainly instead of
        // reading a missing object.
        if (c.args.size() != 2 || c.args[1].vt != VT_DISPATCH) return rows;
        com::Variant n;
        EXPECT_EQ(CallName(c.args[1].pdispVal, u"Count", {}, &n, DISPATCH_PROPERTYGET), S_OK);
        for (int32_t i = 0; i < com::ToI4(n); ++i) {
            com::Variant item, name, d;
            // Count and Item are read through the script interface, as the page reads them, with
            // indexes from 0.
            EXPECT_EQ(CallName(c.args[1].pdispVal, u"Item", {com::Variant(i)}, &item, DISPATCH_PROPERTYGET), S_OK);
            CallName(item.pdispVal, u"Name", {}, &name, DISPATCH_PROPERTYGET);
            CallName(item.pdispVal, u"Distance", {}, &d, DISPATCH_PROPERTYGET);
            rows.push_back(Text(name) + ":" + Text(d));
        }
        return rows;
    }
    IDispatch* LastResult() const {
        const auto& c = onComplete_->Calls().back();
        return c.args.size() == 2 && c.args[1].vt == VT_DISPATCH ? c.args[1].pdispVal : nullptr;
    }
    // Counts requests of one act. Start itself sends a locatelocate, so tests of that act compare
    // with a count taken beforehand.
    std::vector<standin::testing::LoggedRequest> Acts(const char* act) const {
        std::vector<standin::testing::LoggedRequest> out;
        for (auto& r : standin_->RequestsFor(kPath))
            if (r.target.find(std::string("?act=") + act + "&") != std::string::npos) out.push_back(r);
        return out;
    }
};

// The loader's radius is in units of 100 m, so 5 means 500 m. The service may name stations
// farther away, and the loader has to drop them by its own distance.
TEST_F(StationLoaderTest, StationsAroundAPositionWithinTheRadius) {
    Start();
    com::Ptr<vlncomproute::CRailStRoundLoader> loader = vlncomproute::CRailStRoundLoader::Make();
    Prepare(loader.Get());
    const auto& first = positions_[0];
    const size_t before = Acts("locatelocate").size();
    ASSERT_EQ(Call(loader.Get(), {com::Variant(first.longitude), com::Variant(first.latitude), com::Variant(5)}), 0);
    Wait(loader.Get());
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0], "0,[object]");
    const auto requests = Acts("locatelocate");
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target,
              std::string(kPath) + "?act=locatelocate&east=" + vlncomproute::StationQueryPosition(first.longitude) +
                  "&north=" + vlncomproute::StationQueryPosition(first.latitude) +
                  "&radius=5&ret_num=20&access_key=velora-demo");
    // Every station the service named within 500 m, nearest first with its distance; none beyond.
    const std::string listed = Body(Get(*standin_, requests.back().target));
    std::vector<vlncomproute::StationLine> all;
    ASSERT_EQ(vlncomproute::ParseStationAnswer(listed, vlncomproute::StationAct::kRound, &all), 0);
    std::vector<std::string> expected;
    for (const auto& s : all) {
        const double d = core::MeasureDistance(first.longitude, first.latitude, s.longitude, s.latitude);
        // The distance is cut to whole metres, but the limit is tested before the cut: a station
        // at 500.4 m is out although it would read 500.
        if (d <= 500.0) expected.push_back(text::Utf16ToUtf8(s.name) + ":" + std::to_string(static_cast<int>(d)));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Result(), expected);
    EXPECT_EQ(Result()[0], text::Utf16ToUtf8(first.name) + ":0");

    // The same key: the same container, before Search returns; nothing sent.
    IDispatch* container = LastResult();
    // Counted again, because the direct Get above repeated the loader's query and was logged as
    // well.
    const size_t asked = Acts("locatelocate").size();
    from_ = onComplete_->Calls().size();
    ASSERT_EQ(Call(loader.Get(), {com::Variant(first.longitude), com::Variant(first.latitude), com::Variant(5)}), 0);
    EXPECT_FALSE(loader->Exec());
    // The same object, not an equal one: a cached answer hands out the container made the first
    // time.
    EXPECT_EQ(LastResult(), container);
    EXPECT_EQ(Acts("locatelocate").size(), asked);

    // A point with stations listed by the service but none within the radius: status 1.
    bool found = false;
    // Walks east from the first station in steps of 2560 units, 10 seconds of longitude, until the
    // service lists stations that all lie beyond 500 m. A point with an empty list will not do:
    // "nodata" gives status 1 as well, and the loader's own filter would go untested.
    for (int32_t step = 1; step < 40 && !found; ++step) {
        const int32_t lon = first.longitude + step * 2560, lat = first.latitude;
        const std::string q = std::string(kPath) + "?act=locatelocate&east=" + vlncomproute::StationQueryPosition(lon) +
                              "&north=" + vlncomproute::StationQueryPosition(lat) + "&radius=5&ret_num=20&access_key=velora-demo";
        std::vector<vlncomproute::StationLine> near;
        if (vlncomproute::ParseStationAnswer(Body(Get(*standin_, q)), vlncomproute::StationAct::kRound, &near) != 0 ||
            near.empty())
            continue;
        bool inside = false;
        for (const auto& s : near)
            inside = inside || core::MeasureDistance(lon, lat, s.longitude, s.latitude) <= 500.0;
        if (inside) continue;
        found = true;
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Call(loader.Get(), {com::Variant(lon), com::Variant(lat), com::Variant(5)}), 0);
        Wait(loader.Get());
        EXPECT_EQ(Completions(), (std::vector<std::string>{"1,null"}));
    }
    // Without this the test would pass with the status 1 check never reached.
    EXPECT_TRUE(found) << "no point with stations only beyond 500 m";

    // Refused before any request.
    const size_t sent = standin_->RequestsFor(kPath).size();
    EXPECT_EQ(Call(loader.Get(), {com::Variant(-1), com::Variant(1), com::Variant(5)}), -1);
    EXPECT_EQ(Call(loader.Get(), {com::Variant(1), com::Variant(1), com::Variant(-5)}), -1);
    EXPECT_EQ(Call(loader.Get(), {com::Variant(1), com::Variant(1)}), -1);
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), sent);
    // Only the first search's container is kept; the search that ended with status 1 left no
    // entry.
    EXPECT_EQ(loader->CacheCount(), 1);
}

TEST_F(StationLoaderTest, StationsByName) {
    Start();
    com::Ptr<vlncomproute::CRailStationLoader> loader = vlncomproute::CRailStationLoader::Make();
    Prepare(loader.Get());
    ASSERT_EQ(Call(loader.Get(), {com::Variant(stations_[1])}), 0);
    Wait(loader.Get());
    EXPECT_EQ(Completions(), (std::vector<std::string>{"0,[object]"}));
    // A search by name has no position to measure from, so the distance is empty rather than 0.
    EXPECT_EQ(Result(), (std::vector<std::string>{text::Utf16ToUtf8(stations_[1]) + ":empty"}));
    EXPECT_EQ(Acts("stationlocate").back().target,
              std::string(kPath) + "?act=stationlocate&from=" + Encoded(stations_[1]) +
                  "&ret_num=20&access_key=velora-demo");
    IDispatch* container = LastResult();
    ASSERT_EQ(Call(loader.Get(), {com::Variant(stations_[1])}), 0);
    EXPECT_EQ(LastResult(), container);
    // No count beforehand is needed here, as Start sends no stationlocate.
    EXPECT_EQ(Acts("stationlocate").size(), 1u);

    // Long names are sent cut to 80 bytes (a lead byte left alone is dropped).
    std::string forty;
    // 東 is the two bytes 93 8c in CP932, so forty of them fill the 80 bytes exactly. With "A" in
    // front, 39 of them make 79 bytes and the 80th would be the first half of the next, which is
    // left out: hence one group of six characters fewer. The "&ret_num" in the search below
    // follows the name directly, so a stray "%93" would not match.
    for (int i = 0; i < 40; ++i) forty += "%93%8c";
    const struct {
        std::u16string name;
        std::string from;
    } cuts[] = {
        {std::u16string(50, u'東'), forty},
        {u"A" + std::u16string(50, u'東'), "A" + forty.substr(0, forty.size() - 6)},
    };
    for (const auto& c : cuts) {
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Call(loader.Get(), {com::Variant(c.name)}), 0);
        Wait(loader.Get());
        EXPECT_EQ(Completions(), (std::vector<std::string>{"-7,null"}));
        EXPECT_NE(Acts("stationlocate").back().target.find("?act=stationlocate&from=" + c.from + "&ret_num=20&"),
                  std::string::npos);
    }
    const size_t sent = standin_->RequestsFor(kPath).size();
    EXPECT_EQ(Call(loader.Get(), {com::Variant(u"")}), -1);
    EXPECT_EQ(Call(loader.Get(), {}), -1);
    // The code for a name without a CP932 form is -9 here but -8 in the journey search; in this
    // loader -8 is what the "countover" answer gives.
    EXPECT_EQ(Call(loader.Get(), {com::Variant(u"\U0001F600")}), -9);
    EXPECT_FALSE(loader->Exec());
    EXPECT_EQ(standin_->RequestsFor(kPath).size(), sent);
}

// The two loaders read the same answer differently. "nodata" is an ordinary outcome, 1, for a
// position but -5 for a name, while "notfound" and "countover" have codes of their own only in the
// name search. An empty body is -6 in both, where the journey search gives -5.
TEST_F(StationLoaderTest, EachFaultReachesOnCompleteUncached) {
    const struct {
        const char* mode;
        const char* fault;
        const char* round;
        const char* name;
    } cases[] = {
        {"param", "", "-1,null", "-1,null"},
        {"nodata", "", "1,null", "-5,null"},
        {"notfound", "", "-5,null", "-7,null"},
        {"countover", "", "-5,null", "-8,null"},
        {"html", "", "-5,null", "-5,null"},
        {"garbage", "", "-5,null", "-5,null"},
        {"empty", "", "-6,null", "-6,null"},
        {"answer", "status=404", "404,null", "404,null"},
    };
    Start();
    com::Ptr<vlncomproute::CRailStRoundLoader> round = vlncomproute::CRailStRoundLoader::Make();
    com::Ptr<vlncomproute::CRailStationLoader> byName = vlncomproute::CRailStationLoader::Make();
    Prepare(round.Get());
    Prepare(byName.Get());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.fault);
        ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&clear"));
        if (*c.fault) {
            ASSERT_TRUE(standin_->SetFault(std::string("path=") + kPath + "&" + c.fault));
        }
        ASSERT_EQ(Get(*standin_, std::string("/__rail?mode=") + c.mode).substr(0, 12), "HTTP/1.1 200");
        from_ = onComplete_->Calls().size();
        ASSERT_EQ(Call(round.Get(), {com::Variant(positions_[0].longitude), com::Variant(positions_[0].latitude),
                                     com::Variant(30)}),
                  0);
        // The first search ends before the second starts, which fixes the order of the two
        // completions compared below.
        Wait(round.Get());
        ASSERT_EQ(Call(byName.Get(), {com::Variant(stations_[0])}), 0);
        Wait(byName.Get());
        EXPECT_EQ(Completions(), (std::vector<std::string>{c.round, c.name}));
    }
    // Each row repeats the same position and name, so a cached failure would also have shown up as
    // the previous row's status.
    EXPECT_EQ(round->CacheCount(), 0);
    EXPECT_EQ(byName->CacheCount(), 0);
}

// The station loader keeps the same contract as the journey loader: idle once Cancel returns, one
// cancel event, no completion.
TEST_F(StationLoaderTest, CancelInAStall) {
    Start({std::string(kPath) + "?stall=3000"});
    com::Ptr<vlncomproute::CRailStationLoader> loader = vlncomproute::CRailStationLoader::Make();
    Prepare(loader.Get());
    ASSERT_EQ(Call(loader.Get(), {com::Variant(stations_[0])}), 0);
    EXPECT_EQ(CallName(loader.Get(), u"Cancel"), S_OK);
    EXPECT_FALSE(loader->Exec());
    EXPECT_FALSE(loader->CancelExec());
    Idle(400);
    EXPECT_EQ(frame_.Calls("OnCompleteCancel"), (std::vector<std::string>{"OnCompleteCancel()"}));
    EXPECT_TRUE(Completions().empty());
}

TEST(RailUrl, RailMethodReplacesTheDefault) {
    vln::testing::ScratchUserEnv env("rail-url");
    ASSERT_TRUE(env.ok());
    // Read before the key is created: with no value at all the built-in address is used.
    EXPECT_EQ(vlncomproute::ReadRailUrl(), vlncomproute::kDefaultRailUrl);
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlncomproute::kComplexRouteKey, &key),
              reg::Status::kOk);
    key.SetString(u"RailMethod", u"127.0.0.1:8080/cgi-bin/x.cgi");
    EXPECT_EQ(vlncomproute::ReadRailUrl(), u"http://127.0.0.1:8080/cgi-bin/x.cgi");
    // Overwrites the good value, so getting the default back shows that the long one was refused
    // and the earlier one not remembered. It shows that 261 characters are too many, not where the
    // limit lies.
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
    // The two heading lines are 14 and 3 bytes long, newlines included, so the first station
    // starts at byte 17.
    ASSERT_EQ(near.substr(0, 17), "wraprail 1.00\nOK\n") << near;
    const std::string first = near.substr(17, near.find('\n', 17) - 17);
    // "<name> 北緯 d.m.s.f） 東経 d.m.s.f）"
    EXPECT_NE(first.find(" \x96\x6b\x88\xdc "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 2), "\x81\x6a");
    size_t lines = 0;
    for (char ch : near) lines += ch == '\n';
    // Two heading lines and the three stations asked for by ret_num=3, each ended by a newline.
    EXPECT_EQ(lines, 2u + 3u);
    // The name ends at the first plain space. It is still in the service's CP932 bytes, so it is
    // escaped with EncodeStationBytes, with no conversion to UTF-16 and back.
    const std::string name = first.substr(0, first.find(' '));
    const std::string byName = Body(Get(standin, std::string(kPath) + "?act=stationlocate&from=" +
                                                     [&] {
                                                         std::string e;
                                                         vlncomproute::EncodeStationBytes(name, &e);
                                                         return e;
                                                     }() + "&ret_num=20&access_key=velora-demo"));
    // Asking by name has to return the very line that the position search gave, and no other
    // station.
    EXPECT_EQ(byName, "wraprail 1.00\nOK\n" + first + "\n");
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=stationlocate&from=zz&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nstation name is not found\n");
    // A well-formed position with nothing around it and a position that cannot be read, as in the
    // next check, are different errors; the loaders turn their texts into different codes.
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=locatelocate&east=1.0.0.0&north=1.0.0.0&radius=5"
                                                     "&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nData Not found\n");
    EXPECT_EQ(Body(Get(standin, std::string(kPath) + "?act=locatelocate&east=x&north=1.0.0.0&radius=5"
                                                     "&ret_num=20&access_key=velora-demo")),
              "wraprail 1.00\nERROR\nParameter Error\n");
    // An unknown mode is refused, so a misspelled mode in the fault tables stops at their check
    // for 200 instead of quietly testing the mode set before.
    EXPECT_EQ(Get(standin, "/__rail?mode=bogus").substr(0, 12), "HTTP/1.1 400");
}

}  // namespace
