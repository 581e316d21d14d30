/*
 * Joins a road leg, a rail journey and a second road leg into one route that scripts read as a
 * single list and a single moving position. The loader's Search looks for the answers in the rail
 * and road caches and reports through a status object what is still missing; once all three are
 * there, the package builds the legs and Finish joins them. The list is made before the cursor,
 * which copies the entry counts L1, R and L2 from it, and both use the same index offsets. Joining
 * rewrites entries in place, so a set of legs is joined once.
 */
#include "Programs/Applications/VLNComplexRoute/CompRoute.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "Programs/Applications/VLNComplexRoute/RoadLeg.h"
#include "Programs/Applications/VLNRoute/RouteDisp.h"
#include "Programs/Applications/VLNRoute/RouteScroll.h"

namespace vlncomproute {
namespace {

// {9E2B4C61-7A05-4D3F-B1C8-0F6E5A2D9B47}: answers the object itself, for From.
constexpr IID IID_CCompRoutePackageSelf = {
    0x9E2B4C61, 0x7A05, 0x4D3F, {0xB1, 0xC8, 0x0F, 0x6E, 0x5A, 0x2D, 0x9B, 0x47}};

// Sums are made in 64 bits and saturate here, so an overlong total stays at the int32_t limit
// instead of changing sign. One operand has to be widened before the addition, as the callers do;
// clamping a 32-bit sum would come too late.
int32_t Clamp(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

vlnroute::CRouteDispItem* RoadItem(vlnroute::CRouteDisp* list, int32_t i) {
    // The package owns its legs' lists; the combined list rewrites their entries once.
    return const_cast<vlnroute::CRouteDispItem*>(list->Entry(i));
}

// An absent object is answered with S_OK as VT_DISPATCH holding a null pointer, so a script can
// test for it instead of getting an error. The old content is cleared first because the type and
// pointer are then overwritten directly.
HRESULT NullObject(VARIANT* r) {
    if (!r) return E_POINTER;
    VariantClear(r);
    r->vt = VT_DISPATCH;
    r->pdispVal = nullptr;
    return S_OK;
}

HRESULT Object(VARIANT* r, IDispatch* p) { return p ? core::SetResultDispatch(r, p) : NullObject(r); }

}  // namespace

// ---- CCompRouteDisp ----

const core::DispatchEntry<CCompRouteDisp>* CCompRouteDisp::GetDispatchEntries() {
    using C = CCompRouteDisp;
    // The row order fixes the ids that scripts bind to, so a new member belongs after the existing
    // ones and before the kDispatchEnd row. The last column is the number of arguments.
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetCount, nullptr, core::kDispatchProperty, u"Count", 0},
        {&C::GetItem, nullptr, core::kDispatchProperty, u"Item", 1},
        {&C::GetTotalToll, nullptr, core::kDispatchProperty, u"TotalToll", 0},
        {&C::GetTotalTime, nullptr, core::kDispatchProperty, u"TotalTime", 0},
        {&C::GetTotalDistance, nullptr, core::kDispatchProperty, u"TotalDistance", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

// Item is row 1 of the table and takes an index, so it has to be reported as a property with
// arguments. The row's position is repeated here as a number: moving the row means changing it
// too.
HRESULT CCompRouteDisp::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    if (id == core::kFirstTableDispId + 1) {
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CCompRouteDisp>::GetMemberKind(id, pKind);
}

// Works on the legs' own entries rather than on copies: each rail and leg 2 entry gets the running
// values of the whole route. A second call with the same lists would shift them again, so pass
// freshly built legs. All three lists are checked before the first entry is changed.
com::Ptr<CCompRouteDisp> CCompRouteDisp::Make(vlnroute::CRouteDisp* leg1, CRailDisp* rail,
                                              vlnroute::CRouteDisp* leg2) {
    if (!leg1 || !rail || !leg2 || leg1->Count() < 1 || rail->Count() < 1 || leg2->Count() < 1)
        return nullptr;
    com::Ptr<CCompRouteDisp> d = com::Make<CCompRouteDisp>();
    if (!d) return nullptr;
    const int32_t l1 = leg1->Count(), r = rail->Count();
    vlnroute::CRouteDispItem* leg1Last = RoadItem(leg1, l1 - 1);
    vlnroute::CRouteDispItem* leg2First = RoadItem(leg2, 0);
    RailEntry& departure = const_cast<CRailDispItem*>(rail->Item(0))->MutableEntry();
    RailEntry& arrival = const_cast<CRailDispItem*>(rail->Item(r - 1))->MutableEntry();

    // The stations are the ends of the road legs.
    departure.longitude = leg1Last->longitude;
    departure.latitude = leg1Last->latitude;
    departure.time = leg1Last->time;
    departure.partTime = leg1Last->partTime;
    departure.distance = leg1Last->distance;
    // Rail index 0 is combined index l1 - 1, so an end point inside the rail list moves on by that
    // amount: with l1 = 3, end point 3 becomes 5. A negative value is left as it is.
    if (departure.partTimeEndPt >= 0) departure.partTimeEndPt = Clamp(int64_t{departure.partTimeEndPt} + l1 - 1);
    arrival.longitude = leg2First->longitude;
    arrival.latitude = leg2First->latitude;
    // The arrival station stands in for leg 2's first entry and takes over its end point, turned
    // from a leg 2 index into a combined one by adding l1 + r - 2. With l1 = 3 and r = 4, leg 2
    // index 2 becomes 7, the same offset that Item subtracts.
    arrival.partTimeEndPt = Clamp(int64_t{r} + leg2First->partTimeEndPt + l1 - 2);
    // The combined list shows the arrival entry in place of this one, but leg 2's own list still
    // holds it, so the two are kept equal here.
    leg2First->distance = arrival.distance;

    // Running distances and times over the three legs.
    const int64_t leg1Distance = leg1Last->sumDistance;
    const int64_t leg1Time = leg1->TotalTime(), railTime = rail->TotalTime();
    // Each rail entry moves on by leg 1's distance: with 5000 for leg 1, an entry at 1200 ends at
    // 6200. The times are all set to -1 and only the two stations get a value afterwards, so this
    // loop must stay ahead of those assignments.
    for (int32_t i = 0; i < r; ++i) {
        RailEntry& e = const_cast<CRailDispItem*>(rail->Item(i))->MutableEntry();
        e.sumDistance = Clamp(e.sumDistance + leg1Distance);
        e.sumTime = -1;
    }
    // If leg 1 takes 20 and the rail part 45, the departure gets 20, the arrival 65, and a leg 2
    // entry at 10 becomes 75. For a journey of one entry both names refer to the same entry, and
    // the arrival's value, written last, stays.
    departure.sumTime = Clamp(leg1Time);
    arrival.sumTime = Clamp(leg1Time + railTime);
    // Read after the loop above, so it already includes leg 1: 5000 plus a journey of 30000 gives
    // 35000. That is why leg 2 below adds only this value, while its times add leg 1 and rail
    // separately.
    const int64_t railDistance = arrival.sumDistance;
    // Distances and times that are not negative are shifted; a negative time stays as a mark. A
    // type from 0 to 199 goes on by l1 - 2 and wraps at 200: with l1 = 5, type 1 becomes 4 and
    // type 198 becomes 1. The extra 200 keeps the sum from going negative when l1 is 1, where type
    // 0 becomes 199.
    for (int32_t i = 0; i < leg2->Count(); ++i) {
        vlnroute::CRouteDispItem* e = RoadItem(leg2, i);
        e->sumDistance = Clamp(e->sumDistance + railDistance);
        if (e->sumTime >= 0) e->sumTime = Clamp(e->sumTime + leg1Time + railTime);
        // Point numbers continue after leg 1's.
        if (e->type >= 0 && e->type < 200) e->type = static_cast<int32_t>((int64_t{e->type} + l1 - 2 + 200) % 200);
    }
    d->leg1_ = leg1;
    d->rail_ = rail;
    d->leg2_ = leg2;
    d->l1_ = l1;
    d->r_ = r;
    d->l2_ = leg2->Count();
    d->totalToll_ = Clamp(int64_t{leg1->TotalToll()} + leg2->TotalToll());
    d->totalTime_ = Clamp(leg1Time + railTime + leg2->TotalTime());
    // The last leg 2 entry has been shifted by now, so its running distance is that of the whole
    // route. Reading it before the loop would give leg 2 alone.
    d->totalDistance_ = RoadItem(leg2, leg2->Count() - 1)->sumDistance;
    return d;
}

// Leg 1's last entry and leg 2's first are skipped, because the rail journey's two ends stand for
// them. With L1 = 3, R = 4 and L2 = 5 there are 10 items: 0 and 1 are leg 1's, 2 to 5 are rail 0
// to 3, and 6 to 9 are leg 2's entries 1 to 4.
IDispatch* CCompRouteDisp::Item(int32_t i) const {
    if (i < 0 || i >= Count()) return nullptr;
    if (i < l1_ - 1) return const_cast<vlnroute::CRouteDispItem*>(leg1_->Entry(i));
    if (i <= l1_ + r_ - 2) return const_cast<CRailDispItem*>(rail_->Item(i - (l1_ - 1)));
    return const_cast<vlnroute::CRouteDispItem*>(leg2_->Entry(i - (l1_ + r_ - 2)));
}

HRESULT CCompRouteDisp::GetCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, Count()); }
HRESULT CCompRouteDisp::GetItem(DISPPARAMS* p, VARIANT* r) {
    return Object(r, Item(core::DispArgs(p).Long(0)));
}
HRESULT CCompRouteDisp::GetTotalToll(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, totalToll_); }
HRESULT CCompRouteDisp::GetTotalTime(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, totalTime_); }
HRESULT CCompRouteDisp::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, totalDistance_);
}

