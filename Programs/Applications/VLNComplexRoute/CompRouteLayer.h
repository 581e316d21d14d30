// The door-to-door route on the map: the candidate stations of a station search, the points of
// a condition (with a docked layer), the result of a package (two road legs, the rail line, the
// moving position) and the route drawer over the two road legs.
#pragma once

#include <atomic>
#include <cstdint>

#include "Programs/Applications/VLNComplexRoute/CompRoute.h"
#include "Programs/Applications/VLNComplexRoute/RailLayer.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "Programs/Applications/VLNRoute/RouteLayer.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// One station mark per station of a result container. Script names: Activate (1000).
class CRailStationLayer : public core::IDispatchNoTIImpl<CRailStationLayer>, public vlnroute::CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRailStationLayer>* GetDispatchEntries();
    static com::Ptr<CRailStationLayer> Make();
    // Reads Count and every Item(i).Longitude and Latitude; false when one cannot be read.
    bool FillFromResult(IDispatch* result);
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);

protected:
    CRailStationLayer() = default;
    ~CRailStationLayer() override = default;
    template <class, class>
    friend class com::Object;
};

// The start and goal of a door-to-door condition; Docking(layer) keeps one map layer drawn
// with it. Script names: Activate (1000), Docking (1001).
class CCompRouteCondLayer : public core::IDispatchNoTIImpl<CCompRouteCondLayer>, public vlnroute::CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CCompRouteCondLayer>* GetDispatchEntries();
    static com::Ptr<CCompRouteCondLayer> Make();
    void FillFromCondition(const CCompRouteCond& cond);
    bool HasDocked() const;
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptDocking(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteCondLayer() = default;
    ~CCompRouteCondLayer() override = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<IMapLayer> docked_;  // under mutex_
};

// The result of a door-to-door package. Script names: Activate (1000), SetVisible (1001).
class CCompRouteResultLayer : public core::IDispatchNoTIImpl<CCompRouteResultLayer>,
                              public vlnroute::CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CCompRouteResultLayer>* GetDispatchEntries();
    static com::Ptr<CCompRouteResultLayer> Make();
    bool FillFromPackage(const CCompRoutePackage& package);
    // SetVisible by the combined index.
    void SetVisible(int32_t index, bool visible);
    vlnroute::CRouteResultLayer* Leg1() const { return leg1_.Get(); }
    vlnroute::CRouteResultLayer* Leg2() const { return leg2_.Get(); }
    CRailResultLayer* Rail() const { return rail_.Get(); }
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetVisible(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteResultLayer() = default;
    ~CCompRouteResultLayer() override = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<vlnroute::CRouteResultLayer> leg1_;
    com::Ptr<vlnroute::CRouteResultLayer> leg2_;
    com::Ptr<CRailResultLayer> rail_;
    com::Ptr<CCompRouteScroll> scroll_;
    int32_t l1_ = 0, r_ = 0, l2_ = 0;
};

// The route line of the two road legs in the map pictures. Script names: SetVisible(flags)
// (1000): bit 0 draws leg 1, bit 4 leg 2.
class CCompRouteDrawer : public core::IDispatchNoTIImpl<CCompRouteDrawer>, public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CCompRouteDrawer>* GetDispatchEntries();
    static com::Ptr<CCompRouteDrawer> Make();
    bool FillFromPackage(const CCompRoutePackage& package);
    int32_t Flags() const { return flags_.load(); }
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptSetVisible(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteDrawer() = default;
    virtual ~CCompRouteDrawer() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<vlnroute::CRouteDrawer> leg1_;
    com::Ptr<vlnroute::CRouteDrawer> leg2_;
    std::atomic<int32_t> flags_{0x11};
};

}  // namespace vlncomproute
