// Inside the named-object layer: the per-user folder, file names, the peer check and the wire
// form of endpoint requests. Not for use outside platform/ipc (and its tests).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ipc::internal {

// The per-user folder, open (a descriptor for the *at calls) and by path.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Makes the folder when it is missing and checks it: a real folder (no symbolic link),
    // owned by the effective user, mode 0700 (tightened when the user owns it). False when it
    // cannot be used.
    bool Open();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The folder's path as the environment names it (not made, not checked).
std::string FolderPath();

// The file name of name with suffix; empty when name is empty or the file name would be longer
// than a file name may be.
std::string FileName(std::string_view name, std::string_view suffix);

// The path of name's socket in folder; empty when it does not fit a Unix socket address.
std::string SocketPath(const Folder& folder, std::string_view name);

// Opens (creating when create is true) a lock file in folder and checks that it is a regular
// file; -1 on failure (errno set).
int OpenLockFile(const Folder& folder, const std::string& file, bool create);
// Takes the write lock of the whole file without waiting: 0 held, EAGAIN when another open file
// description has it, another errno value on failure.
int TryWriteLock(int fd);

// Whether the process at the other end of the connected Unix socket fd runs as uid.
bool PeerIsUser(int fd, uid_t uid);
// The user whose peers are served: the effective user, unless a test replaced it.
uid_t AcceptedUid();
void SetAcceptedUidForTesting(std::optional<uid_t> uid);

namespace wire {

// Every message: magic, kind, body length (each 32 bits, little-endian), then the body.
inline constexpr uint32_t kMagic = 0x634E4C56;  // "VLNc"
inline constexpr size_t kHeaderSize = 12;

// Requests. GetUserData: no body. Activate: 32-bit flags (bit 0: maximise). CopyData: the
// 64-bit data number, then the block.
inline constexpr uint32_t kGetUserData = 1;
inline constexpr uint32_t kActivate = 2;
inline constexpr uint32_t kCopyData = 3;
inline constexpr size_t kCopyDataPrefix = 8;

// A reply has the request's kind with this bit and a 64-bit signed body.
inline constexpr uint32_t kReplyBit = 0x80000000u;
inline constexpr size_t kReplySize = kHeaderSize + 8;

// Smallest and largest body of a request kind; false for a kind that does not exist.
bool BodyLimits(uint32_t kind, size_t* min, size_t* max);

std::vector<uint8_t> EncodeRequest(uint32_t kind, std::span<const uint8_t> body);
std::vector<uint8_t> EncodeReply(uint32_t kind, int64_t value);
// Checks a whole reply to a request of kind and answers its value.
bool DecodeReply(std::span<const uint8_t> reply, uint32_t kind, int64_t* value);

// Reads one request from a stream as it comes. Its header is checked as soon as it is whole, so
// a request that is too large is refused before any of its body is kept.
class RequestReader {
public:
    enum class State { kNeedMore, kComplete, kRefused };

    // Takes the next bytes of the stream. Bytes beyond the end of the request refuse it (a
    // connection carries one request).
    State Feed(std::span<const uint8_t> bytes);
    State state() const { return state_; }
    // Bytes still missing to complete the request (0 once complete or refused).
    size_t Wanted() const;

    uint32_t kind() const { return kind_; }
    // The body of a complete request.
    std::span<const uint8_t> body() const { return body_; }

private:
    State state_ = State::kNeedMore;
    uint8_t header_[kHeaderSize] = {};
    size_t header_have_ = 0;
    uint32_t kind_ = 0;
    size_t length_ = 0;
    std::vector<uint8_t> body_;
};

}  // namespace wire
}  // namespace ipc::internal
