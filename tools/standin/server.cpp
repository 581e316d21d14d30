/*
 * Runs an HTTP server on loopback whose answers can be spoiled on purpose, path by path. The
 * engine accepts connections and gives each to a pool thread, which wraps the socket in a stream
 * that records the request head and handles requests one after another. Every request of a
 * registered method reaches Dispatch, which logs it, looks up a fault, picks a handler and lastly
 * reshapes the body if the fault asks for it. Stopping is a shared flag that the waits, the
 * connection loops and the idle listener check. Routes and the fallback must be set before Serve,
 * since they are read without a lock.
 */
#include "tools/standin/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace standin {

namespace {

constexpr int kReadTimeoutMs = 10000;
constexpr int kWriteTimeoutMs = 10000;
constexpr int kKeepAliveMs = 5000;
constexpr size_t kKeepAliveMax = 100;
constexpr size_t kMaxHeadCapture = 1024 * 1024;
// A connection holds its thread until it closes, also while it stalls or sits idle, so this limits
// how many connections are served at once.
constexpr size_t kWorkerThreads = 64;
constexpr size_t kChunkSize = 1000;

// One client connection over a plain socket. It reads ahead like any buffered stream but
// keeps a copy of the bytes of the current request's head as they were handed to the HTTP
// parser, so the log shows the request exactly as it arrived.
// (An HTTPS listener wraps its TLS session in the same way.)
class Connection : public httplib::Stream {
public:
    Connection(int fd, const Server& owner) : fd_(fd), owner_(owner) {}

    // Bytes already buffered count as readable; poll sees only the socket and would miss them.
    bool is_readable() const override { return pos_ < len_ || WaitFor(POLLIN, kReadTimeoutMs); }
    bool is_writable() const override { return WaitFor(POLLOUT, kWriteTimeoutMs); }

    // May return fewer bytes than asked for. 0 means that the client closed, -1 an error, a
    // time-out or a server that is stopping.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ >= len_) {
            if (!WaitFor(POLLIN, kReadTimeoutMs)) return -1;
            ssize_t n;
            do {
                n = ::recv(fd_, buffer_, sizeof(buffer_), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            len_ = static_cast<size_t>(n);
            pos_ = 0;
        }
        const size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        Capture(buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    // send may take only part of the data; the count returned tells the caller how much is left.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(POLLOUT, kWriteTimeoutMs)) return -1;
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(false, ip, port);
    }
    socket_t socket() const override { return fd_; }

    // Waits for the next request of a kept-alive connection: false when none comes in time,
    // the client closed or the server stops.
    bool WaitForRequest() const { return pos_ < len_ || WaitFor(POLLIN, kKeepAliveMs); }
    // Only the recorded head is reset. Bytes of a next request that were read ahead stay in the
    // buffer and are recorded when the parser takes them.
    void BeginRequest() {
        head_.clear();
        headDone_ = false;
    }
    // The request line and header lines of the current request, without line ends.
    std::vector<std::string> HeadLines() const {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < head_.size()) {
            size_t end = head_.find('\n', start);
            if (end == std::string::npos) end = head_.size();
            std::string line = head_.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            lines.push_back(std::move(line));
            start = end + 1;
        }
        return lines;
    }

