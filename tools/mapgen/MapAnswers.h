// Writes the map service's answers other than the map data units: place-name blocks, the logo
// table (with its run-length coded pictures), logo details, scale-mask blocks, the map data
// description document and the batch answer of several tiles. Every writer takes the answer in
// a structured form and refuses, with EncodeError naming the field, a value that the byte
// layout cannot hold. Texts are given as the Shift_JIS (CP932) bytes that go on the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/mapgen/MapEncoder.h"

namespace vln::mapgen {

// ---- Place-name blocks (one per secondary mesh) ----

struct LandPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct LandPieceSpec {
    std::vector<LandPoint> points;  // at least 2
    bool long_count = false;        // two-byte count (forced when the count is above 15)
};

struct LandRef {
    int32_t piece = 0;  // 0..2047, a piece number of the section
    bool reverse = false;
};

struct LandNameSpec {
    std::vector<LandRef> refs;  // at least 1
    int32_t code = 0;           // prefecture code: 0..63 (N 1), 0..65535 (N 2), 0 (N 0)
    std::string text;           // CP932, 1..128 bytes (N 0..2); empty for N 3
};

struct LandSectionSpec {
    std::vector<LandPieceSpec> pieces;  // at least 1
    std::vector<LandNameSpec> names;    // at least 1
};

struct LandBlockSpec {
    int32_t year = 2000;                    // 2000..2127
    int32_t month = 1;                      // 1..12
    int32_t day = 1;                        // 1..31
    int32_t hour = 0;                       // 0..23
    int32_t minute = 0;                     // 0..59
    int32_t point_encoding = 1;             // 0 byte pairs, 1 12-bit pairs, 2 16-bit pairs
    int32_t name_encoding = 1;              // 0..3
    std::vector<LandSectionSpec> sections;  // at least 1
};

std::vector<uint8_t> EncodeLandNameBlock(const LandBlockSpec& block);

// ---- Logo table ----

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

struct LogoSpec {
    uint8_t code = 0;
    bool own_size = false;  // width and height given with the logo
    uint8_t width = 0;      // with own_size; else the table's defaults apply
    uint8_t height = 0;
    std::string name;             // 0..63 bytes
    std::string text;             // 0..63 bytes
    std::vector<uint8_t> pixels;  // width x height colour indices, rows from the top
};

struct LogoGenreSpec {
    uint8_t code = 0;
    std::string name;             // 0..255 bytes
    std::string text;             // 0..255 bytes
    std::vector<LogoSpec> logos;  // 1..255
};

struct LogoTableSpec {
    std::array<uint8_t, 2> lead{};  // the two bytes before the genre count
    uint8_t default_width = 16;
    uint8_t default_height = 16;
    std::vector<Rgb> palette;           // 1..255 colours
    std::vector<LogoGenreSpec> genres;  // 1..255
    std::array<bool, 256> symbol_flags{};
};

std::vector<uint8_t> EncodeLogoTable(const LogoTableSpec& table);

// Run-length codes pixels as the logo table carries them: runs of three or more equal values,
// and every 0x80, are written as 0x80 count value (or 0x80 0 for a single 0x80); any other value
// stands for itself.
std::vector<uint8_t> EncodeLogoRuns(const std::vector<uint8_t>& pixels);

// ---- Logo details ----

// Field types of a detail record.
inline constexpr uint8_t kDetailName = 16;
inline constexpr uint8_t kDetailAddress = 17;
inline constexpr uint8_t kDetailAddressPronounce = 18;
inline constexpr uint8_t kDetailNamePronounce = 19;
inline constexpr uint8_t kDetailUrl = 20;
inline constexpr uint8_t kDetailDescription = 24;
inline constexpr uint8_t kDetailAuthor = 25;
inline constexpr uint8_t kDetailTel = 30;
inline constexpr uint8_t kDetailZip = 31;

struct DetailField {
    uint8_t type = 0;          // 1..127
    std::string text;          // up to 255 bytes, or 65535 with the two-byte length
    bool long_length = false;  // forced when the text is longer than 255 bytes
};

struct DetailRecordSpec {
    std::array<uint8_t, 8> reserved{};  // bytes 1 to 8 of the record
    uint8_t large = 0;
    uint8_t small = 0;
    std::vector<DetailField> fields;
};

// One record; last marks it as the answer's last one.
std::vector<uint8_t> EncodeDetailRecord(const DetailRecordSpec& record, bool last);
// A whole answer: the records in order, the last one marked; empty for no records.
std::vector<uint8_t> EncodeLogoDetails(const std::vector<DetailRecordSpec>& records);

// ---- Scale masks ----

struct ScaleMaskSpec {
    int32_t year = 2000;  // 2000..2127
    int32_t month = 1;
    int32_t day = 1;
    uint8_t version1 = 0;
    uint8_t version2 = 0;
    uint32_t number = 0;
    uint8_t base = 13;  // B, the block's ScaleID
    std::array<uint8_t, 2> extra{};
    // Bitmap j (j <= B) over the block's area: 2^(B - j) x 2^(B - j) cells, cell (cx, cy) at
    // index cx + cy x side, rows from the south.
    std::map<int, std::vector<bool>> bitmaps;
};

std::vector<uint8_t> EncodeScaleMask(const ScaleMaskSpec& mask);

// ---- Map data description ----

// RFC 1123 form of a time: "Sat, 19 Dec 2026 05:41:26 GMT".
std::string HttpDate(std::time_t t);

// The description document: a Shift_JIS XML document with MapDataInfo/Last-Modified and
// MapDataInfo/Copyright. copyright is CP932; markup characters in it are escaped.
std::string EncodeMapDataInfo(std::time_t lastModified, const std::string& copyright);

// ---- Batch answers ----

// "Be", the block count and lengths (16-bit little-endian), the blocks, "En". An empty block
// tells that the service has no such tile. At most 65535 blocks of at most 65535 bytes each.
std::vector<uint8_t> EncodeBatchAnswer(const std::vector<std::vector<uint8_t>>& blocks);

}  // namespace vln::mapgen
