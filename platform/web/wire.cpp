/*
 * Turns bridge messages into little-endian bytes and back, and finds frame boundaries in a byte
 * stream. Encode and AppendFrame both run EncodeInto, which drives a Writer over the output
 * vector; Decode drives a Reader, whose err field keeps its first failure while later reads yield
 * zeros. EncodeInto and Decode mirror each other field for field, so a change to one body layout
 * needs the same change in the other. For incoming data, PeekFrame measures a frame and Decode
 * takes the bytes behind its 4-byte prefix.
 */
#include "platform/web/wire.h"

#include <cstring>

#include "platform/text/codepage.h"

namespace web::wire {

// Compares the type and then just the member that type selects, so leftovers in the other members
// don't matter.
bool Value::operator==(const Value& o) const {
    if (type != o.type) return false;
    switch (type) {
    case ValueType::kEmpty:
    case ValueType::kNull: return true;
    case ValueType::kBool: return b == o.b;
    case ValueType::kI4: return i4 == o.i4;
    // Compares the bit pattern, not the number: a NaN equals an identical NaN, while 0.0 and -0.0
    // differ. A round trip over the wire can thus be checked exactly.
    case ValueType::kR8: return std::memcmp(&r8, &o.r8, sizeof r8) == 0;
    case ValueType::kString: return str == o.str;
    case ValueType::kSenderObject:
    case ValueType::kReceiverObject: return object == o.object;
    }
    return false;
}

namespace {

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void U8(uint8_t v) { out_->push_back(v); }
    void U16(uint16_t v) { Le(v, 2); }
    void U32(uint32_t v) { Le(v, 4); }
    void U64(uint64_t v) { Le(v, 8); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        U64(bits);
    }
    // The length prefix counts UTF-8 bytes, not characters, which is also what Reader::Text
    // expects.
    void Text(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        out_->insert(out_->end(), s.begin(), s.end());
    }
    void Val(const Value& v) {
        U8(static_cast<uint8_t>(v.type));
        switch (v.type) {
        case ValueType::kEmpty:
        case ValueType::kNull: break;
        case ValueType::kBool: U8(v.b ? 1 : 0); break;
        case ValueType::kI4: I32(v.i4); break;
        case ValueType::kR8: F64(v.r8); break;
        case ValueType::kString: Text(v.str); break;
        case ValueType::kSenderObject:
        case ValueType::kReceiverObject: U32(v.object); break;
        }
    }

private:
    // Emits the low n bytes of v, lowest first, whatever the host's byte order: Le(0x1234, 2)
    // appends 0x34, then 0x12.
    void Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>* out_;
};

// Reads fields in order from a buffer it doesn't own. After a failure err stays set and reads
// return zero or empty values without advancing, so Decode can read several fields in a row and
// test Ok once afterwards.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    DecodeError err = DecodeError::kNone;
    size_t Left() const { return n_ - pos_; }
    bool Ok() const { return err == DecodeError::kNone; }

