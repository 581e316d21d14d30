// The automation conversion between value types.
//
// Every conversion goes through one of two intermediate forms: an exact integer (wide enough
// for every 64-bit type, signed or not) or a floating-point number that remembers whether it
// came from a 4-byte float. Text is parsed into an exact decimal first, so long integers and
// rounding at .5 are decided on the digits as written, not on a binary approximation.
//
// Choices worth knowing:
// - DATE is carried as its day number: it converts like R8, and to text as that number.
// - CY is not supported: anything but a copy or a clear answers DISP_E_BADVARTYPE.
// - ERROR converts to ERROR and to I4 (the scode); nothing else converts to ERROR.
// - True is -1 in every signed type and all bits set in every unsigned type.
// - "&H..." and "&O..." text is a bit pattern: a signed integer target takes a pattern that
//   fills at most its width as two's complement ("&HFFFF" is -1 as I2, 65535 as I4).
// - An object converts to a plain value through its default member (DISPID_VALUE), unless
//   VARIANT_NOVALUEPROP is given; EMPTY and plain values never become objects.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "platform/com/com.h"

namespace {

using Int = __int128;

// How deep default members are followed when a default value is itself an object.
constexpr int kMaxValueDepth = 4;

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return true;
        default:
            return false;
    }
}

bool IsUnsignedType(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

int BitWidth(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 8;
        case VT_I2:
        case VT_UI2:
            return 16;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 32;
        default:
            return 64;
    }
}

Int MinOf(VARTYPE vt) {
    if (IsUnsignedType(vt)) return 0;
    return -(Int(1) << (BitWidth(vt) - 1));
}

Int MaxOf(VARTYPE vt) {
    if (IsUnsignedType(vt)) return (Int(1) << BitWidth(vt)) - 1;
    return (Int(1) << (BitWidth(vt) - 1)) - 1;
}

// Types a value may hold as a plain (not by-reference) value.
bool IsValueType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_UNKNOWN:
        case VT_I1:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Stores an integer into a value of an integer type, checking its range.
HRESULT StoreInt(VARIANT* out, VARTYPE vt, Int v) {
    if (v < MinOf(vt) || v > MaxOf(vt)) return DISP_E_OVERFLOW;
    VariantInit(out);
    out->vt = vt;
    switch (vt) {
        case VT_I1:
            out->cVal = static_cast<char>(static_cast<int8_t>(v));
            break;
        case VT_UI1:
            out->bVal = static_cast<BYTE>(v);
            break;
        case VT_I2:
            out->iVal = static_cast<SHORT>(v);
            break;
        case VT_UI2:
            out->uiVal = static_cast<USHORT>(v);
            break;
        case VT_I4:
            out->lVal = static_cast<LONG>(v);
            break;
        case VT_UI4:
            out->ulVal = static_cast<ULONG>(v);
            break;
        case VT_INT:
            out->intVal = static_cast<INT>(v);
            break;
        case VT_UINT:
            out->uintVal = static_cast<UINT>(v);
            break;
        case VT_I8:
            out->llVal = static_cast<LONGLONG>(v);
            break;
        case VT_UI8:
            out->ullVal = static_cast<ULONGLONG>(v);
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

Int ReadInt(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return static_cast<int8_t>(v.cVal);
        case VT_UI1:
            return v.bVal;
        case VT_I2:
            return v.iVal;
        case VT_UI2:
            return v.uiVal;
        case VT_I4:
            return v.lVal;
        case VT_UI4:
            return v.ulVal;
        case VT_INT:
            return v.intVal;
        case VT_UINT:
            return v.uintVal;
        case VT_I8:
            return v.llVal;
        case VT_UI8:
            return v.ullVal;
        default:
            return 0;
    }
}

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double x) {
    double f = std::floor(x);
    double d = x - f;  // exact for every finite double
    if (d > 0.5) return f + 1.0;
    if (d < 0.5) return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

HRESULT RealToInt(double x, Int* out) {
    if (!std::isfinite(x)) return DISP_E_OVERFLOW;
    double r = RoundHalfEven(x);
    // Anything beyond 2^65 is out of range of every integer type; below that the cast is exact.
    if (std::fabs(r) >= 36893488147419103232.0) return DISP_E_OVERFLOW;
    *out = static_cast<Int>(r);
    return S_OK;
}

HRESULT StoreReal(VARIANT* out, VARTYPE vt, double x) {
    VariantInit(out);
    out->vt = vt;
    if (vt == VT_R4) {
        float f = static_cast<float>(x);
        if (std::isfinite(x) && !std::isfinite(f)) return DISP_E_OVERFLOW;
        out->fltVal = f;
    } else if (vt == VT_DATE) {
        out->date = x;
    } else {
        out->dblVal = x;
    }
    return S_OK;
}

HRESULT StoreText(VARIANT* out, std::string_view ascii) {
    std::u16string w(ascii.begin(), ascii.end());
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) return E_OUTOFMEMORY;
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

std::string IntText(Int v) {
    bool neg = v < 0;
    auto mag = static_cast<unsigned __int128>(neg ? -v : v);
    char buf[48];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag);
    if (neg) *--p = '-';
    return std::string(p, buf + sizeof buf);
}

