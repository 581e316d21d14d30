/*
 * Draws a door-to-door route on the map through COM layers that script can steer. A layer is made
 * by Make, filled from a search result, a condition or a package, and then paints itself in Draw.
 * The station and condition layers hold mark lists that are built aside and swapped in under
 * mutex_. The result layer and the drawer pass the work on to child layers, one for each road leg,
 * and the result layer adds the rail part between them under one combined mark index.
 */
#include "Programs/Applications/VLNComplexRoute/CompRouteLayer.h"

#include <algorithm>
#include <limits>

namespace vlncomproute {
namespace {

// Accepts whatever ConvertTo can turn into VT_I4, so the property need not be a 32-bit integer
// itself. On false *out keeps its old value.
bool ReadI4(IDispatch* item, const char16_t* name, int32_t* out) {
    com::Variant v;
    if (FAILED(com::DispPtr(item).GetPropertyByName(name, &v))) return false;
    bool ok = false;
    const com::Variant i4 = com::ConvertTo(v, VT_I4, &ok);
    if (!ok) return false;
    *out = i4.lVal;
    return true;
}

}  // namespace

// ---- CRailStationLayer ----

HRESULT CRailStationLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CRailStationLayer>* CRailStationLayer::GetDispatchEntries() {
    using C = CRailStationLayer;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CRailStationLayer> CRailStationLayer::Make() { return com::Make<CRailStationLayer, com::MultiThreaded>(); }

// Collects the marks in a local list and swaps them in at the end, so a failure halfway leaves the
// previous marks in place. A Count of 0 succeeds and clears them.
bool CRailStationLayer::FillFromResult(IDispatch* result) {
    int32_t count = 0;
    if (!result || !ReadI4(result, u"Count", &count) || count < 0) return false;
    std::vector<vlnroute::RouteMark> marks;
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i), item;
        if (FAILED(com::DispPtr(result).Invoke1(u"Item", &index, &item)) || item.vt != VT_DISPATCH || !item.pdispVal)
            return false;
        vlnroute::RouteMark m;
        m.kind = vlnroute::kMarkStation;
        if (!ReadI4(item.pdispVal, u"Longitude", &m.longitude) || !ReadI4(item.pdispVal, u"Latitude", &m.latitude))
            return false;
        marks.push_back(m);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = std::move(marks);
    return true;
}

HRESULT CRailStationLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    // Candidate marks are drawn only while this is the active layer; a missing argument draws
    // nothing and still answers S_OK.
    if (dc && view && info && IsActiveLayer(*info)) DrawMarks(dc, view, *info);
    return S_OK;
}

HRESULT CRailStationLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

// ---- CCompRouteCondLayer ----

HRESULT CCompRouteCondLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CCompRouteCondLayer>* CCompRouteCondLayer::GetDispatchEntries() {
    using C = CCompRouteCondLayer;
    // The rows hold no ids; the documented ones follow the row order, so a new name belongs after
    // these and before the end row.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {&C::ScriptDocking, nullptr, core::kDispatchMethod, u"Docking", 1},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRouteCondLayer> CCompRouteCondLayer::Make() {
    return com::Make<CCompRouteCondLayer, com::MultiThreaded>();
}

// The first point becomes the start mark and whatever follows a goal mark, so a single point gives
// a start alone.
void CCompRouteCondLayer::FillFromCondition(const CCompRouteCond& cond) {
    std::vector<vlnroute::RouteMark> marks;
    for (int32_t i = 0; i < cond.Count(); ++i) {
        vlnroute::RouteMark m;
        m.longitude = cond.Point(i)->longitude;
        m.latitude = cond.Point(i)->latitude;
        m.kind = i == 0 ? vlnroute::kMarkStart : vlnroute::kMarkGoal;
        marks.push_back(m);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = std::move(marks);
}

bool CCompRouteCondLayer::HasDocked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return docked_ != nullptr;
}

