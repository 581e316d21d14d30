// The stand-in's real-time pages and weather CGI, over raw HTTP.
#include <gtest/gtest.h>

#include <string>

#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::StandinProcess;

std::string Get(const StandinProcess& s, const std::string& target) {
    return s.RawExchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

TEST(RealTimeService, PagesWeatherProbeAndTheNotFoundSwitch) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string index = Get(s, "/realtime/index10.html");
    EXPECT_EQ(StatusLine(index), "HTTP/1.1 200 OK");
    EXPECT_NE(index.find("window.external"), std::string::npos);
    EXPECT_NE(index.find("contents10.html"), std::string::npos);
    EXPECT_EQ(StatusLine(Get(s, "/realtime/contents10.html")), "HTTP/1.1 200 OK");
    // The area is echoed as letters and digits only.
    const std::string weather = Get(s, "/Velora/wetr-bin/dayweather.cgi?area=%3Cb%3Eosaka");
    EXPECT_NE(weather.find("今日の天気 (bosaka)"), std::string::npos);
    EXPECT_EQ(weather.find("<b>"), std::string::npos);
    EXPECT_EQ(StatusLine(Get(s, "/realtime/probe?external=no")), "HTTP/1.1 204 No Content");
    EXPECT_EQ(s.RequestsFor("/realtime/probe").size(), 1u);
    EXPECT_EQ(StatusLine(Get(s, "/__realtime?mode=notfound")), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusLine(Get(s, "/realtime/index10.html")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(StatusLine(Get(s, "/__realtime?mode=other")), "HTTP/1.1 400 Bad Request");
}

}  // namespace
