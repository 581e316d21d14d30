// The listening side of the local cooperation connection: a TCP socket on 127.0.0.1, its
// connections, all driven by GLib sources on the default main context (the GUI thread).
//
// While it listens, the server holds the presence name kSocketServerName (platform/ipc), by
// which the cooperation client learns that the main program is ready for requests.
//
// Connections: each accepted connection gets the next identifier (100, 101, ...) and reports
// its bytes to the callback as they arrive. A connection whose peer socket belongs to another
// user is closed at once, before anything is read. A connection that is neither held (its
// request waits for an answer) nor done sending, and on which nothing moved for the stall
// time-out, is closed. A connection also has the request deadline for the whole of each
// exchange, counted from its accept (then from the moment its answer was handed over): header,
// body and the reading of the answer must be done within it, however steadily bytes trickle,
// or the connection is closed. Answers are written without blocking; what the socket does not
// take at once goes out when it can.
//
// At most the connection cap is open at once. A connection that comes when the cap is reached
// takes the place of the open one that has been quiet longest among those not waiting for this
// side's answer; when every open one waits for an answer, the new one is closed at once.
//
// Create, use and destroy on the GUI thread. The callback may call every operation, Shutdown
// and the destructor included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/com/com.h"

namespace ipc {
class Endpoint;
}

namespace vlnmain::coop {

inline constexpr char kSocketServerName[] = "NORVIK Veloranet SocketServer";
inline constexpr int kDefaultStallTimeoutMs = 30000;
inline constexpr int kDefaultRequestDeadlineMs = 60000;
inline constexpr size_t kDefaultMaxConnections = 64;
inline constexpr uint32_t kFirstConnectionId = 100;

class CSocketCallback {
public:
    virtual ~CSocketCallback() = default;
    // Bytes that arrived on a connection (valid during the call only).
    virtual void OnReceive(uint32_t connection, const uint8_t* data, size_t length) = 0;
    // The connection is gone (closed by the peer, an error, the time-out or this side).
    virtual void OnClose(uint32_t connection) = 0;
};

class CSocketServer {
public:
    // The owner of a connection's peer socket; false when it cannot be told.
    using PeerUidLookup = std::function<bool(int fd, uint32_t* uid)>;

    explicit CSocketServer(CSocketCallback* callback);
    ~CSocketServer();  // Shutdown
    CSocketServer(const CSocketServer&) = delete;
    CSocketServer& operator=(const CSocketServer&) = delete;

    // Listens on 127.0.0.1:port and takes the presence name. E_FAIL when either fails (nothing
    // is left open then) or when it listens already.
    HRESULT Create(uint16_t port);
    bool IsListening() const { return listenFd_ >= 0; }
    // Why the last Create failed: the port is held by another socket (of any program).
    bool PortWasInUse() const { return portInUse_; }

    void SetStallTimeout(int ms) { stallMs_ = ms > 0 ? ms : kDefaultStallTimeoutMs; }
    void SetRequestDeadline(int ms) { deadlineMs_ = ms > 0 ? ms : kDefaultRequestDeadlineMs; }
    void SetMaxConnections(size_t n) { maxConnections_ = n > 0 ? n : kDefaultMaxConnections; }
    // Replaces the kernel look-up (for tests); null puts it back.
    void SetPeerUidLookup(PeerUidLookup lookup);

    // Queues bytes for the connection and writes what the socket takes now. E_FAIL for an
    // unknown connection, no bytes, or a broken connection (which is then closed).
    HRESULT Send(uint32_t connection, const std::string& bytes);
    // Stops reading the connection until Resume (its request waits for an answer).
    void Hold(uint32_t connection);
    void Resume(uint32_t connection);
    // Reads nothing more and closes the connection once its queued bytes are out.
    void CloseAfterSend(uint32_t connection);
    void CloseConnection(uint32_t connection);
    // Closes every connection and the listening socket and gives up the presence name.
    void Shutdown();

    size_t ConnectionCount() const { return connections_.size(); }

private:
    struct Connection;
    friend struct SocketServerGlue;

    void Accept();
    void Read(uint32_t id);
    // False when the connection broke (it is closed then).
    bool Flush(uint32_t id);
    void WatchRead(Connection& c, bool on);
    void WatchWrite(Connection& c, bool on);
    void Touch(Connection& c);
    // Makes room for one more connection under the cap; false when none can go.
    bool MakeRoom();
    void Close(uint32_t id, bool notify);
    void CheckStalls();
    void ShutdownImpl(bool notify);

    CSocketCallback* callback_;
    PeerUidLookup peerUid_;
    int listenFd_ = -1;
    unsigned listenSource_ = 0;
    unsigned stallSource_ = 0;
    int stallMs_ = kDefaultStallTimeoutMs;
    int deadlineMs_ = kDefaultRequestDeadlineMs;
    size_t maxConnections_ = kDefaultMaxConnections;
    bool portInUse_ = false;
    uint32_t nextId_ = kFirstConnectionId;
    std::map<uint32_t, std::unique_ptr<Connection>> connections_;
    std::unique_ptr<ipc::Endpoint> presence_;
    // Cleared when the object goes; callers up the stack look at it after each call out.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vlnmain::coop
