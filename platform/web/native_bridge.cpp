/*
 * Carries COM calls between native objects and page objects over one connection. A native object
 * sent by ToWire stays in exports_ under a number that later requests name; a page object arriving
 * through FromWire becomes a ScriptProxy, whose calls go out through CallRemote. Both directions
 * count how often a number crossed, so a release that passes a fresh send on the way does not drop
 * an object still in use. If a token is set, a matching hello must come before requests are served
 * or calls go out. Proxies hold the connection weakly, and it holds them by bare pointers that
 * their destructors remove.
 */
#include "platform/web/native_bridge.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/com/object.h"
#include "platform/text/codepage.h"

namespace web {

namespace {

// Asks a proxy for itself; no other object answers it.
inline constexpr IID IID_ScriptProxyImpl = {0x3b0a7f5e, 0x61c4, 0x4d2a, {0x8e, 0x17, 0x5a, 0x90, 0xc2, 0x4b, 0x7d, 0x31}};

}  // namespace

// A page object (function or plain object) as native code sees it.
class ScriptProxy : public IDispatch, public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()
    ScriptProxy(std::weak_ptr<NativeConnection> conn, uint32_t id) : conn_(std::move(conn)), id_(id) {}

    // Hands out the pointer without adding a reference; ProxyObject::QueryInterface adds it after
    // success. IUnknown and IDispatch must give the same pointer, because COM compares objects by
    // their IUnknown.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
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
    // The proxy itself, without a reference; used to hand a page object back as itself.
    static ScriptProxy* From(IUnknown* p) {
        if (!p) return nullptr;
        void* self = nullptr;
        // Answered without adding a reference (see the Object wrapper below).
        if (FAILED(p->QueryInterface(IID_ScriptProxyImpl, &self))) return nullptr;
        return static_cast<ScriptProxy*>(self);
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0 || !names[0]) return E_POINTER;
        // Only names[0] is a member; the rest would be parameter names, which page functions do
        // not offer. With count 3, ids[1] and ids[2] become DISPID_UNKNOWN, ids[0] is still looked
        // up, and the answer is DISP_E_UNKNOWNNAME.
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        auto conn = conn_.lock();
        // Tested before the cache, so that a name found earlier does not look callable on a dead
        // connection.
        if (!conn || conn->closed()) {
            ids[0] = DISPID_UNKNOWN;
            return kHrDisconnected;
        }
        // The page side gives each name one id for the connection's lifetime, so a name once
        // found keeps its id; callers that look a member up before every call (event sinks
        // called by name) then cross only once. Names are compared with case, as scripts do.
        std::u16string key(names[0]);
        auto cached = ids_.find(key);
        if (cached != ids_.end()) {
            ids[0] = cached->second;
            return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
        }
        wire::Message m;
        m.type = wire::MsgType::kGetIDsOfNames;
        m.object = id_;
        m.text = text::Utf16ToUtf8(names[0]);
        wire::Message r;
        HRESULT hr = conn->CallRemote(std::move(m), &r);
        if (FAILED(hr)) {
            ids[0] = DISPID_UNKNOWN;
            return hr;
        }
        ids[0] = r.value.type == wire::ValueType::kI4 ? r.value.i4 : DISPID_UNKNOWN;
        // Unknown names are not kept, because the page may add the member later. Once the cache is
        // full, further names still resolve but cross the connection at each look-up.
        if (ids[0] != DISPID_UNKNOWN && ids_.size() < kMaxCachedNames) ids_.emplace(std::move(key), ids[0]);
        return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                   EXCEPINFO* excep, UINT*) override {
        // The strong pointer keeps the connection alive until the reply has been turned into a
        // VARIANT.
        auto conn = conn_.lock();
        if (!conn) return kHrDisconnected;
        wire::Message m;
        m.type = wire::MsgType::kInvoke;
        m.object = id_;
        m.dispid = dispid;
        m.flags = flags;
        UINT argc = dp && dp->rgvarg ? dp->cArgs : 0;
        UINT named = dp && dp->rgdispidNamedArgs ? dp->cNamedArgs : 0;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (argc < 1) return DISP_E_BADPARAMCOUNT;
            // For a property put, rgvarg[0] is the new value, and it alone is sent.
            m.args.push_back(conn->ToWire(dp->rgvarg[0]));
        } else {
            if (named) return DISP_E_NONAMEDARGS;
            // COM stores arguments last first, the wire first to last. For f(a, b, c) rgvarg is
            // {c, b, a}: i = 0 takes rgvarg[2], which is a. ServeInvoke turns the order round
            // again on the way in.
            for (UINT i = 0; i < argc; ++i) m.args.push_back(conn->ToWire(dp->rgvarg[argc - 1 - i]));
        }
        wire::Message r;
        HRESULT hr = conn->CallRemote(std::move(m), &r);
        // A member that went, or an object the page withdrew: the next look-up asks again.
        if (hr == DISP_E_MEMBERNOTFOUND || hr == kHrObjectGone) Forget(dispid, hr == kHrObjectGone);
        if (hr == DISP_E_EXCEPTION && excep) {
            // The caller's structure may hold anything, so it is zeroed before two fields are set.
            // The description then belongs to the caller, who frees it.
            std::memset(excep, 0, sizeof *excep);
            std::u16string d = text::Utf8ToUtf16(r.text);
            excep->bstrDescription = SysAllocStringLen(d.data(), static_cast<UINT>(d.size()));
            excep->scode = hr;
        }
        if (FAILED(hr)) return hr;
        if (result) {
            // FromWire initialises its target without freeing it, so an old value has to be
            // released first. A failed call returns above and leaves the caller's result as it
            // was.
            VariantClear(result);
            conn->FromWire(r.value, result);
        }
        return hr;
    }
    HRESULT GetMemberKind(DISPID dispid, MemberKind* kind) override {
        if (!kind) return E_POINTER;
        *kind = MemberKind::Unknown;
        auto conn = conn_.lock();
        if (!conn) return kHrDisconnected;
        wire::Message m;
        m.type = wire::MsgType::kMemberKind;
        m.object = id_;
        m.dispid = dispid;
        wire::Message r;
        HRESULT hr = conn->CallRemote(std::move(m), &r);
        // The number comes from the other process, so its range is checked before the cast;
        // otherwise the kind stays Unknown.
        if (SUCCEEDED(hr) && r.value.type == wire::ValueType::kI4 && r.value.i4 >= 0 && r.value.i4 <= 3)
            *kind = static_cast<MemberKind>(r.value.i4);
        return hr;
    }

    uint32_t id() const { return id_; }
    // Counts arrivals of the number, not COM references: the page keeps its object until as many
    // have been given back.
    void Received() { ++received_; }
    const std::weak_ptr<NativeConnection>& connection() const { return conn_; }

