/*
 * Turns drawing calls into cairo paths, masks and image sources on one shared context. The
 * constructor opens a saved state that holds the clip, SetClip replaces it and the destructor
 * closes it, so other saves on that context must be balanced in between. Polygon fills first and
 * then hands its closed outline to Polyline, while glyphs and bitmaps go through temporary image
 * surfaces released before the call returns.
 */
#include "platform/gdi/cairo_dc.h"

#include <cairo.h>

#include <vector>

namespace gdi {

CairoDC::CairoDC(cairo_t* cr, int32_t width, int32_t height)
    : cr_(cairo_reference(cr)), width_(width), height_(height) {
    // Set before the save, so it survives the restore in SetClip.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_save(cr_);  // the clip level
}

CairoDC::~CairoDC() {
    cairo_restore(cr_);
    cairo_destroy(cr_);
}

// ColorRef keeps red in the lowest byte: 0x0000FF gives (1, 0, 0).
void CairoDC::Colour(ColorRef c) {
    cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

void CairoDC::SetClip(const std::optional<Rect>& clip) {
    clip_ = clip;
    // A cairo clip can only shrink, so returning to the saved state is what lets the new clip be
    // wider than the last. The save that follows keeps one level open for the next call or the
    // destructor.
    cairo_restore(cr_);
    cairo_save(cr_);
    if (clip) {
        cairo_rectangle(cr_, clip->left, clip->top, clip->right - clip->left,
                        clip->bottom - clip->top);
        cairo_clip(cr_);
    }
}

void CairoDC::Polyline(const Point* points, size_t n) {
    if (pen_.style == Pen::Style::Null || n < 2) return;
    const double w = pen_.width <= 1 ? 1.0 : pen_.width;
    // One-unit lines run through pixel centres: at y = 10 the stroke covers 10 to 11, not 9.5 to
    // 10.5. With the square caps a line from x = 2 to 5 covers 2 to 6, so its end point is drawn
    // too.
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

void CairoDC::Polygon(const Point* points, size_t n) {
    if (n < 3) return;
    if (brush_.style != Brush::Style::Null) {
        cairo_new_path(cr_);
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (size_t i = 1; i < n; ++i) cairo_line_to(cr_, points[i].x, points[i].y);
        cairo_close_path(cr_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        if (brush_.style == Brush::Style::BDiagonalHatch) {
            // Lines from bottom left to top right every 8 units, clipped to the polygon.
            cairo_save(cr_);
            // Uses the even-odd rule set above and narrows the SetClip area; the restore below
            // drops only this polygon's clip.
            cairo_clip(cr_);
            double x0, y0, x1, y1;
            cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
            cairo_new_path(cr_);
            const double h = y1 - y0;
            // Starts a full height to the left to catch lines that enter through the left edge:
            // with x0 = 0 and h = 20 the first starts at -28, and the one from -20 reaches the top
            // at x = 0.
            for (double x = x0 - h - 8; x <= x1 + 8; x += 8) {
                cairo_move_to(cr_, x, y1);
                cairo_line_to(cr_, x + h, y0);
            }
            cairo_set_line_width(cr_, 1.0);
            Colour(brush_.colour);
            cairo_stroke(cr_);
            cairo_restore(cr_);
        } else {
            Colour(brush_.colour);
            cairo_fill(cr_);
        }
    }
    if (pen_.style != Pen::Style::Null) {
        std::vector<Point> ring(points, points + n);
        ring.push_back(points[0]);
        Polyline(ring.data(), ring.size());
    }
}

void CairoDC::FillRect(const Rect& r, ColorRef colour) {
    if (r.Empty()) return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    Colour(colour);
    cairo_fill(cr_);
}

void CairoDC::BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) {
    if (g.width <= 0 || g.rows <= 0) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, g.width, g.rows);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    // Rows may be padded, so they are stepped by the stride, not the width.
    const int stride = cairo_image_surface_get_stride(mask);
    for (int32_t row = 0; row < g.rows; ++row)
        for (int32_t col = 0; col < g.width; ++col)
            data[row * stride + col] = g.bits[static_cast<size_t>(row) * g.width + col] ? 255 : 0;
    cairo_surface_mark_dirty(mask);
    Colour(colour);
    cairo_mask_surface(cr_, mask, x, y);
    cairo_surface_destroy(mask);
}

bool CairoDC::BitBlt(int32_t x, int32_t y, const ImageView24& src, RasterOp op) {
    if (!src.bits || src.width <= 0 || src.height <= 0) return true;
    // The copy needs no alpha; the other two use alpha 0 to leave target pixels alone.
    cairo_surface_t* s = cairo_image_surface_create(
        op == RasterOp::kCopy ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, src.width, src.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t row = 0; row < src.height; ++row) {
        const uint8_t* p = src.Row(row);
        auto* dst = reinterpret_cast<uint32_t*>(data + row * stride);
        for (int32_t col = 0; col < src.width; ++col, p += 3) {
            // Source bytes run blue, green, red: 0, 0, 255 becomes 0xFF0000.
            const uint32_t rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            switch (op) {
                case RasterOp::kCopy:
                    dst[col] = rgb;
                    break;
                case RasterOp::kAnd:  // black darkens, anything else leaves the target
                    dst[col] = rgb == 0 ? 0xFF000000u : 0;
                    break;
                case RasterOp::kPaint:  // black leaves the target, the rest is painted
                    dst[col] = rgb == 0 ? 0 : (0xFF000000u | rgb);
                    break;
            }
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_set_source_surface(cr_, s, x, y);
    cairo_paint(cr_);
    cairo_surface_destroy(s);
    return true;
}

}  // namespace gdi
