// The numeric encodings of map data units, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "tools/mapgen/MapEncoder.h"

namespace vln::mapfmt {
namespace {

// A unit of one group holding one record.
std::vector<uint8_t> OneRecord(uint8_t type, std::vector<uint8_t> body) {
    // Four zero seed bytes, one group, one record, then the record type. The body must set the top
    // bit in the first byte of its last item, or the parser reads on for another one.
    std::vector<uint8_t> u = {0, 0, 0, 0, 1, 1, type};
    u.insert(u.end(), body.begin(), body.end());
    return u;
}

Record ParseOneRecord(const std::vector<uint8_t>& bytes) {
    ParseResult res = ParseUnit(bytes);
    EXPECT_TRUE(res.ok()) << res.error.Describe();
    // An empty record is returned when the shape is not as expected, so the size checks in the
    // callers fail before they index an item.
    if (!res.ok() || res.unit->groups.size() != 1 || res.unit->groups[0].records.size() != 1)
        return {};
    return res.unit->groups[0].records[0];
}

// The high nibble is dx and the low nibble dy, both in two's complement: 0x9E gives 9 - 16 = -7
// and 14 - 16 = -2.
struct NibbleCase {
    uint8_t byte;
    int32_t dx, dy;
};

TEST(MapDataVectors, SignedNibbleDeltas) {
    const NibbleCase cases[] = {{0x00, 0, 0},   {0x7F, 7, -1}, {0x80, -8, 0},
                                {0xF8, -1, -8}, {0x17, 1, 7},  {0x9E, -7, -2}};
    for (const NibbleCase& c : cases) {
        // 0x90 is the last-item flag 0x80 with delta pairs 0x10 and a count of 0, which means two
        // points: the absolute start and one delta byte.
        const Record r = ParseOneRecord(OneRecord(0x20, {0x90, 100, 100, c.byte}));
        ASSERT_EQ(r.lines.size(), 1u);
        const std::vector<Point> want = {{100, 100}, {100 + c.dx, 100 + c.dy}};
        EXPECT_EQ(r.lines[0].points, want) << int(c.byte);
        EXPECT_EQ(r.lines[0].encoding, PointEncoding::DeltaPairs);
    }
}

TEST(MapDataVectors, LongCountHoldsCountPlusTwoPoints) {
    // 0x40 selects the long count. Its high four bits are in this byte and the low eight in the
    // next: 0x123, or 0x125 points.
    std::vector<uint8_t> body = {0x80 | 0x40 | 0x01, 0x23};
    for (int i = 0; i < 0x125; ++i) {
        body.push_back(static_cast<uint8_t>(i));
        body.push_back(static_cast<uint8_t>(255 - i));
    }
    const Record r = ParseOneRecord(OneRecord(0x10, body));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].long_count);
    ASSERT_EQ(r.lines[0].points.size(), 0x125u);
    // Index 0x124 is 292, which wraps to 0x24 in a byte; 255 - 292 = -37 wraps to 219, the same as
    // 255 - 0x24.
    EXPECT_EQ(r.lines[0].points[0x124], (Point{0x24, 255 - 0x24}));
    EXPECT_EQ(r.Kind(), RecordKind::CasedLine);
    EXPECT_TRUE(CasedLineWidthVariant(r.type));
}

TEST(MapDataVectors, LineItemsBeyondThePointBufferOrRangeAreNotDrawn) {
    // Long absolute items of 4095 and 4096 points.
    for (size_t count : {size_t{0xFFD}, size_t{0xFFE}}) {
        // The shift binds tighter than the OR, so the high four count bits land in the low nibble:
        // 0xFFE gives 0xCF, 0xFE.
        std::vector<uint8_t> body = {static_cast<uint8_t>(0xC0 | count >> 8),
                                     static_cast<uint8_t>(count & 0xFF)};
        body.insert(body.end(), 2 * (count + 2), 50);
        const Record r = ParseOneRecord(OneRecord(0x30, body));
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].points.size(), count + 2);
        // An item over the limit is still parsed in full and keeps its points; only drawable is
        // cleared, so the data after it stay in step.
        EXPECT_EQ(r.lines[0].drawable, count + 2 <= 4095) << count;
    }
    // Delta steps of -8 from y = 0: 64 steps reach -512, 65 steps -520.
    for (size_t further : {size_t{64}, size_t{65}}) {
        // The count is points minus two, and the start is one of the points, so 64 further points
        // are stored as 63.
        std::vector<uint8_t> body = {static_cast<uint8_t>(0xD0 | (further - 1) >> 8),
                                     static_cast<uint8_t>((further - 1) & 0xFF), 0, 0};
        // 0x08 is dx 0 and dy -8.
        body.insert(body.end(), further, 0x08);
        const Record r = ParseOneRecord(OneRecord(0x50, body));
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].points.back(), (Point{0, -8 * static_cast<int32_t>(further)}));
        EXPECT_EQ(r.lines[0].drawable, further == 64) << further;
    }
}

