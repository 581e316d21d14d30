/*
 * Checks the run decoder for logo pixels, the loading and lookup of a CLogoTable, and the flags
 * that mask symbol switches. The loading tests build a table's bytes with the helpers of
 * logo_samples.h, load them and look at the result code, the lookups and Loaded(). Pixels are
 * handed over top row first, CLogo keeps them bottom row first in padded rows, and MakeLogoImage
 * maps their indices through the palette. Failed loads are also checked for what they leave
 * behind, in the table and in the caller's flags.
 */
#include <gtest/gtest.h>

#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/logos/tests/logo_samples.h"

namespace vlnmap {
namespace {

using testing::Bytes;

// One decoder case: count is the number of pixels wanted, used the number of input bytes consumed,
// which is 0 when the data is refused.
struct RunCase {
    Bytes input;
    std::size_t count;
    Bytes expected;  // empty: refused
    std::size_t used;
};

// Only 0x80 is a mark; 0x81 and 0xFF stand for themselves. A mark followed by 0 is one literal
// 0x80, otherwise a count and a value follow. So 05 80 02 FF 80 00 gives 05, FF FF and 80: four
// pixels from six bytes.
TEST(LogoRuns, DecodesTheVectors) {
    const RunCase cases[] = {
        {{0x01, 0x02, 0x7F, 0x81}, 4, {0x01, 0x02, 0x7F, 0x81}, 4},
        {{0x80, 0x00}, 1, {0x80}, 2},
        {{0x80, 0x03, 0x07}, 3, {0x07, 0x07, 0x07}, 3},
        {{0x05, 0x80, 0x02, 0xFF, 0x80, 0x00}, 4, {0x05, 0xFF, 0xFF, 0x80}, 6},
        {{0x80, 0x02, 0x80, 0x09}, 3, {0x80, 0x80, 0x09}, 4},
        // trailing bytes after the last pixel are not read
        {{0x01, 0x02, 0x03}, 2, {0x01, 0x02}, 2},
    };
    for (const RunCase& c : cases) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(DecodeLogoRuns(c.input.data(), c.input.size(), c.count, &out), c.used);
        EXPECT_EQ(out, c.expected);
    }
}

// A run has to fit in the pixels still open: after one pixel of four, a run of four would make
// five. The return value 0 is a clear refusal because a good decode of one or more pixels consumes
// at least one byte.
TEST(LogoRuns, RefusesRunsPastTheImageAndShortData) {
    const RunCase cases[] = {
        {{0x80, 0x05, 0x01}, 4, {}, 0},        // run longer than the image
        {{0x01, 0x80, 0x04, 0x01}, 4, {}, 0},  // run passes the end by one
        {{0x01, 0x02}, 3, {}, 0},              // too few pixels
        {{0x80}, 1, {}, 0},                    // mark without count
        {{0x80, 0x02}, 2, {}, 0},              // run without value
    };
    for (const RunCase& c : cases) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(DecodeLogoRuns(c.input.data(), c.input.size(), c.count, &out), 0u);
    }
}

TEST(LogoTable, StartsWithCodesBelow200On) {
    CLogoTable table;
    EXPECT_FALSE(table.Loaded());
    for (int i = 0; i < kSymbolCount; ++i) EXPECT_EQ(table.MasterFlags()[i], i < 200) << i;
}

// The code is byte * 8 plus the bit's distance from bit 7: byte 1 with 0x40 is 8 + 1 = 9, and byte
// 5 with 0x81 is 40 and 47.
TEST(LogoTable, SymbolFlagBitsRunFromBit7) {
    struct FlagCase {
        std::size_t byte;
        std::uint8_t value;
        std::vector<int> on;
    };
    const FlagCase cases[] = {
        {0, 0x80, {0}}, {0, 0x01, {7}}, {1, 0x40, {9}}, {31, 0x01, {255}}, {5, 0x81, {40, 47}},
    };
    for (const FlagCase& c : cases) {
        Bytes flags(32, 0);
        flags[c.byte] = c.value;
        const Bytes data = testing::Table(
            2, 1, {1, 2, 3},
            {testing::LargeGenre(1, "", "", {testing::SmallGenre(1, "", "", {0, 0})})}, flags);
        CLogoTable table;
        SymbolFlags out{};
        ASSERT_EQ(table.LoadLogoTable(data.data(), data.size(), &out), kLogoTableOk);
        SymbolFlags expected{};
        for (int code : c.on) expected[static_cast<std::size_t>(code)] = true;
        EXPECT_EQ(out, expected);
        // The loaded flags replace the starting mask outright; none of the codes below 200 stays
        // on unless the table sets it.
        EXPECT_EQ(table.MasterFlags(), expected);
    }
}

