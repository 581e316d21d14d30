// The bitmap helpers: composing, masks, blending and fading at the edges of their targets,
// packed rows, .bmp files, and icon files made by icotool read back as gdk-pixbuf reads them.
#include "Programs/Applications/VLNBookmark/bitmap/BitmapHelpers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/dib/Dib.h"
#include "platform/gdi/font.h"
#include "platform/testing/scratch_folder.h"
#include "vln_bookmark_test_resources.h"

namespace vlnbookmark {
namespace {

// The tests paint small pictures in a few known colours, run one helper on them and read single
// pixels back, so each expectation can be worked out by hand. Plain tests build their pictures in
// memory. FadeTest first loads a font, because fading depends on measured text, and IconFileTest
// first saves a PNG that an external tool turns into icons. Those icons are judged by a second
// decoder instead of by fixed values. Throughout, a helper returns 0 when it has done its work and
// a negative number when it refuses its input.
constexpr gdi::ColorRef kRed = gdi::Rgb(255, 0, 0);
constexpr gdi::ColorRef kBlue = gdi::Rgb(0, 0, 255);
constexpr gdi::ColorRef kWhite = gdi::Rgb(255, 255, 255);

// Every pixel starts as c, so a test sets only the pixels that must differ, and another colour
// found later came from the helper under test.
Dib Filled(int32_t w, int32_t h, gdi::ColorRef c) {
    Dib d;
    d.Create(w, h, c);
    return d;
}

// Binary mode keeps the bytes exact. A file that can't be opened gives an empty string, so callers
// check the size before they index into it.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BitmapHelpers, ComposeClipsTheOverlayAndSkipsTheKeyColour) {
    const Dib base = Filled(4, 4, kWhite);
    Dib overlay = Filled(3, 3, kRed);
    // The key pixel is the overlay's centre, so that shifting the overlay by -1, -1 puts it on the
    // base's corner.
    overlay.SetPixel(1, 1, kKeyColour);
    Dib out;
    // The first two places leave the overlay touching the base in one corner pixel or none, the
    // third is far to the left, and at 2147483647 adding the overlay's width of 3 would overflow
    // an int32_t. Each of them still counts as success.
    for (auto [x, y] : {std::pair{-2, -2}, {3, 3}, {-100000, 5}, {2147483647, 0}})
        ASSERT_EQ(ComposeKeyedBitmap(base, overlay, x, y, &out), 0);
    // At -1, -1 overlay pixel (1, 1) lands on base (0, 0) and overlay (2, 1) on base (1, 0). The 3
    // x 3 overlay then ends at base (1, 1), so (2, 2) keeps the base's white.
    ASSERT_EQ(ComposeKeyedBitmap(base, overlay, -1, -1, &out), 0);
    EXPECT_EQ(out.GetPixel(0, 0), kWhite);  // the overlay's key pixel
    EXPECT_EQ(out.GetPixel(1, 0), kRed);
    EXPECT_EQ(out.GetPixel(2, 2), kWhite);
    EXPECT_EQ(base.GetPixel(1, 0), kWhite);  // the base is copied, not changed
    // A base without pixels is refused, unlike an overlay that merely misses the base.
    EXPECT_EQ(ComposeKeyedBitmap(Dib{}, overlay, 0, 0, &out), -1);
}

TEST(BitmapHelpers, KeyColourFromMaskOnlyWhereBothHavePixels) {
    Dib image = Filled(3, 2, kRed);
    // The mask is wider but shorter than the image, so the two share only the three pixels of row
    // 0. Zero in the mask means the image pixel is kept.
    Dib mask = Filled(5, 1, 0);
    mask.SetPixel(1, 0, gdi::Rgb(0, 0, 1));  // first byte (blue) non-zero
    mask.SetPixel(2, 0, gdi::Rgb(255, 255, 0));  // blue zero: not transparent
    // Column 4 doesn't exist in the 3-pixel-wide image. Writing it without a width check would
    // spill past the row.
    mask.SetPixel(4, 0, kWhite);
    SetKeyColourFromMask(&image, mask);
    EXPECT_EQ(image.GetPixel(0, 0), kRed);
    EXPECT_EQ(image.GetPixel(1, 0), kKeyColour);
    EXPECT_EQ(image.GetPixel(2, 0), kRed);
    // Row 1 has no mask row above it and so keeps its colour.
    EXPECT_EQ(image.GetPixel(1, 1), kRed);
}

TEST(BitmapHelpers, BlendWeightsAndWhitePixels) {
    Dib icon = Filled(32, 32, gdi::Rgb(0, 160, 32));
    // One white pixel in the corner tests the rule that white is skipped at each weight, even the
    // full one.
    icon.SetPixel(0, 0, kWhite);
    struct Case {
        // The icon's share in sixteenths; the background gets the rest. At 8 the red is (0 * 8 +
        // 200 * 8) / 16 = 100, the green (160 * 8 + 40 * 8) / 16 = 100 and the blue (32 * 8 + 96 *
        // 8) / 16 = 64. Values outside 0 to 16 act as the nearest end, so 99 gives the icon and -5
        // the background.
        int32_t weight;
        gdi::ColorRef expected;
    } cases[] = {
        {16, gdi::Rgb(0, 160, 32)},
        {0, gdi::Rgb(200, 40, 96)},
        {8, gdi::Rgb(100, 100, 64)},
        {99, gdi::Rgb(0, 160, 32)},
        {-5, gdi::Rgb(200, 40, 96)},
    };
    for (const Case& c : cases) {
        // Blending changes the device in place, so each weight starts on a fresh one.
        gdi::ImageDC dc(40, 40, gdi::Rgb(200, 40, 96));
        ASSERT_EQ(BlendIcon32(&dc, 4, 4, icon, c.weight), 0);
        // With the icon placed at (4, 4), device pixel (5, 5) shows icon pixel (1, 1), (4, 4)
        // shows the white corner, and (3, 3) lies just outside.
        EXPECT_EQ(dc.Pixel(5, 5), c.expected) << c.weight;
        EXPECT_EQ(dc.Pixel(4, 4), gdi::Rgb(200, 40, 96)) << "white never changes the background";
        EXPECT_EQ(dc.Pixel(3, 3), gdi::Rgb(200, 40, 96));
    }
    // Partly or wholly off the device: only its pixels change.
    gdi::ImageDC dc(10, 10, kBlue);
    // Icon columns 20 to 31 fall on the device from x = 0, and its rows start at y = 5. Pixel (0,
    // 9) is therefore icon pixel (20, 4), while (0, 4) is one row above the icon.
    EXPECT_EQ(BlendIcon32(&dc, -20, 5, icon, 16), 0);
    EXPECT_EQ(dc.Pixel(0, 9), gdi::Rgb(0, 160, 32));
    EXPECT_EQ(dc.Pixel(0, 4), kBlue);
    EXPECT_EQ(BlendIcon32(&dc, 100000, -100000, icon, 16), 0);
    // Only a missing device is an error here; an icon wholly off the device was a success.
    EXPECT_EQ(BlendIcon32(nullptr, 0, 0, icon, 16), -1);
}

// Supplies the font the text tests share. A failed assertion in SetUp keeps the test body from
// running, so the bodies use font_ without checking it.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The font configuration is set before the font is created, so that the face is looked up
        // among the staged fonts and the text measures don't depend on what the machine has
        // installed.
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        gdi::LogFont log;
        log.height = 12;
        log.face = u"ＭＳ ゴシック";
        font_ = gdi::CreateFont(log);
        ASSERT_TRUE(font_);
    }
    // The same font goes to each device, so pictures compared pixel by pixel can't differ because
    // of the face or size.
    std::shared_ptr<gdi::Font> font_;
};