TEST(MapDataVectors, AbsoluteAxisWithOddDeltaCount) {
    // b = 2: three further points, their dy nibbles in two bytes; the last low nibble is unused.
    const Record r = ParseOneRecord(OneRecord(0x40, {0xA2, 10, 20, 11, 12, 13, 0x7F, 0x8F}));
    ASSERT_EQ(r.lines.size(), 1u);
    const std::vector<Point> want = {{10, 20}, {11, 27}, {12, 26}, {13, 18}};
    EXPECT_EQ(r.lines[0].points, want);
    // The same with absolute y and dx nibbles.
    const Record ry = ParseOneRecord(OneRecord(0x40, {0xB2, 10, 20, 11, 12, 13, 0x7F, 0x80}));
    const std::vector<Point> want_y = {{10, 20}, {17, 11}, {16, 12}, {8, 13}};
    ASSERT_EQ(ry.lines.size(), 1u);
    EXPECT_EQ(ry.lines[0].points, want_y);
}

TEST(MapDataVectors, TextHeaderForms) {
    // Short header: group 2, K clear, length 4.
    Record r = ParseOneRecord(OneRecord(0x85, {0xC3, 7, 9, 'a', 'b', 'c', 'd'}));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_FALSE(r.texts[0].two_byte_header);
    EXPECT_EQ(r.texts[0].font_group, 2);
    EXPECT_EQ(r.texts[0].text, "abcd");
    EXPECT_EQ(r.texts[0].anchor, (Point{7, 9}));
    EXPECT_EQ(TextClass(r.type), 5);

    // Group bits 0 in H0: H1 carries group 1, K set and the low length bits; length 256.
    std::vector<uint8_t> body = {0x8F, 0xBF, 1, 2};
    body.insert(body.end(), 256, 'Z');
    r = ParseOneRecord(OneRecord(0x80, body));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_TRUE(r.texts[0].two_byte_header);
    EXPECT_EQ(r.texts[0].font_group, 1);
    EXPECT_TRUE(r.texts[0].flag_k);
    EXPECT_EQ(r.texts[0].text, std::string(256, 'Z'));
}

TEST(MapDataVectors, WidePointsAndHalfGrid) {
    // Form 6, K clear: wide points (0, 0) and (19, 775).
    Record r = ParseOneRecord(OneRecord(0xE0, {0xA0, 32, 0x02, 0, 33, 0x35, 7, 'x'}));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].points, (std::vector<Point>{{0, 0}, {19, 775}}));
    EXPECT_EQ(r.texts[0].anchor, (Point{0, 0}));
    EXPECT_FALSE(r.texts[0].drawable);  // 775 lies outside -512..511

    // Form 4, K set: half-grid bytes 0 and 255 stand for -128 and 382.
    r = ParseOneRecord(OneRecord(0xC0, {0xB0, 0, 0, 255, 255, 'x'}));
    ASSERT_EQ(r.texts.size(), 1u);
    const TextItem& t = r.texts[0];
    // A half-grid byte b stands for 2 * b - 128, so 255 gives 510 - 128 = 382.
    EXPECT_EQ(t.points, (std::vector<Point>{{-128, -128}, {382, 382}}));
    EXPECT_EQ(t.anchor, (Point{127, 127}));
    // A diagonal has 1024 / sqrt(2), cut to 724, on both axes. Scaling by 320/255 and 240/255 and
    // dropping the fraction leaves 908 and -681. The sine is negative because y grows downwards.
    EXPECT_EQ(t.dir_cos, 724 * 320 / 255);
    EXPECT_EQ(t.dir_sin, -724 * 240 / 255);
    EXPECT_TRUE(t.drawable);
}

