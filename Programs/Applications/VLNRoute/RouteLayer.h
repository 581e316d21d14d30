// The route layers on the map: the condition layer shows the points of a condition while it is
// edited; the result layer shows the guidance points of a result with their marks and numbers,
// the drive-along travel marker and, for printed guide pages, arrow marks. Both are IMapLayer
// objects drawn by the map view (GUI thread) or the print view (printing thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "Programs/Applications/VLNRoute/RouteScroll.h"
#include "core/Dispatch.h"
#include "core/MapLayer.h"
#include "platform/gdi/dc.h"

namespace vlnroute {

class CRouteCond;
class CRoutePackage;

// Mark kinds (the slot of the mark image table).
inline constexpr int32_t kMarkStart = 0;
inline constexpr int32_t kMarkGoal = 1;
inline constexpr int32_t kMarkVia = 2;
inline constexpr int32_t kMarkStation = 3;
inline constexpr int32_t kMarkRedNumber = 4;
inline constexpr int32_t kMarkBlueNumber = 5;
inline constexpr int32_t kMarkTravel = 6;  // 6 + heading index 0 to 35
inline constexpr int32_t kMarkArrow = 43;
inline constexpr int32_t kMarkSlots = 42;

struct RouteMark {
    int32_t longitude = 0;
    int32_t latitude = 0;
    int32_t kind = -1;
    int32_t number = 0;
    bool visible = true;
    int32_t page = 0;
    double angle = 0.0;
    int32_t offset = 0;
};

// The module's mark images, loaded once from res://app/VLNRoute/ (a missing one leaves its
// slot empty). Null for a kind outside the table or an empty slot.
struct MarkImage {
    maplayericon::Dib image;
    maplayericon::Dib mask;
};
const MarkImage* FindMarkImage(int32_t kind);

class CRouteLayerBase : public IMapLayer {
public:
    std::vector<RouteMark> Marks() const;
    // Marks drawn by the last Draw, in drawing order (last to first of the list).
    std::vector<size_t> LastDrawn() const;

protected:
    virtual ~CRouteLayerBase() = default;
    // Draws the marks by the rules of the route layers.
    void DrawMarks(gdi::DeviceContext* dc, IDispatch* view, const LayerDrawInfo& info);
    // One mark image (and the number label of kinds 4 and 5) at (x, y).
    static void DrawMarkImage(gdi::DeviceContext* dc, const LayerDrawInfo& info, int32_t kind,
                              int32_t number, int32_t x, int32_t y);

    mutable std::mutex mutex_;
    std::vector<RouteMark> marks_;
    std::vector<size_t> lastDrawn_;
};

// Script names: Activate (1000, does nothing).
class CRouteCondLayer : public core::IDispatchNoTIImpl<CRouteCondLayer>, public CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRouteCondLayer>* GetDispatchEntries();
    static com::Ptr<CRouteCondLayer> Make();

    // One mark per point: 0 for the first, 1 for the last, 2 between (a single point is a start).
    void FillFromCondition(const CRouteCond& cond);
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;
    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);

protected:
    CRouteCondLayer() = default;
    ~CRouteCondLayer() override = default;
    template <class, class>
    friend class com::Object;
};

// Script names (1000 + row): Activate, SetVisible(index, flag), AddArrowMark(page, longitude,
// latitude, angle, offset), SetPageMark(page, count), DeleteAllMark.
class CRouteResultLayer : public core::IDispatchNoTIImpl<CRouteResultLayer>,
                          public CRouteLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRouteResultLayer>* GetDispatchEntries();
    static com::Ptr<CRouteResultLayer> Make();

    // One mark per guidance point; without showStart the first mark is hidden, without
    // showGoal the last. Takes the package's travel object.
    void FillFromPackage(const CRoutePackage& package, bool showStart, bool showGoal,
                         int32_t numberOffset);
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

    HRESULT ScriptActivate(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetVisible(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptAddArrowMark(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetPageMark(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptDeleteAllMark(DISPPARAMS* p, VARIANT* r);

protected:
    CRouteResultLayer() = default;
    ~CRouteResultLayer() override = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<CRouteScroll> scroll_;
};

}  // namespace vlnroute
