/*
 * Speaks the cooperation protocol over plain loopback sockets, so a test controls the exact bytes
 * it sends and sees the exact bytes it gets back. RequestXml feeds RequestBytes, whose result goes
 * out through SendAll on a socket from Connect. Replies come back through ReadAnswer or
 * TakeAnswer, which share a buffer per descriptor, because one read may bring in more than one
 * answer. Call Forget before closing a descriptor. AnswerFor and ErrorBody build the expected text
 * to compare with.
 */
#include "Programs/Applications/VLNMain/coop/tests/coop_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/text/codepage.h"

namespace cooptest {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n";

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A hangup or socket error also makes poll return a positive count, so true means that recv will
// not block, not that data exists. An interrupted wait starts again with the full timeout.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

}  // namespace

int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false result instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string RequestXml(std::string_view method, std::string_view listXml) {
    return "<Request><Method>" + std::string(method) + "</Method><RequestList>" +
           std::string(listXml) + "</RequestList></Request>";
}

std::string RequestBytes(std::string_view method, std::string_view requestXml) {
    // The length has to be taken after conversion: 東 is three bytes in UTF-8 but two in code page
    // 932. The declaration is plain ASCII, needs no conversion, and counts towards Content-Length.
    const std::string body =
        kDeclaration + text::ToCp932(text::Utf8ToUtf16(requestXml));
    return "POST " + std::string(method) + " HTTP/1.0\nContent-Type:text/xml\nContent-Length:" +
           std::to_string(body.size()) + "\n\n" + body;
}

namespace {

// Bytes read past one answer belong to the next one on that connection.
std::map<int, std::string>& Unread() {
    // Keyed by descriptor number, which the system reuses after close; an entry left behind would
    // be read as the start of the next connection's answer.
    static std::map<int, std::string> unread;
    return unread;
}

// Moves one complete answer out of data.
bool SplitAnswer(std::string& data, std::string* answer) {
    const size_t end = data.find("\n\n");
    if (end == std::string::npos) return false;
    // The match must lie before the empty line, so the same text inside a body is not taken for a
    // header. The 15 below is the length of "Content-Length:".
    const size_t at = data.find("Content-Length:");
    if (at == std::string::npos || at > end) return false;
    const size_t length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
    // Nothing is removed until the whole answer is there. With the empty line at 60 and a length
    // of 5, 67 bytes are needed.
    if (data.size() < end + 2 + length) return false;
    *answer = data.substr(0, end + 2 + length);
    data.erase(0, end + 2 + length);
    return true;
}

}  // namespace

std::string ReadAnswer(int fd, int timeoutMs) {
    std::string& data = Unread()[fd];
    char piece[4096];
    std::string answer;
    for (;;) {
        // Tried before waiting, since an earlier read may already have brought this answer in.
        if (SplitAnswer(data, &answer)) return answer;
        if (!WaitReadable(fd, timeoutMs)) break;
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(piece, static_cast<size_t>(n));
    }
    // Timeout, error or end of connection: the partial bytes are handed over and the entry
    // dropped, so a later call starts empty.
    answer = std::move(data);
    Unread().erase(fd);
    return answer;
}

void Forget(int fd) { Unread().erase(fd); }

bool TakeAnswer(int fd, std::string* answer) {
    std::string& data = Unread()[fd];
    char piece[4096];
    while (WaitReadable(fd, 0)) {
        const ssize_t n = recv(fd, piece, sizeof piece, MSG_DONTWAIT);
        if (n <= 0) break;
        data.append(piece, static_cast<size_t>(n));
    }
    return SplitAnswer(data, answer);
}

// Reads the socket directly, so bytes already held for fd by ReadAnswer or TakeAnswer do not reach
// rest. A reset counts as closed, and the timeout starts anew for each piece.
bool ReadsEnd(int fd, int timeoutMs, std::string* rest) {
    char piece[4096];
    for (;;) {
        if (!WaitReadable(fd, timeoutMs)) return false;
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == ECONNRESET;
        if (n == 0) return true;
        if (rest) rest->append(piece, static_cast<size_t>(n));
    }
}

std::string Body(const std::string& answer) {
    const size_t end = answer.find("\n\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 2);
}

std::string AnswerFor(const std::string& body) {
    return "HTTP/1.0 200 OK\nContent-Type:text/xml\nContent-Length:" +
           std::to_string(body.size()) + "\n\n" + body;
}

std::string ErrorBody(int32_t code) {
    return std::string(kDeclaration) + "<Response><ResultCode>" + std::to_string(code) +
           "</ResultCode></Response>\n";
}

}  // namespace cooptest
