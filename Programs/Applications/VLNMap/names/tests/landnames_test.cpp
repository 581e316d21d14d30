// Place-name blocks: the block reader, the point-in-ring rule, the look-up and the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "platform/text/codepage.h"

namespace vlnmap::names {
namespace {

// A small block writer for the tests.
struct Ref {
    // At most 2047: Name packs a reference as one direction bit and an 11-bit number.
    int number;
    bool reverse;
};

// Packs the fixed date and the two encodings into five bytes. The year is stored as an offset from
// 2000 in seven bits, and the month straddles the first two bytes: 26 and 12 give 0x35, then 12
// and 19 give 0x93.
std::string Header(int p, int n) {
    // 2026-12-19 05:41
    std::string s;
    s += static_cast<char>((26 << 1) | (12 >> 3));
    s += static_cast<char>(((12 & 7) << 5) | 19);
    s += static_cast<char>(5);
    s += static_cast<char>(41);
    // p sits in bits 4 and 5, n in bits 2 and 3.
    s += static_cast<char>((p << 4) | (n << 2));
    return s;
}

// Writes one point in the chosen encoding, high bits first. In the 12-bit form the middle byte is
// shared: (2000, 3000) is 0x7D0 and 0xBB8 and becomes 7D 0B B8.
std::string Point(int p, RingPoint pt) {
    std::string s;
    if (p == 0) {
        s += static_cast<char>(pt.x);
        s += static_cast<char>(pt.y);
    } else if (p == 1) {
        s += static_cast<char>(pt.x >> 4);
        s += static_cast<char>(((pt.x & 15) << 4) | (pt.y >> 8));
        s += static_cast<char>(pt.y & 255);
    } else {
        s += static_cast<char>(pt.x >> 8);
        s += static_cast<char>(pt.x & 255);
        s += static_cast<char>(pt.y >> 8);
        s += static_cast<char>(pt.y & 255);
    }
    return s;
}

// Writes a piece as a count followed by its points. The count is stored less two, so points must
// hold at least two entries. Bit 0x80 marks the last piece of the section.
std::string Piece(int p, const std::vector<RingPoint>& points, bool last) {
    const int count = static_cast<int>(points.size()) - 2;
    std::string s;
    // Up to 15 the count fits the low four bits. Above that, 0x40 announces a second byte: 263
    // points store 261, or 0x105, which as the last piece is written C1 05.
    if (count > 15) {
        s += static_cast<char>((last ? 0x80 : 0) | 0x40 | (count >> 8));
        s += static_cast<char>(count & 255);
    } else {
        s += static_cast<char>((last ? 0x80 : 0) | count);
    }
    for (const RingPoint& pt : points) s += Point(p, pt);
    return s;
}

// Writes a name: the reference count less one, the packed references, then code, length and text
// as far as the encoding n has them. refs must not be empty.
std::string Name(int n, const std::vector<Ref>& refs, int code, const std::string& text,
                 bool last) {
    const int k = static_cast<int>(refs.size()) - 1;
    std::string s;
    // A count of 31 still fits the five low bits. Beyond it, 0x20 is set and the excess goes into
    // an added byte: 34 references give k = 33 and an added byte of 2. The byte ends at 255, so
    // 287 references is the most.
    if (k > 31) {
        s += static_cast<char>((last ? 0x80 : 0) | 0x20 | 31);
        s += static_cast<char>(k - 31);
    } else {
        s += static_cast<char>((last ? 0x80 : 0) | k);
    }
    // Two references share three bytes. With an odd number the second half is filled with a
    // forward reference to piece 0, which the count leaves out. The pair {2, forward}, {0,
    // reverse} becomes 00 28 00.
    for (size_t i = 0; i < refs.size(); i += 2) {
        const Ref a = refs[i];
        const Ref b = i + 1 < refs.size() ? refs[i + 1] : Ref{0, false};
        s += static_cast<char>((a.reverse ? 0x80 : 0) | (a.number >> 4));
        s += static_cast<char>(((a.number & 15) << 4) | (b.reverse ? 8 : 0) | (b.number >> 8));
        s += static_cast<char>(b.number & 255);
    }
    // The length is stored less one, so an empty text can only be written with encoding 3, which
    // has neither code, length nor text.
    const int length = static_cast<int>(text.size()) - 1;
    if (n == 0) {
        s += static_cast<char>(length);
    } else if (n == 1) {
        s += static_cast<char>(code);
        s += static_cast<char>(length);
    } else if (n == 2) {
        s += static_cast<char>(code >> 8);
        s += static_cast<char>(code & 255);
        s += static_cast<char>(length);
    }
    if (n != 3) s += text;
    return s;
}

// A section opens with a flag byte, 0x80 on the last one, and its pieces come before the names
// that refer to them.
std::string Section(const std::string& pieces, const std::string& names, bool last) {
    return std::string(1, static_cast<char>(last ? 0x80 : 0)) + pieces + names;
}

// Two areas side by side on the 12-bit grid, sharing their middle border (piece 0), which the
// eastern area walks backwards.
std::string TwoAreas(int n = 1) {
    const int p = 1;
    const std::string pieces = Piece(p, {{2000, 0}, {2000, 3000}}, false) +
                               Piece(p, {{2000, 3000}, {0, 3000}, {0, 0}, {2000, 0}}, false) +
                               Piece(p, {{2000, 0}, {4000, 0}, {4000, 3000}, {2000, 3000}}, true);
    // The western ring goes up piece 0 and returns along piece 1. The eastern ring goes round
    // piece 2 from (2000, 0) to (2000, 3000) and comes down piece 0 reversed. Codes 13 and 14 let
    // the look-up tests tell the two prefectures apart.
    const std::string names = Name(n, {{0, false}, {1, false}}, 13, text::ToCp932(u"西区"), false) +
                              Name(n, {{2, false}, {0, true}}, 14, text::ToCp932(u"東区"), true);
    return Header(p, n) + Section(pieces, names, true);
}

// The south-west corner of a secondary mesh, 1/256 arc-second.
MapCoordinate MeshCorner(int32_t meshCode) {
    int32_t lon = 0, lat = 0;
    EXPECT_TRUE(MeshTileToPosition({meshCode, 7, 0, 0}, &lon, &lat));
    return {lon * kLonUnit, lat * kLatUnit};
}

// The position of a 12-bit grid point inside a mesh (rounded up so it maps back onto it).
MapCoordinate At(int32_t meshCode, int32_t x, int32_t y) {
    const MapCoordinate c = MeshCorner(meshCode);
    // A secondary mesh is 7.5 by 5 arc-minutes, which is 115200 by 76800 units, spread over grid
    // values 0 to 4095. For x = 1000 the exact offset is 28131.87. Rounding down would map back to
    // 999, while 28132 maps back to 1000.
    return {c.longitude + (x * 115200 + 4094) / 4095, c.latitude + (y * 76800 + 4094) / 4095};
}

constexpr int32_t kMesh = 533945;

TEST(LandNameBlockTest, ReadsHeaderPiecesAndRings) {
    const auto block = ParseLandNameBlock(TwoAreas(), 42.5);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->year, 2026);
    EXPECT_EQ(block->month, 12);
    EXPECT_EQ(block->day, 19);
    EXPECT_EQ(block->hour, 5);
    EXPECT_EQ(block->minute, 41);
    EXPECT_EQ(block->pointEncoding, 1);
    EXPECT_EQ(block->nameEncoding, 1);
    // The time is handed in by the caller and must come back unchanged; it is no part of the
    // bytes.
    EXPECT_EQ(block->parsedAt, 42.5);
    ASSERT_EQ(block->pieces.size(), 3u);
    EXPECT_EQ(block->pieces[2].number, 2);
    ASSERT_EQ(block->names.size(), 2u);
    EXPECT_EQ(block->names[0].code, 13);
    EXPECT_EQ(block->names[1].text, text::ToCp932(u"東区"));
    // The eastern ring: its own border forwards, the shared one backwards, closing the ring.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {2000, 0}, {4000, 0}, {4000, 3000}, {2000, 3000}, {2000, 3000}, {2000, 0}};
    // The point where two pieces meet is kept twice, so 4 + 2 points give 6 although the area has
    // four corners.
    ASSERT_EQ(block->names[1].ring.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(block->names[1].ring[i].x, expected[i].first) << i;
        EXPECT_EQ(block->names[1].ring[i].y, expected[i].second) << i;
    }
}

TEST(LandNameBlockTest, LongFormsAndWidePoints) {
    std::vector<RingPoint> points;
    // 263 points need the two-byte count with a non-zero high part. The coordinates rise above
    // 32767, so reading them as signed 16-bit values would show up below.
    for (int i = 0; i < 263; ++i) points.push_back({i * 200, 60000 - i});
    const std::string block =
        Header(2, 2) + Section(Piece(2, points, true),
                               Name(2, {{0, false}, {0, true}, {0, false}}, 0x0102, "ab", true),
                               true);
    const auto parsed = ParseLandNameBlock(block, 0);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->pieces[0].points.size(), 263u);
    EXPECT_EQ(parsed->pieces[0].points[262].x, 262 * 200);
    EXPECT_EQ(parsed->pieces[0].points[262].y, 60000 - 262);
    // Two different bytes, so a swapped byte order would give 0x0201 instead.
    EXPECT_EQ(parsed->names[0].code, 0x0102);
    EXPECT_EQ(parsed->names[0].text, "ab");
    EXPECT_EQ(parsed->names[0].ring.size(), 3u * 263u);
    // Index 263 is the first point of the second copy. Walked backwards, that copy starts with the
    // piece's last point, x = 52400.
    EXPECT_EQ(parsed->names[0].ring[263].x, 262 * 200);  // the second reference runs backwards

