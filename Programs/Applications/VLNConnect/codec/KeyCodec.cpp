/*
 * Turns pairs of values into scrambled Base64 text for an XML key file and reads them back.
 * Encoding joins the pair, mixes in random characters, reorders the bytes sixteen times, XORs
 * them, adds a check byte and two length bytes, and ends with Base64; decoding undoes these steps
 * in reverse order. Each step answers the new length or -1 and leaves its output alone on failure.
 * The tables, positions and round counts are part of the file format: changing one makes existing
 * key files unreadable.
 */
#include "Programs/Applications/VLNConnect/codec/KeyCodec.h"

#include <chrono>
#include <memory>
#include <random>
#include <system_error>

#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnconnect::keycodec {

namespace {

// Serves both Base64 and the choice of the random characters. It has 64 entries, so an index
// masked with 0x3F stays inside it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The rounds of the XOR step: {step, base}.
struct XorRound {
    // Moves the position forward and is also the divisor in RoundKey, so it must not be zero.
    int32_t step;
    // The value to which RoundKey adds the remainder.
    int32_t base;
};
constexpr XorRound kXorRounds[10] = {{7, 0x35},  {3, 0x6C},  {11, 0x29}, {5, 0x4E},
                                     {13, 0x17}, {2, 0x73},  {9, 0x5A},  {17, 0x21},
                                     {4, 0x66},  {19, 0x3B}};

// Both directions use this count; a different number on one side would leave the bytes in the
// wrong order.
constexpr int kSplitRounds = 16;

// Strictly less, which keeps one place free as for a terminating zero: size 10 admits at most 9
// bytes.
bool Fits(size_t length, size_t size) { return length < size; }

int Answer(std::string&& value, std::string* out, size_t size) {
    if (!Fits(value.size(), size)) return -1;
    *out = std::move(value);
    return static_cast<int>(out->size());
}

// Inverse of kAlphabet: 'A' is 0, 'a' is 26, '0' is 52. The padding sign is not a digit and gives
// -1, so Base64Decode handles it beforehand.
int Decode64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The first bytes of double-byte CP932 characters. Half-width katakana (0xA1 to 0xDF) lie between
// the two ranges and count as single bytes.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Every byte a whole single-byte character, none of them zero.
bool IsSingleByteText(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // Random characters are inserted between bytes and would tear a double-byte character
        // apart. A zero has to be kept out because XorUnscramble refuses a result that contains
        // one.
        if (b == 0 || IsLeadByte(b)) return false;
    }
    return true;
}

using Step = int (*)(std::string_view, std::string*, size_t);

}  // namespace

