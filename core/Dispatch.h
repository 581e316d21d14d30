// Name-table dispatch: IDispatch without type information, answered from a static table of
// {getter or method, setter, kind, name} rows. The row index i gives the name the dispatch
// identifier 1000 + i, so the order of a class's rows is part of its contract.
//
// Handler conventions: arguments by position (the first is rgvarg[cArgs - 1]), converted by the
// automation conversion, a failed conversion reading as 0, "" or a null object; named arguments
// are not looked at (a setter reads rgvarg[0]). A call with fewer arguments than the handler
// takes answers DISP_E_BADPARAMCOUNT and does nothing. A handler that answers a value moves it
// into *pVarResult and answers E_POINTER, after its work, when pVarResult is null.
//
// Dual interfaces (CDispatchImpl below) answer from rows that carry their own member ids, a
// name rule (names with or without case) and the number of arguments a call needs.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace core {

constexpr int32_t kDispatchMethod = 100;
constexpr int32_t kDispatchProperty = 101;
constexpr int32_t kDispatchEnd = 102;
constexpr DISPID kFirstTableDispId = 1000;

template <class T>
struct DispatchEntry {
    using Handler = HRESULT (T::*)(DISPPARAMS* pDispParams, VARIANT* pVarResult);
    Handler Get;
    Handler Put;
    int32_t Kind;
    const char16_t* Name;
    // Arguments a method or property get needs; a put needs one more (its value). A call with
    // fewer answers DISP_E_BADPARAMCOUNT before the handler runs.
    UINT Arity = 0;
};

// One name table from parts, in order: objects that answer some members alike keep those rows in
// one place and put them where their table numbers them.
template <class T, size_t... N>
constexpr std::array<DispatchEntry<T>, (N + ...)> JoinRows(
    const std::array<DispatchEntry<T>, N>&... parts) {
    std::array<DispatchEntry<T>, (N + ...)> rows{};
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), rows.begin() + at), at += N), ...);
    return rows;
}

// Writes through a by-reference argument: a reference to a 32-bit integer (VT_I4, VT_UI4,
// VT_INT, VT_UINT) takes the value as it stands, a reference to a variant is cleared and
// receives a VT_I4. Anything else is left as it is and answers false.
bool WriteRef(VARIANT* ref, int32_t value);

// Reads the arguments of one call by position.
class DispArgs {
public:
    explicit DispArgs(const DISPPARAMS* p) : p_(p) {}
    UINT Count() const { return p_ && p_->rgvarg ? p_->cArgs : 0; }
    bool Has(UINT n) const { return Count() >= n; }
    // The i-th argument in source order, as it came (null when there is no such argument).
    const VARIANT* Raw(UINT i) const {
        return i < Count() ? &p_->rgvarg[p_->cArgs - 1 - i] : nullptr;
    }
    VARIANT* RawMutable(UINT i) const {
        return i < Count() ? &p_->rgvarg[p_->cArgs - 1 - i] : nullptr;
    }
    // Converted forms; a missing argument or a failed conversion reads as 0, "" or null.
    int32_t Long(UINT i) const { return Raw(i) ? com::ToI4(*Raw(i)) : 0; }
    uint32_t ULong(UINT i) const { return Raw(i) ? com::ToUI4(*Raw(i)) : 0; }
    int16_t Short(UINT i) const { return Raw(i) ? com::ToI2(*Raw(i)) : 0; }
    double Double(UINT i) const { return Raw(i) ? com::ToR8(*Raw(i)) : 0.0; }
    bool Bool(UINT i) const { return Raw(i) ? com::ToBool(*Raw(i)) : false; }
    std::u16string Str(UINT i) const { return Raw(i) ? com::ToStr(*Raw(i)) : std::u16string(); }
    com::DispPtr Obj(UINT i) const { return Raw(i) ? com::DispPtr(com::ToDispatch(*Raw(i))) : com::DispPtr(); }
    // The value a setter receives.
    const VARIANT* PutValue() const { return Count() ? &p_->rgvarg[0] : nullptr; }

