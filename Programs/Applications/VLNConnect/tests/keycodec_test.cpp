// The string codec of the key file and the key file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "Programs/Applications/VLNConnect/codec/KeyCodec.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using namespace vlnconnect::keycodec;

// The engine sits behind a shared_ptr, so copies of the returned source draw from one common
// sequence instead of each starting again from the seed. The same seed gives the same sequence in
// each run.
RandomSource Seeded(uint32_t seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine] { return static_cast<uint32_t>((*engine)()); };
}

// Makes the inserted characters predictable: value 0 puts in 'A', so the expected texts can be
// written out.
RandomSource Fixed(uint32_t value) {
    return [value] { return value; };
}

// Texts under four characters get a random character after each one. The longer cases get three,
// which cut the text into quarters: 12 characters become four groups of three, 15 in total. The
// steps return the length of their output, or -1 on failure.
TEST(KeyCodecSteps, InsertAndRemoveRandomChars) {
    struct Case {
        std::string in;
        std::string inserted;  // with the random character 'A' (value 0)
    };
    const Case cases[] = {
        {"x", "xA"},
        {"xy", "xAyA"},
        {"xyz", "xAyAzA"},
        {"abcd", "aAbAcAd"},
        {"abcdefgh", "abAcdAefAgh"},
        {"abcdefghijkl", "abcAdefAghiAjkl"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(InsertRandomChars(c.in, &out, kBufferSize, Fixed(0)),
                  static_cast<int>(c.inserted.size()));
        EXPECT_EQ(out, c.inserted);
        std::string back;
        // Removal is handed nothing but the text, so it has to work out the inserted places from
        // that.
        ASSERT_GE(RemoveInsertedChars(out, &back, kBufferSize), 0);
        EXPECT_EQ(back, c.in);
    }
    std::string out;
    EXPECT_EQ(InsertRandomChars("abcd", &out, 7, Fixed(0)), -1);  // needs room for 7 + 1
}

// Characters at even positions come first, then those at odd ones. With an odd length the first
// half is longer: 7 splits into 4 and 3, and merging has to cut at the same place.
TEST(KeyCodecSteps, SplitAndMerge) {
    std::string out;
    ASSERT_EQ(SplitEvenOdd("abcdefg", &out, kBufferSize), 7);
    EXPECT_EQ(out, "acegbdf");
    std::string back;
    ASSERT_EQ(MergeEvenOdd(out, &back, kBufferSize), 7);
    EXPECT_EQ(back, "abcdefg");
    ASSERT_EQ(MergeEvenOdd("acebdf", &back, kBufferSize), 6);
    EXPECT_EQ(back, "abcdef");
}

// The check byte is the sum of the bytes modulo 256: 01 + 02 + FF is 102 hex, which leaves 02.
TEST(KeyCodecSteps, CheckByte) {
    std::string out;
    ASSERT_EQ(AppendCheckByte("\x01\x02\xFF", &out, kBufferSize), 4);
    EXPECT_EQ(out, std::string("\x01\x02\xFF\x02", 4));
    std::string back;
    ASSERT_EQ(VerifyCheckByte(out, &back, kBufferSize), 3);
    EXPECT_EQ(back, "\x01\x02\xFF");
    // One more than the right sum, so verifying must fail.
    out[3] = '\x03';
    EXPECT_EQ(VerifyCheckByte(out, &back, kBufferSize), -1);
    // The zero byte would match the sum of an empty text, but a check byte with nothing before it
    // is refused.
    EXPECT_EQ(VerifyCheckByte(std::string(1, '\0'), &back, kBufferSize), -1);
}

// The stored length counts the two length bytes as well, low byte first: 2 characters give 4, and
// 7 give 9. The bytes are placed apart, inside or around the text.
TEST(KeyCodecSteps, LengthBytes) {
    std::string out;
    ASSERT_EQ(InsertLengthBytes("ab", &out, kBufferSize), 4);
    // The literal is split so that the hex escape does not swallow the letters "ab", and the
    // explicit size keeps the zero byte in the string.
    EXPECT_EQ(out, std::string("\x04" "ab" "\x00", 4));
    ASSERT_EQ(InsertLengthBytes("abcdefg", &out, kBufferSize), 9);
    EXPECT_EQ(out, std::string("ab\x09" "cd\x00" "efg", 9));
    std::string back;
    ASSERT_EQ(RemoveLengthBytes(out, &back, kBufferSize), 7);
    EXPECT_EQ(back, "abcdefg");
    out[2] = '\x08';  // a length that is not the text's
    EXPECT_EQ(RemoveLengthBytes(out, &back, kBufferSize), -1);
    // The stored length 2 agrees with the size, but no text is left once the length bytes are
    // gone, so this is refused.
    EXPECT_EQ(RemoveLengthBytes(std::string("\x02\x00", 2), &back, kBufferSize), -1);
}

TEST(KeyCodecSteps, XorRoundTrip) {
    for (size_t n = 1; n < 40; ++n) {
        std::string plain;
        // Gives characters from '!' to 'z' (33 to 122), so the text holds neither zero bytes nor
        // double-byte characters.
        for (size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>('!' + (i * 7) % 90));
        std::string scrambled;
        ASSERT_EQ(XorScramble(plain, &scrambled, kBufferSize), static_cast<int>(n));
        // For a single character just the round trip is demanded, not that scrambling changes it.
        if (n > 1) {
            EXPECT_NE(scrambled, plain) << n;
        }
        std::string back;
        ASSERT_EQ(XorUnscramble(scrambled, &back, kBufferSize), static_cast<int>(n));
        EXPECT_EQ(back, plain);
    }
}

// The pairs cover two, one and no padding characters, and FB FF brings in both '+' and '/'.
TEST(KeyCodecSteps, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF", 2), "+/8="}};
    for (const auto& [plain, encoded] : cases) {
        std::string out;
        ASSERT_EQ(Base64Encode(plain, &out, kBufferSize), static_cast<int>(encoded.size()));
        EXPECT_EQ(out, encoded);
        ASSERT_EQ(Base64Decode(encoded, &out, kBufferSize), static_cast<int>(plain.size()));
        EXPECT_EQ(out, plain);
    }
    std::string out;
    EXPECT_EQ(Base64Decode("Zm9", &out, kBufferSize), -1);    // not a multiple of four
    EXPECT_EQ(Base64Decode("Zm*v", &out, kBufferSize), -1);   // outside the alphabet
    EXPECT_EQ(Base64Decode("Z===", &out, kBufferSize), -1);   // too much padding
    EXPECT_EQ(Base64Decode("Zg==Zm9v", &out, kBufferSize), -1);  // padding in the middle
    EXPECT_EQ(Base64Decode("", &out, kBufferSize), -1);
    EXPECT_EQ(Base64Decode("Zm9vYmFy", &out, 6), -1);  // does not fit
    // "foo" encodes to exactly four characters, yet a size of 4 is refused: the buffer needs room
    // beyond the text itself, as in the decoding case above.
    EXPECT_EQ(Base64Encode("foo", &out, 4), -1);
}

// The text is drawn from the printable ASCII range 20 to 7E. Seeding the codec with n lets a
// failure at one length be repeated with the same random characters.
TEST(KeyCodec, RoundTripOverEveryLength) {
    std::mt19937 texts(7);
    size_t longest = 0;
    for (size_t n = 1; n < 800; ++n) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>(0x20 + texts() % 0x5F));
        std::string encoded;
        const int length = ScrambleAndEncode(plain, &encoded, kBufferSize, Seeded(n));
        if (length < 0) {
            // Once the encoded form no longer fits, no longer text fits either.
            EXPECT_GT(n, 700u);
            continue;
        }
        // Each success must follow directly on the last one. If 749 failed and 750 then fitted,
        // longest would still be 748 and this check would report it.
        EXPECT_EQ(longest, n - 1) << "a shorter text did not fit";
        longest = n;
        ASSERT_EQ(static_cast<size_t>(length), encoded.size());
        EXPECT_EQ(encoded.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        std::string back;
        ASSERT_EQ(DecodeAndUnscramble(encoded, &back, 2 * encoded.size()), static_cast<int>(n))
            << n;
        EXPECT_EQ(back, plain) << n;
    }
    // Together with the check in the failure branch, this proves that texts of more than 700
    // characters still fit.
    EXPECT_GT(longest, 700u);
}

