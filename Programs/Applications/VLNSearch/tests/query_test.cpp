// The wire forms of the search queries: ISO-2022-JP keyword encoding, the keyword, area and
// hierarchy queries, and the service credentials.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNSearch/QueryString.h"
#include "Programs/Applications/VLNSearch/Search.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "platform/text/codepage.h"

namespace vlnsearch {
namespace {

// Expected strings pin down what the query builders put on the wire. Keyword text starts as CP932
// bytes, is turned into ISO-2022-JP and then has every byte percent-encoded, while area and
// hierarchy queries are put together from numbers and codes. The keyword builder is an object that
// holds the prefectures and genres set on it and uses them in later calls; the area and hierarchy
// builders get all their input as arguments. Each builder returns false for a type it does not
// know. Parameter order is part of the expected text, so reordering the appends breaks these
// tests.
std::string Sjis(std::u16string_view s) { return text::ToCp932(s); }

TEST(Iso2022Jp, Vectors) {
    struct Case {
        std::string sjis;
        std::string jis;
    };
    // A double-byte character is sent as its row and cell, each plus 0x20: 亜 is row 16, cell 1, so
    // it becomes 0x30 0x21. The text has to end in ASCII mode, so a run at the very end is closed
    // as well.
    const Case cases[] = {
        {"abc", "abc"},
        {Sjis(u"亜"), "\x1b$B\x30\x21\x1b(B"},
        {Sjis(u"東京"), "\x1b$B\x45\x6c\x35\x7e\x1b(B"},
        // Kanji runs inside ASCII: ESC $B before each run, ESC (B after it.
        {Sjis(u"A駅B港"), "A\x1b$B\x31\x58\x1b(BB\x1b$B\x39\x41\x1b(B"},
        // Half-width katakana bytes are written as they are, in the single-byte mode.
        {Sjis(u"ｱ亜ｲ"), "\xb1\x1b$B\x30\x21\x1b(B\xb2"},
        // NEC row 13 and an IBM extension (its NEC-selected code).
        {Sjis(u"①"), "\x1b$B\x2d\x21\x1b(B"},
        {"\xfa\x40", "\x1b$B\x7c\x71\x1b(B"},
        // A lead byte without its trail byte goes with the byte after it; one at the end too.
        {std::string("a\x88") + " b", "ab"},
        {std::string("a\x88"), "a"},
        // User-defined characters have no code.
        {"\xf0\x40x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SjisToIso2022Jp(c.sjis), c.jis) << searchtest::Utf8(text::FromCp932(c.sjis));
    }
    // Letters and digits are escaped too, with upper-case hex digits, so the query tests expect
    // "ab" as %61%62.
    EXPECT_EQ(PercentEncodeAll("aZ0\x1b\xff"), "%61%5A%30%1B%FF");
}

TEST(KeywordQuery, Forms) {
    CQueryString q;
    // One object serves all the cases, so these lists are also present for the types that must
    // leave them out: 0, 1, 2 and 4 send neither, and 5 sends the prefectures without the genres.
    q.SetPrefectures(std::vector<std::u16string>{u"13", u"14"});
    q.SetGenres(std::vector<std::u16string>{u"0101", u"030101999"});
    struct Case {
        int32_t type;
        std::string text;
        int32_t lon, lat, radius;
        std::string version;
        std::string query;
    };
    const std::string kAb = "%61%62";  // "ab"
    // Coordinates count 1/256 of a second: 32963712 / 256 = 128764.5 seconds, which is 35 degrees,
    // 46 minutes and 4.5 seconds, written E35.46.4.5. A longitude of -1 is enough to mean "no
    // position", even beside a latitude of 5. The version is passed for types 0, 5 and 6 as well,
    // but only type 3 sends it.
    const Case cases[] = {
        {0, "ab", 1, 2, 3, "v", "Ver=2&SbmtPB=SRCH_ADR&Address=" + kAb + "&RtnNum=200"},
        {1, "ab", -1, -1, -1, "", "Ver=2&SbmtPB=SRCH_STATION&Station=" + kAb + "&RtnNum=200"},
        {2, "123-4567", 1, 2, 3, "", "Ver=2&SbmtPB=SRCH_ZIP&POSTAL=1234567&RtnNum=200"},
        {4, "03(5000)1234", -1, -1, -1, "", "Ver=2&SbmtPB=SRCH_TEL&Tel=0350001234&RtnNum=200"},
        // Spot name around a position: position, radius in km, genres (cut to 8), version.
        {3, "ab", 32963712, 8406784, 1500, "2025.12",
         "Ver=2&SbmtPB=SRCH_NAME&Name=" + kAb +
             "&DataSrc=VLN_ALL&MAP=E35.46.4.5N9.7.19.0&Radius=1.5&Genre=0101&Genre=03010199"
             "&RtnNum=200&GenreCodeVer=2025.12"},
        // Without a position the prefectures restrict it; an empty text appends nothing.
        {3, "", -1, 5, 5, "",
         "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=VLN_ALL&PrfCd=13&PrfCd=14&Genre=0101"
         "&Genre=03010199&RtnNum=200"},
        {5, "ab", -1, -1, -1, "9",
         "Ver=2&SbmtPB=SRCH_TELN&Name=" + kAb + "&PrfCd=13&PrfCd=14&RtnNum=200"},
        {6, "", 256, 256, 500, "9",
         "Ver=2&SbmtPB=SRCH_NAME&Name=&DataSrc=TVPOI&MAP=E0.0.1.0N0.0.1.0&Radius=0.5&RtnNum=200"},
    };
    for (const Case& c : cases) {
        std::string query;
        ASSERT_TRUE(q.BuildKeywordQuery(c.text, c.type, c.lon, c.lat, c.radius, 200, c.version,
                                        &query));
        EXPECT_EQ(query, c.query) << "type " << c.type;
    }
    // Starting from "x" shows that a refused type empties the output instead of leaving the old
    // query in it.
    std::string query = "x";
    EXPECT_FALSE(q.BuildKeywordQuery("a", 7, -1, -1, -1, 200, "", &query));
    EXPECT_TRUE(query.empty());
}

TEST(KeywordQuery, TextCuts) {
    CQueryString q;
    std::string query;
    // 41 double-byte characters: 40 are sent.
    std::u16string name(41, u'亜');
    ASSERT_TRUE(q.BuildKeywordQuery(Sjis(name), 3, -1, -1, -1, 10, "", &query));
    // The cut comes before the encoding, so the closing escape sequence is kept: 80 bytes and two
    // escapes of 3 bytes make 86 bytes, or 258 characters once percent-encoded.
    std::string jis = "\x1b$B";
    for (int i = 0; i < 40; ++i) jis += "\x30\x21";
    jis += "\x1b(B";
    EXPECT_NE(query.find("Name=" + PercentEncodeAll(jis) + "&"), std::string::npos);
    // An address of 104 bytes where a double-byte character would end at byte 105.
    std::string address(103, 'a');
    // A cut at 104 bytes splits 亜 after its lead byte. That lone byte must not be sent, which
    // leaves the 103 letters.
    address += Sjis(u"亜");
    ASSERT_TRUE(q.BuildKeywordQuery(address, 0, -1, -1, -1, 10, "", &query));
    EXPECT_EQ(query, "Ver=2&SbmtPB=SRCH_ADR&Address=" + PercentEncodeAll(std::string(103, 'a')) +
                         "&RtnNum=10");
    // A station cut to 60 bytes.
    ASSERT_TRUE(q.BuildKeywordQuery(std::string(70, 'b'), 1, -1, -1, -1, 10, "", &query));
    EXPECT_EQ(query, "Ver=2&SbmtPB=SRCH_STATION&Station=" + PercentEncodeAll(std::string(60, 'b')) +
                         "&RtnNum=10");
}

TEST(KeywordQuery, LongListsAreCutToTheirParts) {
    CQueryString q;
    // Each entry takes 15 characters as "&PrfCd=12345678", so a list sent whole would need 30,000.
    std::vector<std::u16string> many(2000, u"12345678");
    q.SetPrefectures(many);
    q.SetGenres(many);
    std::string query;
    ASSERT_TRUE(q.BuildKeywordQuery("", 3, -1, -1, -1, 10, std::string(400, 'v'), &query));
    EXPECT_LE(query.size(), kMaxQuery);
    const size_t pref = query.find("&PrfCd=");
    const size_t genre = query.find("&Genre=");
    const size_t rtn = query.find("&RtnNum=");
    ASSERT_NE(pref, std::string::npos);
    // A part is measured from its first parameter to the start of the next part, so these checks
    // depend on the order prefectures, genres, RtnNum, version. A missing genre part fails here,
    // as npos minus pref is huge.
    EXPECT_LE(genre - pref, kMaxPrefecturePart);
    EXPECT_LE(rtn - genre, kMaxGenrePart);
    EXPECT_LE(query.size() - query.find("&GenreCodeVer="), kMaxVersionPart);
}

TEST(AreaQuery, Forms) {
    std::string q;
    // The arguments are longitude, then latitude, but the query names lat first; the unequal
    // values 100 and 200 would expose a swap.
    ASSERT_TRUE(CQueryString::BuildAreaQuery(8, 100, 200, 300, 50, &q));
    EXPECT_EQ(q, "kind=gs&ver=1&lat=200&lon=100&srange=300&smax=50");
    ASSERT_TRUE(CQueryString::BuildAreaQuery(9, 100, 200, 300, 0, &q));
    EXPECT_EQ(q, "kind=pi&type=1&carlimit=0&brand=0&lat=200&lon=100&srange=300&smax=0");
    // A longitude of -1 drops lat, lon and srange together, while smax is sent in any case, even
    // when it is 0.
    ASSERT_TRUE(CQueryString::BuildAreaQuery(8, -1, 200, 300, 5, &q));
    EXPECT_EQ(q, "kind=gs&ver=1&smax=5");
    EXPECT_FALSE(CQueryString::BuildAreaQuery(7, 1, 1, 1, 1, &q));
}

TEST(HierarchyQuery, Forms) {
    struct Case {
        int32_t category, step;
        std::vector<std::u16string> levels;
        std::vector<std::u16string> readings;
        bool withReadings;
        std::string query;
    };
    // For the station step 4, the second level packs three codes separated by commas, which become
    // L2 to L4; the first is cut to two characters and the second to three, so "130,1011,2" gives
    // 13, 101 and 2. Readings go out as raw CP932 bytes, unlike the keyword. No more than four
    // levels are sent.
    const Case cases[] = {
        {0, 0, {u"2Dis"}, {}, false, "MODE=ADDR&STEPNO=0&L1=2Dis"},
        {0, 2, {u"13", u"13101"}, {u"ア", u"オ"}, true,
         "MODE=ADDR&STEPNO=2&L1=13&L2=13101&YS=\x83\x41&YE=\x83\x49"},
        {1, 4, {u"13", u"13,101,202"}, {}, false, "MODE=STATION&STEPNO=4&L1=13&L2=13&L3=101&L4=202"},
        {1, 4, {u"13", u"130,1011,2"}, {}, false, "MODE=STATION&STEPNO=4&L1=13&L2=13&L3=101&L4=2"},
        {2, 1, {u"1", u"2", u"3", u"4", u"5"}, {}, true,
         "MODE=ADDR_IDX&STEPNO=1&L1=1&L2=2&L3=3&L4=4"},
        // Characters that would change the form are escaped.
        {0, 1, {u"13&X=1"}, {}, false, "MODE=ADDR&STEPNO=1&L1=13%26X%3D1"},
    };
    for (const Case& c : cases) {
        std::string q;
        // A null pointer means no readings; a pointer to an empty list likewise adds neither YS
        // nor YE.
        ASSERT_TRUE(BuildHierarchyQuery(c.category, c.step, c.levels,
                                        c.withReadings ? &c.readings : nullptr, &q));
        EXPECT_EQ(q, c.query);
    }
    std::string q;
    EXPECT_FALSE(BuildHierarchyQuery(3, 0, {}, nullptr, &q));
}

TEST(ScriptArrays, ElementsAsText) {
    // An empty variant becomes an empty string instead of being skipped, so later elements keep
    // their index.
    auto a = vln::testing::MakeArray({com::Variant(int32_t{13}), com::Variant(u"x"), com::Variant()});
    EXPECT_EQ(ReadScriptArray(a.Get()), (std::vector<std::u16string>{u"13", u"x", u""}));
    EXPECT_TRUE(ReadScriptArray(nullptr).empty());
}

TEST(Credentials, PasswordAndHeader) {
    // The first five characters, the sixth and up to nine more are joined by hyphens, so at most
    // 15 characters of the input count. Both hyphens are written even when the input ends early,
    // as "abc" shows.
    EXPECT_EQ(ServicePassword(u"velora-demo"), u"velor-a--demo");
    EXPECT_EQ(ServicePassword(u"ABCDEFGHIJKLMNOPQRSTU"), u"ABCDE-F-GHIJKLMNO");
    EXPECT_EQ(ServicePassword(u"abc"), u"abc--");
    struct Case {
        std::string in, out;
    };
    // The inputs cover each padding length: one leftover byte gives "==", two give "=", and full
    // groups of three give none.
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(Base64(c.in), c.out);
    }
    std::u16string value;
    ASSERT_TRUE(BasicAuthorizationValue(u"VLNSRCH1", u"velor-a--demo", &value));
    EXPECT_EQ(value, u"Basic VkxOU1JDSDE6dmVsb3ItYS0tZGVtbw==");
    // A user name that is too long makes the call fail; it is not shortened.
    EXPECT_FALSE(BasicAuthorizationValue(std::u16string(200, u'u'), u"p", &value));
}

}  // namespace
}  // namespace vlnsearch
