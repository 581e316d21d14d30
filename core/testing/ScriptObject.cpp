/*
 * Lets a test object answer late-bound calls from a list filled at run time. Properties and
 * methods share that list, and a member's position in it gives its DISPID, which GetIDsOfNames
 * hands out and Invoke maps back. Members are added at the end or changed in place, so an ID a
 * caller has kept stays good. Invoke puts the arguments into source order and passes method and
 * function calls to Run, which records, logs and then runs the handler. The free functions at the
 * end build such objects or call an object as a script would.
 */
#include "core/testing/ScriptObject.h"

#include "core/Item.h"
#include "platform/text/codepage.h"

namespace vln::testing {

// Nested items are written by recursion, so an item with properties A = 1 and B = 2 reads
// "{A:1,B:2}"; an item that contains itself must not be passed.
std::string Text(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_BOOL:
            return v.boolVal ? "true" : "false";
        case VT_DISPATCH: {
            if (!v.pdispVal) return "null";
            std::string out;
            // The loop has no count to go by: the first index that fails ends it. An object that
            // is no item fails at 0 and an empty item has nothing to add, so both give "[object]".
            for (LONG i = 0;; ++i) {
                com::Variant name, value;
                if (FAILED(core::GetItemPropertyAt(v.pdispVal, i, &name, &value))) break;
                out += (i ? "," : "") + text::Utf16ToUtf8(com::ToStr(name)) + ":" + Text(value);
            }
            return out.empty() ? "[object]" : "{" + out + "}";
        }
        default:
            return text::Utf16ToUtf8(com::ToStr(v));
    }
}

HRESULT CScriptObject::InternalQueryInterface(REFIID riid, void** ppv) {
    // IUnknown is answered through the IDispatch base, so each query for it gives the same
    // pointer, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    if (riid == IID_IDispatchMemberKind) {
        *ppv = static_cast<IDispatchMemberKind*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The pointer leads into members_ and is good only until the next member is added.
CScriptObject::Member* CScriptObject::Find(const std::u16string& name) {
    for (Member& m : members_)
        if (m.name == name) return &m;
    return nullptr;
}

const CScriptObject::Member* CScriptObject::Find(const std::u16string& name) const {
    for (const Member& m : members_)
        if (m.name == name) return &m;
    return nullptr;
}

// An existing name keeps its place and so its DISPID, even when a method turns into a property.
void CScriptObject::SetProperty(const std::u16string& name, com::Variant value) {
    Member* m = Find(name);
    if (!m) {
        members_.push_back(Member{name, false, {}, nullptr});
        m = &members_.back();
    }
    m->method = false;
    m->value = std::move(value);
}

// An unknown name gives an empty value, the same as a property that holds one.
com::Variant CScriptObject::Property(const std::u16string& name) const {
    const Member* m = Find(name);
    return m ? m->value : com::Variant();
}

void CScriptObject::SetMethod(const std::u16string& name, Method handler) {
    Member* m = Find(name);
    if (!m) {
        members_.push_back(Member{name, true, {}, nullptr});
        m = &members_.back();
    }
    // The member's old value stays but is not read by Invoke while this flag is set.
    m->method = true;
    m->handler = std::move(handler);
}

void CScriptObject::SetCall(Method handler) {
    callable_ = true;
    call_ = std::move(handler);
}

HRESULT CScriptObject::Run(const std::u16string& member, const Method& handler, const std::vector<com::Variant>& args,
                           VARIANT* result) {
    if (recording_) calls_.push_back(ScriptCall{member, args});
    std::string line = name_ + (member.empty() ? "" : "." + text::Utf16ToUtf8(member)) + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + Text(args[i]);
    if (log_) log_->push_back(line + ")");
    // handler may refer to an entry of members_; if it calls SetMethod, that entry can be moved or
    // replaced, so the copy is what runs.
    Method run = handler;  // the handler may change the tables
    // With no handler, result is left as the caller passed it.
    return run ? run(args, result) : S_OK;
}

HRESULT CScriptObject::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}

HRESULT CScriptObject::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
}

