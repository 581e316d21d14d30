/*
 * Converts GUIDs to and from text, manages length-prefixed strings and tagged VARIANT values,
 * counts module locks and calls IDispatch members by name or DISPID. The layers build on one
 * another: VariantClear and VariantCopy free and duplicate strings through the Sys functions, and
 * InvokeN and GetProperty empty the caller's VARIANT through VariantClear before they call the
 * object. A by-name call first asks the object for a DISPID, then takes the by-DISPID path that
 * ends in IDispatch::Invoke. GetStr, GetI4 and the To shorthands go through ConvertTo, which
 * leaves the work to VariantChangeType. The lock count is the only state kept between calls.
 */
#include "platform/com/com.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/com/object.h"
#include "platform/com/ptr.h"

// ---------------------------------------------------------------------------------------------
// GUID text
// ---------------------------------------------------------------------------------------------
namespace {
// The value of one hex digit, so 'f' gives 15. The terminating NUL gives -1 like any other
// non-digit, which is what stops ReadHex at the end of a short string.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly the given number of digits, most significant first: "1A" gives 1, then 1 * 16 + 10
// = 26. p and *out change only on success.
bool ReadHex(const char*& p, int digits, uint64_t* out) {
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int h = HexValue(p[i]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(h);
    }
    p += digits;
    *out = v;
    return true;
}
}  // namespace

