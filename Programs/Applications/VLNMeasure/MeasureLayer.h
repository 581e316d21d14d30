// The measuring layers: a condition's three spot lists on the map, each as a white-edged
// coloured line (or a hatched polygon when the condition shows the area), with the numbered
// markers of the active list on top. CMeasureCondLayer is what the module object's CreateSpot
// answers; it is a snapshot of the condition taken when it is made.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Programs/Applications/MapLayerIcon/IconImage.h"
#include "Programs/Applications/VLNMeasure/MeasureCond.h"
#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "core/Dispatch.h"
#include "core/MapLayer.h"
#include "platform/gdi/dc.h"

namespace vlnmeasure {

// Line colours (0x00BBGGRR) of a list number, for the active list and for the others.
gdi::ColorRef ListColour(int32_t list, bool active);

// The marker picture of a list number with its mask, loaded once from the module's resources;
// null when it could not be loaded or for a number outside 0 to 2.
struct MarkerImage {
    maplayericon::Dib image;
    maplayericon::Dib mask;
};
const MarkerImage* FindMarkerImage(int32_t list);

// The pens and the spot positions of one list, and how it draws them.
class CMeasureLayerBase : public IMapLayer {
public:
    void SetPositions(std::vector<vlnroute::RoutePosition> positions);
    void SetList(int32_t list, bool area, bool active);
    size_t PositionCount() const;
    int32_t ListNo() const { return list_; }
    bool IsActive() const { return active_; }
    // How many times the line pens and the area pen and brush were made.
    int32_t PenBuilds() const;
    // Spots whose markers the last Draw showed, in drawing order (last to first).
    std::vector<size_t> LastMarkers() const;

protected:
    virtual ~CMeasureLayerBase() = default;
    void DrawList(gdi::DeviceContext* dc, IDispatch* view, const LayerDrawInfo& info);

private:
    void DrawLine(gdi::DeviceContext* dc, IDispatch* view, int32_t factor);
    void DrawArea(gdi::DeviceContext* dc, IDispatch* view, int32_t factor);
    void DrawMarkers(gdi::DeviceContext* dc, IDispatch* view, const LayerDrawInfo& info);
    void UpdatePens(int32_t factor);

    mutable std::mutex mutex_;
    std::vector<vlnroute::RoutePosition> positions_;
    int32_t list_ = 0;
    bool area_ = false;
    bool active_ = false;
    // The pens as they were last made, with the state they were made for.
    gdi::Pen outerPen_, innerPen_, areaPen_;
    gdi::Brush areaBrush_;
    bool pensMade_ = false;
    bool pensActive_ = false;
    int32_t pensFactor_ = 0;
    int32_t penBuilds_ = 0;
    std::vector<size_t> lastMarkers_;
};

// Script names: Activate (1000, does nothing and succeeds).
class CMeasureListLayer : public core::IDispatchNoTIImpl<CMeasureListLayer>,
                          public CMeasureLayerBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CMeasureListLayer>* GetDispatchEntries();
    static com::Ptr<CMeasureListLayer> Make();

    // Appends each spot's position to the layer's points.
    void Activate(const std::vector<MeasureSpot>& spots);

    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

protected:
    CMeasureListLayer() = default;
    virtual ~CMeasureListLayer() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }
};

// Script names: Activate (1000, does nothing and succeeds).
class CMeasureCondLayer : public core::IDispatchNoTIImpl<CMeasureCondLayer>, public IMapLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CMeasureCondLayer>* GetDispatchEntries();
    // A layer of each list of the condition that holds spots; null when one cannot be made.
    static com::Ptr<CMeasureCondLayer> Build(const CMeasureCond& cond);

    // The two inactive lists first (the higher number first), the active one last; nothing for
    // an active number outside 0 to 2.
    HRESULT Draw(HDC dc, IDispatch* view, LayerDrawInfo* info) override;

    CMeasureListLayer* ListLayer(int32_t n) const;
    int32_t ActiveNo() const { return activeNo_; }

protected:
    CMeasureCondLayer() = default;
    virtual ~CMeasureCondLayer() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT ScriptActivate(DISPPARAMS*, VARIANT*) { return S_OK; }

    std::array<com::Ptr<CMeasureListLayer>, kListCount> lists_;
    int32_t activeNo_ = 0;
};

}  // namespace vlnmeasure
