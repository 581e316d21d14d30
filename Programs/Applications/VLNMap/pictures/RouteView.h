// The route view: the scriptable object through which a route layer learns where the picture
// being built lies. Names (DISPID 1000 upwards):
//   1000 GetMapRange(refWest, refSouth, refEast, refNorth): the data tile's corners in position
//        units (x * 900, y * 600, (x + 2^s) * 900, (y + 2^s) * 600), or for the print view the
//        range it was given;
//   1001 GetViewPoint(lon, lat, refX, refY): the pixel of a position on the drawing surface.
// Out arguments are references to 32-bit integers (VT_BYREF | VT_I4) or to variants
// (VT_BYREF | VT_VARIANT); other arguments are left alone. Reference counts are atomic: the
// view is used on the request thread while pictures are built.
#pragma once

#include <atomic>
#include <mutex>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/render/MapDrawer.h"
#include "core/Dispatch.h"

namespace vlnmap {

// A data key: the tile's south-west corner in grid units and its ScaleID.
struct DataKey {
    int32_t x = 0;
    int32_t y = 0;
    int32_t scaleId = -1;
    bool operator==(const DataKey&) const = default;
    bool operator<(const DataKey& o) const {
        if (x != o.x) return x < o.x;
        if (y != o.y) return y < o.y;
        return scaleId < o.scaleId;
    }
};

class CRoadRouteView : public core::IDispatchNoTIImpl<CRoadRouteView> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRoadRouteView>* GetDispatchEntries();

    // Where the next layers draw: the data tile, the picture's scaling and the tile's origin.
    void SetTile(const DataKey& key, const ScalingRecord& scaling, int32_t x0, int32_t y0);
    // The print view answers GetMapRange with the range of all its print tiles.
    void SetPrintRange(const MapRange& range);

    // The pixel of a position, as GetViewPoint answers it.
    void ViewPoint(int32_t lon, int32_t lat, int32_t* x, int32_t* y) const;
    MapRange Range() const;

    HRESULT GetMapRange(DISPPARAMS* p, VARIANT* r);
    HRESULT GetViewPoint(DISPPARAMS* p, VARIANT* r);

protected:
    CRoadRouteView() = default;
    virtual ~CRoadRouteView() = default;
    template <class, class>
    friend class com::Object;

private:
    mutable std::mutex mutex_;
    DataKey key_;
    ScalingRecord scaling_;
    int32_t x0_ = 0;
    int32_t y0_ = 0;
    bool printRange_ = false;
    MapRange range_{};
};

com::Ptr<CRoadRouteView> CreateRoadRouteView();

// Whether a route storage holds at least one entry.
bool HasRouteLayers(IRouteLayerStorage* storage);

// Draws the route layers of a storage into a device context: the view is set to the data
// tile, its scaling and origin; every layer is called in list order with {flag, size
// multiplier, size divisor, size multiplier, size divisor}, the flag 1 only for the active entry
// when it is also the last. Empty entries are skipped. The device context is registered in the
// handle table for the calls.
void DrawRouteLayers(gdi::DeviceContext* dc, int32_t x0, int32_t y0, const DataKey& key,
                     const ScalingRecord& scaling, CRoadRouteView* view,
                     IRouteLayerStorage* storage);

}  // namespace vlnmap
