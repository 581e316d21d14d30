/*
 * Draws a route as a two-colour line on a map view. Positions are swapped in as an immutable
 * shared snapshot, so Draw can work on one set while another thread installs the next. Draw picks
 * the pens for the layer's state and scale, then lets ForEachPolylineRun split the route into the
 * stretches that may touch the visible range, convert those to device points and hand back each
 * one to be stroked twice. The view is reached through IDispatch calls by name, so positions well
 * outside the range are skipped before conversion.
 */
#include "Programs/Applications/VLNRoute/RouteDrawer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Programs/Applications/VLNRoute/RoutePackage.h"

namespace vlnroute {
namespace {

// Widening of the visible range on each side, in the units of the positions, so that segments just
// outside the edge are still drawn.
constexpr int32_t kRangeMargin = 1800;
constexpr int32_t kMinStep = 8;
// How far past the device rectangle a cut line end is placed, in device units; this keeps the end
// of the stroke itself out of sight.
constexpr int32_t kBeyond = 1000;

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// a * b / c rounded half away from zero, in 64 bits (c is not 0).
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    // The product of two 64-bit values fits in 128 bits, so only the final result needs limiting.
    // Working on magnitudes makes rounding symmetric: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and -7 * 1
    // / 2 gives -4.
    const __int128 p = static_cast<__int128>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const __int128 ap = p < 0 ? -p : p;
    const __int128 ac = c < 0 ? -static_cast<__int128>(c) : c;
    const __int128 q = (ap + ac / 2) / ac;
    const __int128 s = negative ? -q : q;
    if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(s);
}

// One bit per side of the range: 1 west, 2 east, 4 south, 8 north, and 0 inside. The west and
// south edges count as inside, east and north as outside. If two points share a bit, both lie
// beyond the same side and the segment between them cannot cross the range.
int RegionCode(const RoutePosition& p, int64_t w, int64_t s, int64_t e, int64_t n) {
    int code = 0;
    if (p.longitude < w) code |= 1;
    if (p.longitude >= e) code |= 2;
    if (p.latitude < s) code |= 4;
    if (p.latitude >= n) code |= 8;
    return code;
}

}  // namespace

bool ViewRange(IDispatch* view, int32_t* west, int32_t* south, int32_t* east, int32_t* north) {
    if (!view) return false;
    LONG v[4] = {0, 0, 0, 0};
    com::Variant args[4];
    // IDispatch takes arguments in reverse order, so v[0], the west edge, goes into args[3]. The
    // outputs are written only after the call succeeds.
    for (int i = 0; i < 4; ++i) args[3 - i] = com::Variant::ByRef(VT_I4, &v[i]);
    if (FAILED(com::DispPtr(view).InvokeN(u"GetMapRange", args, 4))) return false;
    *west = v[0];
    *south = v[1];
    *east = v[2];
    *north = v[3];
    return true;
}

bool ViewPoint(IDispatch* view, int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) {
    LONG px = 0, py = 0;
    com::Variant args[4];
    args[3] = com::Variant(longitude);
    args[2] = com::Variant(latitude);
    args[1] = com::Variant::ByRef(VT_I4, &px);
    args[0] = com::Variant::ByRef(VT_I4, &py);
    if (FAILED(com::DispPtr(view).InvokeN(u"GetViewPoint", args, 4))) return false;
    *x = px;
    *y = py;
    return true;
}

// Shifts an end point p that lies outside r along the line through q, to 1000 units past the edge
// it lies beyond. The longer axis decides which edges count, which keeps the slope factor at 1 or
// less. With r.bottom 480, p (0, 5480) and q (100, 480), the new y is 1480 and x is 100 * -4000 /
// -5000 = 80.
gdi::Point MoveEndPoint(gdi::Point p, gdi::Point q, const gdi::Rect& r) {
    const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
    if (std::llabs(dx) < std::llabs(dy)) {
        if (r.top <= p.y && p.y < r.bottom) return p;
        const int64_t ny = p.y >= r.bottom ? int64_t{r.bottom} + kBeyond : int64_t{r.top} - kBeyond;
        return {Clamp32(p.x + MulDiv64(dx, ny - p.y, dy)), Clamp32(ny)};
    }
    // Reached with dx 0 only when dy is 0 as well: the points coincide, there is no direction to
    // follow, and the division below would be by zero.
    if (dx == 0) return p;
    if (r.left <= p.x && p.x < r.right) return p;
    const int64_t nx = p.x >= r.right ? int64_t{r.right} + kBeyond : int64_t{r.left} - kBeyond;
    return {Clamp32(nx), Clamp32(p.y + MulDiv64(dy, nx - p.x, dx))};
}

