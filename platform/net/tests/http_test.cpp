// Requests against the stand-in, run as a process of its own; what went on the wire is read
// back from its request log.
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::LoggedRequest;
using standin::testing::StandinProcess;

// Hang guard for requests that must end on their own.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Sets the URL alone, so all other fields keep the defaults of net::Request; a test overwrites the
// ones it is about before it passes the request to net::Perform.
net::Request Get(const std::string& url) {
    net::Request r;
    r.url = url;
    return r;
}

std::string Host(const StandinProcess& s) { return "Host: 127.0.0.1:" + std::to_string(s.port()); }

// googletest builds a new fixture object for each test, and standin_ with it, so tests don't share
// a StandinProcess object or the faults and files set through it.
class HttpTest : public ::testing::Test {
protected:
    // standin_ is constructed before SetUp runs, and a constructor can't use ASSERT. A failed
    // start is therefore reported here, and the fatal failure keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(standin_.ok()) << standin_.error(); }

    // The one logged request of a path.
    LoggedRequest Logged(const std::string& path) {
        // EXPECT is used because ASSERT needs a function returning void. With no request logged,
        // the caller gets an empty LoggedRequest instead of front() of an empty vector; with two
        // it gets the first, and the count has already failed the test.
        std::vector<LoggedRequest> all = standin_.RequestsFor(path);
        EXPECT_EQ(all.size(), 1u) << path;
        return all.empty() ? LoggedRequest() : all.front();
    }

    // Each entry is a path with the fault it shows from the start. The tests depend on the sizes:
    // /slow holds its answer for 4000 ms, longer than the 1 s low-speed rule and the 600 ms
    // deadline used below, yet well within the default deadline. /stall must outlast the 30 s hang
    // guard.
    StandinProcess standin_{{"/stall?stall=60000", "/chunked?framing=chunked",
                             "/close?framing=close", "/fail?status=500", "/cut?close-mid-body",
                             "/long?wrong-length=5000", "/slow?stall=4000"}};
};

// The whole list of header lines is compared, so a line that curl adds by itself, such as Accept,
// Expect or a Content-Type for a POST, fails the test just as a missing or reordered one does.
TEST_F(HttpTest, HeadersGoOutExactlyAsGivenAndNothingIsAdded) {
    struct Case {
        const char* path;
        std::string method;
        std::vector<net::Header> headers;
        std::string agent;
        bool hasBody;
        std::string body;
        // Header lines after Host; the caller's come in order, after User-Agent and before
        // the Content-Length of the body.
        std::vector<std::string> expected;
    };
    const std::string big(2 * 1024 * 1024, 'x');  // large enough for curl to offer Expect
    // The caller's headers are expected as name, colon and value with nothing put between: "
    // spaced" gives "X-Lead: spaced", while "1" gives "X-Zeta:1". Content-Length is written with a
    // space and counts the body, 5 for "a=b&c". The log masks the credential, so /agent checks the
    // scheme and position of Authorization, not its value.
    const std::vector<Case> cases = {
        {"/get",
         "GET",
         {{"X-Zeta", "1"}, {"alpha", "two words"}, {"X-Blank", ""}, {"X-Lead", " spaced"}},
         "",
         false,
         "",
         {"X-Zeta:1", "alpha:two words", "X-Blank:", "X-Lead: spaced"}},
        {"/agent",
         "GET",
         {{"Authorization", "Basic c2VjcmV0"}},
         "Veloranet 10.0",
         false,
         "",
         {"User-Agent: Veloranet 10.0", "Authorization:Basic ****"}},
        {"/post", "POST", {{"X-A", "1"}}, "", true, "a=b&c", {"X-A:1", "Content-Length: 5"}},
        {"/typed",
         "POST",
         {{"Content-Type", "text/xml"}},
         "",
         true,
         "<a/>",
         {"Content-Type:text/xml", "Content-Length: 4"}},
        {"/big", "POST", {}, "", true, big, {"Content-Length: " + std::to_string(big.size())}},
        {"/put", "PUT", {{"X-B", "2"}}, "", true, "q", {"X-B:2", "Content-Length: 1"}},
    };
    for (const Case& c : cases) {
        // All cases fail on the same source lines, so the path in the trace is what tells them
        // apart.
        SCOPED_TRACE(c.path);
        net::Request r = Get(standin_.Url(c.path));
        r.method = c.method;
        r.headers = c.headers;
        r.user_agent = c.agent;
        r.has_body = c.hasBody;
        r.body = c.body;
        const net::Response res = net::Perform(r);
        // Complete says that an answer arrived in full, whatever its status. No fixture file is
        // written for these paths, so the status is not checked.
        EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;

        // Logged expects exactly one request for a path, so a new case here needs a path of its
        // own.
        const LoggedRequest logged = Logged(c.path);
        EXPECT_EQ(logged.request_line, c.method + " " + c.path + " HTTP/1.1");
        std::vector<std::string> expected = {Host(standin_)};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(logged.header_lines, expected);
        EXPECT_EQ(logged.body, c.body);
    }
}

