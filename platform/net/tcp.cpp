#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace net::tcp {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    return address;
}

int NewSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int WaitFor(int fd, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    pollfd p{fd, events, 0};
    const auto start = Clock::now();
    for (;;) {
        const int elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        const int left = timeoutMs < 0 ? -1 : std::max(0, timeoutMs - elapsed);
        const int rc = poll(&p, 1, left);
        if (rc < 0 && errno == EINTR) continue;
        return rc;
    }
}

}  // namespace

int ListenLoopback(uint16_t port, bool* inUse) {
    if (inUse) *inUse = false;
    const int fd = NewSocket();
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        if (inUse) *inUse = errno == EADDRINUSE;
        close(fd);
        return -1;
    }
    return fd;
}

int Accept(int listener) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return -1;
    }
}

int ConnectLoopback(uint16_t port, int timeoutMs) {
    const int fd = NewSocket();
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (errno != EINPROGRESS || WaitFor(fd, POLLOUT, timeoutMs) <= 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            CloseConnection(fd);
            return -1;
        }
    }
    return fd;
}

IoResult Receive(int fd, void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, size, 0);
        if (n > 0) return {Io::kMoved, static_cast<size_t>(n)};
        if (n == 0) return {Io::kEnd, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::kAgain, 0};
        return {Io::kBroken, 0};
    }
}

IoResult Send(int fd, const void* data, size_t size) {
    for (;;) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) return {Io::kMoved, static_cast<size_t>(n)};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {Io::kAgain, 0};
        return {Io::kBroken, 0};
    }
}

int WaitReadable(int fd, int timeoutMs) { return WaitFor(fd, POLLIN, timeoutMs); }
int WaitWritable(int fd, int timeoutMs) { return WaitFor(fd, POLLOUT, timeoutMs); }

void CloseConnection(int fd) {
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

void CloseListener(int fd) {
    if (fd >= 0) close(fd);
}

}  // namespace net::tcp
