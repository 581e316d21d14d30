#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename CheckT>
bool Passes(const Bytes& data) {
    return CheckT().Check(data.data(), data.size());
}

Bytes Cut(const Bytes& data, size_t drop) { return Bytes(data.begin(), data.end() - drop); }

Bytes Plus(Bytes data, const Bytes& more) {
    data.insert(data.end(), more.begin(), more.end());
    return data;
}

Bytes Scrambled(Bytes plain) {
    vln::mapgen::ScrambleMapData(plain.data(), plain.size());
    return plain;
}

// Two groups of one record each: a line record (type 0x05) with a one-byte and a two-byte item,
// and a point record (type 0xA0) with one item.
Bytes PlainMapUnit() {
    Bytes d = {0x11, 0x22, 0x33, 0x44, 2, 1, 1, 0x05, 0xA0};
    d.push_back(0x02);  // line item, count 2, form 0: 2 * 2 + 5 bytes
    d.insert(d.end(), 8, 0x01);
    d.push_back(0xC0);  // last line item, two header bytes, form 4, count 3: 2 * 3 + 6 bytes
    d.push_back(0x03);
    d.insert(d.end(), 10, 0x02);
    d.push_back(0xA3);  // last point item, count 3, one header byte: 3 + 6 bytes
    d.insert(d.end(), 8, 0x03);
    return d;
}

TEST(DataChecksTest, MapCheckAcceptsExactUnits) {
    const Bytes unit = Scrambled(PlainMapUnit());
    EXPECT_TRUE(Passes<CMapDtCheck>(unit));
    // No groups: the unit ends after the group count.
    EXPECT_TRUE(Passes<CMapDtCheck>(Scrambled({1, 2, 3, 4, 0})));
    // A record of kind 7: three bytes, or four when the second byte has bit 7 set.
    EXPECT_TRUE(Passes<CMapDtCheck>(
        Scrambled({1, 2, 3, 4, 1, 1, 0xF0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00})));
}

TEST(DataChecksTest, MapChecksAcceptEncodedUnits) {
    for (vln::mapfmt::Unit unit :
         {vln::mapfmt::testing::FullUnit(), vln::mapfmt::testing::SmallUnit()}) {
        unit.trailer.clear();
        unit.trailer_end.reset();
        const Bytes wire = vln::mapgen::EncodeScrambledUnit(unit);
        EXPECT_TRUE(Passes<CMapDtCheck>(wire));
        EXPECT_TRUE(Passes<CMapPOIDtCheck>(wire));
        EXPECT_FALSE(Passes<CMapDtCheck>(Cut(wire, 1)));
    }
    // With its POI section closed by the end byte.
    const Bytes full = vln::mapgen::EncodeScrambledUnit(vln::mapfmt::testing::FullUnit());
    EXPECT_FALSE(Passes<CMapDtCheck>(full));
    EXPECT_TRUE(Passes<CMapPOIDtCheck>(full));
    // A POI section that runs to the end without the end byte is refused.
    const Bytes open = vln::mapgen::EncodeScrambledUnit(vln::mapfmt::testing::SmallUnit());
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(open));
}

// A path label without F holds its text, its first point and one delta byte for each further
// point; a one-byte text still carries the first point, as the unit parser reads it.
TEST(DataChecksTest, MapCheckSizesShortPathLabelsAsTheParserDoes) {
    for (const char* text : {"a", "ab", "abc", "abcd", "abcde"}) {
        vln::mapfmt::Unit unit;
        unit.groups.resize(1);
        vln::mapfmt::TextItem t = vln::mapfmt::testing::Text(vln::mapfmt::LabelForm::PathText, 1,
                                                             false, text);
        t.points.push_back({10, 20});
        for (size_t i = 1; i < std::string(text).size() / 2; ++i) t.points.push_back({12, 22});
        unit.groups[0].records.push_back(vln::mapfmt::testing::TextRecord(0xD0, {t}));
        const Bytes plain = vln::mapgen::EncodeUnit(unit);
        ASSERT_TRUE(vln::mapfmt::ParseUnit(plain).ok()) << text;
        EXPECT_TRUE(Passes<CMapDtCheck>(Scrambled(plain))) << text;
        EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(Cut(plain, 1)))) << text;
    }
}

