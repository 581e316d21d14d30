// Owning wrappers for the object model: interface pointers, values and counted strings, and the
// call-by-name operations on IDispatch that every caller in the system uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com.h"

namespace com {

// Interface identifier of an interface type, declared next to each interface we define.
template <class T>
struct InterfaceId;
template <>
struct InterfaceId<IUnknown> {
    static constexpr const IID& value = IID_IUnknown;
};
template <>
struct InterfaceId<IDispatch> {
    static constexpr const IID& value = IID_IDispatch;
};
template <>
struct InterfaceId<IDispatchMemberKind> {
    static constexpr const IID& value = IID_IDispatchMemberKind;
};
template <>
struct InterfaceId<IClassFactory> {
    static constexpr const IID& value = IID_IClassFactory;
};
template <>
struct InterfaceId<IStream> {
    static constexpr const IID& value = IID_IStream;
};
template <class T>
inline constexpr const IID& IidOf = InterfaceId<T>::value;

// A counted reference on an interface.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Takes a new reference on p.
    Ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ptr(const Ptr& o) : Ptr(o.p_) {}
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~Ptr() { Reset(); }
    Ptr& operator=(const Ptr& o) {
        if (this != std::addressof(o)) Ptr(o).Swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& o) noexcept {
        if (this != std::addressof(o)) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    Ptr& operator=(T* p) {
        Ptr(p).Swap(*this);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Takes ownership of a reference the caller already holds.
    static Ptr Adopt(T* p) {
        Ptr r;
        r.p_ = p;
        return r;
    }
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void Reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    // Address for out parameters; what was held is released first.
    T** operator&() {
        Reset();
        return &p_;
    }
    T** Out() { return &(*this); }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    operator T*() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Swap(Ptr& o) noexcept { std::swap(p_, o.p_); }

    // Copies the reference out with one new reference (E_POINTER for a null target).
    HRESULT CopyTo(T** pp) const {
        if (!pp) return E_POINTER;
        *pp = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    // Asks the held object for another interface.
    template <class Q>
    Ptr<Q> As() const {
        Ptr<Q> q;
        if (p_) p_->QueryInterface(IidOf<Q>, reinterpret_cast<void**>(q.Out()));
        return q;
    }

private:
    T* p_ = nullptr;
};

// Asks any interface for another one; null when not answered.
template <class Q, class T>
Ptr<Q> QueryAs(T* p) {
    Ptr<Q> q;
    if (p) p->QueryInterface(IidOf<Q>, reinterpret_cast<void**>(q.Out()));
    return q;
}

// An owned counted string.
class Bstr {
public:
    Bstr() = default;
    Bstr(std::nullptr_t) {}
    Bstr(LPCOLESTR s) : s_(SysAllocString(s)) {}
    Bstr(std::u16string_view s) : s_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr(const std::u16string& s) : Bstr(std::u16string_view(s)) {}
    Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, SysStringLen(o.s_)) : nullptr) {}
    Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    ~Bstr() { SysFreeString(s_); }
    Bstr& operator=(Bstr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    // Takes ownership of an allocated string.
    static Bstr Adopt(BSTR s) {
        Bstr b;
        b.s_ = s;
        return b;
    }
    BSTR Detach() {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }
    BSTR* operator&() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    BSTR Get() const { return s_; }
    operator BSTR() const { return s_; }
    UINT Length() const { return SysStringLen(s_); }
    bool Empty() const { return Length() == 0; }
    std::u16string_view View() const { return s_ ? std::u16string_view(s_, Length()) : std::u16string_view(); }
    std::u16string Str() const { return std::u16string(View()); }
    bool operator==(std::u16string_view o) const { return View() == o; }

private:
    BSTR s_ = nullptr;
};

// An owned automation value.
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& o) {
        VariantInit(this);
        VariantCopy(this, &o);
    }
    Variant(const Variant& o) : Variant(static_cast<const VARIANT&>(o)) {}
    Variant(Variant&& o) noexcept {
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&o), sizeof(VARIANT));
        VariantInit(&o);
    }
    ~Variant() { VariantClear(this); }
    Variant& operator=(const Variant& o) {
        if (this != &o) VariantCopy(this, &o);
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            VariantClear(this);
            std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&o), sizeof(VARIANT));
            VariantInit(&o);
        }
        return *this;
    }

    explicit Variant(int32_t v) {
        VariantInit(this);
        vt = VT_I4;
        lVal = v;
    }
    explicit Variant(int16_t v) {
        VariantInit(this);
        vt = VT_I2;
        iVal = v;
    }
    explicit Variant(uint32_t v) {
        VariantInit(this);
        vt = VT_UI4;
        ulVal = v;
    }
    explicit Variant(double v) {
        VariantInit(this);
        vt = VT_R8;
        dblVal = v;
    }
    explicit Variant(bool v) {
        VariantInit(this);
        vt = VT_BOOL;
        boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    }
    explicit Variant(LPCOLESTR s) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(s);
    }
    explicit Variant(std::u16string_view s) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    }
    // Takes a new reference on the object (null gives VT_DISPATCH with a null object).
    explicit Variant(IDispatch* p) {
        VariantInit(this);
        vt = VT_DISPATCH;
        pdispVal = p;
        if (p) p->AddRef();
    }
    explicit Variant(IUnknown* p) {
        VariantInit(this);
        vt = VT_UNKNOWN;
        punkVal = p;
        if (p) p->AddRef();
    }

    static Variant Null() {
        Variant v;
        v.vt = VT_NULL;
        return v;
    }
    // The value of an omitted optional argument.
    static Variant Missing() {
        Variant v;
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }
    // A reference argument (VT_BYREF | type) to a value the caller owns.
    static Variant ByRef(VARTYPE type, void* target) {
        Variant v;
        v.vt = static_cast<VARTYPE>(VT_BYREF | type);
        v.byref = target;
        return v;
    }

    void Clear() { VariantClear(this); }
    void SetI4(int32_t v) {
        VariantClear(this);
        vt = VT_I4;
        lVal = v;
    }
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) {
        return VariantChangeType(this, src ? src : this, 0, type);
    }
    // Moves the value into dest, clearing what dest held; this becomes VT_EMPTY.
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        VariantClear(dest);
        std::memcpy(dest, static_cast<VARIANT*>(this), sizeof(VARIANT));
        VariantInit(this);
        return S_OK;
    }
    // Takes over src's content without copying; src becomes VT_EMPTY.
    void Attach(VARIANT* src) {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), src, sizeof(VARIANT));
        VariantInit(src);
    }

    bool IsEmpty() const { return vt == VT_EMPTY; }
    // Text of a VT_BSTR value (empty for other types).
    std::u16string_view StrView() const {
        return vt == VT_BSTR && bstrVal ? std::u16string_view(bstrVal, SysStringLen(bstrVal))
                                        : std::u16string_view();
    }
};

