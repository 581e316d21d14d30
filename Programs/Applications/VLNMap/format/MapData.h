// Map data units: the byte layout of one tile's vector data, its descrambling and a parser
// that turns a unit into a structured form. Every count, length and offset read from a unit
// is checked against the bytes that are there; a unit that does not hold what its counts
// promise is refused with an error that names the fault and its offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vln::mapfmt {

// Descrambling: four XOR passes seeded from bytes 3, 2, 1 and 0, then the key table over the
// first eleven bytes. The same constants drive the scrambling of the map data we serve.
struct ScramblePass {
    uint8_t modulus;
    uint8_t addend;
};
inline constexpr std::array<ScramblePass, 4> kScramblePasses = {
    ScramblePass{7, 3}, ScramblePass{11, 2}, ScramblePass{5, 4}, ScramblePass{13, 1}};
inline constexpr std::array<uint8_t, 11> kScrambleKey = {0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF0,
                                                         0x64, 0xB1, 0x3D, 0x92, 0x4F};

// Undoes the server's scrambling in place.
void DescrambleMapData(uint8_t* bytes, size_t length);
inline void DescrambleMapData(std::span<uint8_t> bytes) {
    DescrambleMapData(bytes.data(), bytes.size());
}

// Every consumer of decoded coordinates accepts this range on both axes.
inline constexpr int32_t kMinCoord = -512;
inline constexpr int32_t kMaxCoord = 511;
// The drawing point buffer holds 4096 points, one kept for closing an area.
inline constexpr size_t kMaxItemPoints = 4095;
// Direction codes of directed text step by two degrees.
inline constexpr uint8_t kMaxDirectionCode = 179;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

enum class RecordKind { CasedLine, PlainLine, Area, Text, Symbols };

constexpr RecordKind RecordKindOf(uint8_t type) {
    if (type < 0x20) return RecordKind::CasedLine;
    if (type < 0x40) return RecordKind::PlainLine;
    if (type < 0x80) return RecordKind::Area;
    if (type < 0xF0) return RecordKind::Text;
    return RecordKind::Symbols;
}
// Lines: style row; cased lines pick the width variant with bit 4, plain lines the style
// variant with bit 3.
constexpr int LineStyleRow(uint8_t type) { return type & 7; }
constexpr bool CasedLineWidthVariant(uint8_t type) { return (type & 0x10) != 0; }
constexpr bool PlainLineStyleVariant(uint8_t type) { return (type & 0x08) != 0; }
constexpr int AreaStyleIndex(uint8_t type) { return type & 0x3F; }
constexpr int TextClass(uint8_t type) { return type & 0x0F; }
constexpr int TextForm(uint8_t type) { return (type >> 4) & 7; }

// Point encodings of a line or area item (bits 5-4 of its header).
enum class PointEncoding : uint8_t {
    Absolute = 0,    // absolute byte pairs
    DeltaPairs = 1,  // one byte per point: signed dx nibble, signed dy nibble
    AbsoluteX = 2,   // absolute x bytes, then signed dy nibbles
    AbsoluteY = 3,   // absolute y bytes, then signed dx nibbles
};

// One polyline or one ring.
struct LineItem {
    PointEncoding encoding = PointEncoding::Absolute;
    bool long_count = false;
    std::vector<Point> points;  // count + 2 points
    bool drawable = true;       // false: too many points or a point out of range
    bool operator==(const LineItem&) const = default;
};

// Text forms (type bits 6-4 of a text record).
enum class LabelForm : uint8_t {
    HorizontalPoint = 0,
    VerticalPoint = 1,
    HorizontalSymbolLabel = 2,
    VerticalSymbolLabel = 3,
    Directed = 4,
    PathText = 5,
    WideDirected = 6,
};

struct TextItem {
    LabelForm form = LabelForm::HorizontalPoint;
    uint8_t font_group = 0;  // 0..3
    bool flag_k = false;
    bool two_byte_header = false;  // H1 present (font group bits of H0 were 0)
    std::string text;              // Shift_JIS bytes, 1..256
    Point anchor;                  // forms 0-4 and form 6 with K clear
    // Forms 2 and 3: side flag, label offset as stored (signed nibbles or signed bytes; the
    // label sits (2dx, -2dy) tenths of the font's line height from the symbol) and symbol code.
    bool side = false;
    int32_t offset_dx = 0;
    int32_t offset_dy = 0;
    uint8_t symbol = 0;
    // Form 4 with K clear: direction 2 x code degrees counter-clockwise from east.
    uint8_t direction_code = 0;
    // Form 4 with K set and form 6 with K clear: start and end point; forms 5 and 6 with K
    // set: the path, one point per two text bytes.
    std::vector<Point> points;
    // Direction handed to the drawer for form 4 with K set and form 6 with K clear.
    int32_t dir_cos = 0;
    int32_t dir_sin = 0;
    bool drawable = true;  // false: direction code or a point out of range
    bool operator==(const TextItem&) const = default;
};