// Both calls draw from one sequence, so the second gets other random characters. Decoding needs no
// random source, and both forms must lead back to the same text.
TEST(KeyCodec, SameTextEncodesDifferently) {
    std::string a;
    std::string b;
    const RandomSource random = Seeded(1);
    ASSERT_GT(ScrambleAndEncode("member:secret", &a, kBufferSize, random), 0);
    ASSERT_GT(ScrambleAndEncode("member:secret", &b, kBufferSize, random), 0);
    EXPECT_NE(a, b);
    std::string back;
    ASSERT_GT(DecodeAndUnscramble(a, &back, kBufferSize), 0);
    EXPECT_EQ(back, "member:secret");
    ASSERT_GT(DecodeAndUnscramble(b, &back, kBufferSize), 0);
    EXPECT_EQ(back, "member:secret");
}

// Refused are the empty text, the double-byte character 82 A0 and a text with a zero byte in it.
TEST(KeyCodec, RefusesWhatItCannotCarry) {
    std::string out;
    EXPECT_EQ(ScrambleAndEncode("", &out, kBufferSize, Fixed(0)), -1);
    EXPECT_EQ(ScrambleAndEncode("ab\x82\xA0", &out, kBufferSize, Fixed(0)), -1);  // double-byte
    EXPECT_EQ(ScrambleAndEncode(std::string("a\0b", 3), &out, kBufferSize, Fixed(0)), -1);
    // Half-width katakana are single-byte characters.
    EXPECT_GT(ScrambleAndEncode("\xB1\xB2", &out, kBufferSize, Fixed(0)), 0);
}

