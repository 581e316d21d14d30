// The colour filters: pixel tables for each filter, the HLS conversion and the list order.
#include "Programs/Applications/VLNWindow/filters/Filters.h"

#include <gtest/gtest.h>

namespace {

using vlnwindow::COLORREF;
using vlnwindow::MakeRgb;

// Lets a failed comparison print the three channels instead of one packed number.
std::string Text(COLORREF c) {
    return "(" + std::to_string(vlnwindow::RedOf(c)) + "," + std::to_string(vlnwindow::GreenOf(c)) + "," +
           std::to_string(vlnwindow::BlueOf(c)) + ")";
}

// Each channel moves away from or towards 128: (v - 128) * k / 100, cut towards zero, plus 128,
// then clamped. For k = 120 a 200 becomes 72 * 1.2 = 86.4, so 86 + 128 = 214. With k = 0
// everything lands on 128.
TEST(WinFilters, Contrast) {
    const struct {
        int k;
        COLORREF in, out;
    } cases[] = {
        {100, MakeRgb(1, 128, 254), MakeRgb(1, 128, 254)},
        {120, MakeRgb(200, 128, 10), MakeRgb(214, 128, 0)},  // -141.6 truncates to -141, then clamps
        {120, MakeRgb(127, 129, 64), MakeRgb(127, 129, 52)},  // -1.2 -> -1, 1.2 -> 1, -76.8 -> -76
        {300, MakeRgb(255, 0, 200), MakeRgb(255, 0, 255)},
        {0, MakeRgb(255, 0, 7), MakeRgb(128, 128, 128)},
    };
    for (const auto& c : cases) {
        vlnwindow::CContrastFilter f;
        f.contrast = c.k;
        EXPECT_EQ(Text(f.Apply(c.in)), Text(c.out)) << "k=" << c.k;
    }
}

// The exponent is 1 / gamma, so 3.0 brightens: 64 / 255 is 0.251, its cube root 0.631, times 255
// gives 160.8, cut to 160. The ends 0 and 255 do not move.
TEST(WinFilters, Gamma) {
    vlnwindow::CGammaFilter f;
    f.gamma = 1.0;
    EXPECT_EQ(f.Apply(MakeRgb(64, 128, 3)), MakeRgb(64, 128, 3));
    f.gamma = 3.0;
    EXPECT_EQ(Text(f.Apply(MakeRgb(64, 0, 255))), Text(MakeRgb(160, 0, 255)));
    f.gamma = 0.5;  // (v / 255)^2 * 255
    EXPECT_EQ(Text(f.Apply(MakeRgb(128, 255, 16))), Text(MakeRgb(64, 255, 1)));
}

// Sums are clamped and do not wrap: 250 + 10 stops at 255 and 5 - 10 at 0.
TEST(WinFilters, RgbIncrementClamps) {
    vlnwindow::CRGBIncFilter f;
    f.red = 10;
    f.green = -10;
    f.blue = 300;
    EXPECT_EQ(Text(f.Apply(MakeRgb(250, 5, 0))), Text(MakeRgb(255, 0, 255)));
    EXPECT_EQ(Text(f.Apply(MakeRgb(0, 100, 0))), Text(MakeRgb(10, 90, 255)));
}

TEST(WinFilters, RgbMultiplyClampsEachChannelByItsOwnFactor) {
    vlnwindow::CRGBMulFilter f;
    EXPECT_EQ(f.Apply(MakeRgb(7, 8, 9)), MakeRgb(7, 8, 9));  // factors 1 by default
    f.red = 255;
    f.green = 0;
    f.blue = 2;
    EXPECT_EQ(Text(f.Apply(MakeRgb(1, 200, 100))), Text(MakeRgb(255, 0, 200)));
    EXPECT_EQ(Text(f.Apply(MakeRgb(0, 1, 128))), Text(MakeRgb(0, 0, 255)));
    f.red = -3;  // a negative product clamps to 0
    f.blue = 0x7FFFFFFF;  // no overflow on a large factor
    EXPECT_EQ(Text(f.Apply(MakeRgb(50, 9, 255))), Text(MakeRgb(0, 0, 255)));
}

// All three values run on a scale up to 252, with green at a third (84) and blue at two thirds
// (168). Greys have no hue; they report 168 as well, so only saturation 0 tells them from blue.
TEST(WinFilters, RgbToHls) {
    const struct {
        COLORREF c;
        int h, l, s;
    } cases[] = {
        {MakeRgb(0, 0, 0), 168, 0, 0},       {MakeRgb(255, 255, 255), 168, 252, 0},
        {MakeRgb(128, 128, 128), 168, 126, 0}, {MakeRgb(255, 0, 0), 0, 126, 252},
        {MakeRgb(0, 255, 0), 84, 126, 252},  {MakeRgb(0, 0, 255), 168, 126, 252},
        {MakeRgb(255, 0, 255), 210, 126, 252},
    };
    for (const auto& c : cases) {
        const vlnwindow::Hls hls = vlnwindow::RgbToHls(c.c);
        EXPECT_EQ(hls.h, c.h) << Text(c.c);
        EXPECT_EQ(hls.l, c.l) << Text(c.c);
        EXPECT_EQ(hls.s, c.s) << Text(c.c);
    }
}

TEST(WinFilters, HueShiftAndGreys) {
    vlnwindow::CHLSFilter f;
    EXPECT_EQ(Text(f.Apply(MakeRgb(255, 0, 0))), Text(MakeRgb(255, 0, 0)));
    // The 0..252 scale loses a step on mid greys.
    EXPECT_EQ(Text(f.Apply(MakeRgb(128, 128, 128))), Text(MakeRgb(127, 127, 127)));
    // 10 * 252 / 360 = 7. Red to yellow takes 42 steps, so 7 steps raise green by a sixth of 255,
    // about 43.
    f.hueShift = 10;  // 7 steps of 252
    EXPECT_EQ(Text(f.Apply(MakeRgb(255, 0, 0))), Text(MakeRgb(255, 43, 0)));
    // With saturation 0 the hue must not matter, so no shift, even a negative one, may tint a
    // grey.
    for (int shift : {10, 90, 180, 359, -45}) {
        f.hueShift = shift;
        for (int v : {0, 37, 128, 200, 255}) {
            const COLORREF out = f.Apply(MakeRgb(v, v, v));
            EXPECT_TRUE(vlnwindow::RedOf(out) == vlnwindow::GreenOf(out) &&
                        vlnwindow::GreenOf(out) == vlnwindow::BlueOf(out))
                << "shift " << shift << " grey " << v << " gave " << Text(out);
        }
    }
    f.hueShift = 0;
    // Red without saturation keeps only its lightness, 126 of 252, which is half of 255 cut to
    // 127.
    f.saturation = 0;
    EXPECT_EQ(Text(f.Apply(MakeRgb(255, 0, 0))), Text(MakeRgb(127, 127, 127)));
}

// The order matters because each filter cuts to whole numbers and feeds the next. Magenta marks
// transparent pixels, so it must come out unchanged or the overlay would paint them.
TEST(WinFilters, ListRunsInOrderAndLeavesMagenta) {
    vlnwindow::CFilterList list;
    list.SetValues(120, 100, 10, 3.0);
    // Contrast 64 -> 52, HLS keeps the grey (52 -> 51), gamma 3.0 -> 149.
    EXPECT_EQ(Text(list.Apply(MakeRgb(64, 64, 64))), Text(MakeRgb(149, 149, 149)));
    EXPECT_EQ(list.Apply(vlnwindow::kMagenta), vlnwindow::kMagenta);
    list.rgbInc.red = 5;
    list.SetValues(100, 100, 0, 1.0);  // the increments go back to 0
    EXPECT_EQ(Text(list.Apply(MakeRgb(255, 0, 0))), Text(MakeRgb(255, 0, 0)));

    vlnwindow::Dib picture(2, 1);
    picture.SetPixel(0, 0, vlnwindow::kMagenta);
    picture.SetPixel(1, 0, MakeRgb(64, 64, 64));
    // The call before this one made the list neutral, so the values are set again to get the same
    // 149 from the bitmap path as from a single colour.
    list.SetValues(120, 100, 10, 3.0);
    EXPECT_EQ(list.ApplyToBitmap(&picture), 0);
    EXPECT_EQ(picture.GetPixel(0, 0), vlnwindow::kMagenta);
    EXPECT_EQ(Text(picture.GetPixel(1, 0)), Text(MakeRgb(149, 149, 149)));

    // A bitmap without pixels and a null pointer give the same code, so callers need not tell them
    // apart.
    vlnwindow::Dib none;
    EXPECT_EQ(list.ApplyToBitmap(&none), -2);
    EXPECT_EQ(list.ApplyToBitmap(nullptr), -2);
}

}  // namespace
