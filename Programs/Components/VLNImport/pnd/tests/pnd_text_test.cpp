// The PND text rules, decimal fields, code tables and the car navigation's reading.
#include <gtest/gtest.h>

#include <string>

#include "Programs/Components/VLNImport/pnd/PndText.h"
#include "Programs/Components/VLNImport/pnd/tests/pnd_fixtures.h"

namespace vlnimport::pnd {
namespace {

using testing::Sjis;

// "ソ" and "表" end in the byte 0x5C; no trail byte is a comma, but the rules take both alike.
const std::string kSo = "\x83\x5C";
const std::string kHyo = "\x95\x5C";

TEST(PndText, EscapeAndUnescapeTakeDoubleByteCharactersWhole) {
    struct Case {
        std::string plain;
        std::string escaped;
    } cases[] = {
        {"a,b\nc", "a\\cb\\nc"},
        {"x\r\ny", "x\\r\\ny"},
        {"back\\slash", "back\\\\slash"},
        {"\\n", "\\\\n"},  // a backslash and an n come back as such
        {kSo + "n" + kHyo + ",", kSo + "n" + kHyo + "\\c"},
        {kSo + "\\", kSo + "\\\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.plain;
        EscapeText(&text, 1000);
        EXPECT_EQ(text, c.escaped) << c.plain;
        UnescapeText(&text);
        EXPECT_EQ(text, c.plain) << c.escaped;
    }
    // A backslash that starts no escape, and one at the very end, stand as they are.
    std::string odd = "a\\xb\\";
    UnescapeText(&odd);
    EXPECT_EQ(odd, "a\\xb\\");
    // The 0x5C of a double-byte character never starts an escape.
    std::string trail = kSo + "n";
    UnescapeText(&trail);
    EXPECT_EQ(trail, kSo + "n");
}

TEST(PndText, RemovalsAndCutsNeverSplitACharacter) {
    // "ポ" ends in 0x7C, the byte of "|".
    const std::string po = "\x83\x7C";
    std::string name = "a\\b/c:d,e*f?g\"h<i>j|k" + kSo + kHyo + po + "\r\nl";
    RemoveFileNameChars(&name);
    EXPECT_EQ(name, "abcdefghijk" + kSo + kHyo + po + "\r\nl");
    RemoveLineBreaks(&name);
    EXPECT_EQ(name, "abcdefghijk" + kSo + kHyo + po + "l");

    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += Sjis(u"東");
    EXPECT_EQ(CutText(thirty, 40), thirty.substr(0, 40));
    // The 40th byte would be the first half of a character: 39 bytes.
    const std::string odd = std::string(39, 'a') + Sjis(u"東京");
    EXPECT_EQ(CutText(odd, 40), std::string(39, 'a'));
    // The escaped text is cut by the limit without splitting a character.
    std::string cut = std::string(5, 'x') + kSo + ",";
    EscapeText(&cut, 6);
    EXPECT_EQ(cut, std::string(5, 'x'));
}

TEST(PndText, DecimalFieldsAreRangeChecked) {
    struct Case {
        const char* field;
        size_t maxBytes;
        int32_t value;
    } cases[] = {
        {"12345", SIZE_MAX, 12345},
        {"-1", SIZE_MAX, -1},
        {" +42", SIZE_MAX, 42},
        {"35abc", SIZE_MAX, 35},
        {"x", SIZE_MAX, 0},
        {"", SIZE_MAX, 0},
        {"2147483647", SIZE_MAX, 2147483647},
        {"-2147483648", SIZE_MAX, INT32_MIN},
        {"2147483648", SIZE_MAX, 0},
        {"1234567890123456", 17, 0},  // 16 digits: outside 32 bits, not wrapped
        {"12345678901234567", 17, 0},
        {"00000000000000012", 17, 0},  // 17 bytes: not read
        {"0000000000000012", 17, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadDecimalField(c.field, c.maxBytes), c.value) << c.field;
    EXPECT_EQ(DecimalText(-2147483648LL), "-2147483648");
}

TEST(PndText, CodeTables) {
    struct Case {
        const char* genre;
        int category;
    } genres[] = {{"VL01", 5}, {"VL0105", 5}, {"VL02", 6}, {"VL03", 7}, {"VL07", 2}, {"VL08", 2},
                  {"VL09", 3}, {"VL0A", 4},   {"VL0F", 5}, {"VL10", 1}, {"VLFF", 7}, {"VL00", 0},
                  {"VL0", 7},  {"", 7},       {"vl01", 7}, {"XX01", 7}};
    for (const Case& c : genres) EXPECT_EQ(GenreToCategory(c.genre), c.category) << c.genre;
    const char* expected[] = {"VL00", "VL10", "VL07", "VL09", "VL0A", "VL01", "VL02", "VLFF"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(CategoryToGenre(i), expected[i]);
    EXPECT_STREQ(CategoryToGenre(-1), "VLFF");
    EXPECT_STREQ(CategoryToGenre(8), "VLFF");
}

TEST(PndText, ReadingForTheCarNavigation) {
    struct Case {
        std::u16string comment;
        std::u16string yomi;
        std::u16string reading;
        int answer;
    } cases[] = {
        {u"<トウキョウタワー>の展望台", u"", u"トウキョウタワー", 0},
        {u"<東京タワー>", u"トウキョウ", u"タワー", 0},  // kanji dropped, Yomi not used
        {u"<トウキョウ", u"トウキョウ", u"トウキョウ", 0},  // no closing bracket
        {u"一行目\n<トウキョウタワー>", u"ミナト", u"ミナト", 0},  // brackets on line 2 only
        {u"", u"とうきょう", u"", 1},  // hiragana are not kept
        {u"<東京>", u"トウキョウ", u"", 1},  // brackets with nothing left: empty
        {u"", u"ヴァージョン―ヶ所ＡAα", u"ヴァージョン―ヶ", 0},
        {u"", u"", u"", 1},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        EXPECT_EQ(ReadingForNavi(Sjis(c.comment), Sjis(c.yomi), &out), c.answer);
        EXPECT_EQ(text::FromCp932(out), c.reading) << text::Utf16ToUtf8(c.comment);
    }
    // At most 80 bytes: 41 katakana give 40.
    std::u16string many(41, u'ア');
    std::string out;
    ReadingForNavi("", Sjis(many), &out);
    EXPECT_EQ(out.size(), 80u);
    // Single-byte katakana, the unused 0x837F and the Greek rows are dropped.
    EXPECT_EQ(KeepKatakana(std::string("\xB1\x83\x7F\x83\x9F\x83\x40\x81\x5C")),
              std::string("\x83\x40\x81\x5C"));
}

}  // namespace
}  // namespace vlnimport::pnd
