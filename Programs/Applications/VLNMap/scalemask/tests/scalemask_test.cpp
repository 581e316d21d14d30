/*
 * Tests mask blocks from their raw bytes up to the store's answers. One fixed position, (kX, kY),
 * has known cells in its coarse and fine blocks, and the tests set or leave out exactly those
 * cells. EncodeMaskBlock makes the bytes, Tile gives the store address, and the results are
 * compared with masks written out as numbers. Parsing is also compared with CScaleMaskDtCheck, so
 * that both accept and refuse the same samples.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "Programs/Applications/VLNMap/scalemask/ScaleMask.h"
#include "Programs/Applications/VLNMap/scalemask/tests/mask_samples.h"

namespace vlnmap {
namespace {

using testing::EncodeMaskBlock;
using testing::MaskBitmapSpec;
using Bytes = std::vector<uint8_t>;

// A grid position with its place inside its blocks: ScaleID-13 block 2 east and 1 north of the
// origin; inside it cell (3, 5) of bitmap 10, (30, 45) of bitmap 7; inside the ScaleID-10 block
// cell (53, 40) of bitmap 4.
constexpr int32_t kX = kOriginLonUnits + 2 * 8192 + 3 * 1024 + 5 * 128 + 13 * 16 + 7;
// Inside the ScaleID-13 block this is 5762 units north: row 5 at 1024 units a cell and row 45 at
// 128. Inside the ScaleID-10 block it is 642 units, row 40 at 16 units a cell.
constexpr int32_t kY = kOriginLatUnits + 1 * 8192 + 5 * 1024 + 4 * 128 + 8 * 16 + 2;
// LookupScaleMask divides these finer units back by kLonUnit and kLatUnit. The additions put the
// position a little past the corner of its grid unit.
constexpr int32_t kLongitude = kX * kLonUnit + 100;
constexpr int32_t kLatitude = kY * kLatUnit + 50;

// Uses EXPECT_TRUE because ASSERT_TRUE can only be used in functions that return void.
MeshTile Tile(int32_t level) {
    MeshTile t{};
    EXPECT_TRUE(MaskTileOf(kX, kY, level, &t));
    return t;
}

TEST(ScaleMaskTest, MaskTilesAreTheBlocksCorners) {
    MeshTile t{};
    int32_t lon = 0, lat = 0;
    ASSERT_TRUE(MaskTileOf(kX, kY, 13, &t, &lon, &lat));
    EXPECT_EQ(lon, kOriginLonUnits + 2 * 8192);
    EXPECT_EQ(lat, kOriginLatUnits + 8192);
    EXPECT_EQ(t.scaleId, 13);
    EXPECT_EQ(t.xPos, 0);
    int32_t backLon = 0, backLat = 0;
    MeshTile mesh = t;
    mesh.scaleId = 7;
    // StoreBlock finds a block's corner from its mesh code in this way, so the round trip must
    // give the corner MaskTileOf reported, or look-ups would test the wrong cells.
    ASSERT_TRUE(MeshTileToPosition(mesh, &backLon, &backLat));
    EXPECT_EQ(backLon, lon);
    EXPECT_EQ(backLat, lat);
    ASSERT_TRUE(MaskTileOf(kX, kY, 10, &t, &lon, &lat));
    EXPECT_EQ(lon, kOriginLonUnits + 2 * 8192 + 3 * 1024);
    EXPECT_EQ(lat, kOriginLatUnits + 8192 + 5 * 1024);
    EXPECT_FALSE(MaskTileOf(kOriginLonUnits - 1, kY, 13, &t));
    // Only levels 13 and 10 have mask tiles; a ScaleID between them is refused.
    EXPECT_FALSE(MaskTileOf(kX, kY, 12, &t));
}

TEST(ScaleMaskTest, ParsesHeaderAndBitmaps) {
    const Bytes block = EncodeMaskBlock(13, {{10, {{1, 0}}}, {7, {{0, 1}}}}, 2026, 11, 19);
    // Bitmap 10 has side 2^(13 - 10) = 8, so 64 bits or 8 bytes; bitmap 7 has side 64, so 4096
    // bits or 512 bytes.
    ASSERT_EQ(block.size(), 15u + 8 + 512);
    EXPECT_TRUE(CScaleMaskDtCheck().Check(block.data(), block.size()));
    std::optional<ScaleMaskBlock> b = ParseScaleMaskBlock(block, 46000.5);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->year, 2026);
    EXPECT_EQ(b->month, 11);
    EXPECT_EQ(b->day, 19);
    EXPECT_EQ(b->version1, 7);
    EXPECT_EQ(b->version2, 9);
    EXPECT_EQ(b->number, 0x01020304u);
    EXPECT_EQ(b->baseScale, 13);
    EXPECT_EQ(b->presence, (1u << 10) | (1u << 7));
    EXPECT_EQ(b->bitmaps[10].side, 8u);
    EXPECT_EQ(b->bitmaps[10].offset, 15u);
    EXPECT_EQ(b->bitmaps[7].side, 64u);
    // Bitmap 7 follows the 15 header bytes and the 8 bytes of bitmap 10, as higher ScaleIDs come
    // first.
    EXPECT_EQ(b->bitmaps[7].offset, 23u);
    EXPECT_EQ(b->parsedAt, 46000.5);
    // Cell (1, 0) is the second bit of the first byte; (0, 1) starts the second row.
    EXPECT_EQ(block[15], 0x40);
    EXPECT_TRUE(b->Cell(10, 1, 0));
    EXPECT_FALSE(b->Cell(10, 0, 1));
    EXPECT_TRUE(b->Cell(7, 0, 1));
    // A row of 64 cells takes 8 bytes, so row 1 starts 8 bytes into the bitmap.
    EXPECT_EQ(block[23 + 8], 0x80);
    EXPECT_FALSE(b->Cell(4, 0, 0));
    // Without the check against the side, cell (8, 0) would be read as bit 8, which is cell (0,
    // 1).
    EXPECT_FALSE(b->Cell(10, 8, 0));
}

TEST(ScaleMaskTest, RefusesWhatTheCheckRefuses) {
    // One bitmap of 512 bytes makes this block 527 bytes long. The cases change its length at
    // either limit or, with 0x80 in byte 11, claim a bitmap 31 above level 10.
    const Bytes good = EncodeMaskBlock(10, {{4, {{0, 0}}}});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 14)},
        {"cut bitmap", Bytes(good.begin(), good.end() - 1)},
        {"trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"bitmap above the level", [&] { Bytes b = good; b[11] = 0x80; return b; }()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseScaleMaskBlock(c.bytes, 0)) << c.what;
        EXPECT_FALSE(CScaleMaskDtCheck().Check(c.bytes.data(), c.bytes.size())) << c.what;
    }
    // A header with no presence bits is a complete block: its 15 bytes are also its exact end.
    EXPECT_TRUE(ParseScaleMaskBlock(EncodeMaskBlock(13, {}), 0));
}

// Which blocks are stored for the position and which of its cells are set.
struct LookupCase {
    const char* what;
    bool coarseStored;
    // Stored without data means StoreBlock gets a null pointer, which records that the server has
    // no mask there. The bitmap sets then have no effect.
    bool coarseData;
    std::set<std::pair<int32_t, int32_t>> bitmap10;
    std::set<std::pair<int32_t, int32_t>> bitmap7;
    bool fineStored;
    bool fineData;
    std::set<std::pair<int32_t, int32_t>> bitmap4;
    uint32_t mask;
    bool loaded;
};

TEST(ScaleMaskTest, LookupVectors) {
    const std::pair<int32_t, int32_t> c10{3, 5}, c7{30, 45}, c4{53, 40};
    // Expected masks build on 0x3000: the coarse cell makes it 0x3F00, the middle cell adds 0x00F8
    // and the fine cell 0x0007. The neighbouring cells are one step east, one step north and the
    // same cell with column and row swapped, so an offset error or mixed-up axes would show.
    const LookupCase cases[] = {
        {"nothing stored", false, false, {}, {}, false, false, {}, 0x3000, false},
        {"coarse block only", true, true, {c10}, {c7}, false, false, {}, 0x3000, false},
        {"fine block only", false, false, {}, {}, true, true, {c4}, 0x3000, false},
        {"sea: no block at either level", true, false, {}, {}, true, false, {}, 0x3000, true},
        {"coarse scales only", true, true, {c10}, {}, true, true, {}, 0x3F00, true},
        {"coarse and middle", true, true, {c10}, {c7}, true, true, {}, 0x3FF8, true},
        {"every level", true, true, {c10}, {c7}, true, true, {c4}, 0x3FFF, true},
        {"middle without coarse", true, true, {}, {c7}, true, true, {}, 0x30F8, true},
        {"fine only", true, true, {}, {}, true, true, {c4}, 0x3007, true},
        {"fine data, coarse block missing data", true, false, {}, {}, true, true, {c4}, 0x3007, true},
        {"neighbouring cells only",
         true,
         true,
         {{4, 5}, {3, 6}, {5, 3}},
         {{31, 45}, {30, 46}, {45, 30}},
         true,
         true,
         {{54, 40}, {53, 41}, {40, 53}},
         0x3000,
         true},
    };
    for (const LookupCase& c : cases) {
        // A new store for each case, because a stored address refuses a second block.
        ScaleMaskStore store([] { return 1.0; });
        const Bytes coarse = EncodeMaskBlock(13, {{10, c.bitmap10}, {7, c.bitmap7}});
        const Bytes fine = EncodeMaskBlock(10, {{4, c.bitmap4}});
        // Spans only refer to the vectors, which must live until StoreBlock has copied the bytes.
        const std::span<const uint8_t> coarseSpan(coarse), fineSpan(fine);
        if (c.coarseStored) {
            EXPECT_TRUE(store.StoreBlock(Tile(13), c.coarseData ? &coarseSpan : nullptr)) << c.what;
        }
        if (c.fineStored) {
            EXPECT_TRUE(store.StoreBlock(Tile(10), c.fineData ? &fineSpan : nullptr)) << c.what;
        }
        EXPECT_EQ(store.BlockState(kLongitude, kLatitude),
                  (c.coarseStored ? kCoarseBlockStored : 0u) | (c.fineStored ? kFineBlockStored : 0u))
            << c.what;
        const ScaleMaskAnswer a = store.LookupScaleMask(kLongitude, kLatitude);
        EXPECT_EQ(a.mask, c.mask) << c.what;
        EXPECT_EQ(a.loaded, c.loaded) << c.what;
    }
}

TEST(ScaleMaskTest, StoresOnceAndRefusesDamagedBlocks) {
    ScaleMaskStore store;
    const Bytes full = EncodeMaskBlock(13, {{10, {{3, 5}}}});
    const Bytes empty = EncodeMaskBlock(13, {});
    const std::span<const uint8_t> fullSpan(full), emptySpan(empty);
    EXPECT_TRUE(store.StoreBlock(Tile(13), &emptySpan));
    EXPECT_FALSE(store.StoreBlock(Tile(13), &fullSpan));  // stored already: the first stays
    EXPECT_TRUE(store.StoreBlock(Tile(10), nullptr));
    // The refused block has cell (3, 5) set and would have given 0x3F00, so 0x3000 shows that the
    // empty one stayed.
    EXPECT_EQ(store.LookupScaleMask(kLongitude, kLatitude).mask, 0x3000u);
    const Bytes cut(full.begin(), full.end() - 1);
    const std::span<const uint8_t> cutSpan(cut);
    MeshTile other = Tile(13);
    // A new address is needed: one already stored would be refused before its bytes were parsed.
    other.meshCode += 1;
    EXPECT_FALSE(store.StoreBlock(other, &cutSpan));
    EXPECT_FALSE(store.Contains(other));
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_FALSE(store.LookupScaleMask(kLongitude, kLatitude).loaded);
}

TEST(ScaleMaskTest, KeepsTheThirtyMostRecentlyUsed) {
    ScaleMaskStore store;
    // The position's two blocks first, then 48 further ScaleID-10 blocks eastward.
    ASSERT_TRUE(store.StoreBlock(Tile(13), nullptr));
    ASSERT_TRUE(store.StoreBlock(Tile(10), nullptr));
    std::vector<MeshTile> others;
    for (int32_t i = 1; i <= 48; ++i) {
        MeshTile t{};
        ASSERT_TRUE(MaskTileOf(kX + 8192 + i * 1024, kY, 10, &t));
        others.push_back(t);
    }
    // Together with the position's two blocks this makes 49 entries, one short of the count that
    // starts a trim.
    for (int i = 0; i < 47; ++i) ASSERT_TRUE(store.StoreBlock(others[i], nullptr));
    EXPECT_EQ(store.Count(), 49u);
    // A look-up makes the first two the most recently used.
    EXPECT_TRUE(store.LookupScaleMask(kLongitude, kLatitude).loaded);
    // The 50th entry trims the store to 30: this one, the two just looked up and the 27 newest of
    // the other 47, which are indexes 20 to 46. Without the look-up, the position's two blocks
    // would be the oldest and go first.
    ASSERT_TRUE(store.StoreBlock(others[47], nullptr));
    EXPECT_EQ(store.Count(), 30u);
    EXPECT_TRUE(store.Contains(Tile(13)));
    EXPECT_TRUE(store.Contains(Tile(10)));
    EXPECT_TRUE(store.Contains(others[47]));
    for (int i = 0; i < 47; ++i) EXPECT_EQ(store.Contains(others[i]), i >= 20) << i;
}

}  // namespace
}  // namespace vlnmap
