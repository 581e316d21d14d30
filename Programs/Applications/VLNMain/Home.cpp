/*
 * Scripts reach the stored position through a table of names: three integers and one text are read
 * out by getters that pass the members to the core result helpers. SetHomePosition is the one
 * handler here that changes them, and it reports S_OK even when some of its arguments were not
 * taken over.
 */
#include "Programs/Applications/VLNMain/Home.h"

#include "platform/com/ptr.h"

namespace vlnmain {
namespace {

using core::DispArgs;
using Row = core::DispatchEntry<CHome>;

// Replaces *member with the value converted to a 32-bit integer when it converts.
void TakeI4(const VARIANT* value, int32_t* member) {
    bool ok = false;
    com::Variant v = com::ConvertTo(*value, VT_I4, &ok);
    if (ok) *member = v.lVal;
}

}  // namespace

HRESULT CHome::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CHome>* CHome::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using H = CHome;
    // Row order fixes the DISPIDs, so SetHomePosition is 1004; a new name goes just before the end
    // row, which has to stay last.
    static const Row kRows[] = {
        {&H::GetLongitude, nullptr, P, u"Longitude"},              // 0
        {&H::GetLatitude, nullptr, P, u"Latitude"},                // 1
        {&H::GetRealScale, nullptr, P, u"RealScale"},              // 2
        {&H::GetLandName, nullptr, P, u"LandName"},                // 3
        {&H::SetHomePosition, nullptr, M, u"SetHomePosition", 4},  // 4
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

HRESULT CHome::GetLongitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, longitude_); }

HRESULT CHome::GetLatitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, latitude_); }

HRESULT CHome::GetRealScale(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, realScale_); }

HRESULT CHome::GetLandName(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, landName_); }

HRESULT CHome::SetHomePosition(DISPPARAMS* p, VARIANT*) {
    // The 4 in the table row guarantees the four arguments read here. With ("X", "abc", 35, 139)
    // the name, latitude and longitude change and the scale keeps its old value.
    DispArgs a(p);
    bool ok = false;
    com::Variant name = com::ConvertTo(*a.Raw(0), VT_BSTR, &ok);
    if (ok) landName_ = std::u16string(name.StrView());
    TakeI4(a.Raw(1), &realScale_);
    TakeI4(a.Raw(2), &latitude_);
    TakeI4(a.Raw(3), &longitude_);
    return S_OK;
}

}  // namespace vlnmain