// Hands out copies of the cached pens, made under the lock, so a later rebuild for another state
// cannot change pens already in use. They are rebuilt only when flag or factor differs; made_
// forces the first build whatever the stored values are.
void CPenPair::UpdateRoute(bool flag, int32_t factor, gdi::Pen* outline, gdi::Pen* inner) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!made_ || flag != flag_ || factor != factor_) {
        const int32_t f = factor;
        if (flag) {
            // The outline is wider than the inner pen by 2 * factor, so a border of one factor
            // shows on each side: with factor 2 the widths are 10 and 6.
            outline_ = {gdi::Pen::Style::Solid, 5 * f, gdi::Rgb(255, 255, 255)};
            inner_ = {gdi::Pen::Style::Solid, 3 * f, gdi::Rgb(0, 180, 0)};
        } else {
            outline_ = {gdi::Pen::Style::Solid, 3 * f, gdi::Rgb(196, 196, 196)};
            inner_ = {gdi::Pen::Style::Solid, 1 * f, gdi::Rgb(80, 80, 80)};
        }
        made_ = true;
        flag_ = flag;
        factor_ = factor;
        ++builds_;
    }
    *outline = outline_;
    *inner = inner_;
}

int32_t CPenPair::Builds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return builds_;
}

const core::DispatchEntry<CRouteDrawer>* CRouteDrawer::GetDispatchEntries() {
    static const core::DispatchEntry<CRouteDrawer> rows[] = {
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0}};
    return rows;
}

HRESULT CRouteDrawer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IRouteLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CRouteDrawer> CRouteDrawer::Make() { return com::Make<CRouteDrawer, com::MultiThreaded>(); }

void CRouteDrawer::SetPositions(std::vector<RoutePosition> positions) {
    // The vector is built before the lock is taken, which keeps the locked part to a pointer swap.
    // A Draw in progress keeps the old vector alive through its own shared_ptr.
    auto snapshot = std::make_shared<const std::vector<RoutePosition>>(std::move(positions));
    std::lock_guard<std::mutex> lock(positionsMutex_);
    positions_ = std::move(snapshot);
}

// Takes every point of the answer, not just the guidance points, because the line has to follow
// the whole route.
bool CRouteDrawer::FillFromPackage(const CRoutePackage& package) {
    std::vector<RoutePosition> positions;
    positions.reserve(package.Answer().Points().size());
    for (const RouteAnswerPoint& p : package.Answer().Points())
        positions.push_back({p.longitude, p.latitude});
    SetPositions(std::move(positions));
    return true;
}

size_t CRouteDrawer::PositionCount() const { return Snapshot()->size(); }

std::shared_ptr<const std::vector<RoutePosition>> CRouteDrawer::Snapshot() const {
    std::lock_guard<std::mutex> lock(positionsMutex_);
    return positions_;
}

HRESULT CRouteDrawer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !view || !info) return S_OK;
    // Rejects divisors below 1 before the division; nothing is drawn, but the result is still
    // S_OK.
    if (info->xDivisor < 1 || info->yDivisor < 1) return S_OK;

    // Integer division, so 3 / 2 scales by 1; a result of 0, as from 1 / 2, is raised to 1 so the
    // pens keep a width.
    int32_t factor = info->xMultiplier / info->xDivisor;
    if (factor == 0) factor = 1;
    gdi::Pen outline, inner;
    pens_.UpdateRoute(IsActiveLayer(*info), factor, &outline, &inner);

    const std::shared_ptr<const std::vector<RoutePosition>> snapshot = Snapshot();
    const std::vector<RoutePosition>& pos = *snapshot;
    if (pos.empty()) return S_OK;
    uint64_t converted = 0;
    ForEachPolylineRun(view, pos.data(), pos.size(), PolylineRunRules{},
                       [&](const gdi::Point* run, size_t m) {
                           // The wide outline goes first and the inner line over it. The pen
                           // selected before is put back after each run, so the device context is
                           // left as it was found.
                           const gdi::Pen previous = dc->SelectPen(outline);
                           dc->Polyline(run, m);
                           dc->SelectPen(inner);
                           dc->Polyline(run, m);
                           dc->SelectPen(previous);
                       },
                       &converted);
    conversions_ += converted;
    return S_OK;
}

