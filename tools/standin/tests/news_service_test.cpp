// The stand-in's news list service, over raw HTTP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::StandinProcess;

std::string Get(const StandinProcess& s, const std::string& target,
                const std::string& extra = {}) {
    return s.RawExchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                         extra + "\r\n");
}

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char kList[] = "/newswindow/News3.xml";
// The default Last-Modified time, 1766102400.
const char kModified[] = "Fri, 19 Dec 2025 00:00:00 GMT";

TEST(NewsService, ListAndIfModifiedSince) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string full = Get(s, kList);
    EXPECT_EQ(StatusLine(full), "HTTP/1.1 200 OK");
    EXPECT_NE(full.find(std::string("Last-Modified: ") + kModified), std::string::npos);
    EXPECT_EQ(Count(full, "<News>"), 3);
    // The list reads as the site's own: no markup that would run in a page.
    for (const char* hostile : {"onerror", "&lt;script", "alert(", "onclick="})
        EXPECT_EQ(full.find(hostile), std::string::npos) << hostile;
    struct Case {
        const char* since;
        const char* status;
    } cases[] = {
        {kModified, "HTTP/1.1 304 Not Modified"},
        {"Sat, 20 Dec 2025 00:00:00 GMT", "HTTP/1.1 304 Not Modified"},
        {"Thu, 18 Dec 2025 23:59:59 GMT", "HTTP/1.1 200 OK"},
        {"Tue, 01 Jan 1980 00:00:00 GMT", "HTTP/1.1 200 OK"},
        {"not a date", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const std::string reply = Get(s, kList, std::string("If-Modified-Since: ") + c.since + "\r\n");
        EXPECT_EQ(StatusLine(reply), c.status) << c.since;
    }
}

TEST(NewsService, ModesBySettingAndControl) {
    StandinProcess s({}, {"news.mode=notfound", "news.modified=1000000000"});
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(StatusLine(Get(s, kList)), "HTTP/1.1 404 Not Found");

    EXPECT_EQ(StatusLine(Get(s, "/__news?mode=empty")), "HTTP/1.1 200 OK");
    std::string reply = Get(s, kList);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("Last-Modified: Sun, 09 Sep 2001 01:46:40 GMT"), std::string::npos);
    EXPECT_NE(reply.find("<NewsList>"), std::string::npos);
    EXPECT_EQ(Count(reply, "<News>"), 0);

    EXPECT_EQ(StatusLine(Get(s, "/__news?mode=broken&modified=1766102400")), "HTTP/1.1 200 OK");
    reply = Get(s, kList);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.find("</NewsList>"), std::string::npos);

    EXPECT_EQ(StatusLine(Get(s, "/__news?mode=nonsense")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(StatusLine(Get(s, "/__news?modified=-5")), "HTTP/1.1 400 Bad Request");
    // Hostile entries only when asked for.
    EXPECT_EQ(StatusLine(Get(s, "/__news?mode=hostile")), "HTTP/1.1 200 OK");
    reply = Get(s, kList);
    EXPECT_EQ(Count(reply, "<News>"), 3);
    EXPECT_NE(reply.find("onerror=alert(1)"), std::string::npos);
    EXPECT_EQ(StatusLine(Get(s, "/__news?mode=list")), "HTTP/1.1 200 OK");
    EXPECT_EQ(Count(Get(s, kList), "<News>"), 3);
}

TEST(NewsService, RefusesUnusableSettings) {
    for (const char* bad : {"news.mode=sometimes", "news.modified=soon", "news.path=x"}) {
        StandinProcess s({}, {bad});
        EXPECT_FALSE(s.ok()) << bad;
    }
}

}  // namespace
