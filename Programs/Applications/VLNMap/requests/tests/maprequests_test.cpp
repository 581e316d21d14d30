/*
 * Checks the request builders, the splitter for batch answers and the status mappings against
 * literal expected values, without sending anything over a network. A request carries two strings
 * that the tests keep apart: the object asked of the server, which has no host, and the cache key,
 * which is a full URL. Builders that can refuse their input return an optional, so both the text
 * and the missing value are checked. Batch answers come from EncodeBatchAnswer and are then
 * damaged at chosen bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/requests/MapRequests.h"
#include "tools/mapgen/MapAnswers.h"

namespace vlnmap {
namespace {

// Only the host is replaced, so the /cgi-bin/velora paths in the expected strings are the defaults
// of LoaderSettings. Changing a default path breaks these tests as well as the loader's cache
// keys.
LoaderSettings StandinSettings() {
    LoaderSettings s;
    s.host = "127.0.0.1:18080";
    return s;
}

TEST(MapRequestsTest, TileRequestIsCachedUnderMapUriAndFetchedFromPoiUri) {
    struct Row {
        MeshTile tile;
        const char* key;
        const char* object;
    };
    // ScaleIDs 0 and 2 expect Type=city, 3 and 12 expect Type=base, so the rows for 2 and 3 stand
    // on either side of the change.
    const Row rows[] = {
        {{533946, 0, 3, 5},
         "http://127.0.0.1:18080/cgi-bin/velora/GetDisp101.cgi?Type=city&MeshCode=533946&ScaleID=0"
         "&Xpos=3&Ypos=5",
         "/cgi-bin/velora/GetDispPOI101.cgi?Type=city&MeshCode=533946&ScaleID=0&Xpos=3&Ypos=5"},
        {{523977, 2, 31, 0},
         "http://127.0.0.1:18080/cgi-bin/velora/GetDisp101.cgi?Type=city&MeshCode=523977&ScaleID=2"
         "&Xpos=31&Ypos=0",
         "/cgi-bin/velora/GetDispPOI101.cgi?Type=city&MeshCode=523977&ScaleID=2&Xpos=31&Ypos=0"},
        {{644142, 3, 1, 15},
         "http://127.0.0.1:18080/cgi-bin/velora/GetDisp101.cgi?Type=base&MeshCode=644142&ScaleID=3"
         "&Xpos=1&Ypos=15",
         "/cgi-bin/velora/GetDispPOI101.cgi?Type=base&MeshCode=644142&ScaleID=3&Xpos=1&Ypos=15"},
        {{533900, 12, 0, 0},
         "http://127.0.0.1:18080/cgi-bin/velora/GetDisp101.cgi?Type=base&MeshCode=533900"
         "&ScaleID=12&Xpos=0&Ypos=0",
         "/cgi-bin/velora/GetDispPOI101.cgi?Type=base&MeshCode=533900&ScaleID=12&Xpos=0&Ypos=0"},
    };
    for (const Row& row : rows) {
        const MapRequest r = TileRequest(StandinSettings(), row.tile);
        // The key names GetDisp101 while the object names GetDispPOI101, so for tiles the key
        // cannot be formed by putting the host before the object.
        EXPECT_EQ(r.cacheKey, row.key);
        EXPECT_EQ(r.object, row.object);
    }
}

TEST(MapRequestsTest, MeshRequestsAskForTheWholeMesh) {
    const MeshTile tile{533946, 10, 0, 0};
    const MapRequest mask = ScaleMaskRequest(StandinSettings(), tile);
    EXPECT_EQ(mask.object,
              "/cgi-bin/velora/GetScaleMask101.cgi?MeshCode=533946&ScaleID=10&Xpos=0&Ypos=0");
    EXPECT_EQ(mask.cacheKey, "http://127.0.0.1:18080" + mask.object);

    // The tile is given as (2, 3) but the object must say Xpos=0 and Ypos=0, so tiles of one mesh
    // and ScaleID share one request and one cache key.
    const MapRequest names = LandNameRequest(StandinSettings(), MeshTile{533946, 5, 2, 3});
    EXPECT_EQ(names.object,
              "/cgi-bin/velora/GetLandName101.cgi?MeshCode=533946&ScaleID=5&Xpos=0&Ypos=0");
    EXPECT_EQ(names.cacheKey, "http://127.0.0.1:18080" + names.object);

    const MapRequest logos = LogoTableRequest(StandinSettings());
    EXPECT_EQ(logos.object, "/cgi-bin/velora/GetLogo101.cgi");
    EXPECT_EQ(logos.cacheKey, "http://127.0.0.1:18080/cgi-bin/velora/GetLogo101.cgi");
}

TEST(MapRequestsTest, SettingsReplaceHostAndPaths) {
    LoaderSettings s;
    EXPECT_EQ(LogoTableRequest(s).cacheKey,
              "http://map.veloranet.invalid/cgi-bin/velora/GetLogo101.cgi");
    // The host setting may carry a port. It goes into the key unchanged, between the scheme and
    // the path.
    s.host = "maps.example.invalid:8443";
    s.logoTableUri = "/x/Logo.cgi";
    EXPECT_EQ(LogoTableRequest(s).cacheKey, "http://maps.example.invalid:8443/x/Logo.cgi");
    // A setting may be 1 to 260 characters long; 260 and 261 test both sides of the upper limit.
    EXPECT_TRUE(IsUsableSetting(std::string(260, 'a')));
    EXPECT_FALSE(IsUsableSetting(std::string(261, 'a')));
    EXPECT_FALSE(IsUsableSetting(""));
}

TEST(MapRequestsTest, LogoDetailScalesTheRange) {
    const LoaderSettings s = StandinSettings();
    // The range is shifted left by the ScaleID: 12 << 3 is 96, and at ScaleID 0 the 7 below stays
    // 7.
    EXPECT_EQ(LogoDetailObject(s, 35000123, -4000, 3, 12).value(),
              "/cgi-bin/velora/GetPOIDetail101.cgi?LL=35000123,-4000&ScID=3&Rg=96");
    EXPECT_EQ(LogoDetailObject(s, 1, 2, 0, 7).value(),
              "/cgi-bin/velora/GetPOIDetail101.cgi?LL=1,2&ScID=0&Rg=7");
    // 4096 << 20 is 2^32, one more than 32 bits can hold.
    EXPECT_FALSE(LogoDetailObject(s, 1, 2, 20, 4096).has_value());  // range overflows
    EXPECT_FALSE(LogoDetailObject(s, 1, 2, -1, 1).has_value());
    // A range of 0 stays 0 under a shift, so this refusal must come from the ScaleID itself, as 32
    // is not a valid shift for a 32-bit value.
    EXPECT_FALSE(LogoDetailObject(s, 1, 2, 32, 0).has_value());
}

TEST(MapRequestsTest, IfModifiedSinceUsesTheDateAsGiven) {
    // 1994-11-06 08:49:37
    EXPECT_EQ(IfModifiedSinceHeader(34644.0 + 31777.0 / 86400.0).value(),
              "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    EXPECT_EQ(IfModifiedSinceHeader(36585.5).value(),
              "If-Modified-Since: Tue, 29 Feb 2000 12:00:00 GMT\r\n");
    // One instant before midnight rounds to the next day's 00:00:00.
    EXPECT_EQ(IfModifiedSinceHeader(36585.0 + 86399.9 / 86400.0).value(),
              "If-Modified-Since: Wed, 01 Mar 2000 00:00:00 GMT\r\n");
    EXPECT_FALSE(IfModifiedSinceHeader(0.0).has_value());
    EXPECT_FALSE(IfModifiedSinceHeader(-3.0).has_value());
    // 3e7 days is about 82,000 years, past what a four-digit year can show.
    EXPECT_FALSE(IfModifiedSinceHeader(3e7).has_value());
}

TEST(MapRequestsTest, BatchQueryGivesOffsetsInTiles) {
    const LoaderSettings s = StandinSettings();
    // A ScaleID-2 tile spans 4 grid units. From the first tile, 1004 is (1004 - 1000) / 4 = 1 tile
    // east; 996 and 2008 give -1 and 2. The last tile lies in another mesh, which does not matter
    // because offsets use positions, not mesh codes.
    const std::vector<BatchTile> tiles = {{1000, 2000, {533946, 2, 0, 0}},
                                          {1004, 2000, {533946, 2, 1, 0}},
                                          {996, 2008, {533945, 2, 31, 2}}};
    EXPECT_EQ(BatchObject(s, tiles).value(),
              "/cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=2&Un=1000:2000&Of=1:0/-1:2");
    // With a single tile there are no offsets, so the Of parameter is left out altogether.
    EXPECT_EQ(BatchObject(s, std::span(tiles).first(1)).value(),
              "/cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=2&Un=1000:2000");
    EXPECT_FALSE(BatchObject(s, {}).has_value());
    // 32 tiles is the most one query takes. The copies are identical, so the accepted call below
    // also shows that repeated tiles are not refused.
    const std::vector<BatchTile> tooMany(33, BatchTile{0, 0, {533946, 0, 0, 0}});
    EXPECT_FALSE(BatchObject(s, tooMany).has_value());
    EXPECT_TRUE(BatchObject(s, std::span(tooMany).first(32)).has_value());
}

TEST(MapRequestsTest, BatchAnswerSplitsIntoBlocksInOrder) {
    // 300 does not fit in one byte, so this block needs both bytes of its length. The empty block
    // before it must keep its place, or later blocks would be matched to the wrong tiles.
    const std::vector<uint8_t> big(300, 0x5A);
    const std::vector<uint8_t> answer = vln::mapgen::EncodeBatchAnswer({{1, 2, 3}, {}, big});
    std::vector<std::span<const uint8_t>> blocks;
    ASSERT_EQ(SplitBatchAnswer(answer, 3, &blocks), BatchSplit::kOk);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].begin(), blocks[0].end()),
              (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(blocks[1].empty());
    EXPECT_EQ(std::vector<uint8_t>(blocks[2].begin(), blocks[2].end()), big);
}

TEST(MapRequestsTest, BatchAnswerRefusesEveryDamage) {
    // The bytes are the marks 'B' 'e', a count and one length per block, each two bytes with the
    // low byte first, then the blocks and the marks 'E' 'n'. The lengths 3 and 2 therefore start
    // at indexes 4 and 6.
    const std::vector<uint8_t> good = vln::mapgen::EncodeBatchAnswer({{1, 2, 3}, {4, 5}});
    std::vector<std::span<const uint8_t>> blocks;
    ASSERT_EQ(SplitBatchAnswer(good, 2, &blocks), BatchSplit::kOk);

    std::vector<uint8_t> noStart = good;
    noStart[0] = 'X';
    EXPECT_EQ(SplitBatchAnswer(noStart, 2, &blocks), BatchSplit::kNoMarks);
    // The successful call above left two blocks here, so a refused answer must also clear the
    // output.
    EXPECT_TRUE(blocks.empty());
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_EQ(SplitBatchAnswer(cut, 2, &blocks), BatchSplit::kNoMarks);
    EXPECT_EQ(SplitBatchAnswer(std::vector<uint8_t>{'B', 'e'}, 0, &blocks), BatchSplit::kNoMarks);
    // Both marks are present but there is no room for a count, so the result is kMalformed and not
    // kNoMarks.
    EXPECT_EQ(SplitBatchAnswer(std::vector<uint8_t>{'B', 'e', 'E', 'n'}, 0, &blocks),
              BatchSplit::kMalformed);

    // The count must be the number of tiles asked for.
    EXPECT_EQ(SplitBatchAnswer(good, 3, &blocks), BatchSplit::kMalformed);
    EXPECT_EQ(SplitBatchAnswer(good, 1, &blocks), BatchSplit::kMalformed);
    // A length that runs past the blocks, or lengths that leave bytes over.
    std::vector<uint8_t> longer = good;
    longer[6] = 3;
    EXPECT_EQ(SplitBatchAnswer(longer, 2, &blocks), BatchSplit::kMalformed);
    std::vector<uint8_t> huge = good;
    // Index 5 is the high byte of the first length, which becomes 0xFF03, or 65283.
    huge[5] = 0xFF;
    EXPECT_EQ(SplitBatchAnswer(huge, 2, &blocks), BatchSplit::kMalformed);
    std::vector<uint8_t> shorter = good;
    shorter[6] = 1;
    EXPECT_EQ(SplitBatchAnswer(shorter, 2, &blocks), BatchSplit::kMalformed);
    // A count whose length table does not fit.
    std::vector<uint8_t> table = {'B', 'e', 0x10, 0x00, 1, 0, 'E', 'n'};
    // Sixteen lengths need 32 bytes, but only two stand between the count and the end marks.
    EXPECT_EQ(SplitBatchAnswer(table, 16, &blocks), BatchSplit::kMalformed);
    EXPECT_TRUE(blocks.empty());
}

TEST(MapRequestsTest, TransferAndCacheResultsMapOntoLoaderStatuses) {
    // Each pair is the input code and the expected loader status. Inputs outside the known codes,
    // such as 7, must give -1.
    const std::pair<int32_t, int32_t> http[] = {
        {-9, -2}, {-2, -4}, {-14, -3}, {-13, -3}, {-12, -3}, {-11, -3}, {-10, -3}, {-7, -3},
        {-6, -3}, {-5, -3}, {-3, -3},  {-1, -3},  {-4, -1},  {-8, -1},  {-15, -1}, {7, -1}};
    for (const auto& [in, out] : http) EXPECT_EQ(LoaderStatusOfHttp(in), out) << in;
    // The same number means different things in the two tables: -2 gives -4 for a transfer but -8
    // for the cache, so the two mappings cannot stand in for each other.
    const std::pair<int32_t, int32_t> cache[] = {{-1, -8}, {-2, -8},  {-3, -8},  {-4, -8},
                                                 {-7, -8}, {-5, -5},  {-6, -7},  {-8, -1},
                                                 {-9, -6}, {-10, -1}, {-11, -1}, {3, -1}};
    for (const auto& [in, out] : cache) EXPECT_EQ(LoaderStatusOfCache(in), out) << in;
    const std::pair<int32_t, int32_t> status[] = {{200, 0},  {304, -5}, {400, -3},
                                                  {404, -2}, {500, -1}, {302, -1}};
    for (const auto& [in, out] : status) EXPECT_EQ(HttpResultOfStatus(in), out) << in;
}

}  // namespace
}  // namespace vlnmap
