/*
 * Runs a non-blocking loopback TCP server from GLib sources. Accept admits connections, Read
 * passes their bytes to the callback, and Send queues an answer that Flush writes at once or, when
 * the socket is full, as it becomes writable. Hold and Resume stop and restart reading around an
 * answer, while a timer calls CheckStalls to drop slow peers. Connections are removed through
 * Close, which can report to the callback. As the callback may close connections or destroy the
 * server, code that goes on after calling it looks the identifier up again or tests a copy of
 * alive_.
 */
#include "Programs/Applications/VLNMain/coop/SocketServer.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ipc/ipc.h"
#include "platform/net/peer_user.h"
#include "platform/net/tcp.h"

namespace vlnmain::coop {

// Most bytes one readiness report takes from a connection before the others get their turn.
constexpr size_t kReadSliceBytes = 64 * 1024;

struct CSocketServer::Connection {
    uint32_t id = 0;
    int fd = -1;
    unsigned readSource = 0;
    unsigned writeSource = 0;
    bool held = false;
    bool closeAfterSend = false;
    std::string out;
    size_t outOffset = 0;
    gint64 lastActivity = 0;
    gint64 exchangeStart = 0;  // accept, or the hand-over of the last answer
};

// The GLib callbacks. Each source carries the server and the connection it serves; a source is
// removed before its connection or server goes, so a callback always finds both.
struct SocketServerGlue {
    struct Watch {
        CSocketServer* server;
        uint32_t id;
        bool write;
    };

    static gboolean OnListen(gint, GIOCondition condition, gpointer data) {
        auto* server = static_cast<CSocketServer*>(data);
        // Poll reports these conditions even though only G_IO_IN was asked for; a broken listening
        // socket stops the whole server, open connections included.
        if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) {
            server->Shutdown();
            return G_SOURCE_CONTINUE;  // Shutdown removed the source already
        }
        server->Accept();
        return G_SOURCE_CONTINUE;
    }

    static gboolean OnConnection(gint, GIOCondition, gpointer data) {
        const auto* watch = static_cast<const Watch*>(data);
        CSocketServer* server = watch->server;
        const uint32_t id = watch->id;  // the watch may be freed by what follows
        if (watch->write) {
            server->Flush(id);
        } else {
            server->Read(id);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean OnStall(gpointer data) {
        static_cast<CSocketServer*>(data)->CheckStalls();
        return G_SOURCE_CONTINUE;
    }

    static void FreeWatch(gpointer data) { delete static_cast<Watch*>(data); }
};

namespace {

void RemoveSource(unsigned* source) {
    if (*source != 0) {
        g_source_remove(*source);
        *source = 0;
    }
}

}  // namespace

CSocketServer::CSocketServer(CSocketCallback* callback) : callback_(callback) {}

// Callers up the stack hold copies of alive_, so clearing it first makes them return without
// touching the object. The owner gets no OnClose from here.
CSocketServer::~CSocketServer() {
    *alive_ = false;
    ShutdownImpl(false);
}

void CSocketServer::SetPeerUidLookup(PeerUidLookup lookup) { peerUid_ = std::move(lookup); }

HRESULT CSocketServer::Create(uint16_t port) {
    if (listenFd_ >= 0) return E_FAIL;
    portInUse_ = false;
    const int fd = net::tcp::ListenLoopback(port, &portInUse_);
    if (fd < 0) return E_FAIL;
    auto presence = std::make_unique<ipc::Endpoint>();
    // The name is taken only after the socket listens, so a client that sees it can already
    // connect.
    if (presence->Register(kSocketServerName) != ipc::Status::kOk) {
        net::tcp::CloseListener(fd);
        return E_FAIL;
    }
    listenFd_ = fd;
    presence_ = std::move(presence);
    listenSource_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, SocketServerGlue::OnListen,
                                       this, nullptr);
    // Checks run at a quarter of the shorter limit, kept within 10 to 1000 ms: the default 30000
    // gives 7500, so 1000; a limit of 20 gives 5, so 10. A connection can thus outlive its limit
    // by about one tick.
    const int tick = std::clamp(std::min(stallMs_, deadlineMs_) / 4, 10, 1000);
    stallSource_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(tick),
                                      SocketServerGlue::OnStall, this, nullptr);
    return S_OK;
}

