// UTF-8 <-> UTF-16 conversion, written out so that it needs no descriptor and follows the
// Unicode rules for well-formed sequences exactly (no overlong forms, no encoded surrogates,
// nothing above U+10FFFF).
#include "platform/text/codepage.h"
#include "platform/text/detail.h"

#include <cstdint>

namespace text {
namespace detail {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate and checks neither; DecodeUtf8 rules
// both out before it calls.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The 20 bits left after the subtraction are split in two halves of ten. U+1F5FA leaves
        // 0xF5FA: the upper half 0x3D gives D83D, the lower half 0x1FA gives DDFA.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Picks the shortest form by the size of cp. Surrogates are not refused here, so the caller must
// pair or replace them first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Appends to out and returns true only if nothing was malformed. In strict mode it stops at the
// first error with the units decoded so far still in out; in lenient mode it goes on to the end
// and still returns false.
bool DecodeUtf8(std::string_view in, std::u16string& out, bool lenient) {
    bool clean = true;
    // Enough for the whole input: no sequence yields more units than it has bytes, and a
    // replacement uses up at least one byte.
    out.reserve(out.size() + in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const uint8_t b0 = static_cast<uint8_t>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte.
        size_t length = 0;
        // The second byte alone carries the narrower limits set below. After E0 or F0 a lower one
        // would be an overlong form, after ED a higher one a surrogate, and after F4 a higher one
        // a value above U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        size_t used = 1;
        // Length stays 0 for stray continuation bytes, C0, C1 and F5 upwards, which can start no
        // sequence; such a byte is replaced by itself.
        bool valid = length != 0;
        while (valid && used < length) {
            if (i + used >= n) {
                valid = false;
                break;
            }
            const uint8_t b = static_cast<uint8_t>(in[i + used]);
            // The offending byte is not counted in used, so it is read again as a possible start:
            // in E3 81 41 two bytes become one replacement and 41 is still decoded as "A".
            if (b < lo || b > hi) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            // From the third byte on the full continuation range applies again.
            lo = 0x80;
            hi = 0xBF;
            ++used;
        }
        if (!valid) {
            clean = false;
            if (!lenient) return false;
            // The bytes taken so far are the maximal subpart; they become one replacement.
            out.push_back(kReplacement);
            i += used;
            continue;
        }
        AppendCodePoint(out, cp);
        i += length;
    }
    return clean;
}

// The replacement is appended as given, without conversion, so it must already be in the output
// encoding. Strict mode never uses it and returns at the first lone surrogate, leaving earlier
// output in place.
bool EncodeUtf8(std::u16string_view in, std::string& out, bool lenient,
                std::string_view replacement) {
    bool clean = true;
    // Only a first guess, as one unit can take three bytes; the string grows when needed.
    out.reserve(out.size() + in.size());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u < 0xD800 || u > 0xDFFF) {
            AppendUtf8(out, u);
        } else if (u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(in[i + 1]) - 0xDC00));
            ++i;
        } else {
            clean = false;
            if (!lenient) return false;
            out.append(replacement);
        }
    }
    return clean;
}

}  // namespace detail

// Drops the result of the decoder, so a caller who must know about malformed input needs the
// strict Decode.
std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    detail::DecodeUtf8(utf8, out, true);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    detail::EncodeUtf8(utf16, out, true, "\xEF\xBF\xBD");
    return out;
}

// Folds only the ASCII letters; all other units, accented or full-width letters among them, must
// match exactly. The length check also keeps b[i] in range.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + (u'a' - u'A'));
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + (u'a' - u'A'));
        if (x != y) return false;
    }
    return true;
}

}  // namespace text
