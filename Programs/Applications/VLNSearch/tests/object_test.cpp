// The search object against the stand-in search service, on a test frame that records the
// StartProcess and StopProcess calls and the pages' callbacks in order.
#include <gtest/gtest.h>

#include <memory>

#include <fstream>
#include <sstream>

#include "Programs/Applications/VLNSearch/Readers.h"
#include "Programs/Applications/VLNSearch/SearchObject.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "core/Distance.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnsearch {
namespace {

using searchtest::At;
using searchtest::Count;
using searchtest::Prop;
using searchtest::TestFrame;
using standin::testing::StandinProcess;

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLWSearch";
const char kKeywordPath[] = "/Velora-X/srch-bin/vlxsearch.cgi";

// SetUp makes no search object, so each test calls Start first, with the faults it wants the
// service to show. Requests are asynchronous: a call returns a start status, WaitIdle runs the
// loop until the request has ended, and frame_.log then holds the process calls and callbacks in
// the order they came.
class SearchObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(loop::Init()); }

    void SetUp() override { ASSERT_TRUE(env_.ok()); }

    // Cancel comes before DisconnectFrame, so that a request a test left running still sends its
    // StopProcess to the frame. Only then can the two counters be compared.
    void TearDown() override {
        if (obj_) {
            obj_->Cancel();
            Call(u"DisconnectFrame");
        }
        obj_ = nullptr;
        // One StopProcess for every StartProcess, never one too many.
        EXPECT_EQ(frame_.starts, frame_.stops);
        EXPECT_FALSE(frame_.underflow);
    }

    void Start(std::vector<std::string> faults = {}, std::vector<std::string> settings = {},
               uint32_t deleteTemporaryFile = 1) {
        standin_ = std::make_unique<StandinProcess>(std::move(faults), std::move(settings));
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        reg::Key key;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kSettingsKey, &key), reg::Status::kOk);
        const std::string host = "127.0.0.1:" + std::to_string(standin_->port());
        key.SetString(u"SearchHost", text::Utf8ToUtf16(host));
        key.SetDword(u"DeleteTemporaryFile", deleteTemporaryFile);
        obj_ = com::Make<CVLNSearchObject>();
        ASSERT_TRUE(obj_);
        com::Variant frame(frame_.Dispatch());
        Call(u"ConnectFrame", {frame});
        // The order of these entries must match names below, since the loop pairs them by index.
        // Tests rely on it too: on_[0] is OnComplete, on_[3] OnCompleteCancel and on_[4]
        // OnCompDownload.
        on_.push_back(frame_.Callback("OnComplete"));
        on_.push_back(frame_.Callback("OnCompViewSearch"));
        on_.push_back(frame_.Callback("OnCompViewCount"));
        on_.push_back(frame_.Callback("OnCompleteCancel"));
        on_.push_back(frame_.Callback("OnCompDownload"));
        const char16_t* names[] = {u"OnComplete", u"OnCompViewSearch", u"OnCompViewCount",
                                   u"OnCompleteCancel", u"OnCompDownload"};
        for (size_t i = 0; i < 5; ++i) Put(names[i], on_[i].Get());
        // ConnectFrame has already logged its Advise; clearing lets tests compare the log from
        // their first request on.
        frame_.log.clear();
    }

    // Calls a script name with arguments in source order; answers the result.
    com::Variant Call(const char16_t* name, std::vector<com::Variant> args = {},
                      WORD flags = DISPATCH_METHOD, HRESULT* hr = nullptr) {
        com::DispPtr obj(obj_->Dispatch());
        DISPID id = 0;
        EXPECT_EQ(obj.GetIDOfName(name, &id), S_OK) << searchtest::Utf8(name);
        std::vector<VARIANT> rg(args.size());
        // Invoke takes arguments last first, so the first argument lands in the last slot. The
        // copies own nothing, and args outlives the Invoke.
        for (size_t i = 0; i < args.size(); ++i) rg[args.size() - 1 - i] = args[i];
        DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
        com::Variant result;
        // The HRESULT reaches only a caller that passes hr; the others judge by the returned
        // Variant alone.
        const HRESULT r = obj->Invoke(id, IID_NULL, 0, flags, &dp, &result, nullptr, nullptr);
        if (hr) *hr = r;
        return result;
    }
    // A property put passes the new value as a named argument with the id DISPID_PROPERTYPUT,
    // hence one argument and one named id.
    void Put(const char16_t* name, IDispatch* value) {
        com::DispPtr obj(obj_->Dispatch());
        DISPID id = 0;
        ASSERT_EQ(obj.GetIDOfName(name, &id), S_OK);
        com::Variant v(value);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS dp{&v, &named, 1, 1};
        ASSERT_EQ(obj->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
                  S_OK);
    }
    // Reads a list property and returns null when it holds no object, which tests use to check
    // that a search left no list. The cast relies on the object behind IContainer being a
    // core::CContainer. Release gives back the reference QueryInterface added, while out holds its
    // own.
    com::Ptr<core::CContainer> List(const char16_t* name) {
        com::Variant v = Call(name, {}, DISPATCH_PROPERTYGET);
        if (v.vt != VT_DISPATCH || !v.pdispVal) return nullptr;
        com::Ptr<core::CContainer> out;
        IContainer* c = nullptr;
        if (SUCCEEDED(v.pdispVal->QueryInterface(IID_IContainer, reinterpret_cast<void**>(&c)))) {
            out = static_cast<core::CContainer*>(c);
            c->Release();
        }
        return out;
    }

    // Runs the message loop until Exec turns false. The guard window's timer ends the wait after
    // 60000 ms, so a request that hangs fails the test instead of blocking it. The assertion
    // leaves only this function; the calling test goes on.
    void WaitIdle() {
        bool expired = false;
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) expired = true;
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 60000);
        loop::RunModal([&] { return expired || !obj_->Exec(); });
        ASSERT_FALSE(expired) << "the request did not end";
        // Handles what is still queued once Exec has turned false, before the test reads the log.
        loop::Pump();
    }

    // Returns the start status: 0 when a request is under way, negative when it was refused. The
    // outcome of the search itself comes later through OnComplete. Position and radius default to
    // -1, for searches that give no place, and the last two arguments are empty arrays.
    int32_t Keyword(std::u16string_view text, int32_t type, int32_t lon = -1, int32_t lat = -1,
                    int32_t radius = -1) {
        auto none = vln::testing::MakeArray({});
        return Call(u"KeywordSearch",
                    {com::Variant(text), com::Variant(type), com::Variant(lon), com::Variant(lat),
                     com::Variant(radius), com::Variant(static_cast<IDispatch*>(none.Get())),
                     com::Variant(static_cast<IDispatch*>(none.Get()))})
            .lVal;
    }

    // Only writes the file; XMLLoad must follow before the version is sent with a search.
    // Spot-name searches need this, because without a list the service answers them with status 5.
    // The text is plain ASCII, so the bytes also hold as Shift_JIS.
    void WriteGenreCopy(const std::string& version) {
        std::ofstream(obj_->Genres().UserPath(), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><gl><Version>" << version
            << "</Version><g name=\"a\" code=\"01\"/></gl>";
    }

    using Log = std::vector<std::string>;

    vln::testing::ScratchUserEnv env_{"search"};
    std::unique_ptr<StandinProcess> standin_;
    TestFrame frame_;
    std::vector<com::Ptr<vln::testing::CScriptObject>> on_;
    // Declared last and so destroyed first, before the frame and the callbacks it has been given.
    com::Ptr<CVLNSearchObject> obj_;
};

