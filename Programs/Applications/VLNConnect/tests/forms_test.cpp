// Request forms and reply reading of the login service client.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNConnect/Authentic.h"
#include "Programs/Applications/VLNConnect/LoginForms.h"
#include "platform/text/codepage.h"

namespace {

using namespace vlnconnect;

// cp932 holds raw bytes rather than text, which lets a case contain a character that is cut off in
// the middle.
struct EncodingCase {
    const char* name;
    std::string cp932;
    std::string expected;
};

// Letters and digits are escaped too, so 'a' becomes %61. A double-byte character is converted to
// its JIS code and 0x80 is added to each byte: 3441 gives B4 C1. The case without a JIS code
// expects 80 80, which is what code 0000 would give.
TEST(PercentEncodeEucJp, EncodesEveryByte) {
    const EncodingCase cases[] = {
        {"ascii letters and digits", "ab1", "%61%62%31"},
        {"empty", "", ""},
        {"reserved characters", "a+&=%", "%61%2B%26%3D%25"},
        // あ (CP932 82 A0) is JIS 2422, EUC-JP A4 A2.
        {"hiragana", "\x82\xA0", "%A4%A2"},
        // 漢 (CP932 8A BF) is JIS 3441, EUC-JP B4 C1.
        {"kanji", "\x8A\xBF", "%B4%C1"},
        // 亜 (CP932 88 9F) sits where the trail byte crosses 0x9F: JIS 3021.
        {"kanji at the trail boundary", "\x88\x9F", "%B0%A1"},
        // ① (CP932 87 40), a row-13 character: JIS 2D21.
        {"row 13", "\x87\x40", "%AD%A1"},
        // A user-defined character (CP932 F0 40) has no JIS X 0208 code.
        {"no JIS code", "\xF0\x40", "%80%80"},
        // Half-width katakana ｱ (CP932 B1) is sent after 0x8E.
        {"half-width katakana", "\xB1", "%8E%B1"},
        {"lead byte at the end is dropped", "a\x82", "%61"},
        {"mixed", "A\x82\xA0\xB1z", "%41%A4%A2%8E%B1%7A"},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(PercentEncodeEucJp(c.cp932), c.expected) << c.name;
    }
}

// Empty values keep their parameter names in the query. In the last case 会 is sent as its EUC-JP
// bytes B2 F1, and the half-width ｱ as 8E B1.
TEST(LoginQueries, StartupEncodesBothValues) {
    std::u16string q;
    ASSERT_TRUE(BuildStartupQuery(u"https://h/s.cgi", u"ab1", u"x", &q));
    EXPECT_EQ(q, u"https://h/s.cgi?I_loginid=%61%62%31&I_password=%78");
    ASSERT_TRUE(BuildStartupQuery(u"https://h/s.cgi", u"", u"", &q));
    EXPECT_EQ(q, u"https://h/s.cgi?I_loginid=&I_password=");
    ASSERT_TRUE(BuildStartupQuery(u"https://h/s.cgi", u"会ｱ", u"", &q));
    EXPECT_EQ(q, u"https://h/s.cgi?I_loginid=%B2%F1%8E%B1&I_password=");
}

// Unlike the startup query, letters, digits and "-._~" pass unchanged here, and the other
// characters are escaped from their CP932 bytes. The same 会 is therefore 89 EF here and B2 F1 in
// the startup query.
TEST(LoginQueries, SessionValuesAreEscaped) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        // What servers give: unchanged.
        {u"Ab9-._~", u"Ab9-._~"},
        // Nothing the server gives can add a parameter, end the query or the address.
        {u"k+y&1", u"k%2By%261"},
        {u"p w", u"p%20w"},
        {u"x&I_applikey=other#f", u"x%26I_applikey%3Dother%23f"},
        {u"%41/?", u"%2541%2F%3F"},
        {u"\r\n", u"%0D%0A"},
        {u"会ｱ", u"%89%EF%B1"},  // CP932 bytes
    };
    for (const auto& [value, escaped] : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(value));
        std::u16string q;
        // The same value goes into both places, so one comparison checks the escaping of the key
        // and of the password.
        ASSERT_TRUE(BuildSessionQuery(u"https://h/a.cgi", value, value, &q));
        EXPECT_EQ(q, u"https://h/a.cgi?I_applikey=" + escaped + u"&I_applipwd=" + escaped);
    }
    std::u16string q = u"unchanged";
    // The emoji has no CP932 form, so the call fails, and the output string must keep its former
    // content.
    EXPECT_FALSE(BuildSessionQuery(u"https://h/a.cgi", u"\U0001F600", u"", &q));
    EXPECT_EQ(q, u"unchanged");
}

TEST(LoginQueries, OverlongValuesAreRefused) {
    std::u16string q = u"unchanged";
    // 171 characters encode to 513 > 511.
    EXPECT_FALSE(BuildStartupQuery(u"https://h/s.cgi", std::u16string(171, u'a'), u"", &q));
    EXPECT_EQ(q, u"unchanged");
    // 170 characters encode to 510 and fit. With the address and the parameter names, 38
    // characters here, the query is 548 long; the refused one with two such values would be 1058.
    EXPECT_TRUE(BuildStartupQuery(u"https://h/s.cgi", std::u16string(170, u'a'), u"", &q));
    // Both values fit on their own, the query does not.
    EXPECT_FALSE(BuildStartupQuery(u"https://h/s.cgi", std::u16string(170, u'a'),
                                   std::u16string(170, u'b'), &q));
    // 'k' needs no escape, so it is the 1000 characters themselves, 1039 with the rest of the
    // query, that are too many.
    EXPECT_FALSE(BuildSessionQuery(u"https://h/a.cgi", std::u16string(1000, u'k'), u"", &q));
    // A character that CP932 cannot carry is not sent as something else.
    EXPECT_FALSE(BuildStartupQuery(u"https://h/s.cgi", u"\U0001F600", u"", &q));
}