RandomSource TimeSeededRandom() {
    // The engine is shared, so copies of the returned function continue one sequence instead of
    // each repeating it. Decoding drops the random characters, so the seed need not be kept.
    auto engine = std::make_shared<std::mt19937>(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return [engine] { return static_cast<uint32_t>((*engine)()); };
}

// Puts one random character behind each of the first three blocks. For n = 8 the block is 2, so
// they land at places 3, 6 and 9 of 11; for n = 2 the block is 1 and only two are inserted.
int InsertRandomChars(std::string_view in, std::string* out, size_t size,
                      const RandomSource& random) {
    const size_t n = in.size();
    if (!Fits(n + 3, size)) return -1;
    const size_t block = n / 4 == 0 ? 1 : n / 4;
    std::string result;
    int inserted = 0;
    for (size_t j = 1; j <= n; ++j) {
        result.push_back(in[j - 1]);
        if (j % block == 0 && inserted < 3) {
            result.push_back(kAlphabet[random() & 0x3F]);
            ++inserted;
        }
    }
    return Answer(std::move(result), out, size);
}

// Finds the inserted places from the length alone. For n = 11, b is (11 - 3) / 4 = 2 and s is 3,
// so places 3, 6 and 9 are dropped.
int RemoveInsertedChars(std::string_view in, std::string* out, size_t size) {
    // Signed arithmetic matters for one or two characters: n - 3 is then negative and divides to
    // 0, whereas an unsigned value would wrap. The step of 2 then matches a block of 1.
    const long n = static_cast<long>(in.size());
    const long b = (n - 3) / 4;  // towards zero
    const long s = b == 0 ? 2 : b + 1;
    if (s <= 0) return -1;
    std::string result;
    for (long pos = 1; pos <= n; ++pos) {
        if (pos == s || pos == 2 * s || pos == 3 * s) continue;
        result.push_back(in[static_cast<size_t>(pos - 1)]);
    }
    return Answer(std::move(result), out, size);
}

// Characters at even indexes come first, then those at odd ones: "abcde" becomes "acebd".
int SplitEvenOdd(std::string_view in, std::string* out, size_t size) {
    std::string result;
    result.reserve(in.size());
    for (size_t i = 0; i < in.size(); i += 2) result.push_back(in[i]);
    for (size_t i = 1; i < in.size(); i += 2) result.push_back(in[i]);
    return Answer(std::move(result), out, size);
}

int MergeEvenOdd(std::string_view in, std::string* out, size_t size) {
    const size_t n = in.size();
    // Rounded up, because with an odd length the even-index part is one longer. For "acebd" half
    // is 3, so index 1 takes in[3], which is 'b'.
    const size_t half = (n + 1) / 2;
    std::string result(n, '\0');
    for (size_t i = 0; i < n; ++i) result[i] = (i % 2 == 0) ? in[i / 2] : in[i / 2 + half];
    return Answer(std::move(result), out, size);
}

namespace {

uint8_t RoundKey(const std::string& bytes, size_t p, const XorRound& round) {
    // The cast fixes the sign whatever the platform's char is, and the remainder keeps that sign.
    // With step 7 and base 0x35, byte 0x41 (65) gives 0x35 + 2 = 0x37, and byte 0x80 (-128) gives
    // 0x35 - 2 = 0x33.
    const int32_t value = static_cast<signed char>(bytes[p]);
    return static_cast<uint8_t>((round.base + value % round.step) & 0xFF);
}

void XorAllBut(std::string* bytes, size_t p, uint8_t key) {
    for (size_t i = 0; i < bytes->size(); ++i) {
        // The byte at p supplies the key and stays unchanged, so the reverse pass can compute the
        // same key from it.
        if (i != p) (*bytes)[i] = static_cast<char>(static_cast<uint8_t>((*bytes)[i]) ^ key);
    }
}

}  // namespace

int XorScramble(std::string_view in, std::string* out, size_t size) {
    const size_t n = in.size();
    // An empty input is refused because the position is taken modulo n, which would divide by
    // zero.
    if (n == 0) return -1;
    std::string bytes(in);
    size_t p = 0;
    for (const XorRound& round : kXorRounds) {
        // The position carries over from round to round. For n = 5 the first two rounds use (0 +
        // 7) % 5 = 2 and (2 + 3) % 5 = 0.
        p = (p + static_cast<size_t>(round.step)) % n;
        XorAllBut(&bytes, p, RoundKey(bytes, p, round));
    }
    return Answer(std::move(bytes), out, size);
}

int XorUnscramble(std::string_view in, std::string* out, size_t size) {
    const size_t n = in.size();
    if (n == 0) return -1;
    std::string bytes(in);
    size_t p = 0;
    // Replays the moves without touching the bytes, to learn where the last round stood; the
    // rounds are then undone from there backwards.
    for (const XorRound& round : kXorRounds) p = (p + static_cast<size_t>(round.step)) % n;
    for (int k = 9; k >= 0; --k) {
        const XorRound& round = kXorRounds[k];
        XorAllBut(&bytes, p, RoundKey(bytes, p, round));
        const size_t back = static_cast<size_t>(round.step) % n;
        // n is added before the subtraction so the unsigned value cannot wrap. For n = 5, p = 0
        // and step 3 this gives (0 + 5 - 3) % 5 = 2, the position of the round before.
        p = (p + n - back) % n;
    }
    // ScrambleAndEncode accepts no zero byte, so one found here means that the text did not come
    // from it or was altered.
    if (bytes.find('\0') != std::string::npos) return -1;
    return Answer(std::move(bytes), out, size);
}

// The check byte is the sum of the bytes modulo 256; "AB" gives 65 + 66 = 131, or 0x83. During
// encoding it is taken over the bytes after the XOR step, so decoding can test it before undoing
// that step.
int AppendCheckByte(std::string_view in, std::string* out, size_t size) {
    uint8_t sum = 0;
    for (char c : in) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    std::string result(in);
    result.push_back(static_cast<char>(sum));
    return Answer(std::move(result), out, size);
}

int VerifyCheckByte(std::string_view in, std::string* out, size_t size) {
    // The shortest valid input is one data byte and its check byte.
    if (in.size() <= 1) return -1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(in[i]));
    }
    if (static_cast<uint8_t>(in.back()) != sum) return -1;
    return Answer(std::string(in.substr(0, in.size() - 1)), out, size);
}

