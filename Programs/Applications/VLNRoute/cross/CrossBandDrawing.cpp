#include "Programs/Applications/VLNRoute/cross/CrossBandDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace vlnroute {
namespace {

constexpr double kHalfWidth = 4.0;   // the band is 8 pixels wide
constexpr double kHeadHalf = 10.0;   // the head's corners beside the last point
constexpr int32_t kCapLead = 10;     // the start cap's assumed segment before the start

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// A segment of the band with its corners: 0 and 3 beside its start, 1 and 2 beside its end,
// 0 and 1 on one side, 3 and 2 on the other.
struct Segment {
    CrossPoint a, b;
    std::array<gdi::Point, 4> c;
};

// The corners half pixels to either side of a and b, perpendicular to a -> b; false for a
// segment shorter than a pixel.
bool MakeSegment(CrossPoint a, CrossPoint b, double half, Segment* out) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (std::lround(length) < 1) return false;
    const double nx = -dy / length * half, ny = dx / length * half;
    out->a = a;
    out->b = b;
    out->c = {gdi::Point{Round(a.x + nx), Round(a.y + ny)}, gdi::Point{Round(b.x + nx), Round(b.y + ny)},
              gdi::Point{Round(b.x - nx), Round(b.y - ny)}, gdi::Point{Round(a.x - nx), Round(a.y - ny)}};
    return true;
}

// Fills a triangle row by row: on each pixel row, the run between the crossings of its edges.
void FillTriangle(gdi::DeviceContext* dc, gdi::Point p0, gdi::Point p1, gdi::Point p2) {
    const gdi::Point v[3] = {p0, p1, p2};
    const int32_t top = std::min({p0.y, p1.y, p2.y}), bottom = std::max({p0.y, p1.y, p2.y});
    for (int32_t y = top; y <= bottom; ++y) {
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (int i = 0; i < 3; ++i) {
            const gdi::Point p = v[i], q = v[(i + 1) % 3];
            if (p.y == q.y) {
                if (p.y != y) continue;
                lo = std::min<double>({lo, static_cast<double>(p.x), static_cast<double>(q.x)});
                hi = std::max<double>({hi, static_cast<double>(p.x), static_cast<double>(q.x)});
                continue;
            }
            if (y < std::min(p.y, q.y) || y > std::max(p.y, q.y)) continue;
            const double x = p.x + static_cast<double>(y - p.y) * (q.x - p.x) / (q.y - p.y);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > hi) continue;
        dc->FillRect(gdi::Rect{Round(lo), y, Round(hi) + 1, y + 1}, kCrossBandLight);
    }
}

void DarkLine(gdi::DeviceContext* dc, std::initializer_list<gdi::Point> points) {
    gdi::Pen pen;
    pen.style = gdi::Pen::Style::Solid;
    pen.width = 1;
    pen.colour = kCrossBandDark;
    const gdi::Pen old = dc->SelectPen(pen);
    const std::vector<gdi::Point> v(points);
    dc->Polyline(v.data(), v.size());
    dc->SelectPen(old);
}

int64_t Dot(gdi::Point a, gdi::Point b, CrossPoint origin) {
    return static_cast<int64_t>(a.x - origin.x) * (b.x - origin.x) + static_cast<int64_t>(a.y - origin.y) * (b.y - origin.y);
}

}  // namespace

void DrawCrossBand(gdi::DeviceContext* dc, const CrossBand& band) {
    if (!dc) return;
    std::vector<Segment> segments;
    for (size_t i = 1; i < band.points.size(); ++i) {
        Segment s;
        if (MakeSegment(band.points[i - 1], band.points[i], kHalfWidth, &s)) segments.push_back(s);
    }
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        // The joint before the segment: the bend from the previous one, or at the route's start
        // a segment that ends across the start, coming from below it (from above it when the
        // band goes downwards).
        bool joint = false, cap = false;
        gdi::Point from{}, end0{}, end1{};
        if (k == 0 && band.fromStart) {
            joint = cap = true;
            const bool above = s.a.y < s.b.y;
            from = gdi::Point{s.a.x, above ? s.a.y - kCapLead : s.a.y + kCapLead};
            end0 = gdi::Point{s.a.x - static_cast<int32_t>(kHalfWidth), s.a.y};
            end1 = gdi::Point{s.a.x + static_cast<int32_t>(kHalfWidth), s.a.y};
        } else if (k > 0) {
            joint = true;
            from = gdi::Point{segments[k - 1].a.x, segments[k - 1].a.y};
            end0 = segments[k - 1].c[1];
            end1 = segments[k - 1].c[2];
        }
        if (joint) {
            // The wedge on the outer side of the bend: the side of the first corner when it
            // points away from where the band came from, else the other side.
            const bool firstSide = Dot(from, s.c[0], s.a) <= 0;
            const gdi::Point outer = firstSide ? s.c[0] : s.c[3];
            FillTriangle(dc, end0, end1, outer);
            // The outline from the previous end corner on the outer side (corners 1 and 0 lie
            // on one side of every segment), over the wedge's tip, to the inner one, whose
            // edge the segment's fill below covers; a cap is closed across the start as well.
            if (!firstSide) std::swap(end0, end1);
            if (cap)
                DarkLine(dc, {end0, outer, end1, end0});
            else
                DarkLine(dc, {end0, outer, end1});
        }
        FillTriangle(dc, s.c[0], s.c[1], s.c[2]);
        FillTriangle(dc, s.c[0], s.c[2], s.c[3]);
        DarkLine(dc, {s.c[0], s.c[1]});
        DarkLine(dc, {s.c[3], s.c[2]});
        if (k == 0) DarkLine(dc, {s.c[0], s.c[3]});
    }
    if (!band.tip || band.points.empty()) return;
    const CrossPoint last = band.points.back(), tip = *band.tip;
    Segment head;
    if (!MakeSegment(last, tip, kHeadHalf, &head)) return;
    // The head's outline starts and ends at the last segment's end corners.
    Segment end;
    if (!segments.empty() && segments.back().b == last) {
        end = segments.back();
    } else {
        // No segment ends there (the band is one point): the corners beside the last point.
        MakeSegment(last, tip, kHalfWidth, &end);
        end.c[1] = end.c[0];
        end.c[2] = end.c[3];
    }
    const gdi::Point t{tip.x, tip.y};
    FillTriangle(dc, head.c[0], t, head.c[3]);
    DarkLine(dc, {end.c[1], head.c[0], t, head.c[3], end.c[2]});
}

}  // namespace vlnroute