HRESULT CCompRouteCondLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !view || !info) return S_OK;
    DrawMarks(dc, view, *info);
    com::Ptr<IMapLayer> docked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copied reference keeps the docked layer alive if Docking replaces it meanwhile. Its
        // Draw runs outside the lock because mutex_ is not recursive and a call back into
        // HasDocked or Docking would deadlock.
        docked = docked_;
    }
    if (docked) docked->Draw(hdc, view, info);
    return S_OK;
}

HRESULT CCompRouteCondLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

// Replaces the docked layer. A missing argument, one that is not an object, or an object without
// IMapLayer leaves layer null and so undocks.
HRESULT CCompRouteCondLayer::ScriptDocking(DISPPARAMS* p, VARIANT*) {
    const VARIANT* v = core::DispArgs(p).Raw(0);
    com::Ptr<IMapLayer> layer;
    if (v && v->vt == VT_DISPATCH && v->pdispVal) layer = com::QueryAs<IMapLayer>(v->pdispVal);
    // A layer docked into itself would draw without end.
    if (layer.Get() == static_cast<IMapLayer*>(this)) layer = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    docked_ = std::move(layer);
    return S_OK;
}

// ---- CCompRouteResultLayer ----

HRESULT CCompRouteResultLayer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IMapLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CCompRouteResultLayer>* CCompRouteResultLayer::GetDispatchEntries() {
    using C = CCompRouteResultLayer;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptActivate, nullptr, core::kDispatchMethod, u"Activate", 0},
        {&C::ScriptSetVisible, nullptr, core::kDispatchMethod, u"SetVisible", 2},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRouteResultLayer> CCompRouteResultLayer::Make() {
    return com::Make<CCompRouteResultLayer, com::MultiThreaded>();
}

// Needs both legs, the rail journey and the display list, whose three lengths drive SetVisible.
// scroll_ may be null, which Draw allows for. The members are set without mutex_, so fill the
// layer before handing it out.
bool CCompRouteResultLayer::FillFromPackage(const CCompRoutePackage& package) {
    if (!package.Leg1() || !package.Leg2() || !package.Rail() || !package.DispList()) return false;
    leg1_ = vlnroute::CRouteResultLayer::Make();
    leg2_ = vlnroute::CRouteResultLayer::Make();
    rail_ = CRailResultLayer::Make();
    if (!leg1_ || !leg2_ || !rail_ || !rail_->FillFromPackage(*package.Rail(), package.Journey())) return false;
    const CCompRouteDisp& list = *package.DispList();
    l1_ = list.L1();
    r_ = list.R();
    l2_ = list.L2();
    leg1_->FillFromPackage(*package.Leg1(), true, true, 0);
    leg2_->FillFromPackage(*package.Leg2(), true, true, l1_ - 2);
    scroll_ = package.Scroll();
    return true;
}

// With l1_ = 3, r_ = 4 and l2_ = 3 the index runs from 0 to 7: 0 and 1 are leg 1 marks, 2 to 5 are
// rail marks 0 to 3, and 6 and 7 are leg 2 marks 1 and 2. Indexes 2 and 5 are shared stations, so
// they also switch leg 1 mark 2 and leg 2 mark 0; otherwise the road mark would keep its old
// state. Other indexes do nothing.
void CCompRouteResultLayer::SetVisible(int32_t i, bool visible) {
    if (!leg1_) return;
    const auto set = [visible](vlnroute::CRouteResultLayer* layer, int32_t index) {
        com::Variant args[2] = {com::Variant(visible ? 1 : 0), com::Variant(index)};  // last first
        DISPPARAMS p{args, nullptr, 2, 0};
        layer->ScriptSetVisible(&p, nullptr);
    };
    if (i >= 0 && i < l1_ - 1) {
        set(leg1_.Get(), i);
    } else if (i >= l1_ - 1 && i <= l1_ + r_ - 2) {
        rail_->SetMarkVisible(i - l1_ + 1, visible);
        if (i == l1_ - 1) set(leg1_.Get(), l1_ - 1);  // the departure station is leg 1's last mark
        if (i == l1_ + r_ - 2) set(leg2_.Get(), 0);   // the arrival station is leg 2's first
    } else if (i > l1_ + r_ - 2 && i <= l1_ + r_ + l2_ - 3) {
        set(leg2_.Get(), i - (l1_ + r_ - 2));
    }
}

