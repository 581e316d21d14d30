// Writes route service answers: a 12-byte header (status, second value, total toll in units of
// 10 yen, number of records) and point records (longitude, latitude, flags, extension length
// in 4-byte units, two reserved bytes, the extension's tagged items), all integers big-endian.
// Any value size, texts with or without their zero byte, unknown field ids and any extension
// length can be written, so tests and the stand-in can make broken answers too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace routeanswer {

// Field ids of the extension items.
inline constexpr uint8_t kFieldLead = 1;
inline constexpr uint8_t kFieldName = 2;
inline constexpr uint8_t kFieldDistance = 3;
inline constexpr uint8_t kFieldToll = 4;

struct Item {
    Item() = default;
    Item(uint8_t id_, std::string value_, std::optional<std::string> text_ = std::nullopt)
        : id(id_), value(std::move(value_)), text(std::move(text_)) {}

    uint8_t id = 0;
    std::string value;                // raw value bytes (size 0 to 7)
    std::optional<std::string> text;  // CP932 bytes; with bit 3 set
    bool terminate = true;            // write the text's zero byte

    static Item Text(uint8_t id, std::string cp932);
    static Item U32(uint8_t id, uint32_t v);
    static Item U16(uint8_t id, uint16_t v);
    // Field 4: the section's toll in units of 10 yen (0xFFFF none) and the second name.
    static Item Toll(uint16_t tollTens, std::optional<std::string> name = std::nullopt);
};

struct Record {
    Record() = default;
    Record(int32_t lon, int32_t lat, uint8_t flags_, std::vector<Item> items_ = {})
        : longitude(lon), latitude(lat), flags(flags_), items(std::move(items_)) {}

    int32_t longitude = 0;
    int32_t latitude = 0;
    uint8_t flags = 0;
    std::vector<Item> items;
    // Extension length in 4-byte units; by default the items' length rounded up (the rest
    // filled with zero bytes).
    std::optional<uint8_t> extensionUnits;
    // Write exactly these extension bytes in place of the items.
    std::optional<std::string> rawExtension;
};

struct Answer {
    int32_t status = 0;
    int32_t second = 1;
    uint16_t tollTens = 0;
    std::optional<uint16_t> count;  // N; by default the number of records
    std::vector<Record> records;
    std::string trailing;           // bytes after the last record
};

std::string EncodeItem(const Item& item);
std::string EncodeRecord(const Record& record);
std::string Encode(const Answer& answer);
// A refusal: a negative status with the server's error code in its second byte.
std::string EncodeRefusal(uint8_t code);

}  // namespace routeanswer
