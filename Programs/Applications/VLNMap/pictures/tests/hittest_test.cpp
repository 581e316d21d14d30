#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/pictures/tests/picture_fixtures.h"

namespace vlnmap {
namespace {

using namespace vln::mapfmt;
using namespace vlnmap::testing;
using vln::mapfmt::testing::Text;
using vln::mapfmt::testing::TextRecord;

class HitTest : public ::testing::Test, public ManagerFixture {
protected:
    // The position whose canvas pixel in the data tile at (kTileX, kTileY), ScaleID 5, is
    // (x, y): x = (lon - west) / 30 and y = 720 - (lat - south) * 3 / 80, truncated.
    static MapCoordinate At(int32_t x, int32_t y) {
        int32_t v = 0;
        while (v * 3 / 80 < 720 - y) ++v;
        return {kTileX * 900 + 30 * x, kTileY * 600 + v};
    }
    std::string Pick(MapCoordinate p, int32_t distance = 50, uint32_t masks = 0xFFFFFFFFu,
                     int* result = nullptr) {
        std::string text = "unchanged";
        const int r = manager.FindNearestLabel(p.longitude, p.latitude, 5, distance, masks, &text);
        if (result) *result = r;
        return text;
    }
    static TextItem PointLabel(uint8_t group, std::string text, int32_t x, int32_t y) {
        TextItem t = Text(LabelForm::HorizontalPoint, group, false, std::move(text));
        t.anchor = {x, y};
        return t;
    }
};

// Anchor (100, 128) maps to canvas (375, 357); a two-byte label of font slot 0 (m = 32) has
// the box 359..391 x 341..373.
TEST_F(HitTest, TheLimitIsThreeTimesTheDistanceExclusive) {
    manager.StoreDataUnit({kTileX, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0x80, {PointLabel(1, "AB", 100, 128)})})));
    EXPECT_EQ(Pick(At(391 + 149, 341)), "AB");
    EXPECT_EQ(Pick(At(391 + 150, 341)), "unchanged");
    EXPECT_EQ(Pick(At(391 + 149, 341), 49), "unchanged");
}

TEST_F(HitTest, MasksSelectGroupsAndClasses) {
    manager.StoreDataUnit({kTileX, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0x83, {PointLabel(2, "AB", 100, 128)})})));
    const MapCoordinate p = At(375, 357);
    EXPECT_EQ(Pick(p, 50, 0xFFFFFFFFu), "AB");
    EXPECT_EQ(Pick(p, 50, 0x00020008u), "AB");      // group 2, class 3
    EXPECT_EQ(Pick(p, 50, 0x00010008u), "unchanged");  // group 1 only
    EXPECT_EQ(Pick(p, 50, 0x00020004u), "unchanged");  // class 2 only
}

TEST_F(HitTest, LabelsOfFontGroupZeroAreNeverFound) {
    manager.StoreDataUnit({kTileX, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0x80, {PointLabel(0, "AB", 100, 128)})})));
    EXPECT_EQ(Pick(At(375, 357)), "unchanged");
}

TEST_F(HitTest, NearestOfSeveralAndTwoLineBoxes) {
    // A two-line label: "AB" above the anchor, "CDEF" below it.
    TextItem twoLines = PointLabel(1, "AB\nCDEF", 100, 128);
    TextItem far = PointLabel(1, "XY", 140, 128);
    manager.StoreDataUnit({kTileX, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0x80, {twoLines, far})})));
    EXPECT_EQ(Pick(At(375, 357 - 20)), "AB\nCDEF");  // the first line's box
    EXPECT_EQ(Pick(At(375 + 40, 357 + 20)), "AB\nCDEF");  // the second line's wider box
    // X[140] = 525: the second label is nearer there.
    EXPECT_EQ(Pick(At(520, 357)), "XY");
}

