// The drive-along travel of a route result: a travel position as metres from the start, turned
// into a map position on the route line, the guidance entry reached and a heading in 36 steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Dispatch.h"

namespace vlnroute {

class RouteAnswer;

// Script names (ids 1000 + row): MoveNextPos(step), Longitude, Latitude, LeadIndex,
// MoveDistance, IconIndex, SetPosByLeadIdx(index), SetStatus(status), SetSpeed(a, b),
// TotalDistance. Distances are summed in 64 bits; a route of one point reports that point, and
// MoveNextPos answers 1 (the goal) there.
class CRouteScroll : public core::IDispatchNoTIImpl<CRouteScroll> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRouteScroll>* GetDispatchEntries();

    static com::Ptr<CRouteScroll> Make();
    // Binds the answer of the package. The scroll shares it, so a layer or script that keeps
    // the scroll after the package has gone still reads a whole answer.
    void Bind(std::shared_ptr<const RouteAnswer> answer) { answer_ = std::move(answer); }

    // 0 moved, 1 reached the goal, 2 reached the start.
    int32_t MoveNextPos(int32_t step);
    void SetPosByLeadIdx(int32_t index);
    int32_t TotalDistance() const;

    // What the result layer reads when it draws (on the GUI or the printing thread).
    struct Position {
        int32_t longitude = 0, latitude = 0, iconIndex = 0, status = 0;
    };
    Position Current() const;
    int32_t Status() const { return status_.load(); }
    void SetStatus(int32_t status) { status_.store(status); }
    int32_t LeadIndex() const { return leadIndex_; }
    int32_t MoveDistance() const { return moveDistance_; }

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
    CRouteScroll() = default;
    virtual ~CRouteScroll() = default;
    template <class, class>
    friend class com::Object;

private:
    void PlaceAt(int32_t d);

    std::shared_ptr<const RouteAnswer> answer_;
    int32_t moveDistance_ = 0;
    int32_t leadIndex_ = 0;
    std::atomic<int32_t> longitude_{0};
    std::atomic<int32_t> latitude_{0};
    std::atomic<int32_t> iconIndex_{0};
    std::atomic<int32_t> status_{0};
    int32_t speed1_ = 0;
    int32_t speed2_ = 0;
};

// The heading index (0 to 35) of a segment from a to b.
int32_t HeadingIndex(int32_t dLongitude, int32_t dLatitude);

}  // namespace vlnroute