    // Exact readers: the argument must have the type as it stands. DISP_E_BADPARAMCOUNT when
    // there is no such argument, DISP_E_TYPEMISMATCH for another type.
    HRESULT ExactStr(UINT i, std::u16string* out) const;
    HRESULT ExactLong(UINT i, int32_t* out) const;
    // VT_DISPATCH (possibly null) or VT_NULL, which reads as null. No reference is added.
    HRESULT ExactObject(UINT i, IDispatch** out) const;
    // Converted readers: VariantChangeType to the type; its failure is the answer.
    HRESULT Converted(UINT i, VARTYPE vt, com::Variant* out) const;
    HRESULT ConvertedLong(UINT i, int32_t* out) const;
    HRESULT ConvertedStr(UINT i, std::u16string* out) const;
    // Writes through the i-th argument by WriteRef's rule; false when it is not a reference.
    bool WriteLong(UINT i, int32_t value) const { return WriteRef(RawMutable(i), value); }

private:
    const DISPPARAMS* p_;
};

// Moves a value into the caller's result: E_POINTER when there is none.
inline HRESULT SetResult(VARIANT* pVarResult, com::Variant&& value) {
    if (!pVarResult) return E_POINTER;
    value.Detach(pVarResult);
    return S_OK;
}
inline HRESULT SetResult(VARIANT* pVarResult, com::Variant& value) {
    return SetResult(pVarResult, std::move(value));
}
inline HRESULT SetResultDispatch(VARIANT* pVarResult, IDispatch* p) {
    return SetResult(pVarResult, com::Variant(p));
}
inline HRESULT SetResultStr(VARIANT* pVarResult, std::u16string_view s) {
    return SetResult(pVarResult, com::Variant(s));
}
inline HRESULT SetResultI4(VARIANT* pVarResult, int32_t v) {
    return SetResult(pVarResult, com::Variant(v));
}
inline HRESULT SetResultI2(VARIANT* pVarResult, int16_t v) {
    return SetResult(pVarResult, com::Variant(v));
}

// What every dispatch base answers alike: no type information, the object's own interfaces.
class CDispatchBase : public IDispatch, public IDispatchMemberKind {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo) *ppTInfo = nullptr;
        return E_NOTIMPL;
    }

    // For InternalQueryInterface of the object: IUnknown, IDispatch, the interface's own id (a
    // dual interface's) and the member-kind query.
    bool AnswerDispatch(REFIID riid, void** ppv, REFIID own = IID_IDispatch) {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == own) {
            *ppv = static_cast<IDispatch*>(this);
            return true;
        }
        if (riid == IID_IDispatchMemberKind) {
            *ppv = static_cast<IDispatchMemberKind*>(this);
            return true;
        }
        return false;
    }
    // The object's own IDispatch (no reference added).
    IDispatch* Dispatch() { return static_cast<IDispatch*>(this); }

protected:
    ~CDispatchBase() = default;
};

