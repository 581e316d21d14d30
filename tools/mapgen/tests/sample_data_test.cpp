// The generated sample region read with the map engine's own parsers and checks: every answer is
// accepted and reads back as generated, the scale masks and place names agree with the tiles and
// districts that exist, damaged answers are refused, and the folder is written as the map
// service reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/SampleData.h"
#include "tools/mapgen/SampleLayout.h"

namespace vln::mapgen {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Generates the region once with the default options and shares it among all the tests of the
// suite. Tests reach it through D(), which is const, so none can change what a later one sees; a
// test that needs other data must generate or copy its own.
class SampleDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { data_ = new SampleData(GenerateSampleData()); }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    static const SampleData& D() { return *data_; }

    static SampleData* data_;
};
// Null outside the time between suite set-up and tear-down, so D() must not be called from static
// initialisers or after the suite has ended.
SampleData* SampleDataTest::data_ = nullptr;

// Clears what the parser derives and the encoder does not write.
void DropDerived(mapfmt::Unit& unit) {
    // Meant to be applied to both units before they are compared: the derived members get the same
    // fixed values on each side, and equality then covers what is really stored.
    for (auto& g : unit.groups) {
        for (auto& r : g.records) {
            for (auto& l : r.lines) l.drawable = true;
            for (auto& t : r.texts) {
                t.dir_cos = 0;
                t.dir_sin = 0;
                t.drawable = true;
                // The anchor is cleared just for these label forms. For the other forms it stays
                // in the comparison, so a wrong anchor there still fails the test.
                if ((t.form == mapfmt::LabelForm::Directed && t.flag_k) ||
                    t.form == mapfmt::LabelForm::PathText ||
                    t.form == mapfmt::LabelForm::WideDirected)
                    t.anchor = {};
            }
        }
    }
}

// Has to run on the unit as parsed. DropDerived sets each drawable flag to true, so a call after
// it would always succeed.
bool AllDrawable(const mapfmt::Unit& unit) {
    for (const auto& g : unit.groups)
        for (const auto& r : g.records) {
            for (const auto& l : r.lines)
                if (!l.drawable) return false;
            for (const auto& t : r.texts)
                if (!t.drawable) return false;
        }
    return true;
}

TEST_F(SampleDataTest, TilesParseBackAsGeneratedAndPassTheCheck) {
    // Without this an empty region would pass the loop below without checking anything.
    ASSERT_FALSE(D().tiles.empty());
    std::set<uint8_t> types;
    std::set<uint8_t> blocks;
    std::set<int> scales;
    for (const SampleTile& t : D().tiles) {
        SCOPED_TRACE(::testing::Message() << "ScaleID " << t.address.scaleId << " at "
                                          << t.lon_units << "," << t.lat_units);
        scales.insert(t.address.scaleId);
        ASSERT_TRUE(vlnmap::CMapPOIDtCheck().Check(t.wire.data(), t.wire.size()));
        // Descrambling works in place, so it gets a copy. The check above takes the scrambled
        // bytes as they are served, while ParseUnit needs the plain ones.
        Bytes plain = t.wire;
        mapfmt::DescrambleMapData(plain.data(), plain.size());
        mapfmt::ParseResult res = mapfmt::ParseUnit(plain);
        ASSERT_TRUE(res.ok()) << res.error.Describe();
        EXPECT_TRUE(AllDrawable(*res.unit));
        mapfmt::Unit back = *res.unit;
        DropDerived(back);
        mapfmt::Unit want = t.unit;
        DropDerived(want);
        ASSERT_EQ(back, want);
        // Without a POI section the unit is also a plain map data unit.
        EXPECT_EQ(vlnmap::CMapDtCheck().Check(t.wire.data(), t.wire.size()),
                  t.unit.trailer.empty());
        for (const auto& g : t.unit.groups)
            for (const auto& r : g.records) types.insert(r.type);
        for (const auto& b : t.unit.trailer) blocks.insert(b.kind);
    }
    // The 13 distinct values correspond to ScaleIDs 0 to 12. Tiles are generated for no other
    // scale.
    EXPECT_EQ(scales.size(), 13u);
    // Water, parks, four road classes as lines and the roads of the city scales as areas (0x61),
    // rivers and railways, every label kind and symbols.
    for (uint8_t type : {0x46, 0x48, 0x52, 0x57, 0x61, 0x10, 0x11, 0x02, 0x03, 0x04,
                         0x25, 0x2E, 0x80, 0x94, 0xA6, 0xC1, 0xC5, 0xD2, 0xE3, 0xF0})
        EXPECT_TRUE(types.count(type)) << std::hex << int(type);
    EXPECT_TRUE(blocks.count(mapfmt::kBlockVariantSymbols));
    EXPECT_TRUE(blocks.count(mapfmt::kBlockLogos));
}