void CSocketServer::Accept() {
    for (;;) {
        const int fd = net::tcp::Accept(listenFd_);
        // Nothing more waiting (or the system refused: try at the next report).
        if (fd < 0) return;
        // Requests carry the user's own data: only the user's own programs are answered.
        uint32_t owner = 0;
        const bool known = peerUid_ ? peerUid_(fd, &owner) : net::LoopbackPeerUser(fd, &owner);
        if (!known || owner != net::CurrentUser()) {
            net::tcp::CloseConnection(fd);
            continue;
        }
        const std::shared_ptr<bool> alive = alive_;
        const bool room = MakeRoom();
        if (!*alive) {
            net::tcp::CloseConnection(fd);
            return;
        }
        // The callback run by MakeRoom may have called Shutdown; a connection added now would
        // belong to a server that no longer listens.
        if (!room || listenFd_ < 0) {
            net::tcp::CloseConnection(fd);
            if (listenFd_ < 0) return;
            continue;
        }
        auto connection = std::make_unique<Connection>();
        // Later calls use this number rather than the descriptor, which the system may give to
        // another connection after a close.
        connection->id = nextId_++;
        connection->fd = fd;
        Touch(*connection);
        connection->exchangeStart = connection->lastActivity;
        Connection& c = *connection;
        connections_.emplace(c.id, std::move(connection));
        WatchRead(c, true);
    }
}

void CSocketServer::WatchRead(Connection& c, bool on) {
    if (!on) {
        RemoveSource(&c.readSource);
        return;
    }
    if (c.readSource != 0) return;
    auto* watch = new SocketServerGlue::Watch{this, c.id, false};
    c.readSource = g_unix_fd_add_full(G_PRIORITY_DEFAULT, c.fd,
                                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                      SocketServerGlue::OnConnection, watch,
                                      SocketServerGlue::FreeWatch);
}

// Switched on only while unsent bytes wait: a socket with room reports writable all the time and
// would keep the main loop spinning.
void CSocketServer::WatchWrite(Connection& c, bool on) {
    if (!on) {
        RemoveSource(&c.writeSource);
        return;
    }
    if (c.writeSource != 0) return;
    auto* watch = new SocketServerGlue::Watch{this, c.id, true};
    c.writeSource = g_unix_fd_add_full(G_PRIORITY_DEFAULT, c.fd,
                                       static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                                       SocketServerGlue::OnConnection, watch,
                                       SocketServerGlue::FreeWatch);
}

void CSocketServer::Touch(Connection& c) { c.lastActivity = g_get_monotonic_time(); }

bool CSocketServer::MakeRoom() {
    // Each round searches afresh, since the callback run by Close may change the map. Of
    // connections quiet since the same moment the lowest identifier goes, because the comparison
    // is strict and the map is ordered.
    while (connections_.size() >= maxConnections_) {
        const Connection* quietest = nullptr;
        for (const auto& [id, c] : connections_) {
            if (c->held) continue;  // its request is with this side
            if (!quietest || c->lastActivity < quietest->lastActivity) quietest = c.get();
        }
        if (!quietest) return false;
        const std::shared_ptr<bool> alive = alive_;
        Close(quietest->id, true);
        if (!*alive) return false;
    }
    return true;
}

void CSocketServer::Read(uint32_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    std::string block;
    bool ended = false;
    char piece[4096];
    // What is left beyond the slice stays in the socket, and the read source reports again. The
    // size is tested before each piece, so a block may pass 64 KiB by less than one piece.
    while (block.size() < kReadSliceBytes) {
        const net::tcp::IoResult got = net::tcp::Receive(c.fd, piece, sizeof piece);
        if (got.status == net::tcp::Io::kMoved) {
            block.append(piece, got.bytes);
            continue;
        }
        if (got.status == net::tcp::Io::kEnd) {
            ended = true;
            break;
        }
        if (got.status == net::tcp::Io::kAgain) break;
        // A broken connection: what came with this report is dropped.
        Close(id, true);
        return;
    }
    if (!block.empty()) {
        Touch(c);
        const std::shared_ptr<bool> alive = alive_;
        callback_->OnReceive(id, reinterpret_cast<const uint8_t*>(block.data()), block.size());
        if (!*alive) return;
    }
    if (!ended) return;
    // The callback may have closed this connection, so `c` can no longer be used.
    it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& after = *it->second;
    // The peer has sent all it will. An answer it still waits for goes out first.
    if (after.held || after.outOffset < after.out.size()) {
        after.closeAfterSend = true;
        // A socket at its end stays readable, so the source would fire without pause. Resume or
        // Flush does the closing later.
        WatchRead(after, false);
        return;
    }
    Close(id, true);
}

