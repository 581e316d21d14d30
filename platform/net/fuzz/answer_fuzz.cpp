// Fuzz target of the status line and header lines of HTTP answers, as a request reads them:
// a server thread in this process answers each request with the input's bytes and closes, and
// the request's outcome (status, headers, body) must stay within its limits. Seeds: answers as
// servers write them, interim answers, folded and overlong headers.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/http.h"
#include "platform/net/tcp.h"

namespace {

// Answers one connection at a time with the bytes it was last given.
class AnswerServer {
public:
    AnswerServer() {
        // The first free port of a range that the thread's id spreads out.
        for (int i = 0; i < 2000 && listener_ < 0; ++i) {
            port_ = static_cast<uint16_t>(20000 + (std::hash<std::thread::id>{}(
                                                       std::this_thread::get_id()) + i * 7919) %
                                                       30000);
            listener_ = net::tcp::ListenLoopback(port_);
        }
        if (listener_ < 0) std::abort();
        std::thread([this] { Serve(); }).detach();
    }
    uint16_t port() const { return port_; }
    void SetAnswer(std::string answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    void Serve() {
        for (;;) {
            net::tcp::WaitReadable(listener_, -1);
            const int fd = net::tcp::Accept(listener_);
            if (fd < 0) continue;
            // The request ends with its empty line; nothing else is read.
            std::string request;
            char piece[1024];
            while (request.find("\r\n\r\n") == std::string::npos &&
                   net::tcp::WaitReadable(fd, 2000) > 0) {
                const net::tcp::IoResult got = net::tcp::Receive(fd, piece, sizeof piece);
                if (got.status == net::tcp::Io::kAgain) continue;
                if (got.status != net::tcp::Io::kMoved) break;
                request.append(piece, got.bytes);
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = answer_;
            }
            size_t sent = 0;
            while (sent < answer.size() && net::tcp::WaitWritable(fd, 2000) > 0) {
                const net::tcp::IoResult put =
                    net::tcp::Send(fd, answer.data() + sent, answer.size() - sent);
                if (put.status == net::tcp::Io::kAgain) continue;
                if (put.status != net::tcp::Io::kMoved) break;
                sent += put.bytes;
            }
            net::tcp::CloseConnection(fd);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string answer_;
};

AnswerServer& Server() {
    static AnswerServer* server = new AnswerServer();  // lives as long as the process
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AnswerServer& server = Server();
    server.SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
    net::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/answer";
    request.settings.connect_timeout_ms = 2000;
    request.settings.total_timeout_ms = 2000;
    request.settings.max_body_bytes = 4096;
    request.settings.body_only_for_200 = size % 2 == 0;
    const net::Response response = net::Perform(request);
    if (response.body.size() > request.settings.max_body_bytes || response.status < 0 ||
        response.status > 999) {
        __builtin_trap();
    }
    for (const net::Header& h : response.headers.Items()) {
        if (h.name.find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nX-A: 1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "HTTP/1.0 304 Not Modified\r\nLast-Modified: Sat, 19 Dec 2026 10:00:00 GMT\r\n"
        " folded\r\n\r\n",
        "HTTP/1.1 2000 Odd\nX:\n:y\n\n",
        "HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'v') + "\r\n\r\n",
        "not http at all",
    };
    for (const std::string& seed : seeds) {
        emit("answer", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
