// The connection under the script bridge, driven from a raw socket on the other side.
#include "platform/web/peer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/web/wire.h"

namespace {

class CountingHandler : public web::Peer::Handler {
public:
    void OnRequest(const web::wire::Message& request, web::wire::Message* reply) override {
        ++served;
        reply->hr = 0;
        reply->value = web::wire::Value::I4(request.dispid);
    }
    void OnRelease(uint32_t, uint32_t count) override { released += count; }
    void OnClosed() override { closed = true; }
    int served = 0;
    uint32_t released = 0;
    bool closed = false;
};

// Reads one whole frame from fd, waiting at most timeoutMs; false when none came.
bool ReadFrame(int fd, std::vector<uint8_t>* buffer, web::wire::Message* m, int timeoutMs) {
    for (;;) {
        uint32_t size = 0;
        if (web::wire::PeekFrame(buffer->data(), buffer->size(), &size) > 0) {
            const bool ok = web::wire::Decode(buffer->data() + 4, size, m) ==
                            web::wire::DecodeError::kNone;
            buffer->erase(buffer->begin(), buffer->begin() + 4 + size);
            return ok;
        }
        struct pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        uint8_t chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer->insert(buffer->end(), chunk, chunk + n);
    }
}

// The other side answers our call and, in the same write, sends a call of its own: no more
// bytes follow, so the loop has to serve what is already buffered.
TEST(WebPeer, ACallThatArrivesWithAReplyIsServedWithoutFurtherBytes) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    GMainContext* context = g_main_context_new();
    CountingHandler handler;
    auto peer = web::Peer::Create(fds[0], &handler);
    // As in the web process: the call blocks on the socket, so it reads the reply and the
    // call behind it in one go.
    peer->Attach(context);

    bool answered = false;
    std::thread other([&] {
        // However this side ends, the socket closes, so a waiting call cannot hang the test.
        struct Closer {
            int fd;
            ~Closer() { ::shutdown(fd, SHUT_RDWR); }
        } closer{fds[1]};
        std::vector<uint8_t> in;
        web::wire::Message request;
        if (!ReadFrame(fds[1], &in, &request, 5000)) return;
        web::wire::Message reply;
        reply.type = web::wire::MsgType::kReply;
        reply.call = request.call;
        web::wire::Message call;
        call.type = web::wire::MsgType::kMemberKind;
        call.call = 7;
        call.object = 1;
        std::vector<uint8_t> out;
        web::wire::AppendFrame(reply, &out);
        web::wire::AppendFrame(call, &out);
        if (::send(fds[1], out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return;
        web::wire::Message answer;
        answered = ReadFrame(fds[1], &in, &answer, 5000) &&
                   answer.type == web::wire::MsgType::kReply && answer.call == 7;
    });

    web::wire::Message request, reply;
    request.type = web::wire::MsgType::kMemberKind;
    request.object = 1;
    ASSERT_TRUE(peer->Call(request, &reply));
    // The loop runs as it would between events; nothing more arrives on the socket.
    for (int i = 0; i < 50 && handler.served == 0; ++i) g_main_context_iteration(context, FALSE);
    other.join();
    EXPECT_EQ(handler.served, 1);
    EXPECT_TRUE(answered);

    peer->Close();
    ::close(fds[1]);
    g_main_context_unref(context);
}

// The other side calls many times in a row while this side is idle, with a release among the
// calls: each call is answered, in order, whether the watch serves it or it is picked up right
// after the one before.
TEST(WebPeer, CallsInQuickSuccessionAreEachAnsweredInOrder) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    GMainContext* context = g_main_context_new();
    CountingHandler handler;
    auto peer = web::Peer::Create(fds[0], &handler);
    peer->Attach(context);

    constexpr int kCalls = 200;
    int answered = 0;
    std::thread other([&] {
        struct Closer {
            int fd;
            ~Closer() { ::shutdown(fd, SHUT_RDWR); }
        } closer{fds[1]};
        std::vector<uint8_t> in;
        for (int i = 1; i <= kCalls; ++i) {
            web::wire::Message call;
            call.type = web::wire::MsgType::kMemberKind;
            call.call = static_cast<uint32_t>(i);
            call.object = 1;
            call.dispid = i;
            std::vector<uint8_t> out;
            web::wire::AppendFrame(call, &out);
            if (i % 50 == 0) {
                web::wire::Message release;
                release.type = web::wire::MsgType::kRelease;
                release.object = 3;
                release.count = 1;
                web::wire::AppendFrame(release, &out);
            }
            if (::send(fds[1], out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
            web::wire::Message reply;
            if (!ReadFrame(fds[1], &in, &reply, 5000)) return;
            if (reply.type != web::wire::MsgType::kReply || reply.call != static_cast<uint32_t>(i) ||
                reply.value.i4 != i)
                return;
            ++answered;
        }
    });
    // The other side's end closes the connection, which ends the loop.
    while (!handler.closed) g_main_context_iteration(context, TRUE);
    other.join();
    EXPECT_EQ(answered, kCalls);
    EXPECT_EQ(handler.served, kCalls);
    EXPECT_EQ(handler.released, static_cast<uint32_t>(kCalls / 50));

    peer->Close();
    ::close(fds[1]);
    g_main_context_unref(context);
}

}  // namespace
