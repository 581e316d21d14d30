/*
 * Implements two drawing targets for the views: a 24-bit image in memory and a cairo context. In
 * the image every shape ends in SetPixel, which applies the bounds and the clip; polygon fills get
 * there from the scanline filler through ImageSpans and FillRect. The cairo target builds a new
 * path or a temporary surface for each call and sets its own colour, while the clip lives in a
 * saved cairo state. Both fill a polygon before outlining it, so the pen stays on top.
 */
#include "Programs/Applications/VLNMap/view/ViewDC.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/image.h"
#include "platform/gdi/raster.h"

namespace vlnmap {

// Gives null when the context is null or does not also implement IViewTarget.
IViewTarget* ViewTargetOf(gdi::DeviceContext* dc) { return dynamic_cast<IViewTarget*>(dc); }

namespace {

// Rectangles that do not meet give one with left past right or top past bottom, over which the
// loops in FillRect do not run.
gdi::Rect Intersect(const gdi::Rect& a, const std::optional<gdi::Rect>& b) {
    if (!b) return a;
    return {std::max(a.left, b->left), std::max(a.top, b->top), std::min(a.right, b->right),
            std::min(a.bottom, b->bottom)};
}

// Spans of the scanline filler into an image.
class ImageSpans : public gdi::SpanWriter {
public:
    ImageSpans(ImageDC* dc, gdi::ColorRef c) : dc_(dc), c_(c) {}
    void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) override {
        // x1 is the last pixel of the span while FillRect leaves out its right edge, hence the +
        // 1: a span from 3 to 5 fills three pixels.
        gdi::ForEachSpan(crossings, end, dc_->Width(), [&](int32_t x0, int32_t x1) {
            dc_->FillRect({x0, row, x1 + 1, row + 1}, c_);
        });
    }

private:
    // Borrowed: the writer must not outlive the context. Polygon keeps it on the stack for a
    // single fill.
    ImageDC* dc_;
    gdi::ColorRef c_;
};

}  // namespace

// ---- ImageDC ----

ImageDC::ImageDC(int32_t width, int32_t height, gdi::ColorRef fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), stride_((width_ * 3 + 3) & ~3) {
    // Each row is padded to a multiple of 4 bytes: 321 pixels take 963 bytes and a stride of 964.
    // A negative size has become 0, which leaves an empty buffer.
    bits_.assign(static_cast<size_t>(stride_) * height_, 0);
    FillRect({0, 0, width_, height_}, fill);
}

// The right and bottom edges are outside, both for the image and for the clip.
bool ImageDC::Visible(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    if (clip_ && (x < clip_->left || x >= clip_->right || y < clip_->top || y >= clip_->bottom))
        return false;
    return true;
}

void ImageDC::SetPixel(int32_t x, int32_t y, gdi::ColorRef c) {
    if (!Visible(x, y)) return;
    uint8_t* p = &bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3];
    // Bytes are stored blue, green, red, while a ColorRef has red in its low byte: Rgb(222, 30,
    // 60) is stored as 60, 30, 222.
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
}

gdi::ColorRef ImageDC::Pixel(int32_t x, int32_t y) const {
    // Outside the image the result is 0, the same as black. The clip does not affect reading.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = &bits_[static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3];
    return gdi::Rgb(p[2], p[1], p[0]);
}

void ImageDC::FillRect(const gdi::Rect& r, gdi::ColorRef colour) {
    // Cutting to the image and the clip first keeps the loops short even for a huge rectangle.
    const gdi::Rect c = Intersect({std::max(r.left, 0), std::max(r.top, 0),
                                   std::min(r.right, width_), std::min(r.bottom, height_)},
                                  clip_);
    for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) SetPixel(x, y, colour);
}

void ImageDC::Dot(int32_t x, int32_t y, int32_t w, gdi::ColorRef colour) {
    if (w <= 1) {
        SetPixel(x, y, colour);
        return;
    }
    // An even width puts the extra pixel on the left and top: width 4 covers x - 2 to x + 1, width
    // 5 covers x - 2 to x + 2.
    const int32_t h = w / 2;
    FillRect({x - h, y - h, x - h + w, y - h + w}, colour);
}

void ImageDC::Polyline(const gdi::Point* points, size_t n) {
    if (pen_.style == gdi::Pen::Style::Null || n < 2) return;
    for (size_t i = 0; i + 1 < n; ++i) {
        const bool last = i + 2 == n;
        gdi::BresenhamWalk(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                           [&](int32_t x, int32_t y) {
                               // A one-pixel pen leaves out the end pixel of the last segment.
                               if (last && pen_.width <= 1 && x == points[i + 1].x &&
                                   y == points[i + 1].y)
                                   return;
                               Dot(x, y, pen_.width, pen_.colour);
                           });
    }
}

void ImageDC::Polygon(const gdi::Point* points, size_t n) {
    if (n < 3) return;
    if (brush_.style != gdi::Brush::Style::Null) {
        gdi::ScanlineFiller filler;
        ImageSpans spans(this, brush_.colour);
        filler.Fill(points, n, height_, spans);
    }
    if (pen_.style != gdi::Pen::Style::Null) {
        std::vector<gdi::Point> ring(points, points + n);
        // Polyline does not close a shape, so the first point is repeated. The end pixel that a
        // thin pen leaves out is then the start of the first segment.
        ring.push_back(points[0]);
        Polyline(ring.data(), ring.size());
    }
}

