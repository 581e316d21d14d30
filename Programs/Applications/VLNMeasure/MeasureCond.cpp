/*
 * Holds three lists of map spots and answers scripts about them through IDispatch, both edits to
 * the active list and totals computed from it. A spot stores its distance in metres and its
 * direction from the spot before it, so edits that can change a predecessor go through Rebuild,
 * which replays the list through Append. Unit factors are applied only when a value is read. A
 * script call goes from GetIDsOfNames to Invoke, which splits on the DISPID between InvokeTable
 * and InvokeValue. The mutable Active() indexes without a check, so an editing method must
 * establish a valid active number first.
 */
#include "Programs/Applications/VLNMeasure/MeasureCond.h"

#include <cmath>
#include <cstdlib>

#include "core/Distance.h"
#include "platform/com/object.h"

namespace vlnmeasure {
namespace {

// Identifies our own conditions behind an IDispatch {7D7C1E0B-3C55-4C0E-9A7F-6F0E2E51A3B1}.
constexpr IID IID_CMeasureCondSelf = {
    0x7D7C1E0B, 0x3C55, 0x4C0E, {0x9A, 0x7F, 0x6F, 0x0E, 0x2E, 0x51, 0xA3, 0xB1}};

constexpr double kPi = 3.141592653589793;

// The factor multiplies metres or square metres into the unit: 1500 m times 0.001 gives 1.5 km,
// and 100 ㎡ times 0.3025 gives 30.25 坪.
struct Unit {
    const char16_t* name;
    double factor;
};
constexpr Unit kDistanceUnits[] = {
    {u"m", 1.0},
    {u"km", 0.001},
    {u"里", 0.0002546278613805923},
    {u"フィート", 3.2808398950131235},
    {u"ヤード", 1.0936132983377078},
    {u"マイル", 0.000621371192237334},
};
constexpr Unit kAreaUnits[] = {
    {u"㎡", 1.0},
    {u"k㎡", 0.000001},
    {u"ha", 0.0001},
    {u"坪", 0.3025},
};

// Compares whole names, case included. The target is written only on a match, so a caller may pass
// a factor already in use and keep it when the name is unknown.
template <size_t N>
bool FindUnit(const Unit (&table)[N], std::u16string_view name, double* factor) {
    for (const Unit& u : table) {
        if (name == u.name) {
            *factor = u.factor;
            return true;
        }
    }
    return false;
}

// The first table: list operations, DISPID 1000 + row (names with case).
enum TableId : DISPID {
    // The order must match kTableNames and the argument counts in InvokeTable, because both are
    // indexed by the distance from kAdd. InsertAt, for example, is row 3 and so DISPID 1003.
    kAdd = 1000, kRemoveAt, kRemoveAll, kInsertAt, kMoveAt, kCopyActiveList, kItem, kCount
};
constexpr const char16_t* kTableNames[] = {u"Add",    u"RemoveAt",       u"RemoveAll",
                                           u"InsertAt", u"MoveAt",       u"CopyActiveList",
                                           u"Item",   u"Count"};
// The second table: DISPID = place.
enum ValueId : DISPID {
    // Counting starts at 1 because place 0 of kValueNames is "$", a name that resolves to DISPID 0
    // but that InvokeValue answers as not found.
    kAllDistance = 1, kTime, kDisArea, kDistanceUnit, kSpeed, kActiveNo, kExistSpot,
    kAreaDistace, kArea, kAreaUnit
};
constexpr const char16_t* kValueNames[] = {u"$",           u"AllDistance", u"Time",
                                           u"disArea",     u"DistanceUnit", u"Speed",
                                           u"ActiveNo",    u"ExistSpot",   u"AreaDistace",
                                           u"Area",        u"AreaUnit"};
constexpr const char16_t* kSpotNames[] = {u"$",        u"Name",     u"Longitude",
                                          u"Latitude", u"Distance", u"Direction"};

// A method call counts as a read because some script languages cannot tell obj.Item(0) from a call
// and set the method flag, alone or with the property flag.
bool IsRead(WORD flags) { return (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0; }
bool IsWrite(WORD flags) { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

// Resolves only the first name; further entries, which would be argument names, are ignored. Null
// pointers give E_POINTER rather than DISP_E_UNKNOWNNAME, and CMeasureCond relies on that
// difference to decide whether to try its second table.
template <size_t N>
HRESULT LookUp(const char16_t* const (&names)[N], DISPID first, LPOLESTR* rgszNames, UINT cNames,
               DISPID* rgDispId) {
    if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
    const std::u16string_view name(rgszNames[0]);
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
            rgDispId[0] = first + static_cast<DISPID>(i);
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

}  // namespace

bool DistanceUnitFactor(std::u16string_view name, double* factor) {
    return FindUnit(kDistanceUnits, name, factor);
}
bool AreaUnitFactor(std::u16string_view name, double* factor) {
    return FindUnit(kAreaUnits, name, factor);
}

// The angle is counterclockwise from east, in whole degrees, shifted by 5 so that a direction
// slightly short of a class's nominal angle still falls into that class. Two zero differences give
// class 1, so Append avoids the call for equal positions.
int32_t BearingClass(int32_t deltaLongitude, int32_t deltaLatitude) {
    const double theta = std::atan2(static_cast<double>(deltaLatitude),
                                    static_cast<double>(deltaLongitude)) * 180.0 / kPi;
    // The 360 in 365 keeps the value positive for angles down to -180. Due south is -90, so t is
    // 275 and 275 * 16 / 360 is 12, class 13; due north gives 455, then 95, then 4, class 5.
    const int32_t t = 365 - static_cast<int32_t>(std::trunc(-theta));
    return ((t % 360) * 16 / 360) + 1;
}

// Projects the spots to plane coordinates in metres, then applies the trapezoid form of the
// shoelace formula. The result does not depend on the direction in which the spots run round the
// polygon, but the lobes of a self-crossing outline count against each other.
double PolygonArea(const std::vector<MeasureSpot>& spots) {
    const size_t n = spots.size();
    if (n < 3) return 0.0;
    // One degree is 3600 * 256 = 921600 position units.
    const double toRad = kPi / 180.0 / 256.0 / 3600.0;
    // The plane's reference point is the mean of the spots, so the plane fits the polygon
    // wherever it lies (a fixed point near Tokyo distorts polygons elsewhere by several per cent).
    double sumPhi = 0.0, sumLambda = 0.0;
    for (const MeasureSpot& s : spots) {
        sumPhi += s.latitude * toRad;
        sumLambda += s.longitude * toRad;
    }
    const double phi0 = sumPhi / static_cast<double>(n);
    const double lambda0 = sumLambda / static_cast<double>(n);
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        const double phi = spots[i].latitude * toRad;
        const double lambda = spots[i].longitude * toRad;
        // The radii of curvature are taken at the latitude midway between the spot and the
        // reference point, which keeps the projection error small over the extent of the polygon.
        const double phim = (phi + phi0) / 2.0;
        const double sinm = std::sin(phim);
        const double w = 1.0 - 0.006674 * sinm * sinm;
        // Meridian radius, for north-south lengths; nn below is the prime vertical radius, for
        // east-west lengths, which the cosine of the latitude shortens.
        const double m = 6334834.0 / std::sqrt(w * w * w);
        const double nn = 6377397.0 / std::sqrt(w);
        y[i] = (phi - phi0) * m;
        x[i] = std::cos(phim) * nn * (lambda - lambda0);
    }
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // The modulo joins the last spot to the first, so the input need not repeat its first
        // position.
        const size_t j = (i + 1) % n;
        sum += (x[j] + x[i]) * (y[i] - y[j]);
    }
    // The sum is twice the signed area. Corners (0,0), (100,0), (100,50), (0,50) add up to -10000,
    // which gives 5000 square metres.
    return std::fabs(sum / 2.0);
}

// ---- CMeasureDispSpotData -------------------------------------------------------------------

com::Ptr<CMeasureDispSpotData> CMeasureDispSpotData::Make(const MeasureSpot& spot) {
    com::Ptr<CMeasureDispSpotData> p = com::Make<CMeasureDispSpotData>();
    // The object keeps its own copy of the spot, so later edits of the list do not change what a
    // script already holds.
    if (p) p->spot_ = spot;
    return p;
}

HRESULT CMeasureDispSpotData::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

HRESULT CMeasureDispSpotData::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                            DISPID* rgDispId) {
    return LookUp(kSpotNames, 0, rgszNames, cNames, rgDispId);
}

HRESULT CMeasureDispSpotData::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*,
                                     VARIANT* r, EXCEPINFO*, UINT*) {
    // The DISPID is tested before the flags, so an unknown member answers not found even when the
    // call is not a read.
    if (id <= 0 || id > 5) return DISP_E_MEMBERNOTFOUND;
    if (!(wFlags & DISPATCH_PROPERTYGET)) return E_FAIL;
    switch (id) {
        case 1: return core::SetResultStr(r, spot_.name);
        case 2: return core::SetResultI4(r, spot_.longitude);
        case 3: return core::SetResultI4(r, spot_.latitude);
        case 4: return core::SetResult(r, com::Variant(spot_.distance));
        default: return core::SetResultI4(r, spot_.direction);
    }
}

