/*
 * Keeps an ordered, editable list of route points together with the search options, and offers
 * both to scripts through IDispatch. A name is looked up in the method table first and among the
 * option names second; the id it yields then tells Invoke which of the two sides handles the call.
 * The script handlers convert their arguments and pass them to the same point functions that C++
 * callers use. A point is not edited once made, so moving or cloning creates new ones. The roadLeg
 * option narrows which option names and ids are answered.
 */
#include "Programs/Applications/VLNRoute/RouteCond.h"

#include <algorithm>
#include <array>

namespace vlnroute {
namespace {

// Answers the condition object itself to From(); never handed out as an interface.
// {5B0E7A51-37C4-4A8E-9D1B-6F2C0A9E4D13}
constexpr IID IID_CRouteCondSelf = {
    0x5B0E7A51, 0x37C4, 0x4A8E, {0x9D, 0x1B, 0x6F, 0x2C, 0x0A, 0x9E, 0x4D, 0x13}};

// The position of a name is its DISPID, so the order must match the cases in
// CDispSpotData::Invoke: Longitude is at 2, and case 2 answers longitude_.
constexpr std::array<const char16_t*, 4> kSpotNames = {u"$", u"Name", u"Longitude",
                                                        u"Latitude"};
// Positions are DISPIDs here too. InvokeOption picks its pointers by them, words for 1 to 8 and
// speeds for 9 to 12, so reordering this list without changing those arrays would make a name read
// or write another option.
constexpr std::array<const char16_t*, 13> kOptionNames = {
    u"$",         u"Calc",      u"Cond",         u"Hw",       u"Way",
    u"Fr",        u"Rest",      u"StartTime",    u"Carge",    u"SpeedWalk",
    u"SpeedBicycle", u"SpeedCar", u"SpeedCarfast"};

// A road leg's condition has names for Calc to Rest only.
constexpr DISPID kRoadLegWords = 6;

// Linear search with an exact, case-sensitive comparison; the index of the match becomes the id.
// Just the first name is resolved: further entries of rgszNames are ignored and their ids stay
// unwritten.
template <size_t N>
HRESULT FindName(const std::array<const char16_t*, N>& names, LPOLESTR* rgszNames, UINT cNames,
                 DISPID* rgDispId) {
    if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
    const std::u16string_view name(rgszNames[0]);
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
            rgDispId[0] = static_cast<DISPID>(i);
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

}  // namespace

// ---- CDispSpotData ----

com::Ptr<CDispSpotData> CDispSpotData::Make(std::u16string name, int32_t longitude,
                                            int32_t latitude) {
    return com::Make<CDispSpotData>(std::move(name), longitude, latitude);
}

bool CDispSpotData::IsEqual(const CDispSpotData& other) const {
    return name_ == other.name_ && longitude_ == other.longitude_ &&
           latitude_ == other.latitude_;
}

HRESULT CDispSpotData::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                     DISPID* rgDispId) {
    return FindName(kSpotNames, rgszNames, cNames, rgDispId);
}

// Points are read-only to scripts: a call without the property-get flag fails before the id is
// looked at. Id 0, which the name lookup gives for "$", ends in the default case.
HRESULT CDispSpotData::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*,
                              VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    if (!(wFlags & DISPATCH_PROPERTYGET)) return E_FAIL;
    switch (id) {
        case 1: return core::SetResultStr(pVarResult, name_);
        case 2: return core::SetResultI4(pVarResult, longitude_);
        case 3: return core::SetResultI4(pVarResult, latitude_);
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The kind is written even when the answer is DISP_E_MEMBERNOTFOUND, so a caller sees Unknown for
// ids outside 1 to 3.
HRESULT CDispSpotData::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    *pKind = id >= 1 && id <= 3 ? MemberKind::Property : MemberKind::Unknown;
    return *pKind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

// ---- CRouteCond ----

const core::DispatchEntry<CRouteCond>* CRouteCond::GetDispatchEntries() {
    using C = CRouteCond;
    // Ids follow row order, so a row inserted before Item would shift it away from the id that
    // GetMemberKind tests. The number in each row matches how many arguments the handler reads,
    // and the kDispatchEnd row closes the table.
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

HRESULT CRouteCond::InternalQueryInterface(REFIID riid, void** ppv) {
    // From() casts the pointer stored here back to CRouteCond, so it has to be this object's
    // IDispatch base.
    if (riid == IID_CRouteCondSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CRouteCond> CRouteCond::Make() { return com::Make<CRouteCond>(); }

// Recognises a condition by asking for the private IID, which InternalQueryInterface answers with
// the object itself; that is what makes the downcast at the end valid. The result is borrowed and
// stays usable while the caller holds the object.
CRouteCond* CRouteCond::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CRouteCondSelf, reinterpret_cast<void**>(&self))) ||
        !self)
        return nullptr;
    // The caller holds the object; the reference taken here is not kept.
    self->Release();
    return static_cast<CRouteCond*>(self);
}

HRESULT CRouteCond::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) {
    // The table has first say, and any result but an unknown name is final. Option names are tried
    // after that, so an option named like a table row could not be reached.
    const HRESULT hr =
        IDispatchNoTIImpl<CRouteCond>::GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    const HRESULT found = FindName(kOptionNames, rgszNames, cNames, rgDispId);
    // On a road leg StartTime, at position 7, is reported as unknown, while Rest, at 6, is still
    // found.
    if (found == S_OK && options_.roadLeg && rgDispId[0] > kRoadLegWords) return DISP_E_UNKNOWNNAME;
    return found;
}

