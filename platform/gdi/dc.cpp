/*
 * Holds the drawing steps shared by device contexts, built on virtual calls such as Polyline,
 * FillRect and BlitGlyph, and the context that draws into an 8-bit indexed surface. There a colour
 * is first matched to a table index by IndexOf, and the index is then written by the line drawer,
 * a polygon filler or direct row writes. The filler hands rows of crossings to a span writer,
 * which decides which pixels of the row are set. Changing the colour table affects later matches
 * only; pixels already written keep their index.
 */
#include "platform/gdi/dc.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <unordered_map>
#include <utility>

namespace gdi {

// The current position moves on even when the pen draws nothing, so a chain of calls stays
// connected.
void DeviceContext::LineTo(int32_t x, int32_t y) {
    const Point pts[2] = {pos_, {x, y}};
    Polyline(pts, 2);
    pos_ = {x, y};
}

// The frame lies inside r and the sides leave out the corner rows: for 0, 0, 4, 3 the top is row
// 0, the bottom row 2 and the sides row 1 only.
void DeviceContext::FrameRect(const Rect& r, ColorRef colour) {
    if (r.Empty()) return;
    FillRect({r.left, r.top, r.right, r.top + 1}, colour);
    FillRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillRect({r.left, r.top + 1, r.left + 1, r.bottom - 1}, colour);
    FillRect({r.right - 1, r.top + 1, r.right, r.bottom - 1}, colour);
}

// Centring wins when both it and right or bottom are asked for. Text wider than the rectangle
// sticks out on both sides: 16 in a width of 10 starts at left - 3.
Point DeviceContext::TextOrigin(const Rect& rect, uint32_t format, int32_t width, int32_t height) {
    Point p{rect.left, rect.top};
    if (format & kDtCenter)
        p.x = rect.left + (rect.right - rect.left - width) / 2;
    else if (format & kDtRight)
        p.x = rect.right - width;
    if (format & kDtVCenter)
        p.y = rect.top + (rect.bottom - rect.top - height) / 2;
    else if (format & kDtBottom)
        p.y = rect.bottom - height;
    return p;
}

// Draws a single line: line breaks are skipped in both passes, which must agree or the alignment
// would be off. The first pass sums the advances for TextOrigin, the second places the glyphs.
// Returns the font height, or 0 without a rectangle or font.
int32_t DeviceContext::DrawText(std::u16string_view text, Rect* rect, uint32_t format) {
    if (rect == nullptr || !font_) return 0;
    const std::u32string chars = ToCodePoints(text);
    int32_t width = 0;
    for (char32_t c : chars) {
        if (c == U'\n' || c == U'\r') continue;
        width += font_->GetGlyph(c).advance;
    }
    const int32_t height = font_->Height();
    // Measuring keeps the top left corner, ignores the alignment and draws nothing.
    if (format & kDtCalcRect) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    const Point origin = TextOrigin(*rect, format, width, height);
    int32_t x = origin.x;
    const int32_t baseline = origin.y + font_->Ascent();
    for (char32_t c : chars) {
        if (c == U'\n' || c == U'\r') continue;
        const Glyph& g = font_->GetGlyph(c);
        BlitGlyph(g, x + g.left, baseline - g.top, textColour_);
        x += g.advance;
    }
    return height;
}

PaletteDC::PaletteDC(const Surface8& surface, const std::array<ColorRef, 256>& colours)
    : surface_(surface), colours_(colours) {}

void PaletteDC::SetColourTable(const std::array<ColorRef, 256>& colours) {
    colours_ = colours;
    // Cached indices belong to the old table. Resetting the counts is enough, as IndexOf reads
    // only the first cacheFill_ entries.
    cacheFill_ = 0;
    cacheNext_ = 0;
}

// Finds the nearest table colour by squared distance, after a look in a small cache of earlier
// answers. On a tie the lowest index wins, because only a smaller distance replaces the best.
uint8_t PaletteDC::IndexOf(ColorRef c) {
    c &= 0xFFFFFF;
    for (size_t i = 0; i < cacheFill_; ++i)
        if (cache_[i].first == c) return cache_[i].second;
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
        const ColorRef e = colours_[static_cast<size_t>(i)];
        const int dr = static_cast<int>(e & 0xFF) - r;
        const int dg = static_cast<int>((e >> 8) & 0xFF) - g;
        const int db = static_cast<int>((e >> 16) & 0xFF) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    cache_[cacheNext_] = {c, static_cast<uint8_t>(best)};
    // Once the cache is full, the oldest entry is overwritten next.
    cacheNext_ = (cacheNext_ + 1) % cache_.size();
    if (cacheFill_ < cache_.size()) ++cacheFill_;
    return static_cast<uint8_t>(best);
}

void PaletteDC::Polyline(const Point* points, size_t n) {
    if (pen_.style == Pen::Style::Null) return;
    PolylineIndex(points, n, pen_.width, IndexOf(pen_.colour));
}

// Takes a table index as it is, without the colour matching.
void PaletteDC::PolylineIndex(const Point* points, size_t n, int32_t width, uint8_t index) {
    lines_.Polyline(surface_, points, n, width, index);
}

namespace {

// Fills every row, or only rows that are multiples of 3.
class IndexWriter : public SpanWriter {
public:
    IndexWriter(const Surface8& s, uint8_t index, bool thirds)
        : s_(s), index_(index), thirds_(thirds) {}
    void FillSpans(const int32_t* c, const int32_t* end, int32_t row) override {
        // Counted from the top of the surface, not of the polygon, so the rows of neighbouring
        // polygons line up.
        if (thirds_ && row % 3 != 0) return;
        uint8_t* p = s_.Row(row);
        ForEachSpan(c, end, s_.width, [&](int32_t a, int32_t b) {
            // b is the last pixel of the span, hence the + 1: 3 to 5 sets three pixels.
            std::fill(p + a, p + b + 1, index_);
        });
    }

private:
    Surface8 s_;
    uint8_t index_;
    bool thirds_;
};

// Cross hatch: pixels on every eighth row or column.
class HatchWriter : public SpanWriter {
public:
    HatchWriter(const Surface8& s, uint8_t index, bool diagonal)
        : s_(s), index_(index), diagonal_(diagonal) {}
    void FillSpans(const int32_t* c, const int32_t* end, int32_t row) override {
        uint8_t* p = s_.Row(row);
        const bool full = row % 8 == 0;
        ForEachSpan(c, end, s_.width, [&](int32_t a, int32_t b) {
            for (int32_t x = a; x <= b; ++x) {
                // The diagonal moves one pixel left per row down: x = 8 in row 0, x = 7 in row 1.
                // Pixels between the hatch lines keep what was there.
                const bool on = diagonal_ ? (x + row) % 8 == 0 : (full || x % 8 == 0);
                if (on) p[x] = index_;
            }
        });
    }

private:
    Surface8 s_;
    uint8_t index_;
    bool diagonal_;
};

}  // namespace

void PaletteDC::FillPolygonIndex(const Point* points, size_t n, uint8_t index,
                                 bool everyThirdRow) {
    IndexWriter w(surface_, index, everyThirdRow);
    filler_.Fill(points, n, surface_.height, w);
}

void PaletteDC::Polygon(const Point* points, size_t n) {
    // Two points are enough here; the outline then runs there and back.
    if (points == nullptr || n < 2) return;
    if (brush_.style == Brush::Style::Solid) {
        FillPolygonIndex(points, n, IndexOf(brush_.colour), false);
    } else if (brush_.style == Brush::Style::CrossHatch ||
               brush_.style == Brush::Style::BDiagonalHatch) {
        HatchWriter w(surface_, IndexOf(brush_.colour),
                      brush_.style == Brush::Style::BDiagonalHatch);
        filler_.Fill(points, n, surface_.height, w);
    }
    if (pen_.style == Pen::Style::Null) return;
    // The outline closes the ring.
    std::vector<Point> ring(points, points + n);
    ring.push_back(points[0]);
    Polyline(ring.data(), ring.size());
}

void PaletteDC::FillRect(const Rect& r, ColorRef colour) {
    const uint8_t index = IndexOf(colour);
    // Rows are cut to the surface here. Rect leaves out its right and bottom edges, so the last
    // column is r.right - 1.
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, surface_.height); ++y)
        surface_.HSpan(y, r.left, r.right - 1, index);
}

void PaletteDC::BlitGlyph(const Glyph& g, int32_t x, int32_t y, ColorRef colour) {
    const uint8_t index = IndexOf(colour);
    for (int32_t row = 0; row < g.rows; ++row) {
        const int32_t py = y + row;
        if (py < 0 || py >= surface_.height) continue;
        uint8_t* p = surface_.Row(py);
        const uint8_t* src = g.bits.data() + static_cast<size_t>(row) * g.width;
        for (int32_t col = 0; col < g.width; ++col) {
            const int32_t px = x + col;
            // Columns are tested one by one, so a glyph partly outside still shows its visible
            // part: at x = -2 column 2 lands on pixel 0.
            if (src[col] && px >= 0 && px < surface_.width) p[px] = index;
        }
    }
}

}  // namespace gdi