// Above 120 the period is the interval less 60, so 121 gives 61 and 1000 gives 940. At 120 and
// below, zero and negative values included, it is 600.
TEST(LoginRenewalPeriod, FollowsTheInterval) {
    const std::pair<int32_t, int32_t> cases[] = {
        {100, 600}, {1000, 940}, {600, 540}, {120, 600}, {121, 61}, {0, 600}, {-5, 600}};
    for (auto [interval, period] : cases) {
        EXPECT_EQ(RenewalPeriodSeconds(interval), period) << interval;
    }
}

// Codes 0 and 3 have a text of their own. 7 and -101 share the general text, with the code and its
// sign added in brackets.
TEST(LoginStatusTexts, KnownAndGeneric) {
    EXPECT_EQ(StatusText(0), u"正常に終了しました。");
    EXPECT_EQ(StatusText(3), u"このIDは現在利用停止中です。");
    EXPECT_EQ(StatusText(7), u"サーバーとの通信に失敗しました。 [7]");
    EXPECT_EQ(StatusText(-101), u"サーバーとの通信に失敗しました。 [-101]");
}

// form points at a form description that is not owned here, and read is the number of leading
// fields that ScanReply should accept.
struct ScanCase {
    const char* name;
    std::u16string text;
    const std::vector<ReplyField>* form;
    size_t read;
};

// Reading stops at the first field that does not fit, and the result counts the fields up to
// there. Spaces and line ends separate fields alike. A text that is too long is counted but ends
// the reading: the 50-character key gives 2, the status and the cut key. In the last case x stands
// where the third number is due, so 2 fields count.
TEST(LoginReplyScan, CountsTheFieldsRead) {
    const std::u16string key49(49, u'k');
    const std::u16string key50(50, u'k');
    const ScanCase cases[] = {
        {"status only", u"1\n", &StartupReplyForm(), 1},
        {"complete startup", u"0\nKEY\nPW\n1\n600\nA\nB\n0\n10\n", &StartupReplyForm(), 9},
        {"fields on one line", u"0 KEY PW 1 600 A B 0 10", &StartupReplyForm(), 9},
        {"CR LF lines", u"0\r\nKEY\r\nPW\r\n1\r\n600\r\nA\r\nB\r\n0\r\n10\r\n",
         &StartupReplyForm(), 9},
        {"49-character key", u"0\n" + key49 + u"\nPW\n1\n600\nA\nB\n0\n10\n",
         &StartupReplyForm(), 9},
        {"50-character key ends the reading", u"0\n" + key50 + u"\nPW\n1\n600\nA\nB\n0\n10\n",
         &StartupReplyForm(), 2},
        {"cut short", u"0\nKEY\nPW\n", &StartupReplyForm(), 3},
        {"not a number", u"<html>\n", &StartupReplyForm(), 0},
        {"empty", u"", &StartupReplyForm(), 0},
        {"blank", u" \n\t", &StartupReplyForm(), 0},
        {"number too large", u"99999999999\n", &LogoutReplyForm(), 0},
        {"signed", u"-7\n", &LogoutReplyForm(), 1},
        {"lone sign", u"-\n", &LogoutReplyForm(), 0},
        {"complete attest", u"0\n0\n900\nA\nB\n0\n3\n", &AttestReplyForm(), 7},
        {"attest text over 31", u"0\n0\n900\n" + std::u16string(32, u'T') + u"\nB\n0\n3\n",
         &AttestReplyForm(), 4},
        {"attest number where a text stands", u"0\n0\nx\n", &AttestReplyForm(), 2},
    };
    for (const ScanCase& c : cases) {
        std::vector<ReplyValue> values;
        EXPECT_EQ(ScanReply(c.text, *c.form, &values), c.read) << c.name;
        // The list must hold exactly the counted fields, with no entry for the one that failed.
        EXPECT_EQ(values.size(), c.read) << c.name;
    }
}

// Values are indexed by their place in the form, with numbers in number and texts in text. The
// second scan reuses v and must replace what the first one left there.
TEST(LoginReplyScan, TakesTheValues) {
    std::vector<ReplyValue> v;
    ASSERT_EQ(ScanReply(u"0\nKEY\nPW\n1\n1000\nA\nB\n0\n-1\n", StartupReplyForm(), &v), 9u);
    EXPECT_EQ(v[0].number, 0);
    EXPECT_EQ(v[1].text, u"KEY");
    EXPECT_EQ(v[2].text, u"PW");
    EXPECT_EQ(v[4].number, 1000);
    EXPECT_EQ(v[8].number, -1);
    // Of the 60 characters, the first 49 are kept as the key.
    ASSERT_EQ(ScanReply(u"0\n" + std::u16string(60, u'x'), StartupReplyForm(), &v), 2u);
    EXPECT_EQ(v[1].text, std::u16string(49, u'x'));
}

}  // namespace