// ---- CCompRouteScroll ----

const core::DispatchEntry<CCompRouteScroll>* CCompRouteScroll::GetDispatchEntries() {
    using C = CCompRouteScroll;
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
        {&C::GetNeedRedraw, nullptr, core::kDispatchProperty, u"NeedRedraw", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRouteScroll> CCompRouteScroll::Make(vlnroute::CRouteScroll* leg1, CRailScroll* rail,
                                                  vlnroute::CRouteScroll* leg2, const CCompRouteDisp& list,
                                                  int32_t railTotalDistance) {
    if (!leg1 || !rail || !leg2) return nullptr;
    com::Ptr<CCompRouteScroll> s = com::Make<CCompRouteScroll>();
    if (!s) return nullptr;
    s->leg1_ = leg1;
    s->rail_ = rail;
    s->leg2_ = leg2;
    s->l1_ = list.L1();
    s->r_ = list.R();
    s->l2_ = list.L2();
    s->leg1Total_ = leg1->TotalDistance();
    s->railTotal_ = railTotalDistance;
    s->leg2Total_ = leg2->TotalDistance();
    // No speed is set yet, so this puts leg 1 at its start. Copying the result into the previous
    // coordinates makes the new cursor count as unmoved; the first NeedRedraw still answers true,
    // because lastBlink_ starts at -1.
    s->Place(0);
    s->prevLongitude_ = s->longitude_;
    s->prevLatitude_ = s->latitude_;
    return s;
}

// Hands the speed to all three legs first and then reads the bounds of the joined position: leg 1
// covers 0 up to p1_, rail p1_ up to p2_, leg 2 p2_ up to p3_. The rail part is measured by
// EndPosition, not by its distance, so position_ is not the distance travelled. The cursor is not
// moved here; the next MoveNextPos places it within the new bounds.
void CCompRouteScroll::SetSpeed(int32_t factor, int32_t interval) {
    factor_ = factor;
    interval_ = interval;
    // DISPPARAMS holds its arguments in reverse, so the interval comes first in the array although
    // the factor is the first argument.
    com::Variant args[2] = {com::Variant(interval), com::Variant(factor)};  // last first
    DISPPARAMS p{args, nullptr, 2, 0};
    leg1_->ScriptSetSpeed(&p, nullptr);
    leg2_->ScriptSetSpeed(&p, nullptr);
    rail_->SetSpeed(factor, interval);
    p1_ = leg1_->TotalDistance();
    p2_ = Clamp(int64_t{p1_} + rail_->EndPosition());
    p3_ = Clamp(int64_t{p2_} + leg2_->TotalDistance());
}

// Picks the leg that p falls in and moves only that leg's cursor, by the difference between the
// wanted and its present position. With p1_ = 1000, p2_ = 1600 and the rail cursor at 200, p =
// 1250 moves it by 50. A bound belongs to the later leg: 1000 is rail, 1600 is leg 2. Without a
// speed the bounds are still 0, and the HasSpeed test keeps the cursor on leg 1 instead of letting
// it fall through to leg 2.
void CCompRouteScroll::Place(int32_t p) {
    position_ = p;
    if (p < p1_ || !HasSpeed()) {
        leg1_->MoveNextPos(Clamp(int64_t{HasSpeed() ? p : 0} - leg1_->MoveDistance()));
        const auto c = leg1_->Current();
        longitude_ = c.longitude;
        latitude_ = c.latitude;
        iconIndex_ = c.iconIndex;
        leadIndex_ = leg1_->LeadIndex();
        if (!HasSpeed()) position_ = 0;
    } else if (p < p2_) {
        rail_->MoveNextPos(int64_t{p} - p1_ - rail_->Position());
        longitude_ = rail_->Longitude();
        latitude_ = rail_->Latitude();
        iconIndex_ = 0;
        // The same offsets as in CCompRouteDisp::Item, so the lead index can be used directly as
        // an index into the combined list. Here rail index 0 becomes l1_ - 1; leg 2 below adds l1_
        // + r_ - 2.
        leadIndex_ = rail_->LeadIndex() + l1_ - 1;
    } else {
        leg2_->MoveNextPos(Clamp(int64_t{p} - p2_ - leg2_->MoveDistance()));
        const auto c = leg2_->Current();
        longitude_ = c.longitude;
        latitude_ = c.latitude;
        iconIndex_ = c.iconIndex;
        leadIndex_ = leg2_->LeadIndex() + l1_ + r_ - 2;
    }
}

// Answers 2 when the move would go before the start, 1 when it reaches or passes the end, else 0;
// the cursor stops at the bound. With p3_ = 2000, a move of 300 from 1500 gives 1800 and 0, and
// the next one stops at 2000 and gives 1. Without a speed the end is 0, so a delta of 0 or more
// answers 1. The old coordinates are saved first, as NeedRedraw compares against them.
int32_t CCompRouteScroll::MoveNextPos(int64_t delta) {
    prevLongitude_ = longitude_;
    prevLatitude_ = latitude_;
    const int64_t p = int64_t{position_} + delta;
    const int32_t end = HasSpeed() ? p3_ : 0;
    if (p < 0) {
        Place(0);
        return 2;
    }
    Place(static_cast<int32_t>(std::min<int64_t>(p, end)));
    return p >= end ? 1 : 0;
}

// Turns a combined index into the leg's own and reads position_ back from that leg. With counts 3,
// 4 and 5, index 6 is leg 2's entry 1, and index 10 or a negative one moves no leg. The stored
// coordinates, icon and lead index are refreshed by Place, so they follow with the next
// MoveNextPos, for which a delta of 0 is enough.
void CCompRouteScroll::SetPosByLeadIdx(int32_t i) {
    if (i < 0) return;
    if (i < l1_ - 1) {
        leg1_->SetPosByLeadIdx(i);
        position_ = leg1_->MoveDistance();
    } else if (i < l1_ + r_ - 1) {
        rail_->SetPosByLeadIdx(i - l1_ + 1);
        position_ = Clamp(int64_t{rail_->Position()} + p1_);
    } else if (i < l1_ + r_ + l2_ - 2) {
        leg2_->SetPosByLeadIdx(i - l1_ - r_ + 2);
        position_ = Clamp(int64_t{leg2_->MoveDistance()} + p2_);
    }
    if (!HasSpeed()) position_ = 0;
}

// The distance travelled, as opposed to position_: the current leg's own distance plus the full
// distances of the legs before it. The rail cursor gives its distance through its script property,
// hence the call with empty arguments.
int32_t CCompRouteScroll::MoveDistance() const {
    if (position_ < p1_ || !HasSpeed()) return leg1_->MoveDistance();
    if (position_ < p2_) {
        com::Variant v;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        rail_->GetMoveDistance(&none, &v);
        return Clamp(int64_t{com::ToI4(v)} + leg1Total_);
    }
    return Clamp(int64_t{leg2_->MoveDistance()} + railTotal_ + leg1Total_);
}

int32_t CCompRouteScroll::TotalDistance() const {
    return Clamp(int64_t{leg1Total_} + railTotal_ + leg2Total_);
}

// Divides the rail part into steps of position and answers whether the current step is even or
// odd. Interval 100 and factor 20 give a step of 30 * 20 / 6 = 100, so 150 past p1_ is phase 1 and
// 250 is phase 0. The HasSpeed test must come first, since it rules out a division by zero; an
// interval above 3000 makes the step 0 and so gives no blinking.
int32_t CCompRouteScroll::BlinkPhase() const {
    if (!HasSpeed() || position_ < p1_ || position_ >= p2_) return -1;
    const int64_t step = int64_t{3000 / interval_} * factor_ / 6;
    if (step <= 0) return -1;
    return static_cast<int32_t>(((int64_t{position_} - p1_) / step) % 2);
}

bool CCompRouteScroll::RailHidden() const { return status_ == 1 && BlinkPhase() == 1; }

// Asking changes the answer, so call it once per drawing step. After a move it is true, and
// forgetting the last blink state makes the first call without a change of coordinates true as
// well. From then on it is true only when the rail line changes between shown (1) and hidden (0).
bool CCompRouteScroll::NeedRedraw() {
    if (longitude_ != prevLongitude_ || latitude_ != prevLatitude_) {
        lastBlink_ = -1;
        return true;
    }
    const int32_t shown = status_ == 1 && BlinkPhase() == 1 ? 0 : 1;
    if (shown == lastBlink_) return false;
    lastBlink_ = shown;
    return true;
}

HRESULT CCompRouteScroll::ScriptMoveNextPos(DISPPARAMS* p, VARIANT* r) {
    const int32_t result = MoveNextPos(core::DispArgs(p).Long(0));
    // The move has been made by now even if the caller wants no result, so a null r is not an
    // error here.
    return r ? core::SetResultI4(r, result) : S_OK;
}
HRESULT CCompRouteScroll::GetLongitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, longitude_); }
HRESULT CCompRouteScroll::GetLatitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, latitude_); }
HRESULT CCompRouteScroll::GetLeadIndex(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, leadIndex_); }
HRESULT CCompRouteScroll::GetMoveDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, MoveDistance());
}
HRESULT CCompRouteScroll::GetIconIndex(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, iconIndex_); }
HRESULT CCompRouteScroll::ScriptSetPosByLeadIdx(DISPPARAMS* p, VARIANT*) {
    SetPosByLeadIdx(core::DispArgs(p).Long(0));
    return S_OK;
}
HRESULT CCompRouteScroll::ScriptSetStatus(DISPPARAMS* p, VARIANT*) {
    status_ = core::DispArgs(p).Long(0);
    return S_OK;
}
HRESULT CCompRouteScroll::ScriptSetSpeed(DISPPARAMS* p, VARIANT*) {
    const core::DispArgs a(p);
    SetSpeed(a.Long(0), a.Long(1));
    return S_OK;
}
HRESULT CCompRouteScroll::GetTotalDistance(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, TotalDistance());
}
HRESULT CCompRouteScroll::GetNeedRedraw(DISPPARAMS*, VARIANT* r) {
    // Evaluated before r is checked, so the blink state is updated even when E_POINTER is
    // returned.
    const bool need = NeedRedraw();
    if (!r) return E_POINTER;
    VariantClear(r);
    r->vt = VT_BOOL;
    r->boolVal = need ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- CCompRoutePackage ----

HRESULT CCompRoutePackage::InternalQueryInterface(REFIID riid, void** ppv) {
    // A private interface id lets From recognise this class among arbitrary IDispatch objects. The
    // pointer is handed out as IDispatch* so that the cast back in From is its exact inverse.
    if (riid == IID_CCompRoutePackageSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CCompRoutePackage>* CCompRoutePackage::GetDispatchEntries() {
    using C = CCompRoutePackage;
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetScrollCtrl, nullptr, core::kDispatchProperty, u"ScrollCtrl", 0},
        {&C::GetDispList, nullptr, core::kDispatchProperty, u"DispList", 0},
        {&C::GetCondition, nullptr, core::kDispatchProperty, u"Condition", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRoutePackage> CCompRoutePackage::Make() { return com::Make<CCompRoutePackage>(); }

CCompRoutePackage* CCompRoutePackage::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CCompRoutePackageSelf, reinterpret_cast<void**>(&self))) || !self)
        return nullptr;
    // The reference from QueryInterface is given back at once, so the result is borrowed: it is
    // valid only as long as the caller keeps the object itself alive.
    self->Release();
    return static_cast<CCompRoutePackage*>(self);
}