// Text of a floating-point number: up to `digits` significant digits, trailing zeros dropped,
// an exponent ("1E+20", "1E-05") when the number is too large or too small for plain digits.
HRESULT RealText(double x, bool single, std::string* out) {
    if (!std::isfinite(x)) return DISP_E_TYPEMISMATCH;
    if (x == 0.0) x = 0.0;  // no "-0"
    char buf[64];
    std::to_chars_result r =
        single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(x),
                               std::chars_format::general, 7)
               : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    if (r.ec != std::errc()) return E_FAIL;
    out->assign(buf, r.ptr);
    for (char& c : *out)
        if (c == 'e') c = 'E';
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Text parsing
// ---------------------------------------------------------------------------------------------
struct ParsedNumber {
    bool negative = false;
    bool pattern = false;  // "&H" or "&O" form: bits holds the value
    bool tooWide = false;  // a pattern of more than 64 bits
    uint64_t bits = 0;
    std::string digits;    // significant digits, no leading zeros (empty for zero)
    int64_t pointPos = 0;  // the value is 0.digits times 10^pointPos
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

void Trim(std::u16string_view* s) {
    while (!s->empty() && IsBlank(s->front())) s->remove_prefix(1);
    while (!s->empty() && IsBlank(s->back())) s->remove_suffix(1);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool ParsePattern(std::u16string_view s, ParsedNumber* n) {
    // s starts after '&'.
    if (s.empty()) return false;
    unsigned base;
    if (s[0] == u'H' || s[0] == u'h')
        base = 16;
    else if (s[0] == u'O' || s[0] == u'o')
        base = 8;
    else
        return false;
    s.remove_prefix(1);
    if (s.empty()) return false;
    uint64_t v = 0;
    bool overflow = false;
    for (char16_t c : s) {
        unsigned d;
        if (IsDigit(c))
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        if (d >= base) return false;
        if (v > (std::numeric_limits<uint64_t>::max() - d) / base) overflow = true;
        v = v * base + d;
    }
    n->pattern = true;
    n->bits = v;
    n->tooWide = overflow;
    return true;
}

// Parses blanks, sign, digits with an optional '.', an optional exponent, blanks; or the
// "&H"/"&O" forms. Answers DISP_E_TYPEMISMATCH for anything else, DISP_E_OVERFLOW for a
// pattern wider than 64 bits.
HRESULT ParseNumber(BSTR text, ParsedNumber* n) {
    std::u16string_view s(text ? text : u"", SysStringLen(text));
    Trim(&s);
    if (!s.empty() && s[0] == u'&') {
        if (!ParsePattern(s.substr(1), n)) return DISP_E_TYPEMISMATCH;
        if (n->tooWide) return DISP_E_OVERFLOW;
        return S_OK;
    }
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        n->negative = s[i] == u'-';
        ++i;
    }
    bool anyDigit = false;
    int64_t intDigits = 0;  // significant digits before the point
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        anyDigit = true;
        if (n->digits.empty() && s[i] == u'0') continue;
        n->digits.push_back(static_cast<char>(s[i]));
        ++intDigits;
    }
    int64_t leadingFractionZeros = 0;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            anyDigit = true;
            if (n->digits.empty() && s[i] == u'0') {
                ++leadingFractionZeros;
                continue;
            }
            n->digits.push_back(static_cast<char>(s[i]));
        }
    }
    if (!anyDigit) return DISP_E_TYPEMISMATCH;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
            expNegative = s[i] == u'-';
            ++i;
        }
        if (i >= s.size() || !IsDigit(s[i])) return DISP_E_TYPEMISMATCH;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            // Beyond this the value is out of range or zero for every type anyway.
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - u'0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return DISP_E_TYPEMISMATCH;
    while (!n->digits.empty() && n->digits.back() == '0') n->digits.pop_back();
    n->pointPos = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exponent;
    return S_OK;
}

bool IsZero(const ParsedNumber& n) { return n.pattern ? n.bits == 0 : n.digits.empty(); }