    // 34 references use the added count byte.
    std::vector<Ref> many(34, Ref{0, false});
    const std::string wide =
        Header(0, 3) + Section(Piece(0, {{1, 2}, {3, 4}}, true), Name(3, many, 0, "", true), true);
    const auto manyRefs = ParseLandNameBlock(wide, 0);
    ASSERT_TRUE(manyRefs);
    // 34 references to a piece of two points.
    EXPECT_EQ(manyRefs->names[0].ring.size(), 68u);
    EXPECT_TRUE(manyRefs->names[0].text.empty());
}

TEST(LandNameBlockTest, ReferencesStayInTheirSectionAndUnknownOnesAddNothing) {
    // Piece numbers start again at 0 in the second section, and the two pieces differ in length
    // and values, so a look-up in the wrong section would be noticed.
    const std::string first = Section(Piece(0, {{1, 1}, {2, 2}}, true),
                                      Name(0, {{0, false}, {7, false}}, 0, "a", true), false);
    const std::string second = Section(Piece(0, {{9, 9}, {8, 8}, {7, 7}}, true),
                                       Name(0, {{0, false}}, 0, "b", true), true);
    const auto block = ParseLandNameBlock(Header(0, 0) + first + second, 0);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->pieces.size(), 2u);
    EXPECT_EQ(block->pieces[1].section, 1);
    EXPECT_EQ(block->pieces[1].number, 0);
    EXPECT_EQ(block->names[0].ring.size(), 2u);  // piece 7 does not exist
    ASSERT_EQ(block->names[1].ring.size(), 3u);  // its own section's piece 0
    EXPECT_EQ(block->names[1].ring[0].x, 9);
}