// Walks through the whole recovery: a search refused for its old list, the download, the load of
// the new copy, and the same search again, which now succeeds.
TEST_F(SearchObjectTest, StaleGenreListDownloadAndSearchAgain) {
    Start();
    // No genre list: the version sent is "0", which the service calls out of date.
    EXPECT_EQ(Keyword(u"", kKeywordSpotName), 0);
    // Exec is a 16-bit value (VT_I2), so it is read from iVal, not lVal.
    EXPECT_EQ(Call(u"Exec", {}, DISPATCH_PROPERTYGET).iVal, 1);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:5", "StopProcess"}));
    EXPECT_FALSE(List(u"SearchResult"));
    EXPECT_EQ(Call(u"XMLLoad").lVal, -11);

    frame_.log.clear();
    EXPECT_EQ(Call(u"Download").lVal, 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnCompDownload:0", "StopProcess"}));
    // The download released the list; the next load reads the new copy.
    com::Variant none = Call(u"GenreList", {com::Variant(u""), com::Variant(u"")},
                             DISPATCH_PROPERTYGET);
    EXPECT_TRUE(none.vt != VT_DISPATCH || !none.pdispVal);
    EXPECT_EQ(Call(u"XMLLoad").lVal, 0);
    EXPECT_EQ(obj_->Genres().Version(), "2025.12");
    com::Variant top = Call(u"GenreList", {com::Variant(u""), com::Variant(u"")},
                            DISPATCH_PROPERTYGET);
    ASSERT_EQ(top.vt, VT_DISPATCH);
    EXPECT_EQ(com::ToI4(Prop(top.pdispVal, u"Count")), 5);

    frame_.log.clear();
    EXPECT_EQ(Keyword(u"", kKeywordSpotName), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:0", "StopProcess"}));
    com::Ptr<core::CContainer> result = List(u"SearchResult");
    EXPECT_GT(Count(result.Get()), 0);

    // The spot-name requests: header order, credentials and the version sent.
    const auto requests = standin_->RequestsFor(kKeywordPath);
    // The download goes to another path, so only the two searches are counted here: index 0 went
    // out before the download, index 1 after it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("&GenreCodeVer=0"), std::string::npos);
    EXPECT_NE(requests[1].body.find("&GenreCodeVer=2025.12"), std::string::npos);
    std::vector<std::string> names;
    // Collects the known headers in the order they arrived; other header lines are passed over.
    for (const std::string& line : requests[1].header_lines) {
        const std::string name = line.substr(0, line.find(':'));
        for (const char* n : {"Accept", "Accept-Language", "Authorization", "Cache-Control",
                              "Pragma", "Content-Type", "User-Agent"}) {
            if (name == n) names.push_back(name);
        }
        EXPECT_EQ(line.find("dmVsb3"), std::string::npos) << "credentials in the log";
    }
    const Log order{"Accept", "Accept-Language", "Authorization", "Cache-Control", "Pragma",
                    "Content-Type"};
    std::vector<std::string> ours;
    // User-Agent may stand anywhere, so it is taken out before the order is compared and only its
    // presence is checked below.
    for (const auto& n : names) {
        if (n != "User-Agent") ours.push_back(n);
    }
    EXPECT_EQ(ours, order);
    EXPECT_NE(std::find(names.begin(), names.end(), "User-Agent"), names.end());
}

TEST_F(SearchObjectTest, PagesMayStartTheNextRequestFromACallback) {
    Start();
    // As the result page does on status 5: download from inside OnComplete, then search again
    // from inside OnCompDownload.
    on_[0] = frame_.Callback("OnComplete", [this] {
        // The entry is already in the log when the hook runs. The check keeps the final
        // OnComplete:0 from starting another download, which would make the chain go round again.
        if (frame_.log.back() == "OnComplete:5") {
            EXPECT_EQ(Call(u"Download").lVal, 0);
        }
    });
    on_[4] = frame_.Callback("OnCompDownload", [this] {
        // Storing a download releases the loaded list, so it must be loaded again before the
        // search can send the new version.
        EXPECT_EQ(Call(u"XMLLoad").lVal, 0);
        EXPECT_EQ(Keyword(u"", kKeywordSpotName), 0);
    });
    Put(u"OnComplete", on_[0].Get());
    Put(u"OnCompDownload", on_[4].Get());
    EXPECT_EQ(Keyword(u"", kKeywordSpotName), 0);
    // One wait for each request of the chain: search, download, search. If a wait already covered
    // the next request, the condition of the following one is met from the start.
    for (int i = 0; i < 3; ++i) WaitIdle();
    // The next request starts inside the callback, before the finished one sends its StopProcess.
    // So the download's StartProcess precedes the first search's StopProcess, and the count of
    // running processes goes 1, 2, 1, 2, 1, 0 without touching zero in between.
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:5", "StartProcess", "StopProcess",
                               "OnCompDownload:0", "StartProcess", "StopProcess", "OnComplete:0",
                               "StopProcess"}));
}

