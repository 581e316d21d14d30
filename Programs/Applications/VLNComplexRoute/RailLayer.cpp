/*
 * Keeps the station positions and marks of one journey and paints them on the map. Filling
 * replaces both lists together under the mutex; drawing takes a copy of the positions, converts
 * them to view pixels and strokes the dashed line twice with different pens. The dash code works
 * in pixel indexes along the longer axis of a segment, so long segments that lie mostly outside
 * the view cost little.
 */
#include "Programs/Applications/VLNComplexRoute/RailLayer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"

namespace vlncomproute {
namespace {

int32_t Scaled(int32_t v, int32_t mul, int32_t div) {
    // A divisor below 1 means no scaling, which also avoids dividing by zero. Otherwise 16 at 3/2
    // gives 24, with fractions cut off and the result held to 0 through 4096.
    if (div < 1) return v;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * mul / div, 0, 4096));
}

// Which sides of r a point lies beyond (bits left, right, top, bottom).
int Outside(int64_t x, int64_t y, const gdi::Rect& r) {
    // Zero means inside. Right and bottom are exclusive, so x equal to r.right already counts as
    // beyond.
    return (x < r.left ? 1 : 0) | (x >= r.right ? 2 : 0) | (y < r.top ? 4 : 0) | (y >= r.bottom ? 8 : 0);
}

// Liang-Barsky clipping of a line to r (right and bottom exclusive): false when nothing is left.
bool ClipLine(double* x0, double* y0, double* x1, double* y1, const gdi::Rect& r) {
    const double dx = *x1 - *x0, dy = *y1 - *y0;
    // t0 and t1 bound the visible part of the line, 0 being its start and 1 its end. A line from x
    // = -10 to 30 in a rectangle from 0 to 20 gets t0 = 10/40 and t1 = 29/40, which gives x from 0
    // to 19.
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {*x0 - r.left, (r.right - 1) - *x0, *y0 - r.top, (r.bottom - 1) - *y0};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge, so there is no crossing to compute and the division
        // below would be by zero. It is either wholly beyond the edge or not limited by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the line enters across this edge, so the start moves forward; a
        // positive p means it leaves, so the end moves back.
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    // Both ends are computed before either is written back, because the second end is also
    // measured from the original start.
    const double ax = *x0 + t0 * dx, ay = *y0 + t0 * dy, bx = *x0 + t1 * dx, by = *y0 + t1 * dy;
    *x0 = ax;
    *y0 = ay;
    *x1 = bx;
    *y1 = by;
    return true;
}

// The n-th pixel Bresenham's walk from a to b reaches (0 is a, major the last).
gdi::Point PixelAt(const gdi::Point& a, int64_t dx, int64_t dy, int64_t major, int64_t n) {
    const auto step = [&](int64_t d) {
        // Nearest pixel, halves away from the start.
        const int64_t num = 2 * n * std::llabs(d) + major;
        // For n = 3, d = 4 and major = 8 this is (24 + 8) / 16 = 2, the half step 1.5 rounded up.
        // Rounding the magnitude and restoring the sign afterwards makes d = -4 give -2. Along the
        // major axis the result is exactly n. major must be at least 1.
        const int64_t off = num / (2 * major);
        return d < 0 ? -off : off;
    };
    return {static_cast<int32_t>(a.x + step(dx)), static_cast<int32_t>(a.y + step(dy))};
}

}  // namespace

void DrawDashedLine(gdi::DeviceContext* dc, const std::vector<gdi::Point>& points, int32_t dash,
                    const gdi::Rect& clip) {
    if (!dc || points.size() < 2 || clip.right <= clip.left || clip.bottom <= clip.top) return;
    // At least one pixel, since the loop below divides by 2d and advances by it.
    const int64_t d = std::max<int32_t>(dash, 1);
    // The dash pattern starts afresh at each station.
    for (size_t s = 0; s + 1 < points.size(); ++s) {
        const gdi::Point a = points[s], b = points[s + 1];
        if (Outside(a.x, a.y, clip) & Outside(b.x, b.y, clip)) continue;  // beyond one edge
        const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
        const int64_t major = std::max(std::llabs(dx), std::llabs(dy));
        // Two stations can fall on the same pixel; there is nothing to draw then, and PixelAt
        // would divide by zero.
        if (major < 1) continue;
        // The pixel indexes whose major coordinate lies in the clip rectangle.
        const bool alongX = std::llabs(dx) >= std::llabs(dy);
        const int64_t start = alongX ? a.x : a.y, delta = alongX ? dx : dy;
        const int64_t lo = alongX ? clip.left : clip.top, hi = (alongX ? clip.right : clip.bottom) - 1;
        // Turns the clip range into pixel indexes, mirrored when the segment runs backwards. From
        // 100 with delta -80 and a clip of 0 to 50, first is 100 - 49 = 51 and last is 100, which
        // is then cut to 80.
        int64_t first = delta > 0 ? lo - start : start - hi;
        int64_t last = delta > 0 ? hi - start : start - lo;
        first = std::max<int64_t>(first, 0);
        last = std::min<int64_t>(last, major);
        if (first > last) continue;
        // Starts at the dash that may still reach first. For first = 51 and d = 16, k starts at 35
        // / 32 = 1. That dash covers 32 to 48 and is dropped by ClipLine, and the next covers 64
        // to 80. The truncation can start one dash early, but it skips none that is visible.
        for (int64_t k = std::max<int64_t>(0, (first - d) / (2 * d)); 2 * k * d <= last; ++k) {
            const int64_t from = 2 * k * d, to = (2 * k + 1) * d;
            if (to > major) break;  // cut short by the segment's end
            // Both ends are taken from the unclipped segment, so dashes keep their place on the
            // line when the clip rectangle changes.
            const gdi::Point p = PixelAt(a, dx, dy, major, from), q = PixelAt(a, dx, dy, major, to);
            double x0 = p.x, y0 = p.y, x1 = q.x, y1 = q.y;
            if (!ClipLine(&x0, &y0, &x1, &y1, clip)) continue;
            // Clipping can leave fractional ends, which are rounded to pixels here.
            dc->MoveTo(static_cast<int32_t>(x0 + 0.5), static_cast<int32_t>(y0 + 0.5));
            dc->LineTo(static_cast<int32_t>(x1 + 0.5), static_cast<int32_t>(y1 + 0.5));
        }
    }
}

