/*
 * Checks face resolution, metrics, glyph bitmaps and the sharing of fonts against real font files.
 * The fixture installs the staged configuration before its tests resolve a face, and the expected
 * names and sizes depend on the fonts found there. The last two tests stand outside the fixture
 * because they need no font.
 */
#include <gtest/gtest.h>


#include <string>

#include "platform/gdi/font.h"

namespace gdi {
namespace {

class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
};

struct FaceCase {
    const char16_t* face;
    const char* family;
};

TEST_F(FontTest, SystemFaceNamesMapOntoTheIpaFonts) {
    const FaceCase cases[] = {{u"ＭＳ ゴシック", "IPAGothic"},
                              {u"ＭＳ Ｐゴシック", "IPAPGothic"},
                              {u"MS UI Gothic", "IPAPGothic"},
                              {u"ＭＳ 明朝", "IPAMincho"}};
    for (const FaceCase& c : cases) {
        std::string file, family;
        ASSERT_TRUE(ResolveFace(c.face, &file, &family));
        EXPECT_EQ(family, c.family) << file;
    }
}

TEST_F(FontTest, MetricsComeFromTheEmSizeAndTheHheaTable) {
    auto font = CreateFont({-32, 0, 200, u"ＭＳ ゴシック"});
    ASSERT_TRUE(font);
    EXPECT_EQ(font->EmPixels(), 32);
    // IPAGothic: hhea ascender 1802, descender -246 on a 2048 em.
    EXPECT_EQ(font->Ascent(), 28);
    // At 32 pixels the ascender is 1802 * 32 / 2048 = 28.16 and the descender 246 * 32 / 2048 =
    // 3.84, so both are rounded to the nearest pixel.
    EXPECT_EQ(font->Descent(), 4);
    // A positive height is the cell height.
    auto cell = CreateFont({64, 0, 400, u"ＭＳ ゴシック"});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Height(), 64);
}

TEST_F(FontTest, GlyphsAreMonochromeAndFullWidthCharactersAdvanceOneEm) {
    auto font = CreateFont({-24, 0, 400, u"ＭＳ ゴシック"});
    ASSERT_TRUE(font);
    const Glyph& kanji = font->GetGlyph(U'東');
    EXPECT_EQ(kanji.advance, 24);
    EXPECT_GT(kanji.width, 10);
    int set = 0;
    // Bits hold one byte per pixel, 0 or 1, so their sum is the number of set pixels.
    for (uint8_t b : kanji.bits) {
        EXPECT_LE(b, 1);
        set += b;
    }
    EXPECT_GT(set, 20);
    EXPECT_EQ(font->GetGlyph(U'A').advance, 12);  // half width
    // The reference taken above must stay valid while other glyphs are loaded, since the same
    // address is expected after the lookup of another character.
    EXPECT_EQ(&font->GetGlyph(U'東'), &kanji);   // cached
    // 24 + 24 + 12 = 60.
    EXPECT_EQ(font->Extent(U"東京A").cx, 60);
}

TEST_F(FontTest, WidthAndWeightChangeTheGlyphs) {
    auto narrow = CreateFont({-42, 15, 700, u"ＭＳ ゴシック"});
    auto normal = CreateFont({-42, 0, 400, u"ＭＳ ゴシック"});
    ASSERT_TRUE(narrow && normal);
    EXPECT_LT(narrow->GetGlyph(U'7').advance, normal->GetGlyph(U'7').advance);
    // The narrow font is bold as well, so weight is compared on a font that differs from the
    // normal one in weight alone.
    auto bold = CreateFont({-42, 0, 700, u"ＭＳ ゴシック"});
    int a = 0, b = 0;
    for (uint8_t v : normal->GetGlyph(U'7').bits) a += v;
    for (uint8_t v : bold->GetGlyph(U'7').bits) b += v;
    EXPECT_GT(b, a);
}

TEST_F(FontTest, EqualRequestsShareOneFont) {
    auto a = CreateFont({-20, 0, 200, u"ＭＳ ゴシック"});
    auto b = CreateFont({-20, 0, 400, u"ＭＳ ゴシック"});  // both drawn without emboldening
    auto c = CreateFont({-21, 0, 200, u"ＭＳ ゴシック"});
    ASSERT_TRUE(a && b && c);
    // Sharing means the same object, not merely equal metrics, hence the comparison of pointers.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
}

TEST(FontConfigTest, AMissingConfigurationFileIsRefused) {
    EXPECT_FALSE(SetFontConfigFile("/nonexistent/fonts.conf"));
}

TEST(CodePointTest, PairsSurrogates) {
    EXPECT_EQ(ToCodePoints(u"a\U0001F600b"), U"a\U0001F600b");
    // The high surrogate has no partner before the terminating 0, so it becomes U+FFFD instead of
    // being dropped.
    const char16_t lone[] = {u'x', 0xD800, 0};
    EXPECT_EQ(ToCodePoints(lone), U"x\uFFFD");
}

}  // namespace
}  // namespace gdi