protected:
    virtual ~ScriptProxy() {
        // Once the connection is gone there is no table to clean and nobody to tell.
        if (auto conn = conn_.lock()) conn->ProxyGone(id_, received_);
    }

private:
    static constexpr size_t kMaxCachedNames = 1024;

    void Forget(DISPID dispid, bool all) {
        // The map is keyed by name, so finding an id takes a walk over all entries, and several
        // names may share one.
        for (auto it = ids_.begin(); it != ids_.end();) {
            if (all || it->second == dispid)
                it = ids_.erase(it);
            else
                ++it;
        }
    }

    // Weak, so that native code holding on to a page object does not keep the connection open.
    std::weak_ptr<NativeConnection> conn_;
    uint32_t id_;
    uint32_t received_ = 0;
    std::unordered_map<std::u16string, DISPID> ids_;
};

namespace {

// The object wrapper for proxies: answers the private identifier without a reference.
class ProxyObject final : public ScriptProxy {
public:
    using ScriptProxy::ScriptProxy;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_ScriptProxyImpl) {
            *ppv = static_cast<ScriptProxy*>(this);
            return S_OK;
        }
        HRESULT hr = InternalQueryInterface(riid, ppv);
        if (SUCCEEDED(hr)) AddRef();
        return hr;
    }
    // A plain counter without atomics: references must be taken and dropped on one thread.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    // Starts at 0, because FromWire adds the first reference when it puts the new proxy into a
    // VARIANT.
    ULONG refs_ = 0;
};

}  // namespace

std::shared_ptr<NativeConnection> NativeConnection::Create(int fd, ExternalLookup lookup,
                                                           std::string token) {
    // The shared owner must exist before the peer is made, since the callbacks use
    // shared_from_this. The peer gets a bare pointer, as the connection owns it.
    std::shared_ptr<NativeConnection> c(new NativeConnection(std::move(lookup), std::move(token)));
    c->peer_ = Peer::Create(fd, c.get());
    c->peer_->Attach(nullptr);
    c->peer_->PumpWhileWaiting();
    return c;
}

NativeConnection::NativeConnection(ExternalLookup lookup, std::string token)
    : lookup_(std::move(lookup)), token_(std::move(token)), authenticated_(token_.empty()) {}

NativeConnection::~NativeConnection() { Close(); }

