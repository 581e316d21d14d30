/*
 * Writes integers through by-reference arguments, compares member names, and reads a call's
 * arguments by position. The exact readers accept an argument only in the types they name, while
 * the converted ones go through VariantChangeType. Both fetch it with Raw, so a missing argument
 * answers DISP_E_BADPARAMCOUNT, and the output is written only on success.
 */
#include "core/Dispatch.h"

#include "platform/text/codepage.h"

namespace core {

bool WriteRef(VARIANT* ref, int32_t value) {
    if (!ref || !(ref->vt & VT_BYREF) || !ref->byref) return false;
    // Without the flag the type pointed to remains: VT_BYREF | VT_I4 becomes VT_I4.
    const VARTYPE base = static_cast<VARTYPE>(ref->vt & ~VT_BYREF);
    if (base == VT_I4 || base == VT_UI4 || base == VT_INT || base == VT_UINT) {
        *ref->plVal = value;
        return true;
    }
    if (base == VT_VARIANT) {
        // Cleared first, since overwriting the type would leak a string or object the variant
        // held.
        VariantClear(ref->pvarVal);
        ref->pvarVal->vt = VT_I4;
        ref->pvarVal->lVal = value;
        return true;
    }
    return false;
}

bool NameMatches(NameRule rule, std::u16string_view a, const char16_t* b) {
    if (!b) return false;
    return rule == NameRule::kWithCase ? a == b : text::EqualsNoCase(a, b);
}

HRESULT DispArgs::ExactStr(UINT i, std::u16string* out) const {
    const VARIANT* v = Raw(i);
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (v->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    // SysStringLen keeps characters after an embedded null; a null BSTR reads as the empty string.
    out->assign(v->bstrVal ? std::u16string_view(v->bstrVal, SysStringLen(v->bstrVal))
                           : std::u16string_view());
    return S_OK;
}

HRESULT DispArgs::ExactLong(UINT i, int32_t* out) const {
    const VARIANT* v = Raw(i);
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (v->vt != VT_I4) return DISP_E_TYPEMISMATCH;
    *out = v->lVal;
    return S_OK;
}

HRESULT DispArgs::ExactObject(UINT i, IDispatch** out) const {
    const VARIANT* v = Raw(i);
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (v->vt == VT_NULL) {
        *out = nullptr;
        return S_OK;
    }
    if (v->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    *out = v->pdispVal;
    return S_OK;
}

HRESULT DispArgs::Converted(UINT i, VARTYPE vt, com::Variant* out) const {
    const VARIANT* v = Raw(i);
    if (!v) return DISP_E_BADPARAMCOUNT;
    // The conversion goes into a local, so a failure leaves the caller's variant as it was.
    com::Variant c;
    const HRESULT hr = VariantChangeType(&c, v, 0, vt);
    if (FAILED(hr)) return hr;
    *out = std::move(c);
    return S_OK;
}

HRESULT DispArgs::ConvertedLong(UINT i, int32_t* out) const {
    com::Variant c;
    const HRESULT hr = Converted(i, VT_I4, &c);
    if (SUCCEEDED(hr)) *out = c.lVal;
    return hr;
}

HRESULT DispArgs::ConvertedStr(UINT i, std::u16string* out) const {
    com::Variant c;
    const HRESULT hr = Converted(i, VT_BSTR, &c);
    if (SUCCEEDED(hr))
        out->assign(c.bstrVal ? std::u16string_view(c.bstrVal, SysStringLen(c.bstrVal))
                              : std::u16string_view());
    return hr;
}

}  // namespace core
