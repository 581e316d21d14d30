// Basic drawing types of the drawing layer: colours, points, rectangles, text-layout flags and
// the device-context handle type.
#pragma once

#include <cstdint>
#include <limits>

// Device contexts cross module interfaces as 32-bit ids of the process-local handle table
// (dc.h); 0 is no device context.
using HDC = uint32_t;
static_assert(sizeof(HDC) == 4, "device contexts cross module interfaces as 32-bit ids");

namespace gdi {

// (a * b) / c rounded to the nearest integer, halves away from zero; -1 when c is 0 or the
// result does not fit in 32 bits.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = int64_t{a} * b;
    const bool negative = (p < 0) != (c < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ac = c < 0 ? -int64_t{c} : int64_t{c};
    const int64_t q0 = (ap + ac / 2) / ac;
    const int64_t q = negative ? -q0 : q0;
    if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min())
        return -1;
    return static_cast<int32_t>(q);
}

using ColorRef = uint32_t;  // 0x00BBGGRR

constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<ColorRef>(r) | static_cast<ColorRef>(g) << 8 |
           static_cast<ColorRef>(b) << 16;
}

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// right and bottom are exclusive where a rectangle is filled.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Text layout flags of DrawText (single-line layouts only).
enum TextFormat : uint32_t {
    kDtTop = 0x0,
    kDtLeft = 0x0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4,
    kDtBottom = 0x8,
    kDtSingleLine = 0x20,
    kDtNoClip = 0x100,
    kDtCalcRect = 0x400,
};

}  // namespace gdi