TEST_F(SampleDataTest, EveryScaleHasTheTileOfTheCentre) {
    // Turns the centre from 1/256 arc-seconds into whole grid units, the unit in which tile
    // corners are given.
    const int32_t x = D().centre_longitude / vlnmap::kLonUnit;
    const int32_t y = D().centre_latitude / vlnmap::kLatUnit;
    for (int s = 0; s <= vlnmap::kMaxScaleId; ++s) {
        vlnmap::MeshTile tile{};
        // Goes from the position to the tile that holds it and back to that tile's corner, because
        // FindTile is asked by corner and the centre itself seldom is one.
        ASSERT_TRUE(vlnmap::PositionToMeshTile(x, y, s, &tile));
        int32_t lon = 0, lat = 0;
        ASSERT_TRUE(vlnmap::MeshTileToPosition(tile, &lon, &lat));
        const SampleTile* t = D().FindTile(s, lon, lat);
        ASSERT_NE(t, nullptr) << s;
        EXPECT_EQ(t->address, tile);
        size_t records = 0;
        // A tile that exists but has no records would leave the map blank at this scale, so being
        // found is not enough.
        for (const auto& g : t->unit.groups) records += g.records.size();
        EXPECT_GT(records, 0u) << "nothing drawn at ScaleID " << s;
    }
}

TEST_F(SampleDataTest, SameSeedSameBytes) {
    const SampleData again = GenerateSampleData();
    ASSERT_EQ(again.tiles.size(), D().tiles.size());
    // Compares by index, so the order of the tiles has to be repeatable too, not just their
    // contents.
    for (size_t i = 0; i < again.tiles.size(); ++i)
        ASSERT_EQ(again.tiles[i].wire, D().tiles[i].wire);
    ASSERT_EQ(again.land_names.size(), D().land_names.size());
    for (size_t i = 0; i < again.land_names.size(); ++i)
        EXPECT_EQ(again.land_names[i].bytes, D().land_names[i].bytes);
    EXPECT_EQ(again.logo_table_bytes, D().logo_table_bytes);
    EXPECT_EQ(again.masks[0].bytes, D().masks[0].bytes);

    SampleOptions other;
    other.seed = 2;
    const SampleData changed = GenerateSampleData(other);
    size_t differ = 0;
    // Another seed may give another number of tiles, so the loop stops at the shorter list. A
    // single tile that differs is enough.
    for (size_t i = 0; i < std::min(changed.tiles.size(), D().tiles.size()); ++i)
        differ += changed.tiles[i].wire != D().tiles[i].wire;
    EXPECT_GT(differ, 0u);
}

// The look-up of a scale mask, read from the blocks' bytes as the format lays them out.
class MaskReader {
public:
    // Keeps a reference to the mask's bytes, so the mask must outlive the reader. Byte 8 is the
    // base level, from which the bitmap sizes are worked out.
    explicit MaskReader(const SampleMask& m) : b_(m.bytes), base_(m.bytes[8]) {
        const uint32_t presence =
            uint32_t{b_[11]} << 24 | uint32_t{b_[12]} << 16 | uint32_t{b_[13]} << 8 | b_[14];
        size_t at = 15;
        // Bitmaps are stored from the highest level down, so the offsets add up properly only when
        // the levels are walked in that order.
        for (int j = 31; j >= 0; --j) {
            if (!(presence >> j & 1)) continue;
            // Each level down doubles the side: under base 13, level 10 has 8 cells to a side and
            // level 7 has 64. The shift requires that no level above the base is marked as
            // present.
            const size_t side = size_t{1} << (base_ - j);
            offsets_[j] = {at, side};
            // Rounds each bitmap up to 4-byte words: 64 cells take 8 bytes, and a single cell
            // takes 4.
            at += (side * side + 31) / 32 * 4;
        }
    }
    // Answers false for a level without a bitmap and for a cell outside it, so callers need not
    // test either first.
    bool Bit(int j, int32_t cx, int32_t cy) const {
        auto it = offsets_.find(j);
        if (it == offsets_.end()) return false;
        const size_t side = it->second.second;
        if (cx < 0 || cy < 0 || static_cast<size_t>(cx) >= side || static_cast<size_t>(cy) >= side)
            return false;
        const size_t cell = static_cast<size_t>(cx) + static_cast<size_t>(cy) * side;
        return (b_[it->second.first + cell / 8] >> (7 - cell % 8)) & 1;
    }

private:
    const Bytes& b_;
    int base_;
    std::map<int, std::pair<size_t, size_t>> offsets_;
};

