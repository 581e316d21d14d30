// The screen map view: one rectangle of map in an owner window. It asks the request thread
// for the pictures it lacks (nearest the centre first), copies the pictures it has, draws the
// screen layers and the ornaments, and tells its sinks when a screen starts and ends loading.
#pragma once

#include <cstdint>
#include <map>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "Programs/Applications/VLNMap/view/MapViewInterface.h"
#include "Programs/Applications/VLNMap/view/ViewCommon.h"
#include "Programs/Applications/VLNMap/view/ViewScript.h"
#include "core/Dispatch.h"

namespace vlnmap {

// A picture that failed this many times counts as answered.
inline constexpr int32_t kMaxPictureRetries = 3;
inline constexpr int32_t kRetryPriority = 10000;
inline constexpr int64_t kInvalidateIntervalMs = 60;
inline constexpr size_t kMaxBatch = 32;
inline constexpr gdi::ColorRef kMissingPictureGray = gdi::Rgb(128, 128, 128);

struct ViewTileState {
    int32_t retries = 0;
    int32_t status = 0;
    int32_t visible = 0;
    int32_t done = 0;
    int32_t priority = 0;
};

class CMapView : public CViewScript<CMapView> {
public:
    COM_DECLARE_IUNKNOWN()
    static const core::DispatchEntry<CMapView>* GetDispatchEntries();

    // IMapView
    HRESULT Reset() override;
    HRESULT ScreenToWorld(int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) override;
    HRESULT WorldToScreen(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) override;
    HRESULT GetViewRange(int32_t* west, int32_t* south, int32_t* east, int32_t* north,
                         int32_t centreLongitude, int32_t centreLatitude) override;
    HRESULT OnCompleteMap(const MapPictureKey& key, int32_t status) override;
    HRESULT OnCompletePrintMap(int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT OnCompleteLandName(int32_t longitude, int32_t latitude, const std::u16string& text1,
                               const std::u16string& text2) override;
    HRESULT OnCompleteScaleMask(int32_t longitude, int32_t latitude, int32_t mask) override;
    HRESULT OnCompletePickNote() override { return S_OK; }
    HRESULT Invalidate() override;
    HRESULT SetDrawFlag(int32_t flag) override;

    // Paints the view into a device context (DispCopyright forced on when copyright is set).
    HRESULT DrawInto(gdi::DeviceContext* dc, HDC handle, const PixelRect& rect, bool copyright);

    // State, for the map object and tests.
    bool ScreenInProgress() const { return inProgress_; }
    size_t TileCount() const { return tiles_.size(); }
    const std::map<MapPictureKey, ViewTileState, PictureKeyLess>& Tiles() const { return tiles_; }
    int32_t StorageId() const { return storageId_; }
    int32_t RouteStorageId() const { return routeStorageId_; }
    int32_t EffectiveMagnify() const;

    // Script names of this view alone (CViewScript has the others).
    HRESULT Draw(DISPPARAMS* p, VARIANT* r);
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT* r);
    HRESULT SetOwnerWindow(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMapRange(DISPPARAMS* p, VARIANT* r);
    HRESULT SetViewRange(DISPPARAMS* p, VARIANT* r);
    HRESULT GetImage(DISPPARAMS* p, VARIANT* r);
    HRESULT Reload(DISPPARAMS* p, VARIANT* r);
    HRESULT SetRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT ActivateRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT PutRouteStorageID(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispCopyright(DISPPARAMS* p, VARIANT* r);
    HRESULT PutDispCopyright(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLGage(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLGage(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCenterMark(DISPPARAMS* p, VARIANT* r);
    HRESULT PutCenterMark(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMagnify(DISPPARAMS* p, VARIANT* r);

protected:
    CMapView() = default;
    virtual ~CMapView();
    template <class, class>
    friend class com::Object;

private:
    ViewGeometry Geometry(int32_t magnify) const;
    void RequestPictures(const PictureRange& range);
    void InvalidateOwner(const PixelRect* rect);

    PictureRange cached_{{0, 0, -1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}, 0, 0};
    PixelRect rect_{0, 0, 320, 240};
    uint32_t owner_ = 0;
    int32_t landLongitude_ = -1;
    int32_t landLatitude_ = -1;
    std::map<MapPictureKey, ViewTileState, PictureKeyLess> tiles_;
    bool inProgress_ = false;
    int16_t centerMark_ = -1;
    int16_t lGage_ = -1;
    bool dispCopyright_ = false;
    int16_t drawFlag_ = 0;
    int32_t effectiveMagnify_ = 1;
};

}  // namespace vlnmap