HRESULT CMeasureDispSpotData::GetMemberKind(DISPID id, MemberKind* kind) {
    if (!kind) return E_POINTER;
    *kind = (id > 0 && id <= 5) ? MemberKind::Property : MemberKind::Unknown;
    return *kind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

// ---- CMeasureCond ---------------------------------------------------------------------------

com::Ptr<CMeasureCond> CMeasureCond::Make() { return com::Make<CMeasureCond>(); }

HRESULT CMeasureCond::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_CMeasureCondSelf) {
        *ppv = this;  // no reference: From only borrows
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

CMeasureCond* CMeasureCond::From(IDispatch* object) {
    if (!object) return nullptr;
    void* p = nullptr;
    if (FAILED(object->QueryInterface(IID_CMeasureCondSelf, &p)) || !p) return nullptr;
    // The cast from void* is exact because InternalQueryInterface stored a CMeasureCond pointer
    // for this IID, not an interface pointer.
    CMeasureCond* self = static_cast<CMeasureCond*>(p);
    self->Release();  // borrowed: the caller holds the object
    return self;
}

const std::vector<MeasureSpot>& CMeasureCond::List(int32_t n) const {
    // Static, so that the returned reference stays valid. The const Active() comes through here
    // too, which makes the count and the totals those of an empty list while ActiveNo is out of
    // range.
    static const std::vector<MeasureSpot> kNone;
    return n >= 0 && n < kListCount ? lists_[static_cast<size_t>(n)] : kNone;
}

const std::vector<MeasureSpot>& CMeasureCond::Active() const { return List(activeNo_); }

void CMeasureCond::Append(std::vector<MeasureSpot>* list, std::u16string_view name,
                          int32_t longitude, int32_t latitude) {
    MeasureSpot s;
    s.name = std::u16string(name);
    s.longitude = longitude;
    s.latitude = latitude;
    if (!list->empty()) {
        const MeasureSpot& last = list->back();
        // A spot at the same position as its predecessor keeps distance 0 and direction 0, just
        // like the first spot of a list.
        if (last.longitude != longitude || last.latitude != latitude) {
            s.distance = core::MeasureDistance(last.longitude, last.latitude, longitude, latitude);
            // Subtracting in 64 bits avoids signed overflow when the two positions lie far apart
            // in the int32 range.
            s.direction = BearingClass(static_cast<int32_t>(int64_t{longitude} - last.longitude),
                                       static_cast<int32_t>(int64_t{latitude} - last.latitude));
        }
    }
    list->push_back(std::move(s));
}

// Recomputes each leg from the positions alone and ignores the stored distances. After B is
// removed from A, B, C, the distance of C is measured from A; a spot that becomes first gets 0.
std::vector<MeasureSpot> CMeasureCond::Rebuild(const std::vector<MeasureSpot>& spots) {
    std::vector<MeasureSpot> out;
    out.reserve(spots.size());
    for (const MeasureSpot& s : spots) Append(&out, s.name, s.longitude, s.latitude);
    return out;
}

HRESULT CMeasureCond::Add(std::u16string_view name, int32_t longitude, int32_t latitude) {
    if (!ActiveValid()) return E_INVALIDARG;
    Append(&Active(), name, longitude, latitude);
    return S_OK;
}

HRESULT CMeasureCond::RemoveAt(int32_t n) {
    if (!ActiveValid() || n < 0 || n >= Count()) return E_INVALIDARG;
    // Works on a copy, since Rebuild needs the old spots intact while it builds the new list.
    std::vector<MeasureSpot> rest = Active();
    rest.erase(rest.begin() + n);
    Active() = Rebuild(rest);
    return S_OK;
}

HRESULT CMeasureCond::RemoveAll() {
    if (!ActiveValid()) return E_INVALIDARG;
    Active().clear();
    return S_OK;
}

HRESULT CMeasureCond::InsertAt(int32_t n, std::u16string_view name, int32_t longitude,
                               int32_t latitude) {
    // n equal to Count() is allowed and inserts at the end.
    if (!ActiveValid() || n < 0 || n > Count()) return E_INVALIDARG;
    std::vector<MeasureSpot> spots = Active();
    MeasureSpot s;
    s.name = std::u16string(name);
    s.longitude = longitude;
    s.latitude = latitude;
    spots.insert(spots.begin() + n, std::move(s));
    Active() = Rebuild(spots);
    return S_OK;
}

// The target is the index the spot has afterwards, because it is removed before it is inserted.
// MoveAt(0, 2) turns A, B, C, D into B, C, A, D.
HRESULT CMeasureCond::MoveAt(int32_t from, int32_t to) {
    const int32_t count = Count();
    if (!ActiveValid() || from < 0 || from >= count || to < 0 || to > count - 1) return E_INVALIDARG;
    std::vector<MeasureSpot> spots = Active();
    MeasureSpot moved = spots[static_cast<size_t>(from)];
    spots.erase(spots.begin() + from);
    spots.insert(spots.begin() + to, std::move(moved));
    Active() = Rebuild(spots);
    return S_OK;
}

// Takes over the settings and the active number, then appends the other's active spots. Spots
// already in the list of that number stay, and the first one appended gets its distance from the
// last of them. Copying a condition to itself turns A, B into A, B, A, B.
HRESULT CMeasureCond::CopyActiveList(const CMeasureCond& other) {
    if (!other.ActiveValid()) return E_INVALIDARG;
    const std::vector<MeasureSpot> spots = other.Active();  // other may be this condition
    disArea_ = other.disArea_;
    distanceUnit_ = other.distanceUnit_;
    distanceFactor_ = other.distanceFactor_;
    areaUnit_ = other.areaUnit_;
    areaFactor_ = other.areaFactor_;
    speed_ = other.speed_;
    activeNo_ = other.activeNo_;
    // activeNo_ must already be assigned here, as Active() now means the list with the other's
    // number. The check on other at the top covers the index.
    for (const MeasureSpot& s : spots) Append(&Active(), s.name, s.longitude, s.latitude);
    return S_OK;
}

HRESULT CMeasureCond::Item(int32_t n, MeasureSpot* out) const {
    if (!ActiveValid() || n < 0 || n >= Count()) return E_INVALIDARG;
    *out = Active()[static_cast<size_t>(n)];
    // Only the copy is converted; the stored distance stays in metres, so a change of unit needs
    // no recalculation of the list.
    out->distance *= distanceFactor_;
    return S_OK;
}

int32_t CMeasureCond::Count() const { return static_cast<int32_t>(Active().size()); }

double CMeasureCond::SumMetres() const {
    double sum = 0.0;
    for (const MeasureSpot& s : Active()) sum += s.distance;
    return sum;
}

double CMeasureCond::AllDistance() const { return SumMetres() * distanceFactor_; }

// Travel time in seconds, with the speed taken as km/h and without the distance unit. 3000 m at
// speed 4 is 3000 / 1.111, or 2700 seconds. A speed of 0 or less gives 0 instead of a division by
// zero.
double CMeasureCond::Time() const {
    if (speed_ <= 0) return 0.0;
    return SumMetres() / (static_cast<double>(speed_) * 1000.0 / 3600.0);
}

double CMeasureCond::AreaDistance() const {
    double sum = SumMetres();
    const std::vector<MeasureSpot>& list = Active();
    // The closing leg back to the first spot counts only from three spots up; with two it would
    // just repeat the single leg.
    if (list.size() >= 3)
        sum += core::MeasureDistance(list.back().longitude, list.back().latitude,
                                     list.front().longitude, list.front().latitude);
    return sum * distanceFactor_;
}

// The 0.0005 is added after the unit factor, so it is the same in each unit, and fewer than three
// spots read as 0.0005, not 0.
double CMeasureCond::Area() const { return PolygonArea(Active()) * areaFactor_ + 0.0005; }

// Looks at all three lists, so the answer does not depend on ActiveNo.
bool CMeasureCond::ExistSpot() const {
    for (const auto& list : lists_)
        if (!list.empty()) return true;
    return false;
}

// The name is kept and read back as given even when the table lacks it; the factor then stays that
// of the last known unit. SetAreaUnit works the same way.
void CMeasureCond::SetDistanceUnit(std::u16string_view name) {
    distanceUnit_ = std::u16string(name);
    DistanceUnitFactor(name, &distanceFactor_);
}

void CMeasureCond::SetAreaUnit(std::u16string_view name) {
    areaUnit_ = std::u16string(name);
    AreaUnitFactor(name, &areaFactor_);
}

// ---- Script names ---------------------------------------------------------------------------

HRESULT CMeasureCond::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                    DISPID* rgDispId) {
    const HRESULT hr = LookUp(kTableNames, kAdd, rgszNames, cNames, rgDispId);
    // Only an unknown name moves on to the second table; success and E_POINTER are final.
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    return LookUp(kValueNames, 0, rgszNames, cNames, rgDispId);
}

