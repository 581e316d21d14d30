// Device contexts the map views draw into: a 24-bit image (screens, the map copy, tests) and a
// cairo context (printer pages; a PDF file surface in tests). Both keep a clip rectangle that
// every operation honours, and can copy a map picture (the view's BitBlt).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/canvas/Canvas.h"
#include "platform/gdi/dc.h"

typedef struct _cairo cairo_t;

namespace vlnmap {

// What the views need of a target beyond gdi::DeviceContext.
class IViewTarget {
public:
    virtual ~IViewTarget() = default;
    // The clip rectangle in device pixels; none: the whole target.
    virtual std::optional<gdi::Rect> GetClip() const = 0;
    virtual void SetClip(const std::optional<gdi::Rect>& clip) = 0;
    // Copies a 320 x 240 picture with its top-left corner at (x, y).
    virtual void BlitPicture(const MapPicture& picture, int32_t x, int32_t y) = 0;
    // The origin of the device's viewport (added to logical coordinates).
    virtual gdi::Point ViewportOrigin() const { return {}; }
};

// Answers the view target of a device context, null when it has none.
IViewTarget* ViewTargetOf(gdi::DeviceContext* dc);

// A 24-bit image, rows top-down, blue-green-red.
class ImageDC : public gdi::DeviceContext, public IViewTarget {
public:
    ImageDC(int32_t width, int32_t height, gdi::ColorRef fill = 0xFFFFFF);

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void Polyline(const gdi::Point* points, size_t n) override;
    void Polygon(const gdi::Point* points, size_t n) override;
    void FillRect(const gdi::Rect& r, gdi::ColorRef colour) override;

    std::optional<gdi::Rect> GetClip() const override { return clip_; }
    void SetClip(const std::optional<gdi::Rect>& clip) override { clip_ = clip; }
    void BlitPicture(const MapPicture& picture, int32_t x, int32_t y) override;

    gdi::ColorRef Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, gdi::ColorRef colour);
    bool SavePng(const std::string& path) const;
    const std::vector<uint8_t>& Bits() const { return bits_; }
    int32_t Stride() const { return stride_; }

protected:
    void BlitGlyph(const gdi::Glyph& g, int32_t x, int32_t y, gdi::ColorRef colour) override;

private:
    bool Visible(int32_t x, int32_t y) const;
    void Dot(int32_t x, int32_t y, int32_t w, gdi::ColorRef colour);

    int32_t width_;
    int32_t height_;
    int32_t stride_;
    std::vector<uint8_t> bits_;
    std::optional<gdi::Rect> clip_;
};

// A cairo context (a printer page). Lines and fills are drawn without antialiasing.
class CairoDC : public gdi::DeviceContext, public IViewTarget {
public:
    // The context gets one more reference; width and height are the page's device units.
    CairoDC(cairo_t* cr, int32_t width, int32_t height);
    ~CairoDC() override;
    CairoDC(const CairoDC&) = delete;
    CairoDC& operator=(const CairoDC&) = delete;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void Polyline(const gdi::Point* points, size_t n) override;
    void Polygon(const gdi::Point* points, size_t n) override;
    void FillRect(const gdi::Rect& r, gdi::ColorRef colour) override;

    std::optional<gdi::Rect> GetClip() const override { return clip_; }
    void SetClip(const std::optional<gdi::Rect>& clip) override;
    void BlitPicture(const MapPicture& picture, int32_t x, int32_t y) override;

protected:
    void BlitGlyph(const gdi::Glyph& g, int32_t x, int32_t y, gdi::ColorRef colour) override;

private:
    void Colour(gdi::ColorRef c);
    cairo_t* cr_;
    int32_t width_;
    int32_t height_;
    std::optional<gdi::Rect> clip_;
};

}  // namespace vlnmap
