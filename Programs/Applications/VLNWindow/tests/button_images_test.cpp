// Icon files, overlays, .bmp writing and the plug-in button images with their rebuild rule.
#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "Programs/Applications/VLNWindow/filters/Filters.h"
#include "Programs/Applications/VLNWindow/tests/test_images.h"
#include "Programs/Applications/VLNWindow/util/Fonts.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

using vlnwindow::Dib;
using vlnwindow::MakeRgb;
using vlnwindow_test::IconImageSpec;

// The tests count or compare exact pixels, so these colours must stay distinct from each other and
// from the icon colours, or a label pixel could be mistaken for base or icon.
constexpr vlnwindow::COLORREF kBase = MakeRgb(200, 210, 220);
constexpr vlnwindow::COLORREF kRed = MakeRgb(255, 0, 0);
constexpr vlnwindow::COLORREF kLabel = MakeRgb(75, 75, 75);

// The mask holds one flag per pixel at index y * side + x, with row 0 at the top. It starts all
// false, so the whole square is opaque until a test sets a flag.
IconImageSpec Square(int side, vlnwindow::COLORREF c, uint16_t bits = 24) {
    IconImageSpec s;
    s.width = s.height = side;
    s.bitCount = bits;
    s.colour = c;
    s.mask.assign(static_cast<size_t>(side) * side, false);
    return s;
}

// Overwrites four bytes in place, lowest byte first, as the .ico and .bmp headers store their
// numbers. The string is never grown, so at + 3 must lie inside it.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each bad file is a copy of the good one with a field changed or its end cut off, so a wrong
// answer points at one check. A one-image file has a 6-byte header and a 16-byte entry, which puts
// the image header at offset 22.
TEST(WinIconFile, Checks) {
    const std::string good = vlnwindow_test::MakeIconFile({Square(16, kRed)});
    std::string badReserved = good;
    badReserved[0] = 1;
    std::string badType = good;
    badType[2] = 2;
    std::string outside = good;
    PutU32(outside, 6 + 8, static_cast<uint32_t>(good.size()));  // image size past the end
    std::string wrongSize = good;
    PutU32(wrongSize, 6 + 12 + 8, 34);  // header height 34: rows no longer match the size
    std::string png = good;
    PutU32(png, 22, 0x474E5089);  // a header that is not 40 bytes: skipped
    // The 24 bytes hold the header, one 16-byte entry and 2 bytes more. A count of five needs 6 +
    // 5 * 16 = 86 bytes, so the directory itself must be refused before its entries are read.
    std::string directoryCut = good.substr(0, 24);
    directoryCut[4] = 5;  // five entries do not fit
    // With two entries the first image starts at 6 + 2 * 16 = 38. Only that image gets the foreign
    // header, so the file must stay valid through its second image.
    const std::string pngAndGood = [&] {
        std::string two = vlnwindow_test::MakeIconFile({Square(16, kRed), Square(32, kRed)});
        const uint32_t firstOffset = 6 + 32;
        PutU32(two, firstOffset, 0x474E5089);
        return two;
    }();
    const struct {
        const char* name;
        const std::string& data;
        bool valid;
    } cases[] = {
        {"good", good, true},          {"reserved", badReserved, false}, {"type", badType, false},
        {"outside", outside, false},   {"size", wrongSize, false},       {"only other", png, false},
        {"short", directoryCut, false}, {"other and good", pngAndGood, true},
    };
    for (const auto& c : cases) EXPECT_EQ(vlnwindow::IsValidIconFile(c.data), c.valid) << c.name;
    // One entry ends at byte 22, so this cut leaves a whole directory but a single byte of the
    // image it announces.
    EXPECT_FALSE(vlnwindow::IsValidIconFile(good.substr(0, 23)));
}