TEST(DataChecksTest, MapCheckRefusesDamage) {
    const Bytes plain = PlainMapUnit();
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(Cut(plain, 1))));
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(Plus(plain, {0}))));
    Bytes moreRecords = plain;
    moreRecords[5] = 3;  // the record counts promise type bytes the unit does not have
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(moreRecords)));
    Bytes longCount = plain;
    longCount[9 + 10] = 0x7F;  // the two-byte item's count runs past the end
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(longCount)));
    Bytes groups = plain;
    groups[4] = 200;
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(groups)));
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled({1, 2, 3, 4})));
    EXPECT_FALSE(CMapDtCheck().Check(nullptr, 0));
}

TEST(DataChecksTest, MapPoiCheckAcceptsAPoiSection) {
    const Bytes plain = PlainMapUnit();
    EXPECT_TRUE(Passes<CMapPOIDtCheck>(Scrambled(plain)));
    // A record with a one-byte length, one with a two-byte length, then the end byte.
    const Bytes poi = {0x05, 0x04, 0xAA, 0xBB, 0x85, 0x00, 0x05, 0xCC, 0xDD, 0x00};
    EXPECT_TRUE(Passes<CMapPOIDtCheck>(Scrambled(Plus(plain, poi))));
    EXPECT_FALSE(Passes<CMapDtCheck>(Scrambled(Plus(plain, poi))));
}

TEST(DataChecksTest, MapPoiCheckRefusesDamage) {
    const Bytes plain = PlainMapUnit();
    const Bytes poi = {0x05, 0x04, 0xAA, 0xBB, 0x85, 0x00, 0x05, 0xCC, 0xDD, 0x00};
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(Scrambled(Cut(Plus(plain, poi), 1))));     // no end byte
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(Scrambled(Plus(plain, Plus(poi, {0})))));  // bytes after it
    Bytes overrun = Plus(plain, poi);
    overrun[plain.size() + 6] = 0x40;  // the second record's length passes the end
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(Scrambled(overrun)));
    Bytes tiny = Plus(plain, poi);
    tiny[plain.size() + 1] = 1;  // a length shorter than the record's own header
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(Scrambled(tiny)));
    EXPECT_FALSE(Passes<CMapPOIDtCheck>(Scrambled(Cut(plain, 2))));
}

// Width class 1; two records: the first with two coordinate entries and one name, the last with
// one of each (its name's count has an added byte).
Bytes LandNames() {
    Bytes d = {0, 0, 0, 0, 0x10};
    d.push_back(0x00);  // record flags
    d.push_back(0x02);  // coordinates, b = 2: 3 * 2 + 6 bytes
    d.insert(d.end(), 12, 0x11);
    d.push_back(0xC0);  // last coordinates, two header bytes, b = 1: 9 bytes
    d.push_back(0x01);
    d.insert(d.end(), 9, 0x22);
    d.push_back(0x81);  // last name, n = 1: 3 bytes, then a block of 3 + 2
    d.insert(d.end(), 3, 0x33);
    d.insert(d.end(), {0x01, 0x02, 0x41, 0x42, 0x43});
    d.push_back(0x80);  // last record
    d.push_back(0x80);  // last coordinates, b = 0: 6 bytes
    d.insert(d.end(), 6, 0x44);
    d.push_back(0xA0);  // last name, n = 0 + 1: 3 bytes, then a block of 3
    d.push_back(0x01);
    d.insert(d.end(), 3, 0x55);
    d.insert(d.end(), {0x00, 0x80, 0x00});
    return d;
}

TEST(DataChecksTest, LandNameCheck) {
    const Bytes good = LandNames();
    EXPECT_TRUE(Passes<CLandNameDtCheck>(good));
    EXPECT_FALSE(Passes<CLandNameDtCheck>(Cut(good, 1)));
    EXPECT_FALSE(Passes<CLandNameDtCheck>(Plus(good, {0})));
    Bytes width = good;
    width[4] = 0x30;  // width class 3 does not exist
    EXPECT_FALSE(Passes<CLandNameDtCheck>(width));
    Bytes block = good;
    block[35] = 0x03;  // a text block one byte longer
    EXPECT_FALSE(Passes<CLandNameDtCheck>(block));
    Bytes notLast = good;
    notLast[39] = 0x00;  // no record marked last
    EXPECT_FALSE(Passes<CLandNameDtCheck>(notLast));
    EXPECT_FALSE(Passes<CLandNameDtCheck>(Bytes{0, 0, 0, 0, 0}));
}

Bytes ScaleMask(uint8_t base, uint32_t presence, size_t bitmapBytes) {
    Bytes d = {0x32,
               0x41,
               1,
               2,
               0,
               0,
               0,
               0,
               base,
               0,
               0,
               static_cast<uint8_t>(presence >> 24),
               static_cast<uint8_t>(presence >> 16),
               static_cast<uint8_t>(presence >> 8),
               static_cast<uint8_t>(presence)};
    d.insert(d.end(), bitmapBytes, 0xA5);
    return d;
}