TEST_F(SampleDataTest, ScaleMasksOfferExactlyTheScalesWithTiles) {
    ASSERT_EQ(D().masks.size(), 2u);
    for (const SampleMask& m : D().masks)
        ASSERT_TRUE(vlnmap::CScaleMaskDtCheck().Check(m.bytes.data(), m.bytes.size()));
    // Picks the blocks by their base level, so the test does not depend on the order in which they
    // were generated.
    const SampleMask& m13 = D().masks[0].spec.base == 13 ? D().masks[0] : D().masks[1];
    const SampleMask& m10 = D().masks[0].spec.base == 10 ? D().masks[0] : D().masks[1];
    const MaskReader r13(m13), r10(m10);
    const GridRect& wide = D().wide_area;
    // Combines three bitmaps into one bit for each ScaleID. Bits 12 and 13 are always set; level
    // 10 adds bits 8 to 11, level 7 adds 3 to 7 and level 4 adds 0 to 2. With all three set the
    // result is 0x3FFF.
    auto lookUp = [&](int32_t x, int32_t y) {
        uint32_t mask = 0x3000;
        // Positions outside a block read no bits of it (floor division keeps them outside).
        auto cell = [](int32_t v, int32_t corner, int32_t size) {
            // Plain division rounds towards zero, so a position 5 units before the corner would
            // give cell 0 and read a bit that is not its own. Returning -1 makes Bit answer false.
            return v < corner ? -1 : (v - corner) / size;
        };
        // The divisor is the cell's edge in grid units, 2 to the power of the level: 1024 for
        // level 10, 128 for level 7 and 16 for level 4.
        if (r13.Bit(10, cell(x, m13.lon_units, 1024), cell(y, m13.lat_units, 1024))) mask = 0x3F00;
        if (r13.Bit(7, cell(x, m13.lon_units, 128), cell(y, m13.lat_units, 128))) mask |= 0x00F8;
        if (r10.Bit(4, cell(x, m10.lon_units, 16), cell(y, m10.lat_units, 16))) mask |= 0x0007;
        return mask;
    };
    auto tileAt = [&](int s, int32_t x, int32_t y) {
        // A tile at ScaleID s is 2^s units wide. Rounding the distance from the origin down to a
        // multiple of that gives its corner: at s = 4 a distance of 37 becomes 32. This holds for
        // positions at or beyond the origin.
        const int32_t e = 1 << s;
        return D().FindTile(s, vlnmap::kOriginLonUnits + (x - vlnmap::kOriginLonUnits) / e * e,
                            vlnmap::kOriginLatUnits + (y - vlnmap::kOriginLatUnits) / e * e) !=
               nullptr;
    };
    size_t checked = 0;
    // A step of 7 is below the 16 units of the smallest mask cell, so no cell is jumped over, and
    // being odd it meets tiles at varying offsets. The margin of 48 units tests three such cells
    // beyond each edge.
    for (int32_t y = wide.south - 48; y < wide.north + 48; y += 7) {
        for (int32_t x = wide.west - 48; x < wide.east + 48; x += 7) {
            const uint32_t mask = lookUp(x, y);
            const bool inside = wide.Contains(x, y);
            // Outside the wide area the comparison stops at ScaleID 10, since the mask offers 12
            // at every position whether or not a tile exists there.
            for (int s = 0; s <= (inside ? 12 : 10); ++s)
                ASSERT_EQ((mask >> s & 1) != 0, tileAt(s, x, y))
                    << "ScaleID " << s << " at " << x << "," << y;
            ++checked;
        }
    }
    // Guards against an area so small that the loops would prove next to nothing.
    EXPECT_GT(checked, 20000u);
    // At the centre every ScaleID is offered.
    EXPECT_EQ(lookUp(D().centre_longitude / 900, D().centre_latitude / 600), 0x3FFFu);
}

