// The answer of one rail search for the pages: up to five journeys, each with its guidance
// list and travel cursor, the condition searched and the answer as received (kept for saving).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNComplexRoute/RailCond.h"
#include "Programs/Applications/VLNComplexRoute/RailDisp.h"
#include "core/Dispatch.h"

namespace vlncomproute {

// Script names (ids 1000 + row): ScrollCtrl(i), DispList(i), Condition, ResultCount. An index
// outside the journeys answers E_INVALIDARG.
class CRailPackage : public core::IDispatchNoTIImpl<CRailPackage> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRailPackage>* GetDispatchEntries();
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    static com::Ptr<CRailPackage> Make();
    // Our own package behind a dispatch pointer, or null (no reference added).
    static CRailPackage* From(IDispatch* object);

    // Reads the answer (the whole stream) and makes the journeys: 0, the parser's negative
    // code, or E_OUTOFMEMORY's stand-in -100 when an object cannot be made. The condition is
    // copied. Only once per package.
    int Build(const CRailCond& cond, IStream* stream);

    int32_t ResultCount() const { return static_cast<int32_t>(journeys_.size()); }
    const RailJourney* Journey(int32_t index) const;
    CRailDisp* DispList(int32_t index) const;
    CRailScroll* Scroll(int32_t index) const;
    const CRailCond* Condition() const { return cond_.Get(); }
    // The answer as received.
    const std::string& Answer() const { return answer_; }
    IStream* Stream() const { return stream_.Get(); }

    HRESULT GetScrollCtrl(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCondition(DISPPARAMS* p, VARIANT* r);
    HRESULT GetResultCount(DISPPARAMS* p, VARIANT* r);

protected:
    CRailPackage() = default;
    virtual ~CRailPackage() = default;
    template <class, class>
    friend class com::Object;

private:
    com::Ptr<CRailCond> cond_;
    com::Ptr<IStream> stream_;
    std::string answer_;
    std::vector<std::shared_ptr<const RailJourney>> journeys_;
    std::array<com::Ptr<CRailDisp>, kMaxRailJourneys> disp_;
    std::array<com::Ptr<CRailScroll>, kMaxRailJourneys> scroll_;
};

// The whole of a stream from its start (the position is put back to the start afterwards);
// false when it cannot be read.
bool ReadWholeStream(IStream* stream, std::string* bytes);

inline constexpr int kRailNoMemory = -100;

}  // namespace vlncomproute
