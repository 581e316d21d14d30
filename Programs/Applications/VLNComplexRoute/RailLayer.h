// The rail journey on the map: a dashed double line between the stations (a wide light pen
// under a narrow coloured one) and, on the active layer, the station marks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNRoute/RouteLayer.h"
#include "core/Dispatch.h"
#include "platform/gdi/dc.h"

namespace vlncomproute {

class CRailPackage;

// Colours of the rail line: inactive wide and narrow, active wide and narrow.
inline constexpr gdi::ColorRef kRailInactiveWide = gdi::Rgb(203, 203, 203);
inline constexpr gdi::ColorRef kRailInactiveNarrow = gdi::Rgb(128, 128, 128);
inline constexpr gdi::ColorRef kRailActiveWide = gdi::Rgb(255, 255, 255);
inline constexpr gdi::ColorRef kRailActiveNarrow = gdi::Rgb(30, 192, 230);

// Draws one pen's pass of the dashed line through the pixel points: each segment is walked as
// Bresenham's line walks it from its first pixel, dash k covering its pixels 2kd to (2k+1)d
// (a dash the segment's end cuts short is left out), clipped to clip; a segment whose ends lie
// beyond one edge of clip is skipped. Only the dashes that can reach clip are computed.
void DrawDashedLine(gdi::DeviceContext* dc, const std::vector<gdi::Point>& points, int32_t dash,
                    const gdi::Rect& clip);

// Script names: Activate (1000, does nothing).
class CRailResultLayer : public core::IDispatchNoTIImpl<CRailResultLayer>, public vlnroute::CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRailResultLayer>* GetDispatchEntries();
    static com::Ptr<CRailResultLayer> Make();

    // The stations of journey `index` of the package; false when it has no such journey.
    bool FillFromPackage(const CRailPackage& package, int32_t index);
    // The stations of a journey (the door-to-door result layer's form).
    void FillFromEntries(const RailJourney& journey);
    // Marks the station (SetVisible of the door-to-door result layer).
    void SetMarkVisible(int32_t index, bool visible);
    // The line alone (steps 1 to 4 of Draw), for a layer that draws the marks itself.
    void DrawLine(gdi::DeviceContext* dc, IDispatch* view, const LayerDrawInfo& info);

    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);

protected:
    CRailResultLayer() = default;
    ~CRailResultLayer() override = default;
    template <class, class>
    friend class com::Object;

private:
    std::vector<std::pair<int32_t, int32_t>> stations_;  // under mutex_
};

}  // namespace vlncomproute
