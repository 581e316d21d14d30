// Deterministic, non-antialiased rasterizing on 8-bit surfaces: the scanline polygon filler,
// Bresenham walks, one-pixel and wide lines. Every pixel rule is integer and exact, so the same
// drawing gives the same pixels on every machine.
//
// Rules:
// - Polygon fill (even-odd): one edge per pair of consecutive points with different y (the
//   last point joins the first); an edge runs from its upper end y0 to its lower end y1
//   exclusive, except that an edge ending on the ring's lowest row includes that row. A row y
//   crosses an edge at x = ((y - y0) * dx * 2 / dy + sign) / 2 + x0 (truncating divisions,
//   sign -1 for edges leaning left, else 1), i.e. the crossing rounded to the nearest pixel.
//   Crossings are sorted; the first and second bound a span, the third and fourth the next,
//   both ends included.
// - Bresenham: the major axis advances every step; the error term starts at half the major
//   length, loses the minor length every step and, when it falls below zero, gains the major
//   length while the minor axis advances.
// - One-pixel line: the Bresenham pixels from the start up to, not including, the end.
// - Wide line of width w >= 2: each segment is the quadrilateral of its two ends offset by
//   (w - 1) / 2 across the segment (corners rounded to the nearest pixel, halves away from
//   zero; for even w the ends are first moved half a pixel up and left) filled by the polygon
//   rule, and every vertex gets a round dot of w x w pixels: offsets -(w / 2) .. w - 1 - w / 2
//   whose doubled distance from the dot's centre is at most w (round caps and joins).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/gdi/types.h"

namespace gdi {

// An 8-bit pixel buffer that the caller owns. Rows are bottom-up in memory when bottomUp is set
// (device-independent bitmaps); drawing coordinates always have y growing downwards.
struct Surface8 {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;  // bytes per memory row
    bool bottomUp = true;

    uint8_t* Row(int32_t y) const {
        return bits + (bottomUp ? (height - 1 - y) : y) * stride;
    }
    bool Inside(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    void Set(int32_t x, int32_t y, uint8_t v) const {
        if (Inside(x, y)) Row(y)[x] = v;
    }
    uint8_t Get(int32_t x, int32_t y) const { return Inside(x, y) ? Row(y)[x] : 0; }
    // Fills x0..x1 (both included) of row y, clipped.
    void HSpan(int32_t y, int32_t x0, int32_t x1, uint8_t v) const;
};

// Receives the crossings of one row, sorted ascending, and fills its spans.
class SpanWriter {
public:
    virtual ~SpanWriter() = default;
    // Called for the rows of a fill from the lowest (largest y) upwards.
    virtual void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) = 0;
};

// Clamps the spans of a row's crossings to 0..width - 1 and calls f(x0, x1) for each that is
// not entirely beyond one side.
template <class F>
void ForEachSpan(const int32_t* crossings, const int32_t* end, int32_t width, F&& f) {
    for (const int32_t* c = crossings; c + 1 < end; c += 2) {
        int32_t a = c[0];
        int32_t b = c[1];
        if ((a < 0 && b < 0) || (a >= width && b >= width)) continue;
        if (a < 0) a = 0;
        if (b >= width) b = width - 1;
        f(a, b);
    }
}

// Writes one palette index into the spans of a surface.
class SurfaceSpanWriter : public SpanWriter {
public:
    SurfaceSpanWriter(const Surface8& s, uint8_t index) : s_(s), index_(index) {}
    void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) override;

private:
    Surface8 s_;
    uint8_t index_;
};

// The scanline filler. Its edge and crossing tables are allocated with the object; filling
// allocates nothing. Not for use by two threads at once.
class ScanlineFiller {
public:
    static constexpr size_t kMaxEdges = 4096;
    static constexpr size_t kMaxCrossings = 4000;

    // Fills the closed ring of n points over rows 0..height - 1. A ring of more than
    // kMaxEdges edges is not filled (false); crossings beyond kMaxCrossings in a row are
    // dropped.
    bool Fill(const Point* points, size_t n, int32_t height, SpanWriter& writer);

private:
    struct Edge {
        int32_t x0, y0, y1, dx, dy, sign;
    };
    std::array<Edge, kMaxEdges> edges_{};
    std::array<int32_t, kMaxCrossings> crossings_{};
};

// Steps along a segment from (x0, y0) to (x1, y1), both included: calls f(x, y) for each of
// max(|dx|, |dy|) + 1 pixels.
template <class F>
void BresenhamWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& f) {
    int32_t dx = x1 - x0, dy = y1 - y0;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    int32_t x = x0, y = y0;
    if (dx >= dy) {
        int32_t err = dx / 2;
        for (int32_t i = 0; i <= dx; ++i) {
            f(x, y);
            x += sx;
            err -= dy;
            if (err < 0) {
                err += dx;
                y += sy;
            }
        }
    } else {
        int32_t err = dy / 2;
        for (int32_t i = 0; i <= dy; ++i) {
            f(x, y);
            y += sy;
            err -= dx;
            if (err < 0) {
                err += dy;
                x += sx;
            }
        }
    }
}

// Line drawing on a surface with one palette index.
class LineRasterizer {
public:
    // One-pixel line, end excluded.
    static void ThinLine(const Surface8& s, Point a, Point b, uint8_t index);
    // Round dot of diameter w centred on p (w >= 1).
    static void Dot(const Surface8& s, Point p, int32_t w, uint8_t index);
    // Polyline of width w: one-pixel segments (each without its end) for w <= 1, else
    // quadrilaterals and round dots (see the rules above).
    void Polyline(const Surface8& s, const Point* points, size_t n, int32_t w, uint8_t index);

private:
    ScanlineFiller filler_;
};

}  // namespace gdi
