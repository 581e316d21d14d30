// The wire form of endpoint requests and replies.
#include <algorithm>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"

namespace ipc::internal::wire {
namespace {

// Shifting fixes the byte order as little-endian on any host: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each byte is widened before its shift, since p[3] << 24 on a promoted int could run into the
// sign bit. The caller makes sure four bytes are there.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}

}  // namespace

// Both limits are inclusive. For an unknown kind, which includes any kind with the reply bit set,
// the answer is false and the outputs stay untouched.
bool BodyLimits(uint32_t kind, size_t* min, size_t* max) {
    switch (kind) {
        case kGetUserData:
            *min = *max = 0;
            return true;
        case kActivate:
            *min = *max = 4;
            return true;
        case kCopyData:
            *min = kCopyDataPrefix;
            *max = kCopyDataPrefix + kMaxCopyData;
            return true;
        default:
            return false;
    }
}

std::vector<uint8_t> EncodeRequest(uint32_t kind, std::span<const uint8_t> body) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    Put32(out, kMagic);
    Put32(out, kind);
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> EncodeReply(uint32_t kind, int64_t value) {
    std::vector<uint8_t> out;
    out.reserve(kReplySize);
    Put32(out, kMagic);
    Put32(out, kind | kReplyBit);
    Put32(out, 8);
    Put64(out, static_cast<uint64_t>(value));
    return out;
}

// The size is checked first, so the fixed offsets read below stay inside the reply. On failure
// *value keeps its old content.
bool DecodeReply(std::span<const uint8_t> reply, uint32_t kind, int64_t* value) {
    if (reply.size() != kReplySize) return false;
    const uint8_t* p = reply.data();
    if (Get32(p) != kMagic || Get32(p + 4) != (kind | kReplyBit) || Get32(p + 8) != 8) {
        return false;
    }
    *value = static_cast<int64_t>(Get64(p + kHeaderSize));
    return true;
}

size_t RequestReader::Wanted() const {
    if (state_ != State::kNeedMore) return 0;
    if (header_have_ < kHeaderSize) return kHeaderSize - header_have_;
    // Feed never lets the body grow past length_, so this cannot wrap below zero.
    return length_ - body_.size();
}

RequestReader::State RequestReader::Feed(std::span<const uint8_t> bytes) {
    while (state_ == State::kNeedMore && !bytes.empty()) {
        if (header_have_ < kHeaderSize) {
            const size_t n = std::min(bytes.size(), kHeaderSize - header_have_);
            std::copy_n(bytes.begin(), n, header_ + header_have_);
            header_have_ += n;
            bytes = bytes.subspan(n);
            if (header_have_ < kHeaderSize) break;
            size_t min = 0;
            size_t max = 0;
            kind_ = Get32(header_ + 4);
            length_ = Get32(header_ + 8);
            // The limits are checked before the reserve below, so a header claiming 0xFFFFFFFF
            // bytes is refused without allocating for it.
            if (Get32(header_) != kMagic || !BodyLimits(kind_, &min, &max) || length_ < min ||
                length_ > max) {
                state_ = State::kRefused;
                break;
            }
            body_.reserve(length_);
        } else {
            const size_t n = std::min(bytes.size(), length_ - body_.size());
            body_.insert(body_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
            bytes = bytes.subspan(n);
        }
        // This runs after the header step too: a request of length 0 is complete with its twelfth
        // byte, and no further pass would come to notice it.
        if (header_have_ == kHeaderSize && body_.size() == length_) state_ = State::kComplete;
    }
    // Bytes beyond the request refuse it, whether they come in the same call or in a later one. An
    // empty Feed leaves a complete request complete.
    if (state_ == State::kComplete && !bytes.empty()) state_ = State::kRefused;
    return state_;
}

}  // namespace ipc::internal::wire