TEST(KeyCodec, DecodingRefusesDamage) {
    std::string encoded;
    ASSERT_GT(ScrambleAndEncode("member:secret", &encoded, kBufferSize, Seeded(3)), 0);
    std::string raw;
    ASSERT_GT(Base64Decode(encoded, &raw, kBufferSize), 0);
    // Works on the Base64-decoded bytes and encodes them again, so the damaged texts stay valid
    // Base64 and it is the later checks that have to refuse them.
    auto reencode = [](const std::string& bytes) {
        std::string s;
        Base64Encode(bytes, &s, kBufferSize);
        return s;
    };
    std::string back;
    // Each damage in turn must be refused.
    std::string changedCheck = raw;
    // The length bytes are taken out, one bit of the last byte is flipped, and fresh length bytes
    // are put in. Length and alphabet are then right again, which leaves the check byte to notice
    // the change.
    std::string withoutLength;
    ASSERT_GT(RemoveLengthBytes(raw, &withoutLength, kBufferSize), 0);
    withoutLength.back() = static_cast<char>(withoutLength.back() ^ 0x01);
    std::string rebuilt;
    ASSERT_GT(InsertLengthBytes(withoutLength, &rebuilt, kBufferSize), 0);
    EXPECT_EQ(DecodeAndUnscramble(reencode(rebuilt), &back, kBufferSize), -1) << "check byte";

    std::string wrongLength = raw + "x";  // one byte more than the length bytes say
    EXPECT_EQ(DecodeAndUnscramble(reencode(wrongLength), &back, kBufferSize), -1) << "length";

    // Keeps the length a multiple of four, so the character itself is the reason for the refusal.
    std::string outside = encoded;
    outside[1] = '*';
    EXPECT_EQ(DecodeAndUnscramble(outside, &back, kBufferSize), -1) << "alphabet";
    EXPECT_EQ(DecodeAndUnscramble(encoded.substr(0, encoded.size() - 1), &back, kBufferSize), -1)
        << "not a multiple of four";
}

