// Sample units for the map data tests: one unit that holds every record kind, every item form
// and every trailer block kind, and a small one for damage tests.
#pragma once

#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"

namespace vln::mapfmt::testing {

// The short count holds at most 15 + 2 = 17 points, so a caller with more must pass long_count. A
// smaller line may use the long form too.
inline LineItem Line(PointEncoding enc, std::vector<Point> pts, bool long_count = false) {
    LineItem item;
    item.encoding = enc;
    item.long_count = long_count;
    item.points = std::move(pts);
    return item;
}

inline Record LineRecord(uint8_t type, std::vector<LineItem> items) {
    Record r;
    r.type = type;
    r.lines = std::move(items);
    return r;
}

inline TextItem Text(LabelForm form, uint8_t group, bool k, std::string text) {
    TextItem t;
    t.form = form;
    t.font_group = group;
    t.flag_k = k;
    // Group 0 in the first header byte announces a second one, and the short form stores length -
    // 1 in four bits: 16 bytes fit as 15, 17 do not. This is worked out before the text is moved
    // from, when its size is still known.
    t.two_byte_header = group == 0 || text.size() > 16;
    t.text = std::move(text);
    return t;
}

inline Record TextRecord(uint8_t type, std::vector<TextItem> items) {
    Record r;
    r.type = type;
    r.texts = std::move(items);
    return r;
}

// Positions are stored halved in seven bits, so x and y must be even and lie within 0 to 254.
inline SymbolItem PlainSymbol(int32_t x, int32_t y, uint8_t code) {
    SymbolItem s;
    s.position = {x, y};
    s.symbol = code;
    return s;
}

// The kind and number share two bytes: two bits for the kind, 0 to 3, and fourteen for the number,
// 0 to 16383.
inline SymbolItem Shield(int32_t x, int32_t y, uint8_t kind, uint16_t number) {
    SymbolItem s;
    s.position = {x, y};
    s.shield = true;
    s.shield_kind = kind;
    s.shield_number = number;
    return s;
}

// A long line whose points step by deltas that fit in a nibble.
inline std::vector<Point> Zigzag(size_t n) {
    std::vector<Point> pts;
    Point p{10, 100};
    for (size_t i = 0; i < n; ++i) {
        pts.push_back(p);
        p.x += (i % 3 == 0) ? 1 : 0;
        // Both ends of the signed nibble are used. Two steps lower y by 1, so the 292 steps of a
        // 0x125-point line end at y = 100 - 146 = -46, inside the drawable range.
        p.y += (i % 2 == 0) ? 7 : -8;
    }
    return pts;
}

// Values that the parser works out itself, such as midpoints, directions and drawable, are filled
// in by hand here, so that a parsed unit can compare equal to this one.
inline Unit FullUnit() {
    Unit u;
    u.seeds = {0x12, 0xA7, 0x03, 0xFE};
    u.groups.resize(3);

    // Group 0: lines and areas in every point encoding.
    auto& g0 = u.groups[0].records;
    // The later points step by +7 and -8 wherever a coordinate is held as a delta. On the
    // AbsoluteY line x goes from 5 to -3, which an absolute byte could not hold.
    g0.push_back(LineRecord(
        0x13, {Line(PointEncoding::Absolute, {{0, 0}, {255, 255}, {17, 200}}),
               Line(PointEncoding::DeltaPairs, {{100, 100}, {107, 92}, {99, 99}, {99, 100}}),
               Line(PointEncoding::AbsoluteX, {{5, 50}, {6, 57}, {200, 49}, {1, 50}}),
               Line(PointEncoding::AbsoluteY, {{5, 50}, {-3, 0}, {4, 255}})}));
    // 0x125 points are stored as 0x123, so both parts of the long count are non-zero.
    g0.push_back(LineRecord(0x2B, {Line(PointEncoding::DeltaPairs, Zigzag(0x125), true)}));
    // Four points would fit the short count; the long form must still be read back as long.
    g0.push_back(LineRecord(
        0x45, {Line(PointEncoding::Absolute, {{1, 1}, {250, 1}, {250, 250}, {1, 250}}, true),
               Line(PointEncoding::AbsoluteX, Zigzag(17), true)}));

    // Group 1: every text form with K clear and set, and symbols.
    auto& g1 = u.groups[1].records;
    {
        TextItem a = Text(LabelForm::HorizontalPoint, 1, false, "\x93\x8c\x8b\x9e");
        a.anchor = {12, 240};
        // The longest text: 256 is stored as 255, which fills the length bits of both header
        // bytes.
        TextItem b = Text(LabelForm::HorizontalPoint, 0, true, std::string(256, 'A'));
        b.anchor = {255, 0};
        g1.push_back(TextRecord(0x83, {a, b}));
    }
    {
        TextItem a = Text(LabelForm::VerticalPoint, 2, false, "line\nbreak");
        a.anchor = {30, 31};
        g1.push_back(TextRecord(0x9F, {a}));
    }
    {
        TextItem a = Text(LabelForm::HorizontalSymbolLabel, 3, false, "ab");
        a.anchor = {77, 254};
        a.side = true;
        // With K clear the offsets lie at the two ends of a signed nibble; the next item, with K
        // set, uses the two ends of a signed byte.
        a.offset_dx = -8;
        a.offset_dy = 7;
        a.symbol = 0xC8;
        TextItem b = Text(LabelForm::HorizontalSymbolLabel, 1, true, "cd");
        b.anchor = {0, 0};
        b.offset_dx = 127;
        b.offset_dy = -128;
        b.symbol = 3;
        g1.push_back(TextRecord(0xA1, {a, b}));
    }
    {
        TextItem a = Text(LabelForm::VerticalSymbolLabel, 2, true, "xyz");
        a.anchor = {9, 8};
        a.offset_dx = -1;
        a.offset_dy = 20;
        a.symbol = 255;
        g1.push_back(TextRecord(0xB0, {a}));
    }
    {
        TextItem a = Text(LabelForm::Directed, 1, false, "dir");
        a.anchor = {128, 64};
        // The highest direction code that is still drawn.
        a.direction_code = 179;
        // Runs east from (-128, 10) to (382, 10): anchored half-way.
        TextItem b = Text(LabelForm::Directed, 2, true, "east");
        // These are half-grid points, stored as (value + 128) / 2, so -128 is byte 0, 382 is byte
        // 255 and 10 is byte 69. The anchor x is (-128 + 382) / 2 = 127.
        b.points = {{-128, 10}, {382, 10}};
        b.anchor = {127, 10};
        b.dir_cos = 1024 * 320 / 255;
        b.dir_sin = 0;
        g1.push_back(TextRecord(0xC5, {a, b}));
    }
    {
        TextItem a = Text(LabelForm::PathText, 1, false, "\x82\xa0\x82\xa2\x82\xa4");
        // Six bytes of text give three points. After the first, the steps are nibbles in half-grid
        // units: (+7, -8) leads to (14, -16) and (-8, +7) to (-2, -2).
        a.points = {{0, 0}, {14, -16}, {-2, -2}};
        TextItem b = Text(LabelForm::PathText, 3, true, "\x82\xa0\x82\xa2");
        b.points = {{-128, 382}, {40, 42}};
        TextItem c = Text(LabelForm::PathText, 1, false, "abc");
        // Three bytes of text give 3 / 2 = 1 point.
        c.points = {{100, 102}};
        g1.push_back(TextRecord(0xD2, {a, b, c}));
    }
    {
        // Runs north from the first wide point.
        TextItem a = Text(LabelForm::WideDirected, 1, false, "wide");
        // Wide coordinates are twelve-bit values less 512, so they run from -512 to 3583. Here the
        // anchor is the first point, not the middle, and the direction is not scaled by 320/255 or
        // 240/255.
        a.points = {{-512, 511}, {-512, 3583}};
        a.anchor = {-512, 511};
        a.dir_cos = 0;
        a.dir_sin = -1024;
        a.drawable = false;  // the end point lies outside the coordinate range
        TextItem b = Text(LabelForm::WideDirected, 2, true, "\x82\xa0\x82\xa2\x82");
        b.points = {{3583, -512}, {0, 0}};
        b.drawable = false;
        // One byte of text with K set gives 1 / 2 = 0 points.
        TextItem c = Text(LabelForm::WideDirected, 3, true, "w");
        g1.push_back(TextRecord(0xEA, {a, b, c}));
    }
    {
        Record r;
        r.type = 0xF7;
        r.symbols = {PlainSymbol(0, 254, 17), Shield(254, 0, 3, 16383), Shield(2, 4, 0, 0),
                     PlainSymbol(100, 50, 255)};
        g1.push_back(r);
    }
    // Group 2 holds no records.

    TrailerBlock variant;
    variant.kind = kBlockVariantSymbols;
    // One run has a single point and the other three, so the end of a run is found at both
    // lengths.
    variant.runs = {{0x7F, {{255, 254}}}, {0x25, {{0, 0}, {10, 20}, {30, 40}}}};
    TrailerBlock fixed;
    fixed.kind = kBlockFixedSymbols;
    // The content is short enough for a one-byte length; the long form must be kept as written.
    fixed.long_length = true;
    fixed.runs = {{0x00, {{1, 2}, {3, 4}}}};
    TrailerBlock logos;
    logos.kind = kBlockLogos;
    // The top bit marks the word as a count and the low bits give the number of entries, which
    // must match the list below.
    logos.logo_word = 0x8002;
    logos.logos = {{0, 65535, 1, 2}, {0x1234, 0x5678, 0xFF, 0x00}};
    TrailerBlock no_logos;
    no_logos.kind = kBlockLogos;
    no_logos.logo_word = kNoLogosWord;
    TrailerBlock clear_logos;
    clear_logos.kind = kBlockLogos;
    // With the top bit clear the 5 is not a count, and no entries follow.
    clear_logos.logo_word = 0x0005;
    TrailerBlock other;
    other.kind = 9;
    // Content of a kind without its own layout is kept as raw bytes. The 0x80 and 0 inside would
    // read as end bytes if the block were not passed over by its length.
    other.content = {1, 2, 3, 0x80, 0};
    TrailerBlock other_long;
    other_long.kind = 127;
    other_long.long_length = true;
    // 300 bytes exceed what a one-byte length can state, so long_length must be set.
    other_long.content.assign(300, 0xAB);
    u.trailer = {variant, fixed, logos, no_logos, clear_logos, other, other_long};
    u.trailer_end = 0x80;
    return u;
}

// A small unit: one group of a line, a text and a symbol record, and two trailer blocks.
inline Unit SmallUnit() {
    Unit u;
    u.seeds = {1, 2, 3, 4};
    u.groups.resize(1);
    auto& g = u.groups[0].records;
    g.push_back(LineRecord(0x21, {Line(PointEncoding::AbsoluteY, {{1, 2}, {3, 4}, {5, 6}})}));
    // Group 0 forces the two-byte header although the text is only 4 bytes long. Those 4 bytes
    // call for two points, one half-grid step of (-1, +1) apart.
    TextItem t = Text(LabelForm::PathText, 0, false, "\x82\xa0\x82\xa2");
    t.points = {{2, 4}, {0, 6}};
    g.push_back(TextRecord(0xD0, {t}));
    Record s;
    s.type = 0xF0;
    // 300 is 0x012C, so the number needs bits from both of its bytes.
    s.symbols = {Shield(10, 12, 1, 300)};
    g.push_back(s);
    TrailerBlock fixed;
    fixed.kind = kBlockFixedSymbols;
    fixed.runs = {{0x11, {{7, 8}}}};
    TrailerBlock logos;
    logos.kind = kBlockLogos;
    logos.logo_word = 0x8001;
    logos.logos = {{256, 512, 9, 10}};
    u.trailer = {fixed, logos};
    return u;
}

}  // namespace vln::mapfmt::testing