void NativeConnection::Close() {
    // The peer closes before the tables are emptied: letting a native object go can end proxies it
    // held, and ProxyGone then sees a closed peer and posts nothing.
    if (peer_) peer_->Close();
    // Page objects cannot be called any more; native objects are let go.
    exports_.clear();
    export_ids_.clear();
}

bool NativeConnection::closed() const { return !peer_ || peer_->closed(); }

void NativeConnection::OnClosed() {
    // The callback may drop the last outside reference to this connection; this one keeps it alive
    // to the end of the function.
    auto keep = shared_from_this();
    exports_.clear();
    export_ids_.clear();
    if (on_closed) {
        // Moved out and cleared before the call, so that a second OnClosed, or one from inside the
        // callback, does not run it again.
        auto f = std::move(on_closed);
        on_closed = nullptr;
        f();
    }
}

HRESULT NativeConnection::CallRemote(wire::Message request, wire::Message* reply) {
    // The owner may let the connection go while the call waits for its answer.
    auto keep = shared_from_this();
    if (!peer_ || !authenticated_) return kHrDisconnected;
    // False means that no answer came; a failure of the member itself comes back in reply->hr
    // instead.
    if (!peer_->Call(std::move(request), reply)) return kHrDisconnected;
    return reply->hr;
}

void NativeConnection::ProxyGone(uint32_t id, uint32_t received) {
    // Done even on a closed connection, or the table would keep a pointer to a deleted proxy.
    proxies_.erase(id);
    if (!peer_ || peer_->closed() || received == 0) return;
    wire::Message m;
    m.type = wire::MsgType::kRelease;
    m.object = id;
    m.count = received;
    peer_->Post(m);
}

wire::Value NativeConnection::ToWire(const VARIANT& in) {
    com::Variant v;
    // Follows VT_BYREF to the value itself, so the cases below need to handle plain types only.
    if (FAILED(VariantCopyInd(&v, &in))) return wire::Value::Empty();
    switch (v.vt) {
    case VT_EMPTY: return wire::Value::Empty();
    case VT_NULL: return wire::Value::Null();
    // DISP_E_PARAMNOTFOUND is how COM callers mark an omitted optional argument, so it travels as
    // an empty value; other codes go as numbers.
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? wire::Value::Empty() : wire::Value::I4(v.scode);
    case VT_BOOL: return wire::Value::Bool(v.boolVal != VARIANT_FALSE);
    case VT_I1: return wire::Value::I4(v.cVal);
    case VT_UI1: return wire::Value::I4(v.bVal);
    case VT_I2: return wire::Value::I4(v.iVal);
    case VT_UI2: return wire::Value::I4(v.uiVal);
    case VT_I4:
    case VT_INT: return wire::Value::I4(v.lVal);
    case VT_UI4:
    case VT_UINT:
        // The wire integer is signed with 32 bits. 2147483647 still fits; 2147483648 goes as a
        // double, which holds it exactly.
        return v.ulVal <= 0x7FFFFFFFu ? wire::Value::I4(static_cast<int32_t>(v.ulVal))
                                      : wire::Value::R8(static_cast<double>(v.ulVal));
    case VT_I8:
        // Outside the 32-bit range the value becomes a double, exact for whole numbers only up to
        // 2^53.
        return v.llVal >= INT32_MIN && v.llVal <= INT32_MAX ? wire::Value::I4(static_cast<int32_t>(v.llVal))
                                                            : wire::Value::R8(static_cast<double>(v.llVal));
    case VT_UI8:
        return v.ullVal <= 0x7FFFFFFFu ? wire::Value::I4(static_cast<int32_t>(v.ullVal))
                                       : wire::Value::R8(static_cast<double>(v.ullVal));
    case VT_R4: return wire::Value::R8(v.fltVal);
    case VT_R8:
    case VT_DATE: return wire::Value::R8(v.dblVal);
    // Currency is a whole number of ten-thousandths: llVal 12345 becomes 1.2345.
    case VT_CY: return wire::Value::R8(static_cast<double>(v.llVal) / 10000.0);
    case VT_BSTR:
        // A null BSTR is a valid empty string. The stored length is used, so zero characters
        // inside the text survive.
        return wire::Value::String(text::Utf16ToUtf8(v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                                         : std::u16string_view()));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (!v.punkVal) return wire::Value::Null();
        if (ScriptProxy* p = ScriptProxy::From(v.punkVal)) {
            // A page object of this connection goes back under its own number, and the page gets
            // its original. A proxy of another connection means nothing to this peer, so it goes
            // on to be exported like a native object.
            if (p->connection().lock().get() == this) return wire::Value::Receiver(p->id());
        }
        com::Ptr<IDispatch> disp = com::QueryAs<IDispatch>(v.punkVal);
        if (!disp) return wire::Value::Null();
        // One object can show different pointers for its interfaces; only its IUnknown is the same
        // each time, so it serves as the key. The reference kept in exports_ stops the address
        // from being reused while the entry exists.
        com::Ptr<IUnknown> identity = com::QueryAs<IUnknown>(v.punkVal);
        auto found = export_ids_.find(identity.Get());
        uint32_t id;
        if (found != export_ids_.end()) {
            id = found->second;
        } else {
            id = next_export_++;
            // After the counter wraps round, 0 is skipped as a number.
            if (next_export_ == 0) next_export_ = 1;
            exports_[id].object = disp;
            export_ids_[identity.Get()] = id;
        }
        // Raised for repeated sends too, because the other side gives back as many as it received.
        ++exports_[id].sent;
        return wire::Value::Sender(id);
    }
    default: {
        bool ok = false;
        // Types without a wire form of their own go as text, or as empty when they cannot be
        // converted.
        com::Variant s = com::ConvertTo(v, VT_BSTR, &ok);
        if (!ok) return wire::Value::Empty();
        return wire::Value::String(text::Utf16ToUtf8(s.StrView()));
    }
    }
}

