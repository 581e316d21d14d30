// The script bridge's wire: the messages that the UI process and the web process exchange over
// their private socket, and their byte form. This unit only encodes and decodes; it knows
// nothing of sockets, COM or the script engine, so it builds into both processes.
//
// Frame: u32 payload length (little-endian), then the payload. Payload: u8 message type, u32
// call id, then the body of that type. Requests carry a call id (never 0) that their reply
// repeats; Release carries 0 and has no reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web::wire {

// Largest payload either side accepts.
inline constexpr uint32_t kMaxPayload = 64u << 20;
// Most arguments of one call.
inline constexpr uint32_t kMaxArgs = 4096;

enum class MsgType : uint8_t {
    kHello = 1,        // web -> UI: text token
    kGetIDsOfNames = 2,// object, text name
    kInvoke = 3,       // object, dispid, flags, arguments
    kMemberKind = 4,   // object, dispid
    kRelease = 5,      // object, count (no reply)
    kGetExternal = 6,  // web -> UI: page id
    kReply = 0x80,     // hr, value, text description
};

enum class ValueType : uint8_t {
    kEmpty = 0,
    kNull = 1,
    kBool = 2,
    kI4 = 3,
    kR8 = 4,
    kString = 5,
    kSenderObject = 6,   // an object the sender exports, by the sender's id
    kReceiverObject = 7, // an object the receiver exports, handed back by the receiver's id
};

struct Value {
    ValueType type = ValueType::kEmpty;
    bool b = false;
    int32_t i4 = 0;
    double r8 = 0;
    std::string str;  // UTF-8
    uint32_t object = 0;

    static Value Empty() { return {}; }
    static Value Null() { Value v; v.type = ValueType::kNull; return v; }
    static Value Bool(bool b) { Value v; v.type = ValueType::kBool; v.b = b; return v; }
    static Value I4(int32_t i) { Value v; v.type = ValueType::kI4; v.i4 = i; return v; }
    static Value R8(double d) { Value v; v.type = ValueType::kR8; v.r8 = d; return v; }
    static Value String(std::string s) { Value v; v.type = ValueType::kString; v.str = std::move(s); return v; }
    static Value Sender(uint32_t id) { Value v; v.type = ValueType::kSenderObject; v.object = id; return v; }
    static Value Receiver(uint32_t id) { Value v; v.type = ValueType::kReceiverObject; v.object = id; return v; }
    bool operator==(const Value& o) const;
};

struct Message {
    MsgType type = MsgType::kReply;
    uint32_t call = 0;
    uint32_t object = 0;     // GetIDsOfNames, Invoke, MemberKind, Release
    int32_t dispid = 0;      // Invoke, MemberKind
    uint16_t flags = 0;      // Invoke
    uint32_t count = 0;      // Release
    uint64_t page = 0;       // GetExternal
    int32_t hr = 0;          // Reply
    std::string text;        // Hello token, GetIDsOfNames name, Reply description
    Value value;             // Reply
    std::vector<Value> args; // Invoke, in source order
};

// The payload of m (without the length prefix).
std::vector<uint8_t> Encode(const Message& m);
// Appends the whole frame (length prefix and payload) to out.
void AppendFrame(const Message& m, std::vector<uint8_t>* out);

enum class DecodeError {
    kNone,
    kTruncated,    // a field runs past the end
    kBadType,      // unknown message or value type
    kBadText,      // text that is not UTF-8 or holds NUL where a name is expected
    kTooMany,      // more arguments than allowed or than bytes left
    kTrailing,     // bytes left after the body
    kBadField,     // a field out of its range (call id 0 on a request, ...)
};

// Decodes one payload. Every length and count is checked against what is there; on failure
// *m is unspecified and the answer names the fault.
DecodeError Decode(const uint8_t* data, size_t size, Message* m);
const char* DecodeErrorName(DecodeError e);

// Splits frames off the front of a byte stream: the length of the first complete frame's
// payload in *payload_size (the frame is 4 + that many bytes), 0 when the stream holds no whole
// frame yet, -1 when the length prefix exceeds kMaxPayload.
int PeekFrame(const uint8_t* data, size_t size, uint32_t* payload_size);

}  // namespace web::wire