// Three devices get the same text: plain by a direct DrawText, full through the fade at weight 16,
// and none at weight 0. The first serves as the reference for the second.
TEST_F(FadeTest, FullWeightLeavesTheTextAndZeroWeightTurnsItsRectangleWhite) {
    const gdi::ColorRef background = gdi::Rgb(40, 80, 120);
    const gdi::Rect rect{10, 10, 150, 30};
    gdi::ImageDC plain(160, 40, background);
    plain.SelectFont(font_);
    plain.SetTextColor(kRed);
    // DrawText takes a pointer to a changeable rectangle, so it gets a copy and rect stays the
    // same for the later calls.
    gdi::Rect at = rect;
    plain.DrawText(u"ABC 東京", &at, gdi::kDtCenter | gdi::kDtSingleLine);

    gdi::ImageDC full(160, 40, background);
    full.SelectFont(font_);
    full.SetTextColor(kRed);
    ASSERT_EQ(DrawFadedText(&full, u"ABC 東京", rect, gdi::kDtCenter | gdi::kDtSingleLine, 16), 0);
    int textPixels = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(full.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
            // Counting the pure red pixels shows that text was really drawn. Without it, two blank
            // devices would also compare equal.
            textPixels += plain.Pixel(x, y) == kRed;
        }
    EXPECT_GT(textPixels, 20);

    gdi::ImageDC none(160, 40, background);
    none.SelectFont(font_);
    none.SetTextColor(kRed);
    ASSERT_EQ(DrawFadedText(&none, u"ABC 東京", rect, gdi::kDtCenter | gdi::kDtSingleLine, 0), 0);
    int white = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            // At weight 0 only two colours may occur: white inside the faded box and the untouched
            // background around it.
            if (none.Pixel(x, y) == kWhite) ++white;
            else EXPECT_EQ(none.Pixel(x, y), background) << x << "," << y;
            EXPECT_NE(none.Pixel(x, y), kRed);
        }
    // A lower bound is enough, since the exact box size depends on the font's measures.
    EXPECT_GT(white, 100);
    // The faded box is the measured text centred in the rectangle: the corners stay.
    EXPECT_EQ(none.Pixel(10, 10), background);
}

