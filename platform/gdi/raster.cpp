/*
 * Turns polygons and polylines into runs of one byte value on an 8-bit surface. The filler builds
 * an edge table from the ring, walks the visible rows from the bottom up and hands the sorted
 * crossings of a row to a span writer, which clips them in x. Wide polylines pass through the same
 * filler as quadrilaterals and then get dots at their vertices, while thin ones are walked pixel
 * by pixel. A fill overwrites the filler's member tables, so a writer must not start another fill
 * on the same object.
 */
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gdi {

void Surface8::HSpan(int32_t y, int32_t x0, int32_t x1, uint8_t v) const {
    if (y < 0 || y >= height) return;
    if (x0 < 0) x0 = 0;
    if (x1 >= width) x1 = width - 1;
    // A span wholly off one side ends up reversed after the clamps; without this test the length
    // below would turn into a huge size_t.
    if (x0 > x1) return;
    std::memset(Row(y) + x0, v, static_cast<size_t>(x1 - x0 + 1));
}

void SurfaceSpanWriter::FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) {
    if (row < 0 || row >= s_.height) return;
    uint8_t* p = s_.Row(row);
    ForEachSpan(crossings, end, s_.width, [&](int32_t a, int32_t b) {
        std::memset(p + a, index_, static_cast<size_t>(b - a + 1));
    });
}

bool ScanlineFiller::Fill(const Point* points, size_t n, int32_t height, SpanWriter& writer) {
    if (points == nullptr || n < 2 || height <= 0) return false;
    // A closed ring of n points has at most n edges, so this bound alone keeps the writes to
    // edges_ in range.
    if (n > kMaxEdges) return false;
    int32_t minY = points[0].y, maxY = points[0].y;
    for (size_t i = 1; i < n; ++i) {
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    size_t edges = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 == n ? 0 : i + 1];
        // A horizontal edge would make dy zero and divide by zero below; its row is covered by the
        // crossings of the edges it joins.
        if (a.y == b.y) continue;
        const Point& upper = a.y < b.y ? a : b;
        const Point& lower = a.y < b.y ? b : a;
        Edge& e = edges_[edges++];
        e.x0 = upper.x;
        e.y0 = upper.y;
        // Leaving out the lower end counts a vertex between two descending edges once. For the
        // square (0,0) to (4,4) both sides end on maxY, so y1 is 5 and row 4 still gets its
        // crossings 0 and 4.
        e.y1 = lower.y == maxY ? lower.y + 1 : lower.y;
        e.dx = lower.x - upper.x;
        e.dy = lower.y - upper.y;
        e.sign = e.dx < 0 ? -1 : 1;
    }
    if (edges == 0) return true;
    const int32_t first = std::min(maxY, height - 1);
    const int32_t last = std::max(minY, 0);
    for (int32_t y = first; y >= last; --y) {
        size_t count = 0;
        for (size_t k = 0; k < edges; ++k) {
            const Edge& e = edges_[k];
            if (y < e.y0 || y >= e.y1) continue;
            if (count == kMaxCrossings) break;
            // The product is taken in 64 bits because it can exceed 32. For an edge from (0,0) to
            // (3,2), row 1 gives t = 3 and x = (3 + 1) / 2 = 2; with dx = -3 it gives -2, so
            // halves round away from zero on both sides.
            const int64_t t = static_cast<int64_t>(y - e.y0) * e.dx * 2 / e.dy;
            const int32_t x = static_cast<int32_t>((t + e.sign) / 2) + e.x0;
            // Insert in ascending order.
            size_t j = count++;
            while (j > 0 && crossings_[j - 1] > x) {
                crossings_[j] = crossings_[j - 1];
                --j;
            }
            crossings_[j] = x;
        }
        writer.FillSpans(crossings_.data(), crossings_.data() + count, y);
    }
    return true;
}

void LineRasterizer::ThinLine(const Surface8& s, Point a, Point b, uint8_t index) {
    if (a == b) return;
    BresenhamWalk(a.x, a.y, b.x, b.y, [&](int32_t x, int32_t y) {
        if (x == b.x && y == b.y) return;
        s.Set(x, y, index);
    });
}

void LineRasterizer::Dot(const Surface8& s, Point p, int32_t w, uint8_t index) {
    if (w <= 1) {
        s.Set(p.x, p.y, index);
        return;
    }
    // For w = 4 the offsets run from -2 to 1 and the doubled centre is -1. The corner (-2,-2) has
    // doubled distances -3 and -3, and 18 exceeds 16, so the top row covers only -1..0.
    const int32_t lo = -(w / 2);
    const int32_t hi = lo + w - 1;
    const int32_t twiceCentre = lo + hi;
    const int64_t limit = static_cast<int64_t>(w) * w;
    for (int32_t dy = lo; dy <= hi; ++dy) {
        const int64_t ty = 2 * dy - twiceCentre;
        // Starting with x0 > x1 marks the row as empty until a pixel passes the test.
        int32_t x0 = 1, x1 = 0;
        for (int32_t dx = lo; dx <= hi; ++dx) {
            const int64_t tx = 2 * dx - twiceCentre;
            if (tx * tx + ty * ty <= limit) {
                if (x0 > x1) x0 = dx;
                x1 = dx;
            }
        }
        if (x0 <= x1) s.HSpan(p.y + dy, p.x + x0, p.x + x1, index);
    }
}

void LineRasterizer::Polyline(const Surface8& s, const Point* points, size_t n, int32_t w,
                              uint8_t index) {
    if (points == nullptr || n < 2) return;
    if (w <= 1) {
        for (size_t i = 0; i + 1 < n; ++i) ThinLine(s, points[i], points[i + 1], index);
        return;
    }
    SurfaceSpanWriter writer(s, index);
    // The band covers w pixels across, centred as the dots are: on the pixel for odd widths,
    // half a pixel up and left of it for even ones.
    const double half = (w - 1) / 2.0;
    const double c = (w % 2 == 0) ? -0.5 : 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point a = points[i];
        const Point b = points[i + 1];
        // A zero length would divide by zero below; the repeated point still gets its dot.
        if (a == b) continue;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        const double nx = -dy / len * half, ny = dx / len * half;
        const auto rx = [](double v) { return static_cast<int32_t>(std::lround(v)); };
        const Point quad[4] = {{rx(a.x + c + nx), rx(a.y + c + ny)},
                               {rx(b.x + c + nx), rx(b.y + c + ny)},
                               {rx(b.x + c - nx), rx(b.y + c - ny)},
                               {rx(a.x + c - nx), rx(a.y + c - ny)}};
        filler_.Fill(quad, 4, s.height, writer);
    }
    for (size_t i = 0; i < n; ++i) Dot(s, points[i], w, index);
}

}  // namespace gdi
