/*
 * Gives scripts and C++ callers an editable list of route points together with the search words,
 * through hand-written IDispatch code. A script name becomes an id in GetIDsOfNames and that id
 * comes back to Invoke; the condition tries the inherited method table first and its own
 * properties second. The Script methods convert arguments and pass them to the C++ point methods,
 * which work on the shared points_ list. Its first two entries double as start and goal, so
 * inserting, moving or removing points also changes which objects the From and To properties
 * reach.
 */
#include "Programs/Applications/VLNComplexRoute/CompRouteCond.h"

#include <algorithm>
#include <array>

namespace vlncomproute {
namespace {

// {C41D7E90-5B3A-4F12-8D6E-2A9B0C7F1E35}: answers the object itself, for From.
constexpr IID IID_CCompRouteCondSelf = {
    0xC41D7E90, 0x5B3A, 0x4F12, {0x8D, 0x6E, 0x2A, 0x9B, 0x0C, 0x7F, 0x1E, 0x35}};

// The position in each name array is the dispatch id, offset by a base, and the switches below use
// those ids as literals. Reordering a list therefore redirects existing properties. The "$" fills
// slot 0 so that real names start at 1.
constexpr std::array<const char16_t*, 4> kSpotNames = {u"$", u"Name", u"Longitude", u"Latitude"};
constexpr std::array<const char16_t*, 4> kStationNames = {u"$", u"StationName", u"StationLongitude",
                                                          u"StationLatitude"};
constexpr DISPID kStationBase = 100;
// Positions 1 to 7 must match the words array in InvokeOwn, and 8 to 18 its case labels. For
// example, u"Fr" is entry 5 and words[5] is &fr.
constexpr std::array<const char16_t*, 19> kOwnNames = {
    u"$",       u"Calc",      u"Cond",       u"Hw",      u"Way",    u"Fr",     u"Rest",
    u"Day",     u"From",      u"To",         u"RailCount", u"CandNumber", u"FromLon", u"FromLat",
    u"ToLon",   u"ToLat",     u"Radius",     u"FromOK",  u"ToOK"};

// Compares exactly, including case. On a miss *id stays untouched, so callers can try one list
// after another. The name must not be null, because the string_view constructor reads up to the
// terminator.
template <size_t N>
bool Find(const std::array<const char16_t*, N>& names, LPOLESTR name, DISPID base, DISPID* id) {
    const std::u16string_view n(name);
    for (size_t i = 0; i < N; ++i) {
        if (n == names[i]) {
            *id = base + static_cast<DISPID>(i);
            return true;
        }
    }
    return false;
}

// Stores whatever text the variant converts to. The permitted words are checked only when a route
// file is saved or loaded.
HRESULT PutWord(const VARIANT* v, std::u16string* field) {
    *field = com::ToStr(*v);
    return S_OK;
}

}  // namespace

// ---- CDispSpotWithStation ----

com::Ptr<CDispSpotWithStation> CDispSpotWithStation::Make(std::u16string name, int32_t longitude,
                                                          int32_t latitude) {
    com::Ptr<CDispSpotWithStation> p = com::Make<CDispSpotWithStation>();
    if (!p) return nullptr;
    p->name = std::move(name);
    p->longitude = longitude;
    p->latitude = latitude;
    return p;
}

// Resolves the first name only. The two lists are searched in turn, so "StationLatitude", entry 3
// of the second, gives 100 + 3 = 103, while "$" already matches in the first and gives 0.
HRESULT CDispSpotWithStation::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                            DISPID* rgDispId) {
    if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
    if (Find(kSpotNames, rgszNames[0], 0, rgDispId)) return S_OK;
    if (Find(kStationNames, rgszNames[0], kStationBase, rgDispId)) return S_OK;
    return DISP_E_UNKNOWNNAME;
}

HRESULT CDispSpotWithStation::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* r,
                                     EXCEPINFO*, UINT*) {
    MemberKind kind;
    // Filtering the ids here leaves 103 as the only one that can reach the default case below.
    if (FAILED(GetMemberKind(id, &kind))) return DISP_E_MEMBERNOTFOUND;
    if (!(wFlags & DISPATCH_PROPERTYGET)) return E_FAIL;
    switch (id) {
        case 1: return core::SetResultStr(r, name);
        case 2: return core::SetResultI4(r, longitude);
        case 3: return core::SetResultI4(r, latitude);
        case 101: return core::SetResultStr(r, stationName);
        case 102: return core::SetResultI4(r, stationLongitude);
        default: return core::SetResultI4(r, stationLatitude);
    }
}

