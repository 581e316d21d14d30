/*
 * Checks the artwork in two places. The files stored in the source folder must equal the
 * generator's output byte for byte, and the staged copies must load through the program's own
 * readers with the expected colours and cells. After a change to the drawing code the first test
 * fails until the stored files are written again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "Programs/Applications/VLNMap/data/gen/MapArt.h"
#include "platform/text/codepage.h"

namespace vlnmap {
namespace {

// A file that cannot be opened gives an empty string, so the comparison fails instead of the test
// stopping.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kData = VLN_TEST_SOURCE_DIR;

// The stored files are exactly what the generator makes, so they can be made again.
TEST(MapArtTest, StoredFilesMatchTheGenerator) {
    // Uses the same arguments as artgen, since the bytes have to match its output.
    const std::vector<uint8_t> sheet = gdi::WriteBmp8(art::SymbolSheet(), true);
    EXPECT_EQ(ReadAll(kData + "/MapSymbols.bmp"), std::string(sheet.begin(), sheet.end()));
    for (const art::PaletteFile& p : art::Palettes())
        EXPECT_EQ(ReadAll(kData + "/Palettes/" + p.name), art::PaletteXml(p.colours)) << p.name;
}

TEST(MapArtTest, StagedPalettesReadBackWithEveryMapColour) {
    for (const art::PaletteFile& p : art::Palettes()) {
        std::vector<ColorRef> colours;
        int count = 0;
        const std::string path = std::string(VLN_STAGE_DIR) + "/Palettes/" + p.name;
        ASSERT_EQ(ReadPaletteFile(text::Utf8ToUtf16(path), &colours, &count), kPaletteOk) << path;
        EXPECT_EQ(count, 128);
        for (int i = 0; i < 128; ++i) EXPECT_EQ(colours[static_cast<size_t>(i)], p.colours[static_cast<size_t>(i)]);
    }
}

TEST(MapArtTest, TheStagedSheetHasTheCellsTheDrawerUses) {
    gdi::Bitmap8 sheet;
    ASSERT_TRUE(gdi::LoadBmp8(std::string(VLN_STAGE_DIR) + "/Resources/VLNMap/MapSymbols.bmp", &sheet));
    // The size is asserted first so that the cell lookups below stay inside the sheet.
    ASSERT_EQ(sheet.width, 768);
    ASSERT_EQ(sheet.height, 768);
    // Looks only for the presence of an index somewhere in the cell, not for a shape.
    auto cellHas = [&](int cell, uint8_t value) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (sheet.At((cell % 16) * 48 + x, (cell / 16) * 48 + y) == value) return true;
        return false;
    };
    EXPECT_EQ(sheet.At(0, 0), 255);  // cell corners are transparent
    EXPECT_TRUE(cellHas(0, 0x3A));
    EXPECT_TRUE(cellHas(176, 0x43));  // shield, kind 0
    EXPECT_TRUE(cellHas(180, 0x3C));  // shield, kinds 1-3
    EXPECT_TRUE(cellHas(208, 62));    // variant symbols carry the variable colour
    EXPECT_TRUE(cellHas(240, 0x3E));  // fixed symbol
    // 0x01 is the outline colour of the ordinary symbols, so its absence shows that this cell was
    // left undrawn.
    EXPECT_FALSE(cellHas(250, 0x01));
}

}  // namespace
}  // namespace vlnmap
