// Route conditions and their points: what the route pages edit and what a route search is asked
// for. A condition holds the ordered route points (start, via points, goal) and the option words
// and speeds of the search; one point is a CDispSpotData. Both are script objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dispatch.h"

namespace vlnroute {

// One route point: a name and a position in 1/256 arc-second, fixed when it is made. Scripts
// read Name, Longitude and Latitude.
class CDispSpotData : public core::CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }

    // A new point with one reference held by the answer (null when out of memory).
    static com::Ptr<CDispSpotData> Make(std::u16string name, int32_t longitude, int32_t latitude);

    const std::u16string& Name() const { return name_; }
    int32_t Longitude() const { return longitude_; }
    int32_t Latitude() const { return latitude_; }
    // Same name (code unit by code unit) and same position.
    bool IsEqual(const CDispSpotData& other) const;

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

protected:
    CDispSpotData(std::u16string name, int32_t longitude, int32_t latitude)
        : name_(std::move(name)), longitude_(longitude), latitude_(latitude) {}
    virtual ~CDispSpotData() = default;
    template <class, class>
    friend class com::Object;

private:
    std::u16string name_;
    int32_t longitude_;
    int32_t latitude_;
};

// The option words and speeds of a condition, in the order of the condition's own table.
struct RouteOptions {
    std::u16string calc = u"normal";
    std::u16string cond = u"normal";
    std::u16string hw = u"default";
    std::u16string way = u"car";
    std::u16string fr = u"default";
    std::u16string rest = u"use";
    std::u16string startTime;
    std::u16string carge = u"compact-car";
    int32_t speedWalk = 3;
    int32_t speedBicycle = 10;
    int32_t speedCar = 30;
    int32_t speedCarfast = 80;
    // A road leg of a door-to-door route: only the six words Calc to Rest have script names,
    // the query carries no start time and the speeds come from the fixed table by Way.
    bool roadLeg = false;
    bool operator==(const RouteOptions&) const = default;
};

// Script names: Add, RemoveAt, RemoveAll, InsertAt, MoveAt, Item, Count (ids 1000 + row), then
// the options Calc, Cond, Hw, Way, Fr, Rest, StartTime, Carge, SpeedWalk, SpeedBicycle,
// SpeedCar, SpeedCarfast (ids 1 to 12; row 0 "$" is found but answers nothing). An index outside
// the list answers E_INVALIDARG and changes nothing; arguments of another type are converted,
// and one that cannot be answers DISP_E_TYPEMISMATCH.
class CRouteCond : public core::IDispatchNoTIImpl<CRouteCond> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRouteCond>* GetDispatchEntries();

    static com::Ptr<CRouteCond> Make();
    // The condition behind a script object, or null when the object is not a condition of ours.
    static CRouteCond* From(IDispatch* object);

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* e,
                   UINT* a) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // The bodies of the script methods.
    bool AddPoint(std::u16string name, int32_t longitude, int32_t latitude);
    bool InsertPoint(int32_t index, std::u16string name, int32_t longitude, int32_t latitude);
    bool RemovePoint(int32_t index);
    bool MovePoint(int32_t from, int32_t to);
    void RemoveAllPoints();

    int32_t Count() const { return static_cast<int32_t>(points_.size()); }
    const CDispSpotData* Point(int32_t index) const;
    const RouteOptions& Options() const { return options_; }
    RouteOptions& Options() { return options_; }

    // The cache key comparison: same points (names and positions) and same options.
    bool IsEqual(const CRouteCond& other) const;
    // A new condition with new points of the same values and the same options.
    com::Ptr<CRouteCond> Clone() const;

    // Script handlers.
    HRESULT ScriptAdd(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptRemoveAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptRemoveAll(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptInsertAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptMoveAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptItem(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptCount(DISPPARAMS* p, VARIANT* r);

protected:
    CRouteCond() = default;
    virtual ~CRouteCond() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT InvokeOption(DISPID id, WORD flags, DISPPARAMS* p, VARIANT* r);

    std::vector<com::Ptr<CDispSpotData>> points_;
    RouteOptions options_;
};

}  // namespace vlnroute