HRESULT CDispSpotWithStation::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    // Ids 0 and 100 belong to the "$" entries and are left out on purpose of the ranges: their
    // names resolve, but Invoke refuses them.
    const bool known = (id >= 1 && id <= 3) || (id >= 101 && id <= 103);
    *pKind = known ? MemberKind::Property : MemberKind::Unknown;
    return known ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// ---- CCompRouteCond ----

HRESULT CCompRouteCond::InternalQueryInterface(REFIID riid, void** ppv) {
    // The pointer handed out must be the IDispatch one, because From reads it back as IDispatch*
    // before casting down to the class. A pointer to another base could give a wrong address
    // there.
    if (riid == IID_CCompRouteCondSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CCompRouteCond>* CCompRouteCond::GetDispatchEntries() {
    using C = CCompRouteCond;
    // A row's position fixes its id, and GetMemberKind singles out Item as row 5, so a new row
    // before Item needs a change there too. The last number is the count of arguments the method
    // reads. The row of nulls ends the table and has to stay last.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptAdd, nullptr, core::kDispatchMethod, u"Add", 3},
        {&C::ScriptRemoveAt, nullptr, core::kDispatchMethod, u"RemoveAt", 1},
        {&C::ScriptRemoveAll, nullptr, core::kDispatchMethod, u"RemoveAll", 0},
        {&C::ScriptInsertAt, nullptr, core::kDispatchMethod, u"InsertAt", 4},
        {&C::ScriptMoveAt, nullptr, core::kDispatchMethod, u"MoveAt", 2},
        {&C::ScriptItem, nullptr, core::kDispatchProperty, u"Item", 1},
        {&C::ScriptCount, nullptr, core::kDispatchProperty, u"Count", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CCompRouteCond::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                      DISPID* rgDispId) {
    const HRESULT hr = IDispatchNoTIImpl<CCompRouteCond>::GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    // Only an unknown name goes on to the second list. Success and other errors from the base are
    // final, so a table name wins over a property of the same name.
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    return Find(kOwnNames, rgszNames[0], 0, rgDispId) ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT CCompRouteCond::Invoke(DISPID id, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* p,
                               VARIANT* r, EXCEPINFO* e, UINT* a) {
    // Ids below the table's first one, including 0 and negative ones, go to InvokeOwn, which
    // rejects those outside 1 to 18.
    if (id >= core::kFirstTableDispId)
        return IDispatchNoTIImpl<CCompRouteCond>::Invoke(id, riid, lcid, wFlags, p, r, e, a);
    return InvokeOwn(id, wFlags, p, r);
}

HRESULT CCompRouteCond::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    if (id >= 1 && id < static_cast<DISPID>(kOwnNames.size())) {
        *pKind = MemberKind::Property;
        return S_OK;
    }
    // Item takes an index, so it is reported apart from the plain properties; the other table rows
    // get their kind from the base class.
    if (id == core::kFirstTableDispId + 5) {
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CCompRouteCond>::GetMemberKind(id, pKind);
}

// Reads or writes one of the 18 own properties. The station values are fetched through points 0
// and 1 on each call, so they follow the list as it is edited; the rest are fields of the
// condition itself.
HRESULT CCompRouteCond::InvokeOwn(DISPID id, WORD flags, DISPPARAMS* p, VARIANT* r) {
    if (id < 1 || id >= static_cast<DISPID>(kOwnNames.size())) return DISP_E_MEMBERNOTFOUND;
    // Slot 0 is null for "$", which the range check above keeps out. The default cases index this
    // array with ids 1 to 7 only, because 8 to 18 have their own cases. A new name in kOwnNames
    // without a case would read past the end.
    std::u16string* words[] = {nullptr, &calc, &cond, &hw, &way, &fr, &rest, &day};
    int32_t* numbers[] = {&railCount, &candNumber};  // 10, 11
    CDispSpotWithStation* start = Point(0);
    CDispSpotWithStation* goal = Point(1);
    // Automation callers may set the method flag along with, or in place of, the get flag when
    // reading a property, so either counts as a read. If a put flag is set as well, the call is
    // handled as a put.
    const bool get = flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (get && !put) {
        switch (id) {
            case 8: return core::SetResultStr(r, start ? start->stationName : std::u16string());
            case 9: return core::SetResultStr(r, goal ? goal->stationName : std::u16string());
            case 10:
            case 11: return core::SetResultI4(r, *numbers[id - 10]);
            case 12: return core::SetResultI4(r, start ? start->stationLongitude : 0);
            case 13: return core::SetResultI4(r, start ? start->stationLatitude : 0);
            case 14: return core::SetResultI4(r, goal ? goal->stationLongitude : 0);
            case 15: return core::SetResultI4(r, goal ? goal->stationLatitude : 0);
            case 16: return core::SetResultI4(r, radius);
            case 17: return core::SetResultI2(r, start ? start->stationOK : 0);
            case 18: return core::SetResultI2(r, goal ? goal->stationOK : 0);
            default: return core::SetResultStr(r, *words[id]);
        }
    }
    if (!put) return E_FAIL;
    const VARIANT* v = core::DispArgs(p).PutValue();
    if (!v) return DISP_E_BADPARAMCOUNT;
    switch (id) {
        case 8:
            if (start) start->stationName = com::ToStr(*v);
            return S_OK;
        case 9:
            if (goal) goal->stationName = com::ToStr(*v);
            return S_OK;
        case 10:
        case 11: *numbers[id - 10] = com::ToI4(*v); return S_OK;
        case 12:
            if (start) start->stationLongitude = com::ToI4(*v);
            return S_OK;
        case 13:
            if (start) start->stationLatitude = com::ToI4(*v);
            return S_OK;
        case 14:
            if (goal) goal->stationLongitude = com::ToI4(*v);
            return S_OK;
        case 15:
            if (goal) goal->stationLatitude = com::ToI4(*v);
            return S_OK;
        case 16: radius = com::ToI4(*v); return S_OK;
        case 17:
            // The flag is kept as -1 or 0, the values of VARIANT_TRUE and VARIANT_FALSE.
            if (start) start->stationOK = com::ToBool(*v) ? -1 : 0;
            return S_OK;
        case 18:
            if (goal) goal->stationOK = com::ToBool(*v) ? -1 : 0;
            return S_OK;
        default: return PutWord(v, words[id]);
    }
}

com::Ptr<CCompRouteCond> CCompRouteCond::Make() { return com::Make<CCompRouteCond>(); }

// Recovers the C++ object behind a script reference. An object that does not answer the private
// interface id gives nullptr, which keeps the downcast from being applied to a foreign class.
CCompRouteCond* CCompRouteCond::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CCompRouteCondSelf, reinterpret_cast<void**>(&self))) || !self)
        return nullptr;
    // The reference gained from QueryInterface is given back at once, so the result is borrowed:
    // it stays valid only while the caller or someone else holds the object.
    self->Release();
    return static_cast<CCompRouteCond*>(self);
}