// The colon form is used when both values are single-byte text without colons, unless the first
// alone is empty. Other pairs take a form that contains no colon, and that is how a reader can
// tell the two apart.
TEST(KeyCodecJoinAndSplit, EveryPairReadsBackWhole) {
    const RandomSource random = Seeded(9);
    struct Case {
        std::u16string first, second;
        const char* plain;  // the colon form written for older versions; null: the other form
    };
    const Case cases[] = {
        {u"member", u"pw", "member:pw"},
        {u"", u"", ":"},  // the lone colon
        {u"member", u"", "member:"},
        {u"ﾒﾝﾊﾞｰ", u"pw", "\xD2\xDD\xCA\xDE\xB0:pw"},  // half-width katakana: single bytes
        {u"", u"pw", nullptr},        // the colon form would read the password as the ID
        {u"a:b", u"c", nullptr},
        {u"a", u"b:c::", nullptr},
        {u"会員ｱ01", u"pw", nullptr},
        {u"member", u"パス&%ワード", nullptr},
        {u"\U0001F600", u"x y+z", nullptr},
        {std::u16string(60, u'会'), u"pw", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(c.first + u" / " + c.second));
        std::optional<std::u16string> code = JoinAndEncode(c.first, c.second, random);
        ASSERT_TRUE(code.has_value());
        // Both start as "x", so an empty result proves that the call really wrote to them.
        std::u16string a = u"x";
        std::u16string b = u"x";
        ASSERT_TRUE(DecodeAndSplit(*code, &a, &b));
        EXPECT_EQ(a, c.first);
        EXPECT_EQ(b, c.second);
        std::string plain;
        // Undoes the codec alone, without splitting, to see which of the two forms was chosen.
        ASSERT_GT(DecodeAndUnscramble(text::Utf16ToUtf8(*code), &plain, kBufferSize), 0);
        if (c.plain) {
            EXPECT_EQ(plain, c.plain);
        } else {
            EXPECT_EQ(plain.find(':'), std::string::npos) << plain;
        }
    }
    // More than the codec's buffer carries.
    EXPECT_FALSE(JoinAndEncode(std::u16string(200, u'会'), u"pw", random).has_value());
}