HRESULT CRouteCond::Invoke(DISPID id, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* p,
                           VARIANT* r, EXCEPINFO* e, UINT* a) {
    // Option ids lie below the table's first id, so one comparison separates the two ranges. Zero
    // and negative ids also go to InvokeOption, which refuses them.
    if (id >= core::kFirstTableDispId)
        return IDispatchNoTIImpl<CRouteCond>::Invoke(id, riid, lcid, wFlags, p, r, e, a);
    return InvokeOption(id, wFlags, p, r);
}

HRESULT CRouteCond::GetMemberKind(DISPID id, MemberKind* pKind) {
    if (!pKind) return E_POINTER;
    // Exclusive upper bound of the option ids: 7 on a road leg, 13 otherwise.
    const DISPID options = options_.roadLeg ? kRoadLegWords + 1 : static_cast<DISPID>(kOptionNames.size());
    if (id >= 1 && id < options) {
        *pKind = MemberKind::Property;
        return S_OK;
    }
    if (id == core::kFirstTableDispId + 5) {  // Item(index)
        *pKind = MemberKind::PropertyWithArguments;
        return S_OK;
    }
    return IDispatchNoTIImpl<CRouteCond>::GetMemberKind(id, pKind);
}

// Reads or writes one option by id. The get flag is tested first, so a call that carries both get
// and put flags reads; a call with neither fails with E_FAIL.
HRESULT CRouteCond::InvokeOption(DISPID id, WORD flags, DISPPARAMS* p, VARIANT* r) {
    // Indexed directly by id. Slot 0 is a filler that keeps ids and indices equal; the range test
    // for word keeps it from being dereferenced.
    std::u16string* words[] = {nullptr,         &options_.calc,      &options_.cond,
                               &options_.hw,    &options_.way,       &options_.fr,
                               &options_.rest,  &options_.startTime, &options_.carge};
    int32_t* speeds[] = {&options_.speedWalk, &options_.speedBicycle, &options_.speedCar,
                         &options_.speedCarfast};
    // This test comes before the get and put branches, so a road leg's start time, Carge and
    // speeds can be neither read nor written by scripts.
    if (options_.roadLeg && id > kRoadLegWords) return DISP_E_MEMBERNOTFOUND;
    const bool word = id >= 1 && id <= 8;
    const bool speed = id >= 9 && id <= 12;
    if (flags & DISPATCH_PROPERTYGET) {
        if (word) return core::SetResultStr(r, *words[id]);
        // Speeds start at id 9, so id 11 reads slot 2, speedCar.
        if (speed) return core::SetResultI4(r, *speeds[id - 9]);
        return DISP_E_MEMBERNOTFOUND;
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!word && !speed) return DISP_E_MEMBERNOTFOUND;
        // A null parameter block is treated as one without arguments, so it ends in
        // DISP_E_BADPARAMCOUNT.
        DISPPARAMS empty{nullptr, nullptr, 0, 0};
        core::DispArgs args(p ? p : &empty);
        if (args.Count() < 1) return DISP_E_BADPARAMCOUNT;
        // The value is the last argument (rgvarg[0]).
        const UINT last = args.Count() - 1;
        if (word) {
            // Converting into a local first leaves the option unchanged when the conversion fails.
            std::u16string value;
            const HRESULT hr = args.ConvertedStr(last, &value);
            if (FAILED(hr)) return hr;
            *words[id] = std::move(value);
        } else {
            int32_t value = 0;
            const HRESULT hr = args.ConvertedLong(last, &value);
            if (FAILED(hr)) return hr;
            *speeds[id - 9] = value;
        }
        return S_OK;
    }
    return E_FAIL;
}

bool CRouteCond::AddPoint(std::u16string name, int32_t longitude, int32_t latitude) {
    com::Ptr<CDispSpotData> point = CDispSpotData::Make(std::move(name), longitude, latitude);
    if (!point) return false;
    points_.push_back(std::move(point));
    return true;
}

// Inserts before the point now at index. A negative index is refused, but one past the end is not:
// with 3 points, index 7 is cut to 3 and the point is appended.
bool CRouteCond::InsertPoint(int32_t index, std::u16string name, int32_t longitude,
                             int32_t latitude) {
    if (index < 0) return false;
    com::Ptr<CDispSpotData> point = CDispSpotData::Make(std::move(name), longitude, latitude);
    if (!point) return false;
    const size_t at = std::min(static_cast<size_t>(index), points_.size());
    points_.insert(points_.begin() + static_cast<ptrdiff_t>(at), std::move(point));
    return true;
}