TEST_F(FadeTest, TextOnABitmapIsDrawnTransparentlyAtItsPlace) {
    Dib dib = Filled(60, 20, kWhite);
    ASSERT_EQ(DrawBitmapText(&dib, u"AB東", 4, 2, kRed), 0);
    int red = 0, left = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const gdi::ColorRef c = dib.GetPixel(x, y);
            // A third colour would mean blended glyph edges, which would no longer match an exact
            // colour test on the bitmap.
            EXPECT_TRUE(c == kRed || c == kWhite) << x << "," << y;
            red += c == kRed;
            // The text starts at x = 4, so a red pixel in columns 0 to 3 would mean the position
            // was ignored.
            if (c == kRed && x < 4) ++left;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(left, 0);
    // Off the picture nothing is drawn, and nothing fails.
    ASSERT_EQ(DrawBitmapText(&dib, u"AB", 1000, -1000, kBlue), 0);
    Dib empty;
    // A bitmap without pixels is an error, whereas a position outside a real bitmap is not.
    EXPECT_EQ(DrawBitmapText(&empty, u"A", 0, 0), -1);
}

TEST_F(FadeTest, LongTextsFadeOnlyWithinTheScratchAreaAndOffTheDevice) {
    // The background is black so that faded pixels, which turn white at weight 0, stand out from
    // untouched ones.
    gdi::ImageDC dc(600, 40, gdi::Rgb(0, 0, 0));
    dc.SelectFont(font_);
    // Sixty wide letters make the text longer than the 256 columns that the fade covers.
    const std::u16string text(60, u'W');
    ASSERT_EQ(DrawFadedText(&dc, text, {0, 0, 600, 40}, gdi::kDtSingleLine, 0), 0);
    // Column 255 is the last one faded and 256 is untouched, though both the rectangle and the
    // text go on. Row 16 is also left alone.
    EXPECT_EQ(dc.Pixel(255, 0), kWhite);
    EXPECT_EQ(dc.Pixel(256, 0), gdi::Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(0, 16), gdi::Rgb(0, 0, 0));
    EXPECT_EQ(DrawFadedText(&dc, text, {-1000, -1000, -900, -990}, gdi::kDtSingleLine, 0), 0);
    // The rectangle starts inside the 600 x 40 device and ends beyond its right and lower edges,
    // with a weight between the two ends.
    EXPECT_EQ(DrawFadedText(&dc, text, {590, 35, 800, 60}, gdi::kDtCenter, 3), 0);
}

TEST(BitmapHelpers, BmpFilesHaveTheirBitsAt54AndReadBack) {
    vln::testing::ScratchFolder scratch("bmbmp");
    Dib dib = Filled(5, 3, kBlue);
    // One red pixel in the top right corner fixes the orientation: a file written upside down or
    // mirrored would bring it back somewhere else.
    dib.SetPixel(4, 0, kRed);
    const std::string path = scratch.Path("out.bmp");
    ASSERT_EQ(WriteBmpFile(path, dib), 0);
    const std::string bytes = ReadBytes(path);
    // Stops the test before bytes[10] is read from a file that is too short.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Byte 10 is the low byte of the header field that tells where the pixel bits begin.
    EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 54);
    // Five pixels of three bytes make 15, padded to a multiple of four: 16 bytes a row. Three rows
    // give 48 and the whole file 102 bytes.
    EXPECT_EQ(bytes.size(), 54u + 16 * 3);
    vlnwindow::Dib back;
    // The file is read by another module's decoder, so a mistake shared by a writer and its own
    // reader can't hide.
    ASSERT_TRUE(vlnwindow::DecodeBmp(bytes, &back));
    EXPECT_EQ(back.GetPixel(4, 0), vlnwindow::MakeRgb(255, 0, 0));
    EXPECT_EQ(back.GetPixel(0, 2), vlnwindow::MakeRgb(0, 0, 255));
    // A missing folder is not created; the write just fails.
    EXPECT_EQ(WriteBmpFile(scratch.Path("none/out.bmp"), dib), -1);
    EXPECT_EQ(WriteBmpFile(path, Dib{}), -1);
}