// Collects consecutive segments that may cross the widened range into runs and calls draw for
// each. False means missing input or a view that could not give its range; true does not promise
// that anything was drawn, as with a single position. The points passed to draw live in a reused
// buffer and are valid only during the call.
bool ForEachPolylineRun(IDispatch* view, const RoutePosition* pos, size_t count,
                        const PolylineRunRules& rules,
                        const std::function<void(const gdi::Point*, size_t)>& draw,
                        uint64_t* conversions) {
    if (!view || !pos || count == 0) return false;
    int32_t west, south, east, north;
    if (!ViewRange(view, &west, &south, &east, &north)) return false;
    // Widened to 64 bits first, since a range near the int32 limits would overflow with the margin
    // added.
    const int64_t w = int64_t{west} - kRangeMargin, s = int64_t{south} - kRangeMargin;
    const int64_t e = int64_t{east} + kRangeMargin, n = int64_t{north} + kRangeMargin;
    gdi::Point sw, ne;
    if (!ViewPoint(view, Clamp32(w), Clamp32(s), &sw.x, &sw.y) ||
        !ViewPoint(view, Clamp32(e), Clamp32(n), &ne.x, &ne.y))
        return false;
    // Device y grows downward, so the north-east corner supplies the top and the south-west corner
    // the bottom.
    const gdi::Rect device{sw.x, ne.y, ne.x, sw.y};
    // At least 1, so that consecutive points falling on the same device point are merged even when
    // the rules ask for less.
    const int64_t minStep = std::max<int32_t>(rules.minStep, 1);

    std::vector<gdi::Point> run(count + 1);
    // run[0] to run[k - 1] are settled points. While tentative is set, run[k] also holds the
    // latest point, which was too close to the last settled one to be kept yet.
    size_t k = 0;
    size_t runs = 0;
    bool tentative = false;
    uint64_t converted = 0;
    const auto convert = [&](const RoutePosition& p, gdi::Point* out) {
        ++converted;
        if (!ViewPoint(view, p.longitude, p.latitude, &out->x, &out->y)) *out = {};
    };
    const auto drawRun = [&](size_t m) {
        // Once maxRuns is reached further runs are dropped, though their points are still
        // converted and counted.
        if (m < 2 || runs >= rules.maxRuns) return;
        ++runs;
        // Only the two ends can need moving far: each is shifted along its own first or last
        // segment, so the visible part keeps its direction.
        run[0] = MoveEndPoint(run[0], run[1], device);
        run[m - 1] = MoveEndPoint(run[m - 1], run[m - 2], device);
        draw(run.data(), m);
    };
    int prev = RegionCode(pos[0], w, s, e, n);
    for (size_t i = 1; i < count; ++i) {
        const int code = RegionCode(pos[i], w, s, e, n);
        // Codes 1 and 5 share the west bit, so the segment is skipped and the run ends. Codes 1
        // and 2 share none: both points are outside, but the line between them may cross the view,
        // so it is kept.
        if (prev & code) {
            if (k > 0) drawRun(k + (tentative ? 1 : 0));
            k = 0;
            tentative = false;
        } else if (k == 0) {
            // A run opens with the position before the current one, which may lie outside the
            // range; without it the line would start short of the edge.
            convert(pos[i - 1], &run[0]);
            convert(pos[i], &run[1]);
            k = 2;
            tentative = false;
        } else {
            convert(pos[i], &run[k]);
            // The distance is taken from the last settled point, so small steps add up. With a
            // minimum of 8 and x at 0, 5 and 10, the 5 is tentative, then 10 overwrites it and is
            // settled.
            if (std::llabs(int64_t{run[k].x} - run[k - 1].x) < minStep &&
                std::llabs(int64_t{run[k].y} - run[k - 1].y) < minStep) {
                tentative = true;
            } else {
                ++k;
                tentative = false;
            }
        }
        prev = code;
    }
    // Draws the run still open at the last position, including a tentative point, so the line
    // reaches the real end of the route.
    if (k > 0) drawRun(k + (tentative ? 1 : 0));
    // Added to the caller's counter, not assigned. The two corner conversions for the device
    // rectangle are not included.
    if (conversions) *conversions += converted;
    return true;
}

}  // namespace vlnroute
