/*
 * Plays the map program's end of the connection for tests. A thread accepts one client at a time,
 * reads its whole request, records it and sends back the answer set last. The test's thread and
 * the serving thread share the answer and the recorded requests under one mutex. The port travels
 * to the client through an environment variable, so the server must exist before the client
 * connects.
 */
#include "Programs/Applications/VLNCoopClient/tests/coop_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Programs/Applications/VLNCoopClient/CoopTransport.h"
#include "platform/text/codepage.h"

namespace cooptest {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";

}  // namespace

int ListenForClients(int backlog, uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    // The port was left at 0 for bind, which lets the system choose a free one; this reads back
    // which it was.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t bound = ntohs(address.sin_port);
    if (port) *port = bound;
    // The variable belongs to the whole process, so a later call redirects clients to the newer
    // socket.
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
            // 15 is the length of "Content-Length:"; strtoul skips blanks and stops at the line's
            // end.
            const size_t length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
            // The 2 covers the blank line's two newlines: with the header ending at 60 and a body
            // of 100 bytes, 162 bytes are needed.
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

AnsweringServer::AnsweringServer() {
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    fd_ = ListenForClients(8);
    thread_ = std::thread([this] { Serve(); });
}

AnsweringServer::~AnsweringServer() {
    // The order matters: the thread still polls the socket until it sees the flag, so the socket
    // is closed only after the join.
    stop_ = true;
    thread_.join();
    close(fd_);
    unsetenv("VLN_COOP_PORT");
}

void AnsweringServer::SetAnswerXml(const std::string& xml) {
    const std::string body = kDeclaration + text::ToCp932(text::Utf8ToUtf16(xml));
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = "HTTP/1.0 200 OK\nContent-Type:text/xml\nContent-Length:" +
              std::to_string(body.size()) + "\n\n" + body;
}

std::vector<std::string> AnsweringServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> AnsweringServer::RequestXml() {
    std::vector<std::string> out;
    // Works on a copy, so the lock is not held while converting. A request without the declaration
    // is returned as received.
    for (const std::string& r : Requests()) {
        const size_t at = r.find(kDeclaration);
        out.push_back(at == std::string::npos
                          ? r
                          : text::Utf16ToUtf8(
                                text::FromCp932(r.substr(at + std::strlen(kDeclaration)))));
    }
    return out;
}

void AnsweringServer::Serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The short wait bounds how long the destructor waits for an idle thread, about 20 ms.
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        const std::string request = ReadRequest(c);
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the answer is sent, so a test whose call got an answer finds its
            // request here.
            requests_.push_back(request);
            answer = answer_;
        }
        // MSG_NOSIGNAL makes a client that has gone an error result instead of a SIGPIPE that
        // would end the test program.
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        pollfd q{c, POLLIN, 0};
        poll(&q, 1, 10000);  // until the client has closed
        close(c);
    }
}

PlayedMapProgram::PlayedMapProgram() : mutex_(coopclient::kInstanceMutexName) {}

bool PlayedMapProgram::Run() {
    // The presence name is registered only once the mutex is held.
    return mutex_.TryLock() == ipc::Status::kOk &&
           presence_.Register(coopclient::kSocketServerName) == ipc::Status::kOk;
}

}  // namespace cooptest
