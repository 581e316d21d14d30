/*
 * Turns script reads, writes and calls on wrapper objects into wire messages, and serves the same
 * kinds of request arriving for page objects. A script access resolves its name through Lookup,
 * sends an invoke, and builds its result with ToScript, while ToWire does the reverse for
 * arguments and results. Each side counts how often an object was sent, so a release takes back
 * only what the other side has seen. Code run by the collector only fills queues, which
 * FlushReleases empties from an idle source or ahead of the next call. Ensure must have run in a
 * window before a wrapper is made there, and DropContext must run when the window goes.
 */
#include "platform/web/script_bridge.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace web {

namespace {

// These codes have the top bit set, so as int32_t they are negative and `hr < 0` works as the
// failure test.
constexpr int32_t kHrOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kHrUnknownName = static_cast<int32_t>(0x80020006);
constexpr int32_t kHrMemberNotFound = static_cast<int32_t>(0x80020003);
constexpr int32_t kHrException = static_cast<int32_t>(0x80020009);
constexpr int32_t kHrBadParamCount = static_cast<int32_t>(0x8002000E);
// Invoke flags are bits and may be combined: a property with arguments is invoked with kGet |
// kMethod, which is 3.
constexpr uint16_t kMethod = 1, kGet = 2, kPut = 4, kPutRef = 8;
constexpr int32_t kKindMethod = 1, kKindProperty = 2, kKindPropertyArgs = 3;
// Bounds names_, which never shrinks. At 1048576 entries NameId refuses new names but still
// answers for known ones.
constexpr size_t kMaxNames = 1u << 20;
constexpr const char* kContextKey = "vln-bridge-context";

// Names the engine asks for by itself (conversions, promises, JSON, the prototype chain).
// Symbols reach the class callbacks as "Symbol.<name>" or "Symbol(<description>)".
bool IsEngineName(const char* name) {
    static const char* const kNames[] = {
        "toString", "valueOf", "toLocaleString", "then", "toJSON", "constructor", "__proto__",
        "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "__defineGetter__",
        "__defineSetter__", "__lookupGetter__", "__lookupSetter__"};
    // The dot or parenthesis is part of the seven characters compared, so a native member called
    // "Symbols" is still looked up.
    if (std::strncmp(name, "Symbol.", 7) == 0 || std::strncmp(name, "Symbol(", 7) == 0) return true;
    for (const char* n : kNames)
        if (std::strcmp(name, n) == 0) return true;
    // The match is exact and case-sensitive: "ToString" is not an engine name and goes to the
    // native object.
    return false;
}

// What the bridge keeps for one window object. It holds script values, which hold the context,
// so it is freed by DropContext, never by the context itself.
struct ContextData {
    // Weak, so that a window's data does not keep the bridge alive; GetExternal locks it before
    // use.
    std::weak_ptr<ScriptBridge> bridge;
    JSCClass* cls = nullptr;         // owned by the context
    JSCValue* thrower = nullptr;     // function (e) { throw e; }
    JSCValue* error_ctor = nullptr;  // the window's own Error, taken before page scripts ran
    // Filled by GetExternal on the first successful read. The reference keeps the wrapper alive,
    // so later reads give the same object.
    JSCValue* external = nullptr;    // the page's external object once the UI process gave one
    uint64_t page = 0;
    bool has_external = false;
    ~ContextData() {
        if (thrower) g_object_unref(thrower);
        if (error_ctor) g_object_unref(error_ctor);
        if (external) g_object_unref(external);
    }
};

// Null before Ensure has run in ctx and again after DropContext, so callers have to check.
ContextData* DataOf(JSCContext* ctx) {
    return static_cast<ContextData*>(g_object_get_data(G_OBJECT(ctx), kContextKey));
}

// The cast to unsigned gives the usual eight digits: -2147352567 becomes "0x80020009".
std::string HrText(int32_t hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

}  // namespace

// Lives while the wrapper or any function taken from it does; the UI process lets the object go
// only after that (the release counts every time the object was received).
struct ScriptBridge::Core {
    // A strong reference: the bridge cannot be destroyed while a wrapper or method function still
    // has its core.
    std::shared_ptr<ScriptBridge> bridge;
    uint32_t id = 0;
    // Starts at 1 in WrapNative and grows each time the same id arrives while the wrapper lives.
    // The release must carry this very count.
    uint32_t received = 0;
    // Filled by Lookup on success only, so a name that was unknown is asked for again next time.
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> names;  // dispid, kind
    ~Core() {
        if (bridge) bridge->QueueRelease(id, received);
    }
};

// Owned by the script object it stands behind and deleted in Finalize; the slot in wrappers_ is a
// plain pointer that owns nothing.
struct ScriptBridge::Wrapper {
    std::shared_ptr<Core> core;
    JSCContext* ctx = nullptr;
    // Weak, so WrapNative can find the live script object without keeping it from being collected.
    JSCWeakValue* weak = nullptr;
    // The wrapper's method functions, made once per name (so host.Add === host.Add).
    std::unordered_map<std::string, JSCValue*> methods;
};

// The user data of a function from MakeMethod. It shares the core, not the wrapper, so a function
// the page kept still works after the wrapper is collected, and no cycle forms with
// Wrapper::methods.
struct ScriptBridge::Method {
    std::shared_ptr<Core> core;
    JSCContext* ctx = nullptr;
    int32_t dispid = 0;
    uint16_t flags = kMethod;
};

// Static functions to hand to the engine's C interface, put in one struct so that a single friend
// declaration opens ScriptBridge's private members to them.
struct BridgeCallbacks {
    static JSCValue* Get(JSCClass*, JSCContext* ctx, gpointer instance, const char* name);
    static gboolean Set(JSCClass*, JSCContext* ctx, gpointer instance, const char* name, JSCValue* value);
    static void Finalize(gpointer instance);
    static JSCValue* CallMethod(GPtrArray* args, gpointer data);
    static void FreeMethod(gpointer data);
    static JSCValue* GetExternal(gpointer ctx);
    static bool Lookup(ScriptBridge::Wrapper* w, JSCContext* ctx, const char* name, int32_t* dispid,
                       int32_t* kind, bool throw_unknown);
    static JSCValue* MakeMethod(ScriptBridge::Wrapper* w, JSCContext* ctx, int32_t dispid, uint16_t flags,
                                const char* name);
    static ContextData* Ensure(ScriptBridge* b, JSCContext* ctx);
};

// Creates the window's data on first use and returns the same data afterwards, so the class is
// registered once per context.
ContextData* BridgeCallbacks::Ensure(ScriptBridge* b, JSCContext* ctx) {
    ContextData* d = DataOf(ctx);
    if (d) return d;
    d = new ContextData;
    d->bridge = b->weak_from_this();
    // Only get and set are supplied; the empty slots leave has, delete and enumerate to the
    // engine's default handling.
    static const JSCClassVTable vtable = {&BridgeCallbacks::Get, &BridgeCallbacks::Set, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr};
    d->cls = jsc_context_register_class(ctx, "External", nullptr, const_cast<JSCClassVTable*>(&vtable),
                                        &BridgeCallbacks::Finalize);
    d->thrower = jsc_context_evaluate(ctx, "(function (e) { throw e; })", -1);
    d->error_ctor = jsc_context_get_value(ctx, "Error");
    // Keeps an exception left by the set-up above from showing up in whatever the context runs
    // next.
    jsc_context_clear_exception(ctx);
    // The context owns d from here on. Setting the key to null, as DropContext does, runs this
    // deleter.
    g_object_set_data_full(G_OBJECT(ctx), kContextKey, d, [](gpointer p) { delete static_cast<ContextData*>(p); });
    return d;
}

// Builds the error with the window's own Error so that a page can catch it and read `number`. An
// empty text with 0x80020003 gives "Native call failed (0x80020003)" and the number -2147352573.
void ThrowBridgeError(JSCContext* ctx, int32_t hr, const std::string& text) {
    ContextData* d = DataOf(ctx);
    std::string msg = (text.empty() ? std::string("Native call failed") : text) + " (" + HrText(hr) + ")";
    // Without usable window data the message is still thrown, but the error then carries no
    // `number`.
    if (!d || !d->thrower || !d->error_ctor || !jsc_value_is_constructor(d->error_ctor)) {
        jsc_context_throw(ctx, msg.c_str());
        return;
    }
    JSCValue* err = jsc_value_constructor_call(d->error_ctor, G_TYPE_STRING, msg.c_str(), G_TYPE_NONE);
    JSCValue* num = jsc_value_new_number(ctx, hr);
    jsc_value_object_set_property(err, "number", num);
    g_object_unref(num);
    // The call ends in a throw, which leaves err as the context's pending exception; that is what
    // the page sees once the callback returns.
    JSCValue* r = jsc_value_function_call(d->thrower, JSC_TYPE_VALUE, err, G_TYPE_NONE);
    if (r) g_object_unref(r);
    g_object_unref(err);
}

// Connects the peer and makes the handshake. When the hello fails or is refused the peer is
// closed, yet a bridge is still returned, so callers test closed() and not the pointer.
std::shared_ptr<ScriptBridge> ScriptBridge::Create(int fd, const std::string& token) {
    std::shared_ptr<ScriptBridge> b(new ScriptBridge());
    b->main_context_ = g_main_context_ref_thread_default();
    // A name no page can know, used to recognise our own wrappers among script objects.
    gchar* uuid = g_uuid_string_random();
    b->probe_name_ = std::string("\x01vln-probe-") + uuid;
    g_free(uuid);
    b->peer_ = Peer::Create(fd, b.get());
    b->peer_->Attach(b->main_context_);
    wire::Message hello;
    hello.type = wire::MsgType::kHello;
    hello.text = token;
    wire::Message reply;
    if (!b->peer_->Call(hello, &reply) || reply.hr < 0) b->peer_->Close();
    return b;
}

// Runs only when no core is left, since each holds a shared reference. Releases still queued are
// dropped, because the peer has been closed by then.
ScriptBridge::~ScriptBridge() {
    Close();
    for (gpointer p : pending_unrefs_) g_object_unref(p);
    // The idle callback holds a plain `this`, so a source still waiting has to be destroyed before
    // the bridge goes.
    if (flush_source_) {
        g_source_destroy(flush_source_);
        g_source_unref(flush_source_);
    }
    if (main_context_) g_main_context_unref(main_context_);
}

// Withdraws the exported page objects but leaves the wrappers to the collector. With the tables
// already emptied by OnClosed the loop does nothing.
void ScriptBridge::Close() {
    if (peer_) peer_->Close();
    for (auto& [id, e] : exports_) g_object_unref(e.value);
    exports_.clear();
    // The keys are the pointers just released. Left behind, one could match a new value created at
    // the same address.
    export_ids_.clear();
}

void ScriptBridge::OnClosed() {
    auto keep = shared_from_this();
    for (auto& [id, e] : exports_) g_object_unref(e.value);
    exports_.clear();
    export_ids_.clear();
}

// The getter receives only ctx and finds the page and bridge through DataOf, so after DropContext
// it answers undefined.
void ScriptBridge::InstallExternal(JSCContext* ctx, uint64_t page) {
    ContextData* d = BridgeCallbacks::Ensure(this, ctx);
    d->page = page;
    d->has_external = true;
    JSCValue* global = jsc_context_get_global_object(ctx);
    jsc_value_object_define_property_accessor(global, "external", JSC_VALUE_PROPERTY_ENUMERABLE, JSC_TYPE_VALUE,
                                              G_CALLBACK(&BridgeCallbacks::GetExternal), nullptr, ctx, nullptr);
    g_object_unref(global);
}

void ScriptBridge::DropContext(JSCContext* ctx) {
    for (auto it = exports_.begin(); it != exports_.end();) {
        if (it->second.context == ctx) {
            // Erased before the unref, while the pointer used as key still stands for a live
            // value.
            export_ids_.erase(it->second.value);
            g_object_unref(it->second.value);
            it = exports_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = wrappers_.begin(); it != wrappers_.end();) {
        // Only the slot goes. The Wrapper still belongs to its script object, and WrapperGone
        // copes with a slot that is no longer there.
        if (it->first.first == ctx)
            it = wrappers_.erase(it);
        else
            ++it;
    }
    // Runs the deleter set in Ensure, which releases the thrower, Error and external values and so
    // ends their hold on the context.
    if (DataOf(ctx)) g_object_set_data(G_OBJECT(ctx), kContextKey, nullptr);
}

// Gives a name its dispid, counted from 1 because 0 means the object itself: the first name gets 1
// and sits in names_[0]. Ids are shared by all exports and never reused, so one handed out stays
// valid. Returns -1 when the table is full.
int32_t ScriptBridge::NameId(const std::string& name) {
    auto it = name_ids_.find(name);
    if (it != name_ids_.end()) return it->second;
    if (names_.size() >= kMaxNames) return -1;
    names_.push_back(name);
    int32_t id = static_cast<int32_t>(names_.size());
    name_ids_.emplace(name, id);
    return id;
}

// Flushes first, so releases already due go out ahead of the request. The peer may serve incoming
// requests while it waits, and those can run script or drop a window, so table entries found
// before the call have to be looked up again.
int32_t ScriptBridge::Call(wire::Message request, wire::Message* reply) {
    FlushReleases();
    if (!peer_) return kHrDisconnected;
    peer_->Call(std::move(request), reply);
    return reply->hr;
}

// A non-null flush_source_ means a flush is already waiting, so a burst of releases shares one
// idle callback.
void ScriptBridge::ScheduleFlush() {
    if (flush_source_ || !main_context_) return;
    flush_source_ = g_idle_source_new();
    g_source_set_callback(
        flush_source_,
        [](gpointer self) -> gboolean {
            auto* b = static_cast<ScriptBridge*>(self);
            // The member is cleared before the flush, so that work queued during it can schedule a
            // new source.
            g_source_unref(b->flush_source_);
            b->flush_source_ = nullptr;
            b->FlushReleases();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(flush_source_, main_context_);
}

// Both queues are moved into locals before they are walked, because an unref can run code that
// queues more and would change the vector under the loop. The releases are taken after the unrefs,
// so any they add go out in the same pass.
void ScriptBridge::FlushReleases() {
    auto unrefs = std::move(pending_unrefs_);
    pending_unrefs_.clear();
    for (gpointer p : unrefs) g_object_unref(p);
    if (pending_releases_.empty()) return;
    auto pending = std::move(pending_releases_);
    pending_releases_.clear();
    for (auto [id, count] : pending) {
        // With the connection closed the entry is simply dropped; there is no one left to tell.
        if (!peer_ || peer_->closed() || count == 0) continue;
        wire::Message m;
        m.type = wire::MsgType::kRelease;
        m.object = id;
        m.count = count;
        peer_->Post(m);
    }
}

// Calls neither script nor the peer, which lets ~Core use it from inside a collection.
void ScriptBridge::QueueRelease(uint32_t id, uint32_t count) {
    pending_releases_.emplace_back(id, count);
    ScheduleFlush();
}

void ScriptBridge::WrapperGone(Wrapper* w) {
    auto it = wrappers_.find({w->ctx, w->core->id});
    // WrapNative may have put a newer wrapper in the slot between the death of the old object and
    // this call, so only a slot that still points to w is erased.
    if (it != wrappers_.end() && it->second.wrapper == w) wrappers_.erase(it);
    // Script values are let go after the collection, not inside it.
    for (auto& [name, fn] : w->methods) pending_unrefs_.push_back(fn);
    w->methods.clear();
    if (w->weak) pending_unrefs_.push_back(w->weak);
    w->weak = nullptr;
    ScheduleFlush();
}

void BridgeCallbacks::Finalize(gpointer instance) {
    auto* w = static_cast<ScriptBridge::Wrapper*>(instance);
    // Runs inside the collector: only tables are touched here; the release goes out later.
    std::shared_ptr<ScriptBridge> b = w->core->bridge;
    b->WrapperGone(w);
    // Gives up the wrapper's share of the core, which queues the release unless a method function
    // still holds it. The local b keeps the bridge alive until this is done.
    delete w;
}

// Gives one script object per native id and window, so two reads of the same native object compare
// equal with ===. If id 7 arrives three times while its wrapper lives, received is 3 and a single
// release later carries that count. The caller owns the returned reference.
JSCValue* ScriptBridge::WrapNative(uint32_t id, JSCContext* ctx) {
    auto it = wrappers_.find({ctx, id});
    if (it != wrappers_.end() && it->second.wrapper && it->second.wrapper->weak) {
        // Null once the object has been collected, even if its finalizer has not run yet; a new
        // wrapper then takes over the slot.
        JSCValue* v = jsc_weak_value_get_value(it->second.wrapper->weak);
        if (v) {
            ++it->second.wrapper->core->received;
            return v;
        }
    }
    ContextData* d = BridgeCallbacks::Ensure(this, ctx);
    auto* w = new Wrapper;
    w->core = std::make_shared<Core>();
    w->core->bridge = shared_from_this();
    w->core->id = id;
    w->core->received = 1;
    w->ctx = ctx;
    JSCValue* obj = jsc_value_new_object(ctx, w, d->cls);
    w->weak = jsc_weak_value_new(obj);
    wrappers_[{ctx, id}] = WrapperSlot{w};
    return obj;
}

// Recognises our wrappers by reading the probe name: on a wrapper, Get stores the instance in
// probed_, while for an ordinary page object probed_ stays null.
ScriptBridge::Wrapper* ScriptBridge::WrapperOf(JSCValue* v) {
    probed_ = nullptr;
    JSCValue* r = jsc_value_object_get_property(v, probe_name_.c_str());
    if (r) g_object_unref(r);
    // The probe can run page code, such as a Proxy trap, and an exception from it must not reach
    // the caller.
    jsc_context_clear_exception(jsc_value_get_context(v));
    Wrapper* w = probed_;
    probed_ = nullptr;
    return w && w->core && w->core->bridge.get() == this ? w : nullptr;
}

// Converts a script value for the peer, adding to the sent count when it exports an object. Whole
// numbers within the int32 range go as I4 and others as R8: 3 is I4, while 2147483648, 0.5 and NaN
// are R8.
wire::Value ScriptBridge::ToWire(JSCValue* v) {
    if (!v || jsc_value_is_undefined(v)) return wire::Value::Empty();
    if (jsc_value_is_null(v)) return wire::Value::Null();
    if (jsc_value_is_boolean(v)) return wire::Value::Bool(jsc_value_to_boolean(v));
    if (jsc_value_is_number(v)) {
        double d = jsc_value_to_double(v);
        if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0)
            return wire::Value::I4(static_cast<int32_t>(d));
        return wire::Value::R8(d);
    }
    if (jsc_value_is_string(v)) {
        // Taken as bytes with a length, so a NUL inside the string does not cut it short.
        GBytes* bytes = jsc_value_to_string_as_bytes(v);
        gsize n = 0;
        const char* p = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &n)) : nullptr;
        std::string s(p ? p : "", n);
        if (bytes) g_bytes_unref(bytes);
        return wire::Value::String(std::move(s));
    }
    if (jsc_value_is_object(v)) {
        // A native object going home is named by its own id, so native code gets its object back
        // and not an export of the wrapper.
        if (Wrapper* w = WrapperOf(v)) return wire::Value::Receiver(w->core->id);
        uint32_t id;
        // The search goes by JSCValue pointer; the reference held by the export keeps that address
        // from being reused while the entry exists.
        auto it = export_ids_.find(v);
        if (it != export_ids_.end()) {
            id = it->second;
        } else {
            id = next_export_++;
            // Skips 0 when the counter wraps, so 4294967295 is followed by 1.
            if (next_export_ == 0) next_export_ = 1;
            Export e;
            e.value = JSC_VALUE(g_object_ref(v));
            e.context = jsc_value_get_context(v);
            exports_[id] = e;
            export_ids_[v] = id;
        }
        // Counts each sending, also of an object already exported, to be matched by the counts
        // OnRelease gets.
        ++exports_[id].sent;
        return wire::Value::Sender(id);
    }
    char* s = jsc_value_to_string(v);
    wire::Value out = wire::Value::String(s ? s : "");
    g_free(s);
    return out;
}

// Returns a reference the caller owns. The object types are named from the sender's side: a sender
// object is native and gets wrapped, a receiver object is one of our own exports.
JSCValue* ScriptBridge::ToScript(const wire::Value& w, JSCContext* ctx) {
    switch (w.type) {
    case wire::ValueType::kEmpty: return jsc_value_new_undefined(ctx);
    case wire::ValueType::kNull: return jsc_value_new_null(ctx);
    case wire::ValueType::kBool: return jsc_value_new_boolean(ctx, w.b);
    case wire::ValueType::kI4: return jsc_value_new_number(ctx, w.i4);
    case wire::ValueType::kR8: return jsc_value_new_number(ctx, w.r8);
    case wire::ValueType::kString: {
        GBytes* b = g_bytes_new(w.str.data(), w.str.size());
        JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
        g_bytes_unref(b);
        return v;
    }
    case wire::ValueType::kSenderObject: return WrapNative(w.object, ctx);
    case wire::ValueType::kReceiverObject: {
        auto it = exports_.find(w.object);
        // The export may have been withdrawn with its window, in which case the page sees
        // undefined.
        if (it == exports_.end()) return jsc_value_new_undefined(ctx);
        return JSC_VALUE(g_object_ref(it->second.value));
    }
    }
    return jsc_value_new_undefined(ctx);
}

// Resolves a name with two calls, one for the dispid and one for the kind, then answers from the
// core's cache. An unknown name is silent on a read, where script expects undefined, and throws on
// a write. Other failures throw either way.
bool BridgeCallbacks::Lookup(ScriptBridge::Wrapper* w, JSCContext* ctx, const char* name, int32_t* dispid,
                             int32_t* kind, bool throw_unknown) {
    ScriptBridge::Core* core = w->core.get();
    auto it = core->names.find(name);
    if (it != core->names.end()) {
        *dispid = it->second.first;
        *kind = it->second.second;
        return true;
    }
    ScriptBridge* b = core->bridge.get();
    wire::Message m;
    m.type = wire::MsgType::kGetIDsOfNames;
    m.object = core->id;
    m.text = name;
    wire::Message r;
    int32_t hr = b->Call(std::move(m), &r);
    if (hr < 0) {
        if (throw_unknown || (hr != kHrUnknownName && hr != kHrMemberNotFound))
            ThrowBridgeError(ctx, hr, std::string("Cannot look up ") + name);
        return false;
    }
    *dispid = r.value.i4;
    wire::Message k;
    k.type = wire::MsgType::kMemberKind;
    k.object = core->id;
    k.dispid = *dispid;
    wire::Message kr;
    // Failing to learn the kind is no error: kind becomes 0, and Get then tries a read to find
    // out.
    hr = b->Call(std::move(k), &kr);
    *kind = hr >= 0 && kr.value.type == wire::ValueType::kI4 ? kr.value.i4 : 0;
    // A connection lost during the second call would otherwise leave a kind of 0 in the cache.
    if (b->closed()) return false;
    core->names.emplace(name, std::make_pair(*dispid, *kind));
    return true;
}

// Returns the cached function for the name or makes one, in both cases with a reference for the
// caller besides the one the wrapper keeps.
JSCValue* BridgeCallbacks::MakeMethod(ScriptBridge::Wrapper* w, JSCContext* ctx, int32_t dispid, uint16_t flags,
                                      const char* name) {
    auto cached = w->methods.find(name);
    if (cached != w->methods.end()) return JSC_VALUE(g_object_ref(cached->second));
    auto* m = new ScriptBridge::Method;
    m->core = w->core;
    m->ctx = ctx;
    m->dispid = dispid;
    m->flags = flags;
    // The function owns m from here and frees it through FreeMethod.
    JSCValue* fn = jsc_value_new_function_variadic(ctx, name, G_CALLBACK(&BridgeCallbacks::CallMethod), m,
                                                   &BridgeCallbacks::FreeMethod, JSC_TYPE_VALUE);
    w->methods.emplace(name, JSC_VALUE(g_object_ref(fn)));
    return fn;
}

void BridgeCallbacks::FreeMethod(gpointer data) {
    // May run inside the collector: the core's release is only queued.
    delete static_cast<ScriptBridge::Method*>(data);
}

JSCValue* BridgeCallbacks::CallMethod(GPtrArray* args, gpointer data) {
    auto* m = static_cast<ScriptBridge::Method*>(data);
    // The result and any error belong in the context that is making the call; the one stored at
    // creation only stands in when there is none.
    JSCContext* ctx = jsc_context_get_current();
    if (!ctx) ctx = m->ctx;
    ScriptBridge* b = m->core->bridge.get();
    wire::Message req;
    req.type = wire::MsgType::kInvoke;
    req.object = m->core->id;
    req.dispid = m->dispid;
    req.flags = m->flags;
    for (guint i = 0; args && i < args->len; ++i)
        req.args.push_back(b->ToWire(static_cast<JSCValue*>(g_ptr_array_index(args, i))));
    wire::Message r;
    int32_t hr = b->Call(std::move(req), &r);
    if (hr < 0) {
        ThrowBridgeError(ctx, hr, r.text);
        // The exception is already pending in ctx, so the engine throws it and no value is needed.
        return nullptr;
    }
    return b->ToScript(r.value, ctx);
}

// Reads a member of a native object. Returning null without an exception tells the engine the name
// was not handled here, and it goes on to the prototype.
JSCValue* BridgeCallbacks::Get(JSCClass*, JSCContext* ctx, gpointer instance, const char* name) {
    auto* w = static_cast<ScriptBridge::Wrapper*>(instance);
    ScriptBridge* b = w->core->bridge.get();
    if (!b) return nullptr;
    // Tested ahead of Lookup, so that probing an object sends no message.
    if (name == b->probe_name_) {
        b->probed_ = w;
        return nullptr;
    }
    if (IsEngineName(name)) return nullptr;
    int32_t dispid = 0, kind = 0;
    if (!Lookup(w, ctx, name, &dispid, &kind, false)) return nullptr;
    if (kind == kKindMethod) return MakeMethod(w, ctx, dispid, kMethod, name);
    // A property with arguments reads as a function, so `host.Item(2)` sends the 2 along with the
    // combined flags.
    if (kind == kKindPropertyArgs) return MakeMethod(w, ctx, dispid, kGet | kMethod, name);
    wire::Message req;
    req.type = wire::MsgType::kInvoke;
    req.object = w->core->id;
    req.dispid = dispid;
    req.flags = kGet;
    wire::Message r;
    int32_t hr = b->Call(std::move(req), &r);
    if (hr < 0) {
        // A member of unknown kind that cannot be read is taken for a method.
        if (kind != kKindProperty && hr != kHrDisconnected && hr != kHrObjectGone)
            return MakeMethod(w, ctx, dispid, kMethod, name);
        ThrowBridgeError(ctx, hr, r.text.empty() ? std::string("Cannot read ") + name : r.text);
        return nullptr;
    }
    return b->ToScript(r.value, ctx);
}

// TRUE means the write was dealt with, even when it threw, so the engine does not also store a
// plain property on the wrapper. FALSE leaves engine names and the probe name to ordinary storage.
gboolean BridgeCallbacks::Set(JSCClass*, JSCContext* ctx, gpointer instance, const char* name, JSCValue* value) {
    auto* w = static_cast<ScriptBridge::Wrapper*>(instance);
    ScriptBridge* b = w->core->bridge.get();
    if (!b || name == b->probe_name_ || IsEngineName(name)) return FALSE;
    int32_t dispid = 0, kind = 0;
    if (!Lookup(w, ctx, name, &dispid, &kind, true)) return TRUE;
    wire::Message req;
    req.type = wire::MsgType::kInvoke;
    req.object = w->core->id;
    req.dispid = dispid;
    req.flags = kPut;
    req.args.push_back(b->ToWire(value));
    wire::Message r;
    int32_t hr = b->Call(std::move(req), &r);
    if (hr < 0) ThrowBridgeError(ctx, hr, r.text.empty() ? std::string("Cannot set ") + name : r.text);
    return TRUE;
}

// Answers undefined where no external object was installed, and null when the bridge is gone or
// the call gives no object. Only a real object is kept, so after a null the next read asks again.
JSCValue* BridgeCallbacks::GetExternal(gpointer user_data) {
    auto* ctx = static_cast<JSCContext*>(user_data);
    ContextData* d = DataOf(ctx);
    if (!d || !d->has_external) return jsc_value_new_undefined(ctx);
    if (d->external) return JSC_VALUE(g_object_ref(d->external));
    std::shared_ptr<ScriptBridge> b = d->bridge.lock();
    if (!b) return jsc_value_new_null(ctx);
    wire::Message req;
    req.type = wire::MsgType::kGetExternal;
    req.page = d->page;
    wire::Message r;
    int32_t hr = b->Call(std::move(req), &r);
    if (hr < 0 || r.value.type != wire::ValueType::kSenderObject) return jsc_value_new_null(ctx);
    JSCValue* v = b->ToScript(r.value, ctx);
    d = DataOf(ctx);  // the call may have served requests that dropped the window
    // A nested read during the call may have stored the object already; the first one stays.
    if (d && !d->external) d->external = JSC_VALUE(g_object_ref(v));
    return v;
}

void ScriptBridge::OnRelease(uint32_t object, uint32_t count) {
    auto it = exports_.find(object);
    if (it == exports_.end()) return;
    // With sent at 3, a release of 2 leaves 1 and the export stays. This covers a release that
    // crosses with a new sending of the same object.
    if (count >= it->second.sent) {
        JSCValue* v = it->second.value;
        // Both table entries go before the unref, so neither refers to a value that may be dying.
        export_ids_.erase(v);
        exports_.erase(it);
        g_object_unref(v);
    } else {
        it->second.sent -= count;
    }
}

void ScriptBridge::OnRequest(const wire::Message& m, wire::Message* reply) {
    // Serving the request can run script that lets go of other references to the bridge.
    auto keep = shared_from_this();
    reply->hr = 0;
    auto it = exports_.find(m.object);
    if (m.type != wire::MsgType::kGetIDsOfNames && m.type != wire::MsgType::kMemberKind &&
        m.type != wire::MsgType::kInvoke) {
        reply->hr = static_cast<int32_t>(0x80004001);  // E_NOTIMPL
        return;
    }
    if (it == exports_.end()) {
        reply->hr = kHrObjectGone;
        return;
    }
    JSCValue* target = it->second.value;
    switch (m.type) {
    case wire::MsgType::kGetIDsOfNames: {
        // Inherited members count too, so methods defined on a prototype are found.
        if (!jsc_value_object_has_property(target, m.text.c_str())) {
            reply->hr = kHrUnknownName;
            return;
        }
        int32_t id = NameId(m.text);
        if (id < 0) {
            reply->hr = kHrOutOfMemory;
            return;
        }
        reply->value = wire::Value::I4(id);
        return;
    }
    case wire::MsgType::kMemberKind: {
        // Dispid 0 stands for the object itself, which counts as a method only if it can be
        // called.
        if (m.dispid == 0) {
            reply->value = wire::Value::I4(jsc_value_is_function(target) ? kKindMethod : kKindProperty);
            return;
        }
        if (m.dispid < 1 || static_cast<size_t>(m.dispid) > names_.size()) {
            reply->hr = kHrMemberNotFound;
            return;
        }
        // This runs the property's getter if it has one; an exception from it is cleared, as only
        // the kind is wanted.
        JSCValue* p = jsc_value_object_get_property(target, names_[m.dispid - 1].c_str());
        jsc_context_clear_exception(jsc_value_get_context(target));
        reply->value = wire::Value::I4(p && jsc_value_is_function(p) ? kKindMethod : kKindProperty);
        if (p) g_object_unref(p);
        return;
    }
    default: ServeInvoke(m, reply); return;
    }
}

// Runs one call, read or write on a page object. OnRequest must have checked the id first, since
// indexing exports_ with an unknown one would create an empty entry.
void ScriptBridge::ServeInvoke(const wire::Message& m, wire::Message* reply) {
    Export e = exports_[m.object];
    JSCValue* target = JSC_VALUE(g_object_ref(e.value));  // the call may withdraw the export
    JSCContext* ctx = e.context;
    g_object_ref(ctx);
    std::vector<JSCValue*> args;
    for (const wire::Value& a : m.args) args.push_back(ToScript(a, ctx));
    JSCValue* result = nullptr;
    // Makes sure that an exception found after the call comes from this call.
    jsc_context_clear_exception(ctx);
    if (m.dispid == 0) {
        if ((m.flags & kMethod) && jsc_value_is_function(target))
            result = jsc_value_function_callv(target, static_cast<guint>(args.size()), args.data());
        else
            reply->hr = kHrMemberNotFound;
    } else if (m.dispid < 1 || static_cast<size_t>(m.dispid) > names_.size()) {
        reply->hr = kHrMemberNotFound;
    } else {
        // A copy, because script run below can lead to new names, and names_ may then move its
        // strings.
        const std::string name = names_[m.dispid - 1];
        if (m.flags & (kPut | kPutRef)) {
            if (args.size() != 1)
                reply->hr = kHrBadParamCount;
            else
                jsc_value_object_set_property(target, name.c_str(), args[0]);
        } else {
            JSCValue* prop = jsc_value_object_get_property(target, name.c_str());
            // With both flags set, the property's value decides: a function is called, while a
            // plain 5 is returned as long as there are no arguments.
            if (prop && (m.flags & kMethod) && jsc_value_is_function(prop)) {
                // Called as a method: `this` is the object.
                result = jsc_value_object_invoke_methodv(target, name.c_str(), static_cast<guint>(args.size()),
                                                         args.data());
            } else if (m.flags & kGet) {
                if (!args.empty())
                    reply->hr = kHrBadParamCount;
                else
                    result = prop ? JSC_VALUE(g_object_ref(prop)) : nullptr;
            } else {
                reply->hr = kHrMemberNotFound;
            }
            if (prop) g_object_unref(prop);
        }
    }
    // A script exception overrides any result code set above. The message is copied before the
    // clear, which may free it.
    if (JSCException* ex = jsc_context_get_exception(ctx)) {
        const char* msg = jsc_exception_get_message(ex);
        reply->hr = kHrException;
        reply->text = msg ? msg : "";
        jsc_context_clear_exception(ctx);
    } else if (reply->hr >= 0) {
        // Must follow the exception check, because the probe in ToWire clears the context's
        // exception. A null result goes out as empty.
        reply->value = ToWire(result);
    }
    if (result) g_object_unref(result);
    for (JSCValue* a : args) g_object_unref(a);
    g_object_unref(target);
    g_object_unref(ctx);
}

}  // namespace web