// The choice compares width times height with the wanted area, and the result is an index into the
// file's directory. The three areas are 256, 576 and 1024, so 24 x 24 hits index 1 exactly.
TEST(WinIconFile, SelectsTheClosestAreaFirstOnTies) {
    const std::string three = vlnwindow_test::MakeIconFile({Square(16, kRed), Square(24, kRed), Square(32, kRed)});
    EXPECT_EQ(vlnwindow::SelectIconImage(three, 24, 24), 1);
    EXPECT_EQ(vlnwindow::SelectIconImage(three, 16, 16), 0);
    const std::string two = vlnwindow_test::MakeIconFile({Square(32, kRed), Square(16, kRed)});
    EXPECT_EQ(vlnwindow::SelectIconImage(two, 24, 24), 1);  // 256 is nearer 576 than 1024
    // Both images have the same area, so only their order can decide, and the lower index must
    // win.
    const std::string twins = vlnwindow_test::MakeIconFile({Square(16, kRed), Square(16, MakeRgb(0, 0, 9))});
    EXPECT_EQ(vlnwindow::SelectIconImage(twins, 16, 16), 0);

    // The decoder does not scale. Asked for 24 x 24, it hands back the nearest image at its own 32
    // x 32, so callers must take the size from the result.
    Dib only32;
    ASSERT_EQ(vlnwindow::DecodeIconToDIB(vlnwindow_test::MakeIconFile({Square(32, kRed)}), 24, 24, &only32), 0);
    EXPECT_EQ(only32.Width(), 32);
    EXPECT_EQ(only32.Height(), 32);
}

// An .ico stores its rows bottom-up. The masked pixels sit at (0, 0) and (3, 3), while (0, 3) must
// keep the icon colour; a vertical flip would move the first masked pixel there and fail the test.
TEST(WinIconFile, MaskBecomesMagentaAndAlphaBlendsOnBlack) {
    IconImageSpec spec = Square(4, MakeRgb(10, 20, 30));
    spec.mask[0] = true;            // top-left
    spec.mask[3 * 4 + 3] = true;    // bottom-right
    Dib icon;
    ASSERT_EQ(vlnwindow::DecodeIconToDIB(vlnwindow_test::MakeIconFile({spec}), 4, 4, &icon), 0);
    EXPECT_EQ(icon.GetPixel(0, 0), vlnwindow::kMagenta);
    EXPECT_EQ(icon.GetPixel(3, 3), vlnwindow::kMagenta);
    EXPECT_EQ(icon.GetPixel(1, 0), MakeRgb(10, 20, 30));
    EXPECT_EQ(icon.GetPixel(0, 3), MakeRgb(10, 20, 30));

    // With 32 bits the alpha scales each channel towards black: 200 * 128 / 255 = 100.4, 100 gives
    // 50.2 and 50 gives 25.1, which end as 100, 50 and 25.
    IconImageSpec alpha = Square(2, MakeRgb(200, 100, 50), 32);
    alpha.alpha = 128;
    Dib blended;
    ASSERT_EQ(vlnwindow::DecodeIconToDIB(vlnwindow_test::MakeIconFile({alpha}), 2, 2, &blended), 0);
    EXPECT_EQ(blended.GetPixel(1, 1), MakeRgb(100, 50, 25));

    // A failed decode or load must leave the caller's bitmap as it was, so the odd colour 7 has to
    // survive the calls.
    Dib untouched = vlnwindow_test::Solid(1, 1, 7);
    EXPECT_EQ(vlnwindow::DecodeIconToDIB("not an icon file at all, clearly", 16, 16, &untouched), -1);
    EXPECT_EQ(untouched.GetPixel(0, 0), 7u);
    EXPECT_EQ(vlnwindow::LoadIconFileToDIB("/nonexistent/x.ico", 16, 16, &untouched), -1);
}

