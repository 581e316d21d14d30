// File names of named objects, the wire form of endpoint requests and the peer check.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"
#include "platform/testing/scratch_env.h"

namespace {

namespace internal = ipc::internal;
namespace wire = ipc::internal::wire;
using State = wire::RequestReader::State;

// The table keeps letters, digits, '-' and '_' and turns other bytes into '%' and two upper-case
// hex digits. Escaping works byte by byte, so one three-byte UTF-8 character gives three escapes.
// With '.' and '/' escaped, a name like "../x" cannot lead out of the folder.
TEST(IpcNames, NamesBecomeSafeDistinctFileNames) {
    struct Case {
        std::string name;
        std::string file;
    };
    const Case cases[] = {
        {"Norvik Corporation:VLNMain", "Norvik%20Corporation%3AVLNMain"},
        {"NORVIK Veloranet::MainWindow", "NORVIK%20Veloranet%3A%3AMainWindow"},
        {"NORVIK Veloranet SocketServer", "NORVIK%20Veloranet%20SocketServer"},
        {"a-b_c09", "a-b_c09"},
        {"../x/.y", "%2E%2E%2Fx%2F%2Ey"},
        {"50%", "50%25"},
        {std::string("\x00\xff", 2), "%00%FF"},
        {"\xe5\x9c\xb0", "%E5%9C%B0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ipc::EscapeName(c.name), c.file);
    }
    // The escape sign is escaped itself, so no two names share a file.
    EXPECT_NE(ipc::EscapeName("%41"), ipc::EscapeName("A"));
}

// A file name may take 255 bytes, suffix included: 250 letters plus the 5 of ".lock" just fit, 251
// do not. The limit counts escaped bytes, so 84 colons come to 252 + 5 = 257. An empty result
// means refusal.
TEST(IpcNames, NamesThatDoNotFitAreRefused) {
    EXPECT_EQ(internal::FileName("", ".lock"), "");
    EXPECT_EQ(internal::FileName(std::string(250, 'a'), ".lock"), std::string(250, 'a') + ".lock");
    EXPECT_EQ(internal::FileName(std::string(251, 'a'), ".lock"), "");
    EXPECT_EQ(internal::FileName(std::string(84, ':'), ".lock"), "");  // 252 bytes escaped

    vln::testing::ScratchUserEnv env("ipcn");
    ASSERT_TRUE(env.ok());
    internal::Folder folder;
    ASSERT_TRUE(folder.Open());
    // A Unix socket address on Linux holds 108 path bytes, one of them for the closing zero. With
    // a folder path of 40 bytes, room is 107 - 40 - 1 - 5 = 61.
    const size_t room = 107 - folder.path().size() - 1 - 5;  // "/" and ".sock"
    EXPECT_EQ(internal::SocketPath(folder, std::string(room, 'n')),
              folder.path() + "/" + std::string(room, 'n') + ".sock");
    EXPECT_EQ(internal::SocketPath(folder, std::string(room + 1, 'n')), "");
    ipc::Endpoint endpoint;
    // The public calls must turn the empty path into a failure of their own.
    EXPECT_EQ(endpoint.Register(std::string(room + 1, 'n')), ipc::Status::kFailed);
    EXPECT_FALSE(ipc::Find(std::string(room + 1, 'n')));
    // The constructor has no return value, so a bad name shows only when the lock is tried.
    ipc::NamedMutex empty("");
    EXPECT_EQ(empty.TryLock(), ipc::Status::kFailed);
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere(""));
}

std::vector<uint8_t> Request(uint32_t kind, size_t body_size, uint8_t fill = 0x5A) {
    return wire::EncodeRequest(kind, std::vector<uint8_t>(body_size, fill));
}

// Overwrites the little-endian length field, bytes 8 to 11, and leaves the body as it is, so the
// header can claim a size the message does not have. A length of 5 becomes 05 00 00 00. The
// message needs its full 12-byte header.
std::vector<uint8_t> WithLength(std::vector<uint8_t> message, uint32_t length) {
    for (int i = 0; i < 4; ++i) message[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    return message;
}

TEST(IpcWire, WellFormedRequestsCompleteWholeOrByteByByte) {
    struct Case {
        const char* what;
        uint32_t kind;
        size_t body;
    };
    // The bodies sit on the limits of each kind: 0, exactly 4, and for copy data both the bare
    // 8-byte prefix and the prefix with the largest block.
    const Case cases[] = {
        {"state word", wire::kGetUserData, 0},
        {"activation", wire::kActivate, 4},
        {"hand-over block", wire::kCopyData, 8 + 292},
        {"empty block", wire::kCopyData, 8},
        {"largest block", wire::kCopyData, 8 + ipc::kMaxCopyData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> message = Request(c.kind, c.body);

        wire::RequestReader whole;
        EXPECT_EQ(whole.Feed(message), State::kComplete);
        EXPECT_EQ(whole.kind(), c.kind);
        EXPECT_EQ(whole.body().size(), c.body);
        EXPECT_EQ(whole.Wanted(), 0u);

        wire::RequestReader bytes;
        size_t fed = 0;
        // An activation is 12 + 4 = 16 bytes: after 11 the reader wants 1, after 12 it wants 4.
        // The loop also stops if the reader finishes early, which the check of fed below then
        // reveals.
        while (bytes.state() == State::kNeedMore && fed < message.size()) {
            // Until the header is whole the reader cannot know the body's size.
            EXPECT_EQ(bytes.Wanted(), fed < 12 ? 12 - fed : message.size() - fed);
            bytes.Feed({&message[fed], 1});
            ++fed;
        }
        EXPECT_EQ(bytes.state(), State::kComplete);
        EXPECT_EQ(fed, message.size());
        EXPECT_TRUE(std::equal(bytes.body().begin(), bytes.body().end(), message.begin() + 12));
    }
}

TEST(IpcWire, BadRequestsAreRefusedAsSoonAsTheHeaderShowsIt) {
    std::vector<uint8_t> bad_magic = Request(wire::kGetUserData, 0);
    bad_magic[0] ^= 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> header;  // the first 12 bytes decide
    };
    // Only the claimed length is changed, and no body follows, so a refusal can come from the
    // header alone. Copy data of length 7 falls one short of its 8-byte prefix.
    const Case cases[] = {
        {"block over 64 KiB", WithLength(Request(wire::kCopyData, 0), 8 + ipc::kMaxCopyData + 1)},
        {"length at its maximum", WithLength(Request(wire::kCopyData, 0), 0xFFFFFFFFu)},
        {"copy data without its number", WithLength(Request(wire::kCopyData, 0), 7)},
        {"activation too long", WithLength(Request(wire::kActivate, 0), 5)},
        {"activation too short", WithLength(Request(wire::kActivate, 0), 3)},
        {"state word with a body", WithLength(Request(wire::kGetUserData, 0), 1)},
        {"unknown kind", Request(9, 0)},
        {"a reply in place of a request", Request(wire::kGetUserData | wire::kReplyBit, 0)},
        {"wrong magic", bad_magic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wire::RequestReader reader;
        // Even a wrong magic is not judged at 11 bytes, because the reader checks the header only
        // once it is whole.
        EXPECT_EQ(reader.Feed({c.header.data(), 11}), State::kNeedMore);
        EXPECT_EQ(reader.Feed({c.header.data() + 11, 1}), State::kRefused);
        EXPECT_EQ(reader.Wanted(), 0u);
        EXPECT_EQ(reader.body().size(), 0u);
        // Refusal is final: later bytes neither restart the reader nor reach the body.
        const uint8_t more[4] = {};
        EXPECT_EQ(reader.Feed(more), State::kRefused);
    }
}

TEST(IpcWire, TruncatedRequestsStayIncompleteAndTrailingBytesRefuse) {
    const std::vector<uint8_t> message = Request(wire::kCopyData, 8 + 292);
    wire::RequestReader cut;
    // The message has 12 + 300 = 312 bytes, so 311 leave one wanted.
    EXPECT_EQ(cut.Feed({message.data(), message.size() - 1}), State::kNeedMore);
    EXPECT_EQ(cut.Wanted(), 1u);

    std::vector<uint8_t> longer = message;
    longer.push_back(0);
    wire::RequestReader trailing;
    // The request completes at byte 312, and the one left over in the same call turns it into a
    // refusal.
    EXPECT_EQ(trailing.Feed(longer), State::kRefused);
}

TEST(IpcWire, RepliesAreCheckedWhole) {
    const std::vector<uint8_t> reply = wire::EncodeReply(wire::kCopyData, -5);
    int64_t value = 0;
    ASSERT_TRUE(wire::DecodeReply(reply, wire::kCopyData, &value));
    EXPECT_EQ(value, -5);
    // All 32 low bits set must come back as a positive number, which a detour through a signed
    // 32-bit value would turn into -1.
    ASSERT_TRUE(wire::DecodeReply(wire::EncodeReply(wire::kGetUserData, 0xFFFFFFFFll),
                                  wire::kGetUserData, &value));
    EXPECT_EQ(value, 0xFFFFFFFFll);

    EXPECT_FALSE(wire::DecodeReply(reply, wire::kActivate, &value)) << "answer to another kind";
    EXPECT_FALSE(wire::DecodeReply({reply.data(), reply.size() - 1}, wire::kCopyData, &value));
    std::vector<uint8_t> bad = reply;
    bad[0] ^= 1;
    EXPECT_FALSE(wire::DecodeReply(bad, wire::kCopyData, &value));
    // The reply keeps its full size here, so only the check of the length field can refuse it.
    bad = WithLength(reply, 4);
    EXPECT_FALSE(wire::DecodeReply(bad, wire::kCopyData, &value));
    bad = reply;
    // Byte 7 is the top byte of the little-endian kind field, so its high bit is bit 31.
    bad[7] &= 0x7F;  // the reply bit cleared: a request echoed back
    EXPECT_FALSE(wire::DecodeReply(bad, wire::kCopyData, &value));
}

TEST(IpcPeer, OnlyPeersOfTheExpectedUserPass) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Both ends of a socketpair carry the credentials of the process that made it.
    EXPECT_TRUE(internal::PeerIsUser(fds[0], geteuid()));
    EXPECT_TRUE(internal::PeerIsUser(fds[1], geteuid()));
    EXPECT_FALSE(internal::PeerIsUser(fds[0], geteuid() + 1));
    EXPECT_FALSE(internal::PeerIsUser(fds[0], 0xFFFFFFFEu));
    close(fds[0]);
    close(fds[1]);

    // Not a socket: no credentials, no pass.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_FALSE(internal::PeerIsUser(pipe_fds[0], geteuid()));
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    EXPECT_EQ(internal::AcceptedUid(), geteuid());
    internal::SetAcceptedUidForTesting(1234);
    EXPECT_EQ(internal::AcceptedUid(), 1234u);
    // An empty optional removes the override, which would otherwise stay in force for later tests
    // in this process.
    internal::SetAcceptedUidForTesting(std::nullopt);
    EXPECT_EQ(internal::AcceptedUid(), geteuid());
}

}  // namespace