bool NativeConnection::FromWire(const wire::Value& w, VARIANT* out) {
    // Overwrites without freeing, so out must not own anything. After a false return it is left
    // empty.
    VariantInit(out);
    switch (w.type) {
    case wire::ValueType::kEmpty: return true;
    case wire::ValueType::kNull: out->vt = VT_NULL; return true;
    case wire::ValueType::kBool:
        out->vt = VT_BOOL;
        out->boolVal = w.b ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case wire::ValueType::kI4:
        out->vt = VT_I4;
        out->lVal = w.i4;
        return true;
    case wire::ValueType::kR8:
        out->vt = VT_R8;
        out->dblVal = w.r8;
        return true;
    case wire::ValueType::kString: {
        std::u16string s = text::Utf8ToUtf16(w.str);
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        return true;
    }
    case wire::ValueType::kReceiverObject: {
        auto it = exports_.find(w.object);
        // The number may be one already released, or one that was never given out.
        if (it == exports_.end()) return false;
        out->vt = VT_DISPATCH;
        out->pdispVal = it->second.object.Get();
        // The VARIANT owns a reference of its own, apart from the one in the table.
        out->pdispVal->AddRef();
        return true;
    }
    case wire::ValueType::kSenderObject: {
        ScriptProxy* p;
        // While a proxy lives, its number leads to the same object, so native code can compare
        // page objects by pointer.
        auto it = proxies_.find(w.object);
        if (it != proxies_.end()) {
            p = it->second;
        } else {
            p = new ProxyObject(weak_from_this(), w.object);
            proxies_[w.object] = p;
        }
        p->Received();
        out->vt = VT_DISPATCH;
        out->pdispVal = p;
        p->AddRef();
        return true;
    }
    }
    return false;
}

void NativeConnection::OnRelease(uint32_t object, uint32_t count) {
    auto it = exports_.find(object);
    if (it == exports_.end()) return;
    // Suppose a number was sent 3 times and a release for 2 arrives: sent drops to 1 and the entry
    // stays, since the third send is still on its way or in use. A release for 3 would remove it.
    if (count >= it->second.sent) {
        // Moved out first, because the object's destructor may run code that comes back to these
        // tables.
        com::Ptr<IDispatch> obj = std::move(it->second.object);
        com::Ptr<IUnknown> identity = com::QueryAs<IUnknown>(obj.Get());
        exports_.erase(it);
        export_ids_.erase(identity.Get());
        // obj is let go here, after the tables no longer name it.
    } else {
        it->second.sent -= count;
    }
}