// Accepts the form with or without braces, in either case of letters. *out is written only after
// the whole text has matched, so a failed parse leaves the caller's GUID as it was.
bool GuidFromString(const char* text, GUID* out) {
    if (!text || !out) return false;
    const char* p = text;
    bool brace = *p == '{';
    if (brace) ++p;
    uint64_t v;
    GUID g{};
    // The order of the two tests matters: p is moved past the separator only after ReadHex has
    // found eight digits, so the scan never runs beyond the terminator.
    if (!ReadHex(p, 8, &v) || *p++ != '-') return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        // The last dash falls after the second byte of Data4: in "9E2C-6F2B3C4D5E60", 9E and 2C
        // fill entries 0 and 1, and the dash is consumed before 6F is read into entry 2.
        if (i == 2 && *p++ != '-') return false;
        if (!ReadHex(p, 2, &v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    if (brace && *p++ != '}') return false;
    // Anything after the GUID is refused, including a closing brace that had no opening one.
    if (*p != '\0') return false;
    *out = g;
    return true;
}

// The text is always 38 characters, 32 digits with four dashes and two braces, so with the NUL it
// fills the 39 bytes exactly.
void GuidToString(const GUID& g, char out[39]) {
    std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                  g.Data4[6], g.Data4[7]);
}

// ---------------------------------------------------------------------------------------------
// Counted strings
// ---------------------------------------------------------------------------------------------
size_t WideLen(LPCOLESTR s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// A null psz gives a zero-filled string of len bytes. The returned pointer is past the length
// prefix, so it must be released with SysFreeString and not with free.
BSTR SysAllocStringByteLen(const char* psz, UINT len) {
    // 4-byte length prefix, the bytes, and two NUL bytes so the text ends as a wide string too.
    if (len > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + len + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    uint32_t bytes = len;
    std::memcpy(block, &bytes, sizeof bytes);
    char* text = block + sizeof(uint32_t);
    if (psz)
        std::memcpy(text, psz, len);
    else
        std::memset(text, 0, len);
    text[len] = 0;
    text[len + 1] = 0;
    // The third zero byte serves odd lengths: with len 3, bytes 3 to 5 are zero, so the two-byte
    // unit at offset 4 is a full terminator.
    text[len + 2] = 0;
    return reinterpret_cast<BSTR>(text);
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    // Keeps the multiplication below from wrapping: 0x3FFFFFF0 two-byte units make 0x7FFFFFE0
    // bytes, still under the limit of SysAllocStringByteLen.
    if (cch > 0x3FFFFFF0u) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(pch), cch * sizeof(OLECHAR));
}

BSTR SysAllocString(LPCOLESTR psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(WideLen(psz)));
}

void SysFreeString(BSTR bstr) {
    if (!bstr) return;
    // Steps back over the prefix to the address malloc returned, so only strings made by the
    // allocators above may come here.
    std::free(reinterpret_cast<char*>(bstr) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t bytes;
    // The length comes from the prefix and not from a scan, so embedded NULs count as part of the
    // string.
    std::memcpy(&bytes, reinterpret_cast<char*>(bstr) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

// The division drops an odd trailing byte: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

BOOL SysReAllocString(BSTR* pbstr, LPCOLESTR psz) {
    if (!pbstr) return FALSE;
    // The new string is made before the old one is freed, so psz may point into *pbstr, and a
    // failed allocation leaves *pbstr intact. A null psz just frees the old string and stores
    // null.
    BSTR n = SysAllocString(psz);
    if (psz && !n) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = n;
    return TRUE;
}

// Compares code units by value and ignores the locale and flags. A null string has length 0 and so
// equals an empty one; when one string is a prefix of the other the shorter sorts first, "ab"
// before "abc".
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG) {
    UINT ln = SysStringLen(left), rn = SysStringLen(right);
    UINT n = ln < rn ? ln : rn;
    for (UINT i = 0; i < n; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? VARCMP_LT : VARCMP_GT;
    }
    if (ln == rn) return VARCMP_EQ;
    return ln < rn ? VARCMP_LT : VARCMP_GT;
}

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------
void VariantInit(VARIANT* pvarg) {
    if (!pvarg) return;
    std::memset(pvarg, 0, sizeof(VARIANT));
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    // A by-reference value only points at storage owned by someone else, so nothing behind it is
    // freed.
    if (!(pvarg->vt & VT_BYREF)) {
        switch (pvarg->vt) {
            case VT_BSTR:
                SysFreeString(pvarg->bstrVal);
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (pvarg->punkVal) pvarg->punkVal->Release();
                break;
            default:
                break;
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

namespace {
// Tells VariantCopy which types it may duplicate. Arrays are refused, and VT_VARIANT is valid only
// by reference, since a VARIANT cannot hold another one directly.
bool IsKnownType(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_ARRAY) return false;
    switch (base) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
        case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
        case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
        case VT_UINT:
            return true;
        case VT_VARIANT:
            return (vt & VT_BYREF) != 0;
        default:
            return false;
    }
}
}  // namespace

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    if (!IsKnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    // The duplicate is completed here before the destination is touched, so a bad type or a failed
    // allocation leaves the destination unchanged.
    VARIANT tmp;
    std::memcpy(&tmp, pvargSrc, sizeof(VARIANT));
    if (!(tmp.vt & VT_BYREF)) {
        if (tmp.vt == VT_BSTR && tmp.bstrVal) {
            // Copies by byte length, which keeps embedded NULs and an odd last byte.
            tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(pvargSrc->bstrVal),
                                                SysStringByteLen(pvargSrc->bstrVal));
            if (!tmp.bstrVal) return E_OUTOFMEMORY;
        } else if ((tmp.vt == VT_DISPATCH || tmp.vt == VT_UNKNOWN) && tmp.punkVal) {
            tmp.punkVal->AddRef();
        }
    }
    // Comes after the AddRef above: if both VARIANTs hold the same object, releasing first could
    // destroy it before the copy has its own reference.
    VariantClear(pvargDest);
    std::memcpy(pvargDest, &tmp, sizeof(VARIANT));
    return S_OK;
}

// Follows one level of reference: VT_BYREF | VT_I4 pointing at 7 becomes a plain VT_I4 of 7. A
// value that is not by reference is simply copied.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    if (!pvargSrc->byref) return E_INVALIDARG;
    VARTYPE base = pvargSrc->vt & VT_TYPEMASK;
    VARIANT v;
    VariantInit(&v);
    v.vt = base;
    switch (base) {
        case VT_VARIANT: {
            const VARIANT* inner = pvargSrc->pvarVal;
            // A reference to a VARIANT that is itself a reference is refused, so no chain is
            // followed.
            if (inner->vt & VT_BYREF) return E_INVALIDARG;
            return VariantCopy(pvarDest, inner);
        }
        // Copied as bytes: the target is an object of the named type, not of the union member.
        case VT_I1: case VT_UI1: std::memcpy(&v.bVal, pvargSrc->byref, 1); break;
        case VT_I2: case VT_UI2: case VT_BOOL: std::memcpy(&v.iVal, pvargSrc->byref, 2); break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
            std::memcpy(&v.lVal, pvargSrc->byref, 4);
            break;
        case VT_R8: case VT_DATE: case VT_I8: case VT_UI8: case VT_CY:
            std::memcpy(&v.llVal, pvargSrc->byref, 8);
            break;
        case VT_BSTR: v.bstrVal = *pvargSrc->pbstrVal; break;
        case VT_DISPATCH: case VT_UNKNOWN: v.punkVal = *pvargSrc->ppunkVal; break;
        default: return DISP_E_BADVARTYPE;
    }
    // v borrows the pointed-at value; VariantCopy duplicates it.
    return VariantCopy(pvarDest, &v);
}

// ---------------------------------------------------------------------------------------------
// Module lock
// ---------------------------------------------------------------------------------------------
namespace com {
namespace {
// Atomic so that threads can lock and unlock at once without losing a count. Each ModuleUnlock
// must match an earlier ModuleLock, as nothing stops the count at zero.
std::atomic<long> g_moduleLocks{0};
}
void ModuleLock() { ++g_moduleLocks; }
void ModuleUnlock() { --g_moduleLocks; }
long ModuleLockCount() { return g_moduleLocks.load(); }

// ---------------------------------------------------------------------------------------------
// Call by name
// ---------------------------------------------------------------------------------------------
HRESULT DispPtr::GetIDOfName(LPCOLESTR name, DISPID* pdispid) const {
    if (!Get()) return E_POINTER;
    if (!pdispid) return E_POINTER;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    return Get()->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, pdispid);
}

// params must be in IDispatch order, last argument first, and stay owned by the caller. The null
// pointers at the end of the call mean exception details and the index of a bad argument are not
// collected; only the HRESULT comes back.
HRESULT DispPtr::InvokeN(DISPID id, VARIANT* params, int count, VARIANT* result) const {
    if (!Get()) return E_POINTER;
    if (count < 0 || (count > 0 && !params)) return E_INVALIDARG;
    DISPPARAMS dp{params, nullptr, static_cast<UINT>(count), 0};
    // Reads the old type tag, so result must be an initialised VARIANT, and it must not be one of
    // params or that argument would be emptied before the call.
    if (result) VariantClear(result);
    return Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, result, nullptr,
                         nullptr);
}

HRESULT DispPtr::Invoke0(DISPID id, VARIANT* result) const { return InvokeN(id, nullptr, 0, result); }

HRESULT DispPtr::Invoke1(DISPID id, const VARIANT* p1, VARIANT* result) const {
    if (!p1) return E_POINTER;
    VARIANT args[1];
    // A borrowed bitwise copy: no string is duplicated and no reference added, so args must not be
    // cleared afterwards.
    std::memcpy(&args[0], p1, sizeof(VARIANT));
    return InvokeN(id, args, 1, result);
}

// Takes its arguments in natural order and reverses them: for values 10 and 20, args[0] holds 20
// and args[1] holds 10.
HRESULT DispPtr::Invoke2(DISPID id, const VARIANT* p1, const VARIANT* p2, VARIANT* result) const {
    if (!p1 || !p2) return E_POINTER;
    VARIANT args[2];
    std::memcpy(&args[0], p2, sizeof(VARIANT));  // last argument first
    std::memcpy(&args[1], p1, sizeof(VARIANT));
    return InvokeN(id, args, 2, result);
}

// The name is looked up on every call; code that calls one member repeatedly can keep the DISPID
// and use the other overload. When the look-up fails, result is not touched.
HRESULT DispPtr::Invoke0(LPCOLESTR name, VARIANT* result) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : Invoke0(id, result);
}
HRESULT DispPtr::Invoke1(LPCOLESTR name, const VARIANT* p1, VARIANT* result) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : Invoke1(id, p1, result);
}
HRESULT DispPtr::Invoke2(LPCOLESTR name, const VARIANT* p1, const VARIANT* p2,
                         VARIANT* result) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : Invoke2(id, p1, p2, result);
}
// Unlike the by-name Invoke2, this does not reorder: params must already run from last to first.
HRESULT DispPtr::InvokeN(LPCOLESTR name, VARIANT* params, int count, VARIANT* result) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : InvokeN(id, params, count, result);
}

