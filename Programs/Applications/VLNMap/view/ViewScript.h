// The script members that the screen and the print view answer in the same way, with the state
// they keep: centre, ScaleID, event sinks, layer storages and the map object that made the view.
// V is the view (CMapView, CMapPrintView), derived from this as its first base, so that the
// rows of V's name table may name these members; its own table lists them in its own order.
#pragma once

#include <array>
#include <cstdint>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/view/MapViewInterface.h"
#include "Programs/Applications/VLNMap/view/ViewCommon.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Dispatch.h"
#include "platform/gdi/dc.h"

namespace vlnmap {

inline constexpr int32_t kDefaultCentreLongitude = 128763765;
inline constexpr int32_t kDefaultCentreLatitude = 32837475;

// The layer or route identifier of SetObject and the like: a string as it stands, anything
// else the empty identifier.
com::Bstr IdentifierArg(const core::DispArgs& args, UINT i);

// The device context and the rectangle of a Draw call (arguments 0 and 1): E_INVALIDARG when
// either handle names nothing.
HRESULT DrawTargetArgs(const core::DispArgs& args, HDC* handle, gdi::DeviceContext** dc,
                       const PixelRect** rect);

// Writes a range through the by-reference arguments 0 to 3 (west, south, east, north).
void WriteRangeArgs(const core::DispArgs& args, int32_t west, int32_t south, int32_t east,
                    int32_t north);

// The rows of the members both views answer alike, numbered 1014 to 1020 in both tables.
template <class V>
std::array<core::DispatchEntry<V>, 7> ViewScriptRows() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    return {{
        {&V::SetObject, nullptr, M, u"SetObject", 2},                           // 1014
        {&V::ActivateObject, nullptr, M, u"ActivateObject", 1},                 // 1015
        {&V::GetStorageID, &V::PutStorageID, P, u"StorageID"},                  // 1016
        {&V::SetRouteDrawer, nullptr, M, u"SetRouteDrawer", 2},                 // 1017
        {&V::ActivateRouteDrawer, nullptr, M, u"ActivateRouteDrawer", 1},       // 1018
        {&V::GetRouteStorageID, &V::PutRouteStorageID, P, u"RouteStorageID"},   // 1019
        {&V::GetDispCopyright, &V::PutDispCopyright, P, u"DispCopyright"},      // 1020
    }};
}

template <class V>
class CViewScript : public core::IDispatchNoTIImpl<V>, public IMapView {
public:
    // IUnknown, IDispatch, the member-kind query and IMapView.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (this->AnswerDispatch(riid, ppv)) return S_OK;
        if (riid == IID_IMapView) {
            *ppv = static_cast<IMapView*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // The map object's set-up of a new view (null: the map object is gone).
    void Attach(CMapViewHost* host) { host_ = host; }

    HRESULT GetViewPoint(DISPPARAMS* p, VARIANT*) {
        const core::DispArgs a(p);
        int32_t x = 0, y = 0;
        this->WorldToScreen(a.Long(0), a.Long(1), &x, &y);
        a.WriteLong(2, x);
        a.WriteLong(3, y);
        return S_OK;
    }
    HRESULT GetMapPoint(DISPPARAMS* p, VARIANT*) {
        const core::DispArgs a(p);
        int32_t lon = 0, lat = 0;
        this->ScreenToWorld(a.Long(0), a.Long(1), &lon, &lat);
        a.WriteLong(2, lon);
        a.WriteLong(3, lat);
        return S_OK;
    }
    HRESULT GetLongitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, longitude_); }
    HRESULT PutLongitude(DISPPARAMS* p, VARIANT*) { return PutLongValue(p, &longitude_); }
    HRESULT GetLatitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, latitude_); }
    HRESULT PutLatitude(DISPPARAMS* p, VARIANT*) { return PutLongValue(p, &latitude_); }
    HRESULT GetScale(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, scaleId_); }
    HRESULT PutScale(DISPPARAMS* p, VARIANT*) {
        const int32_t s = com::ToI4(*core::DispArgs(p).PutValue());
        // Every conversion shifts by the ScaleID: only the table's ScaleIDs are taken.
        if (s < 0 || s > 13) return E_INVALIDARG;
        scaleId_ = s;
        return S_OK;
    }
    HRESULT GetRealScale(DISPPARAMS*, VARIANT* r) {
        return core::SetResultI4(r, RealScaleOf(scaleId_));
    }
    HRESULT PutRealScale(DISPPARAMS* p, VARIANT*) {
        const int32_t s = ScaleIdOfRealScale(com::ToI4(*core::DispArgs(p).PutValue()));
        if (s >= 0) scaleId_ = s;
        return S_OK;
    }
    HRESULT PutMagnify(DISPPARAMS* p, VARIANT*) {
        const int32_t m = com::ToI4(*core::DispArgs(p).PutValue());
        if (m != 0 && !IsValidMagnify(m)) return E_INVALIDARG;
        magnify_ = m;
        return S_OK;
    }
    HRESULT Advise(DISPPARAMS* p, VARIANT*) { return AdviseSink(&sinks_, core::DispArgs(p)); }
    HRESULT SetObject(DISPPARAMS* p, VARIANT*) {
        const core::DispArgs a(p);
        if (!host_) return E_FAIL;
        com::Bstr id = IdentifierArg(a, 0);
        com::Ptr<IUnknown> layer;
        const VARIANT* o = a.Raw(1);
        if ((o->vt == VT_DISPATCH || o->vt == VT_UNKNOWN) && o->punkVal)
            layer = com::QueryAs<IMapLayer>(o->punkVal);
        if (com::Ptr<CLayerStorage> s = host_->LayerStorageOf(storageId_))
            s->Add(id.Get(), layer.Get());
        host_->InvalidateViews();
        return S_OK;
    }
    HRESULT ActivateObject(DISPPARAMS* p, VARIANT*) {
        if (!host_) return E_FAIL;
        com::Bstr id = IdentifierArg(core::DispArgs(p), 0);
        if (com::Ptr<CLayerStorage> s = host_->LayerStorageOf(storageId_)) s->Activate(id.Get());
        host_->InvalidateViews();
        return S_OK;
    }
    HRESULT GetStorageID(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, storageId_); }
    HRESULT PutStorageID(DISPPARAMS* p, VARIANT*) { return PutLongValue(p, &storageId_); }
    HRESULT GetRouteStorageID(DISPPARAMS*, VARIANT* r) {
        return core::SetResultI4(r, routeStorageId_);
    }

protected:
    CViewScript() = default;
    ~CViewScript() = default;

    int32_t longitude_ = kDefaultCentreLongitude;
    int32_t latitude_ = kDefaultCentreLatitude;
    int32_t scaleId_ = 2;
    int32_t magnify_ = 0;
    int32_t storageId_ = 0;
    int32_t routeStorageId_ = 0;
    SinkList sinks_;
    CMapViewHost* host_ = nullptr;
};

}  // namespace vlnmap