// Makes a deep copy: each point is a new object, so changing a station in the copy leaves the
// original alone. Fields are copied one by one, and a new field in either class has to be added
// here or the copy keeps its default.
com::Ptr<CCompRouteCond> CCompRouteCond::Clone() const {
    com::Ptr<CCompRouteCond> c = Make();
    if (!c) return nullptr;
    for (const auto& p : points_) {
        com::Ptr<CDispSpotWithStation> q = CDispSpotWithStation::Make(p->name, p->longitude, p->latitude);
        if (!q) return nullptr;
        q->stationName = p->stationName;
        q->stationLongitude = p->stationLongitude;
        q->stationLatitude = p->stationLatitude;
        q->stationOK = p->stationOK;
        c->points_.push_back(std::move(q));
    }
    c->calc = calc;
    c->cond = cond;
    c->hw = hw;
    c->way = way;
    c->fr = fr;
    c->rest = rest;
    c->day = day;
    c->railCount = railCount;
    c->candNumber = candNumber;
    c->radius = radius;
    return c;
}

bool CCompRouteCond::AddPoint(std::u16string name, int32_t longitude, int32_t latitude) {
    com::Ptr<CDispSpotWithStation> p = CDispSpotWithStation::Make(std::move(name), longitude, latitude);
    if (!p) return false;
    points_.push_back(std::move(p));
    return true;
}

