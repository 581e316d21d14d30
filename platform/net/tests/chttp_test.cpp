// The request object of the core library against the stand-in process, with the GUI loop
// pumped by the test.
#include "core/Http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/loop.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using core::CHttp;
using standin::testing::LoggedRequest;
using standin::testing::StandinProcess;

// Hang guard for waits on something that must happen.
constexpr auto kHangGuard = std::chrono::seconds(30);

// "<a>地図ソ</a>" in CP932 (ソ ends in 0x5C) and as wide text.
const std::string kCp932Body = "<a>\x92\x6e\x90\x7d\x83\x5c</a>";
const std::u16string kWideBody = u"<a>地図ソ</a>";

bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!loop::Pump()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Dispatches whatever is queued now (an end message posted before this call included).
void Drain() {
    for (int i = 0; i < 10; ++i) loop::Pump();
}

// Records what the object looked like at each notification.
struct Sink : core::IHttpReadyStateSink {
    explicit Sink(CHttp* http) : http(http) {}
    int OnReadyStateChange() override {
        states.push_back(http->GetReadyState());
        statuses.push_back(http->GetStatus());
        return 0;
    }
    int Completions() const {
        int n = 0;
        for (LONG s : states) n += s == core::kReadyCompleted;
        return n;
    }
    CHttp* http;
    std::vector<LONG> states;
    std::vector<LONG> statuses;
};

// A server of one connection that answers a fixed text (possibly nothing) and closes.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string got;
            char buffer[1024];
            while (got.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
            if (!reply_.empty()) ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    ~OneShotServer() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends an accept that got no client
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class CHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loop::Init());
        ASSERT_TRUE(standin_.ok()) << standin_.error();
        ASSERT_TRUE(standin_.WriteFixture("news.xml", kCp932Body));
        ASSERT_TRUE(standin_.WriteFixture("cut.bin", std::string(4000, 'c')));
        ASSERT_TRUE(standin_.WriteFixture("dated.xml", "<x/>", 1700000000));
    }
    void TearDown() override { loop::Shutdown(); }

    std::u16string Url(const std::string& path) const {
        const std::string url = standin_.Url(path);
        return std::u16string(url.begin(), url.end());
    }

    LoggedRequest Logged(const std::string& path) const {
        const std::vector<LoggedRequest> all = standin_.RequestsFor(path);
        EXPECT_EQ(all.size(), 1u) << path;
        return all.empty() ? LoggedRequest() : all.back();
    }

    // Sends an asynchronous request of path whose progress goes to sink.
    void SendAsync(CHttp& http, Sink& sink, const std::string& path) const {
        http.SetSink(&sink);
        http.SetAsync(TRUE);
        ASSERT_EQ(http.Open(Url(path).c_str()), TRUE);
        ASSERT_EQ(http.Send(), TRUE);
    }

    // Waits until the stand-in has the request of path.
    void AwaitLogged(const std::string& path) const {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (standin_.RequestsFor(path).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(standin_.RequestsFor(path).size(), 1u) << path;
    }

    StandinProcess standin_{{"/stall?stall=60000", "/stall2?stall=60000", "/stall3?stall=60000",
                             "/fail?status=500", "/proxy?status=407", "/cut.bin?close-mid-body"}};
};

