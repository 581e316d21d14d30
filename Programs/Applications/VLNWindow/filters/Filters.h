// Colour filters: contrast, hue-lightness-saturation, gamma and RGB increment, and the list
// that runs them in that order over a picture. Magenta (0xFF00FF), the transparent colour of
// every image, is never touched.
#pragma once

#include <cstdint>

#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace vlnwindow {

// HLS on the 0..252 scale (RGB on 0..255), integer arithmetic as the pictures were designed
// with.
struct Hls {
    int32_t h = 0;
    int32_t l = 0;
    int32_t s = 0;
};
Hls RgbToHls(COLORREF c);
// The hue is taken as given (no wrapping before the conversion).
COLORREF HlsToRgb(int32_t h, int32_t l, int32_t s);

class CFilterBase {
public:
    virtual ~CFilterBase() = default;
    virtual COLORREF Apply(COLORREF c) const = 0;
};

// (v - 128) * k / 100 + 128 per channel (division truncating toward zero), clamped.
class CContrastFilter : public CFilterBase {
public:
    int32_t contrast = 100;
    COLORREF Apply(COLORREF c) const override;
};

// Hue shifted by shift * 252 / 360, lightness and saturation scaled by their percents.
class CHLSFilter : public CFilterBase {
public:
    int32_t saturation = 100;
    int32_t hueShift = 0;  // degrees
    int32_t lightness = 100;
    COLORREF Apply(COLORREF c) const override;
};

// Unchanged at gamma exactly 1.0; else the integer part of (v / 255) ^ (1 / gamma) * 255.
class CGammaFilter : public CFilterBase {
public:
    double gamma = 1.0;
    COLORREF Apply(COLORREF c) const override;
};

// v + the channel's increment, clamped.
class CRGBIncFilter : public CFilterBase {
public:
    int32_t blue = 0;
    int32_t green = 0;
    int32_t red = 0;
    COLORREF Apply(COLORREF c) const override;
};

// v * the channel's factor, clamped (the map icon layer's inactive look).
class CRGBMulFilter : public CFilterBase {
public:
    int32_t blue = 1;
    int32_t green = 1;
    int32_t red = 1;
    COLORREF Apply(COLORREF c) const override;
};

class CFilterList {
public:
    static constexpr int kCount = 4;

    CFilterList();
    CFilterList(const CFilterList&) = delete;
    CFilterList& operator=(const CFilterList&) = delete;

    // Sets the values of the button looks: contrast, saturation, hue shift, gamma; the RGB
    // increments become 0 and the lightness keeps its value.
    void SetValues(int32_t contrast, int32_t saturation, int32_t hueShift, double gamma);

    // A colour through every filter in list order (magenta comes back unchanged).
    COLORREF Apply(COLORREF c) const;
    // Every pixel that is not magenta goes through the filters. 0, or -2 for a null picture.
    int ApplyToBitmap(Dib* bitmap) const;

    CContrastFilter contrast;
    CHLSFilter hls;
    CGammaFilter gamma;
    CRGBIncFilter rgbInc;

private:
    const CFilterBase* filters_[kCount];
};

}  // namespace vlnwindow
