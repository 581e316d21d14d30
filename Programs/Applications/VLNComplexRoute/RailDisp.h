// A rail journey for the pages: its guidance list (one read-only item per station) and the
// travel cursor that the drive-along moves from station to station.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNComplexRoute/RailCond.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// One station of a journey. Script names by row index (names with case): "$" (0), Kind,
// Longitude, Latitude, Type, Distance, SumDistance, Name, Time, PartTime, PartTimeEndPt,
// KukanFare, KukanFareEndPt, KukanFareDiv, RosenName, ExFare, AirFare, KukanExFareEndPt,
// KukanExFareDiv, SumTime. -1 and empty texts read as VT_EMPTY; ExFare and AirFare are
// containers of items with Name and Fare. Every put answers E_FAIL.
class CRailDispItem : public core::CDispatchBase {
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

    static com::Ptr<CRailDispItem> Make(const RailEntry& entry);
    const RailEntry& Entry() const { return entry_; }
    // The combined door-to-door list joins the stations to the road legs.
    RailEntry& MutableEntry() { return entry_; }

protected:
    CRailDispItem() = default;
    virtual ~CRailDispItem() = default;
    template <class, class>
    friend class com::Object;

private:
    RailEntry entry_;
};

// The guidance list. Script names (ids 1000 + row): Count, Item(index), TotalTime.
class CRailDisp : public core::IDispatchNoTIImpl<CRailDisp> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRailDisp>* GetDispatchEntries();
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    static com::Ptr<CRailDisp> Make(const RailJourney& journey);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const CRailDispItem* Item(int32_t index) const;
    int32_t TotalTime() const { return totalTime_; }

    HRESULT GetCount(DISPPARAMS* p, VARIANT* r);
    HRESULT GetItem(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalTime(DISPPARAMS* p, VARIANT* r);

protected:
    CRailDisp() = default;
    virtual ~CRailDisp() = default;
    template <class, class>
    friend class com::Object;

private:
    std::vector<com::Ptr<CRailDispItem>> items_;
    int32_t totalTime_ = 0;
};

// The travel cursor over one journey's stations. Script names (ids 1000 + row): MoveNextPos,
// Longitude, Latitude, LeadIndex, MoveDistance, IconIndex, SetPosByLeadIdx, SetStatus,
// SetSpeed, TotalDistance. A cursor without a positive speed factor and interval stays on the
// first station.
class CRailScroll : public core::IDispatchNoTIImpl<CRailScroll> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRailScroll>* GetDispatchEntries();

    // The journey is shared with the package that made the cursor.
    static com::Ptr<CRailScroll> Make(std::shared_ptr<const RailJourney> journey);

    // 0 moved, 1 reached or passed the end, 2 before the first station.
    int32_t MoveNextPos(int64_t delta);
    void SetPosByLeadIdx(int64_t index);
    void SetSpeed(int32_t factor, int32_t interval);
    int32_t LeadIndex() const { return leadIndex_; }
    int32_t Longitude() const { return longitude_; }
    int32_t Latitude() const { return latitude_; }
    int32_t Position() const { return position_; }
    int32_t EndPosition() const { return end_; }

    HRESULT ScriptMoveNextPos(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLongitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLatitude(DISPPARAMS* p, VARIANT* r);
    HRESULT GetLeadIndex(DISPPARAMS* p, VARIANT* r);
    HRESULT GetMoveDistance(DISPPARAMS* p, VARIANT* r);
    HRESULT GetIconIndex(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetPosByLeadIdx(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetStatus(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptSetSpeed(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalDistance(DISPPARAMS* p, VARIANT* r);

protected:
    CRailScroll() = default;
    virtual ~CRailScroll() = default;
    template <class, class>
    friend class com::Object;

private:
    int64_t Step() const;
    void SetPos(int64_t p);

    std::shared_ptr<const RailJourney> journey_;
    int32_t position_ = 0;
    int32_t leadIndex_ = 0;
    int32_t longitude_ = 0;
    int32_t latitude_ = 0;
    int32_t status_ = 0;
    int32_t factor_ = 0;
    int32_t interval_ = 0;
    int32_t end_ = 0;
};

}  // namespace vlncomproute
