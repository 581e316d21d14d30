/*
 * Serialises an Answer from the inside out: items become tagged bytes, a record joins its items
 * into an extension and puts its own fixed fields in front, and the answer puts the header before
 * the records. Put16 and Put32 write the integers, so the byte order doesn't depend on the host.
 * Optional overrides replace a computed count, length or extension without being checked against
 * the data.
 */
#include "tools/routeanswer/RouteAnswerEncoder.h"

#include <algorithm>

namespace routeanswer {
namespace {

void Put32(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v >> 24));
    out->push_back(static_cast<char>(v >> 16));
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v));
}

void Put16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v));
}

}  // namespace

Item Item::Text(uint8_t id, std::string cp932) {
    Item i;
    i.id = id;
    i.text = std::move(cp932);
    return i;
}

Item Item::U32(uint8_t id, uint32_t v) {
    Item i;
    i.id = id;
    Put32(&i.value, v);
    return i;
}

Item Item::U16(uint8_t id, uint16_t v) {
    Item i;
    i.id = id;
    Put16(&i.value, v);
    return i;
}

Item Item::Toll(uint16_t tollTens, std::optional<std::string> name) {
    Item i;
    i.id = kFieldToll;
    // The value is three bytes, a zero and then the toll: 150 gives 00 00 96.
    i.value.push_back('\0');
    Put16(&i.value, tollTens);
    i.text = std::move(name);
    return i;
}

std::string EncodeItem(const Item& item) {
    std::string out;
    // The id takes the high four bits, the text flag bit 3 and the value size the low three. A
    // distance from U32 gives 0x34, a toll with a name 0x4B.
    const uint8_t tag = static_cast<uint8_t>((item.id & 0x0F) << 4 | (item.text ? 0x08 : 0) |
                                             (item.value.size() & 0x07));
    out.push_back(static_cast<char>(tag));
    out.append(item.value, 0, std::min<size_t>(item.value.size(), 7));
    if (item.text) {
        out += *item.text;
        if (item.terminate) out.push_back('\0');
    }
    return out;
}

std::string EncodeRecord(const Record& r) {
    std::string ext;
    if (r.rawExtension) {
        ext = *r.rawExtension;
    } else {
        for (const Item& i : r.items) ext += EncodeItem(i);
    }
    // Rounds up to whole units: 5 bytes give 2 units and three bytes of padding. The byte can
    // count at most 255 units, 1020 bytes.
    uint8_t units = static_cast<uint8_t>((ext.size() + 3) / 4);
    if (r.extensionUnits) units = *r.extensionUnits;
    // Only lengthens: a smaller extensionUnits leaves the item bytes whole, and raw bytes are
    // never padded.
    if (!r.rawExtension && ext.size() < units * size_t{4}) ext.resize(units * size_t{4}, '\0');
    std::string out;
    Put32(&out, static_cast<uint32_t>(r.longitude));
    Put32(&out, static_cast<uint32_t>(r.latitude));
    out.push_back(static_cast<char>(r.flags));
    out.push_back(static_cast<char>(units));
    Put16(&out, 0);
    out += ext;
    return out;
}

std::string Encode(const Answer& a) {
    std::string out;
    Put32(&out, static_cast<uint32_t>(a.status));
    Put32(&out, static_cast<uint32_t>(a.second));
    Put16(&out, a.tollTens);
    Put16(&out, a.count ? *a.count : static_cast<uint16_t>(a.records.size()));
    for (const Record& r : a.records) out += EncodeRecord(r);
    out += a.trailing;
    return out;
}

std::string EncodeRefusal(uint8_t code) {
    std::string out;
    // The 0xFF top byte makes the status negative as a signed value; code 3 gives FF 03 00 00.
    // These four bytes are the whole refusal, with no further header fields.
    Put32(&out, 0xFF000000u | uint32_t{code} << 16);
    return out;
}

}  // namespace routeanswer
