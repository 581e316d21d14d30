/*
 * Copies small 24-bit images onto an ImageDC and a CairoDC and compares single pixels. The ImageDC
 * tests cover the raster operations, clipping, row order and frames against values worked out by
 * hand. The cairo test then uses an ImageDC as its reference: the same mask and image are drawn on
 * both targets and the pixels must agree.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/cairo_dc.h"
#include "platform/gdi/image_dc.h"

namespace gdi {
namespace {

// A 2 x 2 source, top-down: black, white / red, magenta.
struct Source {
    // Pixels are stored blue, green, red, so 0, 0, 255 is red. Two pixels take 6 bytes and 2 more
    // pad the row to the stride of 8.
    std::vector<uint8_t> bits{0, 0, 0, 255, 255, 255, 0, 0,  //
                              0, 0, 255, 255, 0, 255, 0, 0};
    // The view points into bits, so the Source must outlive it.
    ImageView24 View() const { return {bits.data(), 2, 2, 8, false}; }
};

TEST(ImageDCTest, PixelCopiesCombineByTheirOperation) {
    const Source src;
    struct Case {
        RasterOp op;
        ColorRef background;
        ColorRef expect[4];
    } cases[] = {
        {RasterOp::kCopy, Rgb(10, 20, 30), {0, 0xFFFFFF, Rgb(255, 0, 0), Rgb(255, 0, 255)}},
        {RasterOp::kAnd, Rgb(0, 255, 0), {0, Rgb(0, 255, 0), 0, 0}},
        {RasterOp::kPaint, Rgb(0, 255, 0), {Rgb(0, 255, 0), 0xFFFFFF, Rgb(255, 255, 0), 0xFFFFFF}},
    };
    // Against green, AND keeps green only under the white pixel, while OR turns red into yellow
    // and magenta into white. The source covers columns and rows 1 to 2, so the corners at 0 and 3
    // keep the background.
    for (const Case& c : cases) {
        ImageDC dc(4, 4, c.background);
        ASSERT_TRUE(dc.BitBlt(1, 1, src.View(), c.op));
        EXPECT_EQ(dc.Pixel(1, 1), c.expect[0]);
        EXPECT_EQ(dc.Pixel(2, 1), c.expect[1]);
        EXPECT_EQ(dc.Pixel(1, 2), c.expect[2]);
        EXPECT_EQ(dc.Pixel(2, 2), c.expect[3]);
        EXPECT_EQ(dc.Pixel(0, 0), c.background);
        EXPECT_EQ(dc.Pixel(3, 3), c.background);
    }
}

TEST(ImageDCTest, CopiesAreClippedToTheImageAndTheClipRectangle) {
    const Source src;
    ImageDC dc(3, 3, 0x808080);
    dc.SetClip(Rect{0, 0, 3, 2});
    // At x = -1 source column 0 falls off the image and column 1 lands on column 0. The source's
    // second row would land on row 2, which the clip's exclusive bottom shuts out.
    ASSERT_TRUE(dc.BitBlt(-1, 1, src.View(), RasterOp::kCopy));
    EXPECT_EQ(dc.Pixel(0, 1), 0xFFFFFFu);  // column 1 of the source's top row
    EXPECT_EQ(dc.Pixel(0, 2), 0x808080u);  // below the clip
    EXPECT_EQ(dc.Pixel(1, 1), 0x808080u);
    dc.SetClip(std::nullopt);
    ASSERT_TRUE(dc.BitBlt(2, 2, src.View(), RasterOp::kCopy));
    // Only the source's black top-left pixel still fits on the image here.
    EXPECT_EQ(dc.Pixel(2, 2), 0u);
    // Wholly outside on any side: nothing is read or written.
    for (auto [x, y] : {std::pair{-5, 0}, {7, 0}, {0, -5}, {0, 7}, {-3, -3}}) {
        ASSERT_TRUE(dc.BitBlt(x, y, src.View(), RasterOp::kPaint)) << x << "," << y;
        EXPECT_EQ(dc.Pixel(1, 1), 0x808080u);
    }
}

TEST(ImageDCTest, BottomUpSourcesAreReadFromTheirLastMemoryRow) {
    Source src;
    ImageView24 v = src.View();
    // The bytes stay the same and only their reading order changes, so the red and magenta row
    // comes out on top.
    v.bottomUp = true;
    ImageDC dc(2, 2, 0x123456);
    ASSERT_TRUE(dc.BitBlt(0, 0, v, RasterOp::kCopy));
    EXPECT_EQ(dc.Pixel(0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(dc.Pixel(1, 1), 0xFFFFFFu);
}

TEST(ImageDCTest, FrameRectDrawsOnePixelInsideTheRectangle) {
    ImageDC dc(6, 6, 0xFFFFFF);
    dc.FrameRect({1, 1, 5, 5}, Rgb(200, 30, 30));
    // Right and bottom are exclusive, so the frame runs through columns and rows 1 to 4 and leaves
    // 5 alone.
    EXPECT_EQ(dc.Pixel(1, 1), Rgb(200, 30, 30));
    EXPECT_EQ(dc.Pixel(4, 4), Rgb(200, 30, 30));
    EXPECT_EQ(dc.Pixel(4, 2), Rgb(200, 30, 30));
    EXPECT_EQ(dc.Pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(dc.Pixel(5, 5), 0xFFFFFFu);
}

// The mask-then-image pair of transparent drawing gives the same picture on a cairo target as
// on an image: the key-cleared image shows where the mask is black, the target elsewhere.
TEST(CairoDCTest, TransparentPairMatchesTheImageTarget) {
    // Image: red and black (cleared key); mask: black where the image is, white where not.
    const std::vector<uint8_t> image{0, 0, 255, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> mask{0, 0, 0, 255, 255, 255, 0, 0};
    const ImageView24 iv{image.data(), 2, 1, 8, false};
    const ImageView24 mv{mask.data(), 2, 1, 8, false};

    ImageDC ref(2, 1, Rgb(0, 128, 255));
    // AND blackens the pixel under the mask's black and keeps the other; OR then adds the image.
    // Pixel 0 ends up red, and pixel 1 stays (0, 128, 255) because the image is black there.
    ref.BitBlt(0, 0, mv, RasterOp::kAnd);
    ref.BitBlt(0, 0, iv, RasterOp::kPaint);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 1);
    cairo_t* cr = cairo_create(s);
    {
        CairoDC dc(cr, 2, 1);
        dc.FillRect({0, 0, 2, 1}, Rgb(0, 128, 255));
        ASSERT_TRUE(dc.BitBlt(0, 0, mv, RasterOp::kAnd));
        ASSERT_TRUE(dc.BitBlt(0, 0, iv, RasterOp::kPaint));
    }
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(s);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    for (int x = 0; x < 2; ++x) {
        const uint32_t p = px[x];
        // An RGB24 pixel is a 32-bit word with red in bits 16 to 23 and an unused top byte, so the
        // channels are taken out one by one before comparing.
        const ColorRef c = Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        EXPECT_EQ(c, ref.Pixel(x, 0)) << "x=" << x;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace gdi