TEST(BitmapHelpers, PackedRowsThroughTheColourTable) {
    // The length is given because the literal holds zero bytes, at the first of which a string
    // built from the pointer alone would end. Its 12 bytes are three entries of four, which the
    // checks below expect as red, blue and green.
    const std::string table("\x00\x00\xFF\x00" "\xFF\x00\x00\x00" "\x00\xFF\x00\x00", 12);
    // Each case packs the same indexes, 0 and 1 below and 1 and 2 above, with the leftmost pixel
    // in the highest bits. At 2 bits the upper row's 0x60 starts 01 10, so entries 1 and 2, blue
    // and green.
    struct Case {
        int32_t bits;
        std::string rows;  // bottom row first, 4-byte padded
    } cases[] = {
        {1, std::string("\x40\0\0\0" "\x80\0\0\0", 8)},
        {2, std::string("\x10\0\0\0" "\x60\0\0\0", 8)},
        {4, std::string("\x01\0\0\0" "\x12\0\0\0", 8)},
        {8, std::string("\x00\x01\0\0" "\x01\x02\0\0", 8)},
    };
    for (const Case& c : cases) {
        Dib out;
        ASSERT_EQ(PalettedBitsToDib(2, 2, c.bits, c.rows, table, &out), 0) << c.bits;
        // Top row (the second in the bits), then the bottom row.
        EXPECT_EQ(out.GetPixel(0, 1), kRed) << c.bits;
        EXPECT_EQ(out.GetPixel(1, 1), kBlue) << c.bits;
        EXPECT_EQ(out.GetPixel(0, 0), kBlue) << c.bits;
        // One bit can't express index 2, so that case stores 0 in this place and expects red.
        EXPECT_EQ(out.GetPixel(1, 0), c.bits == 1 ? kRed : gdi::Rgb(0, 255, 0)) << c.bits;
    }
    Dib out;
    // Index 7 is beyond the three entries. The call still succeeds, so an incomplete colour table
    // doesn't stop a picture from loading.
    EXPECT_EQ(PalettedBitsToDib(2, 2, 8, std::string("\x07\x07\0\0\x07\x07\0\0", 8), table, &out), 0);
    EXPECT_EQ(out.GetPixel(0, 0), 0u);  // past the table: black
    // The buffer has the right size for 24 bits, two padded rows of 8 bytes, yet its 0xFF bytes
    // are not taken as colours: the call returns 0 and the pixel is black.
    EXPECT_EQ(PalettedBitsToDib(2, 2, 24, std::string(16, '\xFF'), table, &out), 0);
    EXPECT_EQ(out.GetPixel(1, 1), 0u);
    // Two rows of 4 bytes need 8, so 7 is one too few. The next two calls have a width of zero and
    // one far too large for the bytes given.
    EXPECT_EQ(PalettedBitsToDib(2, 2, 8, std::string(7, '\0'), table, &out), -1);
    EXPECT_EQ(PalettedBitsToDib(0, 2, 8, std::string(8, '\0'), table, &out), -1);
    EXPECT_EQ(PalettedBitsToDib(100000, 2, 8, std::string(8, '\0'), table, &out), -1);
}

