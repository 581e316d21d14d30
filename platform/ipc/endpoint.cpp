// Named endpoints: the owner's side on GLib's default main context, the client's side blocking.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"

namespace ipc {
namespace {

namespace wire = internal::wire;

// Connections served at the same time; more are closed at once.
constexpr size_t kMaxConnections = 32;
// How long a connection may take to deliver its request before it is dropped.
constexpr guint kRequestDeadlineMs = 5000;
constexpr int kBacklog = 16;

// Treated as unchangeable once published: the setters build a changed copy and swap the pointer,
// so a request being served keeps the set it started with.
struct Handlers {
    Endpoint::CopyDataHandler copy_data;
    Endpoint::ActivateHandler activate;
};

// Reads the lowest byte first on any host: 01 02 00 00 gives 513. The casts come before the shifts
// because a plain byte would be promoted to a signed int.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}

// Destroying takes the source off its main context, and the unref gives up the reference held
// since its creation. Clearing the pointer makes a second call do nothing.
void DestroySource(GSource*& source) {
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
}

// A path that would fill sun_path completely is refused, so the zeroed buffer always leaves a
// terminating zero after the name.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

// The listening source accepts clients, and each gets a Connection with a read source and a
// deadline source. A connection ends in Drop, unanswered, or in Serve, answered. Only user_data is
// atomic; the other members are unguarded and belong to the thread that runs the default main
// context.
struct Endpoint::Impl {
    struct Connection {
        Impl* owner = nullptr;
        int fd = -1;
        GSource* io = nullptr;
        GSource* deadline = nullptr;
        wire::RequestReader reader;
    };

    std::atomic<uint32_t> user_data{0};
    // Starts as an empty set and not as null, so Serve and the setters can dereference it
    // unchecked.
    std::shared_ptr<const Handlers> handlers = std::make_shared<Handlers>();

    internal::Folder folder;
    std::string socket_file;
    int lock_fd = -1;
    int listen_fd = -1;
    GSource* listen_source = nullptr;
    std::vector<Connection*> connections;

    ~Impl() { Close(); }

    bool registered() const { return listen_fd >= 0; }

    // Can be called repeatedly and on an endpoint that was never registered. The listening source
    // goes before its descriptor is closed, so the main loop never polls a closed one.
    void Close() {
        DestroySource(listen_source);
        if (listen_fd >= 0) {
            // The file goes while the name's lock is still held, so no other process can have
            // put a socket of its own there.
            unlinkat(folder.fd(), socket_file.c_str(), 0);
            close(listen_fd);
            listen_fd = -1;
        }
        while (!connections.empty()) Drop(connections.back());
        // The lock goes last, when neither the socket file nor a connection is left; closing the
        // descriptor releases it.
        if (lock_fd >= 0) {
            close(lock_fd);
            lock_fd = -1;
        }
        socket_file.clear();
    }

    // Takes the connection out of the endpoint's list and stops its sources; the connection
    // then belongs to the caller.
    void Detach(Connection* c) {
        connections.erase(std::remove(connections.begin(), connections.end(), c),
                          connections.end());
        DestroySource(c->io);
        DestroySource(c->deadline);
        c->owner = nullptr;
    }

    // Frees c, so callers must return without touching it again. Detach also shortens the list,
    // which is what ends the loop in Close.
    void Drop(Connection* c) {
        Detach(c);
        close(c->fd);
        delete c;
    }

    static gboolean OnListen(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        for (;;) {
            // Accepts until nothing waits, which ends only because the listening socket is
            // non-blocking. The flags are given again because accepted sockets do not inherit them
            // on Linux.
            const int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;  // EAGAIN: nothing more waits (other errors: try at the next wakeup)
            }
            // Surplus or foreign clients are accepted and then closed. Left in the backlog, they
            // would keep waking this source and would wait for their own timeout.
            if (!internal::PeerIsUser(c, internal::AcceptedUid()) ||
                self->connections.size() >= kMaxConnections) {
                close(c);
                continue;
            }
            self->Accept(c);
        }
        return G_SOURCE_CONTINUE;
    }

