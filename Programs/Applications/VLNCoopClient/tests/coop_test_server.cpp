#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace cooptest {

int ListenForClients(int backlog, uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t bound = ntohs(address.sin_port);
    if (port) *port = bound;
    setenv("VLN_COOP_PORT", std::to_string(bound).c_str(), 1);
    return fd;
}

std::string ReadRequest(int c) {
    std::string request;
    char piece[4096];
    for (;;) {
        const size_t end = request.find("\n\n");
        if (end != std::string::npos) {
            const size_t at = request.find("Content-Length:");
            const size_t length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
            if (request.size() >= end + 2 + length) break;
        }
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 10000) <= 0) break;
        const ssize_t n = recv(c, piece, sizeof piece, 0);
        if (n <= 0) break;
        request.append(piece, static_cast<size_t>(n));
    }
    return request;
}

}  // namespace cooptest