TEST_F(SampleDataTest, PlaceNamesAnswerTheDistrictOfAPosition) {
    ASSERT_EQ(D().land_names.size(), 64u);
    for (const SampleLandNames& n : D().land_names) {
        ASSERT_TRUE(vlnmap::CLandNameDtCheck().Check(n.bytes.data(), n.bytes.size()))
            << n.mesh_code;
        const std::string_view view(reinterpret_cast<const char*>(n.bytes.data()), n.bytes.size());
        ASSERT_TRUE(vlnmap::names::ParseLandNameBlock(view, 0).has_value()) << n.mesh_code;
        // A cache of its own for each block: the cache keeps only the most recent ones.
        vlnmap::names::LandNameCache cache([] { return 46000.0; });
        // The position given is 10 units of 1/256 arc-second inside the south-west corner, so that
        // it falls clearly within this block's own mesh.
        ASSERT_TRUE(
            cache.StoreLandNameBlock(&view, n.lon_units * 900 + 10, n.lat_units * 600 + 10));
        const auto& names = n.spec.sections[0].names;
        // Nine names mean the mesh is split 3 by 3; any other number is taken as 2 by 2.
        const int g = names.size() == 9 ? 3 : 2;
        for (int j = 0; j < g; ++j) {
            for (int i = 0; i < g; ++i) {
                // The middle of district i along a mesh 115200 wide (128 units of 900). For a 3 by
                // 3 split that gives 19200, 57600 and 96000, and for 2 by 2 it gives 28800 and
                // 86400. Staying in the middle keeps the probe off the borders.
                const int32_t lon = n.lon_units * 900 + (2 * i + 1) * 115200 / (2 * g);
                const int32_t lat = n.lat_units * 600 + (2 * j + 1) * 76800 / (2 * g);
                const auto a = cache.LookUpLandName(lon, lat);
                ASSERT_EQ(a.status, vlnmap::names::kLandNameFinal)
                    << "mesh " << n.mesh_code << " district " << i << "," << j;
                EXPECT_EQ(text::FromCp932(a.prefecture), u"東京都");
                // Names are listed row by row from the south-west, so district (i, j) is entry j *
                // g + i.
                EXPECT_EQ(a.name, names[static_cast<size_t>(j * g + i)].text);
            }
        }
    }
    vlnmap::names::LandNameCache cache([] { return 46000.0; });
    for (const SampleLandNames& n : D().land_names) {
        const std::string_view view(reinterpret_cast<const char*>(n.bytes.data()), n.bytes.size());
        // Stores just the nine-name blocks. Storing all 64 could push the one that holds the
        // centre out of the cache before it is looked up.
        if (n.spec.sections[0].names.size() == 9) {
            ASSERT_TRUE(
                cache.StoreLandNameBlock(&view, n.lon_units * 900 + 10, n.lat_units * 600 + 10));
        }
    }
    // The centre lies in the finer-split mesh.
    const auto centre = cache.LookUpLandName(D().centre_longitude, D().centre_latitude);
    EXPECT_EQ(centre.status, vlnmap::names::kLandNameFinal);
    EXPECT_FALSE(centre.name.empty());
}

