// The records the print module hands between its object, its jobs, the page setup and the
// preview: page settings, preview placement, option records, page bands and the page
// transform; and the integer arithmetic of the page layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ptr.h"
#include "platform/gdi/types.h"

namespace vlnprint {

// Text limits, in Shift_JIS bytes.
inline constexpr size_t kMaxHeaderBytes = 128;
inline constexpr size_t kMaxOptionTextBytes = 255;
inline constexpr size_t kMaxTitleBytes = 31;
inline constexpr size_t kMaxFaceBytes = 31;

// Header and footer text indices.
enum TextIndex { kHeaderLeft, kHeaderCenter, kHeaderRight, kFooterLeft, kFooterCenter, kFooterRight };

struct PrintSettings {
    std::array<uint16_t, 4> printer{};  // the printer identity the paper choices belong to
    int32_t paperSize = -1;
    int32_t paperSource = -1;
    int32_t orientation = -1;
    std::array<std::string, 6> texts{"", "", "%d %t", "%c", "%s", "%l"};  // Shift_JIS
    std::array<int32_t, 4> margins{-1, -1, -1, -1};  // left, top, right, bottom; 1/100 mm
    bool MarginsSet() const {
        return !(margins[0] == -1 && margins[1] == -1 && margins[2] == -1 && margins[3] == -1);
    }
};

struct PreviewWindowState {
    gdi::Rect rect;
    int32_t maximized = 0;
};

struct PrintOption {
    gdi::Rect rect;          // pixels from the option area's top-left corner
    std::string caption;     // Shift_JIS, at most 255 bytes
    std::string className;   // "AUTOCHECKBOX", "AUTORADIOBUTTON", "GROUPBOX", "STATIC"
    std::string valueName;
    com::Variant value;
    int32_t controlId = 0;   // filled by the page setup
    void* control = nullptr;
    bool BoolValue() const;
    void SetBool(bool on);
};
using OptionList = std::vector<PrintOption>;

struct Bands {
    gdi::Rect header, footer, body;
};

struct LabelBoxes {
    gdi::Rect top, bottom, left, right;
};

// Maps the paper (0, 0, paper width, paper height) onto a target rectangle.
struct PageTransform {
    double sx = 1.0, sy = 1.0;
    int32_t left = 0, top = 0;
    static PageTransform Make(int32_t paperWidth, int32_t paperHeight, const gdi::Rect& target);
    gdi::Point Map(int32_t x, int32_t y) const;
    gdi::Rect Map(const gdi::Rect& r) const;
    int32_t Length(int32_t l) const;
    bool operator==(const PageTransform&) const = default;
};

// a x b / c rounded to the nearest, in 64 bits and saturated to 32; 0 for a zero divisor
// (callers refuse zero divisors before they get here).
int32_t MulDiv(int64_t a, int64_t b, int64_t c);
// A 64-bit value saturated to 32 bits.
int32_t Saturate(int64_t v);
// Shift_JIS text cut to a number of bytes without splitting a character.
std::string CutCp932(std::string_view s, size_t maxBytes);
// UTF-16 to Shift_JIS, cut; and back.
std::string ToSjis(std::u16string_view s, size_t maxBytes);
std::u16string FromSjis(std::string_view s);

}  // namespace vlnprint
