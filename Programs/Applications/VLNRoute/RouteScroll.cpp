/*
 * Moves a travel position along a parsed route, measured as distance from the start. MoveNextPos
 * and SetPosByLeadIdx each work out a distance and pass it to PlaceAt, which finds the surrounding
 * segment and derives the map position, guidance index and heading from it. The script methods
 * convert their arguments and forward to these or to the stored values. Position, heading and
 * status are atomics because drawing reads them through Current, possibly on another thread.
 */
#include "Programs/Applications/VLNRoute/RouteScroll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"

namespace vlnroute {

// The angle runs counterclockwise from east and the index clockwise: due east gives 0 steps and 45
// % 36 = 9, due south gives -9 steps and 54 % 36 = 18. Two equal points count as east, since
// atan2(0, 0) is 0.
int32_t HeadingIndex(int32_t dLongitude, int32_t dLatitude) {
    const double degrees = std::atan2(static_cast<double>(dLatitude),
                                      static_cast<double>(dLongitude)) *
                           57.29577951471995;
    const int32_t steps = static_cast<int32_t>(std::trunc((degrees - 5.0) / 10.0));
    return ((45 - steps) % 36 + 36) % 36;
}

const core::DispatchEntry<CRouteScroll>* CRouteScroll::GetDispatchEntries() {
    using C = CRouteScroll;
    // The script ids follow the row order, so inserting or moving a row renumbers the names after
    // it.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptMoveNextPos, nullptr, core::kDispatchMethod, u"MoveNextPos", 1},
        {&C::GetLongitude, nullptr, core::kDispatchProperty, u"Longitude", 0},
        {&C::GetLatitude, nullptr, core::kDispatchProperty, u"Latitude", 0},
        {&C::GetLeadIndex, nullptr, core::kDispatchProperty, u"LeadIndex", 0},
        {&C::GetMoveDistance, nullptr, core::kDispatchProperty, u"MoveDistance", 0},
        {&C::GetIconIndex, nullptr, core::kDispatchProperty, u"IconIndex", 0},
        {&C::ScriptSetPosByLeadIdx, nullptr, core::kDispatchMethod, u"SetPosByLeadIdx", 1},
        {&C::ScriptSetStatus, nullptr, core::kDispatchMethod, u"SetStatus", 1},
        {&C::ScriptSetSpeed, nullptr, core::kDispatchMethod, u"SetSpeed", 2},
        {&C::GetTotalDistance, nullptr, core::kDispatchProperty, u"TotalDistance", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CRouteScroll> CRouteScroll::Make() { return com::Make<CRouteScroll>(); }

int32_t CRouteScroll::TotalDistance() const {
    if (!answer_ || answer_->Points().empty()) return 0;
    return answer_->Points().back().sumDistance;
}

CRouteScroll::Position CRouteScroll::Current() const {
    return {longitude_.load(), latitude_.load(), iconIndex_.load(), status_.load()};
}

// Expects d between 0 and the total distance, which both callers ensure. The distance is recorded
// even when there is no route to place it on.
void CRouteScroll::PlaceAt(int32_t d) {
    moveDistance_ = d;
    if (!answer_ || answer_->Points().empty()) return;
    const std::vector<RouteAnswerPoint>& pts = answer_->Points();
    const size_t n = pts.size();
    // A single point has no direction, so the heading keeps its previous value.
    if (n < 2) {
        longitude_ = pts[0].longitude;
        latitude_ = pts[0].latitude;
        leadIndex_ = pts[0].guidanceIndex;
        return;
    }
    // Finds the first point beyond d. A distance exactly on a point therefore belongs to the
    // segment that leaves it, and that point's guidance entry counts as reached.
    size_t j = 1;
    while (j < n && pts[j].sumDistance <= d) ++j;
    const RouteAnswerPoint* a;
    const RouteAnswerPoint* b;
    if (j < n) {
        a = &pts[j - 1];
        b = &pts[j];
        leadIndex_ = a->guidanceIndex;
    } else {
        // At the goal no point lies beyond d, so the last segment supplies the position and
        // heading.
        a = &pts[n - 2];
        b = &pts[n - 1];
        leadIndex_ = answer_->GuidanceCount() - 1;
    }
    int64_t lon = b->longitude, lat = b->latitude;
    const int32_t segment = b->distance;
    // Interpolates backwards from b. With b at 500, a segment of 100 and d = 475, back is -25; a
    // longitude delta of 40 gives p = -1000 and q = 1050 / 100 = 10, so the result lies 10 before
    // b. A zero-length segment skips the division and stays on b.
    if (segment > 0) {
        const int64_t back = int64_t{d} - b->sumDistance;
        const auto share = [&](int64_t delta) -> int64_t {
            // MulDiv in 64 bits: the deltas of far-apart points and long routes stay exact.
            const int64_t p = delta * back;
            const int64_t q = (std::llabs(p) + segment / 2) / segment;
            return p < 0 ? -q : q;
        };
        lon += share(int64_t{b->longitude} - a->longitude);
        lat += share(int64_t{b->latitude} - a->latitude);
    }
    longitude_ = static_cast<int32_t>(std::clamp<int64_t>(lon, INT32_MIN, INT32_MAX));
    latitude_ = static_cast<int32_t>(std::clamp<int64_t>(lat, INT32_MIN, INT32_MAX));
    const int64_t dx = int64_t{b->longitude} - a->longitude;
    const int64_t dy = int64_t{b->latitude} - a->latitude;
    iconIndex_ = HeadingIndex(static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)),
                              static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)));
}