// Answers a name's kind and dispatch identifier from a table.
template <class T>
class IDispatchNoTIImpl : public CDispatchBase {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
        std::u16string_view name(rgszNames[0]);
        const DispatchEntry<T>* rows = T::GetDispatchEntries();
        for (int i = 0; rows[i].Kind != kDispatchEnd; ++i) {
            if (name == rows[i].Name) {
                rgDispId[0] = kFirstTableDispId + i;
                return S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override {
        const DispatchEntry<T>* row = FindRow(dispIdMember);
        if (!row) return DISP_E_MEMBERNOTFOUND;
        typename DispatchEntry<T>::Handler h = nullptr;
        bool put = false;
        if (row->Kind == kDispatchMethod) {
            if (!(wFlags & DISPATCH_METHOD)) return E_FAIL;
            h = row->Get;
        } else if (row->Kind == kDispatchProperty) {
            if (wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
                h = row->Get;
            } else if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                h = row->Put;
                put = true;
            }
            else
                return E_FAIL;
        } else {
            return E_FAIL;
        }
        if (!h) return E_FAIL;
        DISPPARAMS empty{nullptr, nullptr, 0, 0};
        if (!pDispParams) pDispParams = &empty;
        const UINT need = row->Arity + (put ? 1u : 0u);
        if (DispArgs(pDispParams).Count() < need) return DISP_E_BADPARAMCOUNT;
        return (static_cast<T*>(this)->*h)(pDispParams, pVarResult);
    }

    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override {
        if (!pKind) return E_POINTER;
        const DispatchEntry<T>* row = FindRow(dispid);
        *pKind = MemberKind::Unknown;
        if (!row) return DISP_E_MEMBERNOTFOUND;
        *pKind = row->Kind == kDispatchMethod ? MemberKind::Method : MemberKind::Property;
        return S_OK;
    }

protected:
    ~IDispatchNoTIImpl() = default;

private:
    static const DispatchEntry<T>* FindRow(DISPID id) {
        if (id < kFirstTableDispId) return nullptr;
        const DispatchEntry<T>* rows = T::GetDispatchEntries();
        for (int i = 0; rows[i].Kind != kDispatchEnd; ++i) {
            if (kFirstTableDispId + i == id) return &rows[i];
        }
        return nullptr;
    }
};

// ---- Dual interfaces ----

enum class NameRule { kWithCase, kNoCase };

// What differs between dual interfaces: how names compare, what a call of a member in a way it
// cannot be called answers (a put of a method, a get of a put-only property), and whether the
// object holds a reference on itself while a handler runs (handlers that may drop the last
// outside reference, such as a call that disconnects the frame).
struct DispatchRules {
    NameRule names = NameRule::kNoCase;
    HRESULT wrongCall = DISP_E_MEMBERNOTFOUND;
    bool holdSelf = true;
};

// One member of a dual interface.
template <class T>
struct DispRow {
    using Handler = HRESULT (T::*)(DispArgs& args, VARIANT* pVarResult);
    DISPID Id;
    const char16_t* Name;
    MemberKind Kind;  // Method, Property or PropertyWithArguments
    // Arguments a method or property get needs; a put needs one more (its value).
    UINT Arity;
    Handler Get;  // the method, or the property's get
    Handler Put;  // the property's put
};

bool NameMatches(NameRule rule, std::u16string_view a, const char16_t* b);

// IDispatch and the member-kind query of a dual interface, answered from T's rows:
//   std::span<const DispRow<T>> DispRows() const;   (static or not)
// A handler receives the arguments by position (DispArgs) and the caller's result, which is
// null when the caller wants none.
template <class T, DispatchRules Rules = DispatchRules{}>
class CDispatchImpl : public CDispatchBase {
public:
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        if (!rgszNames || !rgDispId || cNames == 0 || !rgszNames[0]) return E_POINTER;
        const std::u16string_view name(rgszNames[0]);
        for (const DispRow<T>& row : Self()->DispRows()) {
            if (NameMatches(Rules.names, name, row.Name)) {
                rgDispId[0] = row.Id;
                // Named arguments are not supported.
                for (UINT i = 1; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
                return cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
            }
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO*, UINT*) override {
        const DispRow<T>* row = FindRow(dispIdMember);
        if (!row) return DISP_E_MEMBERNOTFOUND;
        typename DispRow<T>::Handler h = nullptr;
        bool put = false;
        if (row->Kind == MemberKind::Method) {
            if (wFlags & DISPATCH_METHOD) h = row->Get;
        } else if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            h = row->Put;
            put = true;
        } else if (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
            h = row->Get;
        }
        if (!h) return Rules.wrongCall;
        DISPPARAMS empty{nullptr, nullptr, 0, 0};
        DispArgs args(pDispParams ? pDispParams : &empty);
        if (args.Count() < row->Arity + (put ? 1u : 0u)) return DISP_E_BADPARAMCOUNT;
        if constexpr (Rules.holdSelf) {
            IDispatch* self = static_cast<IDispatch*>(this);
            self->AddRef();
            const HRESULT hr = (Self()->*h)(args, pVarResult);
            self->Release();
            return hr;
        } else {
            return (Self()->*h)(args, pVarResult);
        }
    }
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override {
        if (!pKind) return E_POINTER;
        const DispRow<T>* row = FindRow(dispid);
        *pKind = row ? row->Kind : MemberKind::Unknown;
        return row ? S_OK : DISP_E_MEMBERNOTFOUND;
    }

protected:
    ~CDispatchImpl() = default;

private:
    T* Self() { return static_cast<T*>(this); }
    const DispRow<T>* FindRow(DISPID id) {
        for (const DispRow<T>& row : Self()->DispRows())
            if (row.Id == id) return &row;
        return nullptr;
    }
};

// Keeps the frame object between ConnectFrame and DisconnectFrame.
template <class T>
class CConnectFrame {
public:
    virtual ~CConnectFrame() = default;