TEST(DataChecksTest, ScaleMaskCheck) {
    // ScaleID 13: bitmap 10 is 8 x 8 cells (8 bytes), bitmap 7 64 x 64 (512), bitmap 13 one cell
    // padded to 4 bytes.
    const uint32_t presence = (1u << 13) | (1u << 10) | (1u << 7);
    EXPECT_TRUE(Passes<CScaleMaskDtCheck>(ScaleMask(13, presence, 524)));
    EXPECT_TRUE(Passes<CScaleMaskDtCheck>(ScaleMask(10, 1u << 4, 512)));
    EXPECT_TRUE(Passes<CScaleMaskDtCheck>(ScaleMask(13, 0, 0)));
    EXPECT_FALSE(Passes<CScaleMaskDtCheck>(ScaleMask(13, presence, 523)));
    EXPECT_FALSE(Passes<CScaleMaskDtCheck>(ScaleMask(13, presence, 525)));
    EXPECT_FALSE(Passes<CScaleMaskDtCheck>(ScaleMask(13, presence | (1u << 4), 524)));
    // A bitmap above the block's own level wraps to a huge side and cannot be there.
    EXPECT_FALSE(Passes<CScaleMaskDtCheck>(ScaleMask(13, 0xFFFFFFFFu, 524)));
    EXPECT_FALSE(Passes<CScaleMaskDtCheck>(Cut(ScaleMask(13, 0, 0), 1)));
}

// One colour, one group of two logos: one with the default 2 x 2 size and texts of 1 and 2
// bytes, one with its own 3 x 1 size; then the 32 closing bytes.
Bytes LogoTable(size_t closing = 32) {
    Bytes d = {0, 0, 1, 2, 2, 1, 0x10, 0x20, 0x30};
    d.insert(d.end(), {0, 2, 1, 2, 0xAA, 0xBB, 0xCC});
    d.insert(d.end(), {0, 0x00, 0x42, 'a', 'b', 'c'});
    d.insert(d.end(), {0x80, 0x03, 0x07, 0x05});  // a run of three, then one pixel
    d.insert(d.end(), {0, 0x20, 0x00, 3, 1});
    d.insert(d.end(), {0x80, 0x00, 0x01, 0x02});  // an escaped 0x80, then two pixels
    d.insert(d.end(), closing, 0xEE);
    return d;
}

TEST(DataChecksTest, LogoTableCheck) {
    EXPECT_TRUE(Passes<CLogoTableDtCheck>(LogoTable()));
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(LogoTable(31)));
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(LogoTable(33)));
    Bytes overshoot = LogoTable();
    overshoot[23] = 0x04;  // a run past the logo's pixels
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(overshoot));
    Bytes colours = LogoTable();
    colours[5] = 0xF0;
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(colours));
    Bytes logos = LogoTable();
    logos[10] = 3;  // a third logo that is not there
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(logos));
    Bytes size = LogoTable();
    size[29] = 200;  // a logo width that needs more pixels than are there
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(size));
    EXPECT_FALSE(Passes<CLogoTableDtCheck>(Bytes{0, 0, 0, 0, 0}));
    EXPECT_TRUE(Passes<CLogoTableDtCheck>(Plus(Bytes{0, 0, 0, 0, 0, 0}, Bytes(32, 0))));
}

Bytes PoiDetails() {
    Bytes d(11, 0);  // header, not the last record
    d.insert(d.end(), {0x01, 2, 'a', 'b', 0x81, 0x00, 0x03, 'x', 'y', 'z', 0x00});
    Bytes last(11, 0);
    last[0] = 1;
    last.insert(last.end(), {0x02, 1, 'c', 0x00});
    return Plus(d, last);
}

TEST(DataChecksTest, PoiDetailCheck) {
    const Bytes good = PoiDetails();
    EXPECT_TRUE(Passes<CPOIDetailDtCheck>(good));
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(Cut(good, 1)));
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(Plus(good, {0})));
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(Cut(good, 15)));  // no record marked last
    Bytes longField = good;
    longField[12] = 0x30;
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(longField));
    Bytes wide = good;
    wide[16] = 0x01;  // the two-byte length 0x0103
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(wide));
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(Bytes(10, 1)));
    EXPECT_FALSE(Passes<CPOIDetailDtCheck>(Bytes{}));
}

}  // namespace
}  // namespace vlnmap
