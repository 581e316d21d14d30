// A device context over a 24-bit image in memory (rows top-down, blue-green-red): screens are
// drawn into one and then shown, the map copy and tests read its pixels. Every operation honours
// the clip rectangle. Pixel copies combine exactly by their raster operation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"

namespace gdi {

class ImageDC : public DeviceContext {
public:
    ImageDC(int32_t width, int32_t height, ColorRef fill = 0xFFFFFF);

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void Polyline(const Point* points, size_t n) override;
    void Polygon(const Point* points, size_t n) override;
    void FillRect(const Rect& r, ColorRef colour) override;

    std::optional<Rect> GetClip() const override { return clip_; }
    void SetClip(const std::optional<Rect>& clip) override { clip_ = clip; }
    bool BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) override;

    ColorRef Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, ColorRef colour);
    bool SavePng(const std::string& path) const;
    const std::vector<uint8_t>& Bits() const { return bits_; }
    int32_t Stride() const { return stride_; }
    // The whole image as a source of pixel copies.
    ImageView24 View() const { return {bits_.data(), width_, height_, stride_, false}; }

protected:
    void BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) override;

private:
    bool Visible(int32_t x, int32_t y) const;
    void Dot(int32_t x, int32_t y, int32_t w, ColorRef colour);

    int32_t width_;
    int32_t height_;
    int32_t stride_;
    std::vector<uint8_t> bits_;
    std::optional<Rect> clip_;
};

}  // namespace gdi