TEST_F(HttpTest, InvalidRequestsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string url;
        std::string method;
        net::Header header;
    };
    // Each case breaks one part of the request. The line break in the first would end its header
    // line and start a second header, "X:Colon" would read as a header named X, and the space in
    // "GE T" would split the request line in the wrong place. The last two have an unsupported
    // scheme and no host.
    const std::vector<Case> cases = {
        {standin_.Url("/inject"), "GET", {"X-Split", "a\r\nX-Injected:1"}},
        {standin_.Url("/inject"), "GET", {"Bad Name", "1"}},
        {standin_.Url("/inject"), "GET", {"X:Colon", "1"}},
        {standin_.Url("/inject"), "GE T", {"X", "1"}},
        {"ftp://127.0.0.1/inject", "GET", {"X", "1"}},
        {"http://", "GET", {"X", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method + " " + c.header.name);
        net::Request r = Get(c.url);
        r.method = c.method;
        r.headers = {c.header};
        const net::Response res = net::Perform(r);
        EXPECT_EQ(res.stage, net::Stage::Setup);
        // Status 0 stands for no status line received.
        EXPECT_EQ(res.status, 0);
    }
    EXPECT_TRUE(standin_.RequestsFor("/inject").empty());
}

TEST_F(HttpTest, AnswersWithAndWithoutContentLength) {
    const std::string content = "fixture body\n" + std::string(5000, 'z');
    ASSERT_TRUE(standin_.WriteFixture("plain.txt", content));
    ASSERT_TRUE(standin_.WriteFixture("dir/file.xml", "<x/>"));
    struct Case {
        std::string path;
        std::string fault;  // set through the control endpoint first
        int status;
        std::string body;
        bool hasLength;
    };
    // Chunked and close-delimited answers carry no Content-Length, yet must yield the same 5013
    // bytes. For framing=close the end of the connection is the end of the body, so it has to
    // count as Complete and not as a cut transfer. Error statuses complete too, with their body
    // kept.
    const std::vector<Case> cases = {
        {"/plain.txt", "", 200, content, true},
        {"/dir/file.xml", "", 200, "<x/>", true},
        {"/plain.txt", "framing=chunked", 200, content, false},
        {"/plain.txt", "framing=close", 200, content, false},
        {"/missing.txt", "clear", 404, "not found\n", true},
        {"/plain.txt", "status=500", 500, "fault 500\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.fault);
        if (!c.fault.empty()) {
            ASSERT_TRUE(standin_.SetFault("path=" + c.path + "&" + c.fault));
        }
        const net::Response res = net::Perform(Get(standin_.Url(c.path)));
        EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(res.headers.Find("content-length").has_value(), c.hasLength);
        // Four of the cases use /plain.txt, so a fault left in place could reach a later one.
        ASSERT_TRUE(standin_.SetFault("path=" + c.path + "&clear"));
    }
}

TEST_F(HttpTest, ABodySinkGetsTheBodyInPiecesWithTheStatusAndCanStopIt) {
    // 300003 bytes, enough to need more than one call of the sink. The different tail shows that
    // the last piece arrived and in its place.
    const std::string content = std::string(300000, 'a') + "end";
    ASSERT_TRUE(standin_.WriteFixture("big.bin", content));
    std::string received;
    int calls = 0;
    const net::Response res = net::PerformToSink(
        Get(standin_.Url("/big.bin")),
        [&](int status, const net::ResponseHeaders& headers, const char* data, size_t n) {
            EXPECT_EQ(status, 200);
            EXPECT_EQ(headers.Find("content-length").value_or(""), std::to_string(content.size()));
            received.append(data, n);
            ++calls;
            return true;
        });
    EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;
    EXPECT_EQ(res.status, 200);
    // The bytes went to the sink alone; the response doesn't keep a second copy.
    EXPECT_TRUE(res.body.empty());
    EXPECT_EQ(received, content);
    EXPECT_GT(calls, 1);

    size_t seen = 0;
    const net::Response stopped = net::PerformToSink(
        Get(standin_.Url("/big.bin")),
        [&](int, const net::ResponseHeaders&, const char*, size_t n) {
            seen += n;
            return false;
        });
    // A sink that returns false ends the transfer, and this is reported as a failure in the Body
    // stage. The count below the full 300003 shows that the rest was not delivered.
    EXPECT_EQ(stopped.stage, net::Stage::Body);
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, content.size());
}