// Makes new packages for the legs, fills them from the streams and leaves the joining to Finish. A
// rail failure returns the rail package's own code, -10 means leg 1 and -11 leg 2. A package can
// be filled once; after that cond_ is set and the call answers -1.
int CCompRoutePackage::Build(const CCompRouteCond& cond, const CRailCond& railCond,
                             vlnroute::CRouteCond* startCond, vlnroute::CRouteCond* endCond, IStream* rail,
                             IStream* start, IStream* end) {
    if (cond_ || !startCond || !endCond) return -1;
    com::Ptr<CRailPackage> railPackage = CRailPackage::Make();
    com::Ptr<vlnroute::CRoutePackage> leg1 = vlnroute::CRoutePackage::Make();
    com::Ptr<vlnroute::CRoutePackage> leg2 = vlnroute::CRoutePackage::Make();
    com::Ptr<CCompRouteCond> copy = cond.Clone();
    if (!railPackage || !leg1 || !leg2 || !copy) return kRailNoMemory;
    const int built = railPackage->Build(railCond, rail);
    if (built != kRailOk) return built;
    int32_t code = 0;
    if (leg1->LoadAnswer(startCond, start, &code) != vlnroute::kAnswerOk) return -10;
    if (leg2->LoadAnswer(endCond, end, &code) != vlnroute::kAnswerOk) return -11;
    return Finish(*copy, railPackage.Get(), leg1.Get(), leg2.Get());
}