// The stored length includes the two length bytes themselves. For n = 8 the total is 10 and b is
// 2, so the low byte 0x0A goes to index 2 and the high byte 0 to index 5.
int InsertLengthBytes(std::string_view in, std::string* out, size_t size) {
    const size_t n = in.size();
    const size_t total = n + 2;
    // Two bytes can hold no larger total.
    if (total > 0xFFFF) return -1;
    const char low = static_cast<char>(total & 0xFF);
    const char high = static_cast<char>((total >> 8) & 0xFF);
    const size_t b = n / 3;
    std::string result;
    // Under three bytes there are no thirds to cut, so the length bytes go to the two ends.
    if (b == 0) {
        result.push_back(low);
        result.append(in);
        result.push_back(high);
    } else {
        result.append(in.substr(0, b));
        result.push_back(low);
        result.append(in.substr(b, b));
        result.push_back(high);
        result.append(in.substr(2 * b));
    }
    return Answer(std::move(result), out, size);
}

int RemoveLengthBytes(std::string_view in, std::string* out, size_t size) {
    const size_t n = in.size();
    if (n < 3) return -1;
    // n still contains the two length bytes, so they are taken off to get the same b as on
    // insertion. For n = 10, b is 2 and the places are 2 and 2 * 3 - 1 = 5.
    const size_t b = (n - 2) / 3;
    size_t lowAt = 0;
    size_t highAt = n - 1;
    if (b != 0) {
        lowAt = b;             // position b + 1, counted from 1
        highAt = 2 * (b + 1) - 1;
    }
    const unsigned total = static_cast<uint8_t>(in[lowAt]) |
                           (static_cast<unsigned>(static_cast<uint8_t>(in[highAt])) << 8);
    // The stored total must equal the real length, which catches text that was cut short or
    // extended.
    if (total <= 2 || total != n) return -1;
    std::string result;
    for (size_t i = 0; i < n; ++i) {
        if (i != lowAt && i != highAt) result.push_back(in[i]);
    }
    if (result.size() != n - 2) return -1;
    return Answer(std::move(result), out, size);
}

