// CVLNCoopControlerObject: the class the main program's cooperation server creates by
// CLSID_VLNCoopControlerObject at the first cooperation request. Dual interface
// IVLNCoopControlerObject: Request (1), ConnectFrame (2), DisconnectFrame (3), names compared
// without case.
#pragma once

#include <span>

#include "Programs/Applications/VLNCoopControler/Controler.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "core/Dispatch.h"

namespace coopcontroler {

// Both bases bring in IDispatch, so a conversion of the object to IDispatch has to name the base
// it goes through, as the casts to IVLNCoopControlerObject do. The IDispatch overrides below serve
// callers that arrive through either base.
class CVLNCoopControlerObject : public IVLNCoopControlerObject,
                                public core::CDispatchImpl<CVLNCoopControlerObject> {
    using DispatchImpl = core::CDispatchImpl<CVLNCoopControlerObject>;

public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNCoopControlerObject>> DispRows();

    // IDispatch, for both bases.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // IVLNCoopControlerObject
    HRESULT Request(IDispatch* pRequest, IDispatch** ppResult) override;
    HRESULT ConnectFrame(IDispatch* pFrameInterface) override;
    HRESULT DisconnectFrame() override;

    CControler& Controler() { return controler_; }

protected:
    // Constructor and destructor are protected and com::Object is a friend, so an instance cannot
    // be put on the stack or deleted directly; it is made through the COM wrapper, as com::Make
    // does in the tests.
    CVLNCoopControlerObject() = default;
    virtual ~CVLNCoopControlerObject() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT DispRequest(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);

    // Held by value: each COM object has a controller of its own, which ends with it.
    CControler controler_;
};

}  // namespace coopcontroler