    // The callbacks hold a bare pointer to c, so both sources must be destroyed before c is
    // deleted. They run only after control returns to the main loop, by which time c is in the
    // list.
    void Accept(int fd) {
        auto* c = new Connection;
        c->owner = this;
        c->fd = fd;
        c->io = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_name(c->io, "ipc endpoint connection");
        g_source_set_callback(c->io, G_SOURCE_FUNC(OnReadable), c, nullptr);
        g_source_attach(c->io, nullptr);
        // Counts from the accept and is not restarted by incoming data, so a client that sends one
        // byte at a time is dropped as well.
        c->deadline = g_timeout_source_new(kRequestDeadlineMs);
        g_source_set_name(c->deadline, "ipc endpoint request deadline");
        g_source_set_callback(c->deadline, OnDeadline, c, nullptr);
        g_source_attach(c->deadline, nullptr);
        connections.push_back(c);
    }

    static gboolean OnDeadline(gpointer data) {
        auto* c = static_cast<Connection*>(data);
        c->owner->Drop(c);
        return G_SOURCE_REMOVE;
    }

    static gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        uint8_t buffer[16 * 1024];
        // Asks for no more than the reader still wants, at most 16 KiB per wakeup: 40 KiB take at
        // least three rounds. Bytes left in the socket wake the source again.
        const size_t want = std::min(c->reader.Wanted(), sizeof buffer);
        const ssize_t n = recv(fd, buffer, want, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n <= 0) {
            // Ended (or failed) before the request was whole: nothing is served.
            c->owner->Drop(c);
            return G_SOURCE_REMOVE;
        }
        switch (c->reader.Feed({buffer, static_cast<size_t>(n)})) {
            case wire::RequestReader::State::kNeedMore:
                return G_SOURCE_CONTINUE;
            case wire::RequestReader::State::kRefused:
                c->owner->Drop(c);
                return G_SOURCE_REMOVE;
            case wire::RequestReader::State::kComplete:
                break;
        }
        // The connection, and perhaps the endpoint, is gone after this call, so only the return
        // value may follow.
        Serve(c);
        return G_SOURCE_REMOVE;
    }