TEST_F(SampleDataTest, LogoTableAndDetailsRead) {
    const Bytes& table = D().logo_table_bytes;
    ASSERT_TRUE(vlnmap::CLogoTableDtCheck().Check(table.data(), table.size()));
    vlnmap::CLogoTable logos;
    ASSERT_EQ(logos.LoadLogoTable(table.data(), table.size(), nullptr), vlnmap::kLogoTableOk);
    bool longField = false;
    for (const SampleLogo& l : D().logos) {
        EXPECT_NE(logos.FindLogo(l.large, l.small), nullptr);
        const Bytes rec = EncodeLogoDetails({l.details});
        ASSERT_TRUE(vlnmap::CPOIDetailDtCheck().Check(rec.data(), rec.size()));
        std::vector<vlnmap::LogoDetailRecord> parsed;
        ASSERT_EQ(vlnmap::ParseLogoDetails(rec.data(), rec.size(), &parsed),
                  vlnmap::kLogoDetailsOk);
        ASSERT_EQ(parsed.size(), 1u);
        // Equal counts also show that the generator used no field type unknown to the reader,
        // which would have skipped it.
        ASSERT_EQ(parsed[0].fields.size(), l.details.fields.size());
        for (size_t i = 0; i < parsed[0].fields.size(); ++i) {
            EXPECT_EQ(parsed[0].fields[i].text, l.details.fields[i].text);
            // At least one text must exceed 255 bytes, so that the sample data exercises the
            // two-byte length form as well.
            longField = longField || l.details.fields[i].text.size() > 255;
        }
    }
    EXPECT_TRUE(longField);
    // Every logo appears in the trailer of the ScaleID-0 tile that holds it.
    for (const SampleLogo& l : D().logos) {
        // A ScaleID-0 tile is one grid unit wide, so dividing the position gives its corner
        // directly. The logo's x and y are then the remainders, measured from that corner in 1/256
        // arc-seconds.
        const SampleTile* t = D().FindTile(0, l.longitude / 900, l.latitude / 600);
        ASSERT_NE(t, nullptr);
        bool found = false;
        for (const auto& b : t->unit.trailer)
            for (const auto& e : b.logos)
                found = found || (e.large_genre == l.large && e.small_genre == l.small &&
                                  e.x == l.longitude - t->lon_units * 900 &&
                                  e.y == l.latitude - t->lat_units * 600);
        EXPECT_TRUE(found);
    }
}

// Changes the plain bytes and scrambles them again, so the check meets a properly scrambled answer
// whose contents are wrong. The input is left untouched.
Bytes Rescramble(const Bytes& wire, const std::function<void(Bytes&)>& change) {
    Bytes plain = wire;
    mapfmt::DescrambleMapData(plain.data(), plain.size());
    change(plain);
    ScrambleMapData(plain.data(), plain.size());
    return plain;
}

TEST_F(SampleDataTest, ChecksRefuseDamagedAnswers) {
    const int32_t x = D().centre_longitude / 900, y = D().centre_latitude / 600;
    (void)x;
    (void)y;
    const SampleTile* city = nullptr;
    // Takes the tile with the most trailer blocks, and the first of these on a tie, so that the
    // damage is tried on a full POI section.
    for (const SampleTile& t : D().tiles)
        if (!t.unit.trailer.empty() && (!city || t.unit.trailer.size() > city->unit.trailer.size()))
            city = &t;
    ASSERT_NE(city, nullptr);
    const SampleTile* plainTile = nullptr;
    for (const SampleTile& t : D().tiles)
        if (t.unit.trailer.empty() && t.address.scaleId == 7) plainTile = &t;
    ASSERT_NE(plainTile, nullptr);
    const SampleLandNames& names = D().land_names[0];
    const Bytes detail = EncodeLogoDetails({D().logos[0].details});

    // The check is held by reference, so the check objects below must live as long as the list of
    // cases; only the good bytes are copied.
    struct Case {
        const char* what;
        const vlnmap::CDtCheck& check;
        Bytes good;
        std::function<void(Bytes&)> damage;
    };
    const vlnmap::CMapPOIDtCheck poi;
    const vlnmap::CScaleMaskDtCheck mask;
    const vlnmap::CLandNameDtCheck land;
    const vlnmap::CLogoTableDtCheck table;
    const vlnmap::CPOIDetailDtCheck details;
    auto cut = [](Bytes& b) { b.pop_back(); };
    auto extra = [](Bytes& b) { b.push_back(0xFF); };
    // Besides cutting or adding a byte, some cases alter a count or flag while leaving the length
    // alone. Setting the lowest bit of byte 14, for example, marks bitmap 0 as present in the mask
    // although no bytes for it follow.
    const std::vector<Case> cases = {
        {"tile cut", poi, city->wire, cut},
        {"tile with a byte after its end", poi, city->wire, extra},
        {"tile with a record more", poi, city->wire,
         [&](Bytes& b) { b = Rescramble(b, [](Bytes& p) { p[5] += 1; }); }},
        {"tile without its POI end byte", poi, city->wire,
         [&](Bytes& b) { b = Rescramble(b, [](Bytes& p) { p.pop_back(); }); }},
        {"plain tile cut", poi, plainTile->wire, cut},
        {"plain tile with a byte after it", poi, plainTile->wire, extra},
        {"mask cut", mask, D().masks[0].bytes, cut},
        {"mask with a byte after it", mask, D().masks[1].bytes, extra},
        {"mask claiming another bitmap", mask, D().masks[1].bytes, [](Bytes& b) { b[14] |= 1; }},
        {"place names cut", land, names.bytes, cut},
        {"place names with a byte after them", land, names.bytes, extra},
        {"place names with another point width", land, names.bytes, [](Bytes& b) { b[4] ^= 0x30; }},
        {"logo table cut", table, D().logo_table_bytes, cut},
        {"logo table with a byte after it", table, D().logo_table_bytes, extra},
        {"logo table with a colour more", table, D().logo_table_bytes, [](Bytes& b) { b[5] += 1; }},
        {"details cut", details, detail, cut},
        {"details with a byte after them", details, detail, extra},
        {"details with a longer first field", details, detail, [](Bytes& b) { b[12] += 1; }},
    };
    for (const Case& c : cases) {
        // The undamaged bytes must be accepted first; otherwise a check that refuses everything
        // would pass this test.
        ASSERT_TRUE(c.check.Check(c.good.data(), c.good.size())) << c.what;
        Bytes bad = c.good;
        c.damage(bad);
        EXPECT_FALSE(c.check.Check(bad.data(), bad.size())) << c.what;
    }
}