bool CRouteCond::RemovePoint(int32_t index) {
    if (index < 0 || index >= Count()) return false;
    points_.erase(points_.begin() + index);
    return true;
}

// Takes the point out and inserts a new one with the same values, so a script still holding the
// old object keeps one that is no longer in the list. The target counts positions after the
// removal: for A B C, moving 0 to 2 gives B C A, and moving 0 to 1 gives B A C.
bool CRouteCond::MovePoint(int32_t from, int32_t to) {
    if (from < 0 || from >= Count() || to < 0) return false;
    const CDispSpotData& p = *points_[static_cast<size_t>(from)];
    // The values are copied out first because RemovePoint drops the list's reference, and p may
    // not outlive that.
    std::u16string name = p.Name();
    const int32_t longitude = p.Longitude(), latitude = p.Latitude();
    RemovePoint(from);
    return InsertPoint(to, std::move(name), longitude, latitude);
}

void CRouteCond::RemoveAllPoints() { points_.clear(); }

// The pointer is borrowed from the list and carries no reference for the caller; null means the
// index is outside the list.
const CDispSpotData* CRouteCond::Point(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return points_[static_cast<size_t>(index)].Get();
}

// Points are compared pairwise by position, so the same points in another order are unequal. The
// sizes must match first, or the loop could read past the other list.
bool CRouteCond::IsEqual(const CRouteCond& other) const {
    if (points_.size() != other.points_.size()) return false;
    for (size_t i = 0; i < points_.size(); ++i)
        if (!points_[i]->IsEqual(*other.points_[i])) return false;
    return options_ == other.options_;
}

// Rebuilds each point instead of sharing it, then copies the options whole, roadLeg included. A
// failed allocation gives null, and the partial copy is released with its Ptr.
com::Ptr<CRouteCond> CRouteCond::Clone() const {
    com::Ptr<CRouteCond> copy = Make();
    if (!copy) return nullptr;
    for (const auto& p : points_)
        if (!copy->AddPoint(p->Name(), p->Longitude(), p->Latitude())) return nullptr;
    copy->options_ = options_;
    return copy;
}

// ---- script handlers ----

HRESULT CRouteCond::ScriptAdd(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    std::u16string name;
    int32_t longitude = 0, latitude = 0;
    // Each conversion runs only if the one before succeeded, so the first error is the one
    // returned and no point is added.
    HRESULT hr = args.ConvertedStr(0, &name);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &longitude);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(2, &latitude);
    if (FAILED(hr)) return hr;
    return AddPoint(std::move(name), longitude, latitude) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRouteCond::ScriptRemoveAt(DISPPARAMS* p, VARIANT*) {
    int32_t index = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    // A bad index is the one way RemovePoint can fail, which is why false maps to E_INVALIDARG.
    return RemovePoint(index) ? S_OK : E_INVALIDARG;
}

HRESULT CRouteCond::ScriptRemoveAll(DISPPARAMS*, VARIANT*) {
    RemoveAllPoints();
    return S_OK;
}

HRESULT CRouteCond::ScriptInsertAt(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t index = 0, longitude = 0, latitude = 0;
    std::u16string name;
    HRESULT hr = args.ConvertedLong(0, &index);
    if (SUCCEEDED(hr)) hr = args.ConvertedStr(1, &name);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(2, &longitude);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(3, &latitude);
    if (FAILED(hr)) return hr;
    // Negative indices are sorted out here so that a false from InsertPoint can be reported as
    // lack of memory.
    if (index < 0) return E_INVALIDARG;
    return InsertPoint(index, std::move(name), longitude, latitude) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRouteCond::ScriptMoveAt(DISPPARAMS* p, VARIANT*) {
    core::DispArgs args(p);
    int32_t from = 0, to = 0;
    HRESULT hr = args.ConvertedLong(0, &from);
    if (SUCCEEDED(hr)) hr = args.ConvertedLong(1, &to);
    if (FAILED(hr)) return hr;
    return MovePoint(from, to) ? S_OK : E_INVALIDARG;
}

HRESULT CRouteCond::ScriptItem(DISPPARAMS* p, VARIANT* r) {
    int32_t index = 0;
    const HRESULT hr = core::DispArgs(p).ConvertedLong(0, &index);
    if (FAILED(hr)) return hr;
    const CDispSpotData* point = Point(index);
    if (!point) return E_INVALIDARG;
    // The const_cast is needed for the interface pointer; scripts still cannot change the point,
    // because its Invoke serves reads alone.
    return core::SetResultDispatch(r, const_cast<CDispSpotData*>(point));
}

HRESULT CRouteCond::ScriptCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, Count()); }

}  // namespace vlnroute