int32_t CRouteScroll::MoveNextPos(int32_t step) {
    int64_t d = int64_t{moveDistance_} + step;
    const int32_t total = TotalDistance();
    int32_t result = 0;
    // Only overshooting the start answers 2; landing exactly on 0 answers 0.
    if (d < 0) {
        d = 0;
        result = 2;
    }
    // Tested last, so an empty route with total 0 answers 1 even for a backward step. With a total
    // of 1200, stepping 200 from 1100 stops at 1200 and answers 1.
    if (d >= total) {
        d = total;
        result = 1;
    }
    PlaceAt(static_cast<int32_t>(d));
    return result;
}

void CRouteScroll::SetPosByLeadIdx(int32_t index) {
    if (!answer_ || index < 0 || index >= answer_->GuidanceCount()) return;
    // Guidance entries are indexes into the points, so the entry is resolved to its point and then
    // to that point's distance.
    const size_t point = static_cast<size_t>(answer_->Guidance()[static_cast<size_t>(index)]);
    PlaceAt(answer_->Points()[point].sumDistance);
}

HRESULT CRouteScroll::ScriptMoveNextPos(DISPPARAMS* p, VARIANT* r) {
    int32_t step = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &step);
    if (FAILED(hr)) return hr;
    const int32_t result = MoveNextPos(step);
    if (r) core::SetResultI4(r, result);
    return S_OK;
}
HRESULT CRouteScroll::GetLongitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, longitude_.load());
}
HRESULT CRouteScroll::GetLatitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, latitude_.load());
}
HRESULT CRouteScroll::GetLeadIndex(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, leadIndex_);
}
HRESULT CRouteScroll::GetMoveDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, moveDistance_);
}
HRESULT CRouteScroll::GetIconIndex(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, iconIndex_.load());
}
HRESULT CRouteScroll::ScriptSetPosByLeadIdx(DISPPARAMS* p, VARIANT*) {
    int32_t index = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    SetPosByLeadIdx(index);
    return S_OK;
}
HRESULT CRouteScroll::ScriptSetStatus(DISPPARAMS* p, VARIANT*) {
    int32_t status = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &status);
    if (FAILED(hr)) return hr;
    SetStatus(status);
    return S_OK;
}
HRESULT CRouteScroll::ScriptSetSpeed(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t a = 0, b = 0;
    HRESULT hr = args.ConvertedLong(0, &a);
    // Both arguments are converted before either is stored, so a bad second one leaves the old
    // pair intact.
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &b);
    if (FAILED(hr)) return hr;
    speed1_ = a;
    speed2_ = b;
    return S_OK;
}
HRESULT CRouteScroll::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, TotalDistance());
}

}  // namespace vlnroute