void ImageDC::BlitGlyph(const gdi::Glyph& g, int32_t x, int32_t y, gdi::ColorRef colour) {
    for (int32_t row = 0; row < g.rows; ++row) {
        const uint8_t* src = g.bits.data() + static_cast<size_t>(row) * g.width;
        // Only set glyph pixels are written, so the background shows through.
        for (int32_t col = 0; col < g.width; ++col)
            if (src[col]) SetPixel(x + col, y + row, colour);
    }
}

void ImageDC::BlitPicture(const MapPicture& picture, int32_t x, int32_t y) {
    for (int32_t row = 0; row < MapPicture::kHeight; ++row) {
        // Picture rows lie bottom-up in memory: with 240 rows, the top row drawn is memory row
        // 239.
        const uint8_t* src = picture.MemoryRow(MapPicture::kHeight - 1 - row);
        for (int32_t col = 0; col < MapPicture::kWidth; ++col) {
            const uint8_t* p = src + col * 3;
            SetPixel(x + col, y + row, gdi::Rgb(p[2], p[1], p[0]));
        }
    }
}

bool ImageDC::SavePng(const std::string& path) const {
    return gdi::SavePng24(path, bits_.data(), width_, height_, stride_, false);
}

// ---- CairoDC ----

CairoDC::CairoDC(cairo_t* cr, int32_t width, int32_t height)
    : cr_(cairo_reference(cr)), width_(width), height_(height) {
    // Set before the save below, so the restore in SetClip does not undo it.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_save(cr_);  // the clip level
}

CairoDC::~CairoDC() {
    // Balances the one save that is always open, then drops the reference taken in the
    // constructor; the caller's own reference remains.
    cairo_restore(cr_);
    cairo_destroy(cr_);
}

void CairoDC::Colour(gdi::ColorRef c) {
    cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

void CairoDC::SetClip(const std::optional<gdi::Rect>& clip) {
    clip_ = clip;
    // cairo_clip can only shrink the current clip, so the old one is removed by going back to the
    // saved state, and a new save keeps that state for the next change. The restore also resets
    // colour and line settings, which is why each drawing call sets its own.
    cairo_restore(cr_);
    cairo_save(cr_);
    if (clip) {
        cairo_rectangle(cr_, clip->left, clip->top, clip->right - clip->left,
                        clip->bottom - clip->top);
        cairo_clip(cr_);
    }
}

void CairoDC::Polyline(const gdi::Point* points, size_t n) {
    if (pen_.style == gdi::Pen::Style::Null || n < 2) return;
    const double w = pen_.width <= 1 ? 1.0 : pen_.width;
    // Cairo coordinates lie on pixel edges. Moving a one-pixel line by half makes it cover a whole
    // pixel: centred on 10.5 it spans 10 to 11.
    const double off = pen_.width <= 1 ? 0.5 : 0.0;
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x + off, points[0].y + off);
    for (size_t i = 1; i < n; ++i) cairo_line_to(cr_, points[i].x + off, points[i].y + off);
    cairo_set_line_width(cr_, w);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    Colour(pen_.colour);
    cairo_stroke(cr_);
}

void CairoDC::Polygon(const gdi::Point* points, size_t n) {
    if (n < 3) return;
    if (brush_.style != gdi::Brush::Style::Null) {
        cairo_new_path(cr_);
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (size_t i = 1; i < n; ++i) cairo_line_to(cr_, points[i].x, points[i].y);
        cairo_close_path(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        Colour(brush_.colour);
        cairo_fill(cr_);
    }
    if (pen_.style != gdi::Pen::Style::Null) {
        std::vector<gdi::Point> ring(points, points + n);
        ring.push_back(points[0]);
        Polyline(ring.data(), ring.size());
    }
}

void CairoDC::FillRect(const gdi::Rect& r, gdi::ColorRef colour) {
    if (r.Empty()) return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    Colour(colour);
    cairo_fill(cr_);
}

void CairoDC::BlitGlyph(const gdi::Glyph& g, int32_t x, int32_t y, gdi::ColorRef colour) {
    if (g.width <= 0 || g.rows <= 0) return;
    // The glyph becomes an alpha mask: 255 lets the current colour through and 0 leaves the target
    // as it is.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, g.width, g.rows);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    // Cairo chooses the stride and may pad the rows, so it cannot be replaced by the glyph's
    // width.
    const int stride = cairo_image_surface_get_stride(mask);
    for (int32_t row = 0; row < g.rows; ++row)
        for (int32_t col = 0; col < g.width; ++col)
            data[row * stride + col] = g.bits[static_cast<size_t>(row) * g.width + col] ? 255 : 0;
    cairo_surface_mark_dirty(mask);
    Colour(colour);
    cairo_mask_surface(cr_, mask, x, y);
    cairo_surface_destroy(mask);
}

void CairoDC::BlitPicture(const MapPicture& picture, int32_t x, int32_t y) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, MapPicture::kWidth, MapPicture::kHeight);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t row = 0; row < MapPicture::kHeight; ++row) {
        const uint8_t* src = picture.MemoryRow(MapPicture::kHeight - 1 - row);
        auto* dst = reinterpret_cast<uint32_t*>(data + row * stride);
        for (int32_t col = 0; col < MapPicture::kWidth; ++col) {
            const uint8_t* p = src + col * 3;
            // An RGB24 pixel is a native 32-bit word with red in bits 16 to 23, so writing whole
            // words is right in either byte order. The source bytes are blue, green, red.
            dst[col] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
    }
    cairo_surface_mark_dirty(s);
    // The surface's origin is placed at x, y. Outside the surface the source is transparent, so
    // the paint changes only the picture's area.
    cairo_set_source_surface(cr_, s, x, y);
    cairo_paint(cr_);
    // The source set on cr_ holds its own reference, so this drops only the local one.
    cairo_surface_destroy(s);
}

}  // namespace vlnmap