int Base64Encode(std::string_view in, std::string* out, size_t size) {
    if (in.size() > size) return -1;
    std::string result;
    result.reserve((in.size() + 2) / 3 * 4);
    // Each group of three bytes gives four characters, with missing bytes read as zero and shown
    // as '='. "AB" makes v = 0x414200 and the digits 16, 20 and 8, so the result is "QUI=".
    for (size_t i = 0; i < in.size(); i += 3) {
        const uint32_t a = static_cast<uint8_t>(in[i]);
        const uint32_t b = i + 1 < in.size() ? static_cast<uint8_t>(in[i + 1]) : 0;
        const uint32_t c = i + 2 < in.size() ? static_cast<uint8_t>(in[i + 2]) : 0;
        const uint32_t v = (a << 16) | (b << 8) | c;
        result.push_back(kAlphabet[(v >> 18) & 0x3F]);
        result.push_back(kAlphabet[(v >> 12) & 0x3F]);
        result.push_back(i + 1 < in.size() ? kAlphabet[(v >> 6) & 0x3F] : '=');
        result.push_back(i + 2 < in.size() ? kAlphabet[v & 0x3F] : '=');
    }
    return Answer(std::move(result), out, size);
}

int Base64Decode(std::string_view in, std::string* out, size_t size) {
    if (in.empty() || in.size() % 4 != 0) return -1;
    std::string result;
    for (size_t i = 0; i < in.size(); i += 4) {
        uint32_t v = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = in[i + k];
            int d = 0;
            if (c == '=') {
                // Padding only at the end of the last group.
                if (i + 4 != in.size() || k < 2) return -1;
                ++padding;
            } else {
                // Once padding has begun, nothing but padding may follow: "QUI=" is accepted,
                // "QU=I" is not.
                if (padding) return -1;
                d = Decode64(c);
                if (d < 0) return -1;
            }
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        result.push_back(static_cast<char>((v >> 16) & 0xFF));
        // Two padding signs leave one byte in the group, one sign leaves two.
        if (padding < 2) result.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (padding < 1) result.push_back(static_cast<char>(v & 0xFF));
    }
    if (result.empty()) return -1;
    return Answer(std::move(result), out, size);
}

int ScrambleAndEncode(std::string_view plain, std::string* out, size_t size,
                      const RandomSource& random) {
    if (plain.empty() || !IsSingleByteText(plain)) return -1;
    std::string a;
    std::string b;
    if (InsertRandomChars(plain, &a, kBufferSize, random) < 0) return -1;
    for (int i = 0; i < kSplitRounds; ++i) {
        if (SplitEvenOdd(a, &b, kBufferSize) < 0) return -1;
        // After each swap a holds the newest state and b is free to be overwritten by the next
        // step.
        a.swap(b);
    }
    // The order fixes what each step protects: the check byte covers the scrambled bytes, and the
    // length covers those together with the check byte. DecodeAndUnscramble lists the inverse
    // steps in the opposite order.
    const Step steps[] = {&XorScramble, &AppendCheckByte, &InsertLengthBytes};
    for (Step step : steps) {
        if (step(a, &b, kBufferSize) < 0) return -1;
        a.swap(b);
    }
    return Base64Encode(a, out, size);
}

// size limits the intermediate results as well as the final one, and these are longer. A plain
// text of 10 characters carries 3 random, 1 check and 2 length bytes, so size must be at least 17
// although the result has 10.
int DecodeAndUnscramble(std::string_view encoded, std::string* out, size_t size) {
    std::string a;
    std::string b;
    if (Base64Decode(encoded, &a, size) < 0) return -1;
    const Step steps[] = {&RemoveLengthBytes, &VerifyCheckByte, &XorUnscramble};
    for (Step step : steps) {
        if (step(a, &b, size) < 0) return -1;
        a.swap(b);
    }
    for (int i = 0; i < kSplitRounds; ++i) {
        if (MergeEvenOdd(a, &b, size) < 0) return -1;
        a.swap(b);
    }
    return RemoveInsertedChars(a, out, size);
}

