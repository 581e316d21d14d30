/*
 * Recolours single colours and whole pictures through a chain of filters. CFilterList::SetValues
 * stores the settings, then Apply passes a colour through contrast, HLS, gamma and RGB increment
 * in turn, and ApplyToBitmap does this in place for each pixel that is not magenta. The HLS step
 * converts with RgbToHls and back with HlsToRgb in integer arithmetic, so even neutral settings
 * can change a colour slightly.
 */
#include "Programs/Applications/VLNWindow/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace vlnwindow {
namespace {

// Hue, lightness and saturation all run from 0 to 252, which divides evenly into the sixths and
// thirds of the colour circle (42 and 84).
constexpr int32_t kHlsMax = 252;
constexpr int32_t kRgbMax = 255;
constexpr int32_t kUndefinedHue = kHlsMax * 2 / 3;  // 168

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Gives one channel, between m1 and m2, from its place on the circle. A negative h, as blue gets
// for hues below 84, would wrap into the last third, where the answer is m1 anyway.
int32_t HueToRgb(int32_t m1, int32_t m2, int32_t h) {
    if (h > kHlsMax) h -= kHlsMax;
    if (h < 0) return m1;
    if (h < kHlsMax / 6) return m1 + ((m2 - m1) * h + kHlsMax / 12) / (kHlsMax / 6);
    if (h < kHlsMax / 2) return m2;
    if (h < kHlsMax * 2 / 3)
        return m1 + ((m2 - m1) * (kHlsMax * 2 / 3 - h) + kHlsMax / 12) / (kHlsMax / 6);
    return m1;
}

}  // namespace

Hls RgbToHls(COLORREF c) {
    const int32_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    const int32_t max = std::max({r, g, b});
    const int32_t min = std::min({r, g, b});
    Hls out;
    out.l = ((max + min) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    // Greys leave here, which also keeps the divisions below from a zero divisor, black and white
    // included.
    if (max == min) {
        out.s = 0;
        out.h = kUndefinedHue;
        return out;
    }
    const int32_t d = max - min;
    if (out.l <= kHlsMax / 2)
        out.s = (d * kHlsMax + (max + min) / 2) / (max + min);
    else
        out.s = (d * kHlsMax + (2 * kRgbMax - max - min) / 2) / (2 * kRgbMax - max - min);
    // Each delta is the channel's distance from the maximum in 42nds of the spread. For (200, 100,
    // 50) they are 0, 28 and 42, so the hue is 42 - 28 = 14, with l 124 and s 151.
    const int32_t rDelta = ((max - r) * (kHlsMax / 6) + d / 2) / d;
    const int32_t gDelta = ((max - g) * (kHlsMax / 6) + d / 2) / d;
    const int32_t bDelta = ((max - b) * (kHlsMax / 6) + d / 2) / d;
    if (r == max)
        out.h = bDelta - gDelta;
    else if (g == max)
        out.h = kHlsMax / 3 + rDelta - bDelta;
    else
        out.h = kHlsMax * 2 / 3 + gDelta - rDelta;
    if (out.h < 0) out.h += kHlsMax;
    if (out.h > kHlsMax) out.h -= kHlsMax;
    return out;
}

COLORREF HlsToRgb(int32_t h, int32_t l, int32_t s) {
    if (s == 0) {
        const uint8_t v = Clamp(l * kRgbMax / kHlsMax);
        return MakeRgb(v, v, v);
    }
    const int32_t m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                        : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    const int32_t m1 = 2 * l - m2;
    const int32_t r = (HueToRgb(m1, m2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
    const int32_t g = (HueToRgb(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
    const int32_t b = (HueToRgb(m1, m2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
    return MakeRgb(Clamp(r), Clamp(g), Clamp(b));
}

COLORREF CContrastFilter::Apply(COLORREF c) const {
    // Stretches around 128: at 120 percent, 200 becomes 214, 28 becomes 8, and 250 reaches 274 and
    // is clamped to 255.
    auto f = [this](int32_t v) { return Clamp((v - 128) * contrast / 100 + 128); };
    return MakeRgb(f(RedOf(c)), f(GreenOf(c)), f(BlueOf(c)));
}

COLORREF CHLSFilter::Apply(COLORREF c) const {
    const Hls hls = RgbToHls(c);
    // The shift is in degrees: 10 becomes 10 * 252 / 360 = 7. A sum past 252 is wrapped in
    // HueToRgb.
    const int32_t h = hls.h + hueShift * kHlsMax / 360;
    const int32_t l = hls.l * lightness / 100;
    const int32_t s = hls.s * saturation / 100;
    return HlsToRgb(h, l, s);
}

COLORREF CGammaFilter::Apply(COLORREF c) const {
    if (gamma == 1.0) return c;
    auto f = [this](int32_t v) {
        // Values above 1 brighten the middle tones: at gamma 3, 64 becomes 160. The range tests
        // come before the cast because converting an out-of-range double to an integer is
        // undefined.
        const double x = std::pow(v / 255.0, 1.0 / gamma) * 255.0;
        if (!(x > 0)) return static_cast<uint8_t>(0);  // also NaN
        if (x >= 255.0) return static_cast<uint8_t>(255);
        return static_cast<uint8_t>(static_cast<int32_t>(x));
    };
    return MakeRgb(f(RedOf(c)), f(GreenOf(c)), f(BlueOf(c)));
}

COLORREF CRGBIncFilter::Apply(COLORREF c) const {
    return MakeRgb(Clamp(RedOf(c) + red), Clamp(GreenOf(c) + green), Clamp(BlueOf(c) + blue));
}

COLORREF CRGBMulFilter::Apply(COLORREF c) const {
    auto f = [](int32_t v, int32_t factor) {
        // The factor is a whole multiplier, not a percentage; 64 bits keep a large one from
        // overflowing before the clamp.
        const int64_t product = static_cast<int64_t>(v) * factor;
        return static_cast<uint8_t>(product < 0 ? 0 : (product > 255 ? 255 : product));
    };
    return MakeRgb(f(RedOf(c), red), f(GreenOf(c), green), f(BlueOf(c), blue));
}

// The list holds addresses of this object's own members, so a memberwise copy would still run the
// original's filters. The order affects the result, since each step rounds or clamps.
CFilterList::CFilterList() : filters_{&contrast, &hls, &gamma, &rgbInc} {}

// The HLS lightness is not set here and keeps its value.
void CFilterList::SetValues(int32_t contrastPercent, int32_t saturation, int32_t hueShift,
                            double gammaValue) {
    contrast.contrast = contrastPercent;
    hls.saturation = saturation;
    hls.hueShift = hueShift;
    gamma.gamma = gammaValue;
    rgbInc.red = rgbInc.green = rgbInc.blue = 0;
}

COLORREF CFilterList::Apply(COLORREF c) const {
    // Clears the top byte first, so that a magenta with stray high bits is still recognised.
    c &= 0xFFFFFF;
    if (c == kMagenta) return c;
    for (const CFilterBase* f : filters_) c = f->Apply(c);
    return c;
}

int CFilterList::ApplyToBitmap(Dib* bitmap) const {
    if (!bitmap || bitmap->IsNull()) return -2;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        for (int32_t x = 0; x < bitmap->Width(); ++x) {
            const COLORREF c = bitmap->GetPixel(x, y);
            if (c == kMagenta) continue;
            bitmap->SetPixel(x, y, Apply(c));
        }
    }
    return 0;
}

}  // namespace vlnwindow