    // A null frame answers false and keeps what was held.
    virtual bool ConnectFrame(IDispatch* pFrame) {
        if (!pFrame) return false;
        m_pFrame = pFrame;
        return true;
    }
    virtual bool DisconnectFrame() {
        m_pFrame = nullptr;
        return true;
    }

    const com::DispPtr& Frame() const { return m_pFrame; }

protected:
    com::DispPtr m_pFrame;
};

// A frame connection that also listens to the frame's events.
template <class T>
class CConnectFrameSink : public CConnectFrame<T> {
public:
    // Registers the object with the frame's Advise; the frame writes the cookie through the
    // reference argument.
    void AdviseFrame() {
        if (!this->m_pFrame) return;
        com::Variant sink(static_cast<T*>(this)->Dispatch());
        com::Variant cookie = com::Variant::ByRef(VT_UI4, &m_dwCookie);
        this->m_pFrame.Invoke2(u"Advise", &sink, &cookie);
    }
    void UnAdviseFrame() {
        if (!this->m_pFrame) return;
        com::Variant cookie(static_cast<uint32_t>(m_dwCookie));
        this->m_pFrame.Invoke1(u"UnAdvise", &cookie);
    }
    uint32_t Cookie() const { return m_dwCookie; }

    // ConnectFrame as plug-in objects answer it: a null frame keeps what was held; a frame
    // replaces the one held (its registration ended first) and registers the object.
    void ConnectAndAdvise(IDispatch* pFrame) {
        if (!pFrame) return;
        UnAdviseAndDisconnect();
        this->ConnectFrame(pFrame);
        AdviseFrame();
    }
    // DisconnectFrame: ends the registration and releases the frame; false when none was held.
    bool UnAdviseAndDisconnect() {
        if (!this->m_pFrame) return false;
        UnAdviseFrame();
        this->DisconnectFrame();
        return true;
    }

protected:
    uint32_t m_dwCookie = 0;
};

// Calls a page's script function as a method with no arguments (DISPID 0). The function is
// held while it runs, so it may replace or drop itself.
inline void CallScriptHandler(const com::DispPtr& handler) {
    if (!handler) return;
    com::DispPtr held = handler;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant result;
    held->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
}

// The page's two handlers of the map's position and scale events (OnChangedPosHandler,
// OnChangedRealScaleHandler) that a plug-in object keeps and calls as the events arrive.
class CMapChangeHandlers {
public:
    void SetPositionHandler(const VARIANT* value) { onChangedPos_ = Handler(value); }
    void SetRealScaleHandler(const VARIANT* value) { onChangedRealScale_ = Handler(value); }
    void PositionChanged() const { CallScriptHandler(onChangedPos_); }
    void RealScaleChanged() const { CallScriptHandler(onChangedRealScale_); }
    void Clear() { onChangedPos_ = onChangedRealScale_ = nullptr; }

private:
    static com::DispPtr Handler(const VARIANT* value) {
        return value ? com::DispPtr(com::ToDispatch(*value)) : com::DispPtr();
    }
    com::DispPtr onChangedPos_;
    com::DispPtr onChangedRealScale_;
};

}  // namespace core