// Looks up names[0] and leaves further entries of ids untouched.
HRESULT CScriptObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0 || !names[0]) return E_POINTER;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name == names[0]) {
            // Counting starts at 1 because 0 is DISPID_VALUE, the call of the object itself.
            ids[0] = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT CScriptObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                              UINT*) {
    // ID 0 on an object without a call handler falls through to the range check and is refused.
    const bool call = id == DISPID_VALUE && callable_ && (flags & DISPATCH_METHOD);
    if (!call && (id < 1 || static_cast<size_t>(id) > members_.size())) return DISP_E_MEMBERNOTFOUND;
    std::vector<com::Variant> args;
    // rgvarg holds the last argument first: of three, rgvarg[2] becomes args[0]. A null p counts
    // as no arguments.
    for (UINT i = 0; p && i < p->cArgs; ++i) args.emplace_back(p->rgvarg[p->cArgs - 1 - i]);
    if (call) return Run(u"", call_, args, result);
    const size_t index = static_cast<size_t>(id - 1);
    if (members_[index].method) {
        // Flags that join method and property get pass this check; a plain property read of a
        // method does not.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        return Run(members_[index].name, members_[index].handler, args, result);
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        // The assigned value is the last argument in source order.
        if (log_) log_->push_back(name_ + "." + text::Utf16ToUtf8(members_[index].name) + "=" + Text(args.back()));
        members_[index].value = args.back();
        return S_OK;
    }
    // A property reached with DISPATCH_METHOD is also read here. Reads are not logged.
    if (result) {
        // The caller gets a value of its own, so freeing it leaves the member intact.
        com::Variant copy(members_[index].value);
        copy.Detach(result);
    }
    return S_OK;
}

HRESULT CScriptObject::GetMemberKind(DISPID id, MemberKind* kind) {
    if (!kind) return E_POINTER;
    // The tests match those of Invoke, so an ID with a known kind is one that Invoke can reach.
    if (id == DISPID_VALUE && callable_) {
        *kind = MemberKind::Method;
        return S_OK;
    }
    if (id < 1 || static_cast<size_t>(id) > members_.size()) {
        *kind = MemberKind::Unknown;
        return DISP_E_MEMBERNOTFOUND;
    }
    *kind = members_[static_cast<size_t>(id - 1)].method ? MemberKind::Method : MemberKind::Property;
    return S_OK;
}

com::Ptr<CScriptObject> MakeObject(const std::string& name, const CallLog& log) {
    com::Ptr<CScriptObject> o = com::Make<CScriptObject>();
    if (o) o->Init(name, log);
    return o;
}

// Two values give length 2 and the names "0" and "1". length is a plain property and does not
// follow elements added later.
com::Ptr<CScriptObject> MakeArray(const std::vector<com::Variant>& values) {
    com::Ptr<CScriptObject> a = MakeObject("Array", nullptr);
    if (!a) return a;
    a->SetProperty(u"length", com::Variant(static_cast<int32_t>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) a->SetProperty(text::Utf8ToUtf16(std::to_string(i)), values[i]);
    return a;
}

com::Ptr<CScriptObject> MakeFunction(const std::string& name, const CallLog& log, CScriptObject::Method handler) {
    com::Ptr<CScriptObject> f = MakeObject(name, log);
    if (f) f->SetCall(std::move(handler));
    return f;
}

CScriptObject::Method Returning(com::Variant value, HRESULT hr) {
    return [value, hr](const std::vector<com::Variant>&, VARIANT* result) -> HRESULT {
        // VariantCopy clears its target first, so result must be an initialised VARIANT.
        if (result) VariantCopy(result, &value);
        return hr;
    };
}

HRESULT CallName(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args, VARIANT* result,
                 WORD flags) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> params(args.size());
    for (size_t i = 0; i < args.size(); ++i) params[args.size() - 1 - i] = args[i];  // shallow: args own
    // There are no named arguments, so a property put passes its value as the last of args.
    DISPPARAMS dp{params.empty() ? nullptr : params.data(), nullptr, static_cast<UINT>(params.size()), 0};
    return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, nullptr);
}

HRESULT CallHandler(IDispatch* item, const char16_t* name, std::vector<com::Variant> args, VARIANT* result) {
    com::Variant fn;
    HRESULT hr = com::DispPtr(item).GetPropertyByName(name, &fn);
    if (FAILED(hr)) return hr;
    // A property that exists but holds no object gives E_POINTER; a failed read gives its own code
    // above.
    if (fn.vt != VT_DISPATCH || !fn.pdispVal) return E_POINTER;
    std::vector<VARIANT> params(args.size());
    for (size_t i = 0; i < args.size(); ++i) params[args.size() - 1 - i] = args[i];  // shallow: args own
    return com::DispPtr(fn.pdispVal).InvokeN(DISPID_VALUE, params.data(), static_cast<int>(params.size()), result);
}

}  // namespace vln::testing
