/*
 * Encodes palette bitmaps with WriteGif8 and decodes them with gdk-pixbuf, so an encoding mistake
 * cannot be hidden by a matching mistake in a decoder of our own. Sizes that cannot be encoded
 * must give an empty result.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/gdi/image.h"

namespace gdi {
namespace {

// Decodes with an independent GIF reader and compares every pixel.
TEST(Gif8Test, AnIndependentDecoderReadsEveryPixel) {
    // A width of 300 needs more than one byte, and 97 x 61 has 5917 pixels, more than the 4096
    // codes of a GIF's LZW table.
    for (auto [w, h] : {std::pair{1, 1}, {300, 7}, {253, 1}, {97, 61}}) {
        Bitmap8 bmp;
        bmp.Resize(w, h);
        // Red equals the index, so all 256 colours differ and a wrong index shows up as a wrong
        // colour.
        for (int i = 0; i < 256; ++i) bmp.colours[i] = Rgb(i, 255 - i, (i * 7) & 0xFF);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                bmp.bits[static_cast<size_t>(h - 1 - y) * bmp.stride + x] =
                    static_cast<uint8_t>((x * 31 + y * 17 + x * y) & 0xFF);
        const std::vector<uint8_t> gif = WriteGif8(bmp);
        ASSERT_FALSE(gif.empty());

        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gif", nullptr);
        ASSERT_NE(loader, nullptr);
        GError* error = nullptr;
        const bool ok = gdk_pixbuf_loader_write(loader, gif.data(), gif.size(), &error) &&
                        gdk_pixbuf_loader_close(loader, &error);
        ASSERT_TRUE(ok) << (error ? error->message : "") << " at " << w << "x" << h;
        // The loader owns the pixbuf, so it is released only after the pixels have been compared.
        GdkPixbuf* pix = gdk_pixbuf_loader_get_pixbuf(loader);
        ASSERT_NE(pix, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(pix), w);
        ASSERT_EQ(gdk_pixbuf_get_height(pix), h);
        const int n = gdk_pixbuf_get_n_channels(pix);
        const int stride = gdk_pixbuf_get_rowstride(pix);
        const guchar* px = gdk_pixbuf_get_pixels(pix);
        int wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const guchar* p = px + y * stride + x * n;
                wrong += Rgb(p[0], p[1], p[2]) != bmp.colours[bmp.At(x, y)];
            }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        g_object_unref(loader);
    }
}

TEST(Gif8Test, RefusesSizesTheFormatCannotHold) {
    Bitmap8 bmp;
    EXPECT_TRUE(WriteGif8(bmp).empty());
    // GIF stores its sides in 16 bits, so 65535 is the largest.
    bmp.Resize(70000, 1);
    EXPECT_TRUE(WriteGif8(bmp).empty());
}

}  // namespace
}  // namespace gdi
