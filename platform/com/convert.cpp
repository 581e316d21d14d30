#include "platform/com/com.h"

// Placeholder until the full conversion table lands: same-type copies only.
HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (pvarSrc->vt != vt) return DISP_E_TYPEMISMATCH;
    if (pvargDest == pvarSrc) return S_OK;
    return VariantCopy(pvargDest, pvarSrc);
}