void NativeConnection::OnRequest(const wire::Message& m, wire::Message* reply) {
    auto keep = shared_from_this();
    reply->hr = S_OK;
    if (!authenticated_) {
        // Constant-time comparison of the token.
        bool ok = m.type == wire::MsgType::kHello && m.text.size() == token_.size();
        unsigned diff = ok ? 0 : 1;
        for (size_t i = 0; ok && i < token_.size(); ++i)
            diff |= static_cast<unsigned char>(m.text[i] ^ token_[i]);
        if (diff) {
            reply->hr = E_ACCESSDENIED;
            if (peer_) peer_->Close();
            OnClosed();
            return;
        }
        // Opens both directions, as CallRemote tests the same flag.
        authenticated_ = true;
        return;
    }
    switch (m.type) {
    // A hello on an open connection is answered with S_OK and its token is not compared.
    case wire::MsgType::kHello: return;
    case wire::MsgType::kGetExternal: {
        // Asked afresh for each request, so an object set on the host later is found at the next
        // access.
        com::Ptr<IDispatch> ext = lookup_ ? lookup_(m.page) : com::Ptr<IDispatch>();
        if (!ext) {
            reply->value = wire::Value::Null();
            return;
        }
        com::Variant v(ext.Get());
        reply->value = ToWire(v);
        return;
    }
    case wire::MsgType::kGetIDsOfNames: {
        auto it = exports_.find(m.object);
        if (it == exports_.end()) {
            reply->hr = kHrObjectGone;
            return;
        }
        // An own reference, because the call may lead to a release that removes the entry; the
        // iterator must not be used after it.
        com::Ptr<IDispatch> obj = it->second.object;
        std::u16string name = text::Utf8ToUtf16(m.text);
        LPOLESTR names[1] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        reply->hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        reply->value = wire::Value::I4(id);
        return;
    }
    case wire::MsgType::kMemberKind: {
        auto it = exports_.find(m.object);
        if (it == exports_.end()) {
            reply->hr = kHrObjectGone;
            return;
        }
        com::Ptr<IDispatchMemberKind> mk = com::QueryAs<IDispatchMemberKind>(it->second.object.Get());
        MemberKind kind = MemberKind::Unknown;
        // An object that does not offer member kinds is no error: the answer is S_OK with Unknown.
        reply->hr = mk ? mk->GetMemberKind(m.dispid, &kind) : S_OK;
        reply->value = wire::Value::I4(static_cast<int32_t>(kind));
        return;
    }
    case wire::MsgType::kInvoke: ServeInvoke(m, reply); return;
    default: reply->hr = E_NOTIMPL; return;
    }
}

void NativeConnection::ServeInvoke(const wire::Message& m, wire::Message* reply) {
    auto it = exports_.find(m.object);
    if (it == exports_.end()) {
        reply->hr = kHrObjectGone;
        return;
    }
    com::Ptr<IDispatch> obj = it->second.object;
    size_t n = m.args.size();
    std::vector<com::Variant> args(n);
    for (size_t i = 0; i < n; ++i) {
        // rgvarg holds the last argument first.
        if (!FromWire(m.args[i], &args[n - 1 - i])) {
            reply->hr = E_INVALIDARG;
            return;
        }
    }
    com::Variant result;
    EXCEPINFO excep;
    std::memset(&excep, 0, sizeof excep);
    HRESULT hr;
    // Keeps the four call kinds and drops other bits that came over the wire.
    WORD flags = m.flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (n != 1) {
            reply->hr = DISP_E_BADPARAMCOUNT;
            return;
        }
        // COM wants the value of a put as a named argument with this id.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS dp{args.data(), &named, 1, 1};
        hr = E_FAIL;
        VARTYPE t = args[0].vt & VT_TYPEMASK;
        // An object value is first offered as a reference put; if the object refuses, the plain
        // put below is tried. Other values go straight to the plain put.
        if (t == VT_DISPATCH)
            hr = obj->Invoke(m.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &dp, nullptr, &excep, nullptr);
        if (t != VT_DISPATCH || FAILED(hr))
            hr = obj->Invoke(m.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &dp, nullptr, &excep, nullptr);
    } else {
        // A request without a call kind is taken as a method call.
        if (!flags) flags = DISPATCH_METHOD;
        DISPPARAMS dp{n ? args.data() : nullptr, nullptr, static_cast<UINT>(n), 0};
        hr = obj->Invoke(m.dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, &result, &excep, nullptr);
    }
    if (excep.bstrDescription) {
        // Copied before the strings are freed below; they belong to us after Invoke.
        reply->text = text::Utf16ToUtf8(std::u16string_view(excep.bstrDescription, SysStringLen(excep.bstrDescription)));
    }
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    // A failing scode says more than the general DISP_E_EXCEPTION and replaces it; a positive one
    // would look like success, so it is not used.
    if (hr == DISP_E_EXCEPTION && excep.scode) hr = excep.scode < 0 ? excep.scode : hr;
    reply->hr = hr;
    // Skipped on failure, since converting an object result would export it and count a send.
    // After a put the result is empty.
    if (SUCCEEDED(hr)) reply->value = ToWire(result);
}

}  // namespace web