// Everything that can fail comes before the first member is set, so after an error the package
// still counts as empty. The passed legs may have been joined by then, though, and should not be
// used for another try. -12 is a journey number outside the rail answer, -13 a list or cursor that
// could not be made.
int CCompRoutePackage::Finish(const CCompRouteCond& cond, CRailPackage* rail, vlnroute::CRoutePackage* leg1,
                              vlnroute::CRoutePackage* leg2) {
    if (cond_ || !rail || !leg1 || !leg2) return -1;
    com::Ptr<CCompRouteCond> copy = cond.Clone();
    if (!copy) return kRailNoMemory;
    const int32_t j = copy->candNumber;
    if (j < 0 || j >= rail->ResultCount()) return -12;
    com::Ptr<CCompRouteDisp> disp = CCompRouteDisp::Make(leg1->DispList(), rail->DispList(j), leg2->DispList());
    if (!disp) return -13;
    const RailJourney* journey = rail->Journey(j);
    com::Ptr<CCompRouteScroll> scroll = CCompRouteScroll::Make(
        leg1->ScrollCtrl(), rail->Scroll(j), leg2->ScrollCtrl(), *disp, journey->back().sumDistance);
    if (!scroll) return -13;
    // The condition is a clone, so later changes to the caller's object do not reach the finished
    // route. A set cond_ also marks the package as filled for the checks in Build and Finish.
    cond_ = std::move(copy);
    rail_ = rail;
    leg1_ = leg1;
    leg2_ = leg2;
    disp_ = std::move(disp);
    scroll_ = std::move(scroll);
    journey_ = j;
    return 0;
}