// At (3, 1) the icon's left column lands on the last column of the 4-wide base and its right
// column falls outside, where it must be dropped and not wrapped to the next row.
TEST(WinOverlay, CopiesAllButMagentaAndClips) {
    Dib base = vlnwindow_test::Solid(4, 3, kBase);
    Dib icon = vlnwindow_test::Solid(2, 2, kRed);
    icon.SetPixel(1, 0, vlnwindow::kMagenta);
    const Dib out = vlnwindow::OverlayBitmap(base, icon, 3, 1);
    EXPECT_EQ(out.Width(), 4);
    EXPECT_EQ(out.GetPixel(3, 1), kRed);
    EXPECT_EQ(out.GetPixel(3, 2), kRed);
    EXPECT_EQ(out.GetPixel(2, 1), kBase);
    EXPECT_EQ(base.GetPixel(3, 1), kBase);  // the base itself is left alone
    // The magenta pixel was clipped away in the first overlay. At (0, 0) it lies inside the base,
    // so this call is the one that shows the base through it.
    const Dib magentaOnTop = vlnwindow::OverlayBitmap(base, icon, 0, 0);
    EXPECT_EQ(magentaOnTop.GetPixel(1, 0), kBase);
    EXPECT_TRUE(vlnwindow::OverlayBitmap(Dib(), icon, 0, 0).IsNull());
}

// Gives each test its own scratch folders, base pictures for the six kinds in plain and important
// form, and an icon file with two images. The resource folder is a setting outside the fixture, so
// TearDown has to reset it or the next test would look in this one's folder.
class WinButtonImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        resources_ = env_.Path("res");
        skin_ = env_.Path("skin");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(resources_, ec));
        ASSERT_TRUE(vfs::CreateDirectories(skin_, ec));
        // Kinds 0 to 2 are the large 62 x 54 buttons and 3 to 5 the small 20 x 18 ones. The
        // important pictures have another colour, so one background pixel tells which set a build
        // used.
        for (int kind = 0; kind < 6; ++kind) {
            const bool large = kind < 3;
            for (bool important : {false, true})
                ASSERT_TRUE(vlnwindow_test::WriteResource(resources_, vlnwindow::ButtonBaseResource(kind, important),
                                                          vlnwindow_test::Solid(large ? 62 : 20, large ? 54 : 18,
                                                                                important ? MakeRgb(250, 230, 200) : kBase)));
        }
        // The builders take base pictures by resource number and find them through this folder, so
        // it must be set before a test builds anything.
        vlnwindow::SetResourceFolder(resources_);
        icon_ = env_.Path("icon.ico");
        // The 24 x 24 image is red with a transparent top-left corner and the 16 x 16 one is blue,
        // so the colour in a finished button shows which image was picked.
        IconImageSpec big = Square(24, kRed);
        big.mask[0] = true;
        ASSERT_TRUE(vlnwindow_test::WriteFile(icon_, vlnwindow_test::MakeIconFile({Square(16, MakeRgb(0, 0, 200)), big})));
    }
    void TearDown() override { vlnwindow::SetResourceFolder(""); }

    // Counts exact matches in rows top to bottom - 1. The caller must keep bottom within the
    // bitmap's height.
    static int CountColour(const Dib& d, vlnwindow::COLORREF c, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < d.Width(); ++x) n += d.GetPixel(x, y) == c;
        return n;
    }
    // A fatal assertion cannot be used in a function that returns a value, so a failed lookup is
    // recorded and the default time is returned.
    static timespec MTime(const std::string& path) {
        vfs::FileInfo info;
        std::error_code ec;
        EXPECT_TRUE(vfs::GetInfo(path, &info, ec));
        return info.mtime;
    }
    // Sets access and modification time alike, in whole seconds, so tests can compare tv_sec
    // exactly. A failed assertion leaves only this helper; the calling test goes on.
    static void SetMTime(const std::string& path, time_t when) {
        utimbuf t{when, when};
        ASSERT_EQ(utime(path.c_str(), &t), 0);
    }

    vln::testing::ScratchUserEnv env_{"vlnwindow-buttons"};
    std::string resources_, skin_, icon_;
};

