#include "platform/web/peer.h"

#include <glib-unix.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace web {

namespace {

// How long a waiting side keeps reading before it sleeps: longer than a call's round trip
// through both processes normally takes, short enough to waste little when the answer is slow.
constexpr gint64 kSpinMicros = 60;
// How long the watch keeps serving requests that follow each other before it returns to the
// loop (timers, drawing and the engine's own messages wait meanwhile).
constexpr gint64 kServeSliceMicros = 2000;

// Spinning only pays when the other side can run meanwhile.
bool SeveralProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    return CPU_COUNT(&set) > 1;
}

}  // namespace

std::shared_ptr<Peer> Peer::Create(int fd, Handler* handler) {
    return std::shared_ptr<Peer>(new Peer(fd, handler));
}

Peer::Peer(int fd, Handler* handler) : fd_(fd), handler_(handler), spin_(SeveralProcessors()) {}

Peer::~Peer() { Close(); }

void Peer::Attach(GMainContext* context) {
    if (watch_ || fd_ < 0) return;
    watch_ = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // The watch holds a plain pointer; Close() destroys the watch before the peer goes.
    g_source_set_callback(watch_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(&Peer::OnReadable)),
                          this, nullptr);
    watch_context_ = context ? context : g_main_context_get_thread_default();
    g_source_attach(watch_, watch_context_);
}

void Peer::PumpWhileWaiting() {
    if (!watch_) return;
    pump_ = true;
    // A call made while a request is served from the watch waits inside the watch's dispatch.
    g_source_set_can_recurse(watch_, TRUE);
}

int Peer::ReadSome() {
    if (fd_ < 0) return -1;
    size_t before = in_.size() - in_pos_;
    if (!Fill(false)) return -1;
    return in_.size() - in_pos_ > before ? 1 : 0;
}

int Peer::SpinRead(gint64 micros) {
    int r = ReadSome();
    if (r != 0 || !spin_ || micros <= 0) return r;
    gint64 until = g_get_monotonic_time() + micros;
    do {
        r = ReadSome();
    } while (r == 0 && g_get_monotonic_time() < until);
    return r;
}

bool Peer::ServeFollowing() {
    if (!spin_) return true;
    gint64 until = g_get_monotonic_time() + kServeSliceMicros;
    // Only while this side is idle: a reply for a call that waits further out must go to it
    // without delay.
    while (fd_ >= 0 && stashed_.empty() && g_get_monotonic_time() < until) {
        unsigned before = served_;
        int r = SpinRead(kSpinMicros);
        if (r < 0) return false;
        if (r == 0) break;
        if (!Drain(0)) return false;
        // Bytes that were no request (a release, part of a frame) end the slice as well.
        if (served_ == before) break;
    }
    return true;
}

void Peer::Close() {
    if (buffered_) {
        g_source_destroy(buffered_);
        g_source_unref(buffered_);
        buffered_ = nullptr;
    }
    if (watch_) {
        g_source_destroy(watch_);
        g_source_unref(watch_);
        watch_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    handler_ = nullptr;
}

void Peer::Fail() {
    if (fd_ < 0) return;
    Handler* h = handler_;
    Close();
    if (h) h->OnClosed();
}

gboolean Peer::OnReadable(gint, GIOCondition, gpointer self) {
    std::shared_ptr<Peer> keep = static_cast<Peer*>(self)->shared_from_this();
    unsigned before = keep->served_;
    if (!keep->Fill(false) || !keep->Drain(0) || (keep->served_ != before && !keep->ServeFollowing())) {
        keep->Fail();
        return G_SOURCE_REMOVE;  // Close() has destroyed the source already
    }
    return keep->closed() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void Peer::ScheduleBufferedDrain() {
    if (buffered_ || !watch_ || fd_ < 0 || in_pos_ >= in_.size()) return;
    buffered_ = g_idle_source_new();
    // Like the watch, the source holds a plain pointer; Close() destroys it first.
    g_source_set_callback(buffered_, &Peer::OnBuffered, this, nullptr);
    g_source_attach(buffered_, watch_context_);
}

gboolean Peer::OnBuffered(gpointer self) {
    std::shared_ptr<Peer> keep = static_cast<Peer*>(self)->shared_from_this();
    g_source_unref(keep->buffered_);
    keep->buffered_ = nullptr;
    if (!keep->Drain(0)) keep->Fail();
    return G_SOURCE_REMOVE;
}

bool Peer::Fill(bool block) {
    if (fd_ < 0) return false;
    if (in_pos_ > 0 && in_pos_ == in_.size()) {
        in_.clear();
        in_pos_ = 0;
    } else if (in_pos_ > (1u << 20)) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(in_pos_));
        in_pos_ = 0;
    }
    for (;;) {
        uint8_t buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, block ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            in_.insert(in_.end(), buf, buf + n);
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return !block;
        return false;
    }
}