HRESULT CCompRoutePackage::GetScrollCtrl(DISPPARAMS*, VARIANT* r) { return Object(r, scroll_.Get()); }
HRESULT CCompRoutePackage::GetDispList(DISPPARAMS*, VARIANT* r) { return Object(r, disp_.Get()); }
HRESULT CCompRoutePackage::GetCondition(DISPPARAMS*, VARIANT* r) { return Object(r, cond_.Get()); }

// ---- CCompRouteStatus ----

std::span<const core::DispRow<CCompRouteStatus>> CCompRouteStatus::DispRows() {
    using C = CCompRouteStatus;
    using K = MemberKind;
    // The "$" row takes index 0 and answers DISP_E_MEMBERNOTFOUND, so that the real members start
    // at 1.
    static const core::DispRow<C> rows[] = {
        {0, u"$", K::Property, 0, &C::Placeholder, nullptr},
        {1, u"Status", K::Property, 0, &C::GetStatus, nullptr},
        {2, u"StartRouteCond", K::Property, 0, &C::GetStartRouteCond, nullptr},
        {3, u"EndRouteCond", K::Property, 0, &C::GetEndRouteCond, nullptr},
        {4, u"Result", K::Property, 0, &C::GetResult, nullptr},
        {5, u"RailCond", K::Property, 0, &C::GetRailCond, nullptr},
    };
    return rows;
}