namespace {

// Two values in the first form: "first:second" in CP932. It holds a pair only when both
// values are single-byte text without a colon and the first is not empty before a second
// (the split skips an empty first run); older versions read only this form.
bool FitsColonForm(std::u16string_view first, std::u16string_view second, std::string* plain) {
    if (first.find(u':') != std::u16string_view::npos ||
        second.find(u':') != std::u16string_view::npos || (first.empty() && !second.empty())) {
        return false;
    }
    bool ok = false;
    *plain = text::ToCp932(std::u16string(first) + u":" + std::u16string(second), &ok);
    return ok && IsSingleByteText(*plain);
}

// The second form, for every other pair: each value's UTF-8 bytes percent-encoded (letters,
// digits and "-._~" stay as they are), joined with "&". It never holds a colon, which tells
// it from the first form.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// Escaping leaves no ':', '&' or bare '%' from the values, so the joining "&" is unique and the
// result is plain ASCII, which ScrambleAndEncode requires. One Japanese character of three UTF-8
// bytes, such as E3 81 82, becomes "%E3%81%82".
std::string PercentEncodeUtf8(std::u16string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text::Utf16ToUtf8(value)) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool PercentDecodeUtf8(std::string_view encoded, std::u16string* value) {
    std::string bytes;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            // Both hex digits must be present, so a text ending in "%4" is refused.
            if (i + 2 >= encoded.size()) return false;
            const int hi = HexDigit(encoded[i + 1]);
            const int lo = HexDigit(encoded[i + 2]);
            if (hi < 0 || lo < 0) return false;
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits; the loop itself steps over the percent sign.
            i += 2;
        } else if (IsUnreserved(c)) {
            bytes.push_back(static_cast<char>(c));
        } else {
            // The encoder would have escaped such a character, so its bare appearance means the
            // text is not of this form.
            return false;
        }
    }
    return text::Decode(text::CodePage::Utf8, bytes, value);
}

}  // namespace

std::optional<std::u16string> JoinAndEncode(std::u16string_view first,
                                            std::u16string_view second,
                                            const RandomSource& random) {
    std::string plain;
    // The colon form is tried first. Two empty values also take it as ":", so even an empty pair
    // encodes to a text that is not empty.
    if (!FitsColonForm(first, second, &plain)) {
        plain = PercentEncodeUtf8(first) + "&" + PercentEncodeUtf8(second);
    }
    std::string encoded;
    if (ScrambleAndEncode(plain, &encoded, kBufferSize, random) < 0) return std::nullopt;
    return std::u16string(encoded.begin(), encoded.end());
}

bool DecodeAndSplit(std::u16string_view text, std::u16string* first, std::u16string* second) {
    first->clear();
    second->clear();
    // No stored text means no stored values, which counts as success with both outputs empty.
    if (text.empty()) return true;
    // The encoded form is Base64, so anything outside ASCII cannot be one.
    std::string encoded;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        encoded.push_back(static_cast<char>(c));
    }
    if (encoded.size() > 2 * kBufferSize) return false;
    std::string plain;
    // Decoded bytes take at most three quarters of the Base64 length, so this size does not cut a
    // valid text. An answer below 1 covers both failure and an empty result.
    if (DecodeAndUnscramble(encoded, &plain, 2 * encoded.size() + 1) < 1) return false;
    if (plain.find(':') == std::string::npos) {
        // The second form: exactly two percent-encoded values.
        const size_t amp = plain.find('&');
        if (amp == std::string::npos || plain.find('&', amp + 1) != std::string::npos ||
            !PercentDecodeUtf8(std::string_view(plain).substr(0, amp), first) ||
            !PercentDecodeUtf8(std::string_view(plain).substr(amp + 1), second)) {
            // The first value may already be filled when the second fails, so both are cleared to
            // avoid returning half a pair.
            first->clear();
            second->clear();
            return false;
        }
        return true;
    }
    const std::u16string wide = text::FromCp932(plain);
    std::u16string* targets[2] = {first, second};
    size_t next = 0;
    size_t i = 0;
    // Copies runs of characters between colons, at most two. "id1:pw1" fills both outputs; "id1:"
    // fills the first and leaves the second empty.
    while (i < wide.size() && next < 2) {
        while (i < wide.size() && wide[i] == u':') ++i;
        const size_t start = i;
        while (i < wide.size() && wide[i] != u':') ++i;
        if (i > start) *targets[next++] = wide.substr(start, i - start);
    }
    return true;
}

