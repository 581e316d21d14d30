#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/render/MapDrawer.h"
#include "tools/mapgen/MapAnswers.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap {
namespace {

using namespace vln::mapfmt;
using vln::mapfmt::testing::Line;
using vln::mapfmt::testing::LineRecord;
using vln::mapfmt::testing::PlainSymbol;
using vln::mapfmt::testing::Shield;
using vln::mapfmt::testing::Text;
using vln::mapfmt::testing::TextRecord;

// Every palette index has its own colour, so the canvas shows which index drew a pixel.
Palette DistinctPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i)
        p[static_cast<size_t>(i)] = MakeColorRef(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                 static_cast<uint8_t>((i * 7) & 255));
    return p;
}

// The records in data group 1 (group 0 empty), so a mask without bit 0 draws them without the
// background.
Unit OneGroup(std::vector<Record> records) {
    Unit u;
    u.groups.resize(2);
    u.groups[1].records = std::move(records);
    return u;
}

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        sheet_ = LoadSymbolSheet(std::string(VLN_STAGE_DIR) + "/Resources/VLNMap/MapSymbols.bmp");
        ASSERT_TRUE(sheet_);
    }
    static void TearDownTestSuite() { sheet_.reset(); }

    RenderTest()
        : palette(DistinctPalette()),
          drawer(&styles, &palette, &canvas),
          dc(canvas.Surface(), palette) {
        canvas.SetCanvasPalette(palette);
        drawer.SetSymbolSheet(sheet_);
    }

    // Draws a unit as the data tile of a Magnify-1 picture at the canvas origin.
    void Draw(const Unit& u, int scaleId, uint32_t mask = 0x1FFF, bool twoPass = false,
              ScalingRecord scaling = {}) {
        unit = CVectorIntermediate(0, 0, scaleId, vln::mapgen::EncodeUnit(u));
        drawer.SetCasingForScale(scaleId);
        drawer.SetTwoPass(twoPass);
        drawer.SetPass(0);
        drawer.BeginTile(scaling, &dc, unit, 0, 0, mask);
    }
    int PX(int x) const { return drawer.Tables().X(x); }
    int PY(int y) const { return drawer.Tables().Y(y); }
    uint8_t At(int tx, int ty, int dx = 0, int dy = 0) const {
        return canvas.Pixel(PX(tx) + dx, PY(ty) + dy);
    }
    int Count(uint8_t index, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += canvas.Pixel(x, y) == index;
        return n;
    }

    static std::shared_ptr<const gdi::Bitmap8> sheet_;
    MapStyleTables styles;
    Palette palette;
    MapCanvas canvas;
    CDIBMapDrawer drawer;
    gdi::PaletteDC dc;
    CVectorIntermediate unit;
};
std::shared_ptr<const gdi::Bitmap8> RenderTest::sheet_;

TEST(ScaleTablesTest, FollowTheScalingRecord) {
    ScaleTables t;
    t.Build({1, 1, 1, 1, 3, 1, 320, 240});
    EXPECT_EQ(t.X(255), 320);
    EXPECT_EQ(t.X(-1), -2);  // arithmetic shift rounds down
    EXPECT_EQ(t.Y(0), 240);
    EXPECT_EQ(t.Y(255), 0);
    EXPECT_EQ(t.Y(511), -241);
    EXPECT_EQ(t.S(0), 1);
    EXPECT_EQ(t.S(-3), -9);
    EXPECT_EQ(t.LabelLineHeight(0), 32);
    EXPECT_EQ(t.LabelLineHeight(1), 38);
    EXPECT_EQ(t.LabelLineHeight(2), 48);
    t.Build({6, 1, 6, 1, 5, 1, 320, 240});
    EXPECT_EQ(t.X(255), 1920);
    EXPECT_EQ(t.S(16), 80);
    EXPECT_EQ(t.LabelLineHeight(0), 53);
    EXPECT_EQ(t.LabelLineHeight(2), 80);
}

TEST_F(RenderTest, TablesAreRebuiltForEachTilesOwnScaling) {
    Draw(OneGroup({}), 5, 0, false, {3, 1, 3, 1, 3, 1, 320, 240});
    EXPECT_EQ(drawer.Tables().Y(0), 720);
    Draw(OneGroup({}), 5, 0, false, {3, 1, 6, 1, 3, 1, 320, 240});
    EXPECT_EQ(drawer.Tables().Y(0), 1440);
    EXPECT_EQ(drawer.Tables().X(255), 960);
}

