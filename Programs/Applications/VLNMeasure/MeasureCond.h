// Measuring conditions: three spot lists with distance and area units, a speed and the totals
// the measuring page shows. Positions are in 1/256 arc-second on the Tokyo datum.
//
// Scripts reach a condition by two name tables: the list operations (DISPID 1000 + row) and,
// when those do not know a name, the totals and settings (DISPID = place, 0 to 10). A spot
// read through Item is an object of its own with the names "Name" ... "Direction".
//
// Bad arguments are refused, not trusted: positions outside the active list, list operations
// while ActiveNo is outside 0 to 2 and a condition that is not a measuring condition answer
// E_INVALIDARG and change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Dispatch.h"

namespace vlnmeasure {

inline constexpr int32_t kListCount = 3;

// One spot of a list.
struct MeasureSpot {
    std::u16string name;
    int32_t longitude = 0;
    int32_t latitude = 0;
    double distance = 0.0;   // metres from the previous spot of its list; 0 for the first
    int32_t direction = 0;   // 1 to 16 from the previous spot; 0 for the first
};

// The factor of a distance unit ("m", "km", "里", "フィート", "ヤード", "マイル") or an area
// unit ("㎡", "k㎡", "ha", "坪"); false for a name that is not in the table.
bool DistanceUnitFactor(std::u16string_view name, double* factor);
bool AreaUnitFactor(std::u16string_view name, double* factor);

// The 16-way bearing class of a position difference: 1 east, 5 north, 9 west, 13 south, each
// class 22.5 degrees wide, starting 5 degrees before its nominal direction.
int32_t BearingClass(int32_t deltaLongitude, int32_t deltaLatitude);

// Area in square metres of the polygon of the positions (closed back to its first), projected
// to a local plane on the Bessel ellipsoid whose reference point is the mean of the positions;
// 0 for fewer than 3.
double PolygonArea(const std::vector<MeasureSpot>& spots);

// A spot handed to scripts (read only): "$", "Name", "Longitude", "Latitude", "Distance",
// "Direction" are DISPIDs 0 to 5; DISPID 0 and anything above 5 are not found; only reads are
// served (anything else E_FAIL).
class CMeasureDispSpotData : public core::CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static com::Ptr<CMeasureDispSpotData> Make(const MeasureSpot& spot);

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    const MeasureSpot& Spot() const { return spot_; }

protected:
    CMeasureDispSpotData() = default;
    virtual ~CMeasureDispSpotData() = default;
    template <class, class>
    friend class com::Object;

private:
    MeasureSpot spot_;
};

class CMeasureCond : public core::CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static com::Ptr<CMeasureCond> Make();
    // The condition behind a script object; null for anything else.
    static CMeasureCond* From(IDispatch* object);

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // The list operations on the active list.
    HRESULT Add(std::u16string_view name, int32_t longitude, int32_t latitude);
    HRESULT RemoveAt(int32_t n);
    HRESULT RemoveAll();
    HRESULT InsertAt(int32_t n, std::u16string_view name, int32_t longitude, int32_t latitude);
    HRESULT MoveAt(int32_t from, int32_t to);
    HRESULT CopyActiveList(const CMeasureCond& other);
    // A copy of spot n with its distance in the distance unit.
    HRESULT Item(int32_t n, MeasureSpot* out) const;
    int32_t Count() const;

    // Totals of the active list.
    double AllDistance() const;
    double Time() const;
    double AreaDistance() const;
    double Area() const;
    bool ExistSpot() const;

    void SetDistanceUnit(std::u16string_view name);
    void SetAreaUnit(std::u16string_view name);
    const std::u16string& DistanceUnit() const { return distanceUnit_; }
    const std::u16string& AreaUnit() const { return areaUnit_; }
    double DistanceFactor() const { return distanceFactor_; }
    double AreaFactor() const { return areaFactor_; }
    int32_t Speed() const { return speed_; }
    void SetSpeed(int32_t v) { speed_ = v; }
    int32_t ActiveNo() const { return activeNo_; }
    void SetActiveNo(int32_t v) { activeNo_ = v; }
    int32_t DisArea() const { return disArea_; }
    void SetDisArea(int32_t v) { disArea_ = v; }

    // A list by number (0 to 2); an empty list for other numbers.
    const std::vector<MeasureSpot>& List(int32_t n) const;

protected:
    CMeasureCond() = default;
    virtual ~CMeasureCond() = default;
    template <class, class>
    friend class com::Object;

private:
    bool ActiveValid() const { return activeNo_ >= 0 && activeNo_ < kListCount; }
    std::vector<MeasureSpot>& Active() { return lists_[static_cast<size_t>(activeNo_)]; }
    const std::vector<MeasureSpot>& Active() const;
    // Appends a spot with its distance and direction from the last one.
    static void Append(std::vector<MeasureSpot>* list, std::u16string_view name,
                       int32_t longitude, int32_t latitude);
    static std::vector<MeasureSpot> Rebuild(const std::vector<MeasureSpot>& spots);
    double SumMetres() const;
    HRESULT InvokeTable(DISPID id, WORD flags, core::DispArgs& args, VARIANT* result);
    HRESULT InvokeValue(DISPID id, WORD flags, core::DispArgs& args, VARIANT* result);

    std::array<std::vector<MeasureSpot>, kListCount> lists_;
    int32_t activeNo_ = 0;
    int32_t disArea_ = 0;
    std::u16string distanceUnit_;
    std::u16string areaUnit_;
    double distanceFactor_ = 1.0;
    double areaFactor_ = 1.0;
    int32_t speed_ = 0;
};

}  // namespace vlnmeasure
