/*
 * Checks the wire codec by a round trip: bytes that Decode accepts must come out of Encode
 * unchanged, so one message has exactly one accepted encoding. The seeds go through the same
 * Encode, which gives a fuzzer well-formed payloads to start from.
 */
#include "platform/web/fuzz/wire_fuzz_entry.h"

#include <cstdlib>
#include <cstring>

#include "platform/web/wire.h"

namespace web::wire {

int FuzzDecode(const uint8_t* data, size_t size) {
    Message m;
    // Refused input is a normal outcome, not a finding.
    if (Decode(data, size, &m) != DecodeError::kNone) return 0;
    std::vector<uint8_t> again = Encode(m);
    // Sizes are compared first, so memcmp never reads past the shorter buffer; with size 0 it is
    // not called at all.
    if (again.size() != size || (size && std::memcmp(again.data(), data, size) != 0)) std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    Message hello;
    hello.type = MsgType::kHello;
    hello.call = 1;
    hello.text = "token";
    seeds.push_back(Encode(hello));
    Message ids;
    ids.type = MsgType::kGetIDsOfNames;
    ids.call = 2;
    ids.object = 7;
    ids.text = "SetPosition";
    seeds.push_back(Encode(ids));
    Message inv;
    inv.type = MsgType::kInvoke;
    inv.call = 3;
    inv.object = 7;
    inv.dispid = 1001;
    inv.flags = 1;
    // The string's length is given explicitly because of the NUL inside it: 1 + 1 + 3 bytes make
    // 5, where a plain literal would stop after "a".
    inv.args = {Value::Empty(), Value::Null(), Value::Bool(true), Value::I4(-5), Value::R8(0.5),
                Value::String(std::string("a\0\xE6\x97\xA5", 5)), Value::Sender(3), Value::Receiver(4)};
    seeds.push_back(Encode(inv));
    Message kind;
    kind.type = MsgType::kMemberKind;
    kind.call = 4;
    kind.object = 1;
    kind.dispid = 0;
    seeds.push_back(Encode(kind));
    Message rel;
    rel.type = MsgType::kRelease;
    rel.object = 9;
    rel.count = 2;
    seeds.push_back(Encode(rel));
    Message ext;
    ext.type = MsgType::kGetExternal;
    ext.call = 5;
    ext.page = 0x1122334455667788ull;
    seeds.push_back(Encode(ext));
    Message reply;
    reply.type = MsgType::kReply;
    reply.call = 5;
    reply.hr = static_cast<int32_t>(0x80020009);
    reply.value = Value::String("x");
    reply.text = "thrown";
    seeds.push_back(Encode(reply));
    return seeds;
}

}  // namespace web::wire
