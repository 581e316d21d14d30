// The home position (Frame.Home): read from the settings section HomePosition at start-up and set
// again by the system page. This object does not write the settings itself.
//
// Script names (DISPID 1000 + row):
//   0 Longitude, 1 Latitude, 2 RealScale   read-only properties, VT_I4
//   3 LandName                             read-only property, VT_BSTR
//   4 SetHomePosition(LandName, RealScale, Latitude, Longitude)
//       each argument is converted on its own (text, then three 32-bit integers); a value that
//       converts replaces its member, one that does not leaves the member as it was. Fewer than
//       four arguments answer DISP_E_BADPARAMCOUNT and change nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"

namespace vlnmain {

class CHome : public core::IDispatchNoTIImpl<CHome> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CHome>* GetDispatchEntries();

    int32_t Longitude() const { return longitude_; }
    int32_t Latitude() const { return latitude_; }
    int32_t RealScale() const { return realScale_; }
    const std::u16string& LandName() const { return landName_; }

    // Handlers of the name table.
    HRESULT GetLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetRealScale(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLandName(DISPPARAMS* p, VARIANT* r);
    HRESULT SetHomePosition(DISPPARAMS* p, VARIANT* r);

protected:
    CHome() = default;
    virtual ~CHome() = default;
    template <class, class>
    friend class com::Object;

private:
    CHome(const CHome&) = delete;
    CHome& operator=(const CHome&) = delete;

    int32_t longitude_ = 0;
    int32_t latitude_ = 0;
    int32_t realScale_ = 0;
    std::u16string landName_;
};

}  // namespace vlnmain
