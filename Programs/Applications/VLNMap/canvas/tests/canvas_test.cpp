/*
 * Checks the canvas in two groups: pixel access, clipping and colour matching first, then the
 * reduction to a picture. Each test draws on a fresh Fixture, and the reduction tests set a
 * palette before reducing, since the output colours come from tables built from it. Expected
 * values are worked out by hand from the block rule, with components divided by 8 and truncated
 * before they are summed.
 */
#include "Programs/Applications/VLNMap/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace vlnmap {
namespace {

// Entry 5 has a blue of 7, which becomes 0 when divided by 8, so a solid block and a mixed block
// of that colour give visibly different results. Entries 10 to 13 differ in every component, which
// exposes swapped pixels or channels. Entries not set here are black.
Palette TestPalette() {
    Palette p{};
    p[1] = MakeColorRef(240, 120, 60);
    p[5] = MakeColorRef(255, 100, 7);
    p[9] = MakeColorRef(255, 255, 255);
    p[10] = MakeColorRef(10, 20, 30);
    p[11] = MakeColorRef(40, 50, 60);
    p[12] = MakeColorRef(70, 80, 90);
    p[13] = MakeColorRef(7, 8, 9);
    return p;
}

// Heap objects: the canvas alone holds 675 KB of pixels plus its tables.
struct Fixture {
    std::unique_ptr<MapCanvas> canvas = std::make_unique<MapCanvas>();
    std::unique_ptr<MapPicture> picture = std::make_unique<MapPicture>();
};

TEST(MapCanvas, RowsAreBottomUpAndOutsidePointsAreIgnored) {
    Fixture f;
    f.canvas->SetPixel(0, 0, 7);
    f.canvas->SetPixel(959, 719, 8);
    // Drawing row 0 is memory row 719, so the two corners land at opposite ends of the buffer.
    EXPECT_EQ(f.canvas->MemoryRow(719)[0], 7);
    EXPECT_EQ(f.canvas->MemoryRow(0)[959], 8);
    EXPECT_EQ(f.canvas->Pixel(0, 0), 7);
    EXPECT_EQ(f.canvas->Pixel(959, 719), 8);
    f.canvas->SetPixel(-1, 0, 9);
    f.canvas->SetPixel(960, 0, 9);
    f.canvas->SetPixel(0, 720, 9);
    // Extreme coordinates would overflow an int if they were multiplied into an offset before the
    // bounds check.
    f.canvas->SetPixel(INT_MIN, INT_MAX, 9);
    EXPECT_EQ(f.canvas->Pixel(-1, 0), 0);
    EXPECT_EQ(f.canvas->Pixel(0, 720), 0);
    int nonZero = 0;
    for (int row = 0; row < MapCanvas::kHeight; ++row) {
        for (int x = 0; x < MapCanvas::kWidth; ++x) nonZero += f.canvas->MemoryRow(row)[x] != 0;
    }
    // Only the two valid writes may show. An unchecked write to (-1, 0), for instance, would land
    // in the memory row below, at canvas point (959, 1).
    EXPECT_EQ(nonZero, 2);
}

TEST(MapCanvas, FillRectIsClippedAndExcludesRightAndBottom) {
    Fixture f;
    // After clipping, only x 0 and 1 of row 0 remain.
    f.canvas->FillRect(-5, -5, 2, 1, 3);
    EXPECT_EQ(f.canvas->Pixel(0, 0), 3);
    EXPECT_EQ(f.canvas->Pixel(1, 0), 3);
    EXPECT_EQ(f.canvas->Pixel(2, 0), 0);
    EXPECT_EQ(f.canvas->Pixel(0, 1), 0);
    // The far edges are clipped to 960 and 720, leaving a 2 x 2 corner.
    f.canvas->FillRect(958, 718, INT_MAX, INT_MAX, 4);
    EXPECT_EQ(f.canvas->Pixel(957, 719), 0);
    EXPECT_EQ(f.canvas->Pixel(958, 718), 4);
    EXPECT_EQ(f.canvas->Pixel(959, 719), 4);
    f.canvas->FillRect(100, 100, 50, 200, 6);                       // inverted
    f.canvas->FillRect(100, 100, 100, 200, 6);                      // empty
    f.canvas->FillRect(INT_MIN, INT_MIN, INT_MIN + 1, INT_MAX, 6);  // wholly left of the canvas
    f.canvas->FillRect(960, 0, INT_MAX, 720, 6);                    // wholly right of it
    // Index 6 is used only by the four rectangles above, so finding it anywhere means one of them
    // painted something.
    for (int y = 0; y < MapCanvas::kHeight; ++y) {
        for (int x = 0; x < MapCanvas::kWidth; ++x) ASSERT_NE(f.canvas->Pixel(x, y), 6);
    }
    f.canvas->Clear(static_cast<std::uint8_t>(2));
    EXPECT_EQ(f.canvas->Pixel(0, 0), 2);
    EXPECT_EQ(f.canvas->Pixel(959, 719), 2);
}

TEST(MapCanvas, ColoursMapToTheNearestLowestEntry) {
    Fixture f;
    Palette p{};
    p[3] = MakeColorRef(100, 100, 100);
    p[4] = MakeColorRef(110, 100, 100);
    p[200] = MakeColorRef(0, 0, 250);
    f.canvas->SetCanvasPalette(p);
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(100, 100, 100)), 3);
    // The squared distance is 25 to both entry 3 and entry 4.
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(105, 100, 100)), 3);  // tie: lower index
    // One step further in red makes it 36 to entry 3 and 16 to entry 4.
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(106, 100, 100)), 4);
    // White is nearest to entry 4 at 69075, against 72075 for entry 3 and 130075 for entry 200.
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(255, 255, 255)), 4);
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(0, 0, 0)), 0);  // many blacks: the first
    EXPECT_EQ(f.canvas->NearestIndex(MakeColorRef(0, 0, 200)), 200);
    // The high byte takes no part in the match.
    EXPECT_EQ(f.canvas->NearestIndex(0xFF000000 | MakeColorRef(0, 0, 200)), 200);

    f.canvas->FillRectColour(0, 0, 1, 1, MakeColorRef(1, 2, 240));
    EXPECT_EQ(f.canvas->Pixel(0, 0), 200);
    // The distance is 3 to entry 4 and 83 to entry 3.
    f.canvas->ClearColour(MakeColorRef(109, 99, 101));
    EXPECT_EQ(f.canvas->Pixel(500, 500), 4);

    EXPECT_EQ(f.canvas->ColourTable()[200].blue, 250);
    EXPECT_EQ(f.canvas->ColourTable()[4].red, 110);
    EXPECT_EQ(f.canvas->ColourTable()[4].reserved, 0);
}