TEST_F(RenderTest, BackgroundAndMissingTilesFillTheTile) {
    Draw(Unit{}, 5, 1);
    EXPECT_EQ(canvas.Pixel(0, 0), styles.areaB[0].fill);
    EXPECT_EQ(canvas.Pixel(959, 719), styles.areaB[0].fill);
    Draw(Unit{}, 1, 1);
    EXPECT_EQ(canvas.Pixel(500, 300), styles.areaA[40].fill);
    drawer.FillMissingTile({}, &dc, 320, 240);
    EXPECT_EQ(canvas.Pixel(319, 239), styles.areaA[40].fill);
    EXPECT_EQ(canvas.Pixel(320, 240), kMissingTileColour);
    // Without bit 0 the background stays.
    canvas.Clear(3);
    Draw(Unit{}, 5, 0x1FFE);
    EXPECT_EQ(canvas.Pixel(10, 10), 3);
}

TEST_F(RenderTest, AreasFillAndOutlineWithoutTheTileBorder) {
    // Entry 23 of table B: fill 0x1F, outline 0x3F. The ring touches the west border.
    Draw(OneGroup({LineRecord(0x40 | 23, {Line(PointEncoding::Absolute,
                                                {{0, 100}, {120, 100}, {120, 200}, {0, 200}})})}),
         5, 0x3);
    EXPECT_EQ(At(60, 150), 0x1F);
    EXPECT_EQ(canvas.Pixel(PX(120), PY(150)), 0x3F);  // the east edge is outlined
    EXPECT_EQ(canvas.Pixel(PX(60), PY(200)), 0x3F);   // so is the north edge
    EXPECT_EQ(canvas.Pixel(PX(0), PY(150)), 0x1F);    // the west edge lies on the border
    EXPECT_EQ(canvas.Pixel(PX(130), PY(150)), styles.areaB[0].fill);
    // A disabled entry draws nothing.
    styles.areaB[23].enabled = 0;
    canvas.Clear(5);
    Draw(OneGroup({LineRecord(0x40 | 23, {Line(PointEncoding::Absolute,
                                                {{0, 100}, {120, 100}, {120, 200}, {0, 200}})})}),
         5, 0x2);
    EXPECT_EQ(At(60, 150), 5);
}

TEST_F(RenderTest, HolesAreOutlinedWithoutTheBridge) {
    // Table A entry 0 (fill 0x48, outline 0x3F) at ScaleID 1: an outer ring and a hole joined
    // through the repeated points (40,40) and (100,100).
    Draw(OneGroup({LineRecord(0x40, {Line(PointEncoding::Absolute,
                                           {{40, 40}, {200, 40}, {200, 200}, {40, 200}, {40, 40},
                                            {100, 100}, {100, 140}, {140, 140}, {140, 100},
                                            {100, 100}})})}),
         1, 0x3);
    EXPECT_EQ(At(60, 60), 0x48);
    EXPECT_EQ(At(120, 120), styles.areaA[40].fill);  // the hole
    EXPECT_EQ(canvas.Pixel(PX(100), PY(120)), 0x3F);  // the hole's outline
    EXPECT_EQ(canvas.Pixel(PX(200), PY(120)), 0x3F);  // the outer outline
    EXPECT_EQ(At(70, 70), 0x48);                      // the bridge is not stroked
}