// Icon files made by icotool from a 16 x 16 picture: red on the left, blue on the right, the
// top-left 4 x 4 corner transparent.
class IconFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        // Rows may be padded, so a row's start is found from the stride and not from 16 * 4.
        const int stride = gdk_pixbuf_get_rowstride(pb);
        guchar* px = gdk_pixbuf_get_pixels(pb);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                guchar* p = px + y * stride + x * 4;
                p[0] = x < 8 ? 255 : 0;
                p[1] = 0;
                p[2] = x < 8 ? 0 : 255;
                // Only the alpha differs in the corner; its pixels stay red. A reader that ignored
                // transparency would show red there instead of the key colour.
                p[3] = (x < 4 && y < 4) ? 0 : 255;
            }
        png_ = scratch_.Path("in.png");
        // The last null ends the list of save options, and the one before it asks for no error
        // details.
        ASSERT_TRUE(gdk_pixbuf_save(pb, png_.c_str(), "png", nullptr, nullptr));
        g_object_unref(pb);
    }

    // icotool -c <args> -o <name> <entries>; entries default to the picture as a bitmap entry.
    std::string MakeIcon(const std::string& args, const std::string& name,
                         std::string entries = {}) {
        // Callers choose the name, so a test can keep several icons side by side in the scratch
        // folder.
        const std::string out = scratch_.Path(name);
        // The quotes make the shell take the path as one word. Callers that pass their own entries
        // have to quote them in the same way.
        if (entries.empty()) entries = "'" + png_ + "'";
        const std::string command = "icotool -c " + args + " -o '" + out + "' " + entries;
        // EXPECT is used because ASSERT can't leave a function that returns a value. If the tool
        // fails, the path is returned anyway and the caller's own checks fail next.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // Compares a keyed picture with what gdk-pixbuf reads from the file.
    static void ExpectPixbufPixels(const std::string& icon, const Dib& keyed) {
        GError* error = nullptr;
        GdkPixbuf* pb = gdk_pixbuf_new_from_file(icon.c_str(), &error);
        ASSERT_TRUE(pb) << (error ? error->message : "");
        // The sizes must agree before the loops, which walk the pixbuf's memory by the keyed
        // picture's width and height. A failed ASSERT leaves only this function; the calling test
        // goes on.
        ASSERT_EQ(gdk_pixbuf_get_width(pb), keyed.width);
        ASSERT_EQ(gdk_pixbuf_get_height(pb), keyed.height);
        const int stride = gdk_pixbuf_get_rowstride(pb);
        // The pixbuf may have three or four channels, and this count is also the step from one
        // pixel to the next.
        const int channels = gdk_pixbuf_get_n_channels(pb);
        const guchar* px = gdk_pixbuf_get_pixels(pb);
        for (int y = 0; y < keyed.height; ++y)
            for (int x = 0; x < keyed.width; ++x) {
                const guchar* p = px + y * stride + x * channels;
                // Alpha below 128 counts as transparent, and then the key colour is expected
                // whatever colour the pixbuf holds there.
                const bool clear = channels == 4 && p[3] < 128;
                const gdi::ColorRef expected = clear ? kKeyColour : gdi::Rgb(p[0], p[1], p[2]);
                ASSERT_EQ(keyed.GetPixel(x, y), expected) << icon << " " << x << "," << y;
            }
        g_object_unref(pb);
    }

    vln::testing::ScratchFolder scratch_{"bmicons"};
    std::string png_;
};

TEST_F(IconFileTest, PalettedIconsSplitAndKeyAsGdkPixbufReadsThem) {
    for (int bits : {1, 4, 8}) {
        const std::string icon = MakeIcon("-b " + std::to_string(bits), "p" + std::to_string(bits) + ".ico");
        EXPECT_EQ(CheckIconFile(icon), 0);
        Dib keyed;
        // A size of 32 is asked for, but the file has only a 16 x 16 entry. The comparison that
        // follows requires the picture to come back at 16, so the requested size doesn't scale it.
        ASSERT_EQ(LoadIconFileKeyed(icon, 32, 32, &keyed), 0) << bits;
        ExpectPixbufPixels(icon, keyed);
        const std::string data = ReadBytes(icon);
        Dib image, mask;
        // Splitting returns the colours and the mask separately. The mask is white where the
        // picture is transparent, as at (0, 0), and zero where it is opaque, as at (8, 8).
        ASSERT_EQ(SplitIconImage(data, 16, 16, &image, &mask), 0);
        EXPECT_EQ(mask.GetPixel(0, 0), kWhite);
        EXPECT_EQ(mask.GetPixel(8, 8), 0u);
        EXPECT_EQ(image.GetPixel(12, 12), kBlue);
    }
}

TEST_F(IconFileTest, IconsOfEveryDepthLoadThroughTheIconDecoder) {
    // Adds 24 and 32 bits to the paletted depths, through the loader that returns an already keyed
    // picture.
    for (int bits : {1, 4, 8, 24, 32}) {
        const std::string icon = MakeIcon("-b " + std::to_string(bits), "d" + std::to_string(bits) + ".ico");
        Dib keyed;
        ASSERT_EQ(LoadIconFileDib(icon, 16, 16, &keyed), 0) << bits;
        ExpectPixbufPixels(icon, keyed);
    }
}

