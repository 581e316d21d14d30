/*
 * Turns an index of the combined guidance list into a point of one road leg and shows it in the
 * route module's crossing-map window. Show checks the package, asks CrossMapTargetOf for the leg
 * and entry, and passes that leg's answer to the window. The package of the last point shown is
 * held until Hide, Connect or Disconnect. Make refuses an object without a window, and Show and
 * Hide rely on that.
 */
#include "Programs/Applications/VLNComplexRoute/module/CompRouteCrossMap.h"

namespace vlncomproute {

std::optional<CrossMapTarget> CrossMapTargetOf(int32_t index, int32_t l1, int32_t r, int32_t l2) {
    // Neighbouring parts share a station, so the list has l1 + r + l2 - 2 entries. With 3, 5 and 4
    // that is ten, and 9 is the last index.
    if (l1 < 1 || r < 1 || l2 < 1 || index < 0 || index > l1 + r + l2 - 3) return std::nullopt;
    const int32_t arrival = l1 + r - 2;
    // With 3, 5 and 4, index 2 is the departure station, 3 to 5 are rail entries, and 6 is entry 0
    // of leg 2. This test comes first, so when r is 1 and both stations share an index, leg 1
    // wins.
    if (index <= l1 - 1) return CrossMapTarget{1, index, index == l1 - 1};
    if (index < arrival) return CrossMapTarget{};
    return CrossMapTarget{2, index - arrival, index == arrival};
}

CCompRouteCrossMap::CCompRouteCrossMap() {
    window_ = vlnroute::CRouteCrossMap::Make();
    if (window_) window_->SetSettingsSection(kCompRouteSection);
}

CCompRouteCrossMap::~CCompRouteCrossMap() { Disconnect(); }

com::Ptr<CCompRouteCrossMap> CCompRouteCrossMap::Make() {
    com::Ptr<CCompRouteCrossMap> made = com::Make<CCompRouteCrossMap>();
    return made && made->window_ ? made : nullptr;
}

const core::DispatchEntry<CCompRouteCrossMap>* CCompRouteCrossMap::GetDispatchEntries() {
    using C = CCompRouteCrossMap;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptShow, nullptr, core::kDispatchMethod, u"Show", 0},
        {&C::ScriptHide, nullptr, core::kDispatchMethod, u"Hide", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

void CCompRouteCrossMap::Connect(IDispatch* frame) {
    package_ = nullptr;
    if (window_) window_->Connect(frame);
}

void CCompRouteCrossMap::Disconnect() {
    package_ = nullptr;
    if (window_) window_->Disconnect();
}

void CCompRouteCrossMap::Save() {
    if (window_) window_->Save();
}

HRESULT CCompRouteCrossMap::Show(int32_t index, IDispatch* object) {
    CCompRoutePackage* package = CCompRoutePackage::From(object);
    if (!package || !package->DispList() || !package->Leg1() || !package->Leg2()) return E_INVALIDARG;
    const CCompRouteDisp& list = *package->DispList();
    const std::optional<CrossMapTarget> target = CrossMapTargetOf(index, list.L1(), list.R(), list.L2());
    if (!target) return E_INVALIDARG;
    // A rail entry leaves the window and the held package as they were.
    if (target->leg == 0) return S_OK;
    const vlnroute::CRoutePackage* leg = target->leg == 1 ? package->Leg1() : package->Leg2();
    const HRESULT hr = window_->ShowPoint(leg->Answer(), target->entry, target->station ? kStationKind : -1);
    // A failed show keeps the package held before.
    if (SUCCEEDED(hr)) package_ = package;
    return hr;
}

void CCompRouteCrossMap::Hide() {
    package_ = nullptr;
    window_->Hide();
}

HRESULT CCompRouteCrossMap::ScriptShow(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (a.Count() < 2) return S_OK;
    return Show(a.Long(0), a.Obj(1).Get());
}

HRESULT CCompRouteCrossMap::ScriptHide(DISPPARAMS*, VARIANT*) {
    Hide();
    return S_OK;
}

}  // namespace vlncomproute