TEST(LandNameBlockTest, RingsStopGrowingAtTheBlockLimit) {
    // 287 references to a piece of 4097 points would give more ring points than a block keeps.
    std::vector<RingPoint> points(4097, RingPoint{1, 2});
    // 287 times 4097 is 1175839 points, above the limit of 1048576. Both counts are the largest
    // that the writers' count fields are used for here.
    const std::vector<Ref> refs(287, Ref{0, false});
    const std::string bytes =
        Header(0, 3) + Section(Piece(0, points, true),
                               Name(3, refs, 0, "", false) + Name(3, {{0, true}}, 0, "", true),
                               true);
    const auto block = ParseLandNameBlock(bytes, 0);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->names.size(), 2u);
    // 255 whole pieces give 1044735 points, so the limit falls inside the 256th. An exact match
    // means that piece was taken in part, not dropped whole.
    EXPECT_EQ(block->names[0].ring.size(), kMaxBlockRingPoints);
    // The limit covers the block, not the single ring: the first name used it up. The second name
    // is still kept, with an empty ring.
    EXPECT_TRUE(block->names[1].ring.empty());
}

TEST(LandNameBlockTest, DamagedBlocksAreRefused) {
    const std::string full = TwoAreas();
    // Tries each shorter length from 0 up, so the cut falls once at each byte of the header, the
    // pieces and the names.
    for (size_t len = 0; len < full.size(); ++len) {
        // A copy of exactly len bytes makes a read past the end leave the allocation, where a
        // memory checker can notice it. A view into full would hide it.
        const std::vector<char> cut(full.begin(), full.begin() + len);
        EXPECT_FALSE(ParseLandNameBlock(std::string_view(cut.data(), cut.size()), 0)) << len;
    }
    // Point encoding 3 does not exist.
    std::string bad = full;
    // Byte 4 holds both encodings. This sets the point encoding to 3 and leaves the name encoding
    // at 1, so the refusal comes from the points alone.
    bad[4] = static_cast<char>(0x30 | (1 << 2));
    EXPECT_FALSE(ParseLandNameBlock(bad, 0));
    // Random bytes: refused or read, never read past the end.
    std::mt19937 rng(1234);
    // The fixed seed repeats the same inputs in each run. Lengths run from 0 to 95, and the result
    // is ignored because random bytes may happen to parse.
    for (int i = 0; i < 3000; ++i) {
        std::vector<char> junk(rng() % 96);
        for (char& c : junk) c = static_cast<char>(rng());
        (void)ParseLandNameBlock(std::string_view(junk.data(), junk.size()), 0);
    }
}

