// The print view: draws the map of a centre and scale into a printer device context at the
// printer's own density, straight from the vector data (print data units), with its own print
// palette, its layers, its place-name question and the ornaments.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "Programs/Applications/VLNMap/pictures/RouteView.h"
#include "Programs/Applications/VLNMap/view/MapView.h"

namespace vlnmap {

inline constexpr int64_t kPrintWaitMs = 3000;
inline constexpr int64_t kLandNameWaitMs = 2000;

class CMapPrintView : public CViewScript<CMapPrintView> {
public:
    COM_DECLARE_IUNKNOWN()
    static const core::DispatchEntry<CMapPrintView>* GetDispatchEntries();

    // IMapView
    HRESULT Reset() override;
    HRESULT ScreenToWorld(int32_t x, int32_t y, int32_t* longitude, int32_t* latitude) override;
    HRESULT WorldToScreen(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) override;
    HRESULT GetViewRange(int32_t* west, int32_t* south, int32_t* east, int32_t* north, int32_t,
                         int32_t) override;
    HRESULT OnCompleteMap(const MapPictureKey&, int32_t) override { return S_OK; }
    HRESULT OnCompletePrintMap(int32_t x, int32_t y, int32_t scaleId, int32_t status) override;
    HRESULT OnCompleteLandName(int32_t longitude, int32_t latitude, const std::u16string& text1,
                               const std::u16string& text2) override;
    HRESULT OnCompleteScaleMask(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT OnCompletePickNote() override { return S_OK; }
    HRESULT Invalidate() override { return S_OK; }
    HRESULT SetDrawFlag(int32_t) override { return S_OK; }

    // Draws into a device context; range null: the centre's.
    HRESULT DrawInto(gdi::DeviceContext* dc, HDC handle, const PixelRect& rect,
                     const MapRange* range);
    size_t PendingPrintTiles() const;
    int32_t TileWidth() const { return tw_; }
    int32_t TileHeight() const { return th_; }

    // Script names of this view alone (CViewScript has the others).
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT* r);
    HRESULT Draw(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMapRange(DISPPARAMS* p, VARIANT* r);
    HRESULT SetPrintPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT ClearPrintPalette(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT SetRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT ActivateRouteDrawer(DISPPARAMS* p, VARIANT* r);
    HRESULT PutRouteStorageID(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispCopyright(DISPPARAMS* p, VARIANT* r);
    HRESULT PutDispCopyright(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispLGauge(DISPPARAMS* p, VARIANT* r);
    HRESULT PutDispLGauge(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispCenterMark(DISPPARAMS* p, VARIANT* r);
    HRESULT PutDispCenterMark(DISPPARAMS* p, VARIANT* r);

protected:
    CMapPrintView() = default;
    virtual ~CMapPrintView();
    template <class, class>
    friend class com::Object;

private:
    // Waits (draining the map's results) until done() or limitMs passed; steps of the sleeps.
    void WaitDraining(int64_t limitMs, const std::function<bool()>& done,
                      std::initializer_list<int64_t> sleeps);

    PixelRect rect_{0, 0, 320, 240};
    MapRange printed_{};
    int32_t tw_ = 0;
    int32_t th_ = 0;
    int16_t dispCenterMark_ = -1;
    int16_t dispLGauge_ = -1;
    int16_t dispCopyright_ = -1;
    int32_t printMagnify_ = 1;
    std::map<DataKey, ViewTileState> requests_;
    uint32_t resets_ = 0;  // resets so far: a wait that sees one asks again
    int32_t askedLongitude_ = -1;
    int32_t askedLatitude_ = -1;
    bool asked_ = false;
    bool answered_ = false;
    std::u16string answer_;
    std::array<ColorRef, 128> savedColours_{};
};

}  // namespace vlnmap
