/*
 * Keeps the shared map position and a bounded list of named spots, and serves both to native
 * callers and to scripts. Script calls arrive through the dispatch table, whose handlers unpack
 * the arguments, then read or write the same fields the native accessors use, so both sides see
 * one state. The current and previous positions are separate pairs, linked only by the save call,
 * which has to run before a new position is put or the old one is lost. History entries leave as
 * freshly built items, never as references into the vector.
 */
#include "Programs/Applications/VLNMain/Global.h"

#include <algorithm>

#include "core/Item.h"

namespace vlnmain {
namespace {

using core::DispArgs;
using Row = core::DispatchEntry<CGlobal>;

// Tied to the position of the ActiveSpotAt row in kRows: moving that row means changing this 8
// too.
constexpr DISPID kActiveSpotAtDispId = core::kFirstTableDispId + 8;

// A new item holding one history entry; null when it cannot be made.
com::DispPtr MakeSpotItem(const CGlobal::ActiveSpotEntry& e) {
    com::DispPtr item = core::NewItem();
    if (!item) return item;
    com::Variant lon(e.longitude);
    com::Variant lat(e.latitude);
    com::Variant spot{std::u16string_view(e.name)};
    // One failed property discards the whole item, so callers get either all three values or null.
    if (FAILED(core::PutItemProperty(item, u"Lon", &lon)) ||
        FAILED(core::PutItemProperty(item, u"Lat", &lat)) ||
        FAILED(core::PutItemProperty(item, u"Spot", &spot))) {
        return com::DispPtr();
    }
    return item;
}

}  // namespace

HRESULT CGlobal::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CGlobal>* CGlobal::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using G = CGlobal;
    // A row's position gives its DISPID, so a row inserted in the middle renumbers every later
    // name. A null second handler makes a property read-only, the trailing number is the argument
    // count, and the kDispatchEnd row closes the table.
    static const Row kRows[] = {
        {&G::GetLongitude, &G::PutLongitude, P, u"Longitude"},     // 0
        {&G::GetLatitude, &G::PutLatitude, P, u"Latitude"},        // 1
        {&G::GetRealScale, &G::PutRealScale, P, u"RealScale"},     // 2
        {&G::GetLandName, &G::PutLandName, P, u"LandName"},        // 3
        {&G::GetActiveSpot, &G::PutActiveSpot, P, u"ActiveSpot"},  // 4
        {&G::GetPrevLongitude, nullptr, P, u"PrevLongitude"},      // 5
        {&G::GetPrevLatitude, nullptr, P, u"PrevLatitude"},        // 6
        {&G::GetActiveSpotList, nullptr, P, u"ActiveSpotList"},    // 7
        {&G::GetActiveSpotAt, nullptr, P, u"ActiveSpotAt", 1},     // 8
        {&G::SavePrevLonLat, nullptr, M, u"SavePrevLonLat"},       // 9
        {&G::SaveActiveSpot, nullptr, M, u"SaveActiveSpot", 3},    // 10
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// The base answers first, so its failure for an id passes through unchanged and pKind is
// overwritten only after a success.
HRESULT CGlobal::GetMemberKind(DISPID dispid, MemberKind* pKind) {
    HRESULT hr = IDispatchNoTIImpl<CGlobal>::GetMemberKind(dispid, pKind);
    if (SUCCEEDED(hr) && dispid == kActiveSpotAtDispId) *pKind = MemberKind::PropertyWithArguments;
    return hr;
}

void CGlobal::SavePrevLonLat() {
    prevLongitude_ = longitude_;
    prevLatitude_ = latitude_;
}

// Erasing the duplicate before the size check matters: with 20 entries, re-saving a known spot
// leaves 19, so nothing else is dropped and the spot merely moves to the end. A new spot at 20
// evicts the entry at index 0 first. The limit therefore holds after each call.
void CGlobal::SaveActiveSpot(int32_t longitude, int32_t latitude, std::u16string_view name) {
    auto same = std::find_if(history_.begin(), history_.end(), [&](const ActiveSpotEntry& e) {
        return e.name == name && e.longitude == longitude && e.latitude == latitude;
    });
    if (same != history_.end()) history_.erase(same);
    if (history_.size() >= kMaxActiveSpots) history_.erase(history_.begin());
    history_.push_back({longitude, latitude, std::u16string(name)});
}

// --- Handlers ---------------------------------------------------------------------------------

HRESULT CGlobal::GetLongitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, longitude_); }

HRESULT CGlobal::PutLongitude(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    longitude_ = com::ToI4(*a.PutValue());
    return S_OK;
}

HRESULT CGlobal::GetLatitude(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, latitude_); }

HRESULT CGlobal::PutLatitude(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    latitude_ = com::ToI4(*a.PutValue());
    return S_OK;
}

HRESULT CGlobal::GetRealScale(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, realScale_); }

HRESULT CGlobal::PutRealScale(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    realScale_ = com::ToI4(*a.PutValue());
    return S_OK;
}

HRESULT CGlobal::GetLandName(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, landName_); }

HRESULT CGlobal::PutLandName(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    landName_ = com::ToStr(*a.PutValue());
    return S_OK;
}

HRESULT CGlobal::GetActiveSpot(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, activeSpot_);
}

// Changes only the current name; the history grows through SaveActiveSpot alone.
HRESULT CGlobal::PutActiveSpot(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    activeSpot_ = com::ToStr(*a.PutValue());
    return S_OK;
}

HRESULT CGlobal::GetPrevLongitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, prevLongitude_);
}

HRESULT CGlobal::GetPrevLatitude(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI4(r, prevLatitude_);
}

// The result is set only once the container is complete, so a failure midway returns no partial
// list. An empty history gives an empty container.
HRESULT CGlobal::GetActiveSpotList(DISPPARAMS*, VARIANT* r) {
    com::Ptr<core::CContainer> list = core::NewContainer();
    if (!list) return E_OUTOFMEMORY;
    for (const ActiveSpotEntry& e : history_) {
        com::DispPtr item = MakeSpotItem(e);
        if (!item || !list->Add(item)) return E_OUTOFMEMORY;
    }
    return core::SetResultDispatch(r, list->Dispatch());
}

HRESULT CGlobal::GetActiveSpotAt(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    const int32_t index = a.Long(0);
    // With 3 entries, 0 to 2 pass, while -1 and 3 are refused. An index is not a lasting handle:
    // saving a spot into a full history shifts the remaining entries down by one.
    if (index < 0 || static_cast<size_t>(index) >= history_.size()) return DISP_E_BADINDEX;
    com::DispPtr item = MakeSpotItem(history_[static_cast<size_t>(index)]);
    if (!item) return E_OUTOFMEMORY;
    return core::SetResultDispatch(r, item);
}

HRESULT CGlobal::SavePrevLonLat(DISPPARAMS*, VARIANT*) {
    SavePrevLonLat();
    return S_OK;
}

HRESULT CGlobal::SaveActiveSpot(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // DispArgs counts in script order, longitude first, although DISPPARAMS stores arguments last
    // first.
    SaveActiveSpot(a.Long(0), a.Long(1), a.Str(2));
    return S_OK;
}

}  // namespace vlnmain
