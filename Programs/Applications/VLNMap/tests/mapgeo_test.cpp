/*
 * Checks the map grid arithmetic: positions to mesh tiles and back, tiles to numbered pictures,
 * and view pixels to positions. Base units are 1/256 arc-second, a grid unit is 900 of them in
 * longitude by 600 in latitude, and a picture is 320 x 240 pixels. A tile at ScaleID s is 2^s grid
 * units on a side, and Magnify m splits it into m x m pictures. TileRangeOfView gives the range
 * that StartPictures and NextPicture walk, and the walk is cross-checked against WorldToScreen.
 * The tests share only constants and Deg, so they can run in any order.
 */
#include "Programs/Applications/VLNMap/MapGeo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

using vlnmap::MapCoordinate;
using vlnmap::MapPictureKey;
using vlnmap::MeshTile;
using vlnmap::PictureRange;
using vlnmap::PixelRect;
using vlnmap::ViewGeometry;

// Positions in 1/256 arc-second.
constexpr int32_t Deg(int32_t d, int32_t m = 0, int32_t s = 0) {
    // Deg(11, 20) is (39600 + 1200) * 256 = 10444800. Whole degrees around Japan stay near 130
    // million, well inside 32 bits.
    return (d * 3600 + m * 60 + s) * 256;
}

TEST(MapGeo, OriginIsWhereTheGridStarts) {
    EXPECT_EQ(vlnmap::kOriginLongitude, Deg(106));
    EXPECT_EQ(vlnmap::kOriginLatitude, Deg(11, 20));
    // The divisions leave no remainder: 97689600 / 900 = 108544 and 10444800 / 600 = 17408. The
    // origin is therefore itself a grid point, and tiles can be counted from it in whole grid
    // units.
    EXPECT_EQ(vlnmap::kOriginLonUnits, Deg(106) / 900);
    EXPECT_EQ(vlnmap::kOriginLatUnits, Deg(11, 20) / 600);
}

// One grid position, the tile that must hold it and that tile's south-west corner; the forward and
// the inverse test both read these rows. Sapporo at ScaleID 3: 144742 is 36198 units east of the
// origin, 102 into its 128-unit mesh, so xPos is 102 / 8 = 12 and the corner is 144640 + 96 =
// 144736.
struct MeshRow {
    int32_t lonUnits, latUnits, scaleId;
    int32_t meshCode, xPos, yPos;
    int32_t cornerLon, cornerLat;  // grid units of the tile's south-west corner
};