com::Ptr<CCompRouteStatus> CCompRouteStatus::Make() { return com::Make<CCompRouteStatus>(); }

HRESULT CCompRouteStatus::Placeholder(core::DispArgs&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
HRESULT CCompRouteStatus::GetStatus(core::DispArgs&, VARIANT* r) { return core::SetResultI4(r, status); }
HRESULT CCompRouteStatus::GetStartRouteCond(core::DispArgs&, VARIANT* r) { return Object(r, startCond.Get()); }
HRESULT CCompRouteStatus::GetEndRouteCond(core::DispArgs&, VARIANT* r) { return Object(r, endCond.Get()); }
HRESULT CCompRouteStatus::GetResult(core::DispArgs&, VARIANT* r) { return Object(r, result.Get()); }
HRESULT CCompRouteStatus::GetRailCond(core::DispArgs&, VARIANT* r) { return Object(r, railCond.Get()); }

// ---- CCompRouteLoader ----

com::Ptr<vlnroute::CRouteCond> MakeLegCond(const CCompRouteCond& cond) {
    com::Ptr<vlnroute::CRouteCond> c = MakeRoadLegCond();
    if (!c) return nullptr;
    vlnroute::RouteOptions& o = c->Options();
    o.calc = cond.calc;
    o.cond = cond.cond;
    o.hw = cond.hw;
    o.fr = cond.fr;
    o.rest = cond.rest;
    o.way = cond.way;
    return c;
}

// The rail search runs between the stations of the first two points; a missing point gives an
// empty name. candNumber is left out: it picks a journey from the answer, and Search and Finish
// read it from the door-to-door condition.
com::Ptr<CRailCond> MakeRailCond(const CCompRouteCond& cond) {
    com::Ptr<CRailCond> c = CRailCond::Make();
    if (!c) return nullptr;
    c->day = cond.day;
    c->from = cond.Point(0) ? cond.Point(0)->stationName : std::u16string();
    c->to = cond.Point(1) ? cond.Point(1)->stationName : std::u16string();
    c->railCount = cond.railCount;
    return c;
}

const core::DispatchEntry<CCompRouteLoader>* CCompRouteLoader::GetDispatchEntries() {
    using C = CCompRouteLoader;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptSearch, nullptr, core::kDispatchMethod, u"Search", 1},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRouteLoader> CCompRouteLoader::Make(CRailLoader* rail, vlnroute::CRouteLoader* road) {
    com::Ptr<CCompRouteLoader> l = com::Make<CCompRouteLoader>();
    if (!l) return nullptr;
    l->rail_ = rail;
    l->road_ = road;
    return l;
}

// Meant to be called repeatedly: each call reports what is missing, the caller gets that answer
// into the cache and searches again until the status is 0. A missing answer is therefore S_OK with
// a status, while a failure code leaves *out untouched.
HRESULT CCompRouteLoader::Search(IDispatch* condition, com::Ptr<CCompRouteStatus>* out) {
    const CCompRouteCond* cond = CCompRouteCond::From(condition);
    if (!cond || cond->Count() < 2 || !rail_ || !road_) return E_INVALIDARG;
    com::Ptr<CCompRouteStatus> status = CCompRouteStatus::Make();
    com::Ptr<CRailCond> railCond = MakeRailCond(*cond);
    if (!status || !railCond) return E_OUTOFMEMORY;
    status->railCond = railCond;

    CRailCache& railCache = rail_->MutableCache();
    const int32_t railHit = railCache.Lookup(*railCond);
    if (railHit < 0) {
        // Without the rail answer the stations are unknown, so neither road leg can be looked up
        // and all three count as missing: 4 + 1 + 2 = 7. The two road conditions stay null in this
        // status.
        status->status = kMissingRail | kMissingLeg1 | kMissingLeg2;
        *out = std::move(status);
        return S_OK;
    }
    com::Ptr<IStream> railStream = railCache.Take(railHit);
    std::string bytes;
    std::vector<RailJourney> journeys;
    // Read here only to find the stations and check the journey number; the same stream goes to
    // Build later, which makes the rail package from it. A journey needs two entries, since its
    // front and back become the ends of different road legs.
    if (!ReadWholeStream(railStream.Get(), &bytes) || ParseRailAnswer(bytes, &journeys) != kRailOk)
        return E_FAIL;
    const int32_t j = cond->candNumber;
    if (j < 0 || j >= static_cast<int32_t>(journeys.size()) || journeys[static_cast<size_t>(j)].size() < 2)
        return E_INVALIDARG;
    const RailJourney& journey = journeys[static_cast<size_t>(j)];

    const CDispSpotWithStation* start = cond->Point(0);
    const CDispSpotWithStation* goal = cond->Point(1);
    com::Ptr<vlnroute::CRouteCond> startCond = MakeLegCond(*cond);
    com::Ptr<vlnroute::CRouteCond> endCond = MakeLegCond(*cond);
    if (!startCond || !endCond || !startCond->AddPoint(start->name, start->longitude, start->latitude) ||
        !startCond->AddPoint(journey.front().name, journey.front().longitude, journey.front().latitude) ||
        !endCond->AddPoint(journey.back().name, journey.back().longitude, journey.back().latitude) ||
        !endCond->AddPoint(goal->name, goal->longitude, goal->latitude))
        return E_OUTOFMEMORY;
    // Set before the road lookups, so a status with a missing leg already carries the condition to
    // search for.
    status->startCond = startCond;
    status->endCond = endCond;

    vlnroute::CRouteCache& roadCache = road_->MutableCache();
    const int32_t startHit = roadCache.Lookup(*startCond);
    if (startHit < 0) {
        // Leg 2 is not looked up yet, so this value says nothing about it; the next search may
        // still answer kMissingLeg2.
        status->status = kMissingLeg1;
        *out = std::move(status);
        return S_OK;
    }
    com::Ptr<IStream> startStream = roadCache.MoveToEnd(startHit);
    // Looked up only after leg 1's entry has been handled by MoveToEnd. Keep this order, so that
    // no cache index is held across a call that may rearrange the entries.
    const int32_t endHit = roadCache.Lookup(*endCond);
    if (endHit < 0) {
        status->status = kMissingLeg2;
        *out = std::move(status);
        return S_OK;
    }
    com::Ptr<IStream> endStream = roadCache.MoveToEnd(endHit);
    com::Ptr<CCompRoutePackage> package = CCompRoutePackage::Make();
    if (!package) return E_OUTOFMEMORY;
    if (package->Build(*cond, *railCond, startCond.Get(), endCond.Get(), railStream.Get(), startStream.Get(),
                       endStream.Get()) != 0)
        return E_FAIL;
    status->status = 0;
    status->result = std::move(package);
    *out = std::move(status);
    return S_OK;
}

HRESULT CCompRouteLoader::ScriptSearch(DISPPARAMS* p, VARIANT* r) {
    com::Ptr<CCompRouteStatus> status;
    // std::addressof gives the address of the smart pointer itself, even if its class overloads
    // the & operator.
    const HRESULT hr = Search(core::DispArgs(p).Obj(0).Get(), std::addressof(status));
    if (FAILED(hr)) return hr;
    return core::SetResultDispatch(r, status.Get());
}

}  // namespace vlncomproute