TEST_F(IconFileTest, AnIconOfOnlyAPngEntryIsNoIconFileForTheCheck) {
    // With -r icotool stores the PNG as it is instead of converting it to a bitmap entry.
    const std::string icon = MakeIcon("", "png.ico", "-r '" + png_ + "'");
    EXPECT_EQ(CheckIconFile(icon), -1);
    // Beside a bitmap entry the PNG entry is passed over and the bitmap one is used.
    const std::string mixed = MakeIcon("-b 8", "mixed.ico", "'" + png_ + "' -r '" + png_ + "'");
    EXPECT_EQ(CheckIconFile(mixed), 0);
    Dib keyed;
    ASSERT_EQ(LoadIconFileKeyed(mixed, 16, 16, &keyed), 0);
    // The reference is an icon with nothing but the 8-bit entry, so the result doesn't depend on
    // which entry gdk-pixbuf would choose in the mixed file.
    ExpectPixbufPixels(MakeIcon("-b 8", "plain8.ico"), keyed);
    Dib out;
    EXPECT_EQ(LoadIconFileKeyed(icon, 16, 16, &out), -1);
    EXPECT_EQ(LoadIconFileDib(icon, 16, 16, &out), -1);
    // Its picture still loads as a picture file.
    EXPECT_EQ(LoadPictureFileDib(png_, &out), 0);
    // The transparent corner becomes the key colour here too, so callers can treat loaded pictures
    // and icons alike.
    EXPECT_EQ(out.GetPixel(0, 0), kKeyColour);
    EXPECT_EQ(out.GetPixel(15, 15), kBlue);
}

TEST_F(IconFileTest, DamagedIconsAreRefusedWithoutReadingPastThem) {
    std::string data = ReadBytes(MakeIcon("-b 8", "good.ico"));
    Dib image, mask;
    // An icon starts with a 6-byte header and a 16-byte directory entry. The cuts leave nothing,
    // part of the entry, the complete directory without an image, half the file, and all but the
    // last byte.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{22}, data.size() / 2, data.size() - 1})
        EXPECT_EQ(SplitIconImage(data.substr(0, cut), 16, 16, &image, &mask), -1) << cut;
    std::string bad = data;
    // Byte 18 is the low byte of the entry's image offset. Raising it moves the start of the
    // image, so that its stated length no longer fits in the file.
    bad[6 + 12] = static_cast<char>(0xF0);  // image offset far past the end
    EXPECT_EQ(SplitIconImage(bad, 16, 16, &image, &mask), -1);
}

TEST(BitmapHelpers, ResourcesOfLoadedAndMissingModules) {
    // Called first, so that the BookmarkTest module is there when its addresses are opened.
    vln_bookmark_test_resources_bundle();
    Dib out;
    ASSERT_EQ(LoadPictureFromResUrl("res://app/BookmarkTest/PIN.bmp", &out), 0);
    EXPECT_EQ(out.width, 2);
    EXPECT_EQ(out.GetPixel(0, 0), kBlue);   // the top row
    EXPECT_EQ(out.GetPixel(0, 1), kRed);
    // The same resource is asked for in another case than above, and both spellings find it.
    EXPECT_EQ(LoadBitmapResourceDib("res://app/BookmarkTest/pin.bmp", &out), 0);
    // A resource that is found but isn't a picture gives -1, while one that can't be found gives
    // -3. The bitmap loader below answers -1 for a missing resource as well.
    EXPECT_EQ(LoadPictureFromResUrl("res://app/BookmarkTest/notes.txt", &out), -1);
    EXPECT_EQ(LoadPictureFromResUrl("res://app/BookmarkTest/gone.bmp", &out), -3);
    EXPECT_EQ(LoadBitmapResourceDib("res://app/BookmarkTest/gone.bmp", &out), -1);
    EXPECT_EQ(LoadPictureFromResUrl("not an address", &out), -3);
    EXPECT_EQ(LoadPictureFromResUrl("res://app/NoSuchModule/x.png", &out), -3);
    // A module name of two dots is refused like an unknown module, so the address can't climb out
    // of the resource folders.
    EXPECT_EQ(LoadPictureFromResUrl("res://app/../x.png", &out), -3);
}

}  // namespace
}  // namespace vlnbookmark