// A uniform block takes the full palette value. Summing eighths would give (248, 96, 0) instead of
// (255, 100, 7), so an exact match shows that the solid case was chosen.
TEST(MapCanvasReduction, SolidAreaKeepsItsColourExactly) {
    Fixture f;
    f.canvas->SetCanvasPalette(TestPalette());
    f.canvas->Clear(static_cast<std::uint8_t>(5));
    f.canvas->ReducePicture(f.picture.get());
    for (int y = 0; y < MapPicture::kHeight; ++y) {
        for (int x = 0; x < MapPicture::kWidth; ++x) {
            ASSERT_EQ(f.picture->Pixel(x, y), MakeColorRef(255, 100, 7)) << x << "," << y;
        }
    }
    // Picture memory: blue, green, red per pixel, bottom row first.
    EXPECT_EQ(f.picture->MemoryRow(0)[0], 7);
    EXPECT_EQ(f.picture->MemoryRow(0)[1], 100);
    EXPECT_EQ(f.picture->MemoryRow(0)[2], 255);
}

// Puts one differing pixel at three places in a block. At the top right it makes the block mixed
// but is not itself summed; elsewhere it replaces one of the eight summed pixels.
TEST(MapCanvasReduction, MixedBlockDropsTheTopRightPixelAndTruncatesEighths) {
    Fixture f;
    f.canvas->SetCanvasPalette(TestPalette());
    f.canvas->Clear(static_cast<std::uint8_t>(5));
    // Output (1, 2) covers canvas x 3..5, y 6..8; its top-right pixel is (5, 6).
    f.canvas->SetPixel(5, 6, 9);
    // Output (6, 2): the bottom-left pixel (18, 8) differs.
    f.canvas->SetPixel(18, 8, 9);
    // Output (319, 239): the middle pixel differs.
    f.canvas->SetPixel(958, 718, 9);
    f.canvas->ReducePicture(f.picture.get());
    // 8 x (255/8, 100/8, 7/8) = 8 x (31, 12, 0)
    EXPECT_EQ(f.picture->Pixel(1, 2), MakeColorRef(248, 96, 0));
    // 7 x (31, 12, 0) + (31, 31, 31)
    EXPECT_EQ(f.picture->Pixel(6, 2), MakeColorRef(248, 115, 31));
    // The middle pixel weighs the same as the bottom-left one, so the sum is equal.
    EXPECT_EQ(f.picture->Pixel(319, 239), MakeColorRef(248, 115, 31));
    // The blocks around the changed ones are still uniform and must keep the exact colour.
    EXPECT_EQ(f.picture->Pixel(0, 2), MakeColorRef(255, 100, 7));
    EXPECT_EQ(f.picture->Pixel(2, 2), MakeColorRef(255, 100, 7));
    EXPECT_EQ(f.picture->Pixel(1, 1), MakeColorRef(255, 100, 7));
    EXPECT_EQ(f.picture->Pixel(1, 3), MakeColorRef(255, 100, 7));
    EXPECT_EQ(f.picture->Pixel(318, 239), MakeColorRef(255, 100, 7));
}