TEST_F(CHttpTest, SynchronousGetCompletesOnTheCallingThread) {
    CHttp http;
    Sink sink(&http);
    http.SetSink(&sink);
    http.SetAgent(u"Veloranet 10.0");
    EXPECT_EQ(http.GetStatus(), core::kHttpNotOpened);
    EXPECT_EQ(http.GetReadyState(), core::kReadyClosed);
    EXPECT_EQ(http.Send(), FALSE);  // nothing opened

    ASSERT_EQ(http.Open(Url("/news.xml").c_str()), TRUE);
    EXPECT_EQ(http.GetReadyState(), core::kReadyOpened);
    EXPECT_EQ(http.GetStatus(), core::kHttpRunning);
    EXPECT_EQ(sink.states, (std::vector<LONG>{core::kReadyOpened}));

    ASSERT_EQ(http.Send(), TRUE);
    EXPECT_EQ(http.GetReadyState(), core::kReadyOpened);  // a synchronous run stays at 1
    EXPECT_EQ(http.GetStatus(), 200);
    EXPECT_EQ(http.GetResponseText().View(), kWideBody);
    EXPECT_EQ(http.GetResponseText().View(), kWideBody);  // rewound after each read
    EXPECT_EQ(http.GetResponseHeader(u"content-type").View(), u"text/xml");
    EXPECT_EQ(http.GetResponseHeader(u"X-Absent").View(), u"");
    EXPECT_EQ(http.GetResponseHeader(std::u16string(4096, u'a').c_str()).View(), u"");
    com::Ptr<core::CMemoryStream> stream = http.GetResponseStream();
    ASSERT_TRUE(stream);
    ULONGLONG size = 0;
    stream->GetSize(&size);
    EXPECT_EQ(size, kCp932Body.size());
    EXPECT_EQ(http.Send(), FALSE);  // one Send per Open
    EXPECT_EQ(sink.states.size(), 1u);

    const LoggedRequest logged = Logged("/news.xml");
    EXPECT_EQ(logged.Lines("User-Agent"), (std::vector<std::string>{"User-Agent: Veloranet 10.0"}));

    http.Close();
    EXPECT_EQ(http.GetReadyState(), core::kReadyClosed);
    EXPECT_EQ(http.GetStatus(), core::kHttpNoRequest);
    EXPECT_EQ(http.GetResponseText().View(), u"");
    EXPECT_FALSE(http.GetResponseStream());
}

TEST_F(CHttpTest, AsynchronousGetEndsInTheSinkWithReadyState4) {
    CHttp http;
    Sink sink(&http);
    http.SetSink(&sink);
    http.SetAsync(TRUE);
    http.SetPriority(-2);
    ASSERT_EQ(http.Open(Url("/news.xml").c_str()), TRUE);
    ASSERT_EQ(http.Send(), TRUE);
    EXPECT_EQ(http.GetStatus(), core::kHttpRunning);
    ASSERT_TRUE(PumpUntil([&] { return sink.Completions() > 0; }));

    EXPECT_EQ(sink.states, (std::vector<LONG>{core::kReadyOpened, core::kReadyCompleted}));
    EXPECT_EQ(sink.statuses, (std::vector<LONG>{core::kHttpRunning, 200}));
    EXPECT_FALSE(http.HasThread());
    EXPECT_EQ(http.GetResponseText().View(), kWideBody);

    // A failing asynchronous request still ends in the sink.
    const int closedPort = standin::testing::UnusedPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    ASSERT_EQ(http.Open(std::u16string(refused.begin(), refused.end()).c_str()), TRUE);
    ASSERT_EQ(http.Send(), TRUE);
    ASSERT_TRUE(PumpUntil([&] { return sink.Completions() > 1; }));
    EXPECT_EQ(sink.statuses.back(), core::kHttpConnectFailed);
    EXPECT_EQ(http.GetResponseText().View(), u"");
}

TEST_F(CHttpTest, StatusTellsEveryOutcome) {
    OneShotServer silent("");
    OneShotServer garbage("SPEAKING NO HTTP\r\n\r\n");
    ASSERT_GT(silent.port(), 0);
    ASSERT_GT(garbage.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(standin_.port());
    const std::string longHost = "http://" + std::string(128, 'h') + "/x";
    struct Case {
        std::string url;
        std::vector<std::pair<std::u16string, std::u16string>> headers;
        BOOL sent;
        LONG status;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {base + "/news.xml", {}, TRUE, 200, kWideBody},
        {base + "/missing", {}, TRUE, 404, u""},
        {base + "/fail", {}, TRUE, 500, u""},
        {base + "/proxy", {}, TRUE, 407, u""},
        {base + "/dated.xml",
         {{u"If-Modified-Since", u"Tue, 14 Nov 2023 22:13:20 GMT"}},
         TRUE,
         304,
         u""},
        {base + "/cut.bin", {}, TRUE, 200, std::u16string(2000, u'c')},
        {"http://127.0.0.1:" + std::to_string(standin::testing::UnusedPort()) + "/x",
         {},
         FALSE,
         core::kHttpConnectFailed,
         u""},
        {"http://127.0.0.1:" + std::to_string(silent.port()) + "/x",
         {},
         FALSE,
         core::kHttpSendFailed,
         u""},
        {"http://127.0.0.1:" + std::to_string(garbage.port()) + "/x",
         {},
         FALSE,
         core::kHttpStatusFailed,
         u""},
        {longHost, {}, FALSE, core::kHttpRequestFailed, u""},
        {base + "/" + std::string(1023, 'p'), {}, FALSE, core::kHttpRequestFailed, u""},
        {base + "/q?" + std::string(1022, 'q'), {}, FALSE, core::kHttpRequestFailed, u""},
        {base + "/" + std::string(600, 'p') + "?" + std::string(500, 'q'),
         {},
         FALSE,
         core::kHttpRequestFailed,
         u""},
        {"ftp://127.0.0.1/x", {}, FALSE, core::kHttpRequestFailed, u""},
        {base + "/x", {{u"X-Bad", u"a\r\nX-Injected:1"}}, FALSE, core::kHttpRequestFailed, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80));
        CHttp http;
        for (const auto& [name, value] : c.headers) {
            http.SetRequestHeader(name.c_str(), value.c_str());
        }
        ASSERT_EQ(http.Open(std::u16string(c.url.begin(), c.url.end()).c_str()), TRUE);
        EXPECT_EQ(http.Send(), c.sent);
        EXPECT_EQ(http.GetStatus(), c.status);
        EXPECT_EQ(http.GetResponseText().View(), c.text);
        EXPECT_EQ(static_cast<bool>(http.GetResponseStream()), !c.text.empty());
    }
    // Refused URLs and headers never reached the stand-in.
    for (const LoggedRequest& r : standin_.Requests()) {
        EXPECT_NE(r.Path(), "/x");
        EXPECT_EQ(r.target.find("ppp"), std::string::npos);
    }
}

