// Fuzz target of the status line and header lines of HTTP answers, as a request reads them:
// a server thread in this process answers each request with the input's bytes and closes, and
// the request's outcome (status, headers, body) must stay within its limits. Seeds: answers as
// servers write them, interim answers, folded and overlong headers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/http.h"

namespace {

// Answers one connection at a time with the bytes it was last given.
class AnswerServer {
public:
    AnswerServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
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
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The request ends with its empty line; nothing else is read.
            std::string request;
            char piece[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, piece, sizeof piece, 0);
                if (n <= 0) break;
                request.append(piece, static_cast<size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer = answer_;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_WR);
            close(fd);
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