TEST_F(SearchObjectTest, KeywordTextTravelsAsIso2022Jp) {
    Start();
    // Gives the search a current version, so that the service answers with spots instead of status
    // 5.
    WriteGenreCopy("2025.12");
    ASSERT_EQ(Call(u"XMLLoad").lVal, 0);
    // A shop name of the sample region, found by part of it.
    EXPECT_EQ(Keyword(u"ノルビック石油", kKeywordSpotName), 0);
    WaitIdle();
    com::Ptr<core::CContainer> result = List(u"SearchResult");
    ASSERT_GT(Count(result.Get()), 0);
    for (LONG i = 0; i < Count(result.Get()); ++i) {
        const std::u16string name = com::ToStr(Prop(At(result.Get(), i).Get(), u"Name"));
        // rfind with position 0 tests only the start of the string, so this checks that the name
        // begins with the search text.
        EXPECT_EQ(name.rfind(u"ノルビック石油", 0), 0u) << searchtest::Utf8(name);
    }
    const auto requests = standin_->RequestsFor(kKeywordPath);
    ASSERT_EQ(requests.size(), 1u);
    // These are the percent-encoded bytes ESC $ B, with which ISO-2022-JP switches to two-byte
    // Japanese characters.
    EXPECT_NE(requests[0].body.find("Name=%1B%24%42"), std::string::npos);
    // A postal code, digits only.
    EXPECT_EQ(Keyword(u"140-1000", kKeywordPostalCode), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log.back(), "StopProcess");
    EXPECT_EQ(frame_.log[frame_.log.size() - 2], "OnComplete:0");
    EXPECT_EQ(Count(List(u"SearchResult").Get()), 1);
    // The hyphen of 140-1000 is dropped. The & in the pattern makes sure that nothing follows the
    // seven digits. Index 1 is the second keyword request of this test.
    EXPECT_NE(standin_->RequestsFor(kKeywordPath)[1].body.find("POSTAL=1401000&"),
              std::string::npos);
}