    // Runs the request's handler and answers it. The handler may destroy the endpoint, so the
    // connection is taken out of it first, and the endpoint is not touched afterwards.
    static void Serve(Connection* c) {
        Impl* self = c->owner;
        // Once detached, c is no longer in the list, so a handler that unregisters or destroys the
        // endpoint cannot free it under this function.
        self->Detach(c);
        // This reference keeps the running handler alive even if it replaces itself or destroys
        // the endpoint.
        const std::shared_ptr<const Handlers> handlers = self->handlers;
        const uint32_t user_data = self->user_data.load();
        std::span<const uint8_t> body = c->reader.body();

        // Stays 0 when no handler is set, which Activate on the client side reports as false.
        int64_t result = 0;
        switch (c->reader.kind()) {
            case wire::kGetUserData:
                result = user_data;
                break;
            case wire::kActivate:
                if (handlers->activate) result = handlers->activate((Get32(body.data()) & 1) != 0);
                break;
            case wire::kCopyData:
                if (handlers->copy_data) {
                    // The body starts with the sender's number in eight bytes, as SendCopyData
                    // writes it; the handler gets the bytes after the prefix.
                    const auto number = static_cast<uintptr_t>(Get64(body.data()));
                    result = handlers->copy_data(number, body.subspan(wire::kCopyDataPrefix));
                }
                break;
        }
        const std::vector<uint8_t> reply = wire::EncodeReply(c->reader.kind(), result);
        // A fresh connection's buffer takes the short reply whole; a client that left already
        // only misses its answer.
        (void)send(c->fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(c->fd);
        delete c;
    }
};

Endpoint::Endpoint() : impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, as unique_ptr needs for deleting it. Impl's destructor
// closes the endpoint.
Endpoint::~Endpoint() = default;

// Takes the name's lock, clears a leftover socket file, then binds and listens. Members are set
// only after all of that has worked, so a failure leaves the endpoint unregistered. An earlier
// registration is given up first, even if the new one then fails.
Status Endpoint::Register(std::string_view name) {
    Unregister();
    Impl& s = *impl_;
    const std::string socket_file = internal::FileName(name, ".sock");
    const std::string lock_file = internal::FileName(name, ".sock.lock");
    if (socket_file.empty() || lock_file.empty() || !s.folder.Open()) return Status::kFailed;
    sockaddr_un addr;
    if (!FillAddress(internal::SocketPath(s.folder, name), &addr)) return Status::kFailed;

    const int lock_fd = internal::OpenLockFile(s.folder, lock_file, true);
    if (lock_fd < 0) return Status::kFailed;
    // The lock, not the socket file, tells whether the name has a live owner: EAGAIN means another
    // holds it, and the caller gets kBusy.
    if (const int error = internal::TryWriteLock(lock_fd); error != 0) {
        close(lock_fd);
        return error == EAGAIN ? Status::kBusy : Status::kFailed;
    }

    // The name is ours now: a socket file in its place was left by an owner that is gone.
    struct stat st;
    // A missing file is the normal case and skips this branch. An existing one must go, because
    // bind fails on a path that exists; a directory is left alone and refused. A symbolic link is
    // itself removed, not its target.
    if (fstatat(s.folder.fd(), socket_file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || unlinkat(s.folder.fd(), socket_file.c_str(), 0) != 0)) {
        close(lock_fd);
        return Status::kFailed;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close(lock_fd);
        return Status::kFailed;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        close(lock_fd);
        return Status::kFailed;
    }
    // bind has already created the file, so this path must remove it too, while the lock is still
    // held.
    if (listen(fd, kBacklog) != 0) {
        unlinkat(s.folder.fd(), socket_file.c_str(), 0);
        close(fd);
        close(lock_fd);
        return Status::kFailed;
    }
    s.lock_fd = lock_fd;
    s.listen_fd = fd;
    s.socket_file = socket_file;
    s.listen_source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_name(s.listen_source, "ipc endpoint");
    // Impl lives on the heap behind a unique_ptr, so its address stays valid until Close destroys
    // this source.
    g_source_set_callback(s.listen_source, G_SOURCE_FUNC(Impl::OnListen), &s, nullptr);
    g_source_attach(s.listen_source, nullptr);
    return Status::kOk;
}

void Endpoint::Unregister() { impl_->Close(); }

bool Endpoint::IsRegistered() const { return impl_->registered(); }

void Endpoint::SetUserData(uint32_t value) { impl_->user_data.store(value); }

uint32_t Endpoint::GetUserData() const { return impl_->user_data.load(); }

// Copies the current set first, so the activate handler is kept.
void Endpoint::SetCopyDataHandler(CopyDataHandler handler) {
    auto next = std::make_shared<Handlers>(*impl_->handlers);
    next->copy_data = std::move(handler);
    impl_->handlers = std::move(next);
}

void Endpoint::SetActivateHandler(ActivateHandler handler) {
    auto next = std::make_shared<Handlers>(*impl_->handlers);
    next->activate = std::move(handler);
    impl_->handlers = std::move(next);
}

// --- client side ---------------------------------------------------------------------------

namespace {

// The monotonic clock keeps a change of the system time from stretching or cutting a wait.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One end time shared by connecting, sending and receiving, so the steps together keep to the
// timeout. Negative values count as 0, because poll would take them as waiting forever.
class Deadline {
public:
    explicit Deadline(int timeout_ms) : end_(NowMs() + std::max(timeout_ms, 0)) {}
    int Left() const { return static_cast<int>(std::max<int64_t>(end_ - NowMs(), 0)); }

private:
    int64_t end_;
};

// Waits until fd is ready for events; false at the deadline or on an error.
bool WaitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p = {fd, events, 0};
        const int n = poll(&p, 1, deadline.Left());
        // Also true for a hangup or socket error; the send or recv that follows then reports it.
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// A connection to a live endpoint of this user; -1 when there is none.
int Connect(std::string_view name, const Deadline& deadline) {
    internal::Folder folder;
    if (!folder.Open()) return -1;
    sockaddr_un addr;
    if (!FillAddress(internal::SocketPath(folder, name), &addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A connect that waits (the owner's backlog is full) waits no longer than the deadline.
    const int left = std::max(deadline.Left(), 1);
    timeval tv = {left / 1000, static_cast<suseconds_t>((left % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        !internal::PeerIsUser(fd, geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and reads one fixed-size reply. Failures while sending or receiving leave
// their loop and meet at the single close below, where an incomplete reply gives nullopt.
std::optional<int64_t> Request(std::string_view name, uint32_t kind, std::span<const uint8_t> body,
                               int timeout_ms) {
    const Deadline deadline(timeout_ms);
    const int fd = Connect(name, deadline);
    if (fd < 0) return std::nullopt;
    const std::vector<uint8_t> request = wire::EncodeRequest(kind, body);
    size_t sent = 0;
    while (sent < request.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) break;
        const ssize_t n =
            send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    uint8_t reply[wire::kReplySize];
    size_t have = 0;
    // Skipped unless the whole request went out. An owner that refuses the request closes the
    // connection, which ends the loop with n equal to 0.
    while (sent == request.size() && have < sizeof reply) {
        if (!WaitFor(fd, POLLIN, deadline)) break;
        const ssize_t n = recv(fd, reply + have, sizeof reply - have, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    int64_t value = 0;
    if (have != sizeof reply || !wire::DecodeReply({reply, have}, kind, &value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Connects and leaves without sending; the owner reads an end of stream and drops the connection
// without calling a handler.
bool Find(std::string_view name) {
    const int fd = Connect(name, Deadline(kDefaultTimeoutMs));
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::optional<uint32_t> GetUserData(std::string_view name, int timeout_ms) {
    const std::optional<int64_t> value = Request(name, wire::kGetUserData, {}, timeout_ms);
    // The reply carries a signed 64-bit number, so values outside 32 bits are refused rather than
    // cut short.
    if (!value || *value < 0 || *value > static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

bool Activate(std::string_view name, bool maximise, int timeout_ms) {
    const uint8_t flags[4] = {static_cast<uint8_t>(maximise ? 1 : 0), 0, 0, 0};
    const std::optional<int64_t> value = Request(name, wire::kActivate, flags, timeout_ms);
    // False covers both an unanswered request and an answer of 0.
    return value && *value != 0;
}

std::optional<intptr_t> SendCopyData(std::string_view name, uintptr_t data,
                                     std::span<const uint8_t> bytes, int timeout_ms) {
    if (bytes.size() > kMaxCopyData) return std::nullopt;
    std::vector<uint8_t> body;
    body.reserve(wire::kCopyDataPrefix + bytes.size());
    const auto number = static_cast<uint64_t>(data);
    // Always eight bytes, lowest first, whatever the size of a pointer: 0x0102 is sent as 02 01
    // and six zeros, which Get64 puts together again.
    for (int i = 0; i < 8; ++i) body.push_back(static_cast<uint8_t>(number >> (8 * i)));
    body.insert(body.end(), bytes.begin(), bytes.end());
    const std::optional<int64_t> value = Request(name, wire::kCopyData, body, timeout_ms);
    // Kept apart from a handler's answer of 0, which is returned as a value.
    if (!value) return std::nullopt;
    return static_cast<intptr_t>(*value);
}

}  // namespace ipc
