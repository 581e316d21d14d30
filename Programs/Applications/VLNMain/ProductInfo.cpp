#include "Programs/Applications/VLNMain/ProductInfo.h"

namespace vlnmain {

HRESULT CProductInfoObj::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CProductInfoObj>* CProductInfoObj::GetDispatchEntries() {
    constexpr int32_t P = core::kDispatchProperty;
    using H = CProductInfoObj;
    static const core::DispatchEntry<CProductInfoObj> kRows[] = {
        {&H::GetName, nullptr, P, u"Name"},            // 0
        {&H::GetVersion, nullptr, P, u"Version"},      // 1
        {&H::GetCopyright, nullptr, P, u"Copyright"},  // 2
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

HRESULT CProductInfoObj::GetName(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, kProductName);
}

HRESULT CProductInfoObj::GetVersion(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, kProductVersion);
}

HRESULT CProductInfoObj::GetCopyright(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, kProductCopyright);
}

}  // namespace vlnmain