HRESULT CMeasureCond::GetMemberKind(DISPID id, MemberKind* kind) {
    if (!kind) return E_POINTER;
    *kind = MemberKind::Unknown;
    // The range test relies on the methods standing together from kAdd to kCopyActiveList, as does
    // the one in InvokeTable.
    if (id >= kAdd && id <= kCopyActiveList) *kind = MemberKind::Method;
    else if (id == kItem) *kind = MemberKind::PropertyWithArguments;
    else if (id == kCount || (id >= kAllDistance && id <= kAreaUnit)) *kind = MemberKind::Property;
    return *kind == MemberKind::Unknown ? DISP_E_MEMBERNOTFOUND : S_OK;
}

HRESULT CMeasureCond::Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                             VARIANT* r, EXCEPINFO*, UINT*) {
    // Stands in for a null pDispParams, so that such a call has zero arguments and meets the
    // ordinary count checks.
    DISPPARAMS empty{nullptr, nullptr, 0, 0};
    core::DispArgs args(pDispParams ? pDispParams : &empty);
    if (id >= kAdd && id <= kCount) return InvokeTable(id, wFlags, args, r);
    return InvokeValue(id, wFlags, args, r);
}

HRESULT CMeasureCond::InvokeTable(DISPID id, WORD wFlags, core::DispArgs& a, VARIANT* r) {
    static constexpr UINT kArity[] = {3, 1, 0, 4, 2, 1, 1, 0};
    const bool method = id <= kCopyActiveList;
    if (method && !(wFlags & DISPATCH_METHOD)) return E_FAIL;
    if (!method && !IsRead(wFlags)) return E_FAIL;
    // Surplus arguments are accepted and ignored; only too few are refused. The index is in range
    // because Invoke sends only kAdd to kCount here.
    if (a.Count() < kArity[id - kAdd]) return DISP_E_BADPARAMCOUNT;
    switch (id) {
        case kAdd: return Add(a.Str(0), a.Long(1), a.Long(2));
        case kRemoveAt: return RemoveAt(a.Long(0));
        case kRemoveAll: return RemoveAll();
        case kInsertAt: return InsertAt(a.Long(0), a.Str(1), a.Long(2), a.Long(3));
        case kMoveAt: return MoveAt(a.Long(0), a.Long(1));
        case kCopyActiveList: {
            // Holds the other object until the copy is done, since From returns a borrowed
            // pointer.
            com::DispPtr other = a.Obj(0);
            CMeasureCond* cond = From(other.Get());
            return cond ? CopyActiveList(*cond) : E_INVALIDARG;
        }
        case kItem: {
            MeasureSpot spot;
            const HRESULT hr = Item(a.Long(0), &spot);
            if (FAILED(hr)) return hr;
            com::Ptr<CMeasureDispSpotData> data = CMeasureDispSpotData::Make(spot);
            if (!data) return E_OUTOFMEMORY;
            return core::SetResultDispatch(r, data->Dispatch());
        }
        default: return core::SetResultI4(r, Count());
    }
}