bool WriteKeyFile(const std::string& path, const KeyValues& values, const RandomSource& random) {
    if (vfs::Exists(path)) core::ClearReadOnlyAttribute(path);
    // A pair that cannot be encoded, for example because it is too long, is stored as an empty
    // element and does not stop the writing.
    const std::u16string code1 =
        JoinAndEncode(values.memberId, values.password, random).value_or(std::u16string());
    const std::u16string code2 =
        JoinAndEncode(values.authKey, values.authPassword, random).value_or(std::u16string());

    xml::Document doc;
    xml::Node pi = doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\"");
    if (!pi || !doc.AsNode().AppendChild(pi)) return false;
    xml::Node root = doc.CreateElement(u"Authenticate");
    if (!root || !doc.AsNode().AppendChild(root)) return false;
    xml::Node e1 = doc.CreateElement(u"Secretcode");
    xml::Node e2 = doc.CreateElement(u"Secretcode2");
    if (!e1 || !e2) return false;
    if (!code1.empty()) e1.SetText(code1);
    if (!code2.empty()) e2.SetText(code2);
    // The text nodes only lay the file out in lines. ReadKeyFile looks the elements up by name and
    // is not affected by them.
    root.AppendChild(doc.CreateTextNode(u"\n\t"));
    root.AppendChild(e1);
    root.AppendChild(doc.CreateTextNode(u"\n\t"));
    root.AppendChild(e2);
    root.AppendChild(doc.CreateTextNode(u"\n"));
    const std::string bytes = doc.SaveBytes();
    // Without this test a failed serialisation would replace an existing key file with an empty
    // one.
    if (bytes.empty()) return false;
    std::error_code ec;
    // Mode 0600 lets the owner alone read and write the file, which holds login values.
    return vfs::WriteFileAtomic(path, bytes, ec, 0600);
}

bool ReadKeyFile(const std::string& path, KeyValues* values) {
    *values = KeyValues();
    // A key file holds two short values; anything much larger is not one.
    constexpr uint64_t kMaxKeyFile = 64 * 1024;
    std::string bytes;
    std::error_code ec;
    // The values were reset beforehand, so a failure from here on leaves them empty and not as the
    // caller passed them.
    if (!vfs::ReadFile(path, &bytes, ec, kMaxKeyFile)) return false;
    xml::Document doc;
    if (!doc.LoadBytes(bytes)) return false;
    xml::Node root = doc.Root();
    if (!root || root.NodeName() != u"Authenticate") return false;
    xml::Node e1 = root.SelectSingleNode(u"Secretcode");
    xml::Node e2 = root.SelectSingleNode(u"Secretcode2");
    // A missing element is treated like an empty one and gives an empty pair without an error.
    const std::u16string t1 = e1 ? e1.Text() : std::u16string();
    const std::u16string t2 = e2 ? e2.Text() : std::u16string();
    // The pairs are judged separately: if one cannot be decoded, it is cleared and the other is
    // still delivered. The answer true therefore means that the file had the expected shape, not
    // that it held values.
    if (!DecodeAndSplit(t1, &values->memberId, &values->password)) {
        values->memberId.clear();
        values->password.clear();
    }
    if (!DecodeAndSplit(t2, &values->authKey, &values->authPassword)) {
        values->authKey.clear();
        values->authPassword.clear();
    }
    return true;
}

bool KeyFilePath(std::string* path) {
    std::string folder;
    // On failure the path keeps its earlier content, so the return value has to be checked before
    // using it.
    if (!core::GetSettingsFolder(&folder, true)) return false;
    *path = folder + "/VLKey.xml";
    return true;
}

}  // namespace vlnconnect::keycodec
