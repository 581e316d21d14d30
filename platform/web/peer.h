// One end of the script bridge's socket: framing, buffered reads and writes, and the
// synchronous, re-entrant call. While a call waits for its reply, requests that arrive from the
// other side are served at once (they may call back again, to any depth), and replies meant for
// outer calls are kept until those calls look for them. Between calls, a watch on a GLib main
// context serves requests that arrive while this side is idle. Single-threaded: every operation
// of one Peer runs on the thread whose context it watches.
#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/web/wire.h"

namespace web {

// Results of the bridge itself (not of the called object).
inline constexpr int32_t kHrDisconnected = static_cast<int32_t>(0x80010108);  // peer is gone
inline constexpr int32_t kHrObjectGone = static_cast<int32_t>(0x800401FD);    // export withdrawn

class Peer : public std::enable_shared_from_this<Peer> {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // Serves one request; fills reply->hr, value and text (type and call are set after).
        virtual void OnRequest(const wire::Message& request, wire::Message* reply) = 0;
        virtual void OnRelease(uint32_t object, uint32_t count) = 0;
        // The other side closed the socket or broke the protocol; no call succeeds afterwards.
        virtual void OnClosed() = 0;
    };

    // Takes ownership of fd (a connected stream socket); handler must outlive the peer or be
    // detached with Close().
    static std::shared_ptr<Peer> Create(int fd, Handler* handler);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Watches the socket on context (null: the thread-default context) for requests that
    // arrive while no call is waiting.
    void Attach(GMainContext* context);
    // Makes calls wait by running the watched context's loop instead of blocking on the socket
    // (the UI process: the engine's own messages keep flowing while a page is called, so a page
    // that waits on the UI process, as a script dialog does, cannot block it). Attach first.
    void PumpWhileWaiting();

    // Sends request (its call id is assigned here) and waits for the reply. False when the
    // connection is closed or breaks (then *reply holds kHrDisconnected).
    bool Call(wire::Message request, wire::Message* reply);
    // Sends a message that has no reply (Release).
    bool Post(const wire::Message& message);

    // Closes the socket and forgets the handler; later calls fail at once.
    void Close();
    bool closed() const { return fd_ < 0; }
    // Number of calls of this side waiting for replies right now.
    int depth() const { return static_cast<int>(waiting_.size()); }

private:
    Peer(int fd, Handler* handler);
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnBuffered(gpointer self);
    // Serves, from the loop, whole frames that arrived together with the reply of the last
    // outstanding call: the socket will not become readable for them again.
    void ScheduleBufferedDrain();
    // Reads what the socket has; blocks until something arrives when block is set.
    bool Fill(bool block);
    // Reads without waiting: 1 when bytes came, 0 when none were there, -1 when the socket
    // closed or failed.
    int ReadSome();
    // Like ReadSome, but keeps reading for up to micros while nothing is there (with one
    // processor, or micros 0, it reads once): an answer that comes within that time is picked up
    // without this thread going to sleep and being woken, which costs far more than the reads.
    int SpinRead(gint64 micros);
    // After serving requests from the watch: serves the requests that follow soon after, for a
    // bounded slice, before the loop gets the thread back.
    bool ServeFollowing();
    bool Flush();
    bool Send(const wire::Message& m);
    void FlushDeferred();
    // Handles every whole frame in the input buffer; stops early (answering true) once the
    // reply for call `want` has been stashed. False on a protocol error.
    bool Drain(uint32_t want);
    void Fail();

    int fd_;
    Handler* handler_;
    GSource* watch_ = nullptr;
    GSource* buffered_ = nullptr;
    GMainContext* watch_context_ = nullptr;
    bool pump_ = false;
    bool spin_ = false;       // more than one processor to run on
    unsigned served_ = 0;     // requests served so far
    uint32_t next_call_ = 1;
    std::vector<uint8_t> in_;
    size_t in_pos_ = 0;
    std::vector<uint8_t> out_;
    std::set<uint32_t> waiting_;
    // Messages without reply posted while a request is served; they follow its reply, so a
    // release never overtakes a reply that still names the object.
    int serving_ = 0;
    std::vector<wire::Message> deferred_;
    std::map<uint32_t, wire::Message> stashed_;
};

}  // namespace web