// The icon is centred across the button: (62 - 24) / 2 = 19 for large kinds and (20 - 16) / 2 = 2
// for small ones. The pressed kinds expect it one pixel further right and down.
TEST_F(WinButtonImages, KindsPlaceTheIconAndTheLabel) {
    const struct {
        int kind;
        int x, y, w, h;
        bool label;
        vlnwindow::COLORREF icon;
    } cases[] = {
        {vlnwindow::kNmlN, 19, 3, 62, 54, true, kRed},
        {vlnwindow::kNmlP, 20, 4, 62, 54, true, kRed},
        // Hover on red: contrast keeps it, the hue shift gives (255, 43, 0), gamma 3.0 lifts 43 to 140.
        {vlnwindow::kNmlH, 19, 3, 62, 54, true, MakeRgb(255, 140, 0)},
        {vlnwindow::kMinN, 2, 1, 20, 18, false, MakeRgb(0, 0, 200)},    // the 16 x 16 image
        {vlnwindow::kMinP, 3, 2, 20, 18, false, MakeRgb(0, 0, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = skin_ + "/kind" + std::to_string(c.kind) + ".bmp";
        ASSERT_EQ(vlnwindow::BuildButtonImage(vlnwindow::ButtonBaseResource(c.kind, false), icon_, u"地図", c.kind, path), 0);
        Dib out;
        ASSERT_TRUE(vlnwindow::LoadBmpFile(path, &out));
        EXPECT_EQ(out.Width(), c.w);
        EXPECT_EQ(out.Height(), c.h);
        // One pixel left of the icon must still be base, which pins the left edge, while the point
        // five pixels in avoids the masked corner.
        EXPECT_EQ(out.GetPixel(c.x - 1, c.y + 5), kBase);
        EXPECT_EQ(out.GetPixel(c.x + 5, c.y + 5), c.icon);
        // Only the large kinds use the image with the masked corner. The base must show there in
        // the hover kind too, so its colour change must not turn the transparent mark into a
        // visible colour.
        if (c.kind < 3) {
            EXPECT_EQ(out.GetPixel(c.x, c.y), kBase);  // the masked pixel
        }
        // The number of label pixels depends on the font, so the test asks only for more than ten.
        // The rows above 30 hold the icon and must have none; the small kinds get the same text
        // and must ignore it.
        const int labelled = CountColour(out, kLabel, 0, out.Height());
        if (c.label) {
            EXPECT_GT(labelled, 10);
            EXPECT_EQ(CountColour(out, kLabel, 0, 30), 0);  // only in the label rows
        } else {
            EXPECT_EQ(labelled, 0);
        }
    }
}

// The codes tell the failed step: -2 for the base picture, -3 for the icon, -5 for the output.
// Each call has good inputs for the steps before the one it wants to fail.
TEST_F(WinButtonImages, FailureCodes) {
    EXPECT_EQ(vlnwindow::BuildButtonImage(999, icon_, u"x", 0, skin_ + "/a.bmp"), -2);
    ASSERT_TRUE(vlnwindow_test::WriteFile(env_.Path("bad.ico"), "garbage"));
    EXPECT_EQ(vlnwindow::BuildButtonImage(369, env_.Path("bad.ico"), u"x", 0, skin_ + "/a.bmp"), -3);
    EXPECT_EQ(vlnwindow::BuildButtonImage(369, icon_, u"x", 0, env_.Path("missing/a.bmp")), -5);
    // The plug-in name becomes part of the file names, so a name with path parts or an empty one
    // is refused with the same code as a failed write.
    EXPECT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "../evil", u"x", skin_, false), -5);
    EXPECT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "", u"x", skin_, false), -5);
    EXPECT_FALSE(vfs::Exists(env_.Path("evil_N.bmp")));
}