TEST_F(SearchObjectTest, AnswerStatusesReachThePage) {
    Start();
    struct Case {
        const char* program;
        const char* forced;
        int32_t status;
    };
    // Each program has its own mapping, so the same service status can reach the page as different
    // numbers: 400 becomes -6 for a keyword search but -8 for an area search, and 500 becomes -7
    // and -6. Unreadable and oversized answers count as -8.
    const Case cases[] = {
        {"keyword", "204", 1},    {"keyword", "413", 2},   {"keyword", "400", -6},
        {"keyword", "500", -7},   {"keyword", "-400", -8}, {"keyword", "-500", -9},
        {"keyword", "-304", 5},   {"keyword", "broken", -8}, {"keyword", "huge", -8},
        {"keyword", "777", 1},  // an unknown status without a list: no data
         {"area", "400", -8},     {"area", "500", -6},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(standin_->RawExchange(std::string("GET /__search?program=") + c.program +
                                          "&status=" + c.forced +
                                          " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                        .find("200 OK") != std::string::npos);
        frame_.log.clear();
        int32_t started;
        if (std::string(c.program) == "keyword") {
            started = Keyword(u"x", kKeywordAddress);
        } else {
            started = Call(u"AreaSearch", {com::Variant(int32_t{8}), com::Variant(int32_t{1}),
                                           com::Variant(int32_t{1}), com::Variant(int32_t{1}),
                                           com::Variant(int32_t{5}), com::Variant()})
                          .lVal;
        }
        // The bad status shows only in the callback: the call itself has started a request and
        // returns 0.
        ASSERT_EQ(started, 0);
        WaitIdle();
        EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:" + std::to_string(c.status),
                                   "StopProcess"}))
            << c.program << " " << c.forced;
        // Removes the forced status again, so that it can't affect a later request to the same
        // program.
        standin_->RawExchange(std::string("GET /__search?program=") + c.program +
                              "&status=clear HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
}

TEST_F(SearchObjectTest, HttpFailuresAndBadCredentials) {
    // This fault is an HTTP status, not a status inside the answer. OnComplete then gets the
    // number unchanged, 500, where a 500 within a keyword answer gives -7.
    Start({std::string(kKeywordPath) + "?status=500"});
    EXPECT_EQ(Keyword(u"x", kKeywordAddress), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:500", "StopProcess"}));
    frame_.log.clear();
    // The key comes from the frame, so a wrong one set there makes the service refuse the request
    // with HTTP 401. The area search is used because the fault above applies to the keyword path
    // only.
    frame_.SetKey(u"intruder");
    auto genres = vln::testing::MakeArray({});
    EXPECT_EQ(Call(u"AreaSearch", {com::Variant(int32_t{9}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{1}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{5}),
                                   com::Variant(static_cast<IDispatch*>(genres.Get()))})
                  .lVal,
              0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:401", "StopProcess"}));
    // DeleteTemporaryFile 1: no copy of the answers is kept.
    frame_.SetKey(u"velora-demo");
    frame_.log.clear();
    EXPECT_EQ(Call(u"AreaSearch", {com::Variant(int32_t{8}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{1}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{5}), com::Variant()})
                  .lVal,
              0);
    WaitIdle();
    // Status 1 means an answer without data. The service has still answered, so there was
    // something that could have been copied.
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:1", "StopProcess"}));
    std::string path;
    ASSERT_TRUE(ReplyCopyPath(&path));
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(SearchObjectTest, RequestsThatCannotBeSentEndAtOnce) {
    Start();
    // Credentials that cannot be sent: the request is not opened.
    SearchSettings s = obj_->Settings();
    const SearchSettings good = s;
    // A user name of 300 characters makes the start fail with -4. StartProcess has been sent by
    // then, so StopProcess must follow, but no OnComplete comes: the return value is the only
    // report.
    s.serviceUser = std::u16string(300, u'u');
    obj_->SetSettings(s);
    EXPECT_EQ(Keyword(u"x", kKeywordAddress), -4);
    EXPECT_FALSE(obj_->Exec());
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "StopProcess"}));
    // Gives a callback that was wrongly queued the chance to show up in the log.
    loop::Pump();
    EXPECT_EQ(frame_.log.size(), 2u);  // nothing arrives later
    EXPECT_TRUE(standin_->RequestsFor(kKeywordPath).empty());
    // A bad address and a closed port end with the request error.
    struct Case {
        std::u16string url;
        const char* entry;
    };
    // Unlike the credentials above, these errors don't show at the start: the call returns 0 and
    // the callback brings -102 for an address that can't be used or -101 when the connection
    // fails.
    const Case cases[] = {
        {u"nonsense", "OnComplete:-102"},
        {u"http://127.0.0.1:" + text::Utf8ToUtf16(std::to_string(standin::testing::UnusedPort())) +
             u"/x",
         "OnComplete:-101"},
    };
    for (const Case& c : cases) {
        // Starts from the good settings each time, which also drops the overlong user name.
        s = good;
        s.keywordUrl = c.url;
        obj_->SetSettings(s);
        frame_.log.clear();
        EXPECT_EQ(Keyword(u"x", kKeywordAddress), 0);
        WaitIdle();
        EXPECT_EQ(frame_.log, (Log{"StartProcess", c.entry, "StopProcess"}));
    }
}

TEST_F(SearchObjectTest, ArgumentChecks) {
    Start();
    struct Case {
        int32_t type, lon, lat, radius, maximum, status;
    };
    // The checks run in a fixed order. With radius -5 and maximum 201 both values are bad, and -2
    // for the position or radius wins over -3 for the maximum. Types 6 and 11 give -1 although the
    // other values are valid.
    const Case cases[] = {
        {8, 1, 1, -1, 5, -2},  {8, -1, 1, 1, 5, -2},   {8, 1, 1, -5, 201, -2},  // before maximum
        {8, 1, 1, 1, 201, -3}, {8, 1, 1, 1, -1, -3},   {6, 1, 1, 1, 5, -1},
        {11, 1, 1, 1, 5, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(u"AreaSearch", {com::Variant(c.type), com::Variant(c.lon),
                                       com::Variant(c.lat), com::Variant(c.radius),
                                       com::Variant(c.maximum), com::Variant()})
                      .lVal,
                  c.status);
    }
    // Types outside the keyword range are refused in the same way, above it as well as below zero.
    EXPECT_EQ(Keyword(u"x", 7), -1);
    EXPECT_EQ(Keyword(u"x", -1), -1);
    // These refusals come before StartProcess, so the frame hears nothing, in contrast to the -4
    // case, which logs a start and a stop.
    EXPECT_TRUE(frame_.log.empty());
    EXPECT_FALSE(obj_->Exec());
    // 200 results may be asked for.
    EXPECT_EQ(Call(u"AreaSearch", {com::Variant(int32_t{8}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{1}), com::Variant(int32_t{1}),
                                   com::Variant(int32_t{200}), com::Variant()})
                  .lVal,
              0);
    WaitIdle();
}

TEST_F(SearchObjectTest, FuelStationsNearAPlaceHaveTheirDistances) {
    Start();
    // A place of the sample region: the first fuel station the service knows.
    auto genres = vln::testing::MakeArray({});
    const int32_t lon = 128771979, lat = 32845450;
    EXPECT_EQ(Call(u"AreaSearch", {com::Variant(int32_t{8}), com::Variant(lon), com::Variant(lat),
                                   com::Variant(int32_t{5000}), com::Variant(int32_t{50}),
                                   com::Variant(static_cast<IDispatch*>(genres.Get()))})
                  .lVal,
              0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnComplete:0", "StopProcess"}));
    com::Ptr<core::CContainer> result = List(u"SearchResult");
    ASSERT_GT(Count(result.Get()), 0);
    for (LONG i = 0; i < Count(result.Get()); ++i) {
        IDispatch* item = At(result.Get(), i).Get();
        const int32_t order = com::ToI4(Prop(item, u"Order"));
        // Order must be the distance from the searched point to the item, so it is worked out
        // again here from the item's own coordinates. The arguments go longitude first.
        EXPECT_EQ(order, static_cast<int32_t>(core::MeasureDistance(
                             lon, lat, com::ToI4(Prop(item, u"Longitude")),
                             com::ToI4(Prop(item, u"Latitude")))));
        // No result may lie beyond the radius that was asked for.
        EXPECT_LE(order, 5000);
    }
    const auto requests = standin_->RequestsFor("/Velora-X/rtc/wraprtc.cgi");
    ASSERT_EQ(requests.size(), 1u);
    // Compares the whole body, so the order of the fields counts as well. Type 8 is sent as
    // kind=gs, the radius as srange and the maximum as smax; latitude goes before longitude
    // although the script call takes them the other way round.
    EXPECT_EQ(requests[0].body, "kind=gs&ver=1&lat=32845450&lon=128771979&srange=5000&smax=50");
}

// ViewSearch tells by its return value how the answer comes: 0 means a request was started and a
// callback follows, 4 that the list was taken from the cache, and -10 that the cache knows the
// step has no data.
TEST_F(SearchObjectTest, HierarchyStepsAreCached) {
    Start();
    auto region = searchtest::MakeStringArray({u"3Dis"});
    auto none = vln::testing::MakeArray({});
    // A step of the district hierarchy (category 0).
    auto view = [&](int32_t step, IDispatch* levels) {
        return Call(u"ViewSearch", {com::Variant(int32_t{0}), com::Variant(step),
                                    com::Variant(levels), com::Variant()})
            .lVal;
    };
    EXPECT_EQ(view(0, region.Get()), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnCompViewSearch:0", "StopProcess"}));
    com::Ptr<core::CContainer> first = List(u"ViewList");
    EXPECT_EQ(Count(first.Get()), 4);  // prefectures 15 to 18
    EXPECT_EQ(com::ToStr(Prop(At(first.Get(), 0).Get(), u"code")), u"15");
    // The same step again: at once, from the cache, without a request or a callback.
    frame_.log.clear();
    // A page must not wait for a callback after this value, since the list is ready when the call
    // returns.
    EXPECT_EQ(view(0, region.Get()), 4);
    EXPECT_TRUE(frame_.log.empty());
    // The cache hands out the same list object, not a copy, so whatever changes it changes the
    // cached step too.
    EXPECT_EQ(List(u"ViewList").Get(), first.Get());
    EXPECT_EQ(standin_->RequestsFor("/Velora/srch-bin/hiersrch.cgi").size(), 1u);
    // A step without data (status 204) is cached too; its cached answer is empty.
    auto nowhere = searchtest::MakeStringArray({u"99"});
    EXPECT_EQ(view(1, nowhere.Get()), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnCompViewSearch:-10", "StopProcess"}));
    frame_.log.clear();
    // The status that first came through the callback is now the return value.
    EXPECT_EQ(view(1, nowhere.Get()), -10);
    EXPECT_TRUE(frame_.log.empty());
    // Stations of a line with a reading range; the level codes come back.
    auto line = searchtest::MakeStringArray({u"13", u"101"});
    // Category 1, step 2, with two level codes: 13 and 101.
    EXPECT_EQ(Call(u"ViewSearch", {com::Variant(int32_t{1}), com::Variant(int32_t{2}),
                                   com::Variant(static_cast<IDispatch*>(line.Get())),
                                   com::Variant(static_cast<IDispatch*>(none.Get()))})
                  .lVal,
              0);
    WaitIdle();
    com::Ptr<core::CContainer> stations = List(u"ViewList");
    ASSERT_GT(Count(stations.Get()), 0);
    const std::u16string name = com::ToStr(Prop(At(stations.Get(), 0).Get(), u"name"));
    EXPECT_EQ(name.back(), u'駅');
    com::Variant codes = Call(u"CodeList", {}, DISPATCH_PROPERTYGET);
    ASSERT_EQ(codes.vt, VT_DISPATCH);
    // The codes passed in come back as numbered properties, so l2 is the second entry of the
    // array, 101.
    EXPECT_EQ(com::ToI4(Prop(codes.pdispVal, u"l2")), 101);
}

// Counts differ from the searches in their order: StopProcess is sent before OnCompViewCount, so
// the page's callback runs when the process has already been reported as ended.
TEST_F(SearchObjectTest, CountsStopBeforeTheirCallbackAndAreCached) {
    Start();
    auto city = searchtest::MakeStringArray({u"13", u"13101"});
    auto count = [&] {
        return Call(u"GetViewCount", {com::Variant(int32_t{2}),
                                      com::Variant(static_cast<IDispatch*>(city.Get()))})
            .lVal;
    };
    EXPECT_EQ(count(), 0);
    WaitIdle();
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "StopProcess", "OnCompViewCount:0"}));
    const int32_t all = Call(u"AllCount", {}, DISPATCH_PROPERTYGET).lVal;
    EXPECT_GT(all, 0);
    com::Ptr<core::CContainer> counts = List(u"CountList");
    // AllCount must equal the sum of the c values of the listed entries, so neither can change
    // without the other.
    int32_t sum = 0;
    for (LONG i = 0; i < Count(counts.Get()); ++i)
        sum += com::ToI4(Prop(At(counts.Get(), i).Get(), u"c"));
    EXPECT_EQ(sum, all);
    frame_.log.clear();
    // As with ViewSearch, 4 marks a cached answer that brings no callback. AllCount has to be
    // valid at once, which is checked below.
    EXPECT_EQ(count(), 4);
    EXPECT_TRUE(frame_.log.empty());
    EXPECT_EQ(Call(u"AllCount", {}, DISPATCH_PROPERTYGET).lVal, all);
}

TEST_F(SearchObjectTest, CancelEndsTheRequestAtOnce) {
    // The stall holds the answer back, so the request is certain to be running when Cancel comes.
    Start({std::string(kKeywordPath) + "?stall=20000"});
    // Cancel with nothing running does nothing.
    Call(u"Cancel");
    EXPECT_TRUE(frame_.log.empty());
    EXPECT_EQ(Keyword(u"x", kKeywordAddress), 0);
    Call(u"Cancel");
    // No loop has run since the start, so Cancel itself must have made both calls before it
    // returned.
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnCompleteCancel", "StopProcess"}));
    EXPECT_FALSE(obj_->Exec());
    EXPECT_EQ(Call(u"CancelExec", {}, DISPATCH_PROPERTYGET).iVal, 0);
    // A new search cancels the running one first.
    frame_.log.clear();
    EXPECT_EQ(Keyword(u"x", kKeywordAddress), 0);
    EXPECT_EQ(Keyword(u"y", kKeywordAddress), 0);
    // The old request is closed completely, callback and StopProcess included, before the new one
    // sends its StartProcess. The second search is still running here, so the log ends without a
    // stop.
    EXPECT_EQ(frame_.log, (Log{"StartProcess", "OnCompleteCancel", "StopProcess", "StartProcess"}));
    // So does a bad type, which then answers -1; and the quit event.
    EXPECT_EQ(Keyword(u"x", 9), -1);
    // Four entries from before plus OnCompleteCancel and StopProcess. The refused search adds no
    // StartProcess of its own.
    EXPECT_EQ(frame_.log.size(), 6u);
    EXPECT_EQ(Keyword(u"x", kKeywordAddress), 0);
    Call(u"OnQuitApplication");
    EXPECT_FALSE(obj_->Exec());
    loop::Pump();
    // The colon matters: "OnComplete:" matches a normal completion but not the OnCompleteCancel
    // entries, which are expected here.
    for (const std::string& e : frame_.log) EXPECT_EQ(e.find("OnComplete:"), std::string::npos);
}

TEST_F(SearchObjectTest, ReplyCopyIsKeptWhenAsked) {
    // The last argument sets DeleteTemporaryFile to 0, which keeps a copy of the answer on disk.
    Start({}, {}, 0);
    WriteGenreCopy("2025.12");
    ASSERT_EQ(Call(u"XMLLoad").lVal, 0);
    EXPECT_EQ(Keyword(u"ベロマート", kKeywordSpotName), 0);
    WaitIdle();
    std::string path;
    ASSERT_TRUE(ReplyCopyPath(&path));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    com::Ptr<core::CContainer> again;
    // The copy can be read by the same reader that serves the search, and gives as many items as
    // the search listed.
    EXPECT_EQ(ReadSpotAnswer(bytes.str(), std::addressof(again)), 0);
    EXPECT_EQ(Count(again.Get()), Count(List(u"SearchResult").Get()));
    // Replaced by the next answer.
    EXPECT_EQ(Keyword(u"1401000", kKeywordPostalCode), 0);
    WaitIdle();
    std::ifstream next(path, std::ios::binary);
    std::stringstream nextBytes;
    nextBytes << next.rdbuf();
    EXPECT_EQ(ReadSpotAnswer(nextBytes.str(), std::addressof(again)), 0);
    // The postal code search finds a single entry, so a count of 1 shows that nothing of the
    // earlier answer is left in the file.
    EXPECT_EQ(Count(again.Get()), 1);
}

TEST_F(SearchObjectTest, NamesWithoutCaseAndTheirKinds) {
    Start();
    com::DispPtr obj(obj_->Dispatch());
    DISPID id = 0;
    // Lookup ignores case, while the ids are fixed numbers that callers may hold on to: 7 for
    // KeywordSearch and 23 for GenreList.
    ASSERT_EQ(obj.GetIDOfName(u"keywordsearch", &id), S_OK);
    EXPECT_EQ(id, 7);
    ASSERT_EQ(obj.GetIDOfName(u"GENRELIST", &id), S_OK);
    EXPECT_EQ(id, 23);
    EXPECT_EQ(com::GetMemberKind(obj.Get(), 23), MemberKind::PropertyWithArguments);
    EXPECT_EQ(com::GetMemberKind(obj.Get(), 6), MemberKind::Property);
    EXPECT_EQ(com::GetMemberKind(obj.Get(), 8), MemberKind::Method);
    // A name has to match in full; being part of KeywordSearch or AreaSearch is not enough.
    EXPECT_EQ(obj.GetIDOfName(u"Search", &id), DISP_E_UNKNOWNNAME);
    com::Variant url = Call(u"GetURL");
    EXPECT_EQ(url.StrView(), u"res://app/VLNSearch/search.html");
    com::Variant exec = Call(u"Exec", {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(exec.vt, VT_I2);
    EXPECT_EQ(exec.iVal, 0);
    // The completion callbacks read back as they were put (a borrower puts them back so).
    com::Variant complete = Call(u"OnComplete", {}, DISPATCH_PROPERTYGET);
    com::Variant cancel = Call(u"OnCompleteCancel", {}, DISPATCH_PROPERTYGET);
    // Compares pointers: the property must return the very object that was put, not a wrapper
    // around it.
    EXPECT_EQ(com::ToDispatch(complete), on_[0].Get());
    EXPECT_EQ(com::ToDispatch(cancel), on_[3].Get());
    // Putting null removes the callback, and the property then reads back as no object.
    Put(u"OnComplete", nullptr);
    EXPECT_EQ(com::ToDispatch(Call(u"OnComplete", {}, DISPATCH_PROPERTYGET)), nullptr);
}

}  // namespace
}  // namespace vlnsearch