// Converts a value by the automation rules, answering the converted copy. ok (when given) tells
// whether the conversion succeeded; on failure the answer is VT_EMPTY.
Variant ConvertTo(const VARIANT& src, VARTYPE vt, bool* ok = nullptr);
// Shorthands for the handler conventions: a failed conversion reads as 0, "" or null.
int32_t ToI4(const VARIANT& v);
uint32_t ToUI4(const VARIANT& v);
int16_t ToI2(const VARIANT& v);
double ToR8(const VARIANT& v);
bool ToBool(const VARIANT& v);
std::u16string ToStr(const VARIANT& v);
Ptr<IDispatch> ToDispatch(const VARIANT& v);

// A reference on IDispatch with the call-by-name operations. Each by-name operation first asks
// GetIDsOfNames for the one name (IID_NULL, LOCALE_USER_DEFAULT); a target that does not know
// the name answers that error and nothing is invoked. result may be null.
class DispPtr : public Ptr<IDispatch> {
public:
    using Ptr<IDispatch>::Ptr;
    DispPtr() = default;
    DispPtr(const Ptr<IDispatch>& p) : Ptr<IDispatch>(p) {}
    DispPtr(Ptr<IDispatch>&& p) : Ptr<IDispatch>(std::move(p)) {}

    HRESULT GetIDOfName(LPCOLESTR name, DISPID* pdispid) const;

    // Method calls (DISPATCH_METHOD). Invoke1 and Invoke2 take their arguments in source
    // order; InvokeN takes rgvarg as it stands, so element 0 is the last argument.
    HRESULT Invoke0(LPCOLESTR name, VARIANT* result = nullptr) const;
    HRESULT Invoke1(LPCOLESTR name, const VARIANT* p1, VARIANT* result = nullptr) const;
    HRESULT Invoke2(LPCOLESTR name, const VARIANT* p1, const VARIANT* p2,
                    VARIANT* result = nullptr) const;
    HRESULT InvokeN(LPCOLESTR name, VARIANT* params, int count, VARIANT* result = nullptr) const;
    HRESULT Invoke0(DISPID id, VARIANT* result = nullptr) const;
    HRESULT Invoke1(DISPID id, const VARIANT* p1, VARIANT* result = nullptr) const;
    HRESULT Invoke2(DISPID id, const VARIANT* p1, const VARIANT* p2,
                    VARIANT* result = nullptr) const;
    HRESULT InvokeN(DISPID id, VARIANT* params, int count, VARIANT* result = nullptr) const;

    // Property access (DISPATCH_PROPERTYGET; put as the named argument DISPID_PROPERTYPUT,
    // by reference first for an object value, then by value).
    HRESULT GetPropertyByName(LPCOLESTR name, VARIANT* value) const;
    HRESULT PutPropertyByName(LPCOLESTR name, const VARIANT* value) const;
    HRESULT GetProperty(DISPID id, VARIANT* value) const;
    HRESULT PutProperty(DISPID id, const VARIANT* value) const;

    // Convenience forms used widely: the property converted to text or a 32-bit integer.
    HRESULT GetStr(LPCOLESTR name, std::u16string* out) const;
    HRESULT GetI4(LPCOLESTR name, int32_t* out) const;
};

// Asks an object what a dispatch identifier stands for: the object's own answer when it offers
// the member-kind query, else Unknown.
MemberKind GetMemberKind(IDispatch* p, DISPID id);

}  // namespace com