bool CCompRouteCond::InsertPoint(int32_t index, std::u16string name, int32_t longitude, int32_t latitude) {
    if (index < 0) return false;
    com::Ptr<CDispSpotWithStation> p = CDispSpotWithStation::Make(std::move(name), longitude, latitude);
    if (!p) return false;
    // An index past the end appends: with 2 points, index 9 becomes min(9, 2) = 2.
    const size_t at = std::min(static_cast<size_t>(index), points_.size());
    points_.insert(points_.begin() + static_cast<ptrdiff_t>(at), std::move(p));
    return true;
}

bool CCompRouteCond::RemovePoint(int32_t index) {
    if (index < 0 || index >= Count()) return false;
    points_.erase(points_.begin() + index);
    return true;
}

// The target counts in the list after removal, so it is the point's final position. With A, B, C,
// moving 0 to 2 leaves B, C, inserts at 2 and gives B, C, A. A larger target moves the point to
// the end.
bool CCompRouteCond::MovePoint(int32_t from, int32_t to) {
    if (from < 0 || from >= Count() || to < 0) return false;
    // This extra reference keeps the point alive while erase drops the one held by the list.
    com::Ptr<CDispSpotWithStation> p = points_[static_cast<size_t>(from)];
    points_.erase(points_.begin() + from);
    const size_t at = std::min(static_cast<size_t>(to), points_.size());
    points_.insert(points_.begin() + static_cast<ptrdiff_t>(at), std::move(p));
    return true;
}

// Returns a borrowed pointer, or nullptr for an index outside the list; InvokeOwn and ScriptItem
// rely on that null instead of checking the count themselves.
CDispSpotWithStation* CCompRouteCond::Point(int32_t index) const {
    return index >= 0 && index < Count() ? points_[static_cast<size_t>(index)].Get() : nullptr;
}

HRESULT CCompRouteCond::ScriptAdd(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    std::u16string name;
    int32_t longitude = 0, latitude = 0;
    // Each conversion runs only if the one before succeeded, and the list is touched after the
    // last, so a bad argument leaves it unchanged.
    HRESULT hr = args.ConvertedStr(0, &name);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &longitude);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(2, &latitude);
    if (FAILED(hr)) return hr;
    return AddPoint(std::move(name), longitude, latitude) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCompRouteCond::ScriptRemoveAt(DISPPARAMS* p, VARIANT*) {
    int32_t index = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    return RemovePoint(index) ? S_OK : E_INVALIDARG;
}

HRESULT CCompRouteCond::ScriptRemoveAll(DISPPARAMS*, VARIANT*) {
    // Only the points go; words, numbers and radius keep their values. From and To lose their
    // stations with the points.
    points_.clear();
    return S_OK;
}

HRESULT CCompRouteCond::ScriptInsertAt(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t index = 0, longitude = 0, latitude = 0;
    std::u16string name;
    HRESULT hr = args.ConvertedLong(0, &index);
    if (SUCCEEDED(hr)) hr = args.ConvertedStr(1, &name);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(2, &longitude);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(3, &latitude);
    if (FAILED(hr)) return hr;
    // Tested here although InsertPoint refuses negatives too, so that its false can only mean a
    // failed allocation and the two errors stay distinct.
    if (index < 0) return E_INVALIDARG;
    return InsertPoint(index, std::move(name), longitude, latitude) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCompRouteCond::ScriptMoveAt(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t from = 0, to = 0;
    HRESULT hr = args.ConvertedLong(0, &from);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &to);
    if (FAILED(hr)) return hr;
    return MovePoint(from, to) ? S_OK : E_INVALIDARG;
}

HRESULT CCompRouteCond::ScriptItem(DISPPARAMS* p, VARIANT* r) {
    int32_t index = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    CDispSpotWithStation* point = Point(index);
    if (!point) return E_INVALIDARG;
    return core::SetResultDispatch(r, point);
}

HRESULT CCompRouteCond::ScriptCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, Count()); }

}  // namespace vlncomproute
