/*
 * Decides whether a block of map data is structurally complete by walking its records from length
 * to length and requiring the walk to finish exactly where the format says it should. The walks go
 * through a bounded cursor that refuses to pass the end, so truncated data turns into a false
 * result; the scale mask check instead adds up the expected size. The two map unit checks share
 * one record walker and run it on a descrambled copy, while the others read the bytes as they
 * came. Only sizes, counts and end marks are tested, not the meaning of the contents, and no state
 * is kept between calls.
 */
#include "Programs/Applications/VLNMap/requests/DataChecks.h"

#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"

namespace vlnmap {
namespace {

// A bounded cursor over the bytes that arrived.
class Cursor {
public:
    // Does not own the bytes, so they must outlive the cursor. A copy has its own position over
    // the same data, which WalkMapRecords uses to read two places in step. pos_ never exceeds
    // length_.
    Cursor(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    size_t Pos() const { return pos_; }
    size_t Length() const { return length_; }
    bool AtEnd() const { return pos_ == length_; }
    bool Seek(size_t pos) {
        if (pos > length_) return false;
        pos_ = pos;
        return true;
    }
    bool Skip(uint64_t count) {
        // Compared with what is left rather than by adding to pos_, so a huge count cannot wrap
        // around. The parameter is 64 bits wide so that computed sizes arrive uncut.
        if (count > length_ - pos_) return false;
        pos_ += static_cast<size_t>(count);
        return true;
    }
    bool Byte(uint32_t* out) {
        if (pos_ >= length_) return false;
        *out = data_[pos_++];
        return true;
    }
    bool Peek(size_t ahead, uint32_t* out) const {
        if (ahead >= length_ - pos_) return false;
        *out = data_[pos_ + ahead];
        return true;
    }

private:
    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
};

// Size of one item of a record with a type byte below 128; the cursor stands on the item.
bool LineItemSize(const Cursor& c, uint32_t a, uint64_t* size) {
    // The low four bits of the item's first byte are a count; bit 0x40 adds a second byte and
    // makes it 12 bits. With a = 0x41 and a next byte of 0x02 the count is 258, and case 4 gives 2
    // * 258 + 6 = 522 bytes. Cases 4 to 7 mirror 0 to 3 with one byte more, for that second count
    // byte.
    uint32_t b = a & 0x0F;
    if (a & 0x40) {
        uint32_t low = 0;
        if (!c.Peek(1, &low)) return false;
        b = (b << 8) | low;
    }
    const uint64_t n = b;
    switch ((a >> 4) & 7) {
        case 0:
            *size = 2 * n + 5;
            break;
        case 1:
            *size = n + 4;
            break;
        case 2:
        case 3:
            *size = n + n / 2 + 5;
            break;
        case 4:
            *size = 2 * n + 6;
            break;
        case 5:
            *size = n + 5;
            break;
        default:
            *size = n + n / 2 + 6;
            break;
    }
    return true;
}

// Size of one item of a record with a type byte from 128.
bool PointItemSize(const Cursor& c, uint32_t t, uint32_t a, uint64_t* size) {
    const uint32_t kind = (t >> 4) & 7;
    // This kind has no count: its size is 3 or 4 bytes, depending on the top bit of the second
    // byte.
    if (kind == 7) {
        uint32_t second = 0;
        if (!c.Peek(1, &second)) return false;
        *size = (second & 0x80) ? 4 : 3;
        return true;
    }
    uint64_t count = 0;
    bool flag = false;
    bool twoBytes = false;
    // If either of these bits is set, the count (0 to 15) and the flag are in this byte. Otherwise
    // the next byte supplies the low four count bits and the flag: a = 0x02 followed by 0x15 gives
    // count 37 with the flag set, and for kind 4 a size of 37 + 6 + 1 = 44.
    if (a & 0x60) {
        count = a & 0x0F;
        flag = (a & 0x10) != 0;
    } else {
        uint32_t next = 0;
        if (!c.Peek(1, &next)) return false;
        count = ((a & 0x0F) << 4) | (next & 0x0F);
        flag = (next & 0x10) != 0;
        twoBytes = true;
    }
    // Number of pairs, rounded up: a count of 5 gives 3, so kind 5 with the flag takes 5 + 6 + 2 =
    // 13 bytes.
    const uint64_t half = (count + 1) / 2;
    switch (kind) {
        case 2:
        case 3:
            *size = flag ? count + 7 : count + 6;
            break;
        case 4:
            *size = flag ? count + 6 : count + 5;
            break;
        case 5:
            // Without F: the text, the first point (2 bytes) and one delta byte for each
            // further point; a text of one byte still has its first point.
            *size = flag ? count + 2 * half + 2 : count + (half > 0 ? half : 1) + 3;
            break;
        case 6:
            *size = flag ? count + 3 * half + 2 : count + 8;
            break;
        default:
            *size = count + 4;
            break;
    }
    if (twoBytes) *size += 1;
    return true;
}

// Walks the map records of a descrambled unit; on success the cursor stands where they end.
bool WalkMapRecords(Cursor& c) {
    // The layout is four bytes not examined here, a group count, one record count per group, one
    // type byte per record, and then the items of the records in the same order.
    uint32_t groups = 0;
    if (!c.Seek(4) || !c.Byte(&groups)) return false;
    uint64_t records = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t count = 0;
        if (!c.Byte(&count)) return false;
        records += count;
    }
    const size_t typesAt = c.Pos();
    if (!c.Skip(records)) return false;
    // c now stands on the first item while this copy goes back to the type bytes, so types and
    // items are read side by side.
    Cursor types = c;
    types.Seek(typesAt);
    for (uint64_t r = 0; r < records; ++r) {
        uint32_t t = 0;
        if (!types.Byte(&t)) return false;
        // A record has at least one item, and the item whose first byte has bit 0x80 set is its
        // last. Item sizes are at least 3, so the walk keeps moving forward.
        for (;;) {
            uint32_t a = 0;
            if (!c.Peek(0, &a)) return false;
            uint64_t size = 0;
            const bool known = t < 128 ? LineItemSize(c, a, &size) : PointItemSize(c, t, a, &size);
            if (!known || !c.Skip(size)) return false;
            if (a & 0x80) break;
        }
    }
    return true;
}

// Descrambling works in place, so it is done on a copy and the caller's bytes stay as they were.
std::vector<uint8_t> DescrambledCopy(const uint8_t* data, size_t length) {
    std::vector<uint8_t> copy(data, data + length);
    vln::mapfmt::DescrambleMapData(copy.data(), copy.size());
    return copy;
}

}  // namespace

bool CMapDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr || length < 5) return false;
    const std::vector<uint8_t> plain = DescrambledCopy(data, length);
    Cursor c(plain.data(), plain.size());
    return WalkMapRecords(c) && c.AtEnd();
}

