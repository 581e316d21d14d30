// The UI process's end of one script bridge connection. Native dispatch objects handed to the
// web process are exported by id (one id per object, so a page sees one wrapper per object);
// objects of the page (functions, plain objects) arrive as dispatch proxies, one per object,
// callable with DISPID 0 or by name. The web process asks for a page's external object by the
// page id of its view; the lookup given at creation answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/web/peer.h"

namespace web {

class ScriptProxy;

class NativeConnection : public Peer::Handler,
                         public std::enable_shared_from_this<NativeConnection> {
public:
    using ExternalLookup = std::function<com::Ptr<IDispatch>(uint64_t page)>;

    // Takes ownership of fd. With a non-empty token the first message must be a Hello that
    // carries it; anything else closes the connection. The watch is attached to the thread's
    // default context.
    static std::shared_ptr<NativeConnection> Create(int fd, ExternalLookup lookup,
                                                    std::string token);
    ~NativeConnection() override;

    void Close();
    bool closed() const;
    bool authenticated() const { return authenticated_; }
    // Called once when the connection ends (the other side left or broke the protocol).
    std::function<void()> on_closed;

    // Native objects currently exported, and page objects currently held as proxies.
    size_t ExportCount() const { return exports_.size(); }
    size_t ProxyCount() const { return proxies_.size(); }

    // Peer::Handler
    void OnRequest(const wire::Message& request, wire::Message* reply) override;
    void OnRelease(uint32_t object, uint32_t count) override;
    void OnClosed() override;

    // Used by the proxies.
    HRESULT CallRemote(wire::Message request, wire::Message* reply);
    void ProxyGone(uint32_t id, uint32_t received);
    wire::Value ToWire(const VARIANT& v);
    // false when the value names an object this side does not know.
    bool FromWire(const wire::Value& w, VARIANT* out);

private:
    NativeConnection(ExternalLookup lookup, std::string token);

    struct Export {
        com::Ptr<IDispatch> object;
        uint32_t sent = 0;
    };

    void ServeInvoke(const wire::Message& m, wire::Message* reply);

    std::shared_ptr<Peer> peer_;
    ExternalLookup lookup_;
    std::string token_;
    bool authenticated_ = false;
    uint32_t next_export_ = 1;
    std::map<uint32_t, Export> exports_;
    std::map<IUnknown*, uint32_t> export_ids_;
    std::map<uint32_t, ScriptProxy*> proxies_;
};

}  // namespace web
