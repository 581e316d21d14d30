// The shared position state (Frame.Global): the current map centre, scale and land name, the
// active spot (the place the user last jumped to by name), the position before the last jump
// and the history of the last 20 active spots.
//
// Script names (DISPID 1000 + row):
//   0 Longitude, 1 Latitude, 2 RealScale   properties, VT_I4; a put converts to a 32-bit integer
//   3 LandName, 4 ActiveSpot               properties, VT_BSTR (a copy); a put converts to text
//   5 PrevLongitude, 6 PrevLatitude        read-only properties, VT_I4
//   7 ActiveSpotList                       read-only: a new container of history items, oldest
//                                          first
//   8 ActiveSpotAt(index)                  read-only property with an argument: the history item
//                                          at index (0 = oldest); DISP_E_BADINDEX outside the
//                                          history, the result untouched
//   9 SavePrevLonLat()                     copies Longitude and Latitude into the previous
//                                          position
//  10 SaveActiveSpot(lon, lat, name)       records an active spot
// A history item is a new item with "Lon" (VT_I4), "Lat" (VT_I4) and "Spot" (VT_BSTR), a
// snapshot not linked to the history. Values that do not convert read as 0 or "". Calls with
// fewer arguments than a name takes answer DISP_E_BADPARAMCOUNT and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmain {

class CGlobal : public core::IDispatchNoTIImpl<CGlobal>, public IFrameGlobal {
public:
    // The history keeps at most this many spots; the oldest goes first.
    static constexpr size_t kMaxActiveSpots = 20;

    struct ActiveSpotEntry {
        int32_t longitude = 0;
        int32_t latitude = 0;
        std::u16string name;
    };

    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CGlobal>* GetDispatchEntries();
    // ActiveSpotAt is read with its index argument; every other row as the table says.
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // --- Native access (IFrameGlobal and the rest of the state) ----------------------------
    int32_t GetLongitude() override { return longitude_; }
    int32_t GetLatitude() override { return latitude_; }
    std::u16string GetLandName() override { return landName_; }
    void SetLandName(std::u16string_view name) override { landName_ = name; }
    std::u16string GetActiveSpot() override { return activeSpot_; }
    void SetActiveSpot(std::u16string_view name) override { activeSpot_ = name; }
    void SavePrevLonLat() override;
    // Removes the first entry equal in name (with case) and position, drops the oldest when the
    // history is full, and appends the spot as the newest.
    void SaveActiveSpot(int32_t longitude, int32_t latitude, std::u16string_view name) override;
    IDispatch* Dispatch() override { return static_cast<IDispatch*>(this); }

    void SetLongitude(int32_t v) { longitude_ = v; }
    void SetLatitude(int32_t v) { latitude_ = v; }
    int32_t GetRealScale() const { return realScale_; }
    void SetRealScale(int32_t v) { realScale_ = v; }
    int32_t GetPrevLongitude() const { return prevLongitude_; }
    int32_t GetPrevLatitude() const { return prevLatitude_; }
    // Oldest first.
    const std::vector<ActiveSpotEntry>& ActiveSpots() const { return history_; }

    // --- Handlers of the name table ---------------------------------------------------------
    HRESULT GetLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT PutRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT PutLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT GetActiveSpot(DISPPARAMS* p, VARIANT* r);
    HRESULT PutActiveSpot(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPrevLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPrevLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetActiveSpotList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetActiveSpotAt(DISPPARAMS* p, VARIANT* r);
    HRESULT SavePrevLonLat(DISPPARAMS* p, VARIANT* r);
    HRESULT SaveActiveSpot(DISPPARAMS* p, VARIANT* r);

protected:
    CGlobal() = default;
    virtual ~CGlobal() = default;
    template <class, class>
    friend class com::Object;

private:
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    int32_t longitude_ = 0;
    int32_t latitude_ = 0;
    int32_t realScale_ = 0;
    std::u16string landName_;
    std::u16string activeSpot_;
    int32_t prevLongitude_ = 0;
    int32_t prevLatitude_ = 0;
    std::vector<ActiveSpotEntry> history_;  // oldest first, at most kMaxActiveSpots
};

}  // namespace vlnmain
