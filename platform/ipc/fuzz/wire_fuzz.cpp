// Fuzz target of the per-user endpoint wire: the request reader fed in pieces (the first byte
// gives the piece size) and the reply decoder for every request kind. A complete request must
// hold a body within its kind's limits. Seeds: requests and replies from the wire's encoders.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ipc/internal.h"

namespace wire = ipc::internal::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 32 + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    wire::RequestReader reader;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const auto state = reader.Feed(stream.subspan(at, std::min(piece, stream.size() - at)));
        if (state != wire::RequestReader::State::kNeedMore) break;
    }
    if (reader.state() == wire::RequestReader::State::kComplete) {
        size_t min = 0, max = 0;
        if (!wire::BodyLimits(reader.kind(), &min, &max) || reader.body().size() < min ||
            reader.body().size() > max) {
            __builtin_trap();
        }
    }
    for (uint32_t kind : {wire::kGetUserData, wire::kActivate, wire::kCopyData}) {
        int64_t value = 0;
        wire::DecodeReply(stream, kind, &value);
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    auto send = [&](const char* name, uint8_t piece, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> seed{piece};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        emit(name, seed.data(), seed.size());
    };
    const std::vector<uint8_t> flags{1, 0, 0, 0};
    std::vector<uint8_t> copy(wire::kCopyDataPrefix, 7);
    copy.insert(copy.end(), {'d', 'a', 't', 'a'});
    send("get", 31, wire::EncodeRequest(wire::kGetUserData, {}));
    send("activate", 2, wire::EncodeRequest(wire::kActivate, flags));
    send("copydata", 5, wire::EncodeRequest(wire::kCopyData, copy));
    send("reply", 31, wire::EncodeReply(wire::kCopyData, -5));
    send("unknown", 3, wire::EncodeRequest(99, flags));
}
