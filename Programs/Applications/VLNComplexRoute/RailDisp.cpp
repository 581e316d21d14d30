/*
 * Wraps a parsed rail journey in script objects: a read-only list with one item per station, and a
 * cursor that travels over the same stations. The list copies the entries when it is made and adds
 * up its total time then, while the cursor shares the journey and reads from it directly. The
 * cursor's numeric position is turned into a station by dividing it by a step derived from the
 * speed, so SetSpeed has to give a positive step before moves have any effect.
 */
#include "Programs/Applications/VLNComplexRoute/RailDisp.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/Item.h"

namespace vlncomproute {
namespace {

// The position in this array is the DISPID: GetIDsOfNames returns it and the switch in Invoke
// answers by it. A name inserted in the middle shifts the later ids, so the case numbers must move
// with it.
constexpr std::array<const char16_t*, 20> kItemNames = {
    u"$",         u"Kind",        u"Longitude",      u"Latitude",     u"Type",
    u"Distance",  u"SumDistance", u"Name",           u"Time",         u"PartTime",
    u"PartTimeEndPt", u"KukanFare", u"KukanFareEndPt", u"KukanFareDiv", u"RosenName",
    u"ExFare",    u"AirFare",     u"KukanExFareEndPt", u"KukanExFareDiv", u"SumTime"};

HRESULT Number(VARIANT* r, int32_t v) {
    // -1 marks a missing value in an entry, and the script sees it as empty instead of as a
    // number. The result is cleared first, so an old value in it is released.
    if (v == -1) {
        if (!r) return E_POINTER;
        VariantClear(r);
        return S_OK;  // VT_EMPTY
    }
    return core::SetResultI4(r, v);
}

HRESULT Text(VARIANT* r, const std::u16string& s) {
    if (s.empty()) {
        if (!r) return E_POINTER;
        VariantClear(r);
        return S_OK;
    }
    return core::SetResultStr(r, s);
}

// Builds a new container on each read, so changes a script makes to it don't reach the entry. No
// fare lines give an empty container, not VT_EMPTY, and the script can loop over it without a
// test.
HRESULT Fares(VARIANT* r, const std::vector<RailFareLine>& lines) {
    com::Ptr<core::CContainer> c = core::NewContainer();
    if (!c) return E_OUTOFMEMORY;
    for (const RailFareLine& line : lines) {
        com::DispPtr item = core::NewItem();
        if (!item) return E_OUTOFMEMORY;
        // The fare goes in as it stands; the -1 rule of Number is not applied here.
        const com::Variant name(std::u16string_view(line.name)), fare(line.fare);
        if (FAILED(core::PutItemProperty(item.Get(), u"Name", &name)) ||
            FAILED(core::PutItemProperty(item.Get(), u"Fare", &fare)) || !c->Add(item.Get()))
            return E_OUTOFMEMORY;
    }
    return core::SetResultDispatch(r, c->Dispatch());
}

int32_t Clamp(int64_t v) {
    // Pins a 64-bit sum to the 32-bit range instead of letting it wrap: 3000000000 becomes
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- CRailDispItem ----

com::Ptr<CRailDispItem> CRailDispItem::Make(const RailEntry& entry) {
    com::Ptr<CRailDispItem> item = com::Make<CRailDispItem>();
    // The item owns a copy, so a later change through MutableEntry affects neither the journey nor
    // the total time of the list.
    if (item) item->entry_ = entry;
    return item;
}

HRESULT CRailDispItem::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                     DISPID* rgDispId) {
    // Just the first name is resolved. Further names would be named arguments, which these
    // properties don't have, and their slots in rgDispId are left untouched.
    if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
    const std::u16string_view name(rgszNames[0]);
    for (size_t i = 0; i < kItemNames.size(); ++i) {
        if (name == kItemNames[i]) {
            rgDispId[0] = static_cast<DISPID>(i);
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CRailDispItem::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* r,
                              EXCEPINFO*, UINT*) {
    // Id 0 is refused although GetIDsOfNames finds "$". The id is tested before the access kind,
    // so a put to an unknown id reports a missing member, not E_FAIL.
    if (id <= 0 || id >= static_cast<DISPID>(kItemNames.size())) return DISP_E_MEMBERNOTFOUND;
    if (!(wFlags & DISPATCH_PROPERTYGET)) return E_FAIL;
    const RailEntry& e = entry_;
    switch (id) {
        // Kind is the constant 1 for a station and doesn't come from the entry.
        case 1: return core::SetResultI4(r, 1);
        case 2: return Number(r, e.longitude);
        case 3: return Number(r, e.latitude);
        case 4: return Number(r, e.type);
        case 5: return Number(r, e.distance);
        case 6: return Number(r, e.sumDistance);
        case 7: return Text(r, e.name);
        case 8: return Number(r, e.time);
        case 9: return Number(r, e.partTime);
        case 10: return Number(r, e.partTimeEndPt);
        case 11: return Number(r, e.kukanFare);
        case 12: return Number(r, e.kukanFareEndPt);
        case 13: return Number(r, e.kukanFareDiv);
        case 14: return Text(r, e.rosenName);
        case 15: return Fares(r, e.exFare);
        case 16: return Fares(r, e.airFare);
        case 17: return Number(r, e.kukanExFareEndPt);
        case 18: return Number(r, e.kukanExFareDiv);
        // The range test above leaves just id 19, SumTime, for this branch.
        default: return Number(r, e.sumTime);
    }
}

HRESULT CRailDispItem::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    *pKind = id >= 1 && id < static_cast<DISPID>(kItemNames.size()) ? MemberKind::Property
                                                                     : MemberKind::Unknown;
    return *pKind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

// ---- CRailDisp ----

const core::DispatchEntry<CRailDisp>* CRailDisp::GetDispatchEntries() {
    using C = CRailDisp;
    // Ids follow the row order from kFirstTableDispId. Item must stay in row 1, because
    // GetMemberKind recognises it by that number.
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetCount, nullptr, core::kDispatchProperty, u"Count", 0},
        {&C::GetItem, nullptr, core::kDispatchProperty, u"Item", 1},
        {&C::GetTotalTime, nullptr, core::kDispatchProperty, u"TotalTime", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRailDisp::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    // Item is the one property here that takes an argument, so it is reported as such before the
    // base class answers for the other ids.
    if (id == core::kFirstTableDispId + 1) {
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CRailDisp>::GetMemberKind(id, pKind);
}

com::Ptr<CRailDisp> CRailDisp::Make(const RailJourney& journey) {
    com::Ptr<CRailDisp> list = com::Make<CRailDisp>();
    if (!list) return nullptr;
    // Summed in 64 bits and clamped once at the end, so a long list can't overflow on the way.
    int64_t total = 0;
    for (const RailEntry& e : journey) {
        com::Ptr<CRailDispItem> item = CRailDispItem::Make(e);
        if (!item) return nullptr;
        list->items_.push_back(std::move(item));
        // Missing times (-1) and zeros are left out: part times of 10, -1 and 25 add up to 35, not
        // 34.
        if (e.partTime > 0) total += e.partTime;
    }
    list->totalTime_ = Clamp(total);
    return list;
}

const CRailDispItem* CRailDisp::Item(int32_t index) const {
    // The pointer is borrowed from the list and stays valid while the list lives. An index out of
    // range gives null, whereas the script's GetItem answers E_INVALIDARG.
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].Get() : nullptr;
}

HRESULT CRailDisp::GetCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, Count()); }

HRESULT CRailDisp::GetItem(DISPPARAMS* p, VARIANT* r) {
    const int32_t index = core::DispArgs(p).Long(0);
    if (index < 0 || index >= Count()) return E_INVALIDARG;
    return core::SetResultDispatch(r, items_[static_cast<size_t>(index)].Get());
}

HRESULT CRailDisp::GetTotalTime(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, totalTime_); }

// ---- CRailScroll ----

const core::DispatchEntry<CRailScroll>* CRailScroll::GetDispatchEntries() {
    using C = CRailScroll;
    // The last column is the argument count. Script ids come from the row position, so a new
    // member belongs just before the end row to keep the existing ids.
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

com::Ptr<CRailScroll> CRailScroll::Make(std::shared_ptr<const RailJourney> journey) {
    com::Ptr<CRailScroll> s = com::Make<CRailScroll>();
    // Refusing an empty journey here is what lets the other methods index the journey and call
    // back() without a test.
    if (!s || !journey || journey->empty()) return nullptr;
    s->journey_ = std::move(journey);
    // No speed is set yet, so this puts the cursor on the first station and loads its coordinates.
    s->SetPos(0);
    return s;
}

int64_t CRailScroll::Step() const {
    if (factor_ <= 0 || interval_ <= 0) return 0;
    // The integer division comes first, so its remainder is lost: interval 400 and factor 2 give 7
    // x 2 = 14 position units per station. An interval above 3000 gives 0, which counts as no
    // speed.
    return static_cast<int64_t>(3000 / interval_) * factor_;
}

void CRailScroll::SetPos(int64_t p) {
    const int64_t step = Step();
    const int64_t last = static_cast<int64_t>(journey_->size()) - 1;
    if (step <= 0) p = 0;
    // With step 14 and five stations, position 30 is station 2. The end position 70 would be
    // station 5, so it is held at the last one, 4.
    const int64_t lead = step > 0 ? std::min(std::max<int64_t>(p, 0) / step, last) : 0;
    leadIndex_ = static_cast<int32_t>(lead);
    longitude_ = (*journey_)[static_cast<size_t>(lead)].longitude;
    latitude_ = (*journey_)[static_cast<size_t>(lead)].latitude;
    position_ = Clamp(p);
}

// The position is kept, not rescaled, so a new speed can change the station: position 30 is
// station 2 at step 14 but station 4 at step 7.
void CRailScroll::SetSpeed(int32_t factor, int32_t interval) {
    factor_ = factor;
    interval_ = interval;
    // 3000 / interval x entry count x factor, in that order.
    end_ = interval > 0 && factor > 0
               ? Clamp(static_cast<int64_t>(3000 / interval) * static_cast<int64_t>(journey_->size()) * factor)
               : 0;
    SetPos(position_);
}

int32_t CRailScroll::MoveNextPos(int64_t delta) {
    // Added in 64 bits, so a large delta from a script can't wrap around.
    const int64_t p = static_cast<int64_t>(position_) + delta;
    if (p < 0) {
        SetPos(0);
        return 2;
    }
    SetPos(std::min<int64_t>(p, end_));
    // With the end at 70, a move from 60 by 14 stops at 70 and answers 1; a move from 10 by -20
    // stops at 0 and answers 2 above. Without a speed the end is 0, so a move that isn't negative
    // answers 1 at once.
    return p >= end_ ? 1 : 0;
}

void CRailScroll::SetPosByLeadIdx(int64_t index) {
    // Station 3 at step 14 becomes position 42, which SetPos divides back to 3. Negative indexes
    // go to the start and too large ones to the end position.
    SetPos(std::clamp<int64_t>(Step() * std::max<int64_t>(index, 0), 0, end_));
}

HRESULT CRailScroll::ScriptMoveNextPos(DISPPARAMS* p, VARIANT* r) {
    const int32_t result = MoveNextPos(core::DispArgs(p).Long(0));
    // r is null when the script ignores the result; the move has still been made.
    return r ? core::SetResultI4(r, result) : S_OK;
}
HRESULT CRailScroll::GetLongitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, longitude_); }
HRESULT CRailScroll::GetLatitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, latitude_); }
HRESULT CRailScroll::GetLeadIndex(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, leadIndex_); }
HRESULT CRailScroll::GetMoveDistance(DISPPARAMS*, VARIANT* r) {
    // Read straight from the shared journey, without Number, so a missing distance comes back as
    // -1 and not as VT_EMPTY.
    return core::SetResultI4(r, (*journey_)[static_cast<size_t>(leadIndex_)].sumDistance);
}
HRESULT CRailScroll::GetIconIndex(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, 0); }
HRESULT CRailScroll::ScriptSetPosByLeadIdx(DISPPARAMS* p, VARIANT*) {
    SetPosByLeadIdx(core::DispArgs(p).Long(0));
    return S_OK;
}
HRESULT CRailScroll::ScriptSetStatus(DISPPARAMS* p, VARIANT*) {
    status_ = core::DispArgs(p).Long(0);
    return S_OK;
}
HRESULT CRailScroll::ScriptSetSpeed(DISPPARAMS* p, VARIANT*) {
    const core::DispArgs a(p);
    // The script passes the factor first and the interval second. Swapping them changes the step,
    // since just the interval is a divisor.
    SetSpeed(a.Long(0), a.Long(1));
    return S_OK;
}
HRESULT CRailScroll::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    // The sum at the last station stands for the whole journey; Make guarantees that there is one.
    return core::SetResultI4(r, journey_->back().sumDistance);
}

}  // namespace vlncomproute