// A missing file gives an empty string, not an error, so it shows up as a failed comparison in the
// caller. Binary mode keeps line ends and scrambled bytes as they are on disk.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SampleDataTest, WritesTheFolderTheServiceReads) {
    vln::testing::ScratchUserEnv env("mapgen");
    ASSERT_TRUE(env.ok());
    const fs::path dir = env.Path("map");
    std::string error;
    ASSERT_TRUE(WriteSampleData(D(), dir.string(), &error)) << error;
    // Searching backwards from position 0 tests that the manifest begins with the magic text. The
    // lines after it hold values such as the date and are not compared.
    EXPECT_EQ(ReadAll(dir / layout::kManifest).rfind(layout::kManifestMagic, 0), 0u);
    const SampleTile& t = D().tiles.front();
    const std::string tile =
        ReadAll(dir / layout::TileFile(t.address.scaleId, t.lon_units, t.lat_units));
    EXPECT_EQ(Bytes(tile.begin(), tile.end()), t.wire);
    const std::string names = ReadAll(dir / layout::NameFile(D().land_names[0].mesh_code));
    EXPECT_EQ(Bytes(names.begin(), names.end()), D().land_names[0].bytes);
    EXPECT_EQ(ReadAll(dir / layout::kCopyright), D().copyright);
    size_t tiles = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "tiles"))
        tiles += e.is_regular_file();
    // Equal counts show that no two tiles were written to the same file name and that nothing else
    // was left among them.
    EXPECT_EQ(tiles, D().tiles.size());

    // An earlier region is replaced; its stray files go with it.
    std::ofstream(dir / "tiles" / "0" / "stale.bin") << "old";
    ASSERT_TRUE(WriteSampleData(D(), dir.string(), &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "tiles" / "0" / "stale.bin"));

    // A folder with other content is left alone.
    const fs::path other = env.Path("other");
    fs::create_directories(other);
    std::ofstream(other / "notes.txt") << "mine";
    // The refusal comes as a false result. The missing tiles folder below shows that it is made
    // before any of the region is written, not halfway through.
    EXPECT_FALSE(WriteSampleData(D(), other.string(), &error));
    EXPECT_TRUE(fs::exists(other / "notes.txt"));
    EXPECT_FALSE(fs::exists(other / "tiles"));
}

}  // namespace
}  // namespace vln::mapgen