    // Set while a request is handled to make the connection loop end after its answer.
    bool close_after = false;

private:
    // A time-out of 10000 ms is 100 slices of 100 ms, and a slice cut short by a signal counts in
    // full. A hang-up or socket error also gives true, so that the following recv or send reports
    // it.
    bool WaitFor(short events, int timeoutMs) const {
        // Short slices, so that a shut-down ends every wait for a request promptly; an answer
        // already under way is still written.
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (events == POLLIN && owner_.Stopping()) return false;
            pollfd p{fd_, events, 0};
            const int r = ::poll(&p, 1, 100);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    // Stops at the blank line that ends the head, so the body is not recorded. Both "\r\n\r\n" and
    // "\n\n" end it. A head beyond kMaxHeadCapture is cut there for the log only; the parser still
    // gets every byte.
    void Capture(const char* data, size_t n) {
        if (headDone_) return;
        for (size_t i = 0; i < n && head_.size() < kMaxHeadCapture; ++i) {
            head_.push_back(data[i]);
            const size_t s = head_.size();
            if ((s >= 4 && head_.compare(s - 4, 4, "\r\n\r\n") == 0) ||
                (s >= 2 && head_.compare(s - 2, 2, "\n\n") == 0)) {
                headDone_ = true;
                return;
            }
        }
    }

    void Address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        sockaddr* sa = reinterpret_cast<sockaddr*>(&addr);
        // On failure ip and port keep the values the caller gave them.
        if ((remote ? ::getpeername(fd_, sa, &len) : ::getsockname(fd_, sa, &len)) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int fd_;
    const Server& owner_;
    char buffer_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    std::string head_;
    bool headDone_ = false;
};

// Handlers get only the request and response, so this is how Dispatch and the framing faults reach
// the connection. It works because a request is handled on the thread that serves its connection.
thread_local Connection* t_connection = nullptr;

// Connection threads; while the listener is idle it ends the server once a stop was asked.
class Pool : public httplib::TaskQueue {
public:
    Pool(size_t threads, std::function<void()> idle) : pool_(threads), idle_(std::move(idle)) {}
    void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
    void shutdown() override { pool_.shutdown(); }
    void on_idle() override { idle_(); }

private:
    httplib::ThreadPool pool_;
    std::function<void()> idle_;
};

// The text goes to a neighbouring file that is then renamed over the target, so a reader polling
// path sees the old state or the complete content, never a part. The inner block closes the file
// before the rename.
bool WriteFileAtomically(const std::string& path, const std::string& content) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

class Server::Engine : public httplib::Server {
public:
    explicit Engine(standin::Server& owner) : owner_(owner) {
        // httplib takes ownership of the queue returned here.
        new_task_queue = [this] {
            return new Pool(kWorkerThreads, [this] {
                if (owner_.Stopping()) stop();
            });
        };
        // 0 seconds and 100000 microseconds: with no new connection, the listener calls on_idle
        // every 100 ms, which is where a requested stop takes effect.
        set_idle_interval(0, 100000);
    }

private:
    // Owns the socket and closes it on every way out of the loop. The loop ends on an idle
    // time-out, a stop, a failed or closed request, the request numbered kKeepAliveMax, or
    // close_after.
    bool process_and_close_socket(socket_t sock) override {
        Connection conn(sock, owner_);
        bool ok = true;
        for (size_t count = 1; !owner_.Stopping(); ++count) {
            if (!conn.WaitForRequest()) break;
            conn.BeginRequest();
            bool closed = false;
            const bool last = count >= kKeepAliveMax;
            t_connection = &conn;
            ok = process_request(conn, last, closed, {});
            // conn lives on this stack, so the pointer must not outlast the request.
            t_connection = nullptr;
            if (!ok || closed || last || conn.close_after) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    standin::Server& owner_;
};

Server::Server(Options options) : options_(std::move(options)), engine_(new Engine(*this)) {}

Server::~Server() {
    // The engine's threads may still wait on the sleep condition: end them before the members
    // they use go.
    Stop();
    engine_.reset();
}

void Server::Route(std::string method, std::string path, Handler handler) {
    bool prefix = !path.empty() && path.back() == '*';
    if (prefix) path.pop_back();
    routes_.push_back(RouteEntry{std::move(method), std::move(path), prefix, std::move(handler)});
}

void Server::SetFallback(Handler handler) { fallback_ = std::move(handler); }

// The first match in order of registration wins, so a specific route must be registered before a
// prefix that covers it. HEAD uses the GET routes. The pointer leads into routes_, and adding a
// route could make it invalid.
const Handler* Server::FindRoute(const std::string& method, const std::string& path) const {
    const std::string& m = method == "HEAD" ? std::string("GET") : method;
    for (const RouteEntry& r : routes_) {
        if (r.method != m) continue;
        if (r.prefix ? path.compare(0, r.path.size(), r.path) == 0 : path == r.path) {
            return &r.handler;
        }
    }
    return nullptr;
}

bool Server::Start(std::string* error) {
    if (!options_.log_file.empty() && !log_.Open(options_.log_file)) {
        *error = "cannot write the log " + options_.log_file;
        return false;
    }
    for (const std::string& f : options_.faults) {
        std::string why;
        if (!faults_.ApplySwitch(f, &why)) {
            *error = "bad --fault " + f + ": " + why;
            return false;
        }
    }

    // The engine gets one catch-all per method, so that routing, logging and faults all happen in
    // Dispatch.
    const httplib::Server::Handler dispatch =
        [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    engine_->Get(".*", dispatch);
    engine_->Post(".*", dispatch);
    engine_->Put(".*", dispatch);
    engine_->Patch(".*", dispatch);
    engine_->Delete(".*", dispatch);
    engine_->Options(".*", dispatch);

    if (options_.port == 0) {
        port_ = engine_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = engine_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        *error = "cannot listen on 127.0.0.1 port " + std::to_string(options_.port);
        return false;
    }
    // Written only once the port is bound, since its appearance tells a waiting program that it
    // may connect.
    if (!options_.port_file.empty() &&
        !WriteFileAtomically(options_.port_file, std::to_string(port_) + "\n")) {
        *error = "cannot write the port file " + options_.port_file;
        return false;
    }
    return true;
}

void Server::Serve() { engine_->listen_after_bind(); }

void Server::Stop() {
    {
        // The flag changes under the mutex so that a sleeper between its check and its wait cannot
        // miss the notification. Stop itself does not wait for anything to end.
        std::lock_guard<std::mutex> lock(sleepMutex_);
        stopping_.store(true);
    }
    sleepCv_.notify_all();
}

// True when the full time passed, false when a stop cut it short. If the server is already
// stopping it returns false at once.
bool Server::Sleep(long ms) {
    std::unique_lock<std::mutex> lock(sleepMutex_);
    return !sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Stopping(); });
}

void Server::Dispatch(const httplib::Request& req, httplib::Response& res) {
    Connection* conn = t_connection;
    // Logged before any fault applies, so stalled and failed requests appear too, as do control
    // requests.
    log_.Write(req.method, req.target, conn ? conn->HeadLines() : std::vector<std::string>(),
               req.body);
    // Handled before the fault lookup, so a fault set on this path cannot block the control
    // endpoint.
    if (req.path == "/__fault") {
        Control(req, res);
        return;
    }
    const std::optional<Fault> fault = faults_.Find(req.path);
    if (fault && fault->stall_ms > 0 && !Sleep(fault->stall_ms)) {
        res.status = 503;
        res.set_content("shutting down\n", "text/plain");
        if (conn) conn->close_after = true;
        return;
    }
    // A status fault replaces the handler, which is then not run. Its short body still goes
    // through the framing step below.
    if (fault && fault->status) {
        res.status = *fault->status;
        res.set_content("fault " + std::to_string(*fault->status) + "\n", "text/plain");
    } else if (const Handler* handler = FindRoute(req.method, req.path)) {
        (*handler)(req, res);
    } else if ((req.method == "GET" || req.method == "HEAD") && fallback_) {
        fallback_(req, res);
    } else {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
    }
    if (fault) ApplyFramingFaults(*fault, req, res);
}

void Server::Control(const httplib::Request& req, httplib::Response& res) {
    const size_t q = req.target.find('?');
    const auto params = ParseQuery(
        q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1));
    std::string error;
    if (faults_.Apply(params, &error)) {
        res.status = 200;
        res.set_content("ok\n", "text/plain");
    } else {
        res.status = 400;
        res.set_content(error + "\n", "text/plain");
    }
}

void Server::ApplyFramingFaults(const Fault& fault, const httplib::Request&,
                                httplib::Response& res) {
    if (!fault.close_mid_body && !fault.declared_length && fault.framing == Framing::Length) {
        return;
    }
    // The body is shared with the callbacks below because httplib calls them after this function
    // has returned.
    auto body = std::make_shared<const std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    // The provider calls below set the type again, and leaving the old header could send it twice.
    res.headers.erase("Content-Type");
    Connection* conn = t_connection;

    if (fault.close_mid_body || fault.declared_length) {
        // Content-Length as declared; the body stops at limit and the connection closes.
        const size_t declared = fault.declared_length ? *fault.declared_length : body->size();
        // A body of 11 bytes that closes midway declares 11 and stops after 5. With a declared
        // length of 50 and no early close, all 11 are sent and the connection then ends short.
        const size_t limit = fault.close_mid_body ? body->size() / 2 : body->size();
        if (conn) conn->close_after = true;
        if (declared == 0) {
            res.set_header("Content-Length", "0");
            return;
        }
        res.set_content_provider(declared, type,
                                 [body, limit](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Returning false makes httplib give up on the answer, which
                                     // ends the connection before the declared length is reached.
                                     if (offset >= limit) return false;
                                     return sink.write(body->data() + offset, limit - offset);
                                 });
        return;
    }
    // Called repeatedly with the offset reached so far: a body of 2500 bytes goes out as 1000,
    // 1000 and 500, and the next call reports the end.
    auto pieces = [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
            return sink.write(body->data() + offset, std::min(kChunkSize, body->size() - offset));
        }
        sink.done();
        return true;
    };
    if (fault.framing == Framing::Chunked) {
        res.set_chunked_content_provider(type, pieces);
    } else {
        // Without a length or chunks, only the close tells the client where the body ends.
        if (conn) conn->close_after = true;
        res.set_content_provider(type, pieces);
    }
}

}  // namespace standin