HRESULT CCompRouteResultLayer::Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) {
    gdi::DeviceContext* dc = gdi::LookupDC(hdc);
    if (!dc || !view || !info || !rail_) return S_OK;
    // Comes before the active-layer test, so the rail line shows on an inactive layer too, and
    // lies beneath the marks.
    if (!scroll_ || !scroll_->RailHidden()) rail_->DrawLine(dc, view, *info);
    if (!IsActiveLayer(*info)) return S_OK;
    leg1_->Draw(hdc, view, info);
    leg2_->Draw(hdc, view, info);
    rail_->Draw(hdc, view, info);
    // The moving position is painted last, over the marks, while Status is above 0. The icon index
    // selects the image counted from kMarkTravel.
    if (scroll_ && scroll_->Status() > 0 && info->xDivisor >= 1 && info->yDivisor >= 1) {
        int32_t x = 0, y = 0;
        if (vlnroute::ViewPoint(view, scroll_->Longitude(), scroll_->Latitude(), &x, &y)) {
            com::Variant icon;
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            scroll_->GetIconIndex(&none, &icon);
            DrawMarkImage(dc, *info, vlnroute::kMarkTravel + com::ToI4(icon), 0, x, y);
        }
    }
    return S_OK;
}

HRESULT CCompRouteResultLayer::ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

HRESULT CCompRouteResultLayer::ScriptSetVisible(DISPPARAMS* p, VARIANT*) {
    const core::DispArgs a(p);
    // The flag is judged by its low 16 bits, the width of a VARIANT_BOOL: -1 and 1 show the mark,
    // 0 and 0x10000 hide it.
    SetVisible(a.Long(0), static_cast<int16_t>(a.Long(1) & 0xFFFF) != 0);
    return S_OK;
}

// ---- CCompRouteDrawer ----

HRESULT CCompRouteDrawer::InternalQueryInterface(REFIID riid, void** ppv) {
    if (com::AnswerInterface<IRouteLayer>(this, riid, ppv)) return S_OK;
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CCompRouteDrawer>* CCompRouteDrawer::GetDispatchEntries() {
    using C = CCompRouteDrawer;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptSetVisible, nullptr, core::kDispatchMethod, u"SetVisible", 1},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

com::Ptr<CCompRouteDrawer> CCompRouteDrawer::Make() { return com::Make<CCompRouteDrawer, com::MultiThreaded>(); }

bool CCompRouteDrawer::FillFromPackage(const CCompRoutePackage& package) {
    if (!package.Leg1() || !package.Leg2()) return false;
    leg1_ = vlnroute::CRouteDrawer::Make();
    leg2_ = vlnroute::CRouteDrawer::Make();
    return leg1_ && leg2_ && leg1_->FillFromPackage(*package.Leg1()) && leg2_->FillFromPackage(*package.Leg2());
}

HRESULT CCompRouteDrawer::Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) {
    // Read once, so both legs of a picture follow the same flags even if SetVisible runs
    // meanwhile. 0x11 draws both, 0x10 leg 2 alone, 0 neither.
    const int32_t flags = flags_.load();
    if (leg1_ && (flags & 0x01)) leg1_->Draw(dc, view, info);
    if (leg2_ && (flags & 0x10)) leg2_->Draw(dc, view, info);
    return S_OK;
}

HRESULT CCompRouteDrawer::ScriptSetVisible(DISPPARAMS* p, VARIANT*) {
    flags_.store(core::DispArgs(p).Long(0));
    return S_OK;
}

}  // namespace vlncomproute