TEST_F(HttpTest, BodyOfOtherStatusesIsSkippedWhenAskedTo) {
    for (bool only200 : {false, true}) {
        SCOPED_TRACE(only200);
        net::Request r = Get(standin_.Url("/fail"));
        // Skipping the body must not look like a failure: stage, status and headers are expected
        // to be the same with the setting on and off, and only the body differs.
        r.settings.body_only_for_200 = only200;
        const net::Response res = net::Perform(r);
        EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;
        EXPECT_EQ(res.status, 500);
        EXPECT_EQ(res.body, only200 ? "" : "fault 500\n");
        EXPECT_EQ(res.headers.Find("Content-Type").value_or(""), "text/plain");
    }
}

TEST_F(HttpTest, IfModifiedSinceAnswers304UnlessTheFileIsNewer) {
    const std::time_t mtime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
    ASSERT_TRUE(standin_.WriteFixture("news.xml", "<NewsList/>", mtime));

    const net::Response first = net::Perform(Get(standin_.Url("/news.xml")));
    ASSERT_EQ(first.status, 200);
    // Looked up in capitals on purpose, as header names are matched without regard to case. The
    // value is sent back as the first date below.
    const std::string lastModified = first.headers.Find("LAST-MODIFIED").value_or("");
    EXPECT_EQ(lastModified, "Tue, 14 Nov 2023 22:13:20 GMT");

    struct Case {
        std::string since;
        int status;
        std::string body;
    };
    // An equal date counts as not newer and gives 304, as does one 1 h 46 min 40 s later. One
    // second earlier than the file's time gives the file again, and a date that can't be parsed is
    // treated as if no condition had been sent.
    const std::vector<Case> cases = {
        {lastModified, 304, ""},
        {"Wed, 15 Nov 2023 00:00:00 GMT", 304, ""},
        {"Tue, 14 Nov 2023 22:13:19 GMT", 200, "<NewsList/>"},
        {"not a date", 200, "<NewsList/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        net::Request r = Get(standin_.Url("/news.xml"));
        r.headers = {{"If-Modified-Since", c.since}};
        const net::Response res = net::Perform(r);
        EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
    }
}

TEST_F(HttpTest, FailuresReportTheStageWhereTheyHappened) {
    ASSERT_TRUE(standin_.WriteFixture("cut", std::string(1000, 'c')));
    ASSERT_TRUE(standin_.WriteFixture("long", std::string(100, 'l')));
    ASSERT_TRUE(standin_.WriteFixture("capped", std::string(100, 'k')));
    // Nothing listens on this port, so connecting to it is refused at once.
    const int closedPort = standin::testing::UnusedPort();
    ASSERT_GT(closedPort, 0);

    struct Case {
        std::string name;
        std::string url;
        long lowSpeedSeconds;
        size_t maxBody;
        net::Stage stage;
        int status;
        size_t bodySize;
    };
    // Stage, status and size go together. Before a status line arrives the status is 0 and the
    // body empty. In the Body stage the status is known and the bytes received so far are kept:
    // 500 of 1000 when cut, all 100 when 5000 were announced, and 10 of 100 under a cap of 10.
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", 60, 1000,
         net::Stage::Connect, 0, 0},
        {"no answer within the low-speed time", standin_.Url("/slow"), 1, 1000, net::Stage::Send, 0,
         0},
        {"connection closed mid-body", standin_.Url("/cut"), 60, 10000, net::Stage::Body, 200, 500},
        {"shorter than its Content-Length", standin_.Url("/long"), 60, 10000, net::Stage::Body, 200,
         100},
        {"body over its cap", standin_.Url("/capped"), 60, 10, net::Stage::Body, 200, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::Request r = Get(c.url);
        r.settings.low_speed_seconds = c.lowSpeedSeconds;
        r.settings.max_body_bytes = c.maxBody;
        const net::Response res = net::Perform(r);
        EXPECT_EQ(res.stage, c.stage) << net::StageName(res.stage) << ": " << res.error;
        // The aborted flag is kept for an AbortHandle; timeouts and broken connections leave it
        // false.
        EXPECT_FALSE(res.aborted);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body.size(), c.bodySize);
    }
}

