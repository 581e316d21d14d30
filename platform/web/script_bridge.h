// The web process's end of the script bridge: gives the window objects of our own pages their
// `external` object and carries every property read, write and call on native objects to the
// UI process by name. Native objects appear as one wrapper object per object and window (the
// wrapper is released in the UI process once the engine collects it); page objects handed to
// native code are exported by id until native code lets them go or their window object is gone.
// Engine look-ups (toString, valueOf, then, toJSON, symbols ...) are answered by the wrapper's
// prototype and never reach the native object. Single-threaded: everything runs on the thread
// whose default main context was current at Create.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/web/peer.h"

namespace web {

class ScriptBridge : public Peer::Handler, public std::enable_shared_from_this<ScriptBridge> {
public:
    // Takes ownership of fd and sends the Hello with token at once.
    static std::shared_ptr<ScriptBridge> Create(int fd, const std::string& token);
    ~ScriptBridge() override;

    // Defines `window.external` (read-only) in ctx, the window object of a document of page.
    // The property asks the UI process for the page's external object until it has one.
    void InstallExternal(JSCContext* ctx, uint64_t page);
    // The window object of ctx is gone: the page objects it exported are withdrawn (native
    // calls on them answer kHrObjectGone) and its wrappers are forgotten.
    void DropContext(JSCContext* ctx);
    void Close();
    bool closed() const { return !peer_ || peer_->closed(); }

    size_t ExportCount() const { return exports_.size(); }
    // Sends the releases of collected wrappers now (they also go out from an idle callback).
    void FlushReleases();

    // Peer::Handler
    void OnRequest(const wire::Message& request, wire::Message* reply) override;
    void OnRelease(uint32_t object, uint32_t count) override;
    void OnClosed() override;

    struct Core;     // one native object as its wrapper and the wrapper's functions use it
    struct Wrapper;  // one native object in one window object
    struct Method;   // a function that calls a native method

private:
    ScriptBridge() = default;
    friend struct BridgeCallbacks;

    struct Export {
        JSCValue* value = nullptr;  // holds the object alive
        JSCContext* context = nullptr;
        uint32_t sent = 0;
    };
    struct WrapperSlot {
        Wrapper* wrapper = nullptr;
    };

    // Sends the releases due, then the request; the reply's result code.
    int32_t Call(wire::Message request, wire::Message* reply);
    wire::Value ToWire(JSCValue* v);
    JSCValue* ToScript(const wire::Value& w, JSCContext* ctx);
    JSCValue* WrapNative(uint32_t id, JSCContext* ctx);
    Wrapper* WrapperOf(JSCValue* v);
    void ServeInvoke(const wire::Message& m, wire::Message* reply);
    void WrapperGone(Wrapper* w);
    void QueueRelease(uint32_t id, uint32_t count);
    void ScheduleFlush();
    int32_t NameId(const std::string& name);

    std::shared_ptr<Peer> peer_;
    GMainContext* main_context_ = nullptr;
    std::string probe_name_;
    Wrapper* probed_ = nullptr;
    uint32_t next_export_ = 1;
    std::map<uint32_t, Export> exports_;
    std::unordered_map<JSCValue*, uint32_t> export_ids_;
    std::map<std::pair<JSCContext*, uint32_t>, WrapperSlot> wrappers_;
    std::unordered_map<std::string, int32_t> name_ids_;
    std::vector<std::string> names_;  // names_[dispid - 1]
    std::vector<std::pair<uint32_t, uint32_t>> pending_releases_;
    std::vector<gpointer> pending_unrefs_;  // script values let go inside the collector
    GSource* flush_source_ = nullptr;
};

// Throws an Error in ctx with the message and the result code as its `number` property.
void ThrowBridgeError(JSCContext* ctx, int32_t hr, const std::string& text);

}  // namespace web
