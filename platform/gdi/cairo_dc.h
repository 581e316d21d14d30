// A device context over a cairo context (a printer page, a PDF file, a window's drawing).
// Lines and fills are drawn without antialiasing. A cairo target cannot be read back, so of the
// raster operations only the copy is exact; AND and OR are carried out for the black-and-white
// masks and key-cleared images of transparent drawing: an AND source darkens the target where
// it is black, an OR source paints its non-black pixels.
#pragma once

#include <optional>

#include "platform/gdi/dc.h"

typedef struct _cairo cairo_t;

namespace gdi {

class CairoDC : public DeviceContext {
public:
    // The context gets one more reference; width and height are the target's device units.
    CairoDC(cairo_t* cr, int32_t width, int32_t height);
    ~CairoDC() override;
    CairoDC(const CairoDC&) = delete;
    CairoDC& operator=(const CairoDC&) = delete;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void Polyline(const Point* points, size_t n) override;
    void Polygon(const Point* points, size_t n) override;
    void FillRect(const Rect& r, ColorRef colour) override;

    std::optional<Rect> GetClip() const override { return clip_; }
    void SetClip(const std::optional<Rect>& clip) override;
    bool BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) override;

protected:
    void BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) override;

private:
    void Colour(ColorRef c);
    cairo_t* cr_;
    int32_t width_;
    int32_t height_;
    std::optional<Rect> clip_;
};

}  // namespace gdi