TEST_F(RenderTest, CasedLinesDrawCasingsThenCores) {
    const Unit road = OneGroup({LineRecord(0x00, {Line(PointEncoding::Absolute, {{20, 128}, {230, 128}})})});
    // ScaleID 5: casing width S[24] / 8 = 9 pixels in 0x37, core S[8] / 8 = 3 pixels in 0x28.
    Draw(road, 5, 0x1FFF, true);
    const int x = PX(120), y = PY(128);
    EXPECT_EQ(canvas.Pixel(x, y), 0x28);
    EXPECT_EQ(canvas.Pixel(x, y + 1), 0x28);
    EXPECT_EQ(canvas.Pixel(x, y + 2), 0x37);
    EXPECT_EQ(canvas.Pixel(x, y - 4), 0x37);
    EXPECT_EQ(canvas.Pixel(x, y + 5), styles.areaB[0].fill);
    // Pass 0 alone draws the casing only.
    Draw(road, 5, 0x1FFF, false);
    EXPECT_EQ(canvas.Pixel(x, y), 0x37);
    // At ScaleID 0-2 every cased line is one pixel wide.
    Draw(road, 1, 0x1FFF, true);
    EXPECT_EQ(canvas.Pixel(x, y), 0x28);
    EXPECT_EQ(canvas.Pixel(x, y + 1), styles.areaA[40].fill);
    EXPECT_EQ(canvas.Pixel(x, y - 1), styles.areaA[40].fill);
}

TEST_F(RenderTest, DashedLinesKeepTheirPhaseAcrossVertices) {
    // Row 0 variant 1 at ScaleID 5: kind 3, one size unit wide; with a size scale of 1 the pen
    // is one pixel and the dash length D = S[2] = 2: dashes and gaps of D + 1 = 3 pixels.
    const ScalingRecord one{1, 1, 1, 1, 1, 1, 320, 240};
    const Unit line = OneGroup({LineRecord(0x28, {Line(PointEncoding::Absolute,
                                                       {{10, 128}, {100, 128}, {200, 128}})})});
    canvas.Clear(0);
    Draw(line, 5, 0x1FFE, false, one);
    const int x0 = PX(10), x1 = PX(100), x2 = PX(200), y = PY(128);
    const uint8_t ink = styles.lineText[0].colour;
    // Step i along the walk is drawn when i % 6 is 5, 0 or 1 (the first dash ends at step 2,
    // each later one spans steps 5k - ... of length 3); the vertex is counted twice.
    for (int x = x0; x <= x1; ++x) {
        const int i = x - x0;
        const bool on = i % 6 == 5 || i % 6 == 0 || i % 6 == 1;
        EXPECT_EQ(canvas.Pixel(x, y) == ink, on) << "step " << i;
    }
    const int n1 = x1 - x0 + 1;
    for (int x = x1 + 3; x < x2 - 3; ++x) {
        const int i = n1 + (x - x1);
        const bool on = i % 6 == 5 || i % 6 == 0 || i % 6 == 1;
        EXPECT_EQ(canvas.Pixel(x, y) == ink, on) << "second segment step " << i;
    }
    // A solid variant draws every pixel.
    canvas.Clear(0);
    Draw(OneGroup({LineRecord(0x20, {Line(PointEncoding::Absolute, {{10, 128}, {100, 128}})})}), 5,
         0x1FFE, false, one);
    EXPECT_EQ(Count(ink, x0, y, x1, y + 1), x1 - x0);
}

TEST_F(RenderTest, PointTextsDrawInTheirClassColour) {
    TextItem t = Text(LabelForm::HorizontalPoint, 1, false, "\x93\x8c\x8b\x9e");  // 東京
    t.anchor = {128, 128};
    Draw(OneGroup({TextRecord(0x80, {t})}), 5, 0x1FFE);
    const int x = PX(128), y = PY(128);
    // Two characters of a 32-pixel font centred on the anchor.
    EXPECT_GT(Count(0x2F, x - 32, y - 16, x + 32, y + 16), 60);
    EXPECT_EQ(Count(0x2F, 0, 0, 960, y - 20), 0);
    EXPECT_EQ(Count(0x2F, x + 34, 0, 960, 720), 0);
    // A vertical text stands in a column one character wide.
    canvas.Clear(0);
    t.form = LabelForm::VerticalPoint;
    Draw(OneGroup({TextRecord(0x90, {t})}), 5, 0x1FFE);
    EXPECT_GT(Count(0x2F, x - 16, y - 32, x + 16, y + 32), 60);
    EXPECT_EQ(Count(0x2F, x + 17, 0, 960, 720), 0);
    EXPECT_EQ(Count(0x2F, 0, 0, x - 17, 720), 0);
}