    uint64_t Le(int k) {
        if (!Ok()) return 0;
        // Compares with what is left instead of adding k to pos_, so the test can't wrap. pos_
        // never exceeds n_, which keeps Left from underflowing.
        if (Left() < static_cast<size_t>(k)) {
            err = DecodeError::kTruncated;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < k; ++i) v |= static_cast<uint64_t>(d_[pos_ + i]) << (8 * i);
        pos_ += k;
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Le(8); }
    double F64() {
        uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // allow_nul: whether the text may hold NUL characters (values may, names may not).
    std::string Text(bool allow_nul) {
        uint32_t len = U32();
        if (!Ok()) return {};
        // The claimed length is checked before a string is built from it, so a short payload
        // claiming 4 GB fails here without allocating.
        if (len > Left()) {
            err = DecodeError::kTruncated;
            return {};
        }
        const uint8_t* p = d_ + pos_;
        // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
        const std::string_view bytes(reinterpret_cast<const char*>(p), len);
        if (!text::Decode(text::CodePage::Utf8, bytes, nullptr) ||
            (!allow_nul && std::memchr(p, 0, len))) {
            err = DecodeError::kBadText;
            return {};
        }
        pos_ += len;
        return std::string(reinterpret_cast<const char*>(p), len);
    }
    Value Val() {
        Value v;
        uint8_t t = U8();
        if (!Ok()) return v;
        // Relies on the ValueType enumerators running from 0 to kReceiverObject without gaps. A
        // type added after it needs this bound moved, plus a case in the switches here, in
        // Writer::Val and in operator==.
        if (t > static_cast<uint8_t>(ValueType::kReceiverObject)) {
            err = DecodeError::kBadType;
            return v;
        }
        v.type = static_cast<ValueType>(t);
        switch (v.type) {
        case ValueType::kEmpty:
        case ValueType::kNull: break;
        case ValueType::kBool: {
            uint8_t b = U8();
            if (Ok() && b > 1) err = DecodeError::kBadField;
            v.b = b == 1;
            break;
        }
        case ValueType::kI4: v.i4 = I32(); break;
        case ValueType::kR8: v.r8 = F64(); break;
        case ValueType::kString: v.str = Text(true); break;
        case ValueType::kSenderObject:
        case ValueType::kReceiverObject:
            v.object = U32();
            // Object id 0 is refused. The Ok test matters because a failed U32 also returns 0, and
            // without it kTruncated would be overwritten by kBadField.
            if (Ok() && v.object == 0) err = DecodeError::kBadField;
            break;
        }
        return v;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

namespace {

// Appends to out without clearing it, which lets AppendFrame reserve its prefix first.
void EncodeInto(const Message& m, std::vector<uint8_t>* out) {
    Writer w(out);
    w.U8(static_cast<uint8_t>(m.type));
    w.U32(m.call);
    switch (m.type) {
    case MsgType::kHello: w.Text(m.text); break;
    case MsgType::kGetIDsOfNames:
        w.U32(m.object);
        w.Text(m.text);
        break;
    case MsgType::kInvoke:
        w.U32(m.object);
        w.I32(m.dispid);
        w.U16(m.flags);
        w.U32(static_cast<uint32_t>(m.args.size()));
        for (const Value& a : m.args) w.Val(a);
        break;
    case MsgType::kMemberKind:
        w.U32(m.object);
        w.I32(m.dispid);
        break;
    case MsgType::kRelease:
        w.U32(m.object);
        w.U32(m.count);
        break;
    case MsgType::kGetExternal: w.U64(m.page); break;
    case MsgType::kReply:
        w.I32(m.hr);
        w.Val(m.value);
        w.Text(m.text);
        break;
    }
}

}  // namespace

std::vector<uint8_t> Encode(const Message& m) {
    std::vector<uint8_t> out;
    EncodeInto(m, &out);
    return out;
}

void AppendFrame(const Message& m, std::vector<uint8_t>* out) {
    // The payload goes straight behind its length prefix, which is filled in afterwards.
    size_t at = out->size();
    // Works with the offset at instead of a pointer, since appending the payload may reallocate
    // the vector. Frames already in out stay in front. A kRelease payload is 1 + 4 + 4 + 4 = 13
    // bytes, so its prefix becomes 0D 00 00 00.
    out->resize(at + 4);
    EncodeInto(m, out);
    uint32_t len = static_cast<uint32_t>(out->size() - at - 4);
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(len >> (8 * i));
}

DecodeError Decode(const uint8_t* data, size_t size, Message* m) {
    // A null pointer with size 0 passes this test and then fails as truncated on the type byte.
    if (!data && size) return DecodeError::kTruncated;
    if (size > kMaxPayload) return DecodeError::kTooMany;
    Reader r(data, size);
    *m = Message{};
    uint8_t type = r.U8();
    m->call = r.U32();
    if (!r.Ok()) return r.err;
    switch (type) {
    case static_cast<uint8_t>(MsgType::kHello):
        m->text = r.Text(false);
        break;
    case static_cast<uint8_t>(MsgType::kGetIDsOfNames):
        m->object = r.U32();
        m->text = r.Text(false);
        break;
    case static_cast<uint8_t>(MsgType::kInvoke): {
        m->object = r.U32();
        m->dispid = r.I32();
        m->flags = r.U16();
        uint32_t argc = r.U32();
        if (!r.Ok()) return r.err;
        // Every value takes at least its type byte.
        if (argc > kMaxArgs || argc > r.Left()) return DecodeError::kTooMany;
        // Reserving comes after the bounds on argc, so the allocation is limited by kMaxArgs and
        // by the bytes present, not by the sender's claim.
        m->args.reserve(argc);
        // Stops at the first bad value; the error it left in r is returned after the switch.
        for (uint32_t i = 0; i < argc && r.Ok(); ++i) m->args.push_back(r.Val());
        break;
    }
    case static_cast<uint8_t>(MsgType::kMemberKind):
        m->object = r.U32();
        m->dispid = r.I32();
        break;
    case static_cast<uint8_t>(MsgType::kRelease):
        m->object = r.U32();
        m->count = r.U32();
        break;
    case static_cast<uint8_t>(MsgType::kGetExternal):
        m->page = r.U64();
        break;
    case static_cast<uint8_t>(MsgType::kReply):
        m->hr = r.I32();
        m->value = r.Val();
        m->text = r.Text(true);
        break;
    default:
        return DecodeError::kBadType;
    }
    if (!r.Ok()) return r.err;
    if (r.Left()) return DecodeError::kTrailing;
    // The type is stored once the whole body has been read. The checks below cover rules between
    // fields: a release needs call id 0 and a nonzero object and count, while the other types need
    // a nonzero call id.
    m->type = static_cast<MsgType>(type);
    bool request = m->type != MsgType::kReply && m->type != MsgType::kRelease;
    if (request && m->call == 0) return DecodeError::kBadField;
    if (m->type == MsgType::kRelease && (m->call != 0 || m->object == 0 || m->count == 0))
        return DecodeError::kBadField;
    if (m->type == MsgType::kReply && m->call == 0) return DecodeError::kBadField;
    if ((m->type == MsgType::kGetIDsOfNames || m->type == MsgType::kInvoke ||
         m->type == MsgType::kMemberKind) &&
        m->object == 0)
        return DecodeError::kBadField;
    return DecodeError::kNone;
}

const char* DecodeErrorName(DecodeError e) {
    switch (e) {
    case DecodeError::kNone: return "none";
    case DecodeError::kTruncated: return "truncated";
    case DecodeError::kBadType: return "bad type";
    case DecodeError::kBadText: return "bad text";
    case DecodeError::kTooMany: return "too many";
    case DecodeError::kTrailing: return "trailing bytes";
    case DecodeError::kBadField: return "bad field";
    }
    return "?";
}

int PeekFrame(const uint8_t* data, size_t size, uint32_t* payload_size) {
    if (size < 4) return 0;
    // The bytes are widened before shifting because uint8_t promotes to a signed int, where a high
    // top byte shifted by 24 would not fit.
    uint32_t len = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                   (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    // Tested before completeness, so an oversized prefix is reported as soon as its 4 bytes are
    // there instead of waiting for a payload that would be refused.
    if (len > kMaxPayload) return -1;
    // size is at least 4 here, so the subtraction can't wrap. With a prefix of 13, 16 bytes give 0
    // and 17 give 1.
    if (size - 4 < len) return 0;
    *payload_size = len;
    return 1;
}

}  // namespace web::wire
