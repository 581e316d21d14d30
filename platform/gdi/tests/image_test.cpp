#include <gtest/gtest.h>

#include "platform/gdi/image.h"

namespace gdi {
namespace {

Bitmap8 Sample() {
    Bitmap8 b;
    b.Resize(13, 5);  // stride 16
    for (int i = 0; i < 256; ++i) b.colours[i] = Rgb(i, 255 - i, i / 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            b.bits[static_cast<size_t>(y) * 16 + x] = static_cast<uint8_t>(x < 6 ? 7 : x * y);
    return b;
}

TEST(Bmp8Test, RoundTripsUncompressedAndRle8) {
    const Bitmap8 b = Sample();
    for (bool rle : {false, true}) {
        Bitmap8 back;
        ASSERT_TRUE(ReadBmp8(WriteBmp8(b, rle), &back)) << rle;
        EXPECT_EQ(back.width, 13);
        EXPECT_EQ(back.height, 5);
        EXPECT_EQ(back.bits, b.bits);
        EXPECT_EQ(back.colours, b.colours);
        EXPECT_EQ(back.At(12, 0), 12 * 4);  // top row is the last memory row
    }
}

TEST(Bmp8Test, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = WriteBmp8(Sample(), true);
    Bitmap8 out;
    // Truncated anywhere in the run data: the end-of-bitmap mark is missing.
    for (size_t cut : {good.size() - 1, good.size() - 7, size_t{60}, size_t{10}}) {
        EXPECT_FALSE(ReadBmp8(std::vector<uint8_t>(good.begin(), good.begin() + cut), &out));
    }
    std::vector<uint8_t> wide = good;
    wide[14 + 40 + 1024] = 200;  // a first run longer than the row
    EXPECT_FALSE(ReadBmp8(wide, &out));
    std::vector<uint8_t> bpp = good;
    bpp[28] = 24;
    EXPECT_FALSE(ReadBmp8(bpp, &out));
    std::vector<uint8_t> plain = WriteBmp8(Sample(), false);
    plain.resize(plain.size() - 1);
    EXPECT_FALSE(ReadBmp8(plain, &out));
}

}  // namespace
}  // namespace gdi