TEST_F(RenderTest, TextsOfFontGroupZeroAreNotDrawn) {
    TextItem t = Text(LabelForm::HorizontalPoint, 0, false, "\x93\x8c\x8b\x9e");
    t.anchor = {128, 128};
    canvas.Clear(0);
    Draw(OneGroup({TextRecord(0x80, {t})}), 5, 0x1FFE);
    for (int i = 0; i < 256; ++i)
        if (i != 0) {
            EXPECT_EQ(Count(static_cast<uint8_t>(i), 0, 0, 960, 720), 0) << i;
        }
}

TEST_F(RenderTest, SymbolsCopyTheirSheetCell) {
    Record rec;
    rec.type = 0xF0;
    rec.symbols = {PlainSymbol(128, 128, 5)};
    canvas.Clear(0);
    Draw(OneGroup({rec}), 5, 0x1FFE);
    // S[16] = 48 at Magnify 1: the cell is copied one to one, centred on the point.
    const int left = PX(128) - 24, top = PY(128) - 24;
    int mismatches = 0, drawn = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const uint8_t v = sheet_->At(5 * 48 + x, y);
            const uint8_t want = v == 255 ? 0 : v;
            mismatches += canvas.Pixel(left + x, top + y) != want;
            drawn += v != 255;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(drawn, 500);
    // Switched off: nothing.
    styles.symbolSwitch[5] = 0;
    canvas.Clear(0);
    Draw(OneGroup({rec}), 5, 0x1FFE);
    EXPECT_EQ(Count(0x01, 0, 0, 960, 720), 0);
}

TEST_F(RenderTest, SymbolLabelsNeedTheirSymbolSwitch) {
    TextItem t = Text(LabelForm::HorizontalSymbolLabel, 1, false, "\x93\x8c");
    t.anchor = {128, 128};
    t.offset_dx = 4;
    t.symbol = 10;
    const Unit u = OneGroup({TextRecord(0xA0, {t})});
    canvas.Clear(0);
    Draw(u, 5, 0x1FFE);
    EXPECT_GT(Count(0x2F, 0, 0, 960, 720), 20);
    EXPECT_GT(Count(0x01, 0, 0, 960, 720), 20);  // the symbol's outline
    styles.symbolSwitch[10] = 0;
    canvas.Clear(0);
    Draw(u, 5, 0x1FFE);
    EXPECT_EQ(Count(0x2F, 0, 0, 960, 720), 0);
    EXPECT_EQ(Count(0x01, 0, 0, 960, 720), 0);
}

TEST_F(RenderTest, LeaderLinesFrameClassFifteenLabels) {
    // Class 15 carries the leader flag; the label point lies right of the symbol, so the
    // leader underlines the text and leads back to the anchor.
    TextItem t = Text(LabelForm::HorizontalSymbolLabel, 1, false, "\x93\x8c");
    t.anchor = {128, 100};
    t.offset_dx = 7;
    t.offset_dy = -7;  // south: the text stands below the anchor
    t.symbol = 10;
    canvas.Clear(0);
    Draw(OneGroup({TextRecord(0xAF, {t})}), 5, 0x1FFE);
    EXPECT_GT(Count(0x33, 0, 0, 960, 720), 20);  // class 15 text colour
    EXPECT_GT(Count(0x01, PX(128) + 30, 0, 960, 720), 20);  // the leader, right of the symbol
}

TEST_F(RenderTest, ShieldsShowTheirNumberOnTheShieldCells) {
    Record rec;
    rec.type = 0xF0;
    rec.symbols = {Shield(128, 128, 0, 7)};
    canvas.Clear(0);
    Draw(OneGroup({rec}), 5, 0x1FFE);
    const int x = PX(128), y = PY(128);
    EXPECT_GT(Count(0x43, x - 48, y - 48, x + 48, y + 48), 1000);
    const int inside = Count(7, x - 20, y - 20, x + 20, y + 20);
    EXPECT_GT(inside, 30);  // the digit
    // A number above 99 uses the wide cells.
    rec.symbols = {Shield(128, 128, 0, 123)};
    canvas.Clear(0);
    Draw(OneGroup({rec}), 5, 0x1FFE);
    EXPECT_GT(Count(0x43, x - 48, y - 48, x - 36, y + 48), 100);
    // With the shield switch off nothing is drawn.
    styles.display.shields = 0;
    canvas.Clear(0);
    Draw(OneGroup({rec}), 5, 0x1FFE);
    EXPECT_EQ(Count(0x43, 0, 0, 960, 720), 0);
}