bool CMapPOIDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr || length < 5) return false;
    const std::vector<uint8_t> plain = DescrambledCopy(data, length);
    Cursor c(plain.data(), plain.size());
    if (!WalkMapRecords(c)) return false;
    // The part after the map records is optional; a unit that ends here is complete.
    if (c.AtEnd()) return true;
    for (;;) {
        const size_t start = c.Pos();
        uint32_t b = 0;
        if (!c.Byte(&b)) return false;
        // Both 0x00 and 0x80 end the list, and the end mark must be the very last byte.
        if ((b & 0x7F) == 0) return c.AtEnd();
        uint32_t recordLength = 0;
        if (!c.Byte(&recordLength)) return false;
        // Bit 0x80 selects a two-byte length, high byte first. The length counts from the record's
        // start, header included: 0x81 0x01 0x02 starts a record of 258 bytes.
        if (b & 0x80) {
            uint32_t low = 0;
            if (!c.Byte(&low)) return false;
            recordLength = (recordLength << 8) | low;
        }
        // A record shorter than its own header would never move on.
        if (start + recordLength < c.Pos() || !c.Seek(start + recordLength)) return false;
    }
}

bool CLandNameDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr || length < 5) return false;
    const uint32_t width = (data[4] >> 4) & 3;
    if (width == 3) return false;
    Cursor c(data, length);
    c.Seek(5);
    for (;;) {
        uint32_t flags = 0;
        if (!c.Byte(&flags)) return false;
        for (;;) {
            uint32_t a = 0;
            if (!c.Byte(&a)) return false;
            uint64_t b = a & 0x0F;
            if ((a & 0x70) >= 0x40) {
                uint32_t low = 0;
                if (!c.Byte(&low)) return false;
                b = (b << 8) | low;
            }
            // All three forms are b + 2 units of 2, 3 or 4 bytes; b = 5 gives 14, 21 or 28.
            const uint64_t size = width == 0 ? (b + 2) * 2 : width == 1 ? 3 * b + 6 : (b + 2) * 4;
            if (!c.Skip(size)) return false;
            if (a & 0x80) break;
        }
        for (;;) {
            uint32_t a = 0;
            if (!c.Byte(&a)) return false;
            uint64_t n = a & 0x1F;
            if ((a & 0x60) == 0x20) {
                uint32_t added = 0;
                if (!c.Byte(&added)) return false;
                n += added;
            }
            // Three bytes for each started pair, and at least one triple. The division must come
            // first: n = 4 and n = 5 both give 9.
            if (!c.Skip((n + 2) / 2 * 3)) return false;
            uint32_t blockLength = 0;
            // A three-byte header follows whose second byte holds, in its low seven bits, the
            // number of bytes after it. It is peeked at so that header and contents can be skipped
            // together.
            if (!c.Peek(1, &blockLength) || !c.Skip(3 + (blockLength & 0x7F))) return false;
            if (a & 0x80) break;
        }
        if (flags & 0x80) return c.AtEnd();
    }
}

