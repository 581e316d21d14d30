/*
 * Checks the byte format of the script bridge's messages in both directions, mostly at its limits.
 * Well-formed messages must survive Decode and Encode unchanged, while damaged ones must be
 * refused with the exact error that names the damage. The damaged ones are assembled by hand with
 * Header and PutU32 and collected in one table. Seeds and damaged messages are also passed to
 * FuzzDecode, the fuzzer's entry point. The last test covers the layer below, where a length
 * precedes each message in a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/web/fuzz/wire_fuzz_entry.h"
#include "platform/web/wire.h"

namespace {

using namespace web::wire;
using Bytes = std::vector<uint8_t>;

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
void PutU32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The five bytes that start a message: its type and its call id. The frame's length is not part of
// them, because Decode is given the message without it.
Bytes Header(MsgType t, uint32_t call) {
    Bytes b{static_cast<uint8_t>(t)};
    PutU32(&b, call);
    return b;
}

TEST(WebWire, EverySeedRoundTrips) {
    for (const Bytes& seed : FuzzSeeds()) {
        Message m;
        ASSERT_EQ(Decode(seed.data(), seed.size(), &m), DecodeError::kNone);
        // The bytes must match exactly, so a seed has to be written the way Encode would write it.
        EXPECT_EQ(Encode(m), seed);
        FuzzDecode(seed.data(), seed.size());
    }
}

TEST(WebWire, InvokeKeepsArgumentsAndText) {
    Message in;
    in.type = MsgType::kInvoke;
    in.call = 9;
    in.object = 2;
    in.dispid = -3;
    in.flags = 4;
    // Values at the edges: text with a NUL inside, negative zero, the smallest integer and the
    // largest object id. The explicit length 3 is needed, as a string built from the bare literal
    // would end at the NUL.
    in.args = {Value::String(std::string("x\0y", 3)), Value::R8(-0.0), Value::I4(INT32_MIN),
               Value::Sender(0xFFFFFFFFu)};
    Bytes b = Encode(in);
    Message out;
    ASSERT_EQ(Decode(b.data(), b.size(), &out), DecodeError::kNone);
    EXPECT_EQ(out.dispid, -3);
    EXPECT_EQ(out.flags, 4);
    ASSERT_EQ(out.args.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(out.args[i] == in.args[i]) << i;
}

struct Malformed {
    const char* what;
    Bytes bytes;
    DecodeError expect;
};

std::vector<Malformed> MalformedCases() {
    std::vector<Malformed> c;
    c.push_back({"empty", {}, DecodeError::kTruncated});
    c.push_back({"type only", {3}, DecodeError::kTruncated});
    {
        Bytes b = Header(static_cast<MsgType>(0x42), 1);
        c.push_back({"unknown message type", b, DecodeError::kBadType});
    }
    {
        Bytes b = Header(MsgType::kGetIDsOfNames, 1);
        PutU32(&b, 5);
        PutU32(&b, 100);  // name length past the end
        b.push_back('a');
        c.push_back({"name longer than the message", b, DecodeError::kTruncated});
    }
    {
        Bytes b = Header(MsgType::kGetIDsOfNames, 1);
        PutU32(&b, 5);
        // Added to a 32-bit position, this length would wrap round to a small number, so it has to
        // be compared with the bytes that are left.
        PutU32(&b, 0xFFFFFFFFu);
        c.push_back({"name length near 4 GiB", b, DecodeError::kTruncated});
    }
    {
        Bytes b = Header(MsgType::kGetIDsOfNames, 1);
        PutU32(&b, 5);
        PutU32(&b, 3);
        b.insert(b.end(), {'a', 0, 'b'});
        c.push_back({"NUL inside a name", b, DecodeError::kBadText});
    }
    {
        Bytes b = Header(MsgType::kGetIDsOfNames, 1);
        PutU32(&b, 5);
        PutU32(&b, 2);
        // C0 80 is a two-byte spelling of NUL, which UTF-8 forbids. It must not slip past the
        // check for a zero byte.
        b.insert(b.end(), {0xC0, 0x80});
        c.push_back({"overlong UTF-8", b, DecodeError::kBadText});
    }
    {
        Bytes b = Header(MsgType::kReply, 1);
        PutU32(&b, 0);
        b.push_back(static_cast<uint8_t>(ValueType::kString));
        PutU32(&b, 3);
        // ED A0 80 would be U+D800, half of a surrogate pair. The fields around the text are
        // complete, so the text alone is at fault.
        b.insert(b.end(), {0xED, 0xA0, 0x80});
        PutU32(&b, 0);
        c.push_back({"surrogate in a string", b, DecodeError::kBadText});
    }
    {
        Bytes b = Header(MsgType::kInvoke, 1);
        PutU32(&b, 5);
        PutU32(&b, 1000);
        b.insert(b.end(), {1, 0});
        // A million arguments are announced and no byte follows. The expected error is kTooMany
        // and not kTruncated, so the count itself is judged against the bytes that remain.
        PutU32(&b, 1000000);
        c.push_back({"argument count beyond the bytes", b, DecodeError::kTooMany});
    }
    {
        Bytes b = Header(MsgType::kInvoke, 1);
        PutU32(&b, 5);
        PutU32(&b, 1000);
        b.insert(b.end(), {1, 0});
        PutU32(&b, 1);
        b.push_back(9);
        c.push_back({"unknown value type", b, DecodeError::kBadType});
    }
    {
        Bytes b = Header(MsgType::kInvoke, 1);
        PutU32(&b, 5);
        PutU32(&b, 1000);
        b.insert(b.end(), {1, 0});
        PutU32(&b, 1);
        b.push_back(static_cast<uint8_t>(ValueType::kBool));
        b.push_back(2);
        c.push_back({"boolean neither 0 nor 1", b, DecodeError::kBadField});
    }
    {
        Bytes b = Header(MsgType::kInvoke, 1);
        PutU32(&b, 5);
        PutU32(&b, 1000);
        b.insert(b.end(), {1, 0});
        PutU32(&b, 1);
        b.push_back(static_cast<uint8_t>(ValueType::kSenderObject));
        PutU32(&b, 0);
        c.push_back({"object id 0", b, DecodeError::kBadField});
    }
    {
        Bytes b = Header(MsgType::kInvoke, 1);
        PutU32(&b, 5);
        PutU32(&b, 1000);
        b.insert(b.end(), {1, 0});
        PutU32(&b, 1);
        b.push_back(static_cast<uint8_t>(ValueType::kR8));
        // Three bytes where a double needs eight.
        b.insert(b.end(), {0, 0, 0});
        c.push_back({"double cut short", b, DecodeError::kTruncated});
    }
    {
        Bytes b = Header(MsgType::kMemberKind, 0);
        PutU32(&b, 5);
        PutU32(&b, 1);
        c.push_back({"request with call id 0", b, DecodeError::kBadField});
    }
    {
        Bytes b = Header(MsgType::kMemberKind, 3);
        PutU32(&b, 0);
        PutU32(&b, 1);
        c.push_back({"request on object 0", b, DecodeError::kBadField});
    }
    {
        // Call id 0 is not the fault here, since a release expects no reply; the count of 0 is.
        Bytes b = Header(MsgType::kRelease, 0);
        PutU32(&b, 5);
        PutU32(&b, 0);
        c.push_back({"release of no references", b, DecodeError::kBadField});
    }
    {
        Bytes b = Header(MsgType::kMemberKind, 3);
        PutU32(&b, 5);
        PutU32(&b, 1);
        // Without this byte the message would be complete and valid. Leftover bytes are an error
        // and are not ignored.
        b.push_back(0);
        c.push_back({"trailing byte", b, DecodeError::kTrailing});
    }
    return c;
}

TEST(WebWire, MalformedMessagesAreRefused) {
    for (const Malformed& m : MalformedCases()) {
        Message out;
        // The second Decode runs only when the comparison fails, to put the name of the actual
        // error in the output.
        EXPECT_EQ(Decode(m.bytes.data(), m.bytes.size(), &out), m.expect)
            << m.what << ": " << DecodeErrorName(Decode(m.bytes.data(), m.bytes.size(), &out));
        FuzzDecode(m.bytes.data(), m.bytes.size());
    }
}

TEST(WebWire, EveryTruncationOfASeedIsRefused) {
    for (const Bytes& seed : FuzzSeeds()) {
        // Stops one byte short of the full seed, and starts at 0 so that the empty message is
        // included.
        for (size_t n = 0; n < seed.size(); ++n) {
            Message out;
            EXPECT_NE(Decode(seed.data(), n, &out), DecodeError::kNone) << n;
        }
    }
}

TEST(WebWire, FramesSplitOnlyWhenWhole) {
    Message m;
    m.type = MsgType::kRelease;
    m.object = 1;
    m.count = 1;
    Bytes stream;
    AppendFrame(m, &stream);
    uint32_t size = 0;
    // Three bytes do not even hold the length. The answer 0 means that more bytes are needed, as
    // it does for a frame that lacks its last byte.
    EXPECT_EQ(PeekFrame(stream.data(), 3, &size), 0);
    EXPECT_EQ(PeekFrame(stream.data(), stream.size() - 1, &size), 0);
    ASSERT_EQ(PeekFrame(stream.data(), stream.size(), &size), 1);
    // The reported size leaves out the four bytes of the length itself, so a reader has to skip
    // size + 4 bytes to reach the next frame.
    EXPECT_EQ(size + 4, stream.size());
    Bytes huge;
    PutU32(&huge, kMaxPayload + 1);
    // Only the length has arrived, yet the frame is refused at once with -1, so a reader never
    // waits for or stores an oversized message.
    EXPECT_EQ(PeekFrame(huge.data(), huge.size(), &size), -1);
}

}  // namespace
