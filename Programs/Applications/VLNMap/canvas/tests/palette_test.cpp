/*
 * Tests palette reading against small files written to a scratch directory, then the assembly of a
 * palette from map and logo colours. The file tests cover good entries, skipped elements,
 * documents with another root and failed loads, and they preset the outputs where it matters
 * whether the reader touched them. The assembly test keeps one palette through several copies, so
 * its later checks depend on the earlier steps.
 */
#include "Programs/Applications/VLNMap/canvas/Palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace vlnmap {
namespace {

class PaletteFileTest : public ::testing::Test {
protected:
    // Binary mode stores the bytes exactly as given, without newline translation. The path is
    // returned as UTF-16 because that is what ReadPaletteFile takes.
    std::u16string Write(const std::string& name, const std::string& bytes) {
        std::filesystem::path p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the test reads it.
        std::ofstream(p, std::ios::binary) << bytes;
        return text::Utf8ToUtf16(p.string());
    }

    // Must stay declared before dir_, whose initialiser calls root() on it; members are
    // initialised in declaration order.
    vln::testing::ScratchUserEnv env_{"vlnmap-palette"};
    std::filesystem::path dir_{env_.root()};
};

TEST_F(PaletteFileTest, ReadsEntriesAndLeavesTheRestBlack) {
    auto path = Write("a.plx",
                      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                      "<colors>\n"
                      "  <color><id>0</id><rgb>#FF8001</rgb></color>\n"
                      "  <color><id>127</id><rgb>#0a0B0c</rgb></color>\n"
                      "  <color><rgb>#112233</rgb><id>200</id></color>\n"
                      "</colors>\n");
    std::vector<ColorRef> colours;
    // An impossible count, so the check below proves that it was written.
    int count = -5;
    ASSERT_EQ(ReadPaletteFile(path, &colours, &count), kPaletteOk);
    ASSERT_EQ(colours.size(), 256u);
    EXPECT_EQ(count, 3);
    // Red sits in the low byte, so #FF8001 reads back as 0x0180FF.
    EXPECT_EQ(colours[0], 0x0180FFu);
    EXPECT_EQ(colours[127], 0x0C0B0Au);
    // This element has rgb before id; the children are found by name, not by position.
    EXPECT_EQ(colours[200], 0x332211u);
    for (size_t i = 0; i < colours.size(); ++i) {
        if (i != 0 && i != 127 && i != 200) {
            EXPECT_EQ(colours[i], 0u) << i;
        }
    }
}

// Each bad element breaks one rule: an id out of range, not a number or too large for 32 bits, a
// missing child, or an rgb without '#', too short or with a non-hexadecimal character. "#0x1020"
// has the right length but fails at the 'x'.
TEST_F(PaletteFileTest, BadElementsAreSkippedButCounted) {
    auto path = Write("b.plx",
                      "<colors>"
                      "<color><id>300</id><rgb>#FFFFFF</rgb></color>"
                      "<color><id>-1</id><rgb>#FFFFFF</rgb></color>"
                      "<color><id>5x</id><rgb>#FFFFFF</rgb></color>"
                      "<color><id>99999999999</id><rgb>#FFFFFF</rgb></color>"
                      "<color><id>6</id></color>"
                      "<color><rgb>#FFFFFF</rgb></color>"
                      "<color><id>7</id><rgb>FFFFFF</rgb></color>"
                      "<color><id>8</id><rgb>#FFFFF</rgb></color>"
                      "<color><id>9</id><rgb>#GG0000</rgb></color>"
                      "<color><id>10</id><rgb>#102030</rgb></color>"
                      "<color><id>10</id><rgb>#405060</rgb></color>"
                      "<color><id>11</id><rgb>#010203 trailing</rgb></color>"
                      "<color><id>12</id><rgb>#0x1020</rgb></color>"
                      "</colors>");
    std::vector<ColorRef> colours;
    int count = 0;
    ASSERT_EQ(ReadPaletteFile(path, &colours, &count), kPaletteOk);
    // All 13 elements count, although only three of them store a colour.
    EXPECT_EQ(count, 13);
    EXPECT_EQ(colours[10], 0x605040u);  // the later element wins
    EXPECT_EQ(colours[11], 0x030201u);  // text after the six digits is ignored
    // The ids 6 to 9 and 12 are valid indices, so a bad rgb that slipped through would show up
    // here.
    for (size_t i = 0; i < colours.size(); ++i) {
        if (i != 10 && i != 11) {
            EXPECT_EQ(colours[i], 0u) << i;
        }
    }
}

// The path is anchored at the root, so neither a color under another root nor a nested colors
// element matches. That is still a successful read, giving a count of 0 and an all-black table.
TEST_F(PaletteFileTest, OtherRootsOrNestedColoursAreNotRead) {
    auto path = Write("c.plx",
                      "<palette><color><id>1</id><rgb>#FFFFFF</rgb></color>"
                      "<colors><color><id>2</id><rgb>#FFFFFF</rgb></color></colors></palette>");
    std::vector<ColorRef> colours;
    int count = -1;
    ASSERT_EQ(ReadPaletteFile(path, &colours, &count), kPaletteOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(colours, std::vector<ColorRef>(256, 0));
}

TEST_F(PaletteFileTest, MissingOrMalformedFileFailsAndLeavesOutputs) {
    std::vector<ColorRef> colours = {1, 2, 3};
    int count = 42;
    // The tags are left unclosed, so the XML is malformed.
    EXPECT_EQ(ReadPaletteFile(Write("d.plx", "<colors><color><id>1</id>"), &colours, &count),
              kPaletteLoadFailed);
    EXPECT_EQ(ReadPaletteFile(text::Utf8ToUtf16((dir_ / "none.plx").string()), &colours, &count),
              kPaletteLoadFailed);
    // An empty file has no root element and counts as malformed too.
    EXPECT_EQ(ReadPaletteFile(Write("e.plx", ""), &colours, &count), kPaletteLoadFailed);
    EXPECT_EQ(colours, (std::vector<ColorRef>{1, 2, 3}));
    EXPECT_EQ(count, 42);
    // The file itself is well formed, so the result can only come from the null check made before
    // loading.
    EXPECT_EQ(ReadPaletteFile(Write("f.plx", "<colors/>"), nullptr, &count), kPaletteNoDocument);
}

TEST(PaletteAssembly, MapAndLogoColoursFillTheirHalves) {
    Palette palette;
    // A non-zero fill shows which entries each copy writes and which it leaves alone.
    palette.fill(0xABCDEF);
    std::vector<ColorRef> file(256, 0);
    file[0] = 0x010101;
    file[127] = 0x7F7F7F;
    file[128] = 0x808080;  // beyond the map colours: not copied
    CopyMapColours(file, &palette);
    EXPECT_EQ(palette[0], 0x010101u);
    EXPECT_EQ(palette[127], 0x7F7F7Fu);
    EXPECT_EQ(palette[128], 0xABCDEFu);

    const ColorRef logo[3] = {0x112233, 0xFF445566, 0x778899};
    CopyLogoColours(logo, 3, &palette);
    EXPECT_EQ(palette[127], 0x7F7F7Fu);
    EXPECT_EQ(palette[128], 0x112233u);
    EXPECT_EQ(palette[129], 0x445566u);  // the high byte is not a colour
    EXPECT_EQ(palette[130], 0x778899u);
    // Entries past the end of the list are cleared to black and do not keep the old fill.
    for (size_t i = 131; i < 256; ++i) EXPECT_EQ(palette[i], 0u) << i;

    // With 300 colours only the first 128 fit, so entry 255 receives many[127].
    std::vector<ColorRef> many(300);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<ColorRef>(i);
    CopyLogoColours(many.data(), many.size(), &palette);
    EXPECT_EQ(palette[128], 0u);
    EXPECT_EQ(palette[255], 127u);

    CopyMapColours({}, &palette);  // a short table leaves the map colours black
    EXPECT_EQ(palette[0], 0u);
    EXPECT_EQ(palette[127], 0u);
    // The logo half from the previous step must survive a copy of map colours.
    EXPECT_EQ(palette[255], 127u);
}

}  // namespace
}  // namespace vlnmap