// Leading colons are skipped and a run of colons counts as one, so "::a::b" gives a and b. Parts
// after the second are dropped: "a:b:c" loses its c.
TEST(KeyCodecJoinAndSplit, StoredColonFormReadsAsBefore) {
    const RandomSource random = Seeded(4);
    struct Case {
        const char* plain;
        std::u16string first, second;
    };
    const Case cases[] = {
        {"member:pw", u"member", u"pw"},
        {":", u"", u""},
        {":pw", u"pw", u""},  // the second value moves to the first place
        {"member:", u"member", u""},
        {"a:b:c", u"a", u"b"},  // a colon inside a value split it when it was written
        {"::a::b", u"a", u"b"},
        {"\xB1\xB2:pw", u"ｱｲ", u"pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::string encoded;
        ASSERT_GT(ScrambleAndEncode(c.plain, &encoded, kBufferSize, random), 0);
        std::u16string a = u"x";
        std::u16string b = u"x";
        ASSERT_TRUE(DecodeAndSplit(text::Utf8ToUtf16(encoded), &a, &b));
        EXPECT_EQ(a, c.first);
        EXPECT_EQ(b, c.second);
    }
    // Damaged texts of the other form read as nothing.
    for (const char* plain : {"a&b&c", "nocolon", "a%4&b", "a%ZZ&b", "a b&c", "%FF%FE&x"}) {
        // The texts have too many separators or none, an escape that is cut short or not
        // hexadecimal, a bare space, or the bytes FF FE, which do not decode.
        SCOPED_TRACE(plain);
        std::string encoded;
        // Encoding has to succeed here, so that the refusal below comes from splitting the text
        // and not from the codec.
        ASSERT_GT(ScrambleAndEncode(plain, &encoded, kBufferSize, random), 0);
        std::u16string a = u"x";
        std::u16string b = u"x";
        EXPECT_FALSE(DecodeAndSplit(text::Utf8ToUtf16(encoded), &a, &b));
        // A failed call must also clear both outputs, not leave the "x" from before.
        EXPECT_TRUE(a.empty() && b.empty());
    }
    std::u16string a, b;
    // An empty code counts as a valid empty pair, whereas texts that are not Base64 are errors.
    // ReadKeyFile meets such an empty pair in UnencodablePairIsWrittenEmpty.
    EXPECT_TRUE(DecodeAndSplit(u"", &a, &b));
    EXPECT_FALSE(DecodeAndSplit(u"@@@@", &a, &b));
    EXPECT_FALSE(DecodeAndSplit(u"ｱｱｱｱ", &a, &b));
}

class KeyFileTest : public ::testing::Test {
protected:
    // Declared before path_, whose initialiser uses it; members are initialised in the order of
    // declaration.
    vln::testing::ScratchUserEnv env_{"keyfile"};
    std::string path_ = env_.Path("VLKey.xml");
};

TEST_F(KeyFileTest, WritesForTheOwnerAndReadsBack) {
    ASSERT_TRUE(env_.ok());
    // The values stand in the order member ID, password, session key, session password. The first
    // two share one code in the file and the last two the other.
    ASSERT_TRUE(WriteKeyFile(path_, {u"member01", u"secret", u"SESSIONKEY", u"sessionpw"},
                             Seeded(5)));
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("<Authenticate>\n\t<Secretcode>"), std::string::npos) << text;
    EXPECT_NE(text.find("</Secretcode>\n\t<Secretcode2>"), std::string::npos) << text;
    EXPECT_NE(text.find("</Secretcode2>\n</Authenticate>"), std::string::npos) << text;
    // Nothing stands in the clear.
    EXPECT_EQ(text.find("member01"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("SESSIONKEY"), std::string::npos);

    KeyValues values;
    ASSERT_TRUE(ReadKeyFile(path_, &values));
    EXPECT_EQ(values.memberId, u"member01");
    EXPECT_EQ(values.password, u"secret");
    EXPECT_EQ(values.authKey, u"SESSIONKEY");
    EXPECT_EQ(values.authPassword, u"sessionpw");
}

// Mode 0400 would normally stop an open for writing, even by the owner, so the second write has to
// succeed in spite of it.
TEST_F(KeyFileTest, ReplacesAReadOnlyFile) {
    ASSERT_TRUE(WriteKeyFile(path_, {u"a", u"b", u"", u""}, Seeded(1)));
    ASSERT_EQ(::chmod(path_.c_str(), 0400), 0);
    ASSERT_TRUE(WriteKeyFile(path_, {u"c", u"d", u"", u""}, Seeded(2)));
    KeyValues values;
    ASSERT_TRUE(ReadKeyFile(path_, &values));
    EXPECT_EQ(values.memberId, u"c");
}

// A colon in the member ID or password must not move the border between them, so this pair relies
// on the form without colons.
TEST_F(KeyFileTest, ColonsAndJapaneseSurviveTheFile) {
    ASSERT_TRUE(WriteKeyFile(path_, {u"会員:01", u"p:w", u"KEY", u"PW2"}, Seeded(1)));
    KeyValues values;
    ASSERT_TRUE(ReadKeyFile(path_, &values));
    EXPECT_EQ(values.memberId, u"会員:01");
    EXPECT_EQ(values.password, u"p:w");
    EXPECT_EQ(values.authKey, u"KEY");
    EXPECT_EQ(values.authPassword, u"PW2");
}

// 200 double-byte characters exceed the codec's buffer. The write still succeeds with that pair
// left empty, and the second pair must not suffer from it.
TEST_F(KeyFileTest, UnencodablePairIsWrittenEmpty) {
    ASSERT_TRUE(WriteKeyFile(path_, {std::u16string(200, u'会'), u"pw", u"KEY", u"PW2"}, Seeded(1)));
    KeyValues values;
    ASSERT_TRUE(ReadKeyFile(path_, &values));
    EXPECT_EQ(values.memberId, u"");
    EXPECT_EQ(values.password, u"");
    EXPECT_EQ(values.authKey, u"KEY");
}

// A missing file or a wrong root element makes the read fail. With the right root, a code that
// cannot be decoded or is absent gives empty values and the read still succeeds.
TEST_F(KeyFileTest, DamagedOrMissingFiles) {
    KeyValues values;
    EXPECT_FALSE(ReadKeyFile(path_, &values));  // missing
    {
        // The block closes the stream, so the content is on disk before ReadKeyFile opens the
        // file.
        std::ofstream f(path_);
        f << "<?xml version=\"1.0\"?><Other/>";
    }
    EXPECT_FALSE(ReadKeyFile(path_, &values));
    {
        std::ofstream f(path_);
        f << "<?xml version=\"1.0\"?><Authenticate><Secretcode>AAAA*AAA</Secretcode>"
             "</Authenticate>";
    }
    ASSERT_TRUE(ReadKeyFile(path_, &values));
    EXPECT_EQ(values.memberId, u"");
    // The file has no second code at all, and its values come out empty in the same way.
    EXPECT_EQ(values.authKey, u"");
}

}  // namespace