TEST_F(HitTest, SymbolLabelsNeedTheirSymbolSwitchAndAreFoundOnEitherSide) {
    TextItem right = Text(LabelForm::HorizontalSymbolLabel, 1, false, "AB\nCD");
    right.anchor = {100, 128};
    right.symbol = 20;
    TextItem left = right;
    left.side = true;
    left.anchor = {200, 128};
    left.text = "EF\nGH";
    manager.StoreDataUnit({kTileX, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0xA0, {right, left})})));
    // Side 0: boxes start at label x - m / 2 (359) and run 32 pixels right, one above and
    // one below the label point.
    EXPECT_EQ(Pick(At(380, 357 + 20)), "AB\nCD");
    // Side 1: boxes end at label x + m / 2: X[200] = 750, so 734..766.
    EXPECT_EQ(Pick(At(745, 357 - 20)), "EF\nGH");
    styles.symbolSwitch[20] = 0;
    EXPECT_EQ(Pick(At(380, 357 + 20)), "unchanged");
}

TEST_F(HitTest, DirectedAndPathLabelsGiveOneSquarePerCharacter) {
    // Directed eastwards at (100, 128): characters at 375 - 22 and 375 + 22 (11/8 of m = 32
    // apart), each a 32-pixel square.
    TextItem directed = Text(LabelForm::Directed, 1, false, "ABCD");
    directed.anchor = {100, 128};
    // A path with its points at (200, 60) and (220, 60): X = 750 and 828, Y[60] = 549.
    TextItem path = Text(LabelForm::PathText, 1, true, "EFGH");
    path.points = {{200, 60}, {220, 60}};
    manager.StoreDataUnit({kTileX, kTileY, 5}, Scrambled(GroupUnit(1, {TextRecord(0xC0, {directed}),
                                                                       TextRecord(0xD0, {path})})));
    EXPECT_EQ(Pick(At(375 + 22 + 16 + 100, 357), 40), "ABCD");
    EXPECT_EQ(Pick(At(375 + 22 + 16 + 121, 357), 40), "unchanged");
    EXPECT_EQ(Pick(At(828 + 16 + 10, 549 - 16)), "EFGH");
}

TEST_F(HitTest, NeighbourTilesCountWithTheirOffset) {
    // A label in the east neighbour at its x = 0 lies at canvas x 960.
    manager.StoreDataUnit({kTileX, kTileY, 5}, Scrambled(GroupUnit(0, {})));
    manager.StoreDataUnit({kTileX + 32, kTileY, 5},
                          Scrambled(GroupUnit(1, {TextRecord(0x80, {PointLabel(1, "EA", 0, 128)})})));
    EXPECT_EQ(Pick(At(950, 357)), "EA");
}

TEST_F(HitTest, NoUnitsLoadedAnswersMinusTwo) {
    int result = 0;
    EXPECT_EQ(Pick(At(100, 100), 50, 0xFFFFFFFFu, &result), "unchanged");
    EXPECT_EQ(result, kHitNoUnits);
    manager.StoreDataUnit({kTileX, kTileY, 5}, std::nullopt);
    EXPECT_EQ(Pick(At(100, 100), 50, 0xFFFFFFFFu, &result), "unchanged");
    EXPECT_EQ(result, 0);
}

TEST_F(HitTest, LogosNearAPositionFollowTheLogoSwitch) {
    Unit u = GroupUnit(0, {});
    TrailerBlock logos;
    logos.kind = kBlockLogos;
    logos.logo_word = 0x8001;
    logos.logos = {{1000, 2000, 1, 2}};
    u.trailer = {logos};
    manager.StoreDataUnit({kTileX, kTileY, 5}, Scrambled(u));
    const int32_t lon = kTileX * 900 + 1000, lat = kTileY * 600 + 2000;
    // Within 2^5 x 10 = 320 position units on both axes.
    EXPECT_TRUE(manager.FindLogoNear(lon + 319, lat - 319, 5, 10));
    EXPECT_FALSE(manager.FindLogoNear(lon + 320, lat, 5, 10));
    EXPECT_FALSE(manager.FindLogoNear(lon, lat + 320, 5, 10));
    styles.display.logos = 0;
    EXPECT_FALSE(manager.FindLogoNear(lon, lat, 5, 10));
}

}  // namespace
}  // namespace vlnmap
