/*
 * Turns the bytes of local socket connections into item trees, hands them to the cooperation
 * controller and sends back XML answers. OnReceive feeds a buffer per connection, complete bodies
 * join one shared queue, and RunPending takes them from its front through HandleRequest,
 * CallController and SendResult or SendError. A connection with queued requests is held in the
 * socket server until the last of them has been dealt with. Connections, queue and socket server
 * can change during a controller call, so connections are looked up by identifier again
 * afterwards.
 */
#include "Programs/Applications/VLNMain/coop/CoopServer.h"

#include <glib.h>

#include "core/Item.h"
#include "core/ItemXml.h"
#include "platform/com/classreg.h"
#include "platform/net/coop_port.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnmain::coop {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";
constexpr char kLogDomain[] = "VLNMain";

}  // namespace

bool BuildAnswer(IDispatch* item, std::string* bytes) {
    if (!item) return false;
    com::Variant xmlText;
    if (FAILED(core::ItemToXmlText(item, u"Response", &xmlText)) || xmlText.vt != VT_BSTR) {
        return false;
    }
    // Characters Shift_JIS lacks travel as character references.
    const std::string markup = xml::EncodeMarkupCp932(xmlText.StrView());
    if (markup.empty()) return false;
    // The length counts the declaration too: its 44 bytes and a markup of 56 give
    // Content-Length:100. Header lines end in bare line feeds with the length last, the form
    // ParseRequestHeader accepts.
    const std::string body = kDeclaration + markup;
    *bytes = "HTTP/1.0 200 OK\nContent-Type:text/xml\nContent-Length:" +
             std::to_string(body.size()) + "\n\n" + body;
    return true;
}

bool BuildErrorAnswer(HRESULT hr, std::string* bytes) {
    com::DispPtr item = core::NewItem();
    if (!item) return false;
    // The cast makes the code a signed number, so E_FAIL (0x80004005) is sent as -2147467259.
    com::Variant code(static_cast<int32_t>(hr));
    if (FAILED(core::PutItemProperty(item, u"ResultCode", &code))) return false;
    return BuildAnswer(item, bytes);
}

CCoopServer::CCoopServer() = default;

CCoopServer::~CCoopServer() {
    // The socket server goes first, so no callback arrives while the controller is being
    // disconnected and released.
    Stop();
    DisconnectFrame();
    controller_.Reset();
}

HRESULT CCoopServer::Start() {
    // A running server has to give up the port and the presence name before the new one can claim
    // them in Create.
    Stop();
    auto server = std::make_unique<CSocketServer>(this);
    server->SetStallTimeout(stallMs_);
    server->SetRequestDeadline(deadlineMs_);
    server->SetMaxConnections(maxConnections_);
    if (peerUid_) server->SetPeerUidLookup(peerUid_);
    const uint16_t port = net::CoopPort();
    if (FAILED(server->Create(port))) {
        if (server->PortWasInUse()) {
            failure_ = CoopServerStatus::kPortInUse;
            g_log(kLogDomain, G_LOG_LEVEL_WARNING,
                  "cooperation server: port %u on 127.0.0.1 is in use by another program; "
                  "other programs cannot drive this one",
                  static_cast<unsigned>(port));
        } else {
            failure_ = CoopServerStatus::kFailed;
            g_log(kLogDomain, G_LOG_LEVEL_WARNING,
                  "cooperation server: cannot listen on port %u of 127.0.0.1 (or another copy "
                  "of the program serves this user); other programs cannot drive this one",
                  static_cast<unsigned>(port));
        }
        return E_FAIL;
    }
    failure_ = CoopServerStatus::kStopped;
    // Only a server that listens is kept; a failed one is destroyed on return, which leaves
    // server_ null and lets Status report failure_.
    server_ = std::move(server);
    return S_OK;
}

CoopServerStatus CCoopServer::Status() const {
    if (IsListening()) return CoopServerStatus::kListening;
    return server_ ? CoopServerStatus::kStopped : failure_;
}

HRESULT CCoopServer::Stop() {
    if (server_) {
        // Shutdown calls OnClose for each connection; with server_ already null, a nested Stop or
        // send finds no server, and the object lives until the end of this block.
        std::unique_ptr<CSocketServer> server = std::move(server_);
        server->Shutdown();
    }
    connections_.clear();
    pending_.clear();
    failure_ = CoopServerStatus::kStopped;
    return S_OK;
}

bool CCoopServer::DisconnectFrame() {
    if (controller_) controller_->DisconnectFrame();
    return CConnectFrame<CCoopServer>::DisconnectFrame();
}