TEST_F(RenderTest, DirectedTextsPointingWestAreWrittenBackwards) {
    // "○□" drawn eastwards (direction 0) and westwards (code 90, 180 degrees): characters stand
    // 11/8 line heights apart around the anchor, and the westward text is written from its
    // last character, so both show "○" on the left.
    auto leftHalf = [&](const char* text, int code) {
        TextItem t = Text(LabelForm::Directed, 1, false, text);
        t.anchor = {128, 128};
        t.direction_code = static_cast<uint8_t>(code);
        canvas.Clear(0);
        Draw(OneGroup({TextRecord(0xC0, {t})}), 5, 0x1FFE);
        std::vector<uint8_t> pixels;
        for (int y = PY(128) - 24; y < PY(128) + 24; ++y)
            for (int x = PX(128) - 48; x < PX(128); ++x) pixels.push_back(canvas.Pixel(x, y));
        return pixels;
    };
    const std::vector<uint8_t> east = leftHalf("\x81\x9b\x81\xa0", 0);
    EXPECT_EQ(leftHalf("\x81\x9b\x81\xa0", 90), east);
    EXPECT_NE(leftHalf("\x81\xa0\x81\x9b", 0), east);  // "□○" differs on the left
    EXPECT_GT(std::count(east.begin(), east.end(), 0x2F), 40);
}

TEST_F(RenderTest, TrailerSymbolsAndLogos) {
    Unit u = OneGroup({});
    TrailerBlock variants;
    variants.kind = kBlockVariantSymbols;
    SymbolRun run;
    run.header = 1 << 5 | 0;  // variant 1: colour 0x45, symbol cell 208
    run.points = {{60, 60}};
    variants.runs = {run};
    TrailerBlock logos;
    logos.kind = kBlockLogos;
    logos.logo_word = 0x8001;
    logos.logos = {{static_cast<uint16_t>(200 * 900 * 32 / 255), static_cast<uint16_t>(50 * 600 * 32 / 255), 3, 4}};
    u.trailer = {variants, logos};
    vln::mapgen::LogoTableSpec spec;
    spec.palette = {{10, 20, 30}, {40, 50, 60}};
    vln::mapgen::LogoGenreSpec genre;
    genre.code = 3;
    vln::mapgen::LogoSpec logo;
    logo.code = 4;
    logo.pixels.assign(16 * 16, 1);
    logo.pixels[0] = 255;
    genre.logos = {logo};
    spec.genres = {genre};
    const std::vector<uint8_t> table = vln::mapgen::EncodeLogoTable(spec);
    CLogoTable logoTable;
    ASSERT_EQ(logoTable.LoadLogoTable(table.data(), table.size(), nullptr), kLogoTableOk);
    drawer.SetLogoTable(&logoTable);
    canvas.Clear(0);
    Draw(u, 5, 0xFFFFFFFF);  // ScaleID 5: tiles of 32 grid units
    EXPECT_GT(Count(0x45, PX(60) - 24, PY(60) - 24, PX(60) + 24, PY(60) + 24), 200);
    // Logo pixel value 1 goes to palette index 129; S[16] = 48 pixels square.
    EXPECT_EQ(Count(129, 0, 0, 960, 720), 48 * 48 - 9);
    EXPECT_EQ(At(200, 50), 129);
    // A genre pair the logo table does not hold draws nothing.
    u.trailer[1].logos[0].small_genre = 5;
    canvas.Clear(0);
    Draw(u, 5, 0xFFFFFFFF);
    EXPECT_EQ(Count(129, 0, 0, 960, 720), 0);
    u.trailer[1].logos[0].small_genre = 4;
    // Switched off, neither is drawn.
    styles.display.variantSymbols = 0;
    styles.display.logos = 0;
    canvas.Clear(0);
    Draw(u, 5, 0xFFFFFFFF);
    EXPECT_EQ(Count(0x45, 0, 0, 960, 720), 0);
    EXPECT_EQ(Count(129, 0, 0, 960, 720), 0);
}

}  // namespace
}  // namespace vlnmap
