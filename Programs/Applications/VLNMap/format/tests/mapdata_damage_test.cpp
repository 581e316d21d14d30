// Damaged units: truncated at every length, wrong counts and lengths, random bytes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "tools/mapgen/MapEncoder.h"

namespace vln::mapfmt {
namespace {

using mapgen::EncodeUnit;

// A unit may end after its records or after any whole trailer block; cut anywhere else it is
// refused, and the parser never reads past the cut.
void CheckEveryTruncation(const Unit& unit) {
    const std::vector<uint8_t> full = EncodeUnit(unit);
    std::vector<std::pair<size_t, Unit>> whole;
    for (size_t blocks = 0; blocks <= unit.trailer.size(); ++blocks) {
        Unit prefix = unit;
        prefix.trailer.resize(blocks);
        prefix.trailer_end.reset();
        whole.emplace_back(EncodeUnit(prefix).size(), prefix);
    }
    for (size_t len = 0; len < full.size(); ++len) {
        // A copy of exactly len bytes, so that the sanitizer sees any read past the cut.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + len);
        const ParseResult res = ParseUnit(cut);
        const Unit* expected = nullptr;
        for (const auto& [size, u] : whole)
            if (size == len) expected = &u;
        if (expected != nullptr) {
            ASSERT_TRUE(res.ok()) << len << ": " << res.error.Describe();
            EXPECT_EQ(*res.unit, *expected) << len;
        } else {
            ASSERT_FALSE(res.ok()) << "accepted a unit cut at " << len;
            EXPECT_NE(res.error.code, ParseErrorCode::None);
            EXPECT_LE(res.error.offset, len);
        }
    }
}

TEST(MapDataDamage, SmallUnitTruncatedAtEveryLength) { CheckEveryTruncation(testing::SmallUnit()); }

TEST(MapDataDamage, FullUnitTruncatedAtEveryLength) { CheckEveryTruncation(testing::FullUnit()); }

TEST(MapDataDamage, ErrorsNameTheFault) {
    const std::vector<uint8_t> full = EncodeUnit(testing::SmallUnit());
    auto code_at = [&](size_t len) {
        return ParseUnit(std::span<const uint8_t>(full.data(), len)).error.code;
    };
    EXPECT_EQ(code_at(4), ParseErrorCode::NoHeader);
    EXPECT_EQ(code_at(5), ParseErrorCode::TruncatedCounts);
    EXPECT_EQ(code_at(6), ParseErrorCode::TruncatedTypes);
    EXPECT_EQ(code_at(10), ParseErrorCode::TruncatedRecord);
    EXPECT_EQ(code_at(full.size() - 1), ParseErrorCode::TruncatedBlock);
}

TEST(MapDataDamage, WrongCountsAreRefused) {
    const std::vector<uint8_t> good = EncodeUnit(testing::SmallUnit());
    ASSERT_TRUE(ParseUnit(good).ok());

    // More groups than the unit holds counts and types for.
    std::vector<uint8_t> bad = good;
    bad[4] = 255;
    EXPECT_FALSE(ParseUnit(bad).ok());

    // A record count above what the bodies hold: the extra record runs into the trailer and
    // then past the end.
    bad = good;
    bad[5] = 200;
    EXPECT_FALSE(ParseUnit(bad).ok());

    // Every single-byte change of the record count is either refused or parsed within bounds.
    for (int v = 0; v < 256; ++v) {
        bad = good;
        bad[5] = static_cast<uint8_t>(v);
        (void)ParseUnit(bad);
    }
}

TEST(MapDataDamage, BadBlockLengthsAreRefused) {
    const std::vector<uint8_t> base = {0, 0, 0, 0, 1, 1, 0xF0, 0x80, 0, 0};
    struct Case {
        std::vector<uint8_t> trailer;
        ParseErrorCode code;
    };
    const Case cases[] = {
        {{0x09, 0x01}, ParseErrorCode::BadBlockLength},        // shorter than its header
        {{0x89, 0x00, 0x02}, ParseErrorCode::BadBlockLength},  // long form shorter than 3
        {{0x09, 0x05, 1, 2}, ParseErrorCode::TruncatedBlock},  // content past the end
        {{0x89, 0x01}, ParseErrorCode::TruncatedBlock},        // long length cut
        {{0x09}, ParseErrorCode::TruncatedBlock},              // length missing
        // Logo count word promises two entries, the block holds one.
        {{kBlockLogos, 10, 0x80, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         ParseErrorCode::BlockOverrun},
        // A point run without its last-point flag runs past the block.
        {{kBlockFixedSymbols, 5, 0x80, 0x01, 0x02, 0x80, 0x02}, ParseErrorCode::BlockOverrun},
        // Header bytes without the closing flag.
        {{kBlockVariantSymbols, 4, 0x01, 0x02, 0x80, 0x00}, ParseErrorCode::BlockOverrun},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> u = base;
        u.insert(u.end(), c.trailer.begin(), c.trailer.end());
        const ParseResult res = ParseUnit(u);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error.code, c.code) << res.error.Describe();
        EXPECT_EQ(res.error.offset, base.size());
    }
}

TEST(MapDataDamage, FuzzEntryTakesArbitraryBytes) {
    EXPECT_EQ(ParseUnitForFuzzing(nullptr, 0), 0);
    const std::vector<uint8_t> good = mapgen::EncodeScrambledUnit(testing::FullUnit());
    uint32_t state = 99;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int flips = 0; flips < 4; ++flips) {
            state = state * 1103515245u + 12345u;
            bytes[(state >> 8) % bytes.size()] ^= static_cast<uint8_t>(state >> 24 | 1);
        }
        state = state * 1103515245u + 12345u;
        bytes.resize((state >> 8) % (bytes.size() + 1));
        EXPECT_EQ(ParseUnitForFuzzing(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
}  // namespace vln::mapfmt
