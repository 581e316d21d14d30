/*
 * Holds the default colours, flags and switches of the style tables, a switch that works by colour
 * index, and the casing choice for a scale. The constructor fills the shared tables once, and
 * SetFeature later changes only their enabled bytes. CasingForScale touches no shared state and
 * returns a fresh set, so a drawer can call it before each tile.
 */
#include "Programs/Applications/VLNMap/render/MapStyles.h"

namespace vlnmap {

MapStyleTables::MapStyleTables() {
    auto a = [&](int i, uint8_t fill, uint8_t outline, uint8_t flags) {
        areaA[static_cast<size_t>(i)] = {1, fill, outline, flags};
    };
    for (int i = 0; i <= 5; ++i) a(i, static_cast<uint8_t>(0x48 + i), 0x3F, 0x80);
    a(6, 0x10, 0x3F, 0x00);
    a(7, 0x12, 0x3F, 0x80);
    a(8, 0x13, 0x3F, 0x80);
    a(9, 0x11, 0x3F, 0x80);
    const uint8_t a10[] = {0x4E, 0x51, 0x54, 0x55, 0x53, 0x52, 0x50, 0x4F};
    for (int i = 0; i < 8; ++i) a(10 + i, a10[i], 0x3F, 0x80);
    const uint8_t a18[] = {0x58, 0x57, 0x59, 0x60, 0x5E, 0x5A, 0x5B, 0x56, 0x5F, 0x5C, 0x61};
    for (int i = 0; i < 11; ++i) a(18 + i, a18[i], 0x40, 0x80);
    // 0xC0 joins the outline bit 0x80 and the hatch bit 0x40; by default no other area entry is
    // hatched.
    a(29, 0x62, 0x40, 0xC0);
    a(30, 0x67, 0x40, 0x80);
    a(31, 0x68, 0x40, 0x80);
    a(32, 0x69, 0x40, 0x80);
    a(33, 0x6A, 0x3F, 0x80);
    a(34, 0x6A, 0x3F, 0x80);
    a(35, 0x66, 0x40, 0x00);
    a(36, 0x65, 0x40, 0x80);
    a(37, 0x6D, 0x40, 0x80);
    a(38, 0x5D, 0x40, 0x80);
    a(39, 0x6C, 0x41, 0x80);
    a(40, 0x47, 0x3F, 0x80);
    // The spare entries share fill 0x5A with entry 23, so SetFeature(0x5A, ...) switches all of
    // them together.
    for (int i = 41; i < 64; ++i) a(i, 0x5A, 0x40, 0x80);

    for (int i = 0; i <= 22; ++i) areaB[static_cast<size_t>(i)] = {1, static_cast<uint8_t>(0x08 + i), 0x3F, 0x00};
    areaB[23] = {1, 0x1F, 0x3F, 0x80};
    areaB[24] = {1, 0x20, 0x3F, 0x80};
    areaB[25] = {1, 0x21, 0x3F, 0x80};
    areaB[26] = {1, 0x21, 0x3F, 0x80};
    for (int i = 27; i < 64; ++i) areaB[static_cast<size_t>(i)] = {1, 0x1A, 0x3F, 0x00};

    const uint8_t cores[] = {0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2E};
    for (int i = 0; i < 8; ++i) cased[static_cast<size_t>(i)].core = cores[i];

    const uint8_t plainFar[] = {0x22, 0x23, 0x24, 0x25, 0x26, 0x10, 0x27, 0x22};
    const uint8_t plainNear[] = {0x23, 0x24, 0x63, 0x25, 0x26, 0x65, 0x5D, 0x64};
    for (int i = 0; i < 8; ++i) {
        // 0x83 is width code 8 with kind 3, so variant 1 is dashed, while variant 0 is 0x00 and
        // solid.
        lineText[static_cast<size_t>(i)] = {1, plainFar[i], 0x00, 0x83};
        lineText[static_cast<size_t>(8 + i)] = {1, plainNear[i], 0x00,
                                                static_cast<uint8_t>(i == 4 ? 0x83 : 0x10)};
    }
    const uint8_t textColours[16] = {0x2F, 0x30, 0x31, 0x32, 0x30, 0x31, 0x34, 0x2F,
                                     0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x33};
    // Starts at group 1 because the first 16 entries hold the plain lines. Group 2, class 15 lands
    // at 2 * 16 + 15 = 47 with colour 0x33, the leader flag and font slot 1.
    for (int g = 1; g <= 3; ++g)
        for (int c = 0; c < 16; ++c)
            lineText[static_cast<size_t>(g * 16 + c)] = {1, textColours[c],
                                                         static_cast<uint8_t>(c == 15 ? 1 : 0),
                                                         static_cast<uint8_t>(g - 1)};
    for (int i = 0; i < 256; ++i) symbolSwitch[static_cast<size_t>(i)] = i < 200 ? 1 : 0;
}

// Scans every table without stopping at a match, since a colour may recur: 0x10 switches areaA[6],
// areaB[8] and lineText[5]. Outline colours are not compared, and an unmatched code changes
// nothing.
void MapStyleTables::SetFeature(uint8_t code, bool on) {
    const uint8_t v = on ? 1 : 0;
    for (AreaStyle& s : areaA)
        if (s.fill == code) s.enabled = v;
    for (AreaStyle& s : areaB)
        if (s.fill == code) s.enabled = v;
    for (CasedLineStyle& s : cased)
        if (s.core == code) s.enabled = v;
    for (LineTextStyle& s : lineText)
        if (s.colour == code) s.enabled = v;
}

CasingSet CasingForScale(int32_t scaleId) {
    CasingSet set;
    const uint8_t high[] = {0x35, 0x35, 0x36, 0x36, 0x36, 0x39, 0x39, 0x39};
    const uint8_t low[] = {0x37, 0x37, 0x38, 0x38, 0x38, 0x39, 0x39, 0x39};
    for (int i = 0; i < 8; ++i) set.casing[static_cast<size_t>(i)] = scaleId >= 7 ? high[i] : low[i];
    // The codes are in size units scaled by 1/8: at ScaleID 5 with size scale 3, 24 gives a casing
    // of 72 / 8 = 9 pixels and 8 a core of 3.
    switch (scaleId) {
        case 3: set.widths = {32, 16, 40, 24}; break;
        case 4: set.widths = {28, 12, 32, 16}; break;
        case 5: set.widths = {24, 8, 26, 10}; break;
        case 6:
        case 7: set.widths = {24, 8, 24, 8}; break;
        case 8:
        case 9:
        case 10:
        case 11: set.widths = {20, 14, 22, 14}; break;
        case 12: set.widths = {0, 18, 0, 18}; break;
        default: set.widths = {0, 0, 0, 0}; break;
    }
    return set;
}

}  // namespace vlnmap
