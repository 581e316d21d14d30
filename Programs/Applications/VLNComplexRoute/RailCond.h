// The rail condition: the day, the departure and arrival station names and the number of
// journeys asked of the rail service. Script names by row index (names with case): "$" (0,
// found, never served), Day, From, To, RailCount.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/Dispatch.h"

namespace vlncomproute {

inline constexpr core::DispatchRules kIndexRules{core::NameRule::kWithCase, DISP_E_MEMBERNOTFOUND,
                                                 false};

class CRailCond : public core::CDispatchImpl<CRailCond, kIndexRules> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CRailCond>> DispRows();

    static com::Ptr<CRailCond> Make();
    // Our own condition behind a dispatch pointer, or null (no reference added).
    static CRailCond* From(IDispatch* object);

    com::Ptr<CRailCond> Clone() const;
    bool IsEqual(const CRailCond& other) const {
        return day == other.day && from == other.from && to == other.to &&
               railCount == other.railCount;
    }
    // Year, month and day read from Day as "%d/%d/%d"; missing fields stay 0.
    void ReadDay(int32_t* year, int32_t* month, int32_t* day) const;

    std::u16string day;
    std::u16string from;
    std::u16string to;
    int32_t railCount = 0;

    HRESULT Placeholder(core::DispArgs& a, VARIANT* r);
    HRESULT GetDay(core::DispArgs& a, VARIANT* r);
    HRESULT PutDay(core::DispArgs& a, VARIANT* r);
    HRESULT GetFrom(core::DispArgs& a, VARIANT* r);
    HRESULT PutFrom(core::DispArgs& a, VARIANT* r);
    HRESULT GetTo(core::DispArgs& a, VARIANT* r);
    HRESULT PutTo(core::DispArgs& a, VARIANT* r);
    HRESULT GetRailCount(core::DispArgs& a, VARIANT* r);
    HRESULT PutRailCount(core::DispArgs& a, VARIANT* r);

protected:
    CRailCond() = default;
    virtual ~CRailCond() = default;
    template <class, class>
    friend class com::Object;
};

}  // namespace vlncomproute
