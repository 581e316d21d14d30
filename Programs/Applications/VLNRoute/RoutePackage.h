// One route result: the searched condition, the server's answer as received and parsed, its
// display list and its drive-along travel object.
#pragma once

#include <cstdint>
#include <memory>

#include "Programs/Applications/VLNRoute/RouteAnswer.h"
#include "Programs/Applications/VLNRoute/RouteDisp.h"
#include "Programs/Applications/VLNRoute/RouteScroll.h"
#include "core/Dispatch.h"

namespace vlnroute {

// Script names (ids 1000 + row, read-only): ScrollCtrl, DispList, Condition.
class CRoutePackage : public core::IDispatchNoTIImpl<CRoutePackage> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CRoutePackage>* GetDispatchEntries();

    static com::Ptr<CRoutePackage> Make();
    // The package behind a script object, or null when it is not a package of ours.
    static CRoutePackage* From(IDispatch* object);

    // Loads an answer: 0 parsed, 1 no stream given (the package keeps only the condition), else
    // the parser's result (-1 to -4; code receives the server's error code for -3).
    int LoadAnswer(IDispatch* condition, IStream* stream, int32_t* code);

    const RouteAnswer& Answer() const { return *answer_; }
    CRouteDisp* DispList() const { return dispList_.Get(); }
    CRouteScroll* ScrollCtrl() const { return scroll_.Get(); }
    IDispatch* Condition() const { return condition_.Get(); }
    IStream* AnswerStream() const { return stream_.Get(); }

    HRESULT GetScrollCtrl(DISPPARAMS* p, VARIANT* r);
    HRESULT GetDispList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCondition(DISPPARAMS* p, VARIANT* r);

protected:
    CRoutePackage() = default;
    virtual ~CRoutePackage() = default;
    template <class, class>
    friend class com::Object;

private:
    std::shared_ptr<RouteAnswer> answer_ = std::make_shared<RouteAnswer>();
    com::Ptr<CRouteDisp> dispList_;
    com::Ptr<CRouteScroll> scroll_;
    com::DispPtr condition_;
    com::Ptr<IStream> stream_;
};

}  // namespace vlnroute
