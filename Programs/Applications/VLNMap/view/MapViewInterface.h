// The view interface through which the map object reaches its screen and print views, and the
// services a view asks of the map object that made it.
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/MapIds.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnmap {

struct IMapView : IUnknown {
    virtual HRESULT Reset() = 0;
    virtual HRESULT ScreenToWorld(int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) = 0;
    virtual HRESULT WorldToScreen(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) = 0;
    virtual HRESULT GetViewRange(int32_t* west, int32_t* south, int32_t* east, int32_t* north,
                                 int32_t centreLongitude, int32_t centreLatitude) = 0;
    virtual HRESULT OnCompleteMap(const MapPictureKey& key, int32_t status) = 0;
    virtual HRESULT OnCompletePrintMap(int32_t x, int32_t y, int32_t scaleId, int32_t status) = 0;
    virtual HRESULT OnCompleteLandName(int32_t longitude, int32_t latitude,
                                       const std::u16string& text1,
                                       const std::u16string& text2) = 0;
    virtual HRESULT OnCompleteScaleMask(int32_t longitude, int32_t latitude, int32_t mask) = 0;
    virtual HRESULT OnCompletePickNote() = 0;
    virtual HRESULT Invalidate() = 0;
    virtual HRESULT SetDrawFlag(int32_t flag) = 0;

protected:
    ~IMapView() = default;
};

}  // namespace vlnmap

namespace com {
template <>
struct InterfaceId<vlnmap::IMapView> {
    static constexpr const IID& value = vlnmap::IID_IMapView;
};
}  // namespace com

namespace vlnmap {

class CRequestDataThread;
class CMapPictureManager;
class CMapPrintManager;

// What a view asks of its map object. The map object outlives its views.
class CMapViewHost {
public:
    virtual ~CMapViewHost() = default;
    virtual CRequestDataThread* RequestThread() = 0;
    virtual CMapPictureManager* Pictures() = 0;
    virtual CMapPrintManager* PrintPictures() = 0;
    virtual com::Ptr<CLayerStorage> LayerStorageOf(int32_t number) = 0;
    virtual com::Ptr<CRouteLayerStorage> RouteLayerStorageOf(int32_t number) = 0;
    // The request thread draws the routes of this storage into the pictures.
    virtual void UsePictureRoutes(int32_t number) = 0;
    // Settings of the map object.
    virtual int32_t MapMagnify() const = 0;
    virtual bool MapCenterMark() const = 0;
    virtual bool MapLGage() const = 0;
    virtual std::u16string MapCopyright() const = 0;
    // Every view's Invalidate.
    virtual void InvalidateViews() = 0;
    // Queues a reload of the map data (request kind 6).
    virtual void QueueReload() = 0;
    // The shared time of the last invalidation of any screen view, and the clock it is read by.
    virtual int64_t& LastInvalidation() = 0;
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int64_t ms) = 0;
    // A view is going away.
    virtual void RemoveView(IMapView* view) = 0;
    // How many pictures a view's screen takes now: the picture lists keep room for all views.
    virtual void ViewNeedsPictures(IMapView* /*view*/, size_t /*pictures*/) {}
};

}  // namespace vlnmap
