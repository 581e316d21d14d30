// Units written by the encoder, scrambled, descrambled and parsed give back what was written.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "tools/mapgen/MapEncoder.h"

namespace vln::mapfmt {
namespace {

using mapgen::EncodeScrambledUnit;
using mapgen::EncodeUnit;

// EXPECT lets the test run on after a failed parse, since ASSERT cannot be used in a function that
// returns a value. The empty Unit returned then makes the caller's comparison fail as well, and
// res.unit is not dereferenced.
Unit ParseOrFail(const std::vector<uint8_t>& bytes) {
    ParseResult res = ParseUnit(bytes);
    EXPECT_TRUE(res.ok()) << res.error.Describe();
    return res.ok() ? *res.unit : Unit{};
}

TEST(MapDataRoundTrip, EveryRecordItemAndBlockForm) {
    const Unit unit = testing::FullUnit();
    const std::vector<uint8_t> plain = EncodeUnit(unit);
    std::vector<uint8_t> wire = EncodeScrambledUnit(unit);
    ASSERT_EQ(wire.size(), plain.size());
    // A scrambler and descrambler that both did nothing would pass the checks below, so the wire
    // bytes must first differ from the plain ones.
    EXPECT_NE(wire, plain);
    DescrambleMapData(wire.data(), wire.size());
    ASSERT_EQ(wire, plain);

    const Unit back = ParseOrFail(wire);
    // Sizes are asserted before the loops, which index both units with one counter; a shorter
    // result would otherwise be read past its end.
    ASSERT_EQ(back.groups.size(), unit.groups.size());
    for (size_t g = 0; g < unit.groups.size(); ++g) {
        ASSERT_EQ(back.groups[g].records.size(), unit.groups[g].records.size()) << g;
        for (size_t r = 0; r < unit.groups[g].records.size(); ++r)
            EXPECT_EQ(back.groups[g].records[r], unit.groups[g].records[r])
                << "group " << g << " record " << r;
    }
    ASSERT_EQ(back.trailer.size(), unit.trailer.size());
    for (size_t b = 0; b < unit.trailer.size(); ++b)
        EXPECT_EQ(back.trailer[b], unit.trailer[b]) << "block " << b;
    EXPECT_EQ(back, unit);
    // Trailer blocks are numbered on from the record groups. With 3 groups, block 0 is group 3 and
    // the last of the 7 blocks, block 6, is group 9.
    EXPECT_EQ(back.BlockGroup(0), 3u);
    EXPECT_EQ(back.BlockGroup(6), 9u);
}

TEST(MapDataRoundTrip, EndsAfterRecordsOrAtTrailerEnd) {
    Unit unit = testing::SmallUnit();
    unit.trailer.clear();
    EXPECT_EQ(ParseOrFail(EncodeUnit(unit)), unit);

    for (uint8_t end : {uint8_t{0x00}, uint8_t{0x80}}) {
        unit.trailer_end = end;
        std::vector<uint8_t> bytes = EncodeUnit(unit);
        // Whatever follows the end byte is not read.
        bytes.push_back(0x05);
        EXPECT_EQ(ParseOrFail(bytes), unit);
    }
}

TEST(MapDataRoundTrip, EmptyUnitReadsNoTrailer) {
    Unit unit;
    unit.seeds = {9, 8, 7, 6};
    std::vector<uint8_t> bytes = EncodeUnit(unit);
    // Four seed bytes and a group count of zero.
    ASSERT_EQ(bytes.size(), 5u);
    bytes.insert(bytes.end(), {0x09, 0xFF, 0x01});  // would be a broken block
    const Unit back = ParseOrFail(bytes);
    EXPECT_TRUE(back.Empty());
    EXPECT_TRUE(back.trailer.empty());
    EXPECT_EQ(back, unit);
}

TEST(MapDataRoundTrip, EncoderRefusesWhatTheLayoutCannotHold) {
    using testing::Line;
    using testing::LineRecord;
    // Each case below replaces the unit's only record, so a refusal can come only from the one
    // rule that record breaks.
    auto refused = [](const Unit& u) { EXPECT_THROW(EncodeUnit(u), mapgen::EncodeError); };
    Unit u;
    u.groups.resize(1);
    u.groups[0].records = {LineRecord(0x00, {Line(PointEncoding::DeltaPairs, {{0, 0}, {8, 0}})})};
    refused(u);  // delta above 7
    // The stored count is the number of points minus two: 18 points need 16, while 17 would still
    // fit as 15.
    u.groups[0].records = {LineRecord(0x00, {Line(PointEncoding::Absolute, testing::Zigzag(18))})};
    refused(u);  // short count above 15
    u.groups[0].records = {LineRecord(0x00, {Line(PointEncoding::Absolute, {{0, 0}})})};
    refused(u);  // fewer than two points
    // The end of a record is marked by a flag in its last item, so a record with no items has
    // nowhere to put it.
    u.groups[0].records = {LineRecord(0x40, {})};
    refused(u);  // record without items
    // With K set, a path holds one point for two bytes of text: 4 / 2 = 2.
    TextItem t = testing::Text(LabelForm::PathText, 1, true, "abcd");
    t.points = {{0, 0}};
    u.groups[0].records = {testing::TextRecord(0xD0, {t})};
    refused(u);  // path needs two points
}

}  // namespace
}  // namespace vln::mapfmt