TEST(LogoTable, LoadsGenresLogosAndPalette) {
    const Bytes data = testing::GoodTable();
    CLogoTable table;
    SymbolFlags flags{};
    ASSERT_EQ(table.LoadLogoTable(data.data(), data.size(), &flags), kLogoTableOk);
    EXPECT_TRUE(table.Loaded());
    EXPECT_TRUE(flags[0] && flags[1] && !flags[2]);
    ASSERT_EQ(table.Colours().size(), 3u);
    EXPECT_EQ(table.Colours()[1], MakeColorRef(40, 50, 60));
    EXPECT_EQ(table.GenreCount(), 2u);

    std::string name;
    EXPECT_TRUE(table.GetLargeGenreName(20, &name));
    EXPECT_EQ(name, "Shop");
    EXPECT_TRUE(table.GetSmallGenreName(10, 2, &name));
    EXPECT_EQ(name, "Bar");
    EXPECT_FALSE(table.GetLargeGenreName(11, &name));
    EXPECT_FALSE(table.GetSmallGenreName(20, 1, &name));
    // Large genre 20 exists but has no small genre 1, so the name lookup and the logo lookup both
    // fail.
    EXPECT_EQ(table.FindLogo(20, 1), nullptr);

    const CLogo* cafe = table.FindLogo(10, 1);
    ASSERT_NE(cafe, nullptr);
    EXPECT_EQ(cafe->Width(), 3);
    EXPECT_EQ(cafe->Height(), 2);
    EXPECT_EQ(cafe->Stride(), 4u);
    EXPECT_EQ(cafe->text, "c2");
    // With a stride of 4 and the bottom row first, (2, 0) is byte 1 * 4 + 2 = 6 of Pixels() and
    // (1, 1) is byte 1. Column 3 would land on a padding byte holding 0, but it is outside the
    // width and answers the transparent index instead.
    EXPECT_EQ(cafe->IndexAt(2, 0), 0x02);
    EXPECT_EQ(cafe->IndexAt(1, 1), 0x80);
    EXPECT_EQ(cafe->IndexAt(3, 0), kLogoTransparentIndex);
    // bottom row first, each row padded to 4 bytes
    EXPECT_EQ(cafe->Pixels(), (Bytes{0xFF, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00}));
    const CLogo* bar = table.FindLogo(10, 2);
    ASSERT_NE(bar, nullptr);
    // Logos of one table can differ in size: this one is 1 x 1 beside the 3 x 2 logo above.
    EXPECT_EQ(bar->Width(), 1);
    EXPECT_EQ(bar->Height(), 1);
}

// Image rows count from the top, unlike the stored pixels. The palette has three colours, so
// indices 0 to 2 are looked up, 255 gets the fixed transparent colour and other indices past the
// palette become 0.
TEST(LogoTable, ImageUsesPaletteAndTransparentColour) {
    const Bytes data = testing::GoodTable();
    CLogoTable table;
    ASSERT_EQ(table.LoadLogoTable(data.data(), data.size(), nullptr), kLogoTableOk);
    LogoImage image;
    EXPECT_FALSE(table.MakeLogoImage(10, 9, &image));
    ASSERT_TRUE(table.MakeLogoImage(10, 1, &image));
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.At(0, 0), MakeColorRef(10, 20, 30));
    EXPECT_EQ(image.At(2, 0), MakeColorRef(70, 80, 90));
    EXPECT_EQ(image.At(0, 1), MakeColorRef(1, 1, 1));  // index 255
    EXPECT_EQ(image.At(1, 1), 0u);                     // index 0x80, past the palette
    EXPECT_EQ(image.At(2, 1), MakeColorRef(10, 20, 30));
}

// Each case has one fault, except the one that shows which check comes first. SmallGenre's
// trailing numbers give a logo its own width and height, so a zero there fails even though the
// table's size is good.
TEST(LogoTable, HeaderAndGenreFaultsAnswerTheirCodes) {
    using namespace testing;
    const Bytes logo = SmallGenre(1, "", "", {0, 0});
    const Bytes genre = LargeGenre(1, "", "", {logo});
    struct FaultCase {
        Bytes data;
        int expected;
    };
    const FaultCase cases[] = {
        {Table(2, 1, {1, 2, 3}, {}, Flags()), kLogoTableNoGenres},
        {Table(0, 1, {1, 2, 3}, {genre}, Flags()), kLogoTableZeroSize},
        {Table(2, 0, {1, 2, 3}, {genre}, Flags()), kLogoTableZeroSize},
        {Table(2, 1, {}, {genre}, Flags()), kLogoTableNoColours},
        {Table(0, 0, {}, {}, Flags()), kLogoTableNoGenres},  // genres checked first
        {Table(2, 1, {1, 2, 3}, {LargeGenre(1, "", "", {})}, Flags()), kLogoTableEmptyGenre},
        {Table(2, 1, {1, 2, 3}, {LargeGenre(1, "", "", {SmallGenre(1, "", "", {0}, 0, 1, true)})},
               Flags()),
         kLogoTableZeroSize},
        {Table(2, 1, {1, 2, 3}, {LargeGenre(1, "", "", {SmallGenre(1, "", "", {0}, 1, 0, true)})},
               Flags()),
         kLogoTableZeroSize},
        {Table(2, 1, {1, 2, 3}, {LargeGenre(1, "", "", {SmallGenre(1, "", "", {0x80, 3, 0})})},
               Flags()),
         kLogoTableDamaged},  // a run past the 2 x 1 image
        {Bytes{0, 0, 1, 2, 1}, kLogoTableDamaged},
    };
    for (const FaultCase& c : cases) {
        CLogoTable table;
        SymbolFlags flags{};
        EXPECT_EQ(table.LoadLogoTable(c.data.data(), c.data.size(), &flags), c.expected);
        EXPECT_FALSE(table.Loaded());
        // A refused table must not touch the caller's flags.
        EXPECT_EQ(flags, SymbolFlags{});
    }
}