HRESULT DispPtr::GetProperty(DISPID id, VARIANT* value) const {
    if (!Get()) return E_POINTER;
    if (!value) return E_POINTER;
    DISPPARAMS dp{nullptr, nullptr, 0, 0};
    VariantClear(value);
    return Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &dp, value,
                         nullptr, nullptr);
}

HRESULT DispPtr::PutProperty(DISPID id, const VARIANT* value) const {
    if (!Get()) return E_POINTER;
    if (!value) return E_POINTER;
    VARIANT arg;
    std::memcpy(&arg, value, sizeof(VARIANT));
    // IDispatch expects the new value of a property as a named argument with this DISPID, hence
    // one argument and one named argument below.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{&arg, &named, 1, 1};
    HRESULT hr = E_FAIL;
    VARTYPE t = value->vt & VT_TYPEMASK;
    // Objects are first offered by reference assignment. If the object refuses that, its error is
    // dropped and the plain put below decides the answer.
    if (t == VT_DISPATCH || t == VT_UNKNOWN) {
        hr = Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &dp,
                           nullptr, nullptr, nullptr);
        if (SUCCEEDED(hr)) return hr;
    }
    return Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr,
                         nullptr, nullptr);
}

HRESULT DispPtr::GetPropertyByName(LPCOLESTR name, VARIANT* value) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : GetProperty(id, value);
}