HRESULT CRailResultLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CRailResultLayer>* CRailResultLayer::GetDispatchEntries() {
    using C = CRailResultLayer;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

// Made with the MultiThreaded policy; the mutex guards the lists that filling and drawing share.
com::Ptr<CRailResultLayer> CRailResultLayer::Make() { return com::Make<CRailResultLayer, com::MultiThreaded>(); }

void CRailResultLayer::FillFromEntries(const RailJourney& journey) {
    std::vector<vlnroute::RouteMark> marks;
    std::vector<std::pair<int32_t, int32_t>> stations;
    for (const RailEntry& e : journey) {
        vlnroute::RouteMark m;
        m.longitude = e.longitude;
        m.latitude = e.latitude;
        m.kind = vlnroute::kMarkStation;
        marks.push_back(m);
        stations.emplace_back(e.longitude, e.latitude);
    }
    // The lists are built before the lock is taken and swapped in together, so marks_ and
    // stations_ keep matching indexes and a drawing pass can't see half a journey. Visibility set
    // earlier by SetMarkVisible is lost with the old marks.
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = std::move(marks);
    stations_ = std::move(stations);
}

bool CRailResultLayer::FillFromPackage(const CRailPackage& package, int32_t index) {
    const RailJourney* journey = package.Journey(index);
    // The layer keeps its previous stations when the journey doesn't exist.
    if (!journey) return false;
    FillFromEntries(*journey);
    return true;
}

void CRailResultLayer::SetMarkVisible(int32_t index, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= 0 && static_cast<size_t>(index) < marks_.size()) marks_[static_cast<size_t>(index)].visible = visible;
}

void CRailResultLayer::DrawLine(gdi::DeviceContext* dc, IDispatch* view, const LayerDrawInfo& info) {
    std::vector<std::pair<int32_t, int32_t>> stations;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy, so that the calls on the view and the drawing run without holding the mutex.
        stations = stations_;
    }
    int32_t west, south, east, north, x0, y0, x1, y1;
    if (stations.size() < 2 || !vlnroute::ViewRange(view, &west, &south, &east, &north) ||
        !vlnroute::ViewPoint(view, west, north, &x0, &y0) || !vlnroute::ViewPoint(view, east, south, &x1, &y1))
        return;
    // The two corners may come back in either order on both axes, hence min and max.
    const gdi::Rect clip{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    std::vector<gdi::Point> points;
    for (const auto& [lon, lat] : stations) {
        int32_t x = 0, y = 0;
        // One station that can't be converted gives up the whole line; leaving it out would join
        // two stations that aren't neighbours.
        if (!vlnroute::ViewPoint(view, lon, lat, &x, &y)) return;
        points.push_back({x, y});
    }
    const bool active = IsActiveLayer(info);
    // Dash length and pen widths share the same scale: at 3/2 they become 24, 6 and 3 pixels.
    const int32_t dash = Scaled(16, info.xMultiplier, info.xDivisor);
    const gdi::Pen saved = dc->CurrentPen();
    gdi::Pen wide{gdi::Pen::Style::Solid, Scaled(4, info.xMultiplier, info.xDivisor),
                  active ? kRailActiveWide : kRailInactiveWide};
    gdi::Pen narrow{gdi::Pen::Style::Solid, Scaled(2, info.xMultiplier, info.xDivisor),
                    active ? kRailActiveNarrow : kRailInactiveNarrow};
    // The wide pen has to go first, or it would cover the narrow one. Both passes use the same
    // points and dash, so the narrow dashes lie on the middle of the wide ones.
    dc->SelectPen(wide);
    DrawDashedLine(dc, points, dash, clip);
    dc->SelectPen(narrow);
    DrawDashedLine(dc, points, dash, clip);
    // Gives the device context back with the pen the caller had selected.
    dc->SelectPen(saved);
}

HRESULT CRailResultLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    // Nothing to draw on isn't an error for the map, so it gets S_OK.
    if (!dc || !view || !info) return S_OK;
    DrawLine(dc, view, *info);
    // Marks come after the line and so lie on top of it.
    if (IsActiveLayer(*info)) DrawMarks(dc, view, *info);
    return S_OK;
}

// Whether the layer is active is worked out from the draw info at each drawing, so there is no
// state to set here.
HRESULT CRailResultLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

}  // namespace vlncomproute
