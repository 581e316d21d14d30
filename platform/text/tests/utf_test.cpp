/*
 * Runs tables of UTF-8 bytes and UTF-16 units through the lenient converters and the strict Decode
 * and Encode. Well-formed text must come through both kinds unchanged, in either direction. Broken
 * text must turn into U+FFFD in the lenient calls, while the strict ones return false and leave
 * the output empty. Bytes spells out the raw input, and Units turns UTF-16 into hex for failure
 * messages.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using text::CodePage;

// Takes ints so that values above 0x7F can be listed without a narrowing error. Appending one by
// one keeps a zero byte, which a plain C string would end at.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Gives four hex digits and a space for a unit, so a pair prints as "D83D DDFA ". That is five
// characters and the terminator, within the eight of buf.
std::string Units(std::u16string_view s) {
    std::string out;
    char buf[8];
    for (char16_t u : s) {
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

TEST(TextUtf, BoundaryCodePointsRoundTrip) {
    // The rows sit on both sides of the points where the UTF-8 length grows (0x7F/0x80,
    // 0x7FF/0x800, 0xFFFF/0x10000) and of the surrogate gap (0xD7FF/0xE000).
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {Bytes({0x00}), std::u16string(1, u'\0')},
        {Bytes({0x7F}), u"\x7F"},
        {Bytes({0xC2, 0x80}), u"\x80"},
        {Bytes({0xDF, 0xBF}), u"\x7FF"},
        {Bytes({0xE0, 0xA0, 0x80}), u"\x800"},
        {Bytes({0xED, 0x9F, 0xBF}), u"\xD7FF"},
        {Bytes({0xEE, 0x80, 0x80}), u"\xE000"},
        {Bytes({0xEF, 0xBF, 0xBD}), u"\xFFFD"},
        {Bytes({0xEF, 0xBF, 0xBF}), u"\xFFFF"},
        {Bytes({0xEF, 0xBB, 0xBF, 0x41}),
         u"\xFEFF"
         u"A"},                                              // a byte-order mark stays
        {Bytes({0xF0, 0x90, 0x80, 0x80}), u"\xD800\xDC00"},  // U+10000
        {Bytes({0xF0, 0x9F, 0x97, 0xBA}), u"\xD83D\xDDFA"},  // U+1F5FA
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\xDBFF\xDFFF"},  // U+10FFFF
        {"東京", u"東京"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.utf16));
        EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.utf8);
        std::u16string decoded;
        EXPECT_TRUE(text::Decode(CodePage::Utf8, c.utf8, &decoded));
        EXPECT_EQ(decoded, c.utf16);
        std::string encoded;
        EXPECT_TRUE(text::Encode(CodePage::Utf8, c.utf16, &encoded));
        EXPECT_EQ(encoded, c.utf8);
    }
}

TEST(TextUtf, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
    // The count of U+FFFD matters as much as its presence. E0 80 AF gives three, since 80 may not
    // follow E0 and so all three bytes fail alone; F0 9F 97 gives one, since it is a good start
    // cut short.
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {Bytes({0x41, 0xE3, 0x81}), u"A\xFFFD"},  // truncated at the end
        {Bytes({0xE3, 0x81, 0x41}),
         u"\xFFFD"
         u"A"},                                                          // truncated before ASCII
        {Bytes({0x80, 0xBF}), u"\xFFFD\xFFFD"},                          // stray continuation bytes
        {Bytes({0xC0, 0xAF}), u"\xFFFD\xFFFD"},                          // overlong '/'
        {Bytes({0xE0, 0x80, 0xAF}), u"\xFFFD\xFFFD\xFFFD"},              // overlong
        {Bytes({0xED, 0xA0, 0x80}), u"\xFFFD\xFFFD\xFFFD"},              // encoded surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
        {Bytes({0xF0, 0x9F, 0x97}), u"\xFFFD"},                          // truncated pair
        {Bytes({0xF0, 0x9F, 0x41}),
         u"\xFFFD"
         u"A"},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {Bytes({0xFE, 0xFF}), u"\xFFFD\xFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.out));
        EXPECT_EQ(Units(text::Utf8ToUtf16(c.in)), Units(c.out));
        EXPECT_EQ(text::DecodeLenient(CodePage::Utf8, c.in), c.out);
        // Starts non-empty to prove that a failed Decode clears the output instead of leaving the
        // old text.
        std::u16string out = u"stale";
        EXPECT_FALSE(text::Decode(CodePage::Utf8, c.in, &out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(TextUtf, LoneSurrogatesAreReplaced) {
    // In the last row the first D83D is followed by another high surrogate, so it alone is
    // replaced and the second still pairs with DE00.
    const struct {
        std::u16string in;
        std::string lenientUtf8;
    } cases[] = {
        {u"a\xD83D", "a\xEF\xBF\xBD"},                            // high surrogate at the end
        {u"\xD83Dz", "\xEF\xBF\xBDz"},                            // high surrogate before a letter
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // pair in the wrong order
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // lone, then a pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.in));
        EXPECT_EQ(text::Utf16ToUtf8(c.in), c.lenientUtf8);
        std::string out = "stale";
        EXPECT_FALSE(text::Encode(CodePage::Utf8, c.in, &out));
        EXPECT_TRUE(out.empty());
        // Replacements of either direction are themselves valid text.
        std::u16string back;
        EXPECT_TRUE(text::Decode(CodePage::Utf8, text::Utf16ToUtf8(c.in), &back));
    }
}

}  // namespace