// Text that fits loses its blanks, and text that is too wide gets a line break at each blank. A
// single long word has no place to break and stays as it is, even though it is wider than 62.
TEST_F(WinButtonImages, LabelBreaksAtBlanksOnlyWhenTooWide) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 62, 54);
    cairo_t* cr = cairo_create(s);
    EXPECT_EQ(vlnwindow::ButtonLabelText(cr, u"地 図", 62), u"地図");
    EXPECT_EQ(vlnwindow::ButtonLabelText(cr, u"ルート 探索 設定画面", 62), u"ルート\n探索\n設定画面");
    EXPECT_EQ(vlnwindow::ButtonLabelText(cr, u"OneWordThatIsFarTooWide", 62), u"OneWordThatIsFarTooWide");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// An image is kept only while it is newer than both the icon and the module's file. Each stage
// sets the times by hand so that the wanted reason for keeping or rebuilding applies, without
// waiting for the clock.
TEST_F(WinButtonImages, SixImagesRebuiltByTheTimeRule) {
    ASSERT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "Route", u"ルート", skin_, false), 0);
    const char* names[] = {"nml_Route_N.bmp", "nml_Route_P.bmp", "nml_Route_H.bmp",
                           "min_Route_N.bmp", "min_Route_P.bmp", "min_Route_H.bmp"};
    for (const char* n : names) ASSERT_TRUE(vfs::Exists(skin_ + "/" + n)) << n;
    // Images newer than the icon and than the module's file (this test program) are kept.
    const time_t now = time(nullptr);
    SetMTime(icon_, now - 60);
    for (const char* n : names) SetMTime(skin_ + "/" + n, now);
    ASSERT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "Route", u"ルート", skin_, false), 0);
    for (const char* n : names) EXPECT_EQ(MTime(skin_ + "/" + n).tv_sec, now) << n << " was rebuilt";

    // Images older than the module are rebuilt, even with an older icon.
    SetMTime(icon_, 1000);
    // The images are dated after the icon, 2000 against 1000 seconds from the epoch, so the icon
    // gives no reason to rebuild and only the module's age can.
    for (const char* n : names) SetMTime(skin_ + "/" + n, 2000);
    ASSERT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "Route", u"ルート", skin_, false), 0);
    for (const char* n : names) EXPECT_GT(MTime(skin_ + "/" + n).tv_sec, 2000) << n << " was kept";

    // A newer icon rebuilds all six, read-only ones too.
    for (const char* n : names) SetMTime(skin_ + "/" + n, now - 120);
    std::error_code ec;
    // A plain open for writing can fail on a read-only file, so this one checks that the rebuild
    // gets past the flag.
    ASSERT_TRUE(vfs::SetReadOnly(skin_ + "/nml_Route_H.bmp", true, ec));
    SetMTime(icon_, now - 60);
    ASSERT_EQ(vlnwindow::BuildPluginButtonImages(icon_, "Route", u"ルート", skin_, true), 0);
    for (const char* n : names) EXPECT_GT(MTime(skin_ + "/" + n).tv_sec, now - 120) << n << " was kept";
    Dib important;
    ASSERT_TRUE(vlnwindow::LoadBmpFile(skin_ + "/nml_Route_N.bmp", &important));
    // Pixel (1, 1) lies outside the icon, which starts at (19, 3), so it shows the bare base and
    // proves that the important picture was used.
    EXPECT_EQ(important.GetPixel(1, 1), MakeRgb(250, 230, 200));

    // A missing icon fails with the icon code once an image needs building.
    EXPECT_EQ(vlnwindow::BuildPluginButtonImages(env_.Path("none.ico"), "Other", u"x", skin_, false), -3);
}

TEST(WinBitmapFile, WritesAndReadsBack24Bit) {
    vln::testing::ScratchUserEnv env("vlnwindow-bmp");
    // The two set pixels sit at opposite corners with three different channel values, so a reader
    // and writer that disagree on row order or channel order fail the comparison.
    Dib d(3, 2);
    d.SetPixel(0, 0, MakeRgb(1, 2, 3));
    d.SetPixel(2, 1, MakeRgb(250, 128, 7));
    const std::string path = env.Path("x.bmp");
    ASSERT_EQ(vlnwindow::SaveBitmapFile(path, d), 0);
    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(path, &bytes, ec));
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // The pixel data starts after the 14-byte file header and the 40-byte info header. The cast is
    // needed because char may be signed.
    EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 54);
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 24);
    Dib back;
    ASSERT_TRUE(vlnwindow::DecodeBmp(bytes, &back));
    EXPECT_EQ(back.Pixels(), d.Pixels());
    EXPECT_EQ(vlnwindow::SaveBitmapFile(path, Dib()), -1);
    EXPECT_EQ(vlnwindow::SaveBitmapFile(env.Path("no/such/x.bmp"), d), -1);
}

