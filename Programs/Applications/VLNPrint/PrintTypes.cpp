/*
 * Carries rectangles from paper to a target and does the integer and text conversions of the print
 * code. PageTransform::Make fixes an origin and two scales, which Map and Length apply; their
 * results pass through Saturate, so they are clamped to 32 bits.
 */
#include "Programs/Applications/VLNPrint/PrintTypes.h"

#include <cmath>
#include <limits>

#include "platform/text/codepage.h"

namespace vlnprint {

bool PrintOption::BoolValue() const { return com::ToBool(value); }

void PrintOption::SetBool(bool on) { value = com::Variant(on); }

// A paper side of zero or less gets scale 1, which avoids dividing by zero. Paper 960 wide onto a
// target from 10 to 490 gives sx 0.5, so x 101 maps to 10 + 50 = 60.
PageTransform PageTransform::Make(int32_t paperWidth, int32_t paperHeight, const gdi::Rect& target) {
    PageTransform t;
    t.left = target.left;
    t.top = target.top;
    t.sx = paperWidth > 0 ? static_cast<double>(target.right - target.left) / paperWidth : 1.0;
    t.sy = paperHeight > 0 ? static_cast<double>(target.bottom - target.top) / paperHeight : 1.0;
    return t;
}

gdi::Point PageTransform::Map(int32_t x, int32_t y) const {
    return {Saturate(left + static_cast<int64_t>(std::trunc(x * sx))),
            Saturate(top + static_cast<int64_t>(std::trunc(y * sy)))};
}

gdi::Rect PageTransform::Map(const gdi::Rect& r) const {
    const gdi::Point a = Map(r.left, r.top);
    const gdi::Point b = Map(r.right, r.bottom);
    return {a.x, a.y, b.x, b.y};
}

int32_t PageTransform::Length(int32_t l) const { return Saturate(static_cast<int64_t>(std::trunc(l * sx))); }

int32_t Saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The 128-bit product cannot overflow. Half the divisor is added to the magnitudes and the sign
// put back last, so ties go away from zero: -5 x 1 / 2 gives -3.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    const __int128 p = static_cast<__int128>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const __int128 ap = p < 0 ? -p : p;
    const __int128 ac = c < 0 ? -static_cast<__int128>(c) : c;
    __int128 q = (ap + ac / 2) / ac;
    if (negative) q = -q;
    if (q > std::numeric_limits<int32_t>::max()) q = std::numeric_limits<int32_t>::max();
    if (q < std::numeric_limits<int32_t>::min()) q = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(q);
}

std::string CutCp932(std::string_view s, size_t maxBytes) { return text::TruncateCp932(s, maxBytes); }

// The limit counts bytes after the conversion, not UTF-16 units.
std::string ToSjis(std::u16string_view s, size_t maxBytes) {
    return text::TruncateCp932(text::ToCp932(s), maxBytes);
}

std::u16string FromSjis(std::string_view s) { return text::FromCp932(s); }

}  // namespace vlnprint