// A genre is added only once all its logos are read. The second logo of genre 8 has width 0, so
// its good first logo is dropped with it, while genre 7 can still be found. A lookup that succeeds
// therefore does not prove that the load did; Loaded() does.
TEST(LogoTable, GenresBeforeAFaultStay) {
    using namespace testing;
    const Bytes data =
        Table(2, 1, {1, 2, 3},
              {LargeGenre(7, "A", "", {SmallGenre(1, "", "", {0, 0})}),
               LargeGenre(8, "B", "",
                          {SmallGenre(1, "", "", {0, 0}), SmallGenre(2, "", "", {0}, 0, 5, true)})},
              Flags());
    CLogoTable table;
    EXPECT_EQ(table.LoadLogoTable(data.data(), data.size(), nullptr), kLogoTableZeroSize);
    EXPECT_EQ(table.GenreCount(), 1u);
    EXPECT_NE(table.FindLogo(7, 1), nullptr);
    EXPECT_EQ(table.FindLogo(8, 1), nullptr);
    EXPECT_FALSE(table.Loaded());
}

// Unlike logo details, a table has no point before its end where it may stop. Size 0 is passed
// with a null pointer and counts as damaged too.
TEST(LogoTable, EveryShortenedTableIsRefused) {
    const Bytes data = testing::GoodTable();
    for (std::size_t size = 0; size < data.size(); ++size) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        CLogoTable table;
        EXPECT_EQ(table.LoadLogoTable(part.empty() ? nullptr : part.data(), part.size(), nullptr),
                  kLogoTableDamaged)
            << size;
        EXPECT_FALSE(table.Loaded());
    }
}

TEST(LogoTable, ReloadReplacesTheOldTable) {
    const Bytes data = testing::GoodTable();
    CLogoTable table;
    ASSERT_EQ(table.LoadLogoTable(data.data(), data.size(), nullptr), kLogoTableOk);
    const Bytes other = testing::Table(
        1, 1, {9, 9, 9}, {testing::LargeGenre(3, "", "", {testing::SmallGenre(4, "", "", {0})})},
        testing::Flags());
    ASSERT_EQ(table.LoadLogoTable(other.data(), other.size(), nullptr), kLogoTableOk);
    // Genre 10 came from the first table, so finding it would mean that the two tables were
    // merged.
    EXPECT_EQ(table.FindLogo(10, 1), nullptr);
    EXPECT_NE(table.FindLogo(3, 4), nullptr);
    EXPECT_EQ(table.Colours().size(), 1u);
}

// A 2 x 2 logo takes exactly four values. After a refusal it holds no pixels, and reading one
// gives the transparent index rather than reaching into an empty buffer.
TEST(LogoTable, LogoRefusesPixelsOfTheWrongCount) {
    CLogo logo(2, 2);
    EXPECT_FALSE(logo.SetPixelsFromTop({1, 2, 3}));
    EXPECT_TRUE(logo.Pixels().empty());
    EXPECT_EQ(logo.IndexAt(0, 0), kLogoTransparentIndex);
    EXPECT_TRUE(logo.SetPixelsFromTop({1, 2, 3, 4}));
    EXPECT_EQ(logo.IndexAt(0, 1), 3);
}

// The flags are copied to the master, and each switch stays on only where its flag is on too.
// Switch 0 is turned off; switch 2 stays off, as a set flag does not turn a switch on.
TEST(LogoTable, MasterFlagsTurnSwitchesOff) {
    SymbolFlags flags{}, master{}, switches{};
    flags[1] = flags[2] = true;
    switches[0] = switches[1] = true;
    ApplyMasterFlags(flags, &master, &switches);
    EXPECT_EQ(master, flags);
    EXPECT_FALSE(switches[0]);
    EXPECT_TRUE(switches[1]);
    EXPECT_FALSE(switches[2]);
}

}  // namespace
}  // namespace vlnmap