TEST_F(CHttpTest, UserInfoAndTheDefaultPortOfTheUrlAreNotSent) {
    // Through the stand-in as proxy, so the log shows the URL and Host as sent.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(standin_.port());
    ASSERT_EQ(setenv("http_proxy", proxy.c_str(), 1), 0);
    CHttp http;
    ASSERT_EQ(http.Open(u"http://user:secret@services.veloranet.invalid:80/via?x=1 2"), TRUE);
    const BOOL sent = http.Send();
    unsetenv("http_proxy");
    EXPECT_EQ(sent, TRUE);

    const std::vector<LoggedRequest> all = standin_.Requests();
    ASSERT_FALSE(all.empty());
    const LoggedRequest& r = all.back();
    EXPECT_EQ(r.target, "http://services.veloranet.invalid/via?x=1%202");
    EXPECT_EQ(r.Lines("Host"), (std::vector<std::string>{"Host: services.veloranet.invalid"}));
    EXPECT_TRUE(r.Lines("Authorization").empty());
    EXPECT_TRUE(r.Lines("Proxy-Authorization").empty());
}

TEST_F(CHttpTest, PostSendsTheDefaultContentTypeOnlyWithoutTheCallersOwn) {
    struct Case {
        std::string path;
        com::Variant body;
        std::vector<std::pair<std::u16string, std::u16string>> headers;
        std::vector<std::string> expected;  // header lines after Host
        std::string sentBody;
    };
    const std::vector<Case> cases = {
        {"/form",
         com::Variant(u"a=1&b=\u5730"),
         {},
         {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 8"},
         "a=1&b=\x92\x6e"},
        {"/typed",
         com::Variant(u"<q/>"),
         {{u"Content-Type", u"text/xml"}},
         {"Content-Type:text/xml", "Content-Length: 4"},
         "<q/>"},
        {"/number",
         com::Variant(int32_t{5}),
         {},
         {"Content-Type: application/x-www-form-urlencoded", "Content-Length: 0"},
         ""},
        {"/emptytext",
         com::Variant(u""),
         {{u"X-A", u"1"}},
         {"X-A:1", "Content-Type: application/x-www-form-urlencoded", "Content-Length: 0"},
         ""},
        {"/nobody", com::Variant(), {}, {"Content-Length: 0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CHttp http;
        http.SetVerb(u"POST");
        http.SetBody(c.body);
        for (const auto& [name, value] : c.headers) {
            http.SetRequestHeader(name.c_str(), value.c_str());
        }
        ASSERT_EQ(http.Open(Url(c.path).c_str()), TRUE);
        ASSERT_EQ(http.Send(), TRUE);
        EXPECT_EQ(http.GetStatus(), 404);
        const LoggedRequest logged = Logged(c.path);
        EXPECT_EQ(logged.request_line, "POST " + c.path + " HTTP/1.1");
        std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(standin_.port())};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(logged.header_lines, expected);
        EXPECT_EQ(logged.body, c.sentBody);
    }
}

TEST_F(CHttpTest, HeadersKeepTheirOrderAndASecondSetReplacesTheValue) {
    CHttp http;
    http.SetRequestHeader(u"X-A", u"1");
    http.SetRequestHeader(u"X-B", u"2");
    http.SetRequestHeader(u"X-A", u"3");
    http.SetRequestHeader(u"x-a", u"4");  // names are compared with case
    const std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(standin_.port()),
                                               "X-A:3", "X-B:2", "x-a:4"};

    ASSERT_EQ(http.Open(Url("/first").c_str()), TRUE);
    ASSERT_EQ(http.Send(), TRUE);
    EXPECT_EQ(Logged("/first").header_lines, expected);
    // Settings survive Close and apply to the next request.
    http.Close();
    ASSERT_EQ(http.Open(Url("/second").c_str()), TRUE);
    ASSERT_EQ(http.Send(), TRUE);
    EXPECT_EQ(Logged("/second").header_lines, expected);
}

TEST_F(CHttpTest, CloseDuringAStallEndsTheWorkerAndTheSinkHearsNothing) {
    CHttp http;
    Sink sink(&http);
    ASSERT_NO_FATAL_FAILURE(SendAsync(http, sink, "/stall"));
    AwaitLogged("/stall");
    EXPECT_EQ(http.GetStatus(), core::kHttpRunning);

    http.Close();
    // The run has returned (its result is in) and the worker is gone.
    EXPECT_EQ(http.GetStatus(), core::kHttpSendFailed);
    EXPECT_FALSE(http.HasThread());
    EXPECT_EQ(http.GetReadyState(), core::kReadyClosed);
    // Its end message was posted before the worker ended; it is dropped.
    Drain();
    EXPECT_EQ(sink.states, (std::vector<LONG>{core::kReadyOpened}));
    EXPECT_EQ(http.GetReadyState(), core::kReadyClosed);
}

TEST_F(CHttpTest, AnEndPostedAfterCloseNeverReachesTheNextRequest) {
    // The same object: the stale end is still queued when the next request is opened.
    {
        CHttp http;
        Sink sink(&http);
        ASSERT_NO_FATAL_FAILURE(SendAsync(http, sink, "/stall"));
        AwaitLogged("/stall");
        http.Close();
        ASSERT_EQ(http.Open(Url("/news.xml").c_str()), TRUE);
        Drain();
        EXPECT_EQ(http.GetReadyState(), core::kReadyOpened);
        EXPECT_EQ(http.GetStatus(), core::kHttpRunning);
        ASSERT_EQ(http.Send(), TRUE);
        ASSERT_TRUE(PumpUntil([&] { return sink.Completions() > 0; }));
        Drain();
        EXPECT_EQ(sink.Completions(), 1);
        EXPECT_EQ(sink.statuses.back(), 200);
        EXPECT_EQ(http.GetResponseText().View(), kWideBody);
    }
    // The same object, the stale end queued while the next request runs.
    {
        CHttp http;
        Sink sink(&http);
        ASSERT_NO_FATAL_FAILURE(SendAsync(http, sink, "/stall2"));
        AwaitLogged("/stall2");
        ASSERT_EQ(http.Open(Url("/stall3").c_str()), TRUE);  // Open closes the first
        ASSERT_EQ(http.Send(), TRUE);
        Drain();
        EXPECT_EQ(sink.Completions(), 0);
        EXPECT_EQ(http.GetStatus(), core::kHttpRunning);
        AwaitLogged("/stall3");
    }
    // Another object, made after the first one died with its end still queued.
    {
        auto first = std::make_unique<CHttp>();
        Sink firstSink(first.get());
        ASSERT_NO_FATAL_FAILURE(SendAsync(*first, firstSink, "/stall"));
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (standin_.RequestsFor("/stall").size() < 2 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        first.reset();

        CHttp second;
        Sink secondSink(&second);
        ASSERT_NO_FATAL_FAILURE(SendAsync(second, secondSink, "/stall2"));
        Drain();
        EXPECT_EQ(secondSink.Completions(), 0);
        EXPECT_EQ(second.GetStatus(), core::kHttpRunning);
        EXPECT_EQ(firstSink.states, (std::vector<LONG>{core::kReadyOpened}));
    }
}

}  // namespace
