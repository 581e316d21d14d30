/*
 * Draws lines, polygons, rectangles, glyphs and pixel copies into a 24-bit image held in bits_.
 * Shapes are broken down into FillRect and SetPixel calls, and SetPixel tests the image bounds and
 * the clip for every pixel. BitBlt writes whole row pieces directly instead, so it does its own
 * clipping first. The row layout set up by the constructor is shared by all of these, and SavePng
 * hands the same rows to the PNG writer.
 */
#include "platform/gdi/image_dc.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/image.h"
#include "platform/gdi/raster.h"

namespace gdi {

namespace {

// Without a clip, a is returned as it is. Rectangles that do not meet give right below left or
// bottom below top, which the callers must treat as empty.
Rect Intersect(const Rect& a, const std::optional<Rect>& b) {
    if (!b) return a;
    return {std::max(a.left, b->left), std::max(a.top, b->top), std::min(a.right, b->right),
            std::min(a.bottom, b->bottom)};
}

// Spans of the scanline filler into an image.
class ImageSpans : public SpanWriter {
public:
    ImageSpans(ImageDC* dc, ColorRef c, bool diagonal = false) : dc_(dc), c_(c), diagonal_(diagonal) {}
    void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) override {
        ForEachSpan(crossings, end, dc_->Width(), [&](int32_t x0, int32_t x1) {
            if (!diagonal_) {
                // x1 is the last pixel of the span, while FillRect leaves out its right edge,
                // hence the + 1.
                dc_->FillRect({x0, row, x1 + 1, row + 1}, c_);
                return;
            }
            // Sets every eighth pixel, shifted one to the left on each row down: row 3 takes x =
            // 5, 13, 21. The pattern counts from the image's origin, so hatches of neighbouring
            // polygons line up.
            for (int32_t x = x0; x <= x1; ++x)
                if ((x + row) % 8 == 0) dc_->SetPixel(x, row, c_);
        });
    }

private:
    ImageDC* dc_;
    ColorRef c_;
    bool diagonal_;
};

}  // namespace

// stride_ is computed from width_, so the members must stay declared in this order. Negative sizes
// become 0. A width of 5 needs 15 bytes and gets a stride of 16.
ImageDC::ImageDC(int32_t width, int32_t height, ColorRef fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), stride_((width_ * 3 + 3) & ~3) {
    bits_.assign(static_cast<size_t>(stride_) * height_, 0);
    // bits_ must have its size before this call writes to it. No clip is set yet, so the fill
    // covers the whole image.
    FillRect({0, 0, width_, height_}, fill);
}

bool ImageDC::Visible(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    if (clip_ && (x < clip_->left || x >= clip_->right || y < clip_->top || y >= clip_->bottom))
        return false;
    return true;
}

void ImageDC::SetPixel(int32_t x, int32_t y, ColorRef c) {
    if (!Visible(x, y)) return;
    uint8_t* p = &bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3];
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
}

// Reads ignore the clip; only the image bounds count, and outside them the answer is 0.
ColorRef ImageDC::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = &bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3];
    return Rgb(p[2], p[1], p[0]);
}

void ImageDC::FillRect(const Rect& r, ColorRef colour) {
    const Rect c = Intersect({std::max(r.left, 0), std::max(r.top, 0),
                                   std::min(r.right, width_), std::min(r.bottom, height_)},
                                  clip_);
    // An empty or inverted rectangle simply runs no iterations.
    for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) SetPixel(x, y, colour);
}

void ImageDC::Dot(int32_t x, int32_t y, int32_t w, ColorRef colour) {
    if (w <= 1) {
        SetPixel(x, y, colour);
        return;
    }
    // Width 3 covers x - 1 to x + 1. An even width leans up and left: width 4 covers x - 2 to x +
    // 1.
    const int32_t h = w / 2;
    FillRect({x - h, y - h, x - h + w, y - h + w}, colour);
}

void ImageDC::Polyline(const Point* points, size_t n) {
    if (pen_.style == Pen::Style::Null || n < 2) return;
    for (size_t i = 0; i + 1 < n; ++i) {
        const bool last = i + 2 == n;
        BresenhamWalk(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                           [&](int32_t x, int32_t y) {
                               // A one-pixel pen leaves out the end pixel of the last segment.
                               if (last && pen_.width <= 1 && x == points[i + 1].x &&
                                   y == points[i + 1].y)
                                   return;
                               Dot(x, y, pen_.width, pen_.colour);
                           });
    }
}

void ImageDC::Polygon(const Point* points, size_t n) {
    if (n < 3) return;
    // The fill comes first so that the outline is drawn over its edge.
    if (brush_.style != Brush::Style::Null) {
        ScanlineFiller filler;
        ImageSpans spans(this, brush_.colour, brush_.style == Brush::Style::BDiagonalHatch);
        filler.Fill(points, n, height_, spans);
    }
    if (pen_.style != Pen::Style::Null) {
        // Repeating the first point closes the outline. The end pixel a thin pen leaves out is
        // then the corner where the first segment starts.
        std::vector<Point> ring(points, points + n);
        ring.push_back(points[0]);
        Polyline(ring.data(), ring.size());
    }
}

void ImageDC::BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) {
    for (int32_t row = 0; row < g.rows; ++row) {
        const uint8_t* src = g.bits.data() + static_cast<size_t>(row) * g.width;
        for (int32_t col = 0; col < g.width; ++col)
            if (src[col]) SetPixel(x + col, y + row, colour);
    }
}

bool ImageDC::SavePng(const std::string& path) const {
    return SavePng24(path, bits_.data(), width_, height_, stride_, false);
}


bool ImageDC::BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) {
    // Having nothing to copy counts as success, as does a copy clipped away entirely.
    if (!src.bits || src.width <= 0 || src.height <= 0) return true;
    Rect c = Intersect({std::max(x, 0), std::max(y, 0), std::min(x + src.width, width_),
                        std::min(y + src.height, height_)},
                       clip_);
    if (c.Empty()) return true;
    for (int32_t ty = c.top; ty < c.bottom; ++ty) {
        // Skips the source pixels cut off at the left and top: with x = -2 and no clip, c.left is
        // 0 and reading starts 2 pixels, or 6 bytes, into the row.
        const uint8_t* s = src.Row(ty - y) + static_cast<ptrdiff_t>(c.left - x) * 3;
        uint8_t* d = &bits_[static_cast<size_t>(ty) * stride_ + static_cast<size_t>(c.left) * 3];
        const size_t n = static_cast<size_t>(c.right - c.left) * 3;
        switch (op) {
            case RasterOp::kCopy:
                std::memcpy(d, s, n);
                break;
            case RasterOp::kAnd:
                // White source pixels keep the target here, and black ones keep it under kPaint,
                // so a mask copy followed by a paint copy draws a shape with a transparent
                // surround.
                for (size_t i = 0; i < n; ++i) d[i] &= s[i];
                break;
            case RasterOp::kPaint:
                for (size_t i = 0; i < n; ++i) d[i] |= s[i];
                break;
        }
    }
    return true;
}

}  // namespace gdi