struct SymbolItem {
    Point position;  // even coordinates 0..254
    bool shield = false;
    uint8_t symbol = 0;          // plain symbol code
    uint8_t shield_kind = 0;     // 0..3
    uint16_t shield_number = 0;  // 0..16383
    bool operator==(const SymbolItem&) const = default;
};

// One record: its type byte and its items, in the list that its kind uses.
struct Record {
    uint8_t type = 0;
    std::vector<LineItem> lines;      // cased lines, plain lines, areas
    std::vector<TextItem> texts;      // text labels
    std::vector<SymbolItem> symbols;  // symbols
    RecordKind Kind() const { return RecordKindOf(type); }
    bool operator==(const Record&) const = default;
};

struct DataGroup {
    std::vector<Record> records;
    bool operator==(const DataGroup&) const = default;
};

// A run of points after a header byte of a point-symbol block (kinds 2 and 3).
struct SymbolRun {
    uint8_t header = 0;  // kind 2: bits 6-5 colour variant, bits 4-0 symbol
    std::vector<Point> points;
    int ColourVariant() const { return (header >> 5) & 3; }
    int Symbol() const { return header & 31; }
    bool operator==(const SymbolRun&) const = default;
};

struct LogoEntry {
    uint16_t x = 0;  // position units east of the tile's south-west corner
    uint16_t y = 0;  // position units north of it
    uint8_t large_genre = 0;
    uint8_t small_genre = 0;
    bool operator==(const LogoEntry&) const = default;
};

inline constexpr uint8_t kBlockVariantSymbols = 2;
inline constexpr uint8_t kBlockFixedSymbols = 3;
inline constexpr uint8_t kBlockLogos = 112;
inline constexpr uint16_t kNoLogosWord = 0xFDFD;

struct TrailerBlock {
    uint8_t kind = 0;  // 1..127
    bool long_length = false;
    std::vector<SymbolRun> runs;   // kinds 2 and 3
    uint16_t logo_word = 0;        // kind 112
    std::vector<LogoEntry> logos;  // kind 112
    std::vector<uint8_t> content;  // other kinds: the content as it stands
    bool operator==(const TrailerBlock&) const = default;
};

struct Unit {
    std::array<uint8_t, 4> seeds{};
    std::vector<DataGroup> groups;  // empty: an empty unit
    std::vector<TrailerBlock> trailer;
    // The kind byte (0x00 or 0x80) that closed the trailer, when one did.
    std::optional<uint8_t> trailer_end;
    bool Empty() const { return groups.empty(); }
    // Trailer block i belongs to data group n + i for the draw masks.
    size_t BlockGroup(size_t block) const { return groups.size() + block; }
    bool operator==(const Unit&) const = default;
};

enum class ParseErrorCode {
    None,
    NoHeader,         // fewer than 5 bytes
    TruncatedCounts,  // the record counts run past the end
    TruncatedTypes,   // the type bytes run past the end
    TruncatedRecord,  // a record body runs past the end
    TruncatedBlock,   // a trailer block header or content runs past the end
    BadBlockLength,   // a block length shorter than its own header
    BlockOverrun,     // the items of a block run past its length
};

const char* ParseErrorText(ParseErrorCode code);

struct ParseError {
    ParseErrorCode code = ParseErrorCode::None;
    size_t offset = 0;  // where the faulty field starts
    std::string Describe() const;
};

struct ParseResult {
    std::optional<Unit> unit;
    ParseError error;
    bool ok() const { return unit.has_value(); }
};

// Parses a descrambled unit.
ParseResult ParseUnit(std::span<const uint8_t> bytes);

// Direction of a text running from a to b: (cos t x 1024 x xmul / xdiv, sin t x 1024 x ymul /
// ydiv) with t = atan2(-(b.y - a.y), b.x - a.x), truncated to integers.
std::pair<int32_t, int32_t> TextDirection(Point a, Point b, int xmul, int xdiv, int ymul, int ydiv);

// Entry for fuzzing: parses and walks (the draw walk in one and two passes, the label and logo
// searches) a copy of the bytes as they stand and again descrambled; always answers 0.
int ParseUnitForFuzzing(const uint8_t* data, size_t size);

}  // namespace vln::mapfmt
