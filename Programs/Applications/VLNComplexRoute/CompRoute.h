// The door-to-door search and its result: the status that says which leg is missing, the
// loader that puts the route together from the rail and road loaders' caches, the package of
// the three legs with one combined guidance list and one combined travel cursor.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Programs/Applications/VLNComplexRoute/CompRouteCond.h"
#include "Programs/Applications/VLNComplexRoute/RailCond.h"
#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// The combined list over leg 1, the rail journey and leg 2 (each at least one entry): Count =
// L1 + R + L2 - 2; the departure station is index L1 - 1, the arrival station L1 + R - 2.
// Script names (ids 1000 + row): Count, Item(i) (a null object outside the list), TotalToll,
// TotalTime, TotalDistance.
class CCompRouteDisp : public core::IDispatchNoTIImpl<CCompRouteDisp> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CCompRouteDisp>* GetDispatchEntries();
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // Joins the lists (changing the rail and leg 2 entries as the combined list shows them);
    // null when a list is empty.
    static com::Ptr<CCompRouteDisp> Make(vlnroute::CRouteDisp* leg1, CRailDisp* rail, vlnroute::CRouteDisp* leg2);

    int32_t Count() const { return l1_ + r_ + l2_ - 2; }
    int32_t L1() const { return l1_; }
    int32_t R() const { return r_; }
    int32_t L2() const { return l2_; }
    // The item at a combined index (no reference added), or null.
    IDispatch* Item(int32_t index) const;
    int32_t TotalToll() const { return totalToll_; }
    int32_t TotalTime() const { return totalTime_; }
    int32_t TotalDistance() const { return totalDistance_; }

    HRESULT GetCount(DISPPARAMS* p, VARIANT* r);
    HRESULT GetItem(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalToll(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalTime(DISPPARAMS* p, VARIANT* r);
    HRESULT GetTotalDistance(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteDisp() = default;
    virtual ~CCompRouteDisp() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<vlnroute::CRouteDisp> leg1_;
    com::Ptr<CRailDisp> rail_;
    com::Ptr<vlnroute::CRouteDisp> leg2_;
    int32_t l1_ = 0, r_ = 0, l2_ = 0;
    int32_t totalToll_ = 0, totalTime_ = 0, totalDistance_ = 0;
};

// The combined travel cursor. Script names (ids 1000 + row): MoveNextPos, Longitude, Latitude,
// LeadIndex, MoveDistance, IconIndex, SetPosByLeadIdx, SetStatus, SetSpeed, TotalDistance,
// NeedRedraw. Before a usable SetSpeed it stays on the first entry.
class CCompRouteScroll : public core::IDispatchNoTIImpl<CCompRouteScroll> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CCompRouteScroll>* GetDispatchEntries();

    static com::Ptr<CCompRouteScroll> Make(vlnroute::CRouteScroll* leg1, CRailScroll* rail,
                                           vlnroute::CRouteScroll* leg2, const CCompRouteDisp& list,
                                           int32_t railTotalDistance);

    void SetSpeed(int32_t factor, int32_t interval);
    int32_t MoveNextPos(int64_t delta);
    void SetPosByLeadIdx(int32_t index);
    bool NeedRedraw();
    // Whether the rail line is hidden now (drive-along in the rail part, blink phase 1).
    bool RailHidden() const;
    int32_t Position() const { return position_; }
    int32_t LeadIndex() const { return leadIndex_; }
    int32_t Longitude() const { return longitude_; }
    int32_t Latitude() const { return latitude_; }
    int32_t P1() const { return p1_; }
    int32_t P2() const { return p2_; }
    int32_t P3() const { return p3_; }
    int32_t MoveDistance() const;
    int32_t TotalDistance() const;
    int32_t Status() const { return status_; }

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
    HRESULT GetNeedRedraw(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteScroll() = default;
    virtual ~CCompRouteScroll() = default;
    template <class, class>
    friend class com::Object;

private:
    bool HasSpeed() const { return factor_ > 0 && interval_ > 0; }
    void Place(int32_t p);
    // -1 outside the rail part or without a blink step, else the phase 0 or 1.
    int32_t BlinkPhase() const;

    com::Ptr<vlnroute::CRouteScroll> leg1_;
    com::Ptr<CRailScroll> rail_;
    com::Ptr<vlnroute::CRouteScroll> leg2_;
    int32_t l1_ = 0, r_ = 0, l2_ = 0;
    int32_t position_ = 0;
    int32_t longitude_ = 0, latitude_ = 0, leadIndex_ = 0, iconIndex_ = 0;
    int32_t prevLongitude_ = 0, prevLatitude_ = 0;
    int32_t status_ = 0;
    int32_t factor_ = 0, interval_ = 0;
    int32_t p1_ = 0, p2_ = 0, p3_ = 0;
    int32_t leg1Total_ = 0, railTotal_ = 0, leg2Total_ = 0;
    int32_t lastBlink_ = -1;
};

// The three legs and their combined list and cursor. Script names (ids 1000 + row):
// ScrollCtrl, DispList, Condition.
class CCompRoutePackage : public core::IDispatchNoTIImpl<CCompRoutePackage> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CCompRoutePackage>* GetDispatchEntries();
    static com::Ptr<CCompRoutePackage> Make();
    static CCompRoutePackage* From(IDispatch* object);

    // Builds the legs from the answers and finishes the package: 0, or negative (a leg that
    // does not build, a journey CandNumber that the rail answer does not have).
    int Build(const CCompRouteCond& cond, const CRailCond& railCond, vlnroute::CRouteCond* startCond,
              vlnroute::CRouteCond* endCond, IStream* rail, IStream* start, IStream* end);

    // Keeps the legs and joins journey CandNumber of the rail package to the road legs: 0, or
    // negative when the journey is not there or a list is empty.
    int Finish(const CCompRouteCond& cond, CRailPackage* rail, vlnroute::CRoutePackage* leg1,
               vlnroute::CRoutePackage* leg2);

    CCompRouteCond* Condition() const { return cond_.Get(); }
    CRailPackage* Rail() const { return rail_.Get(); }
    vlnroute::CRoutePackage* Leg1() const { return leg1_.Get(); }
    vlnroute::CRoutePackage* Leg2() const { return leg2_.Get(); }
    CCompRouteDisp* DispList() const { return disp_.Get(); }
    CCompRouteScroll* Scroll() const { return scroll_.Get(); }
    int32_t Journey() const { return journey_; }

    HRESULT GetScrollCtrl(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCondition(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRoutePackage() = default;
    virtual ~CCompRoutePackage() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<CCompRouteCond> cond_;
    com::Ptr<CRailPackage> rail_;
    com::Ptr<vlnroute::CRoutePackage> leg1_;
    com::Ptr<vlnroute::CRoutePackage> leg2_;
    com::Ptr<CCompRouteDisp> disp_;
    com::Ptr<CCompRouteScroll> scroll_;
    int32_t journey_ = 0;
};

inline constexpr int32_t kMissingLeg1 = 1;
inline constexpr int32_t kMissingLeg2 = 2;
inline constexpr int32_t kMissingRail = 4;

// What a search found. Script names by index: "$" (0), Status, StartRouteCond, EndRouteCond,
// Result, RailCond (1 to 5); read-only; an object not set reads as a null object.
class CCompRouteStatus : public core::CDispatchImpl<CCompRouteStatus, core::DispatchRules{core::NameRule::kWithCase, E_FAIL, false}> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static std::span<const core::DispRow<CCompRouteStatus>> DispRows();
    static com::Ptr<CCompRouteStatus> Make();

    int32_t status = -1;
    com::Ptr<vlnroute::CRouteCond> startCond;
    com::Ptr<vlnroute::CRouteCond> endCond;
    com::Ptr<CCompRoutePackage> result;
    com::Ptr<CRailCond> railCond;

    HRESULT Placeholder(core::DispArgs& a, VARIANT* r);
    HRESULT GetStatus(core::DispArgs& a, VARIANT* r);
    HRESULT GetStartRouteCond(core::DispArgs& a, VARIANT* r);
    HRESULT GetEndRouteCond(core::DispArgs& a, VARIANT* r);
    HRESULT GetResult(core::DispArgs& a, VARIANT* r);
    HRESULT GetRailCond(core::DispArgs& a, VARIANT* r);

protected:
    CCompRouteStatus() = default;
    virtual ~CCompRouteStatus() = default;
    template <class, class>
    friend class com::Object;
};

// The door-to-door search. Script name: Search(condition) (1000), answering a status.
class CCompRouteLoader : public core::IDispatchNoTIImpl<CCompRouteLoader> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CCompRouteLoader>* GetDispatchEntries();
    static com::Ptr<CCompRouteLoader> Make(CRailLoader* rail, vlnroute::CRouteLoader* road);

    void SetFrame(IDispatch* frame) { frame_ = frame; }
    // S_OK and the status; E_INVALIDARG for a condition of fewer than two points or a journey
    // the rail answer does not have; E_FAIL when all parts are there but do not build.
    HRESULT Search(IDispatch* condition, com::Ptr<CCompRouteStatus>* status);
    HRESULT ScriptSearch(DISPPARAMS* p, VARIANT* r);

protected:
    CCompRouteLoader() = default;
    virtual ~CCompRouteLoader() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<CRailLoader> rail_;
    com::Ptr<vlnroute::CRouteLoader> road_;
    com::DispPtr frame_;
};

// A road-leg condition with the door-to-door condition's words and no points.
com::Ptr<vlnroute::CRouteCond> MakeLegCond(const CCompRouteCond& cond);
// The rail condition of a door-to-door condition.
com::Ptr<CRailCond> MakeRailCond(const CCompRouteCond& cond);

}  // namespace vlncomproute
