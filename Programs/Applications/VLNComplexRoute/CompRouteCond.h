// The door-to-door condition: start and goal (points with their chosen stations), the road
// words, the travel day, the number of rail journeys and the one to use, the station radius.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dispatch.h"

namespace vlncomproute {

// A route point with its station. Script names: "$" (0), Name, Longitude, Latitude (1 to 3),
// then "$" (100), StationName, StationLongitude, StationLatitude (101 to 103), all read-only.
class CDispSpotWithStation : public core::CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    static com::Ptr<CDispSpotWithStation> Make(std::u16string name, int32_t longitude, int32_t latitude);

    std::u16string name;
    int32_t longitude = 0;
    int32_t latitude = 0;
    std::u16string stationName;
    int32_t stationLongitude = 0;
    int32_t stationLatitude = 0;
    int16_t stationOK = 0;

protected:
    CDispSpotWithStation() = default;
    virtual ~CDispSpotWithStation() = default;
    template <class, class>
    friend class com::Object;
};

// Script names: the point list Add, RemoveAt, RemoveAll, InsertAt, MoveAt, Item, Count (ids
// 1000 + row), then by index "$" (0), Calc, Cond, Hw, Way, Fr, Rest, Day, From, To, RailCount,
// CandNumber, FromLon, FromLat, ToLon, ToLat, Radius, FromOK, ToOK (1 to 18). From, FromLon,
// FromLat, FromOK live in point 0, the To names in point 1; without that point they read
// empty or 0 and a put is ignored.
class CCompRouteCond : public core::IDispatchNoTIImpl<CCompRouteCond> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CCompRouteCond>* GetDispatchEntries();
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* e, UINT* a) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    static com::Ptr<CCompRouteCond> Make();
    static CCompRouteCond* From(IDispatch* object);
    com::Ptr<CCompRouteCond> Clone() const;

    bool AddPoint(std::u16string name, int32_t longitude, int32_t latitude);
    bool InsertPoint(int32_t index, std::u16string name, int32_t longitude, int32_t latitude);
    bool RemovePoint(int32_t index);
    bool MovePoint(int32_t from, int32_t to);
    int32_t Count() const { return static_cast<int32_t>(points_.size()); }
    CDispSpotWithStation* Point(int32_t index) const;

    std::u16string calc = u"normal";
    std::u16string cond = u"normal";
    std::u16string hw = u"default";
    std::u16string way = u"car";
    std::u16string fr = u"default";
    std::u16string rest = u"unuse";
    std::u16string day;
    int32_t railCount = 1;
    int32_t candNumber = 0;
    int32_t radius = 0;

    HRESULT ScriptAdd(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptRemoveAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptRemoveAll(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptInsertAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptMoveAt(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptItem(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptCount(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteCond() = default;
    virtual ~CCompRouteCond() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT InvokeOwn(DISPID id, WORD flags, DISPPARAMS* p, VARIANT* r);
    std::vector<com::Ptr<CDispSpotWithStation>> points_;
};

}  // namespace vlncomproute
