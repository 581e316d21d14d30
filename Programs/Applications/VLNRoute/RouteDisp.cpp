/*
 * Turns a parsed route answer into a flat list of entries for scripts, one per guidance point,
 * plus totals for toll, time and distance. Build copies the values out of the answer and links
 * successive route points with the time between them; the script getters then just read what it
 * stored. Entries answer by fixed row ids, while the list itself uses a dispatch table. Fields
 * that Build leaves at -1 reach scripts as an empty value instead of a number.
 */
#include "Programs/Applications/VLNRoute/RouteDisp.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"

namespace vlnroute {
namespace {


// Row order of the entry's names.
constexpr std::array<const char16_t*, 14> kItemRows = {
    u"$",    u"Kind", u"Longitude", u"Latitude", u"Type",     u"Distance",      u"SumDistance",
    u"Name", u"Lead", u"PartToll",  u"Time",     u"PartTime", u"PartTimeEndPt", u"SumTime"};

// Answers v when it reaches least, and otherwise a default-constructed Variant, so a script can
// tell a missing value from a number. With least 0 a time of 0 is shown and -1 is not; with least
// 1, as for PartToll, a toll of 0 is left out too.
HRESULT OptionalI4(VARIANT* r, int32_t v, int32_t least) {
    if (v >= least) return core::SetResultI4(r, v);
    return core::SetResult(r, com::Variant());
}

}  // namespace

HRESULT CRouteDispItem::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                      DISPID* rgDispId) {
    if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
    const std::u16string_view name(rgszNames[0]);
    // The row index is the id, so kItemRows and the cases in Invoke must keep the same order.
    for (size_t i = 0; i < kItemRows.size(); ++i) {
        if (name == kItemRows[i]) {
            rgDispId[0] = static_cast<DISPID>(i);
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CRouteDispItem::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* r,
                               EXCEPINFO*, UINT*) {
    if (!(wFlags & DISPATCH_PROPERTYGET)) return E_FAIL;
    switch (id) {
        // Kind is a constant 0 for each entry; the point's own kind is served as Type.
        case 1: return core::SetResultI4(r, 0);
        case 2: return core::SetResultI4(r, longitude);
        case 3: return core::SetResultI4(r, latitude);
        case 4: return core::SetResultI4(r, type);
        case 5: return core::SetResultI4(r, distance);
        case 6: return core::SetResultI4(r, sumDistance);
        case 7: return core::SetResultStr(r, name);
        case 8: return core::SetResultStr(r, lead);
        case 9: return OptionalI4(r, partToll, 1);
        case 10: return OptionalI4(r, time, 0);
        case 11: return OptionalI4(r, partTime, 0);
        case 12: return OptionalI4(r, partTimeEndPt, 0);
        case 13: return OptionalI4(r, sumTime, 0);
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CRouteDispItem::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    *pKind = id >= 1 && id <= 13 ? MemberKind::Property : MemberKind::Unknown;
    return *pKind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

const core::DispatchEntry<CRouteDisp>* CRouteDisp::GetDispatchEntries() {
    using C = CRouteDisp;
    // Item is declared with 0 arguments although it needs an index; GetItem checks the count
    // itself.
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetCount, nullptr, core::kDispatchProperty, u"Count", 0},
        {&C::GetItem, nullptr, core::kDispatchProperty, u"Item", 0},
        {&C::GetTotalToll, nullptr, core::kDispatchProperty, u"TotalToll", 0},
        {&C::GetTotalTime, nullptr, core::kDispatchProperty, u"TotalTime", 0},
        {&C::GetTotalDistance, nullptr, core::kDispatchProperty, u"TotalDistance", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRouteDisp::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    // Item is row 1 of the table, so this offset must follow if the rows are reordered.
    if (id == core::kFirstTableDispId + 1) {
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CRouteDisp>::GetMemberKind(id, pKind);
}

com::Ptr<CRouteDisp> CRouteDisp::Make() { return com::Make<CRouteDisp>(); }

// Gives a borrowed pointer that the list keeps alive, or null outside 0 to Count() - 1.
const CRouteDispItem* CRouteDisp::Entry(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return entries_[static_cast<size_t>(index)].Get();
}

// Walks the guidance list in order and appends one entry for each index in it. On a failed
// allocation it returns false with the entries made so far still in the list and the time and toll
// totals not yet set, so the caller should not show that list.
bool CRouteDisp::Build(const RouteAnswer& answer) {
    const std::vector<RouteAnswerPoint>& points = answer.Points();
    const std::vector<int32_t>& guidance = answer.Guidance();
    int32_t lastRouteTime = 0;
    int32_t lastRouteEntry = -1;
    int64_t totalTime = 0;
    for (size_t g = 0; g < guidance.size(); ++g) {
        // Guidance holds indices into the answer's points, and they are used here unchecked.
        const RouteAnswerPoint& p = points[static_cast<size_t>(guidance[g])];
        com::Ptr<CRouteDispItem> e = com::Make<CRouteDispItem>();
        if (!e) return false;
        e->longitude = p.longitude;
        e->latitude = p.latitude;
        e->type = p.kind;
        e->distance = p.guideDistance;
        e->sumDistance = p.sumDistance;
        // Distances are running sums, so the last guidance point already has the total. Without
        // guidance it stays 0.
        if (g + 1 == guidance.size()) totalDistance_ = p.sumDistance;
        e->name = p.name;
        e->lead = p.lead;
        e->partToll = p.toll;
        e->time = p.guideTime;
        // Summed in 64 bits so that adding many times cannot overflow before the clamp below.
        totalTime += p.guideTime;
        // Route points at entries 0, 3 and 5 with running times 0, 20 and 50 give entry 3 a
        // partTime of 20 and entry 5 one of 30. The end index goes on the earlier point: entry 0
        // gets partTimeEndPt 3 and entry 3 gets 5. The first route point has no partTime and the
        // last no end index.
        if (p.flags & kFlagRoutePoint) {
            if (g > 0 && lastRouteEntry >= 0) {
                e->partTime = p.sumTime - lastRouteTime;
                lastRouteTime = p.sumTime;
                entries_[static_cast<size_t>(lastRouteEntry)]->partTimeEndPt =
                    static_cast<int32_t>(g);
            }
            lastRouteEntry = static_cast<int32_t>(g);
        }
        e->sumTime = p.sumTime;
        entries_.push_back(std::move(e));
    }
    // A sum of 3000000000 would become 2147483647 here instead of wrapping to a negative time.
    totalTime_ = static_cast<int32_t>(std::clamp<int64_t>(
        totalTime, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    totalToll_ = answer.TotalToll();
    return true;
}

HRESULT CRouteDisp::GetCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, Count()); }

HRESULT CRouteDisp::GetItem(DISPPARAMS* p, VARIANT* r) {
    core::DispArgs args(p);
    // A missing index and one outside the list both answer E_FAIL, while an index that cannot be
    // converted passes on the conversion's own error.
    if (args.Count() < 1) return E_FAIL;
    int32_t index = 0;
    const HRESULT hr = args.ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    const CRouteDispItem* e = Entry(index);
    if (!e) return E_FAIL;
    return core::SetResultDispatch(r, const_cast<CRouteDispItem*>(e));
}

// This total and the two after it are stored by Build and read 0 on a list that was not built.
HRESULT CRouteDisp::GetTotalToll(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, totalToll_);
}
HRESULT CRouteDisp::GetTotalTime(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, totalTime_);
}
HRESULT CRouteDisp::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, totalDistance_);
}

}  // namespace vlnroute
