// The main program's end of the local cooperation connection. Other programs of the user (and
// a second instance of this program) send each call as one HTTP/1.0 POST with a Shift_JIS XML
// body; the server turns the body's item tree over to the cooperation controller and writes
// the controller's result item back:
//
//   HTTP/1.0 200 OK\n
//   Content-Type:text/xml\n
//   Content-Length:<body bytes>\n
//   \n
//   <?xml version="1.0" encoding="Shift_JIS" ?>\n<Response>...</Response>
//
// A request that cannot be read, or that the controller cannot take, is answered all the same,
// with a body whose only item is ResultCode (the failure as a signed decimal HRESULT). So is a
// body whose item tree holds more than kMaxRequestElements elements or nests deeper than
// kMaxRequestDepth levels below <Request> (E_FAIL): no real call comes near either, and the
// tree is converted on the GUI thread.
//
// Every connection collects its own request. Requests are carried out one at a time in the
// order they became complete: one that completes while another waits for the controller (the
// controller may run a nested loop) is held until that one has been answered, and its
// connection is not read meanwhile. A refused request is answered and its connection closed.
//
// The controller (its class by identifier) is created at the first request and connected to
// the frame; it is kept until the server is destroyed.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMain/coop/RequestBuffer.h"
#include "Programs/Applications/VLNMain/coop/SocketServer.h"
#include "core/Dispatch.h"
#include "core/ItemXml.h"

namespace vlnmain::coop {

// The answer's bytes for a result item; false when the item cannot be written as XML.
bool BuildAnswer(IDispatch* item, std::string* bytes);
// The answer whose body holds ResultCode = hr only.
bool BuildErrorAnswer(HRESULT hr, std::string* bytes);

inline constexpr size_t kMaxRequestElements = 100000;
inline constexpr int kMaxRequestDepth = 32;

// Where the server stands. kPortInUse: another socket (another program, or another user's
// copy of this one) holds the port, so other programs cannot reach this one; Start logs it.
enum class CoopServerStatus { kStopped, kListening, kPortInUse, kFailed };

class CCoopServer final : public core::CConnectFrame<CCoopServer>,
                          public CSocketCallback,
                          public IFrameCoopServer {
public:
    CCoopServer();
    ~CCoopServer() override;  // stops, disconnects, releases the controller
    CCoopServer(const CCoopServer&) = delete;
    CCoopServer& operator=(const CCoopServer&) = delete;

    // Makes a new socket server (stopping one that runs) listening on net::CoopPort(). S_OK or
    // E_FAIL; a failure leaves the program without a cooperation server, with a line in the
    // program's log (GLib's warning, domain "VLNMain") that says why, and Status() telling it.
    HRESULT Start();
    // Closes the connections and the listening socket.
    HRESULT Stop();
    bool IsListening() const { return server_ && server_->IsListening(); }
    CoopServerStatus Status() const;
    // Complete requests waiting for their turn (not counting the one with the controller).
    size_t PendingRequests() const { return pending_.size(); }
    size_t ConnectionCount() const { return server_ ? server_->ConnectionCount() : 0; }

    // Tooling for tests: the stall time-out, request deadline, connection cap and the peer
    // look-up of the socket servers that Start makes from now on.
    void SetStallTimeout(int ms) { stallMs_ = ms; }
    void SetRequestDeadline(int ms) { deadlineMs_ = ms; }
    void SetMaxConnections(size_t n) { maxConnections_ = n; }
    void SetRequestLimits(size_t elements, int depth) { limits_ = {elements, depth}; }
    void SetPeerUidLookup(CSocketServer::PeerUidLookup lookup) { peerUid_ = std::move(lookup); }

    // CConnectFrame: DisconnectFrame also disconnects the controller.
    bool DisconnectFrame() override;

    // IFrameCoopServer
    void StartListening() override { Start(); }

    // CSocketCallback
    void OnReceive(uint32_t connection, const uint8_t* data, size_t length) override;
    void OnClose(uint32_t connection) override;

private:
    struct ConnectionState {
        std::unique_ptr<CRequestBuffer> request;
        int waiting = 0;  // its complete requests not answered yet
    };
    struct Pending {
        uint32_t connection;
        com::Ptr<IStream> body;
    };

    void OnRequestData(uint32_t connection, const uint8_t* data, size_t length);
    void RunPending();
    void HandleRequest(uint32_t connection, IStream* body);
    HRESULT CallController(IDispatch* request, IDispatch** result);
    void SendResult(uint32_t connection, IDispatch* item);
    void SendError(uint32_t connection, HRESULT hr);

    std::unique_ptr<CSocketServer> server_;
    com::Ptr<IVLNCoopControlerObject> controller_;
    std::map<uint32_t, ConnectionState> connections_;
    std::deque<Pending> pending_;
    bool running_ = false;  // a request is with the controller
    int stallMs_ = kDefaultStallTimeoutMs;
    int deadlineMs_ = kDefaultRequestDeadlineMs;
    size_t maxConnections_ = kDefaultMaxConnections;
    core::ItemXmlLimits limits_{kMaxRequestElements, kMaxRequestDepth};
    CoopServerStatus failure_ = CoopServerStatus::kStopped;  // of the last Start
    CSocketServer::PeerUidLookup peerUid_;
};

}  // namespace vlnmain::coop