// A server on a thread of its own that answers one request with a header and then trickles
// its body, one byte every 50 ms, for up to seconds (fast enough for any low-speed rule).
class TricklingServer {
public:
    // When no port or listener is to be had, the constructor returns early with port_ still 0 and
    // no thread started, which ok() reports.
    TricklingServer() {
        const int port = standin::testing::UnusedPort();
        listener_ = port > 0 ? net::tcp::ListenLoopback(static_cast<uint16_t>(port)) : -1;
        if (listener_ < 0) return;
        port_ = static_cast<uint16_t>(port);
        thread_ = std::thread([this, seconds = 10] {
            // Waits in steps of 50 ms so that stop_ is noticed even if no client ever connects;
            // otherwise the join in the destructor could wait forever.
            while (!stop_ && net::tcp::WaitReadable(listener_, 50) == 0) {
            }
            const int fd = stop_ ? -1 : net::tcp::Accept(listener_);
            if (fd < 0) return;
            net::tcp::WaitReadable(fd, 2000);
            char request[4096];
            net::tcp::Receive(fd, request, sizeof request);
            // The announced 100000 bytes are far more than the loop sends, at most 10 * 20 = 200,
            // so the client can't see the body as complete.
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            bool ok = net::tcp::Send(fd, head.data(), head.size()).status == net::tcp::Io::kMoved;
            for (int i = 0; ok && i < seconds * 20 && !stop_; ++i) {
                // Only a broken connection, as when the client has given up, ends the loop early.
                ok = net::tcp::Send(fd, "x", 1).status != net::tcp::Io::kBroken;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            net::tcp::CloseConnection(fd);
        });
    }
    // The order matters: the thread uses listener_ until it ends, so it is told to stop and joined
    // before the listener is closed. After an early return of the constructor there is no thread
    // to join.
    ~TricklingServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) net::tcp::CloseListener(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/trickle"; }
    bool ok() const { return port_ != 0; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(HttpTest, EveryTransferEndsAtItsOverallDeadline) {
    TricklingServer trickle;
    ASSERT_TRUE(trickle.ok());
    struct Case {
        const char* what;
        std::string url;
        net::Stage stage;
    };
    const Case cases[] = {
        // The stand-in holds its answer back; the low-speed rule (60 s) would wait on.
        {"server that stalls", standin_.Url("/slow"), net::Stage::Send},
        // Bytes keep coming, so only the deadline ends it.
        {"server that trickles", trickle.Url(), net::Stage::Body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::Request r = Get(c.url);
        r.settings.total_timeout_ms = 600;
        const auto started = std::chrono::steady_clock::now();
        const net::Response res = net::Perform(r);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(res.stage, c.stage) << net::StageName(res.stage) << ": " << res.error;
        EXPECT_FALSE(res.aborted);
        // Leaves out the first letter so that both "Timeout" and "timeout" match.
        EXPECT_NE(res.error.find("imeout"), std::string::npos) << res.error;
        // The lower bound allows 50 ms of timer tolerance. The upper one lies below the 4 s stall
        // and the 10 s trickle, so neither server can have ended the transfer itself.
        EXPECT_GE(took, std::chrono::milliseconds(550));
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    // The default deadline leaves room for a slow answer.
    EXPECT_EQ(net::Settings{}.total_timeout_ms, 120000);
    const net::Response slow = net::Perform(Get(standin_.Url("/slow")));
    EXPECT_EQ(slow.stage, net::Stage::Complete) << slow.error;
}

TEST_F(HttpTest, AnotherThreadAbortsAStalledRequest) {
    net::AbortHandle abort;
    net::Request r = Get(standin_.Url("/stall"));
    // std::launch::async forces a second thread; a deferred task would not start before get(). The
    // result is declared after abort and r, which the task holds by reference, so its destructor
    // waits for the task while both still exist.
    auto result = std::async(std::launch::async, [&] { return net::Perform(r, &abort); });

    // Abort once the request is in the stand-in's hands (waiting on it is only a hang guard).
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (standin_.RequestsFor("/stall").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(standin_.RequestsFor("/stall").size(), 1u);
    abort.Abort();

    ASSERT_EQ(result.wait_for(kHangGuard), std::future_status::ready);
    const net::Response res = result.get();
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(res.stage, net::Stage::Send);
    EXPECT_EQ(res.status, 0);

    // A handle aborted before the request starts ends it before anything is sent.
    const net::Response early = net::Perform(Get(standin_.Url("/never")), &abort);
    // The handle stays aborted after its first use, so a further request with it ends too.
    EXPECT_TRUE(early.aborted);
    EXPECT_EQ(early.stage, net::Stage::Connect);
    EXPECT_TRUE(standin_.RequestsFor("/never").empty());
}

TEST_F(HttpTest, ProxyIsTakenFromTheEnvironment) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(standin_.port());
    ASSERT_EQ(setenv("http_proxy", proxy.c_str(), 1), 0);
    // Names under .invalid don't resolve, so this request can succeed only if the host name is
    // left to the proxy.
    net::Request r = Get("http://services.veloranet.invalid/via-proxy");
    r.headers = {{"X-A", "1"}};
    const net::Response res = net::Perform(r);
    // The variable holds for the whole process, so it is removed before the checks, where a failed
    // ASSERT would leave the test early.
    unsetenv("http_proxy");
    EXPECT_EQ(res.stage, net::Stage::Complete) << res.error;
    const std::vector<LoggedRequest> all = standin_.Requests();
    ASSERT_FALSE(all.empty());
    // A proxy is sent the full URL as the request target, not just the path.
    EXPECT_EQ(all.back().target, "http://services.veloranet.invalid/via-proxy");
    // Nothing is added for the proxy either.
    EXPECT_EQ(all.back().header_lines,
              (std::vector<std::string>{"Host: services.veloranet.invalid", "X-A:1"}));
}

TEST(ResponseHeadersTest, LookupIgnoresCaseAndAnswersTheFirst) {
    net::ResponseHeaders h;
    h.Add("Set-Cookie", "a=1");
    h.Add("Content-Type", "text/xml");
    h.Add("set-cookie", "b=2");
    EXPECT_EQ(h.Find("SET-COOKIE").value_or(""), "a=1");
    EXPECT_EQ(h.Find("content-type").value_or(""), "text/xml");
    // A mere prefix of a stored name is no match.
    EXPECT_FALSE(h.Find("Content").has_value());
    EXPECT_FALSE(h.Find("").has_value());
}

}  // namespace