TEST(PointInRingTest, VerticesLevelWithTheQuery) {
    // The ray leaves through a vertex whose edges lie on both sides: one crossing.
    const std::vector<RingPoint> triangle = {{0, 0}, {20, 10}, {0, 20}};
    // The left edge at x = 0 lies behind the start of the segment. Vertex (20, 10) joins an edge
    // from y = 0 to one towards y = 20 and must count once; counting both edges would give an even
    // number.
    EXPECT_TRUE(PointInRing(triangle, 10, 10, 70));
    // Rings that touch the ray at a vertex from above or below: no change.
    EXPECT_FALSE(PointInRing({{40, 10}, {50, 20}, {30, 20}}, 0, 10, 100));
    // Both edges at (40, 10) lie on the same side, so the vertex must add 0 or 2 crossings and
    // leave the result even.
    EXPECT_FALSE(PointInRing({{40, 10}, {50, 0}, {30, 0}}, 0, 10, 100));
    // A diamond the ray crosses through two vertices.
    const std::vector<RingPoint> diamond = {{10, 10}, {20, 0}, {30, 10}, {20, 20}};
    // From x = 0 the segment passes (10, 10) and (30, 10), two crossings. From x = 15 it passes
    // just the second one, which makes the number odd.
    EXPECT_FALSE(PointInRing(diamond, 0, 10, 80));
    EXPECT_TRUE(PointInRing(diamond, 15, 10, 80));
    EXPECT_FALSE(PointInRing({}, 0, 0, 50));
}

// Checks both ends of the range and the codes just outside it, including a negative one.
TEST(PrefectureNameTest, CodesOneToFortySeven) {
    EXPECT_EQ(text::FromCp932(PrefectureName(1)), u"北海道");
    EXPECT_EQ(text::FromCp932(PrefectureName(13)), u"東京都");
    EXPECT_EQ(text::FromCp932(PrefectureName(47)), u"沖縄県");
    EXPECT_EQ(PrefectureName(0), "");
    EXPECT_EQ(PrefectureName(48), "");
    EXPECT_EQ(PrefectureName(-1), "");
}

TEST(LandNameCacheTest, LooksUpNamedAreas) {
    LandNameCache cache([] { return 1.0; });
    const MapCoordinate west = At(kMesh, 1000, 1000);
    // An empty cache has nothing to say about the mesh, so the caller is told to load its block.
    EXPECT_EQ(cache.LookUpLandName(west.longitude, west.latitude).status, kLandNameNeedBlock);

    const std::string bytes = TwoAreas();
    const std::string_view view(bytes);
    EXPECT_TRUE(cache.StoreLandNameBlock(&view, west.longitude, west.latitude));
    EXPECT_FALSE(cache.StoreLandNameBlock(&view, west.longitude, west.latitude));  // cached

    LandNameAnswer a = cache.LookUpLandName(west.longitude, west.latitude);
    EXPECT_EQ(a.status, kLandNameFinal);
    EXPECT_EQ(text::FromCp932(a.prefecture), u"東京都");
    EXPECT_EQ(text::FromCp932(a.name), u"西区");

    // y = 2999 lies one grid step below the areas' upper border at 3000, and x = 3000 is east of
    // the shared border at 2000.
    const MapCoordinate east = At(kMesh, 3000, 2999);
    a = cache.LookUpLandName(east.longitude, east.latitude);
    EXPECT_EQ(a.status, kLandNameFinal);
    EXPECT_EQ(text::FromCp932(a.prefecture), u"神奈川県");
    EXPECT_EQ(text::FromCp932(a.name), u"東区");

    // Inside the mesh but in no named area: the block is asked for again.
    const MapCoordinate outside = At(kMesh, 4050, 100);
    a = cache.LookUpLandName(outside.longitude, outside.latitude);
    EXPECT_EQ(a.status, kLandNameNeedBlock);
    EXPECT_TRUE(a.name.empty());

    cache.ClearLandNames();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.LookUpLandName(west.longitude, west.latitude).status, kLandNameNeedBlock);
}

