/*
 * Checks the print scaling numbers and the pixels a print manager leaves in an 8-bit surface. The
 * fixture ties styles, manager, pixel buffer and device context together. Its test is one sequence
 * in which each draw paints over the last on the same surface, so the pixel checks depend on the
 * order of the calls.
 */
#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/pictures/PrintUnits.h"
#include "Programs/Applications/VLNMap/pictures/tests/picture_fixtures.h"

namespace vlnmap {
namespace {

using namespace vln::mapfmt;
using namespace vlnmap::testing;

TEST(PrintUnitsTest, ScalingFollowsTheTileSize) {
    // With 2 and 2 the divisors are halves of the size: 640 / 2 = 320 and 480 / 2 = 240.
    const ScalingRecord r = PrintScaling(640, 480, 2, 2);
    EXPECT_EQ(r.xMultiplier, 640);
    EXPECT_EQ(r.xDivisor, 320);
    EXPECT_EQ(r.yMultiplier, 480);
    EXPECT_EQ(r.yDivisor, 240);
    EXPECT_EQ(r.sizeMultiplier, 576);  // 1.8 x 320
    EXPECT_EQ(r.sizeDivisor, 640);
}

class PrintTileTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so bits must stay declared before dc, which takes
    // its data pointer.
    PrintTileTest() : print(&styles), bits(640 * 480, 0), dc({bits.data(), 640, 480, 640, false}, DistinctPalette()) {
        print.SetPalette(DistinctPalette());
    }
    MapStyleTables styles;
    CMapPrintManager print;
    std::vector<uint8_t> bits;
    gdi::PaletteDC dc;
};

TEST_F(PrintTileTest, DrawsStoredUnitsIntoTheDeviceContext) {
    const DataKey key{kTileX, kTileY, 5};
    // Nothing is stored under the key yet, so the draw must report false.
    EXPECT_FALSE(print.DrawPrintTile(&dc, 0, 0, 640, 480, 1, 1, 0xFFF, key));
    // A cased road across the middle, an area in the west half.
    print.StorePrintUnit(Scrambled(GroupUnit(0, {Area(1, {{0, 0}, {127, 0}, {127, 255}, {0, 255}}),
                                                 vln::mapfmt::testing::LineRecord(
                                                     0x00, {vln::mapfmt::testing::Line(
                                                               PointEncoding::Absolute,
                                                               {{0, 128}, {255, 128}})})})),
                         key);
    ASSERT_TRUE(print.DrawPrintTile(&dc, 0, 0, 640, 480, 1, 1, 0xFFF, key));  // pass 0
    const gdi::Surface8& s = dc.Surface();
    EXPECT_EQ(s.Get(100, 100), 0x09);                    // the area
    EXPECT_EQ(s.Get(500, 100), styles.areaB[0].fill);    // the background
    // The row counts down from the top: 61455 - 30848 = 30607, shifted to 119, then doubled to row
    // 238.
    const int roadY = ((61455 - 128 * 241) >> 8) * 480 / 240;
    EXPECT_EQ(s.Get(500, roadY), 0x37);                  // pass 0: the casing
    // Same key and pixel as before, but bit 12 is now set in the mask, and the core replaces the
    // casing.
    print.DrawPrintTile(&dc, 0, 0, 640, 480, 1, 1, 0x1001, key);
    EXPECT_EQ(s.Get(500, roadY), 0x28);                  // pass 1: the core
    // A tile without data.
    print.StorePrintUnit(std::nullopt, {kTileX + 32, kTileY, 5});
    EXPECT_TRUE(print.DrawPrintTile(&dc, 0, 0, 640, 480, 1, 1, 0x1, {kTileX + 32, kTileY, 5}));
    EXPECT_EQ(s.Get(100, 100), kMissingTileColour);
    print.ClearUnits();
    EXPECT_EQ(print.UnitCount(), 0u);
}

}  // namespace
}  // namespace vlnmap