HRESULT DispPtr::PutPropertyByName(LPCOLESTR name, const VARIANT* value) const {
    DISPID id;
    HRESULT hr = GetIDOfName(name, &id);
    return FAILED(hr) ? hr : PutProperty(id, value);
}

// A failed read returns the object's error, a failed conversion DISP_E_TYPEMISMATCH, and *out
// keeps its value in both cases. out may be null to test only whether the property reads as text.
HRESULT DispPtr::GetStr(LPCOLESTR name, std::u16string* out) const {
    Variant v;
    HRESULT hr = GetPropertyByName(name, &v);
    if (FAILED(hr)) return hr;
    bool ok = false;
    Variant s = ConvertTo(v, VT_BSTR, &ok);
    if (!ok) return DISP_E_TYPEMISMATCH;
    if (out) *out = std::u16string(s.StrView());
    return S_OK;
}

HRESULT DispPtr::GetI4(LPCOLESTR name, int32_t* out) const {
    Variant v;
    HRESULT hr = GetPropertyByName(name, &v);
    if (FAILED(hr)) return hr;
    bool ok = false;
    Variant s = ConvertTo(v, VT_I4, &ok);
    if (!ok) return DISP_E_TYPEMISMATCH;
    if (out) *out = s.lVal;
    return S_OK;
}

// The member-kind interface is optional: a null object, one without the interface and a failing
// query all give Unknown.
MemberKind GetMemberKind(IDispatch* p, DISPID id) {
    if (!p) return MemberKind::Unknown;
    auto q = QueryAs<IDispatchMemberKind>(p);
    if (!q) return MemberKind::Unknown;
    MemberKind k = MemberKind::Unknown;
    if (FAILED(q->GetMemberKind(id, &k))) return MemberKind::Unknown;
    return k;
}

// ---------------------------------------------------------------------------------------------
// Conversion shorthands
// ---------------------------------------------------------------------------------------------
Variant ConvertTo(const VARIANT& src, VARTYPE vt, bool* ok) {
    Variant out;
    HRESULT hr = VariantChangeType(&out, &src, 0, vt);
    // Drops whatever a failed conversion left, so a caller that passes a null ok gets a cleared
    // Variant.
    if (FAILED(hr)) out.Clear();
    if (ok) *ok = SUCCEEDED(hr);
    return out;
}

// A value that cannot be converted gives 0, the same as a real 0; use ConvertTo with ok where the
// difference matters. The other shorthands below likewise answer with a zero, false or empty
// value.
int32_t ToI4(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_I4, &ok);
    return ok ? c.lVal : 0;
}
uint32_t ToUI4(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_UI4, &ok);
    return ok ? c.ulVal : 0;
}
int16_t ToI2(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_I2, &ok);
    return ok ? c.iVal : 0;
}
double ToR8(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_R8, &ok);
    return ok ? c.dblVal : 0.0;
}
bool ToBool(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_BOOL, &ok);
    // Tests against VARIANT_FALSE and not for VARIANT_TRUE, so any nonzero value counts as true.
    return ok && c.boolVal != VARIANT_FALSE;
}
std::u16string ToStr(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_BSTR, &ok);
    // The text is copied out because c frees its string on return.
    return ok ? std::u16string(c.StrView()) : std::u16string();
}
Ptr<IDispatch> ToDispatch(const VARIANT& v) {
    bool ok;
    Variant c = ConvertTo(v, VT_DISPATCH, &ok);
    // The Ptr can be empty after a failed conversion, so test it before use.
    return ok ? Ptr<IDispatch>(c.pdispVal) : Ptr<IDispatch>();
}

}  // namespace com
