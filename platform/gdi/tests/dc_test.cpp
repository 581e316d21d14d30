/*
 * Draws through a PaletteDC onto a 64 x 48 surface and reads the result back as palette indexes.
 * The fixture makes a blank surface, a palette and a DC for each test, once the suite setup has
 * installed the staged font configuration. Red maps to index 1 and blue to 2, so pen, brush and
 * text pixels can be told from the zero background. The text tests find the bounding box of the
 * index 2 pixels and compare it with the box the format flags ask for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/dc.h"

namespace gdi {
namespace {

class PaletteDCTest : public ::testing::Test {
protected:
    PaletteDCTest() : bits(64 * 48, 0) {
        // The surface is bottom-up, so the tests read single pixels through s.Get, which undoes
        // the row order.
        s = {bits.data(), 64, 48, 64, true};
        colours.fill(0);
        colours[1] = Rgb(255, 0, 0);
        colours[2] = Rgb(0, 0, 255);
        colours[3] = Rgb(255, 0, 0);  // same as 1: the lowest index wins
        dc = std::make_unique<PaletteDC>(s, colours);
    }
    static void SetUpTestSuite() {
        ASSERT_TRUE(SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
    int Count(uint8_t v) const {
        int n = 0;
        for (uint8_t b : bits) n += b == v;
        return n;
    }
    // The surface points into this vector, so it must not be resized while dc is in use; being
    // declared first, it is also destroyed after dc.
    std::vector<uint8_t> bits;
    Surface8 s;
    std::array<ColorRef, 256> colours;
    std::unique_ptr<PaletteDC> dc;
};

TEST_F(PaletteDCTest, ColoursMapToTheNearestLowestEntry) {
    EXPECT_EQ(dc->IndexOf(Rgb(250, 10, 0)), 1);
    EXPECT_EQ(dc->IndexOf(Rgb(0, 0, 200)), 2);
    EXPECT_EQ(dc->IndexOf(Rgb(255, 0, 0)), 1);
    colours[1] = Rgb(0, 255, 0);
    dc->SetColourTable(colours);
    // With entry 1 now green, entry 3 is the lowest exact match for red.
    EXPECT_EQ(dc->IndexOf(Rgb(255, 0, 0)), 3);
}

TEST_F(PaletteDCTest, PolygonFillsWithTheBrushAndOutlinesWithThePen) {
    dc->SelectBrush({Brush::Style::Solid, Rgb(0, 0, 255)});
    dc->SelectPen({Pen::Style::Solid, 1, Rgb(255, 0, 0)});
    const Point ring[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    dc->Polygon(ring, 4);
    EXPECT_EQ(s.Get(15, 15), 2);
    // Column 10 belongs to the filled area too, so index 1 here means the pen is drawn over the
    // brush.
    EXPECT_EQ(s.Get(10, 15), 1);
    EXPECT_EQ(s.Get(15, 20), 1);  // the outline closes the ring
    EXPECT_EQ(s.Get(21, 15), 0);
    // Without a pen only the hatch lines leave pixels, and the gaps between them must stay 0.
    dc->SelectPen({Pen::Style::Null, 0, 0});
    dc->SelectBrush({Brush::Style::CrossHatch, Rgb(255, 0, 0)});
    std::fill(bits.begin(), bits.end(), 0);
    dc->Polygon(ring, 4);
    EXPECT_EQ(s.Get(16, 13), 1);  // column 16
    EXPECT_EQ(s.Get(13, 16), 1);  // row 16
    EXPECT_EQ(s.Get(13, 13), 0);
}

TEST_F(PaletteDCTest, TextIsPlacedByItsFormatFlags) {
    auto font = CreateFont({-16, 0, 400, u"ＭＳ ゴシック"});
    ASSERT_TRUE(font);
    dc->SelectFont(font);
    dc->SetTextColor(Rgb(0, 0, 255));
    Rect calc{5, 7, 5, 7};
    EXPECT_EQ(dc->DrawText(u"東京", &calc, kDtCalcRect | kDtSingleLine), font->Height());
    // Two full-width characters at 16 pixels are 32 wide, so the right side moves from 5 to 37.
    EXPECT_EQ(calc, (Rect{5, 7, 37, 7 + font->Height()}));
    EXPECT_EQ(Count(2), 0);
    // Centred on (32, 24) in an empty rectangle: the text runs from 16 to 48.
    Rect r{32, 24, 32, 24};
    dc->DrawText(u"東京", &r, kDtCenter | kDtVCenter | kDtSingleLine | kDtNoClip);
    // The starting values lie outside the surface, so the first matching pixel replaces them all.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (s.Get(x, y) == 2) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    EXPECT_GE(minX, 16);
    EXPECT_LT(maxX, 48);
    EXPECT_GE(minY, 24 - font->Height() / 2);
    EXPECT_LT(maxY, 24 + font->Height() / 2 + 1);
    // If nothing were drawn, the starting values would pass the four bounds above; this count
    // rules that out.
    EXPECT_GT(Count(2), 40);
}

// Where a 16-pixel text of width w lands in the rectangle (10, 10, 50, 30) for each flag.
TEST_F(PaletteDCTest, FormatFlagsPlaceTheTextBox) {
    auto font = CreateFont({-16, 0, 400, u"ＭＳ ゴシック"});
    ASSERT_TRUE(font);
    dc->SelectFont(font);
    dc->SetTextColor(Rgb(0, 0, 255));
    const int32_t w = font->Extent(U"AB").cx;  // 16
    const int32_t h = font->Height();
    struct Case {
        uint32_t flags;
        int32_t left, top;
    } cases[] = {
        {kDtSingleLine, 10, 10},
        {kDtSingleLine | kDtCenter, 10 + (40 - w) / 2, 10},
        {kDtSingleLine | kDtRight, 50 - w, 10},
        {kDtSingleLine | kDtVCenter, 10, 10 + (20 - h) / 2},
        {kDtSingleLine | kDtBottom | kDtRight, 50 - w, 30 - h},
    };
    // With w = 16 the expected left sides are 22 when centred (10 + 24 / 2) and 34 when
    // right-aligned (50 - 16).
    for (const Case& c : cases) {
        std::fill(bits.begin(), bits.end(), 0);
        Rect r{10, 10, 50, 30};
        dc->DrawText(u"AB", &r, c.flags | kDtNoClip);
        int minX = 99, maxX = -1, minY = 99, maxY = -1;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (s.Get(x, y) == 2) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        EXPECT_GE(minX, c.left) << c.flags;
        EXPECT_LT(maxX, c.left + w) << c.flags;
        EXPECT_GE(minY, c.top) << c.flags;
        EXPECT_LT(maxY, c.top + h) << c.flags;
        // Three columns are allowed for blank space before the first letter. A blank surface fails
        // here, as minX would still be 99.
        EXPECT_LE(minX, c.left + 3) << c.flags;  // the box is not just anywhere inside
    }
}

}  // namespace
}  // namespace gdi