// Each case changes one header field of a valid file. The good file has rows of 12 bytes without
// padding, 54 + 48 = 102 bytes in all, so losing a single byte must already be refused.
TEST(WinBitmapFile, RefusesTruncatedAndOversizedFiles) {
    Dib d = vlnwindow_test::Solid(4, 4, MakeRgb(9, 9, 9));
    const std::string good = vlnwindow::EncodeBmp24(d);
    Dib out;
    ASSERT_TRUE(vlnwindow::DecodeBmp(good, &out));
    EXPECT_FALSE(vlnwindow::DecodeBmp(good.substr(0, good.size() - 1), &out));
    std::string huge = good;
    PutU32(huge, 18, 100000);  // width past the limit
    EXPECT_FALSE(vlnwindow::DecodeBmp(huge, &out));
    std::string offset = good;
    // Added in 32 bits, this offset plus the 48 data bytes wraps round to 32 and would seem to
    // fit, so the bounds check must not overflow.
    PutU32(offset, 10, 0xFFFFFFF0u);
    EXPECT_FALSE(vlnwindow::DecodeBmp(offset, &out));
    std::string rle = good;
    // Offset 30 is the compression field; the decoder takes uncompressed pixels only.
    PutU32(rle, 30, 1);
    EXPECT_FALSE(vlnwindow::DecodeBmp(rle, &out));
    std::string topDown = good;
    // A negative height is legal and means that the rows run from the top down, so -4 must be read
    // as four rows and not as a huge unsigned number.
    PutU32(topDown, 22, static_cast<uint32_t>(-4));
    EXPECT_TRUE(vlnwindow::DecodeBmp(topDown, &out));
}

}  // namespace

namespace {

// The design's font names resolve to the installed metric-compatible families.
TEST(WinFonts, DesignNamesMapToInstalledFamilies) {
    // The layout's description holds the name asked for, so the test loads the font and asks that
    // one for its family, which shows what the name resolved to.
    const struct {
        const char* design;
        const char* installed;
    } cases[] = {{"MS UI Gothic", "IPAPGothic"},
                 {"ＭＳ Ｐゴシック", "IPAPGothic"},
                 {"ＭＳ ゴシック", "IPAGothic"},
                 {"ＭＳ 明朝", "IPAMincho"}};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(s);
    for (const auto& c : cases) {
        PangoLayout* layout = vlnwindow::CreateModuleLayout(cr, c.design, 10);
        PangoFont* font = pango_context_load_font(pango_layout_get_context(layout),
                                                  pango_layout_get_font_description(layout));
        ASSERT_NE(font, nullptr) << c.design;
        PangoFontDescription* described = pango_font_describe(font);
        EXPECT_STREQ(pango_font_description_get_family(described), c.installed) << c.design;
        // The cell (ascent plus descent) is the height asked for.
        PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
        // Pango reports metrics in units of 1/1024 pixel, so the sum is divided by PANGO_SCALE.
        // One pixel of tolerance allows for rounding of ascent and descent.
        const double cell = static_cast<double>(pango_font_metrics_get_ascent(metrics) +
                                                pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
        EXPECT_NEAR(cell, 10.0, 1.0) << c.design;
        // The metrics, the description, the font and the layout each belong to the caller here and
        // need their own release on every turn of the loop.
        pango_font_metrics_unref(metrics);
        pango_font_description_free(described);
        g_object_unref(font);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