bool CScaleMaskDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr || length < 15) return false;
    const int32_t base = data[8];
    const uint32_t presence = static_cast<uint32_t>(data[11]) << 24 |
                              static_cast<uint32_t>(data[12]) << 16 |
                              static_cast<uint32_t>(data[13]) << 8 | data[14];
    uint64_t total = 15;
    for (int32_t i = 0; i < 32; ++i) {
        if ((presence & (0x80000000u >> i)) == 0) continue;
        // Presence bits run from the top, and bit i stands for exponent base - 31 + i modulo 32.
        // With base 10, i = 31 gives 10 and i = 0 gives -21, which the second modulo brings to 11.
        const int32_t exponent = ((base - 31 + i) % 32 + 32) % 32;
        const uint64_t side = uint64_t{1} << exponent;
        // One bit per cell, rounded up to whole 32-bit words: side 8 needs 64 bits or 8 bytes, and
        // side 1 still takes 4.
        total += (side * side + 31) / 32 * 4;
        if (total > length) return false;
    }
    return total == length;
}

bool CLogoTableDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr || length < 6) return false;
    const uint32_t groups = data[2];
    const uint32_t defaultWidth = data[3];
    const uint32_t defaultHeight = data[4];
    Cursor c(data, length);
    c.Seek(6);
    if (!c.Skip(uint64_t{data[5]} * 3)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t logos = 0, first = 0, second = 0;
        if (!c.Peek(1, &logos) || !c.Peek(2, &first) || !c.Peek(3, &second)) return false;
        if (!c.Skip(4 + uint64_t{first} + second)) return false;
        for (uint32_t l = 0; l < logos; ++l) {
            uint32_t e = 0, gb = 0;
            if (!c.Peek(1, &e) || !c.Peek(2, &gb)) return false;
            uint32_t width = defaultWidth, height = defaultHeight;
            size_t header = 3;
            if (e & 0x20) {
                if (!c.Peek(3, &width) || !c.Peek(4, &height)) return false;
                header = 5;
            }
            // Two six-bit text lengths are packed into two bytes: the first is the low four bits
            // of e followed by the top two of gb, the second the rest of gb. e = 0x03 and gb =
            // 0x85 give 14 + 5 = 19.
            const uint64_t texts = ((((e << 2) & 0x3F) | (gb >> 6)) + uint64_t{gb & 0x3F});
            if (!c.Skip(header) || !c.Skip(texts)) return false;
            const uint64_t pixels = uint64_t{width} * height;
            uint64_t done = 0;
            while (done < pixels) {
                uint32_t v = 0;
                if (!c.Byte(&v)) return false;
                // Any byte but 0x80 is one pixel. 0x80 followed by 0 is also a single pixel, and
                // 0x80 0x05 0x11 covers five.
                if (v != 0x80) {
                    ++done;
                    continue;
                }
                uint32_t count = 0;
                if (!c.Byte(&count)) return false;
                if (count == 0) {
                    ++done;
                    continue;
                }
                if (!c.Skip(1)) return false;
                done += count;
            }
            if (done != pixels) return false;  // a run that overshoots the picture
        }
    }
    // Exactly 32 bytes must remain after the last group; their contents are not looked at.
    return length - c.Pos() == 32;
}

bool CPOIDetailDtCheck::Check(const uint8_t* data, size_t length) const {
    if (data == nullptr) return false;
    Cursor c(data, length);
    for (;;) {
        uint32_t last = 0;
        // The first of a record's 11 fixed bytes is non-zero on the last record. Empty data fails
        // here, so no separate length test is needed.
        if (!c.Peek(0, &last) || !c.Skip(11)) return false;
        for (;;) {
            uint32_t type = 0;
            if (!c.Byte(&type)) return false;
            // Only an exact zero ends the fields; 0x80 is a field with a two-byte length.
            if (type == 0) break;
            uint32_t valueLength = 0;
            if (!c.Byte(&valueLength)) return false;
            if (type & 0x80) {
                uint32_t low = 0;
                if (!c.Byte(&low)) return false;
                valueLength = (valueLength << 8) | low;
            }
            if (!c.Skip(valueLength)) return false;
        }
        if (last != 0) return c.AtEnd();
        // Data that stops before a record marked as last counts as cut short, even at a record
        // boundary.
        if (c.AtEnd()) return false;
    }
}

}  // namespace vlnmap
