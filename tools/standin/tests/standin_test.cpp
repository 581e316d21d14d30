// The stand-in itself, spoken to over raw sockets so that requests go out byte for byte.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tools/standin/harness/standin_process.h"

namespace {

namespace fs = std::filesystem;
using standin::testing::LoggedRequest;
using standin::testing::StandinProcess;

constexpr auto kHangGuard = std::chrono::seconds(30);

std::string Get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Connection: close\r\n\r\n";
}

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string BodyOf(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

TEST(StandinTest, ServesOnlyPlainFilesInsideTheFixtureFolder) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(s.WriteFixture("a.txt", "inside"));
    ASSERT_TRUE(s.WriteFixture("sub/b.txt", "deeper"));
    const fs::path root(s.root());
    const fs::path outside = root.parent_path() / "outside";
    fs::create_directory(outside);
    {
        std::FILE* f = std::fopen((outside / "secret.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("secret", f);
        std::fclose(f);
    }
    fs::create_directory_symlink(outside, root / "escape");
    fs::create_symlink(outside / "secret.txt", root / "secret-link.txt");
    fs::create_directory_symlink(root / "sub", root / "inner");

    struct Case {
        std::string target;
        std::string status;
        std::string body;  // checked when not empty
    };
    const std::vector<Case> cases = {
        {"/a.txt", "HTTP/1.1 200 OK", "inside"},
        {"/sub/b.txt", "HTTP/1.1 200 OK", "deeper"},
        {"/inner/b.txt", "HTTP/1.1 200 OK", "deeper"},
        {"/a.txt?query=ignored", "HTTP/1.1 200 OK", "inside"},
        {"/../outside/secret.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/sub/../../outside/secret.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/%2e%2e/outside/secret.txt", "HTTP/1.1 403 Forbidden", ""},
        {"//etc/passwd", "HTTP/1.1 403 Forbidden", ""},
        {"/sub//b.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/./a.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/sub\\b.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/escape/secret.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/secret-link.txt", "HTTP/1.1 403 Forbidden", ""},
        {"/sub", "HTTP/1.1 404 Not Found", ""},
        {"/missing.txt", "HTTP/1.1 404 Not Found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string reply = s.RawExchange(Get(c.target));
        EXPECT_EQ(StatusLine(reply), c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(BodyOf(reply), c.body);
        }
        EXPECT_EQ(reply.find("secret", reply.find("\r\n\r\n")), std::string::npos);
    }
}

TEST(StandinTest, LogKeepsTheRequestAsReceivedWithCredentialsMasked) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string request =
        "POST /login?a=1 HTTP/1.1\r\n"
        "Host:127.0.0.1\r\n"
        "X-Raw:  two  spaces \r\n"
        "authorization:  Bearer tok123\r\n"
        "Proxy-Authorization:opaque\r\n"
        "Content-Length: 11\r\n"
        "Connection: close\r\n"
        "\r\n"
        "user=x&pw=y";
    const std::string reply = s.RawExchange(request);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 404 Not Found");

    const std::vector<LoggedRequest> logged = s.RequestsFor("/login");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "POST");
    EXPECT_EQ(logged[0].target, "/login?a=1");
    EXPECT_EQ(logged[0].request_line, "POST /login?a=1 HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host:127.0.0.1",           "X-Raw:  two  spaces ", "authorization:  Bearer ****",
        "Proxy-Authorization:****", "Content-Length: 11",   "Connection: close"};
    EXPECT_EQ(logged[0].header_lines, expected);
    EXPECT_EQ(logged[0].body, "user=x&pw=y");
}

TEST(StandinTest, ControlEndpointSetsAndClearsFaults) {
    StandinProcess s({"/a.txt?status=502"});
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(s.WriteFixture("a.txt", "content"));

    struct Step {
        std::string control;  // empty: no control request
        bool accepted;
        std::string status;
        std::string headerPresent;
        std::string body;
    };
    const std::vector<Step> steps = {
        {"", true, "HTTP/1.1 502 Bad Gateway", "", "fault 502\n"},
        {"path=/a.txt&clear", true, "HTTP/1.1 200 OK", "Content-Length: 7", "content"},
        {"path=/a.txt&framing=chunked", true, "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""},
        {"path=/a.txt&close-mid-body", true, "HTTP/1.1 200 OK", "Content-Length: 7", "con"},
        {"path=/a.txt&wrong-length=9", true, "HTTP/1.1 200 OK", "Content-Length: 9", "content"},
        {"path=/a.txt&framing=close", true, "HTTP/1.1 200 OK", "", "content"},
        {"path=/a.txt&status=99", false, "HTTP/1.1 200 OK", "", "content"},
        {"path=/a.txt&bogus=1", false, "HTTP/1.1 200 OK", "", "content"},
        {"status=500", false, "HTTP/1.1 200 OK", "", "content"},
        {"clear=all", true, "HTTP/1.1 200 OK", "Content-Length: 7", "content"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control);
        if (!step.control.empty()) {
            EXPECT_EQ(s.SetFault(step.control), step.accepted);
        }
        const std::string reply = s.RawExchange(Get("/a.txt"));
        EXPECT_EQ(StatusLine(reply), step.status);
        if (!step.headerPresent.empty()) {
            EXPECT_NE(reply.find("\r\n" + step.headerPresent + "\r\n"), std::string::npos);
        }
        if (!step.body.empty()) {
            EXPECT_EQ(BodyOf(reply), step.body);
        }
    }
}

TEST(StandinTest, ShutDownEndsAStalledAnswer) {
    StandinProcess s({"/stall?stall=600000"});
    ASSERT_TRUE(s.ok()) << s.error();
    auto reply = std::async(std::launch::async, [&] { return s.RawExchange(Get("/stall")); });
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (s.RequestsFor("/stall").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(s.RequestsFor("/stall").size(), 1u);

    const int status = s.Stop();
    ASSERT_NE(status, -1) << "the stand-in had to be killed";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(reply.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(StatusLine(reply.get()), "HTTP/1.1 503 Service Unavailable");
}

}  // namespace
