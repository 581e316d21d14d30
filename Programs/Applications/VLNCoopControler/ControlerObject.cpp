/*
 * Puts the cooperation controller behind a COM object that can be called early-bound or by name. A
 * by-name call goes from Invoke to DispatchImpl, which works from the table in DispRows, and ends
 * in a Disp wrapper; the wrapper unpacks the arguments and calls the same Request, ConnectFrame or
 * DisconnectFrame that an early-bound caller reaches directly. Those three hand the work to the
 * one controler_ member, so both ways of calling share its state.
 */
#include "Programs/Applications/VLNCoopControler/ControlerObject.h"

namespace coopcontroler {

HRESULT CVLNCoopControlerObject::InternalQueryInterface(REFIID riid, void** ppv) {
    // IUnknown and IDispatch are answered through the same base, since COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVLNCoopControlerObject) {
        *ppv = static_cast<IVLNCoopControlerObject*>(this);
        return S_OK;
    }
    if (riid == IID_IDispatchMemberKind) {
        *ppv = static_cast<IDispatchMemberKind*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

std::span<const core::DispRow<CVLNCoopControlerObject>> CVLNCoopControlerObject::DispRows() {
    using O = CVLNCoopControlerObject;
    constexpr MemberKind M = MemberKind::Method;
    // Static, because the returned span only points at the rows.
    static const core::DispRow<O> kRows[] = {
        {1, u"Request", M, 2, &O::DispRequest, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
    };
    return kRows;
}

HRESULT CVLNCoopControlerObject::GetTypeInfoCount(UINT* pctinfo) {
    // The qualifier matters here and in the three methods below: an unqualified call would come
    // back to this override without end.
    return DispatchImpl::GetTypeInfoCount(pctinfo);
}

HRESULT CVLNCoopControlerObject::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    return DispatchImpl::GetTypeInfo(iTInfo, lcid, ppTInfo);
}

HRESULT CVLNCoopControlerObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                               LCID lcid, DISPID* ids) {
    return DispatchImpl::GetIDsOfNames(riid, names, count, lcid, ids);
}

HRESULT CVLNCoopControlerObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                        DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO* excepInfo, UINT* argErr) {
    return DispatchImpl::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
}

HRESULT CVLNCoopControlerObject::Request(IDispatch* pRequest, IDispatch** ppResult) {
    return controler_.DispatchRequest(pRequest, ppResult);
}

HRESULT CVLNCoopControlerObject::ConnectFrame(IDispatch* pFrameInterface) {
    controler_.ConnectFrame(pFrameInterface);
    return S_OK;
}

HRESULT CVLNCoopControlerObject::DisconnectFrame() {
    controler_.DisconnectFrame();
    return S_OK;
}

// Late-bound: Request(request, result by reference), the result written through a
// VT_DISPATCH or VARIANT reference, or answered as the call's value when none is given.
HRESULT CVLNCoopControlerObject::DispRequest(core::DispArgs& a, VARIANT* r) {
    com::DispPtr result;
    HRESULT hr = Request(a.Obj(0).Get(), result.Out());
    // A failed request leaves the caller's reference argument untouched.
    if (FAILED(hr)) return hr;
    VARIANT* out = a.RawMutable(1);
    if (out && out->vt == (VT_BYREF | VT_DISPATCH) && out->ppdispVal) {
        // The caller's variable owns what it holds, so the old object is released before the
        // pointer is overwritten; Detach then moves our reference into it.
        if (*out->ppdispVal) (*out->ppdispVal)->Release();
        *out->ppdispVal = result.Detach();
        return S_OK;
    }
    if (out && out->vt == (VT_BYREF | VT_VARIANT) && out->pvarVal) {
        // Frees the old value while its type tag is still right.
        VariantClear(out->pvarVal);
        out->pvarVal->vt = VT_DISPATCH;
        out->pvarVal->pdispVal = result.Detach();
        return S_OK;
    }
    return r ? core::SetResultDispatch(r, result.Get()) : S_OK;
}

HRESULT CVLNCoopControlerObject::DispConnectFrame(core::DispArgs& a, VARIANT*) {
    return ConnectFrame(a.Obj(0).Get());
}

HRESULT CVLNCoopControlerObject::DispDisconnectFrame(core::DispArgs&, VARIANT*) {
    return DisconnectFrame();
}

}  // namespace coopcontroler