// The parsed number rounded to an integer (halves to even) for an integer target.
HRESULT ParsedToInt(const ParsedNumber& n, VARTYPE vt, Int* out) {
    if (n.pattern) {
        Int v = static_cast<Int>(n.bits);
        int w = BitWidth(vt);
        if (!IsUnsignedType(vt) && v > MaxOf(vt) && v < (Int(1) << w)) v -= Int(1) << w;
        *out = v;
        return S_OK;
    }
    if (n.digits.empty()) {
        *out = 0;
        return S_OK;
    }
    // More than 20 integer digits is beyond every 64-bit type.
    if (n.pointPos > 20) return DISP_E_OVERFLOW;
    const std::string& d = n.digits;
    auto count = static_cast<int64_t>(d.size());
    Int v = 0;
    for (int64_t k = 0; k < n.pointPos; ++k) v = v * 10 + (k < count ? d[k] - '0' : 0);
    // Rounding: the first dropped digit and whether anything follows it.
    int first = 0;
    bool rest = false;
    if (n.pointPos >= 0 && n.pointPos < count) {
        first = d[n.pointPos] - '0';
        rest = n.pointPos + 1 < count;  // trailing zeros were removed
    }
    if (first > 5 || (first == 5 && (rest || (v % 2) != 0))) v += 1;
    *out = n.negative ? -v : v;
    return S_OK;
}

// The parsed number as a double (or float, for an R4 target).
HRESULT ParsedToReal(const ParsedNumber& n, bool single, double* out) {
    if (n.pattern) {
        *out = static_cast<double>(n.bits);
        if (single && !std::isfinite(static_cast<float>(*out))) return DISP_E_OVERFLOW;
        return S_OK;
    }
    if (n.digits.empty()) {
        *out = n.negative ? -0.0 : 0.0;
        return S_OK;
    }
    std::string text = n.digits;
    text += 'e';
    text += std::to_string(n.pointPos - static_cast<int64_t>(n.digits.size()));
    const char* b = text.data();
    const char* e = b + text.size();
    double value;
    std::from_chars_result r;
    if (single) {
        float f;
        r = std::from_chars(b, e, f);
        value = f;
    } else {
        r = std::from_chars(b, e, value);
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large does not fit.
        if (n.pointPos <= 0) {
            value = 0.0;
        } else {
            return DISP_E_OVERFLOW;
        }
    } else if (r.ec != std::errc() || r.ptr != e) {
        return DISP_E_TYPEMISMATCH;
    }
    *out = n.negative ? -value : value;
    return S_OK;
}

bool EqualsNoCase(std::u16string_view s, std::u16string_view word) {
    if (s.size() != word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t a = s[i], b = word[i];
        if (a >= u'A' && a <= u'Z') a = a - u'A' + u'a';
        if (b >= u'A' && b <= u'Z') b = b - u'A' + u'a';
        if (a != b) return false;
    }
    return true;
}

HRESULT TextToBool(BSTR text, VARIANT* out) {
    std::u16string_view s(text ? text : u"", SysStringLen(text));
    Trim(&s);
    bool value;
    if (EqualsNoCase(s, u"true")) {
        value = true;
    } else if (EqualsNoCase(s, u"false")) {
        value = false;
    } else {
        ParsedNumber n;
        HRESULT hr = ParseNumber(text, &n);
        if (FAILED(hr)) return hr;
        value = !IsZero(n);
    }
    VariantInit(out);
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT TextTo(BSTR text, VARTYPE vt, VARIANT* out) {
    if (vt == VT_BOOL) return TextToBool(text, out);
    ParsedNumber n;
    HRESULT hr = ParseNumber(text, &n);
    if (FAILED(hr)) return hr;
    if (IsIntegerType(vt)) {
        Int v;
        hr = ParsedToInt(n, vt, &v);
        return FAILED(hr) ? hr : StoreInt(out, vt, v);
    }
    double x;
    hr = ParsedToReal(n, vt == VT_R4, &x);
    return FAILED(hr) ? hr : StoreReal(out, vt, x);
}

// ---------------------------------------------------------------------------------------------
// Conversion of one plain value
// ---------------------------------------------------------------------------------------------
HRESULT Convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt, int depth);

