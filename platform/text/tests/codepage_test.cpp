/*
 * Checks the conversions between UTF-16 and CP932, EUC-JP, ISO-2022-JP and UTF-8 through the
 * public functions of the text namespace. Most tests run a table of inputs with expected results,
 * and compare the strict form, which fails and clears its output, with the lenient form, which
 * puts a replacement in. Round trips cover whole sentences and the characters of the basic plane,
 * and glibc's decoders confirm some of the bytes from outside. Bytes builds raw input, while Hex
 * and Units turn results into text, so that a failed comparison shows codes instead of unreadable
 * characters.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using text::CodePage;

// Takes ints so that values above 0x7F need no cast at the call. The string grows byte by byte, so
// a 0x00 in the list is kept as data and does not end it.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

std::string Hex(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned because a signed 0x81 would be negative and c >> 4 would index
    // before the digits. As it is, 0x81 gives digits 8 and 1, then a space.
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        out.push_back(' ');
    }
    return out;
}

std::string Units(std::u16string_view s) {
    std::string out;
    // A 16-bit unit prints as four digits and a space, so with the terminator 6 of the 8 bytes are
    // used. A surrogate pair shows as two units, for example U+1F600 as "D83D DE00 ".
    char buf[8];
    for (char16_t u : s) {
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

const char* Name(CodePage page) {
    switch (page) {
        case CodePage::Cp932:
            return "Cp932";
        case CodePage::EucJp:
            return "EucJp";
        case CodePage::Iso2022Jp:
            return "Iso2022Jp";
        case CodePage::Utf8:
            return "Utf8";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new code page is not handled.
    return "?";
}

// glibc's own decoders, as an independent check of the EUC-JP and ISO-2022-JP encoders.
std::string GlibcToUtf8(const char* from, std::string_view bytes, bool* ok) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Four output bytes for each input byte plus 16 is more than these encodings need in UTF-8,
    // where a two-byte kanji becomes three bytes. One iconv call is therefore enough, without a
    // loop that grows the buffer.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(bytes.data());
    size_t il = bytes.size();
    char* op = out.data();
    size_t ol = out.size();
    *ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
    // iconv lowers ol by the bytes it wrote, so size minus ol is the length of the result. After a
    // failure this keeps the part converted before the bad byte.
    out.resize(out.size() - ol);
    return out;
}

// A pair that must hold in both directions: the bytes decode to the text, and the text encodes to
// exactly these bytes.
struct KnownCharacter {
    std::string cp932;
    std::u16string utf16;
};

TEST(TextCp932, KnownCharactersRoundTrip) {
    // A code that decodes well but is not the one the encoder writes cannot stand here: 0xED40
    // also reads as U+7E8A, yet that character is written as 0xFA5C. Such codes belong in the next
    // test. The last row passes its length explicitly, since a string built from the bare literal
    // would end at the leading NUL.
    const KnownCharacter cases[] = {
        {Bytes({0x5C}), u"\\"},            // backslash, never the yen sign
        {Bytes({0x7E}), u"~"},             // tilde, never the overline
        {Bytes({0x81, 0x60}), u"\uFF5E"},  // full-width tilde
        {Bytes({0x87, 0x40}), u"\u2460"},  // NEC row 13: circled one
        {Bytes({0x87, 0x54}), u"\u2160"},  // NEC row 13: roman numeral one
        {Bytes({0xFA, 0x40}), u"\u2170"},  // IBM extension: small roman numeral one
        {Bytes({0xFA, 0x5C}), u"\u7E8A"},  // IBM extension kanji
        {Bytes({0xFB, 0xFC}), u"\u9AD9"},  // IBM extension kanji
        {Bytes({0xB1}), u"\uFF71"},        // half-width katakana
        {Bytes({0x93, 0xFA, 0x96, 0x7B}), u"日本"},
        {Bytes({0x00, 0x41}), std::u16string(u"\0A", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.cp932));
        std::u16string decoded;
        ASSERT_TRUE(text::Decode(CodePage::Cp932, c.cp932, &decoded));
        EXPECT_EQ(decoded, c.utf16);
        std::string encoded;
        ASSERT_TRUE(text::Encode(CodePage::Cp932, c.utf16, &encoded));
        EXPECT_EQ(Hex(encoded), Hex(c.cp932));
    }
}

TEST(TextCp932, DuplicateCodesDecodeAlikeAndEncodeToOneForm) {
    // NEC-selected IBM rows and NEC row 13 repeat characters found elsewhere; they decode to
    // the same character, which is written in its preferred form.
    const struct {
        std::string duplicate;
        std::string preferred;
    } cases[] = {
        {Bytes({0xED, 0x40}), Bytes({0xFA, 0x5C})},  // U+7E8A
        {Bytes({0xEE, 0xEF}), Bytes({0xFA, 0x40})},  // U+2170
        {Bytes({0x87, 0x90}), Bytes({0x81, 0xE0})},  // U+2252
        {Bytes({0xFA, 0x54}), Bytes({0x81, 0xCA})},  // U+FFE2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.duplicate));
        std::u16string a, b;
        ASSERT_TRUE(text::Decode(CodePage::Cp932, c.duplicate, &a));
        ASSERT_TRUE(text::Decode(CodePage::Cp932, c.preferred, &b));
        EXPECT_EQ(a, b);
        // One unit is required before the way back is tested, so that a pair read as two separate
        // characters cannot pass.
        ASSERT_EQ(a.size(), 1u);
        // ToCp932 is lenient, but a character it could not carry would come out as 3F and fail the
        // comparison.
        EXPECT_EQ(Hex(text::ToCp932(a)), Hex(c.preferred));
    }
}

TEST(TextCp932, JisFormsAreAcceptedAndBestFitOntoAsciiIsRefused) {
    // These code points do not survive a round trip: U+301C is written as 0x8160, which decodes to
    // U+FF5E. Only the encoding direction is checked here.
    const struct {
        char16_t in;
        std::string out;
    } accepted[] = {
        {0x301C, Bytes({0x81, 0x60})}, {0x2016, Bytes({0x81, 0x61})}, {0x2212, Bytes({0x81, 0x7C})},
        {0x00A2, Bytes({0x81, 0x91})}, {0x00A3, Bytes({0x81, 0x92})}, {0x00AC, Bytes({0x81, 0xCA})},
        {0x2014, Bytes({0x81, 0x5C})},
    };
    for (const auto& c : accepted) {
        std::string out;
        // The cast prints the code as a decimal number when the check fails.
        EXPECT_TRUE(text::Encode(CodePage::Cp932, std::u16string(1, c.in), &out)) << int(c.in);
        EXPECT_EQ(Hex(out), Hex(c.out));
    }
    // Yen sign and overline would turn into '\' and '~'; a tag character would vanish.
    const struct {
        std::u16string in;
        std::string lenient;
    } refused[] = {{u"C:\u00A5dir", "C:?dir"}, {u"a\u203Eb", "a?b"}, {u"x\U000E0041y", "x?y"}};
    for (const auto& [s, lenient] : refused) {
        SCOPED_TRACE(Units(s));
        // The old content shows that a failed Encode clears the string, and does not merely leave
        // it alone.
        std::string out = "stale";
        EXPECT_FALSE(text::Encode(CodePage::Cp932, s, &out));
        EXPECT_TRUE(out.empty());
        // The tag character is a surrogate pair, 0xDB40 0xDC41, but counts as one character and so
        // gives a single '?'.
        EXPECT_EQ(text::EncodeLenient(CodePage::Cp932, s), lenient);
        // Both JIS pages encode to CP932 first and translate the result, so what is refused there
        // must be refused here too. A null output only asks whether the text can be carried.
        EXPECT_FALSE(text::Encode(CodePage::EucJp, s, nullptr));
        EXPECT_FALSE(text::Encode(CodePage::Iso2022Jp, s, nullptr));
    }
}

// Every character that CP932 accepts decodes back to itself, or to its CP932 twin for the
// JIS forms; EUC-JP and ISO-2022-JP carry the same character whenever they carry one.
TEST(TextCp932, EveryEncodableCharacterRoundTripsThroughAllJapanesePages) {
    const std::u16string jisForms = u"\u301C\u2016\u2212\u00A2\u00A3\u00AC\u2014";
    int encodable = 0;
    // The loop starts at 1; NUL has its own row in KnownCharactersRoundTrip.
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        // A surrogate alone is no character; the lone ones are tested with the unmappable
        // characters below.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::u16string c(1, static_cast<char16_t>(cp));
        std::string cp932;
        if (!text::Encode(CodePage::Cp932, c, &cp932)) continue;
        ++encodable;
        ASSERT_FALSE(cp932.empty()) << std::hex << cp;
        std::u16string back;
        ASSERT_TRUE(text::Decode(CodePage::Cp932, cp932, &back)) << std::hex << cp;
        if (jisForms.find(c[0]) == std::u16string::npos) {
            ASSERT_EQ(back, c) << std::hex << cp;
        } else {
            // A JIS form must come back as its CP932 twin. If one came back unchanged, the decoder
            // would no longer give the CP932 code points.
            ASSERT_NE(back, c);
        }
        for (CodePage page : {CodePage::EucJp, CodePage::Iso2022Jp}) {
            std::string bytes;
            if (!text::Encode(page, c, &bytes)) {
                if (page == CodePage::Iso2022Jp && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
                    continue;
                }
                // Otherwise only the user-defined area and IBM characters without a NEC twin.
                const unsigned lead = static_cast<unsigned char>(cp932[0]);
                // Lead bytes from 0xF0 lie beyond JIS row 94: 0xF040 works out as row byte 0x7F,
                // past the last one, 0x7E. A refusal with a lower lead byte would mean that a
                // character with a JIS code was lost.
                ASSERT_GE(lead, 0xF0u) << Name(page) << std::hex << " " << cp;
                continue;
            }
            std::u16string again;
            ASSERT_TRUE(text::Decode(page, bytes, &again)) << Name(page) << std::hex << " " << cp;
            // Compared with the CP932 result and not with the input, because the seven JIS forms
            // are replaced by their twins on every page.
            ASSERT_EQ(again, back) << Name(page) << std::hex << " " << cp;
        }
    }
    // Without a lower bound the test would pass even if the encoder refused everything, as refused
    // characters are skipped above.
    EXPECT_GT(encodable, 7000);
    // Characters beyond the basic plane, among them tag characters from both ends of the blocked
    // range. Each takes two units but must give one '?'.
    for (uint32_t cp : {0x10000u, 0x1F600u, 0x20B9Fu, 0xE0000u, 0xE0041u, 0xE007Fu, 0x10FFFFu}) {
        // Splits the code point into a surrogate pair. For U+1F600, 0xF600 remains after the
        // subtraction; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        std::u16string c = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                            static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        EXPECT_FALSE(text::Encode(CodePage::Cp932, c, nullptr)) << std::hex << cp;
        EXPECT_EQ(text::ToCp932(c), "?");
    }
}

// Mixes ASCII, kanji, kana, full-width digits, half-width katakana, a NEC row 13 character, a
// backslash and a line break, so ISO-2022-JP has to use all its modes. The tilde is U+FF5E because
// U+301C would not come back as itself.
const std::u16string kSentence =
    u"JR東京駅から新宿駅まで、電車で約15分です。運賃は２００円\uFF5E、"
    u"\uFF76\uFF8C\uFF6Aは\u2460番出口の先\\にあります。\r\n次の行。";

TEST(TextAllPages, JapaneseSentenceRoundTrips) {
    for (CodePage page : {CodePage::Cp932, CodePage::EucJp, CodePage::Iso2022Jp, CodePage::Utf8}) {
        SCOPED_TRACE(Name(page));
        std::string bytes;
        ASSERT_TRUE(text::Encode(page, kSentence, &bytes));
        // For text that the page can carry, the lenient form must give the same bytes as the
        // strict one.
        EXPECT_EQ(text::EncodeLenient(page, kSentence), bytes);
        std::u16string back;
        ASSERT_TRUE(text::Decode(page, bytes, &back));
        EXPECT_EQ(Units(back), Units(kSentence));
        EXPECT_EQ(text::DecodeLenient(page, bytes), kSentence);
        if (page == CodePage::Iso2022Jp) {
            // ISO-2022-JP is a 7-bit encoding. The loop variable must be unsigned, since a signed
            // byte above 0x7F would be negative and pass the check.
            for (unsigned char b : bytes) EXPECT_LT(b, 0x80);
        }
    }
}

TEST(TextAllPages, LongTextsGrowTheirBuffers) {
    // Mixed widths, so that each page's output outgrows the first estimate of its size.
    const std::u16string pattern = u"地図ABC\uFF71\u2460";
    std::u16string longText;
    for (int i = 0; i < 3000; ++i) longText += pattern[i % pattern.size()];
    // The ASCII tail makes the CP932 decoder grow its buffer. The mixed part is 4286 bytes for
    // 3000 units and the tail adds 3000 of each; the first estimate, half of 7286 bytes plus 16,
    // is 3659 units, but 6000 are needed.
    longText += std::u16string(3000, u'a');
    for (CodePage page : {CodePage::Cp932, CodePage::EucJp, CodePage::Iso2022Jp, CodePage::Utf8}) {
        SCOPED_TRACE(Name(page));
        std::string bytes;
        ASSERT_TRUE(text::Encode(page, longText, &bytes));
        std::u16string back;
        ASSERT_TRUE(text::Decode(page, bytes, &back));
        // Compared as a plain bool, so that a failure does not print thousands of units.
        EXPECT_TRUE(back == longText);
    }
}

// A replacement may fall on any position of the growing output buffer.
TEST(TextAllPages, ReplacementsAtEveryBufferPosition) {
    // The first buffers are sized from the input, so some k fills them exactly before the
    // replacement is due. Decoding 32 letters and the bad byte starts with 33 / 2 + 16 = 32 units,
    // all taken by the letters. Encoding 17 kanji and a yen sign starts with 18 + 16 = 34 bytes,
    // all taken by the kanji.
    for (size_t k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        const std::u16string decoded = text::FromCp932(std::string(k, 'a') + Bytes({0xFF}));
        EXPECT_EQ(decoded, std::u16string(k, u'a') + u"\uFFFD");
        std::u16string kanji;
        std::string kanjiCp932;
        for (size_t i = 0; i < k; ++i) {
            kanji += u"亜";
            kanjiCp932 += Bytes({0x88, 0x9F});
        }
        // The three characters reach the '?' in different ways: the emoji is a pair that iconv
        // refuses, the yen sign is held back before iconv sees it, and the last is a high
        // surrogate with nothing after it.
        for (const char16_t* bad : {u"\U0001F600", u"\u00A5", u"\xD800"}) {
            EXPECT_EQ(Hex(text::ToCp932(kanji + bad)), Hex(kanjiCp932 + "?"));
        }
    }
}

TEST(TextJisPages, KnownBytesAgreeWithGlibcDecoders) {
    // Characters of plain JIS X 0208, where every decoder agrees.
    const std::u16string s = u"JR東京駅から新宿駅まで、電車で約15分です。";
    // UTF-8 is the common form in which glibc's reading of both encodings can be compared with the
    // source text.
    const std::string utf8 = text::Utf16ToUtf8(s);
    std::string euc, jis;
    ASSERT_TRUE(text::Encode(CodePage::EucJp, s, &euc));
    ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, s, &jis));
    bool ok = false;
    EXPECT_EQ(GlibcToUtf8("EUC-JP", euc, &ok), utf8);
    EXPECT_TRUE(ok);
    EXPECT_EQ(GlibcToUtf8("ISO-2022-JP", jis, &ok), utf8);
    EXPECT_TRUE(ok);

    // The first character is 0x93FA in CP932. Its row is (0x93 - 0x70) * 2 = 0x46 and its cell
    // 0xFA - 0x7E = 0x7C. EUC-JP sets the high bit of both bytes, giving C6 FC, while ISO-2022-JP
    // writes 46 7C between shifts.
    EXPECT_EQ(Hex(text::EncodeLenient(CodePage::EucJp, u"日本")),
              Hex(Bytes({0xC6, 0xFC, 0xCB, 0xDC})));
    EXPECT_EQ(Hex(text::EncodeLenient(CodePage::Iso2022Jp, u"日本")),
              Hex("\x1B$B" + Bytes({0x46, 0x7C, 0x4B, 0x5C}) + "\x1B(B"));
}

TEST(TextJisPages, CarryTheCp932OnlyCharacters) {
    // U+7E8A is written as 0xFA5C in CP932, which has no JIS row of its own, so its code comes
    // from the twin 0xED40, row byte 0x79 and cell byte 0x21. The last row goes from katakana
    // straight to double-byte mode, with no shift to ASCII in between.
    const struct {
        std::u16string text;
        std::string euc;
        std::string iso;
    } cases[] = {
        {u"\u2460", Bytes({0xAD, 0xA1}), "\x1B$B" + Bytes({0x2D, 0x21}) + "\x1B(B"},
        {u"\uFF5E", Bytes({0xA1, 0xC1}), "\x1B$B" + Bytes({0x21, 0x41}) + "\x1B(B"},
        // IBM extension kanji go out as their NEC-selected codes (row 89).
        {u"\u7E8A", Bytes({0xF9, 0xA1}), "\x1B$B" + Bytes({0x79, 0x21}) + "\x1B(B"},
        {u"\uFF71", Bytes({0x8E, 0xB1}), "\x1B(I" + Bytes({0x31}) + "\x1B(B"},
        {u"a\uFF71\u4E9C", Bytes({0x61, 0x8E, 0xB1, 0xB0, 0xA1}),
         "a\x1B(I" + Bytes({0x31}) + "\x1B$B" + Bytes({0x30, 0x21}) + "\x1B(B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.text));
        std::string euc, iso;
        ASSERT_TRUE(text::Encode(CodePage::EucJp, c.text, &euc));
        ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, c.text, &iso));
        EXPECT_EQ(Hex(euc), Hex(c.euc));
        EXPECT_EQ(Hex(iso), Hex(c.iso));
        EXPECT_EQ(text::DecodeLenient(CodePage::EucJp, euc), c.text);
        EXPECT_EQ(text::DecodeLenient(CodePage::Iso2022Jp, iso), c.text);
    }
    // A user-defined character exists in CP932 only.
    EXPECT_EQ(Hex(text::ToCp932(u"\uE000")), Hex(Bytes({0xF0, 0x40})));
    EXPECT_FALSE(text::Encode(CodePage::EucJp, u"\uE000", nullptr));
    // The shift to ASCII must come before the '?'. In double-byte mode a decoder would take 0x3F
    // as the first half of a character.
    EXPECT_EQ(text::EncodeLenient(CodePage::Iso2022Jp, u"\u4E9C\uE000"),
              "\x1B$B" + Bytes({0x30, 0x21}) + "\x1B(B?");
}

TEST(TextIso2022Jp, ShiftsFrameEveryDoubleByteRun) {
    std::string out;
    ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, u"東京", &out));
    EXPECT_EQ(out.substr(0, 3), "\x1B$B");
    EXPECT_EQ(out.substr(out.size() - 3), "\x1B(B");
    // The ASCII letter between the two kanji forces a shift out and a new shift in. The same
    // string is reused throughout, as a successful Encode replaces its content.
    ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, u"a亜b亜", &out));
    EXPECT_EQ(Hex(out), Hex("a\x1B$B" + Bytes({0x30, 0x21}) + "\x1B(Bb\x1B$B" +
                            Bytes({0x30, 0x21}) + "\x1B(B"));
    // Output starts in ASCII mode, so plain ASCII and empty text get no escape sequence at all.
    ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, u"abc", &out));
    EXPECT_EQ(out, "abc");
    ASSERT_TRUE(text::Encode(CodePage::Iso2022Jp, u"", &out));
    EXPECT_EQ(out, "");
    // Shift functions in the text would take over the decoder: refused.
    for (const char16_t* s : {u"a\x1B(Jb", u"\x0E", u"\x0F"}) {
        EXPECT_FALSE(text::Encode(CodePage::Iso2022Jp, s, nullptr));
        // The same control characters are ordinary single bytes in CP932, so the refusal belongs
        // to ISO-2022-JP alone.
        EXPECT_TRUE(text::Encode(CodePage::Cp932, s, nullptr));
    }
    // Only the ESC is replaced. The "$B" after it stays as two ASCII characters, which no longer
    // switch anything.
    EXPECT_EQ(text::EncodeLenient(CodePage::Iso2022Jp, u"a\x1B$Bb"), "a?$Bb");
}

TEST(TextIso2022Jp, DecoderAcceptsTheUsualVariants) {
    // After ESC "(J" the bytes 0x5C and 0x7E still read as backslash and tilde. A line break
    // leaves the mode as it was, so the kanji after it needs no new shift, and repeated shifts to
    // the current mode add nothing to the text.
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\x1B$@" + Bytes({0x30, 0x21}) + "\x1B(Ja\\~", u"亜a\\~"},
        {"\x1B$B" + Bytes({0x30, 0x21}), u"亜"},  // no final shift
        {"\x1B$B" + Bytes({0x30, 0x21, 0x0D, 0x0A, 0x30, 0x21}) + "\x1B(B", u"亜\r\n亜"},
        {"\x1B(B\x1B(Bx", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.in));
        std::u16string out;
        ASSERT_TRUE(text::Decode(CodePage::Iso2022Jp, c.in, &out));
        EXPECT_EQ(out, c.out);
    }
}

// Input that the strict decoder must refuse, with the text that the lenient decoder makes of it.
struct InvalidCase {
    CodePage page;
    std::string in;
    std::u16string lenient;
};

TEST(TextAllPages, InvalidBytesAreRefusedStrictlyAndReplacedLeniently) {
    // The expected texts fix how many bytes one U+FFFD covers. In CP932, 0x85 0x90 goes as a pair,
    // but after 0x81 the space 0x20 is kept, so no ASCII is lost. A whole three-byte 0x8F sequence
    // counts once in EUC-JP. After an unknown escape sequence only the ESC is replaced, and the
    // bytes behind it are read in the current mode, here as "$(D0!".
    const InvalidCase cases[] = {
        {CodePage::Cp932, Bytes({0x41, 0x81}), u"A\uFFFD"},  // lone lead byte at the end
        {CodePage::Cp932, Bytes({0xFF}), u"\uFFFD"},
        {CodePage::Cp932, Bytes({0x80, 0xA0, 0xFD}), u"\uFFFD\uFFFD\uFFFD"},
        {CodePage::Cp932, Bytes({0x81, 0x20, 0x42}), u"\uFFFD B"},  // ASCII after a lead
        {CodePage::Cp932, Bytes({0x85, 0x90, 0x42}), u"\uFFFDB"},   // unassigned pair
        {CodePage::Cp932, Bytes({0x88, 0x9F, 0xFF, 0x88, 0x9F}), u"亜\uFFFD亜"},
        {CodePage::EucJp, Bytes({0x41, 0xB0}), u"A\uFFFD"},
        {CodePage::EucJp, Bytes({0xFF, 0x41}), u"\uFFFDA"},
        {CodePage::EucJp, Bytes({0x8E, 0x41}), u"\uFFFDA"},
        {CodePage::EucJp, Bytes({0x8F, 0xA2, 0xC3, 0x41}), u"\uFFFDA"},   // JIS X 0212
        {CodePage::EucJp, Bytes({0xA9, 0xA1, 0xB0, 0xA1}), u"\uFFFD亜"},  // unassigned row
        {CodePage::Iso2022Jp, "\x1B$B" + Bytes({0x30}), u"\uFFFD"},
        {CodePage::Iso2022Jp, Bytes({0x41, 0xB1}), u"A\uFFFD"},  // 8-bit byte
        {CodePage::Iso2022Jp, "\x1B$(D" + Bytes({0x30, 0x21}), u"\uFFFD$(D0!"},
        {CodePage::Iso2022Jp, Bytes({0x41, 0x0E, 0x42}), u"A\uFFFDB"},
        {CodePage::Iso2022Jp, "\x1B$B" + Bytes({0x29, 0x21, 0x30, 0x21}), u"\uFFFD亜"},
        {CodePage::Utf8, Bytes({0x41, 0xE3, 0x81}), u"A\uFFFD"},  // truncated
        {CodePage::Utf8, Bytes({0xFF}), u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.page)) + " " + Hex(c.in));
        std::u16string out = u"stale";
        EXPECT_FALSE(text::Decode(c.page, c.in, &out));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(Units(text::DecodeLenient(c.page, c.in)), Units(c.lenient));
    }
    // The flag starts as true and must become false, then goes the other way in the next call, so
    // a conversion that left it untouched would be noticed.
    bool ok = true;
    EXPECT_EQ(text::FromCp932(Bytes({0x41, 0x81}), &ok), u"A\uFFFD");
    EXPECT_FALSE(ok);
    EXPECT_EQ(text::FromCp932("ok", &ok), u"ok");
    EXPECT_TRUE(ok);
}

TEST(TextAllPages, UnmappableCharactersAreRefusedStrictlyAndReplacedLeniently) {
    const std::u16string emoji = u"地図\U0001F5FAです";
    for (CodePage page : {CodePage::Cp932, CodePage::EucJp, CodePage::Iso2022Jp}) {
        SCOPED_TRACE(Name(page));
        std::string out = "stale";
        EXPECT_FALSE(text::Encode(page, emoji, &out));
        EXPECT_TRUE(out.empty());
        // The text after the emoji shows that decoding stays in step: in ISO-2022-JP the '?' needs
        // a shift to ASCII before it and a shift back after it.
        const std::u16string back = text::DecodeLenient(page, text::EncodeLenient(page, emoji));
        EXPECT_EQ(back, u"地図?です");
    }
    // Lone surrogates cannot be carried by any page.
    for (CodePage page : {CodePage::Cp932, CodePage::EucJp, CodePage::Iso2022Jp, CodePage::Utf8}) {
        SCOPED_TRACE(Name(page));
        // The high surrogate stands at the very end and the low one at the start, so neither has a
        // partner.
        EXPECT_FALSE(text::Encode(page, u"a\xD800", nullptr));
        EXPECT_FALSE(text::Encode(page, u"\xDC00z", nullptr));
        // Two high surrogates in a row do not form a pair, so each gets its own '?'. UTF-8 also
        // writes '?' here, whereas Utf16ToUtf8 is documented to write U+FFFD.
        EXPECT_EQ(text::EncodeLenient(page, u"a\xD800\xD800z"), "a??z");
    }
    bool ok = true;
    EXPECT_EQ(text::ToCp932(u"A\U0001F600B", &ok), "A?B");
    EXPECT_FALSE(ok);
    EXPECT_EQ(text::ToCp932(u"亜", &ok), Bytes({0x88, 0x9F}));
    EXPECT_TRUE(ok);
}

TEST(TextCp932, LengthCountsTheBytesOfTheCp932Form) {
    EXPECT_EQ(text::Cp932Length(u""), 0u);
    EXPECT_EQ(text::Cp932Length(u"abc"), 3u);
    // One byte for the letter, two for the hiragana and one for the half-width katakana.
    EXPECT_EQ(text::Cp932Length(u"aあｱ"), 4u);
    // The emoji counts as the single byte of its replacement, although it is two units long.
    EXPECT_EQ(text::Cp932Length(u"a\U0001F600"), 2u);
}

TEST(TextCp932, TruncateNeverSplitsADoubleByteCharacter) {
    // Six bytes in character steps of 1, 2, 1 and 2, so a cut may fall after 0, 1, 3, 4 or 6
    // bytes. A limit of 2 or 5 falls inside a character and must go back to 1 or 4.
    const std::string s = "a" + Bytes({0x82, 0xA0}) + "b" + Bytes({0x88, 0x9F});  // aあb亜
    const struct {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {s, 0, ""},
        {s, 1, "a"},
        {s, 2, "a"},
        {s, 3, "a" + Bytes({0x82, 0xA0})},
        {s, 4, "a" + Bytes({0x82, 0xA0}) + "b"},
        {s, 5, "a" + Bytes({0x82, 0xA0}) + "b"},
        {s, 6, s},
        {s, 1000, s},
        {"a" + Bytes({0x82}), 10, "a"},                       // lone lead at the end
        {Bytes({0x82, 0x5C, 0x41}), 2, Bytes({0x82, 0x5C})},  // trail in the ASCII range
        {Bytes({0x82, 0x5C, 0x41}), 1, ""},
        {Bytes({0xB1, 0xB2, 0xB3}), 2, Bytes({0xB1, 0xB2})},  // half-width katakana
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(text::TruncateCp932(c.in, c.max)), Hex(c.out)) << Hex(c.in) << c.max;
    }
}

TEST(TextThreads, ConcurrentConversionsStayIndependent) {
    std::vector<std::thread> threads;
    // One counter for each thread, sized before the first thread starts. No two threads write the
    // same element, so no lock is needed, and the vector never reallocates under them.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            // Six threads over three pages put two on each page at the same time. All of them
            // encode through CP932 descriptors, which are kept per thread, and the two JIS pages
            // also share the one set of JIS tables.
            const CodePage page = t % 3 == 0   ? CodePage::Cp932
                                  : t % 3 == 1 ? CodePage::EucJp
                                               : CodePage::Iso2022Jp;
            for (int i = 0; i < 300; ++i) {
                std::string bytes;
                std::u16string back;
                if (!text::Encode(page, kSentence, &bytes) || !text::Decode(page, bytes, &back) ||
                    back != kSentence) {
                    ++failures[t];
                }
                // Ends a conversion in the middle of a character between two rounds. The thread
                // uses the same descriptor again in the next round, so anything left over from the
                // lone lead byte would spoil that text.
                if (text::DecodeLenient(CodePage::Cp932, Bytes({0x41, 0x81})) != u"A\uFFFD") {
                    ++failures[t];
                }
            }
        });
    }
    // The counters are read only after all threads have ended; a read before the join would race
    // with the writes.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(TextEqualsNoCase, FoldsAsciiLettersOnly) {
    // The rows with neighbours of the letters catch a comparison that just ignores the 0x20 bit:
    // '@' is 0x40 and '`' is 0x60, yet they are different characters.
    const struct {
        std::u16string a, b;
        bool equal;
    } cases[] = {
        {u"GetPluginList", u"getpluginlist", true},
        {u"", u"", true},
        {u"Abc", u"abd", false},
        {u"abc", u"abcd", false},
        {u"@[\\]^_", u"`{|}~\x7F", false},  // neighbours of the letters differ by 0x20 too
        {u"@", u"`", false},
        {u"\u00C4", u"\u00E4", false},  // Latin-1 letters keep their case
        {u"\uFF21", u"\uFF41", false},  // full-width letters keep their case
        {u"日本Z", u"日本z", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::EqualsNoCase(c.a, c.b), c.equal) << Units(c.a) << "/" << Units(c.b);
        // The arguments are swapped as well, so that folding only one side, or checking the length
        // against only one of them, does not pass.
        EXPECT_EQ(text::EqualsNoCase(c.b, c.a), c.equal);
    }
}

}  // namespace