HRESULT CMeasureCond::InvokeValue(DISPID id, WORD wFlags, core::DispArgs& a, VARIANT* r) {
    if (id < kAllDistance || id > kAreaUnit) return DISP_E_MEMBERNOTFOUND;
    // A call that carries both write and read flags is treated as a write.
    const bool write = IsWrite(wFlags);
    if (!write && !IsRead(wFlags)) return E_FAIL;
    if (write) {
        if (id == kExistSpot || id == kAreaDistace || id == kArea) return DISP_E_MEMBERNOTFOUND;
        if (a.Count() < 1) return DISP_E_BADPARAMCOUNT;
        // Writes to these two computed totals succeed without effect, whereas the three computed
        // members above refuse them.
        if (id == kAllDistance || id == kTime) return S_OK;
        if (id == kDistanceUnit || id == kAreaUnit) {
            std::u16string name;
            const HRESULT hr = a.ConvertedStr(0, &name);
            if (FAILED(hr)) return hr;
            if (id == kDistanceUnit) SetDistanceUnit(name);
            else SetAreaUnit(name);
            return S_OK;
        }
        int32_t v = 0;
        const HRESULT hr = a.ConvertedLong(0, &v);
        if (FAILED(hr)) return hr;
        // The value is converted before anything is stored, so a failed conversion leaves the
        // settings unchanged. ActiveNo takes any number; the list operations check it when they
        // run.
        if (id == kDisArea) disArea_ = v;
        else if (id == kSpeed) speed_ = v;
        else activeNo_ = v;
        return S_OK;
    }
    switch (id) {
        case kAllDistance: return core::SetResult(r, com::Variant(AllDistance()));
        case kTime: return core::SetResult(r, com::Variant(Time()));
        case kDisArea: return core::SetResultI4(r, disArea_);
        case kDistanceUnit: return core::SetResultStr(r, distanceUnit_);
        case kSpeed: return core::SetResultI4(r, speed_);
        case kActiveNo: return core::SetResultI4(r, activeNo_);
        case kExistSpot: return core::SetResult(r, com::Variant(ExistSpot()));
        case kAreaDistace: return core::SetResult(r, com::Variant(AreaDistance()));
        case kArea: return core::SetResult(r, com::Variant(Area()));
        default: return core::SetResultStr(r, areaUnit_);
    }
}

}  // namespace vlnmeasure
