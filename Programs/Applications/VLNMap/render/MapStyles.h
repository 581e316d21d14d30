// The style and switch tables of the map renderer. One set is shared by a map object's
// drawers; the map object changes them when display settings are applied (while its request
// thread is held), and a change shows in the pictures built after it. A colour index also
// serves as the feature code by which the map object switches features on and off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vlnmap {

struct AreaStyle {
    uint8_t enabled = 1;
    uint8_t fill = 0;
    uint8_t outline = 0;
    uint8_t flags = 0;  // kAreaOutline, kAreaHatched
};
inline constexpr uint8_t kAreaOutline = 0x80;
inline constexpr uint8_t kAreaHatched = 0x40;

// The casing colours and width codes depend only on the tile's ScaleID; each drawer sets them
// for itself before a tile (CasingForScale), so a print tile and a screen picture drawn at
// the same time on two threads do not disturb each other.
struct CasedLineStyle {
    uint8_t enabled = 1;
    uint8_t core = 0;
};

// Plain lines (group 0, entries 0-7 at ScaleID 3-12, 8-15 at ScaleID 0-2): enabled, colour,
// style variant 0, style variant 1 (width code in the high nibble, kind in the low; kind 3 is
// dashed). Texts (group 1-3, class 0-15): enabled, colour, leader flag, font slot.
struct LineTextStyle {
    uint8_t enabled = 1;
    uint8_t colour = 0;
    uint8_t a = 0;  // plain line: style variant 0; text: leader flag
    uint8_t b = 0;  // plain line: style variant 1; text: font slot
};

inline constexpr uint8_t kDashedLineKind = 3;

// Display switches of the trailer blocks and shields.
struct DisplaySwitches {
    uint8_t shields = 1;
    uint8_t variantSymbols = 1;  // kind 2
    uint8_t fixedSymbols = 1;    // kind 3
    uint8_t logos = 1;           // kind 112
};

struct MapStyleTables {
    MapStyleTables();  // the defaults

    std::array<AreaStyle, 64> areaA{};  // ScaleID 0-2
    std::array<AreaStyle, 64> areaB{};  // ScaleID 3-12
    std::array<CasedLineStyle, 8> cased{};
    std::array<LineTextStyle, 64> lineText{};  // group x 16 + index
    std::array<uint8_t, 256> symbolSwitch{};
    DisplaySwitches display;

    // Sets the enabled byte of every entry whose colour (cased lines: core colour) is code.
    void SetFeature(uint8_t code, bool on);
};

// The casing colours and width codes of the cased-line rows at a ScaleID.
struct CasingSet {
    std::array<uint8_t, 8> casing{};
    std::array<uint8_t, 4> widths{};
};
CasingSet CasingForScale(int32_t scaleId);

}  // namespace vlnmap