// Four output pixels of three bytes fill three 32-bit words, so each position in a group has its
// own byte layout. Different colours at all four positions reveal a wrong table or an overlap
// between neighbours.
TEST(MapCanvasReduction, EveryPositionOfAFourPixelGroupIsItsOwn) {
    Fixture f;
    f.canvas->SetCanvasPalette(TestPalette());
    // Output x 4..7 (one group) get indices 10, 11, 12, 13; x 8 is mixed of 10 and 12.
    for (int i = 0; i < 4; ++i) {
        f.canvas->FillRect((4 + i) * 3, 0, (5 + i) * 3, 3, static_cast<std::uint8_t>(10 + i));
    }
    // This block begins the next group, so it also checks the step from one group to the following
    // one.
    f.canvas->FillRect(24, 0, 27, 3, 10);
    f.canvas->FillRect(24, 0, 26, 1, 12);  // top-left and top-middle
    f.canvas->ReducePicture(f.picture.get());
    EXPECT_EQ(f.picture->Pixel(3, 0), 0u);
    EXPECT_EQ(f.picture->Pixel(4, 0), MakeColorRef(10, 20, 30));
    EXPECT_EQ(f.picture->Pixel(5, 0), MakeColorRef(40, 50, 60));
    EXPECT_EQ(f.picture->Pixel(6, 0), MakeColorRef(70, 80, 90));
    EXPECT_EQ(f.picture->Pixel(7, 0), MakeColorRef(7, 8, 9));
    // 6 x (1, 2, 3) + 2 x (8, 10, 11)
    EXPECT_EQ(f.picture->Pixel(8, 0), MakeColorRef(22, 32, 40));
    EXPECT_EQ(f.picture->Pixel(4, 1), 0u);
    // Output row 0 is memory row 239, and output x 4 starts at byte 12. Reading the bytes directly
    // checks the blue, green, red order without relying on Pixel.
    const std::uint8_t* top = f.picture->MemoryRow(239);
    const std::uint8_t expected[12] = {30, 20, 10, 60, 50, 40, 90, 80, 70, 9, 8, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(top[12 + i], expected[i]) << i;
}

// Paints the top row of every block, as a fill limited to multiples of 3 would. The top-right
// pixel is not counted, so two of the eight summed pixels carry colour and 240 comes out as 60.
TEST(MapCanvasReduction, HatchedRowsTintAtOneThird) {
    Fixture f;
    f.canvas->SetCanvasPalette(TestPalette());
    for (int y = 0; y < MapCanvas::kHeight; y += 3) f.canvas->FillRect(0, y, 960, y + 1, 1);
    f.canvas->ReducePicture(f.picture.get());
    // Two of the counted pixels are (240, 120, 60): 2 x (30, 15, 7).
    EXPECT_EQ(f.picture->Pixel(0, 0), MakeColorRef(60, 30, 14));
    EXPECT_EQ(f.picture->Pixel(200, 100), MakeColorRef(60, 30, 14));
    EXPECT_EQ(f.picture->Pixel(319, 239), MakeColorRef(60, 30, 14));
}

TEST(MapCanvasReduction, PaletteChangeRebuildsTheTables) {
    Fixture f;
    f.canvas->SetCanvasPalette(TestPalette());
    f.canvas->Clear(static_cast<std::uint8_t>(5));
    // This is the bottom-left pixel of block (0, 0), which makes that block mixed while block (1,
    // 0) stays solid; the test thus covers both reduction tables.
    f.canvas->SetPixel(0, 2, 9);
    f.canvas->ReducePicture(f.picture.get());
    EXPECT_EQ(f.picture->Pixel(1, 0), MakeColorRef(255, 100, 7));
    Palette p = TestPalette();
    p[5] = MakeColorRef(16, 33, 250);
    p[9] = MakeColorRef(0, 0, 0);
    // Nothing is redrawn: the canvas holds indices, so the same pixels must come out in the new
    // colours.
    f.canvas->SetCanvasPalette(p);
    f.canvas->ReducePicture(f.picture.get());
    EXPECT_EQ(f.picture->Pixel(1, 0), MakeColorRef(16, 33, 250));
    // 7 x (2, 4, 31) + (0, 0, 0)
    EXPECT_EQ(f.picture->Pixel(0, 0), MakeColorRef(14, 28, 217));
    // There is no result to compare; the call just has to return without writing.
    f.canvas->ReducePicture(nullptr);  // nothing to write to
}

}  // namespace
}  // namespace vlnmap