TEST(MapDataVectors, DirectionCodeAboveTableIsNotDrawn) {
    // Codes count steps of two degrees, so 179 is 358 degrees and 180 would be a full turn. Higher
    // codes are still parsed and stored.
    for (int code : {0, 179, 180, 255}) {
        const Record r =
            ParseOneRecord(OneRecord(0xC0, {0xA0, 5, 6, static_cast<uint8_t>(code), 'x'}));
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0].direction_code, code);
        EXPECT_EQ(r.texts[0].drawable, code <= 179) << code;
    }
}

struct PathCase {
    uint8_t type;  // form 5 or 6
    bool k;
    size_t length;
    size_t points;
};

// The number of points is length / 2, rounded down: 7 bytes give 3. Form 5 with K clear has at
// least one point, so a single byte gives 1 there but 0 with K set.
TEST(MapDataVectors, PathPointCounts) {
    const PathCase cases[] = {{0xD0, false, 1, 1}, {0xD0, false, 2, 1}, {0xD0, false, 3, 1},
                              {0xD0, false, 4, 2}, {0xD0, false, 7, 3}, {0xD0, true, 1, 0},
                              {0xD0, true, 5, 2},  {0xE0, true, 1, 0},  {0xE0, true, 4, 2}};
    for (const PathCase& c : cases) {
        std::vector<uint8_t> body = {
            static_cast<uint8_t>(0x80 | 0x20 | (c.k ? 0x10 : 0) | (c.length - 1))};
        body.insert(body.end(), c.length, 'q');
        // Wide points take three bytes and half-grid points two. A wrong size here would leave too
        // few bytes, or stray ones after the item.
        const size_t per_point = c.type == 0xE0 ? 3 : 2;
        if (c.type == 0xD0 && !c.k) {
            // The text comes first, then one absolute point, 64 being half-grid zero, and one
            // delta byte for each further point.
            body.insert(body.end(), {64, 64});
            body.insert(body.end(), c.points - 1, 0x1F);  // +1, -1 on the half grid
        } else {
            body.insert(body.end(), c.points * per_point, 40);
        }
        const Record r = ParseOneRecord(OneRecord(c.type, body));
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0].points.size(), c.points) << int(c.type) << " " << c.length;
        if (c.type == 0xD0 && !c.k && c.points > 1) {
            // The nibbles +1 and -1 count half-grid units of 2.
            EXPECT_EQ(r.texts[0].points[1], (Point{2, -2}));
        }
    }
}

TEST(MapDataVectors, SymbolItems) {
    // The top bit of the x byte marks the last item and that of the y byte a shield; the other
    // seven bits are doubled, so 5 and 6 give (10, 12). 0xC102 splits into kind 3 and number
    // 0x0102, while the plain item has a single code byte.
    const Record r = ParseOneRecord(OneRecord(0xF3, {0x05, 0x86, 0xC1, 0x02, 0xFF, 0x7F, 0x2A}));
    ASSERT_EQ(r.symbols.size(), 2u);
    EXPECT_EQ(r.symbols[0].position, (Point{10, 12}));
    EXPECT_TRUE(r.symbols[0].shield);
    EXPECT_EQ(r.symbols[0].shield_kind, 3);
    EXPECT_EQ(r.symbols[0].shield_number, 0x0102);
    EXPECT_EQ(r.symbols[1].position, (Point{254, 254}));
    EXPECT_FALSE(r.symbols[1].shield);
    EXPECT_EQ(r.symbols[1].symbol, 0x2A);
}

TEST(MapDataVectors, LogoCountWords) {
    struct Case {
        std::vector<uint8_t> content;
        size_t logos;
    };
    // Only a word with its top bit set counts entries, in its low bits. The first two cases carry
    // six more bytes that must be passed over by the block length. An entry is two big-endian
    // words and two single bytes.
    const Case cases[] = {{{0xFD, 0xFD, 1, 2, 3, 4, 5, 6}, 0},
                          {{0x7F, 0xFF, 1, 2, 3, 4, 5, 6}, 0},
                          {{0x80, 0x00}, 0},
                          {{0x80, 0x01, 0x12, 0x34, 0xFF, 0xFE, 7, 8}, 1}};
    for (const Case& c : cases) {
        // One record with one plain symbol comes before the block, since a unit without groups has
        // its trailer ignored. The block length includes the kind and length bytes themselves,
        // hence the + 2.
        std::vector<uint8_t> u = {0, 0, 0,           0,
                                  1, 1, 0xF0,        0x80,
                                  0, 0, kBlockLogos, static_cast<uint8_t>(c.content.size() + 2)};
        u.insert(u.end(), c.content.begin(), c.content.end());
        ParseResult res = ParseUnit(u);
        ASSERT_TRUE(res.ok()) << res.error.Describe();
        ASSERT_EQ(res.unit->trailer.size(), 1u);
        ASSERT_EQ(res.unit->trailer[0].logos.size(), c.logos);
        if (c.logos == 1) {
            EXPECT_EQ(res.unit->trailer[0].logos[0], (LogoEntry{0x1234, 0xFFFE, 7, 8}));
        }
    }
}

