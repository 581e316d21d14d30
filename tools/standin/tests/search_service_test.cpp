// The stand-in search service over raw HTTP: credentials, the keyword text's ISO-2022-JP, the
// genre list version, the area and hierarchy programs and the forced answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::StandinProcess;

const char kKeyword[] = "/Velora-X/srch-bin/vlxsearch.cgi";
const char kArea[] = "/Velora-X/rtc/wraprtc.cgi";
const char kHier[] = "/Velora/srch-bin/hiersrch.cgi";
const char kGenres[] = "/Velora-X/srch-bin/VLGenreCode.xml";
// "VLNSRCH1:velor-a--demo": the default user and the password of member "velora-demo".
const char kAuth[] = "Authorization: Basic VkxOU1JDSDE6dmVsb3ItYS0tZGVtbw==\r\n";

std::string Post(const StandinProcess& s, const std::string& path, const std::string& body,
                 const std::string& auth = kAuth) {
    return s.RawExchange("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                         auth + "Content-Type: application/x-www-form-urlencoded\r\n" +
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string Get(const StandinProcess& s, const std::string& target,
                const std::string& auth = kAuth) {
    return s.RawExchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                         auth + "\r\n");
}

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string AnswerStatus(const std::string& reply) {
    const size_t a = reply.find("<status>");
    if (a == std::string::npos) return "";
    const size_t b = reply.find("</status>", a);
    return reply.substr(a + 8, b - a - 8);
}

std::string Percent(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SearchService, CredentialsAreChecked) {
    StandinProcess s({}, {"search.members=velora-demo,other-member"});
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string form = "Ver=2&SbmtPB=SRCH_ADR&Address=%61&RtnNum=5";
    EXPECT_EQ(StatusLine(Post(s, kKeyword, form, "")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Post(s, kKeyword, form, "Authorization: Basic AAAA\r\n")),
              "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Post(s, kArea, "kind=gs&smax=1", "")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Post(s, kHier, "MODE=ADDR&STEPNO=0", "")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Get(s, kGenres, "")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(StatusLine(Post(s, kKeyword, form)), "HTTP/1.1 200 OK");
    // "VLNSRCH1:other---member"
    EXPECT_EQ(StatusLine(Post(s, kKeyword, form,
                              "Authorization: Basic VkxOU1JDSDE6b3RoZXItLS1tZW1iZXI=\r\n")),
              "HTTP/1.1 200 OK");
}

TEST(SearchService, KeywordTextsInIso2022Jp) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    // "ノルビック" (JIS X 0208 row 5) and the shop's full name with its ASCII space.
    const std::string noru = "\x1b$B%k%S%C%/\x1b(B";
    std::string reply = Post(s, kKeyword,
                             "Ver=2&SbmtPB=SRCH_NAME&Name=" + Percent(noru) +
                                 "&DataSrc=VLN_ALL&RtnNum=50&GenreCodeVer=2025.12");
    EXPECT_EQ(AnswerStatus(reply), "200");
    EXPECT_GT(Count(reply, "<spot>"), 0);
    EXPECT_EQ(Count(reply, "<spot>"), Count(reply, "<name>\x83\x6d\x83\x8b\x83\x72\x83\x62\x83\x4e"));
    // An escape sequence the service does not know is refused.
    reply = Post(s, kKeyword, "Ver=2&SbmtPB=SRCH_NAME&Name=" + Percent("\x1b$Ax") + "&RtnNum=5");
    EXPECT_EQ(AnswerStatus(reply), "400");
    // Postal codes and telephone numbers are digits.
    reply = Post(s, kKeyword, "Ver=2&SbmtPB=SRCH_ZIP&POSTAL=1401000&RtnNum=5");
    EXPECT_EQ(Count(reply, "<spot>"), 1);
    reply = Post(s, kKeyword, "Ver=2&SbmtPB=SRCH_TEL&Tel=0350000007&RtnNum=5");
    EXPECT_EQ(Count(reply, "<spot>"), 1);
    // Fewer results asked than found: 206 and that many.
    reply = Post(s, kKeyword, "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=VLN_ALL&RtnNum=3");
    EXPECT_EQ(AnswerStatus(reply), "206");
    EXPECT_EQ(Count(reply, "<spot>"), 3);
    // A circle around a shop of the sample region.
    reply = Post(s, kKeyword,
                 "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=VLN_ALL&MAP=E130.0.0.0N30.0.0.0"
                 "&Radius=1.0&RtnNum=50");
    EXPECT_EQ(AnswerStatus(reply), "204");  // nothing near that position
    EXPECT_EQ(AnswerStatus(Post(s, kKeyword, "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=TVPOI&RtnNum=5")),
              "204");
}

TEST(SearchService, GenreVersionAndTooManyResults) {
    StandinProcess s({}, {"search.genre-version=7", "search.max-results=10"});
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string base = "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=VLN_ALL&RtnNum=200";
    EXPECT_EQ(AnswerStatus(Post(s, kKeyword, base + "&GenreCodeVer=0")), "-304");
    EXPECT_EQ(AnswerStatus(Post(s, kKeyword, base + "&GenreCodeVer=7")), "413");
    // Genre 0201 (fuel stations) holds fewer than ten shops.
    const std::string reply = Post(s, kKeyword, base + "&Genre=0201&GenreCodeVer=7");
    EXPECT_EQ(AnswerStatus(reply), "200");
    EXPECT_EQ(Count(reply, "<genre>0201</genre>"), Count(reply, "<spot>"));
    const std::string list = Get(s, kGenres);
    EXPECT_EQ(StatusLine(list), "HTTP/1.1 200 OK");
    EXPECT_NE(list.find("<Version>7</Version>"), std::string::npos);
}

TEST(SearchService, AreaAndHierarchyPrograms) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    std::string reply = Post(s, kArea, "kind=gs&ver=1&smax=2");
    EXPECT_EQ(Count(reply, "<data>"), 2);
    reply = Post(s, kArea, "kind=pi&type=1&carlimit=0&brand=0&lat=1&lon=1&srange=10&smax=20");
    EXPECT_EQ(Count(reply, "<data>"), 0);
    EXPECT_EQ(AnswerStatus(Post(s, kArea, "kind=xx&smax=2")), "400");
    reply = Post(s, kHier, "MODE=ADDR&STEPNO=0&L1=2Dis");
    EXPECT_EQ(Count(reply, "<spot>"), 47);  // the reader picks the region
    // Every prefecture by its own name and reading (CP932): 北海道 ホッカイドウ, 沖縄県.
    EXPECT_NE(reply.find("\x96\x6b\x8a\x43\x93\xb9"), std::string::npos);
    EXPECT_NE(reply.find("\x83\x7a\x83\x62\x83\x4a\x83\x43\x83\x68\x83\x45"), std::string::npos);
    EXPECT_NE(reply.find("\x89\xab\x93\xea\x8c\xa7"), std::string::npos);
    EXPECT_EQ(reply.find("<name>\x8c\xa7"), std::string::npos);  // no "県<n>" stand-ins
    EXPECT_EQ(AnswerStatus(Post(s, kHier, "MODE=ADDR&STEPNO=1&L1=47")), "204");
    reply = Post(s, kHier, "MODE=ADDR&STEPNO=2&L1=13&L2=13101");
    EXPECT_GT(Count(reply, "<spot>"), 0);
    EXPECT_EQ(Count(reply, "<namepronounce>"), Count(reply, "<spot>"));
    reply = Post(s, kHier, "MODE=ADDR_IDX&STEPNO=2&L1=13&L2=13101");
    EXPECT_EQ(reply.substr(reply.find("<index>"), 30).find("<status>200"), 7u);
    EXPECT_GT(Count(reply, "<it>"), 0);
    EXPECT_EQ(AnswerStatus(Post(s, kHier, "MODE=OTHER&STEPNO=2")), "400");
}

TEST(SearchService, ForcedAnswers) {
    StandinProcess s;
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(StatusLine(Get(s, "/__search?program=nothing&status=400", "")),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(StatusLine(Get(s, "/__search?program=hier&status=x", "")), "HTTP/1.1 400 Bad Request");
    ASSERT_EQ(StatusLine(Get(s, "/__search?program=hier&status=-500", "")), "HTTP/1.1 200 OK");
    EXPECT_EQ(AnswerStatus(Post(s, kHier, "MODE=ADDR&STEPNO=0")), "-500");
    ASSERT_EQ(StatusLine(Get(s, "/__search?program=hier&status=clear", "")), "HTTP/1.1 200 OK");
    EXPECT_EQ(AnswerStatus(Post(s, kHier, "MODE=ADDR&STEPNO=0")), "200");
    ASSERT_EQ(StatusLine(Get(s, "/__search?program=genre&status=broken", "")), "HTTP/1.1 200 OK");
    EXPECT_EQ(Get(s, kGenres).find("</gl>"), std::string::npos);
}

}  // namespace