HRESULT CSocketServer::Send(uint32_t id, const std::string& bytes) {
    auto it = connections_.find(id);
    if (it == connections_.end() || bytes.empty()) return E_FAIL;
    it->second->out += bytes;
    return Flush(id) ? S_OK : E_FAIL;
}

bool CSocketServer::Flush(uint32_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return false;
    Connection& c = *it->second;
    while (c.outOffset < c.out.size()) {
        const net::tcp::IoResult put =
            net::tcp::Send(c.fd, c.out.data() + c.outOffset, c.out.size() - c.outOffset);
        if (put.status == net::tcp::Io::kMoved) {
            c.outOffset += put.bytes;
            Touch(c);
            continue;
        }
        if (put.status == net::tcp::Io::kAgain) {
            WatchWrite(c, true);
            return true;
        }
        Close(id, true);
        return false;
    }
    c.out.clear();
    c.outOffset = 0;
    WatchWrite(c, false);
    // With a further request of this connection still unanswered, the close waits for Resume.
    if (c.closeAfterSend && !c.held) Close(id, true);
    return true;
}

void CSocketServer::Hold(uint32_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    it->second->held = true;
    WatchRead(*it->second, false);
}

void CSocketServer::Resume(uint32_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    c.held = false;
    Touch(c);
    // The next exchange gets a full deadline; time spent waiting for this side is not charged to
    // the peer.
    c.exchangeStart = c.lastActivity;
    if (c.closeAfterSend) {
        if (c.outOffset >= c.out.size()) Close(id, true);
        return;
    }
    WatchRead(c, true);
}

void CSocketServer::CloseAfterSend(uint32_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    c.closeAfterSend = true;
    c.held = false;
    WatchRead(c, false);
    if (c.outOffset >= c.out.size()) Close(id, true);
}

void CSocketServer::CloseConnection(uint32_t id) { Close(id, true); }

// The connection leaves the map before anything else, so a nested close of the same identifier
// does nothing. Its sources go before the descriptor, which they would otherwise go on watching.
// The callback comes last because it may destroy the server; no member is touched after it.
void CSocketServer::Close(uint32_t id, bool notify) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    RemoveSource(&c->readSource);
    RemoveSource(&c->writeSource);
    net::tcp::CloseConnection(c->fd);
    if (notify && callback_) callback_->OnClose(id);
}

void CSocketServer::CheckStalls() {
    const gint64 now = g_get_monotonic_time();
    const gint64 limit = static_cast<gint64>(stallMs_) * 1000;
    const gint64 deadline = static_cast<gint64>(deadlineMs_) * 1000;
    std::vector<uint32_t> stalled;
    for (const auto& [id, c] : connections_) {
        // A connection whose request waits for this side's answer is not the peer's delay.
        const bool waitingForUs = c->held && c->outOffset >= c->out.size();
        // A held connection with unsent bytes is still checked, since there the peer is the one
        // not reading.
        if (waitingForUs) continue;
        // Both limits are in microseconds. With the defaults, a peer that sends one byte every 10
        // seconds never reaches the 30-second stall limit but is dropped once its exchange has
        // lasted over 60.
        if (now - c->lastActivity > limit || now - c->exchangeStart > deadline) {
            stalled.push_back(id);
        }
    }
    const std::shared_ptr<bool> alive = alive_;
    // Closing inside the loop above would change the map being walked; an identifier already
    // closed by a callback is simply not found.
    for (uint32_t id : stalled) {
        Close(id, true);
        if (!*alive) return;
    }
}

void CSocketServer::Shutdown() { ShutdownImpl(true); }

void CSocketServer::ShutdownImpl(bool notify) {
    const std::shared_ptr<bool> alive = alive_;
    while (!connections_.empty()) {
        Close(connections_.begin()->first, notify);
        // In the destructor alive_ is already false, so the test applies only with notify;
        // otherwise the loop would return after the first connection and leave the listening
        // socket and sources behind.
        if (notify && !*alive) return;
    }
    RemoveSource(&listenSource_);
    RemoveSource(&stallSource_);
    if (listenFd_ >= 0) {
        net::tcp::CloseListener(listenFd_);
        listenFd_ = -1;
    }
    presence_.reset();
}

}  // namespace vlnmain::coop