// Expected values derived from the mesh definition in degrees and minutes (rows of 40 minutes,
// 5-minute rows and 7.5-minute columns inside them), not from the integer rule under test.
constexpr MeshRow kMeshRows[] = {
    {108544, 17408, 0, 170600, 0, 0, 108544, 17408},      // origin
    {108544, 17408, 3, 170600, 0, 0, 108544, 17408},      // origin
    {108544, 17408, 6, 170600, 0, 0, 108544, 17408},      // origin
    {108544, 17408, 7, 170600, 0, 0, 108544, 17408},      // origin
    {108544, 17408, 9, 170600, 0, 0, 108544, 17408},      // origin
    {108544, 17408, 12, 170600, 0, 0, 108544, 17408},     // origin
    {143121, 54806, 0, 533946, 17, 22, 143121, 54806},    // tokyo
    {143121, 54806, 3, 533946, 2, 2, 143120, 54800},      // tokyo
    {143121, 54806, 6, 533946, 0, 0, 143104, 54784},      // tokyo
    {143121, 54806, 7, 533946, 0, 0, 143104, 54784},      // tokyo
    {143121, 54806, 9, 533944, 0, 0, 142848, 54784},      // tokyo
    {143121, 54806, 12, 533800, 0, 0, 141312, 54272},     // tokyo
    {144742, 66143, 0, 644142, 102, 95, 144742, 66143},   // sapporo
    {144742, 66143, 3, 644142, 12, 11, 144736, 66136},    // sapporo
    {144742, 66143, 6, 644142, 1, 1, 144704, 66112},      // sapporo
    {144742, 66143, 7, 644142, 0, 0, 144640, 66048},      // sapporo
    {144742, 66143, 9, 644140, 0, 0, 144384, 66048},      // sapporo
    {144742, 66143, 12, 613800, 0, 0, 141312, 62464},     // sapporo
    {130746, 40261, 0, 392725, 58, 69, 130746, 40261},    // naha
    {130746, 40261, 3, 392725, 7, 8, 130744, 40256},      // naha
    {130746, 40261, 6, 392725, 0, 1, 130688, 40256},      // naha
    {130746, 40261, 7, 392725, 0, 0, 130688, 40192},      // naha
    {130746, 40261, 9, 392704, 0, 0, 130560, 39936},      // naha
    {130746, 40261, 12, 372600, 0, 0, 129024, 37888},     // naha
    {143104, 54784, 0, 533946, 0, 0, 143104, 54784},      // meshcorner
    {143104, 54784, 3, 533946, 0, 0, 143104, 54784},      // meshcorner
    {143104, 54784, 6, 533946, 0, 0, 143104, 54784},      // meshcorner
    {143104, 54784, 7, 533946, 0, 0, 143104, 54784},      // meshcorner
    {143104, 54784, 9, 533944, 0, 0, 142848, 54784},      // meshcorner
    {143104, 54784, 12, 533800, 0, 0, 141312, 54272},     // meshcorner
    {143103, 54783, 0, 533935, 127, 127, 143103, 54783},  // justwest
    {143103, 54783, 3, 533935, 15, 15, 143096, 54776},    // justwest
    {143103, 54783, 6, 533935, 1, 1, 143040, 54720},      // justwest
    {143103, 54783, 7, 533935, 0, 0, 142976, 54656},      // justwest
    {143103, 54783, 9, 533904, 0, 0, 142848, 54272},      // justwest
    {143103, 54783, 12, 533800, 0, 0, 141312, 54272},     // justwest
};

TEST(MapGeo, PositionToMeshTileMatchesTheMeshDefinition) {
    for (const MeshRow& row : kMeshRows) {
        SCOPED_TRACE(testing::Message()
                     << row.lonUnits << "," << row.latUnits << " s" << row.scaleId);
        // No expected field is negative, so a field that the call leaves unwritten shows up as a
        // mismatch.
        MeshTile tile{-1, -1, -1, -1};
        ASSERT_TRUE(vlnmap::PositionToMeshTile(row.lonUnits, row.latUnits, row.scaleId, &tile));
        EXPECT_EQ(tile.meshCode, row.meshCode);
        EXPECT_EQ(tile.scaleId, row.scaleId);
        EXPECT_EQ(tile.xPos, row.xPos);
        EXPECT_EQ(tile.yPos, row.yPos);
        // From ScaleID 7 on a tile is at least 128 units wide, a whole secondary mesh, so there is
        // no position inside a mesh left to count. Checked apart from the row, this also catches a
        // wrong entry in the table.
        if (row.scaleId >= 7) {
            EXPECT_EQ(tile.xPos, 0);
            EXPECT_EQ(tile.yPos, 0);
        }
    }
}

TEST(MapGeo, MeshTileToPositionGivesTheSouthWestCorner) {
    for (const MeshRow& row : kMeshRows) {
        SCOPED_TRACE(testing::Message() << row.meshCode << " s" << row.scaleId);
        int32_t lon = -1, lat = -1;
        ASSERT_TRUE(vlnmap::MeshTileToPosition({row.meshCode, row.scaleId, row.xPos, row.yPos},
                                               &lon, &lat));
        EXPECT_EQ(lon, row.cornerLon);
        EXPECT_EQ(lat, row.cornerLat);
        // The corner lies in the same tile.
        MeshTile again{};
        // The south and west edges belong to the tile, so converting its corner must give the same
        // tile again and not a neighbour.
        ASSERT_TRUE(vlnmap::PositionToMeshTile(lon, lat, row.scaleId, &again));
        // The parentheses around the braced tile are needed: the preprocessor would otherwise
        // split the macro's arguments at the commas inside the braces.
        EXPECT_EQ(again, (MeshTile{row.meshCode, row.scaleId, row.xPos, row.yPos}));
    }
}