TEST(MapDataVectors, TrailerEndBytes) {
    for (uint8_t end : {uint8_t{0x00}, uint8_t{0x80}}) {
        // The 0x09, 0xFF after the end byte would be a block longer than the data, so reading on
        // would make the parse fail.
        const std::vector<uint8_t> u = {0, 0, 0, 0, 1, 1, 0xF0, 0x80, 0, 0, end, 0x09, 0xFF};
        ParseResult res = ParseUnit(u);
        ASSERT_TRUE(res.ok()) << res.error.Describe();
        EXPECT_TRUE(res.unit->trailer.empty());
        EXPECT_EQ(res.unit->trailer_end, end);
    }
}

TEST(MapDataVectors, RecordTypeFields) {
    // The values lie on the edges of the kinds. A line row is the low three bits, the plain
    // variant is bit 3 and an area index is the low six bits, so 0x2D gives row 5 with the variant
    // and 0x7E gives 0x3E.
    EXPECT_EQ(RecordKindOf(0x1F), RecordKind::CasedLine);
    EXPECT_EQ(RecordKindOf(0x20), RecordKind::PlainLine);
    EXPECT_EQ(RecordKindOf(0x7F), RecordKind::Area);
    EXPECT_EQ(RecordKindOf(0xEF), RecordKind::Text);
    EXPECT_EQ(RecordKindOf(0xF0), RecordKind::Symbols);
    EXPECT_EQ(LineStyleRow(0x2D), 5);
    EXPECT_TRUE(PlainLineStyleVariant(0x2D));
    EXPECT_FALSE(PlainLineStyleVariant(0x25));
    EXPECT_EQ(AreaStyleIndex(0x7E), 0x3E);
    EXPECT_EQ(TextForm(0xEA), 6);
    EXPECT_EQ(TextClass(0xEA), 10);
}

TEST(MapDataVectors, TextDirectionOfAxes) {
    EXPECT_EQ(TextDirection({0, 0}, {10, 0}, 1, 1, 1, 1), std::make_pair(1024, 0));
    // Increasing y runs down the screen, so the sine changes sign.
    EXPECT_EQ(TextDirection({0, 0}, {0, 10}, 1, 1, 1, 1), std::make_pair(0, -1024));
    EXPECT_EQ(TextDirection({5, 5}, {-5, 5}, 320, 255, 240, 255),
              std::make_pair(-1024 * 320 / 255, 0));
}

// The round trip would still pass if both sides changed their constants together; fixed output
// bytes tie the descrambler to one definition.
TEST(MapDataVectors, DescramblingConstants) {
    std::vector<uint8_t> bytes(16, 0);
    DescrambleMapData(bytes.data(), bytes.size());
    const std::vector<uint8_t> want = {0x5A, 0xC3, 0x17, 0x8E, 0x2D, 0xF1, 0x67, 0xB3,
                                       0x3A, 0x93, 0x4F, 0x01, 0x07, 0x02, 0x03, 0x01};
    EXPECT_EQ(bytes, want);
}

TEST(MapDataVectors, ScrambleUndoneAtEveryShortLength) {
    // A seeded generator repeats the same bytes on each run, so a failing length can be
    // reproduced. Its unsigned arithmetic wraps by definition.
    uint32_t state = 12345;
    for (size_t len = 0; len <= 40; ++len) {
        std::vector<uint8_t> plain(len);
        for (auto& b : plain) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 16);
        }
        std::vector<uint8_t> bytes = plain;
        mapgen::ScrambleMapData(bytes.data(), bytes.size());
        // An empty buffer has nothing to change, so it is left out of the difference check.
        if (len > 0) {
            EXPECT_NE(bytes, plain) << len;
        }
        DescrambleMapData(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, plain) << len;
    }
    // A null buffer must be left alone even when the length is not zero.
    DescrambleMapData(nullptr, 10);
}

}  // namespace
}  // namespace vln::mapfmt