void CCoopServer::OnReceive(uint32_t connection, const uint8_t* data, size_t length) {
    OnRequestData(connection, data, length);
}

void CCoopServer::OnClose(uint32_t connection) {
    connections_.erase(connection);
    // Requests of a connection that is gone have nobody to answer.
    for (auto it = pending_.begin(); it != pending_.end();) {
        it = it->connection == connection ? pending_.erase(it) : it + 1;
    }
}

void CCoopServer::OnRequestData(uint32_t connection, const uint8_t* data, size_t length) {
    size_t offset = 0;
    bool queued = false;
    // One chunk may hold several requests: with two of 100 bytes in a chunk of 250, Append takes
    // 100, then 100, then keeps the last 50 in a fresh buffer and answers kNeedMore.
    while (offset < length) {
        ConnectionState& state = connections_[connection];
        if (!state.request) state.request = std::make_unique<CRequestBuffer>();
        size_t used = 0;
        const CRequestBuffer::Status status =
            state.request->Append(data + offset, length - offset, &used);
        offset += used;
        if (status == CRequestBuffer::Status::kNeedMore) break;
        if (status == CRequestBuffer::Status::kRefused) {
            connections_.erase(connection);
            SendError(connection, E_FAIL);
            if (server_) server_->CloseAfterSend(connection);
            return;
        }
        pending_.push_back({connection, state.request->TakeBody()});
        state.request.reset();
        ++state.waiting;
        queued = true;
    }
    // Hold must come before RunPending, whose Resume turns reading on again; the other way round
    // the connection would stay held with nothing left to wake it.
    if (queued && server_) server_->Hold(connection);
    RunPending();
}

void CCoopServer::RunPending() {
    // A request that completes while the controller works (inside its nested loop) waits here
    // for the outer call to take it.
    if (running_) return;
    running_ = true;
    while (!pending_.empty()) {
        // The entry leaves the queue before the call, because OnClose or Stop may erase queue
        // entries while the controller works.
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        HandleRequest(next.connection, next.body);
        auto it = connections_.find(next.connection);
        // Reading starts again only after the last of the connection's queued requests: with two
        // queued, waiting goes 2, 1, 0 and Resume comes at 0. The entry is missing if the
        // connection closed during the call.
        if (it != connections_.end() && --it->second.waiting == 0 && server_) {
            server_->Resume(next.connection);
        }
    }
    running_ = false;
}

void CCoopServer::HandleRequest(uint32_t connection, IStream* body) {
    com::DispPtr request;
    HRESULT hr = core::LoadItemFromXml(body, u"Request", request.Out(), limits_);
    if (FAILED(hr)) {
        SendError(connection, hr);
        return;
    }
    com::DispPtr result;
    hr = CallController(request, result.Out());
    if (FAILED(hr)) {
        SendError(connection, hr);
        return;
    }
    SendResult(connection, result);
}

HRESULT CCoopServer::CallController(IDispatch* request, IDispatch** result) {
    if (!controller_) {
        com::Ptr<IVLNCoopControlerObject> controller;
        HRESULT hr = CoCreateInstance(CLSID_VLNCoopControlerObject, nullptr, CLSCTX_ALL,
                                      IID_IVLNCoopControlerObject,
                                      reinterpret_cast<void**>(controller.Out()));
        if (FAILED(hr)) return hr;
        if (!controller) return E_NOINTERFACE;
        hr = controller->ConnectFrame(Frame());
        if (FAILED(hr)) return hr;
        // Kept only once the frame is connected, so after a failure the next request creates a
        // controller anew.
        controller_ = std::move(controller);
    }
    // The controller stays alive for the call even if the server is stopped meanwhile.
    com::Ptr<IVLNCoopControlerObject> controller = controller_;
    return controller->Request(request, result);
}

void CCoopServer::SendResult(uint32_t connection, IDispatch* item) {
    std::string bytes;
    // A result that cannot be written still gets an answer, so the client does not wait on.
    if (!BuildAnswer(item, &bytes)) {
        SendError(connection, E_FAIL);
        return;
    }
    if (server_) server_->Send(connection, bytes);
}

void CCoopServer::SendError(uint32_t connection, HRESULT hr) {
    std::string bytes;
    if (!BuildErrorAnswer(hr, &bytes)) {
        if (server_) server_->CloseConnection(connection);
        return;
    }
    if (server_) server_->Send(connection, bytes);
}

}  // namespace vlnmain::coop