TEST(MapGeo, OneUnitWestOrSouthOfTheOriginHasNoTile) {
    MeshTile tile{};
    for (int32_t s = 0; s <= 12; ++s) {
        EXPECT_TRUE(vlnmap::PositionToMeshTile(108544, 17408, s, &tile)) << s;
        // One unit west is the hard case, since integer division truncates toward zero: -1 / 4096
        // is 0 and would pass for the first tile. The sign has to be judged before, or apart from,
        // the division.
        EXPECT_FALSE(vlnmap::PositionToMeshTile(108543, 17408, s, &tile)) << s;
        EXPECT_FALSE(vlnmap::PositionToMeshTile(108544, 17407, s, &tile)) << s;
        // Subtracting the origin from INT_MIN would overflow 32 bits, so this asks for a refusal
        // at the far end of the range too.
        EXPECT_FALSE(vlnmap::PositionToMeshTile(INT_MIN, INT_MIN, s, &tile)) << s;
    }
}

TEST(MapGeo, ScaleIdsWithoutTilesAreRefused) {
    MeshTile tile{};
    int32_t lon, lat;
    // 0 to 12 are the ScaleIDs with tiles, so -1 and 13 are the nearest misses. 31 and 32 are
    // where a 32-bit 1 << s reaches the sign bit and then becomes undefined.
    for (int32_t s : {-1, 13, 31, 32, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(vlnmap::PositionToMeshTile(143121, 54806, s, &tile)) << s;
        // Mesh 533946 with position 0, 0 is a good address at ScaleID 0, so only the ScaleID can
        // be the cause of the refusal.
        EXPECT_FALSE(vlnmap::MeshTileToPosition({533946, s, 0, 0}, &lon, &lat)) << s;
    }
}

TEST(MapGeo, MeshTileToPositionRefusesAddressesNoTileHas) {
    int32_t lon, lat;
    // A mesh holds 128 >> s tiles on each axis: 0 to 127 at ScaleID 0, 0 to 1 at ScaleID 6 and
    // just 0 at ScaleID 7. The last two digits of the code are the row and column of the mesh in
    // its block of 8 x 8, so an 8 in either place (533986, 533948) names no mesh.
    const MeshTile bad[] = {
        {533946, 0, 128, 0}, {533946, 0, 0, 128}, {533946, 0, -1, 0},
        {533946, 6, 2, 0},   {533946, 7, 1, 0},   {533986, 0, 0, 0},
        {533948, 0, 0, 0},   {-533946, 0, 0, 0},  {533946, 0, INT_MAX, INT_MAX},
    };
    for (const MeshTile& t : bad) {
        EXPECT_FALSE(vlnmap::MeshTileToPosition(t, &lon, &lat))
            << t.meshCode << " s" << t.scaleId << " " << t.xPos << "," << t.yPos;
    }
    // The last valid positions, one below the refused 128 and 2, fix the limit from the other
    // side.
    EXPECT_TRUE(vlnmap::MeshTileToPosition({533946, 0, 127, 127}, &lon, &lat));
    EXPECT_TRUE(vlnmap::MeshTileToPosition({533946, 6, 1, 1}, &lon, &lat));
}

// Every grid position of one secondary mesh at every ScaleID lands in the tile whose corner
// MeshTileToPosition answers.
TEST(MapGeo, EveryPositionOfAMeshLiesInTheTileOfItsCorner) {
    const int32_t lon0 = 143104, lat0 = 54784;  // south-west corner of mesh 533946
    for (int32_t s = 0; s <= 12; ++s) {
        const int32_t e = 1 << s;
        // Steps of 3 and 5 sample the 128 x 128 positions. Both are odd while tile edges are
        // powers of two, so the samples fall on changing offsets inside the tiles.
        for (int32_t dy = 0; dy < 128; dy += 3) {
            for (int32_t dx = 0; dx < 128; dx += 5) {
                MeshTile tile{};
                ASSERT_TRUE(vlnmap::PositionToMeshTile(lon0 + dx, lat0 + dy, s, &tile));
                int32_t lon, lat;
                ASSERT_TRUE(vlnmap::MeshTileToPosition(tile, &lon, &lat));
                EXPECT_LE(lon, lon0 + dx);
                // With the check before it this makes the tile half-open: the corner's column is
                // inside, the one at lon + e belongs to the next tile.
                EXPECT_GT(lon + e, lon0 + dx);
                EXPECT_LE(lat, lat0 + dy);
                EXPECT_GT(lat + e, lat0 + dy);
                // Tiles are aligned to the origin, not to zero. At ScaleID 12 the two differ:
                // 108544 is 26 * 4096 + 2048.
                EXPECT_EQ((lon - 108544) % e, 0);
                EXPECT_EQ((lat - 17408) % e, 0);
            }
        }
    }
}

TEST(MapGeo, PictureKeysAndGlobalIndicesConvertBothWays) {
    struct Row {
        MapPictureKey key;
        // Global index of the picture, counted from the origin: tiles from the origin times
        // Magnify, plus the place inside the tile. For the third row that is 8 / 8 * 2 + 1 = 3
        // across and 16 / 8 * 2 + 0 = 4 up.
        int32_t column, row;
    };
    const Row rows[] = {
        {{108544, 17408, 0, 0, 0, 1}, 0, 0},
        {{108545, 17409, 0, 0, 0, 1}, 1, 1},
        {{108544 + 8, 17408 + 16, 3, 1, 0, 2}, 3, 4},
        {{108544 + 8, 17408 + 16, 3, 0, 1, 2}, 2, 5},
        {{143104, 54784, 7, 1, 1, 2},
         (143104 - 108544) / 128 * 2 + 1,
         (54784 - 17408) / 128 * 2 + 1},
        // West and south of the origin: keys keep the floor of the division.
        {{108544 - 8, 17408 - 8, 3, 1, 1, 2}, -1, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vlnmap::PictureColumn(r.key), r.column);
        EXPECT_EQ(vlnmap::PictureRow(r.key), r.row);
        // Going back needs a floor division: index -1 at Magnify 2 is tile -1 with sub-picture 1,
        // where C++ division would give tile 0 and remainder -1.
        EXPECT_EQ(vlnmap::PictureKeyAt(r.column, r.row, r.key.scaleId, r.key.magnify), r.key)
            << r.column << "," << r.row;
    }
}

// A centre exactly on a tile's south-west corner, ScaleID 0, Magnify 1, a 640 x 480 view: the
// four pictures around the corner fill the view exactly.
TEST(MapGeo, TileRangeOfViewWithTheCentreOnATileCorner) {
    const int32_t lonU = 143121, latU = 54806;
    PictureRange range{};
    ASSERT_TRUE(vlnmap::TileRangeOfView(lonU * 900, latU * 600, {0, 0, 640, 480}, 0, 1, &range));
    EXPECT_EQ(range.southWest, (MapPictureKey{lonU - 1, latU - 1, 0, 0, 0, 1}));
    EXPECT_EQ(range.northEast, (MapPictureKey{lonU, latU, 0, 0, 0, 1}));
    // x0 and y0 are the top left pixel of the south-west picture. The centre lies at pixel (320,
    // 240), so that picture ends at x = 320 and, as pixel rows run downwards, begins at y = 240.
    EXPECT_EQ(range.x0, 0);
    EXPECT_EQ(range.y0, 240);
}

// Magnify 2, ScaleID 3, centre in the middle of a tile and a 320 x 240 view offset on the
// device: the tile's four pictures, the south-west one drawn half a picture to the left.
TEST(MapGeo, TileRangeOfViewAtMagnifyTwoSpansTheTilesFourPictures) {
    // A multiple of 8 units from the origin is a tile corner at ScaleID 3, and 4 units further is
    // the tile's middle. At Magnify 2 the tile is 640 x 480 pixels with its middle on the view's
    // centre (170, 140), so its south-west picture starts at 170 - 320 = -150.
    const int32_t tileLon = 108544 + 8 * 4300, tileLat = 17408 + 8 * 4600;
    PictureRange range{};
    ASSERT_TRUE(vlnmap::TileRangeOfView((tileLon + 4) * 900, (tileLat + 4) * 600,
                                        {10, 20, 330, 260}, 3, 2, &range));
    EXPECT_EQ(range.southWest, (MapPictureKey{tileLon, tileLat, 3, 0, 0, 2}));
    EXPECT_EQ(range.northEast, (MapPictureKey{tileLon, tileLat, 3, 1, 1, 2}));
    EXPECT_EQ(range.x0, 10 - 160);
    EXPECT_EQ(range.y0, 20 + 120);
}

// The left edge of the centre's picture on the rectangle's left edge adds no western column.
TEST(MapGeo, TileRangeOfViewAddsNoWesternColumnWhenAPictureStartsAtTheLeftEdge) {
    // 288 base units east of the tile edge is pixel 102 (320 * 288 / 900, truncated).
    const int32_t lonU = 143121, latU = 54806;
    PictureRange range{};
    ASSERT_TRUE(vlnmap::TileRangeOfView(lonU * 900 + 288, latU * 600 + 300, {0, 0, 204, 100}, 0, 1,
                                        &range));
    // Half of the width 204 is 102, the same as the centre's offset in its picture, so the picture
    // spans x = 0 to 320 and holds the whole view: one column, with nothing added on the east
    // either.
    EXPECT_EQ(vlnmap::PictureColumn(range.southWest), vlnmap::PictureColumn(range.northEast));
    EXPECT_EQ(range.southWest.lonUnits, lonU);
    EXPECT_EQ(range.x0, 0);
    // Two pixels wider, the centre's picture starts one pixel in: a western column is added.
    ASSERT_TRUE(vlnmap::TileRangeOfView(lonU * 900 + 288, latU * 600 + 300, {0, 0, 206, 100}, 0, 1,
                                        &range));
    EXPECT_EQ(range.southWest.lonUnits, lonU - 1);
    // Half of 206 is 103, so the centre's picture starts at 103 - 102 = 1 and the western one at
    // -319, showing a single pixel column.
    EXPECT_EQ(range.x0, 1 - 320);
}

TEST(MapGeo, TileRangeOfViewRefusesWhatHasNoPictures) {
    PictureRange range{};
    const PixelRect rect{0, 0, 640, 480};
    // The first two cases put the centre one grid unit west and one south of the origin. The
    // others each spoil one argument: the ScaleID, the Magnify or the width.
    EXPECT_FALSE(vlnmap::TileRangeOfView(Deg(106) - 900, Deg(35), rect, 0, 1, &range));
    EXPECT_FALSE(vlnmap::TileRangeOfView(Deg(139), Deg(11, 20) - 600, rect, 0, 1, &range));
    EXPECT_FALSE(vlnmap::TileRangeOfView(Deg(139), Deg(35), rect, 13, 1, &range));
    EXPECT_FALSE(vlnmap::TileRangeOfView(Deg(139), Deg(35), rect, 0, 3, &range));
    EXPECT_FALSE(vlnmap::TileRangeOfView(Deg(139), Deg(35), {0, 0, -1, 480}, 0, 1, &range));
    // The centre decides: on the origin itself it is accepted, although half of this view lies
    // west and south of the grid.
    EXPECT_TRUE(vlnmap::TileRangeOfView(Deg(106), Deg(11, 20), rect, 0, 1, &range));
}

// The walk answers every picture of the widened range once, rows south to north and columns
// west to east, drawn where the view's own position-to-pixel conversion puts its corner, and
// the visible pictures cover the view rectangle.
TEST(MapGeo, NextPictureWalksTheRangeAndItsPicturesCoverTheView) {
    const MapCoordinate centres[] = {{Deg(139, 46, 0), Deg(35, 40, 52)},
                                     {Deg(141, 21, 1), Deg(43, 3, 43)},
                                     {Deg(127, 40, 54) + 77, Deg(26, 12, 44) + 13}};
    // The second rectangle is 1001 x 701 and off zero, so halving its size truncates. The third is
    // a single pixel, the smallest view that still needs a picture.
    const PixelRect rects[] = {{0, 0, 640, 480}, {5, 7, 1006, 708}, {0, 0, 1, 1}};
    for (const MapCoordinate& centre : centres) {
        for (const PixelRect& rect : rects) {
            for (int32_t s : {0, 4, 7, 12}) {
                for (int32_t m : {1, 2}) {
                    for (int32_t margin : {0, 2}) {
                        SCOPED_TRACE(testing::Message()
                                     << centre.longitude << " s" << s << " m" << m << " k" << margin
                                     << " w" << rect.right);
                        PictureRange range{};
                        ASSERT_TRUE(vlnmap::TileRangeOfView(centre.longitude, centre.latitude, rect,
                                                            s, m, &range));
                        const ViewGeometry view{centre, rect, s, m};
                        vlnmap::PictureCursor cursor = vlnmap::StartPictures(range, margin);
                        vlnmap::PictureStep step{};
                        // INT_MIN lets the first step pass the order check, whatever its row is,
                        // negative ones included.
                        int32_t prevRow = INT_MIN, prevColumn = INT_MIN;
                        std::set<std::pair<int32_t, int32_t>> seen;
                        int64_t coveredArea = 0;
                        int32_t steps = 0;
                        while (vlnmap::NextPicture(&cursor, &step)) {
                            // Bounds a walk that fails to end. The widest case here is 9 columns
                            // by 8 rows, margin included, far below the limit.
                            ASSERT_LT(++steps, 10000);
                            EXPECT_TRUE(step.row > prevRow ||
                                        (step.row == prevRow && step.column > prevColumn));
                            prevRow = step.row;
                            prevColumn = step.column;
                            EXPECT_TRUE(seen.insert({step.column, step.row}).second);
                            EXPECT_EQ(vlnmap::PictureColumn(step.key), step.column);
                            EXPECT_EQ(vlnmap::PictureRow(step.key), step.row);
                            // A remainder of a negative index would come out below zero; the
                            // sub-picture must stay in 0 to m - 1.
                            EXPECT_GE(step.key.subColumn, 0);
                            EXPECT_LT(step.key.subColumn, m);
                            // The picture's south-west corner in base units.
                            const MapCoordinate corner{
                                (step.key.lonUnits * 900) + step.key.subColumn * (900 << s) / m,
                                (step.key.latUnits * 600) + step.key.subRow * (600 << s) / m};
                            // The range truncates the centre's offset in its tile and half the
                            // view size in pixels, the conversion rounds: they agree to within
                            // two pixels (a picture off by one would be 320 or 240 away).
                            int32_t x, y;
                            ASSERT_TRUE(vlnmap::WorldToScreen(view, corner, &x, &y));
                            EXPECT_LE(std::abs(x - step.x), 2) << x << " " << step.x;
                            // step.y is the picture's top row, while the converted corner is its
                            // south-west one, 240 pixels lower.
                            EXPECT_LE(std::abs(y - (step.y + 240)), 2) << y << " " << step.y;
                            if (step.visible) {
                                // The part of the picture inside the view. Margin pictures lie
                                // outside it, so they must not be marked visible, or this width or
                                // the height would be zero or less.
                                const int64_t w = std::min(step.x + 320, rect.right) -
                                                  std::max(step.x, rect.left);
                                const int64_t h = std::min(step.y + 240, rect.bottom) -
                                                  std::max(step.y, rect.top);
                                EXPECT_GT(w, 0);
                                EXPECT_GT(h, 0);
                                coveredArea += w * h;
                            }
                        }
                        const int64_t c0 = vlnmap::PictureColumn(range.southWest);
                        const int64_t c1 = vlnmap::PictureColumn(range.northEast);
                        const int64_t r0 = vlnmap::PictureRow(range.southWest);
                        const int64_t r1 = vlnmap::PictureRow(range.northEast);
                        // The margin is added on all four sides: a 2 x 2 range with margin 2 is
                        // walked as 6 x 6 = 36 pictures.
                        EXPECT_EQ(steps, (c1 - c0 + 1 + 2 * margin) * (r1 - r0 + 1 + 2 * margin));
                        // An equal sum means that the visible pictures tile the view: a gap would
                        // make it smaller, an overlap larger.
                        EXPECT_EQ(coveredArea,
                                  int64_t{rect.right - rect.left} * (rect.bottom - rect.top));
                        // A cursor that has reached its end stays there when it is asked again.
                        EXPECT_FALSE(vlnmap::NextPicture(&cursor, &step));
                    }
                }
            }
        }
    }
}

TEST(MapGeo, NextPictureAnswersNothingForAnInvertedRange) {
    PictureRange range{};
    ASSERT_TRUE(vlnmap::TileRangeOfView(Deg(139, 46), Deg(35, 40), {0, 0, 640, 480}, 2, 1, &range));
    std::swap(range.southWest, range.northEast);
    // The inversion has to be noticed before the margin is applied. The range is 3 columns by 2
    // rows; swapped and then widened by 1 on each side, its bounds would enclose 1 column and 2
    // rows again, and the walk would answer two pictures.
    vlnmap::PictureCursor cursor = vlnmap::StartPictures(range, 1);
    vlnmap::PictureStep step{};
    EXPECT_FALSE(vlnmap::NextPicture(&cursor, &step));
}

TEST(MapGeo, ViewConversionsOfAPlainView) {
    const MapCoordinate c{Deg(139, 46), Deg(35, 40)};
    const ViewGeometry view{c, {0, 0, 640, 480}, 0, 1};
    struct Row {
        int32_t x, y, lon, lat;
    };
    // 640 x 480 pixels are 1800 x 1200 base units at ScaleID 0, Magnify 1.
    const Row rows[] = {
        {320, 240, c.longitude, c.latitude},
        {0, 0, c.longitude - 900, c.latitude + 600},
        {640, 480, c.longitude + 900, c.latitude - 600},
        {32, 480, c.longitude - 900 + 90, c.latitude - 600},
    };
    // A pixel is 900 / 320 = 2.8125 base units across and 600 / 240 = 2.5 up. The points are
    // chosen so that the products are whole (32 * 2.8125 = 90), which lets both directions be
    // compared exactly.
    for (const Row& r : rows) {
        MapCoordinate p{};
        ASSERT_TRUE(vlnmap::ScreenToWorld(view, r.x, r.y, &p));
        EXPECT_EQ(p.longitude, r.lon) << r.x << "," << r.y;
        EXPECT_EQ(p.latitude, r.lat) << r.x << "," << r.y;
        int32_t x, y;
        ASSERT_TRUE(vlnmap::WorldToScreen(view, {r.lon, r.lat}, &x, &y));
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
    vlnmap::MapRange range{};
    ASSERT_TRUE(vlnmap::GetViewRange(view, c, &range));
    EXPECT_EQ(range.west, c.longitude - 900);
    EXPECT_EQ(range.north, c.latitude + 600);
    EXPECT_EQ(range.east, c.longitude + 900);
    EXPECT_EQ(range.south, c.latitude - 600);
    // Another centre moves the range with it.
    ASSERT_TRUE(vlnmap::GetViewRange(view, {c.longitude + 5, c.latitude - 7}, &range));
    // The range is taken around the centre passed in, not the view's own: 5 - 900 = -895 and -7 -
    // 600 = -607.
    EXPECT_EQ(range.west, c.longitude - 895);
    EXPECT_EQ(range.south, c.latitude - 607);
}

// One pixel at ScaleID 2, Magnify 2 is 5.625 base units across and 5 up; conversions truncate
// one way and round the other.
TEST(MapGeo, ViewConversionsTruncateOneWayAndRoundTheOther) {
    const MapCoordinate c{Deg(135), Deg(34)};
    const ViewGeometry view{c, {100, 50, 741, 531}, 2, 2};
    // Width 641 px is 641 * 4 * 900 / 640 = 3605 base units (3605.6 truncated); height 481 px is
    // 481 * 4 * 600 / 480 = 2405.
    MapCoordinate p{};
    ASSERT_TRUE(vlnmap::ScreenToWorld(view, 101, 530, &p));
    // Half the view is truncated as well: 3605 / 2 = 1802 and 2405 / 2 = 1202. Latitude counts up
    // from the bottom edge, so y = 530 is one pixel, 5 units, above 531.
    EXPECT_EQ(p.longitude, c.longitude + 5 - 1802);  // 5.625 truncated
    EXPECT_EQ(p.latitude, c.latitude + 5 - 1202);
    int32_t x, y;
    ASSERT_TRUE(vlnmap::WorldToScreen(view, {c.longitude - 1802 + 3, c.latitude - 1202}, &x, &y));
    EXPECT_EQ(x, 101);  // 3 / 5.625 = 0.53 rounds up
    // A latitude on the southern edge of the view maps to rect.bottom itself.
    EXPECT_EQ(y, 531);
    ASSERT_TRUE(
        vlnmap::WorldToScreen(view, {c.longitude - 1802 + 2, c.latitude - 1202 + 3}, &x, &y));
    EXPECT_EQ(x, 100);  // 0.36 rounds down
    EXPECT_EQ(y, 530);  // 0.6 rounds up
}

TEST(MapGeo, ScreenToWorldThenWorldToScreenStaysWithinOnePixel) {
    const MapCoordinate c{Deg(139, 46, 3) + 17, Deg(35, 40, 52) + 101};
    for (int32_t s = 0; s <= 12; ++s) {
        for (int32_t m : {1, 2}) {
            // At ScaleID 12 the width's product 797 * 4096 * 900 is 2938060800, more than 32 bits
            // hold with a sign, so this view also tests the width of the intermediate arithmetic.
            const ViewGeometry view{c, {3, 9, 3 + 797, 9 + 601}, s, m};
            for (int32_t py = view.rect.top; py <= view.rect.bottom; py += 7) {
                for (int32_t px = view.rect.left; px <= view.rect.right; px += 11) {
                    MapCoordinate p{};
                    ASSERT_TRUE(vlnmap::ScreenToWorld(view, px, py, &p));
                    int32_t x, y;
                    ASSERT_TRUE(vlnmap::WorldToScreen(view, p, &x, &y));
                    // One pixel of slack is enough, as the finest pixel here (ScaleID 0, Magnify
                    // 2) is about 1.41 x 1.25 base units and truncation loses less than one unit.
                    // ASSERT stops at the first miss instead of reporting thousands.
                    ASSERT_LE(std::abs(x - px), 1) << "s" << s << " m" << m << " " << px;
                    ASSERT_LE(std::abs(y - py), 1) << "s" << s << " m" << m << " " << py;
                }
            }
        }
    }
}

TEST(MapGeo, ViewConversionsRefuseScalesWithoutTiles) {
    // The third view has a good ScaleID but Magnify 0, which would be a divisor in the size of a
    // pixel.
    const ViewGeometry bad[] = {{{Deg(139), Deg(35)}, {0, 0, 640, 480}, 13, 1},
                                {{Deg(139), Deg(35)}, {0, 0, 640, 480}, -1, 1},
                                {{Deg(139), Deg(35)}, {0, 0, 640, 480}, 0, 0}};
    for (const ViewGeometry& v : bad) {
        MapCoordinate p{};
        int32_t x, y;
        vlnmap::MapRange r{};
        EXPECT_FALSE(vlnmap::ScreenToWorld(v, 1, 1, &p));
        EXPECT_FALSE(vlnmap::WorldToScreen(v, p, &x, &y));
        EXPECT_FALSE(vlnmap::GetViewRange(v, p, &r));
    }
}

}  // namespace