bool Peer::Flush() {
    size_t done = 0;
    while (done < out_.size()) {
        ssize_t n = ::send(fd_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Keep reading while the other side's buffer is full, so two large writes that
            // cross never wait on each other.
            struct pollfd p{fd_, POLLOUT | POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            if ((p.revents & POLLIN) && !Fill(false)) return false;
            if (p.revents & (POLLERR | POLLNVAL)) return false;
            continue;
        }
        return false;
    }
    out_.clear();
    return true;
}

bool Peer::Send(const wire::Message& m) {
    if (fd_ < 0) return false;
    wire::AppendFrame(m, &out_);
    if (!Flush()) {
        Fail();
        return false;
    }
    return true;
}

bool Peer::Post(const wire::Message& message) {
    if (fd_ < 0) return false;
    if (serving_ > 0) {
        deferred_.push_back(message);
        return true;
    }
    return Send(message);
}

void Peer::FlushDeferred() {
    auto pending = std::move(deferred_);
    deferred_.clear();
    for (const wire::Message& m : pending)
        if (!Send(m)) return;
}

bool Peer::Drain(uint32_t want) {
    for (;;) {
        if (fd_ < 0) return false;
        if (want && stashed_.count(want)) return true;
        uint32_t size = 0;
        int r = wire::PeekFrame(in_.data() + in_pos_, in_.size() - in_pos_, &size);
        if (r < 0) return false;
        if (r == 0) return true;
        wire::Message m;
        wire::DecodeError e = wire::Decode(in_.data() + in_pos_ + 4, size, &m);
        in_pos_ += 4 + static_cast<size_t>(size);
        if (e != wire::DecodeError::kNone) return false;
        switch (m.type) {
        case wire::MsgType::kReply:
            // Only a call that is waiting may be answered, and only once.
            if (!waiting_.count(m.call) || stashed_.count(m.call)) return false;
            stashed_.emplace(m.call, std::move(m));
            break;
        case wire::MsgType::kRelease:
            if (handler_) handler_->OnRelease(m.object, m.count);
            break;
        default: {
            wire::Message reply;
            reply.hr = static_cast<int32_t>(0x80004005);  // E_FAIL unless served
            ++serving_;
            if (handler_) handler_->OnRequest(m, &reply);
            --serving_;
            ++served_;
            reply.type = wire::MsgType::kReply;
            reply.call = m.call;
            if (!Send(reply)) return false;
            FlushDeferred();
            break;
        }
        }
    }
}

bool Peer::Call(wire::Message request, wire::Message* reply) {
    std::shared_ptr<Peer> keep = shared_from_this();
    *reply = wire::Message{};
    reply->hr = kHrDisconnected;
    if (fd_ < 0) return false;
    uint32_t id = next_call_++;
    if (next_call_ == 0) next_call_ = 1;
    request.call = id;
    waiting_.insert(id);
    FlushDeferred();
    bool ok = fd_ >= 0 && Send(request);
    while (ok) {
        if (!Drain(id)) {
            Fail();
            ok = false;
            break;
        }
        auto it = stashed_.find(id);
        if (it != stashed_.end()) {
            *reply = std::move(it->second);
            stashed_.erase(it);
            break;
        }
        if (pump_) {
            int r = SpinRead(kSpinMicros);
            if (r < 0) {
                Fail();
                ok = false;
            } else if (r == 0) {
                // Nothing yet: let the loop run; the watch reads (and serves) what comes.
                g_main_context_iteration(watch_context_, TRUE);
                if (fd_ < 0) ok = false;
            }
        } else {
            int r = SpinRead(kSpinMicros);
            if (r < 0 || (r == 0 && !Fill(true))) {
                Fail();
                ok = false;
            }
        }
    }
    waiting_.erase(id);
    // Requests read together with the reply wait in the buffer; an outer call's wait serves
    // them, and with no call left waiting the loop must.
    if (ok && waiting_.empty()) ScheduleBufferedDrain();
    if (!ok) {
        *reply = wire::Message{};
        reply->hr = kHrDisconnected;
    }
    return ok;
}

}  // namespace web
