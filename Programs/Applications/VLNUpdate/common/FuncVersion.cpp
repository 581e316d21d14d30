/*
 * Reads a dotted four-part version text into one packed unsigned number and compares two texts by
 * those numbers. Wide text is narrowed first and then takes the same path as plain text, so both
 * forms of an ASCII version give the same value. Nothing is kept between calls.
 */
#include "Programs/Applications/VLNUpdate/common/FuncVersion.h"

#include <string>

namespace vlnupdate {

namespace {

// One "%d" as the C library reads it: blanks, an optional sign, digits. Numbers beyond the
// range of int do not read.
bool ReadNumber(std::string_view text, size_t* at, int64_t* out) {
    size_t i = *at;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        // Checked at each digit, so v cannot overflow however long the text is. 2147483648 itself
        // still passes here because a minus sign makes it the lowest int; without one the range
        // check below refuses it.
        if (v > 2147483648LL) return false;
        ++i;
    }
    if (i == start) return false;
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    *at = i;
    *out = v;
    return true;
}

}  // namespace

uint32_t CFuncVersion::Parse(std::string_view text) {
    int64_t part[4];
    size_t at = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (at >= text.size() || text[at] != '.') return 0;
            ++at;
        }
        if (!ReadNumber(text, &at, &part[n])) return 0;
    }
    const uint32_t a = static_cast<uint32_t>(part[0]), b = static_cast<uint32_t>(part[1]),
                   c = static_cast<uint32_t>(part[2]), d = static_cast<uint32_t>(part[3]);
    return (a << 24) + (b << 16) + (c << 8) + d;
}

uint32_t CFuncVersion::Parse(std::u16string_view text) {
    std::string narrow;
    // '?' is no digit, sign, blank or dot. Cutting a unit to its low byte instead could make a
    // digit: U+0131 would become '1'.
    for (char16_t ch : text) narrow.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    return Parse(std::string_view(narrow));
}

int CFuncVersion::Compare(std::u16string_view a, std::u16string_view b) {
    const uint32_t x = Parse(a), y = Parse(b);
    // Compared rather than subtracted, since an unsigned difference has no sign. Two unreadable
    // texts are both 0 and so count as equal.
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace vlnupdate
