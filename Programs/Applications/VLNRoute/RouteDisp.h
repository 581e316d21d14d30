// The display list: one entry per guidance point of a route answer (start, via points, goal and
// every point with a guidance instruction) with the running totals the result pages show.
// Read-only for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Dispatch.h"

namespace vlnroute {

class RouteAnswer;

// One entry. Script names (ids by row): "$" (0, found, never served), Kind, Longitude, Latitude,
// Type, Distance, SumDistance, Name, Lead, PartToll, Time, PartTime, PartTimeEndPt, SumTime.
class CRouteDispItem : public core::CDispatchBase {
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

    int32_t longitude = -1;
    int32_t latitude = -1;
    int32_t type = -1;
    int32_t distance = -1;
    int32_t sumDistance = -1;
    std::u16string name;
    std::u16string lead;
    int32_t partToll = -1;
    int32_t time = -1;
    int32_t partTime = -1;
    int32_t partTimeEndPt = -1;
    int32_t sumTime = -1;

protected:
    CRouteDispItem() = default;
    virtual ~CRouteDispItem() = default;
    template <class, class>
    friend class com::Object;
};

// The list. Script names (ids 1000 + row): Count, Item(index), TotalToll, TotalTime,
// TotalDistance. Item outside 0 to Count - 1 answers E_FAIL.
class CRouteDisp : public core::IDispatchNoTIImpl<CRouteDisp> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRouteDisp>* GetDispatchEntries();
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    static com::Ptr<CRouteDisp> Make();
    // Fills the list from a parsed answer (once, on a new list).
    bool Build(const RouteAnswer& answer);

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const CRouteDispItem* Entry(int32_t index) const;
    int32_t TotalToll() const { return totalToll_; }
    int32_t TotalTime() const { return totalTime_; }
    int32_t TotalDistance() const { return totalDistance_; }

    HRESULT GetCount(DISPPARAMS* p, VARIANT* r);
    HRESULT GetItem(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalToll(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalTime(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalDistance(DISPPARAMS* p, VARIANT* r);

protected:
    CRouteDisp() = default;
    virtual ~CRouteDisp() = default;
    template <class, class>
    friend class com::Object;

private:
    std::vector<com::Ptr<CRouteDispItem>> entries_;
    int32_t totalToll_ = 0;
    int32_t totalTime_ = 0;
    int32_t totalDistance_ = 0;
};

}  // namespace vlnroute