TEST(LandNameCacheTest, NameEncodingsMissingAndDamagedBlocks) {
    struct Case {
        int32_t mesh;
        int n;  // name encoding of the stored block; -1 none, -2 damaged
        int expected;
    };
    // Encodings 0 and 2 parse and answer finally, without a name. Encoding 3 parses too, but the
    // look-up still asks for the block. A missing or damaged block is remembered as such and
    // answers finally.
    const Case cases[] = {{533900, 0, kLandNameFinal},
                          {533901, 2, kLandNameFinal},
                          {533902, 3, kLandNameNeedBlock},
                          {533903, -1, kLandNameFinal},
                          {533904, -2, kLandNameFinal}};
    LandNameCache cache;
    for (const Case& c : cases) {
        const MapCoordinate pos = At(c.mesh, 1000, 1000);
        // The two negative cases also start from a well-formed block with encoding 1. One is then
        // not passed on, the other is cut.
        std::string bytes = TwoAreas(c.n < 0 ? 1 : c.n);
        // One byte short, the text of the last name ends early and the whole block is refused.
        if (c.n == -2) bytes.resize(bytes.size() - 1);
        const std::string_view view(bytes);
        // True in all five cases, because it tells that the mesh was new to the cache, not that
        // its block could be read.
        EXPECT_TRUE(
            cache.StoreLandNameBlock(c.n == -1 ? nullptr : &view, pos.longitude, pos.latitude));
        const LandNameAnswer a = cache.LookUpLandName(pos.longitude, pos.latitude);
        EXPECT_EQ(a.status, c.expected) << c.mesh;
        EXPECT_TRUE(a.name.empty()) << c.mesh;
        EXPECT_TRUE(a.prefecture.empty()) << c.mesh;
    }
    // West of the grid's origin there is no mesh: a final answer, nothing stored.
    EXPECT_FALSE(cache.StoreLandNameBlock(nullptr, 1000, 1000));
    EXPECT_EQ(cache.LookUpLandName(1000, 1000).status, kLandNameFinal);
    // Negative coordinates must be handled like other positions without a mesh.
    EXPECT_EQ(cache.LookUpLandName(-5, -5).status, kLandNameFinal);
}

TEST(LandNameCacheTest, FiftiethInsertionKeepsTheThirtyMostRecentlyUsed) {
    LandNameCache cache([] { return 0.0; });
    std::vector<int32_t> meshes;
    for (int r = 0; r < 8; ++r) {
        // The last two digits are the row and column of the secondary mesh, each 0 to 7. Counting
        // straight up from 533900 would give codes such as 533908, which do not exist. Of the 64
        // codes made, 50 are used.
        for (int c = 0; c < 8; ++c) meshes.push_back(533900 + r * 10 + c);
    }
    // One fewer than kTrimAt, so nothing has been trimmed yet.
    for (int i = 0; i < 49; ++i) {
        const MapCoordinate pos = MeshCorner(meshes[i]);
        ASSERT_TRUE(cache.StoreLandNameBlock(nullptr, pos.longitude, pos.latitude));
    }
    EXPECT_EQ(cache.Count(), 49u);
    // Using the oldest entry makes it the most recent.
    const MapCoordinate first = MeshCorner(meshes[0]);
    // The look-up must renew the entry's place in the order even though no block is stored for it.
    EXPECT_EQ(cache.LookUpLandName(first.longitude, first.latitude).status, kLandNameFinal);

    const MapCoordinate fiftieth = MeshCorner(meshes[49]);
    ASSERT_TRUE(cache.StoreLandNameBlock(nullptr, fiftieth.longitude, fiftieth.latitude));
    // The order of use is now 1 to 48, then 0, then 49. The 30 latest are 49, 0 and 21 to 48, so 1
    // to 20 are dropped.
    EXPECT_EQ(cache.Count(), 30u);
    EXPECT_TRUE(cache.Contains(meshes[0]));
    for (int i = 1; i <= 20; ++i) EXPECT_FALSE(cache.Contains(meshes[i])) << i;
    for (int i = 21; i < 50; ++i) EXPECT_TRUE(cache.Contains(meshes[i])) << i;
}

}  // namespace
}  // namespace vlnmap::names
