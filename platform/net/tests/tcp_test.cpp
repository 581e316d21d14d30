// The loopback sockets of the local cooperation connection: listening on 127.0.0.1 only,
// connecting, moving bytes without waiting, the peer's user as the kernel reports it, and the
// cooperation port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/coop_port.h"
#include "platform/net/peer_user.h"
#include "platform/net/tcp.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using standin::testing::UnusedPort;

// A listener and one accepted connection with its client end.
struct Pair {
    int listener = -1, client = -1, server = -1;
    uint16_t port = 0;

    Pair() {
        const int free = UnusedPort();
        if (free <= 0) return;
        port = static_cast<uint16_t>(free);
        listener = net::tcp::ListenLoopback(port);
        if (listener < 0) return;
        client = net::tcp::ConnectLoopback(port, 5000);
        if (client < 0) return;
        for (int i = 0; i < 100 && server < 0; ++i) {
            if (net::tcp::WaitReadable(listener, 100) > 0) server = net::tcp::Accept(listener);
        }
    }
    ~Pair() {
        if (server >= 0) net::tcp::CloseConnection(server);
        if (client >= 0) net::tcp::CloseConnection(client);
        if (listener >= 0) net::tcp::CloseListener(listener);
    }
    bool ok() const { return server >= 0; }
};

TEST(LoopbackTcp, ConnectionCarriesBytesBothWaysWithoutWaiting) {
    Pair p;
    ASSERT_TRUE(p.ok()) << "port " << p.port;
    char buffer[16];
    // Nothing has come yet: the read says so at once.
    EXPECT_EQ(net::tcp::Receive(p.server, buffer, sizeof buffer).status, net::tcp::Io::kAgain);
    // No second connection waits.
    EXPECT_LT(net::tcp::Accept(p.listener), 0);

    const std::pair<int, int> ways[] = {{p.client, p.server}, {p.server, p.client}};
    for (const auto& [from, to] : ways) {
        const net::tcp::IoResult sent = net::tcp::Send(from, "hello", 5);
        EXPECT_EQ(sent.status, net::tcp::Io::kMoved);
        EXPECT_EQ(sent.bytes, 5u);
        ASSERT_GT(net::tcp::WaitReadable(to, 5000), 0);
        const net::tcp::IoResult got = net::tcp::Receive(to, buffer, sizeof buffer);
        ASSERT_EQ(got.status, net::tcp::Io::kMoved);
        EXPECT_EQ(std::string(buffer, got.bytes), "hello");
        EXPECT_GT(net::tcp::WaitWritable(from, 0), 0);
    }
    // Once the client has gone the server reads the end, and a wait with nothing to come times
    // out.
    EXPECT_EQ(net::tcp::WaitReadable(p.client, 50), 0);
    net::tcp::CloseConnection(p.client);
    p.client = -1;
    ASSERT_GT(net::tcp::WaitReadable(p.server, 5000), 0);
    EXPECT_EQ(net::tcp::Receive(p.server, buffer, sizeof buffer).status, net::tcp::Io::kEnd);
}

TEST(LoopbackTcp, ListensOn127001OnlyAndRefusedConnectionsFail) {
    const int free = UnusedPort();
    ASSERT_GT(free, 0);
    const uint16_t port = static_cast<uint16_t>(free);
    // Nobody listens yet.
    EXPECT_LT(net::tcp::ConnectLoopback(port, 2000), 0);
    const int listener = net::tcp::ListenLoopback(port);
    ASSERT_GE(listener, 0);
    // Another address of this host (127.0.0.2 is one on every Linux loopback) reaches a
    // listener bound to all addresses, but not this one.
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000002);
    EXPECT_NE(connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(other);
    const int client = net::tcp::ConnectLoopback(port, 2000);
    EXPECT_GE(client, 0);
    if (client >= 0) net::tcp::CloseConnection(client);
    net::tcp::CloseListener(listener);
}

TEST(LoopbackPeerUser, NamesThisUserForThisProgramsConnection) {
    Pair p;
    ASSERT_TRUE(p.ok());
    for (int fd : {p.server, p.client}) {
        uint32_t uid = 12345;
        ASSERT_TRUE(net::LoopbackPeerUser(fd, &uid));
        EXPECT_EQ(uid, net::CurrentUser());
    }
    EXPECT_EQ(net::CurrentUser(), static_cast<uint32_t>(geteuid()));
    // A listener has no peer; nor has what is not a socket.
    uint32_t uid = 0;
    EXPECT_FALSE(net::LoopbackPeerUser(p.listener, &uid));
    EXPECT_FALSE(net::LoopbackPeerUser(-1, &uid));
}

TEST(LoopbackPeerUser, KernelReportsAnotherUsersProgram) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    const int free = UnusedPort();
    ASSERT_GT(free, 0);
    const uint16_t port = static_cast<uint16_t>(free);
    const int listener = net::tcp::ListenLoopback(port);
    ASSERT_GE(listener, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An unprivileged user's program: connects, then waits for the other side to close.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
        const int fd = net::tcp::ConnectLoopback(port, 5000);
        if (fd < 0) _exit(4);
        char byte;
        while (net::tcp::WaitReadable(fd, 20000) > 0 &&
               net::tcp::Receive(fd, &byte, 1).status == net::tcp::Io::kMoved) {
        }
        _exit(0);
    }
    int connection = -1;
    for (int i = 0; i < 100 && connection < 0; ++i) {
        if (net::tcp::WaitReadable(listener, 100) > 0) connection = net::tcp::Accept(listener);
    }
    EXPECT_GE(connection, 0);
    uint32_t uid = 0;
    EXPECT_TRUE(connection >= 0 && net::LoopbackPeerUser(connection, &uid));
    EXPECT_EQ(uid, 65534u);
    if (connection >= 0) net::tcp::CloseConnection(connection);
    net::tcp::CloseListener(listener);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CoopPort, ComesFromTheEnvironmentWhenValid) {
    const std::vector<std::pair<const char*, uint16_t>> cases = {
        {"12345", 12345}, {"1", 1}, {"65535", 65535}, {"0", 10001}, {"65536", 10001},
        {"12x", 10001}, {"-5", 10001}, {"", 10001}};
    for (const auto& [text, port] : cases) {
        setenv("VLN_COOP_PORT", text, 1);
        EXPECT_EQ(net::CoopPort(), port) << text;
    }
    unsetenv("VLN_COOP_PORT");
    EXPECT_EQ(net::CoopPort(), 10001);
    EXPECT_EQ(net::kDefaultCoopPort, 10001);
}

}  // namespace