// Reads the default member of an object and converts that value.
HRESULT ConvertObject(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
    if ((flags & VARIANT_NOVALUEPROP) || depth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    bool queried = false;
    if (src.vt == VT_DISPATCH) {
        disp = src.pdispVal;
    } else if (src.punkVal) {
        if (FAILED(src.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
            disp = nullptr;
        queried = disp != nullptr;
    }
    if (!disp) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr =
        disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                     DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &value, nullptr, nullptr);
    if (queried) disp->Release();
    if (FAILED(hr)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    if (value.vt & VT_BYREF) {
        VARIANT direct;
        VariantInit(&direct);
        hr = VariantCopyInd(&direct, &value);
        VariantClear(&value);
        if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
        value = direct;
    }
    if (!IsValueType(value.vt)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    hr = Convert(out, value, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
}

// Converts a plain value (not by reference, of a known type) into *out, which receives a value
// of its own; *out is written only on success.
HRESULT Convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
    VARIANT r;
    VariantInit(&r);
    if (vt == VT_EMPTY) {
        *out = r;
        return S_OK;
    }
    if (src.vt == vt) {
        HRESULT hr = VariantCopy(&r, &src);
        if (SUCCEEDED(hr)) *out = r;
        return hr;
    }
    if (src.vt == VT_CY || vt == VT_CY) return DISP_E_BADVARTYPE;
    if (src.vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;

    // Object targets.
    if (vt == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        r.vt = VT_DISPATCH;
        if (src.punkVal && FAILED(src.punkVal->QueryInterface(
                               IID_IDispatch, reinterpret_cast<void**>(&r.pdispVal))))
            return DISP_E_TYPEMISMATCH;
        if (src.punkVal && !r.pdispVal) return DISP_E_TYPEMISMATCH;
        *out = r;
        return S_OK;
    }
    if (vt == VT_UNKNOWN) {
        if (src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        r.vt = VT_UNKNOWN;
        r.punkVal = src.pdispVal;
        if (r.punkVal) r.punkVal->AddRef();
        *out = r;
        return S_OK;
    }
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN)
        return ConvertObject(out, src, flags, vt, depth);

    // ERROR converts to I4 only (the scode); nothing else becomes ERROR.
    if (src.vt == VT_ERROR || vt == VT_ERROR) {
        if (src.vt == VT_ERROR && vt == VT_I4) {
            r.vt = VT_I4;
            r.lVal = src.scode;
            *out = r;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }

    HRESULT hr = S_OK;
    if (src.vt == VT_BSTR) {
        hr = TextTo(src.bstrVal, vt, &r);
    } else if (vt == VT_BSTR) {
        std::string text;
        switch (src.vt) {
            case VT_EMPTY:
                break;
            case VT_BOOL:
                if (flags & VARIANT_ALPHABOOL)
                    text = src.boolVal ? "True" : "False";
                else
                    text = src.boolVal ? "-1" : "0";
                break;
            case VT_R4:
                hr = RealText(src.fltVal, true, &text);
                break;
            case VT_R8:
                hr = RealText(src.dblVal, false, &text);
                break;
            case VT_DATE:
                hr = RealText(src.date, false, &text);
                break;
            default:
                text = IntText(ReadInt(src));
                break;
        }
        if (SUCCEEDED(hr)) hr = StoreText(&r, text);
    } else if (vt == VT_BOOL) {
        bool value;
        switch (src.vt) {
            case VT_EMPTY:
                value = false;
                break;
            case VT_R4:
                value = src.fltVal != 0.0f;
                break;
            case VT_R8:
                value = src.dblVal != 0.0;
                break;
            case VT_DATE:
                value = src.date != 0.0;
                break;
            default:
                value = ReadInt(src) != 0;
                break;
        }
        r.vt = VT_BOOL;
        r.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (IsIntegerType(vt)) {
        Int v = 0;
        switch (src.vt) {
            case VT_EMPTY:
                break;
            case VT_BOOL:
                v = src.boolVal ? (IsUnsignedType(vt) ? MaxOf(vt) : -1) : 0;
                break;
            case VT_R4:
                hr = RealToInt(src.fltVal, &v);
                break;
            case VT_R8:
                hr = RealToInt(src.dblVal, &v);
                break;
            case VT_DATE:
                hr = RealToInt(src.date, &v);
                break;
            default:
                v = ReadInt(src);
                break;
        }
        if (SUCCEEDED(hr)) hr = StoreInt(&r, vt, v);
    } else if (vt == VT_R4 || vt == VT_R8 || vt == VT_DATE) {
        double x = 0.0;
        switch (src.vt) {
            case VT_EMPTY:
                break;
            case VT_BOOL:
                x = src.boolVal ? -1.0 : 0.0;
                break;
            case VT_R4:
                x = src.fltVal;
                break;
            case VT_R8:
                x = src.dblVal;
                break;
            case VT_DATE:
                x = src.date;
                break;
            default:
                x = static_cast<double>(ReadInt(src));
                break;
        }
        hr = StoreReal(&r, vt, x);
    } else {
        hr = DISP_E_BADVARTYPE;
    }
    if (FAILED(hr)) {
        VariantClear(&r);
        return hr;
    }
    *out = r;
    return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValueType(vt)) return DISP_E_BADVARTYPE;
    VARIANT direct;
    VariantInit(&direct);
    const VARIANT* src = pvarSrc;
    if (pvarSrc->vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(&direct, pvarSrc);
        if (FAILED(hr)) return hr;
        src = &direct;
    }
    if (!IsValueType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    HRESULT hr = Convert(&result, *src, wFlags, vt, 0);
    VariantClear(&direct);
    if (FAILED(hr)) return hr;
    // The result owns its own copy, so clearing the destination is safe even when it is the
    // source.
    VariantClear(pvargDest);
    *pvargDest = result;
    return S_OK;
}
