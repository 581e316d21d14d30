/*
 * Serialises one map unit into bytes, and can mask the result with a position-dependent XOR.
 * EncodeUnit writes the seeds, group and record counts and record types, then has PutRecord write
 * the bodies in that same order and BlockContent build the trailer blocks. Helpers append to one
 * shared output vector, and the narrowing helpers check a value's range before packing it. Lists
 * inside records carry no count; their last item is flagged with bit 7 of its first byte. A value
 * that does not fit raises EncodeError, so the half-built vector is dropped and the caller gets no
 * partial unit.
 */
#include "tools/mapgen/MapEncoder.h"

#include <string>

namespace vln::mapgen {

using mapfmt::LabelForm;
using mapfmt::LineItem;
using mapfmt::Point;
using mapfmt::PointEncoding;
using mapfmt::Record;
using mapfmt::RecordKind;
using mapfmt::SymbolItem;
using mapfmt::TextItem;
using mapfmt::TrailerBlock;
using mapfmt::Unit;

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw EncodeError(what); }

uint8_t Byte(int32_t v, const char* what) {
    if (v < 0 || v > 255) Refuse(std::string(what) + " outside 0..255: " + std::to_string(v));
    return static_cast<uint8_t>(v);
}
// Stores an even value in one byte by shifting the range up by 128 and halving: -128 becomes 0, 0
// becomes 64, 100 becomes 114 and 382 becomes 255. Odd values are refused because halving would
// lose their low bit; the remainder test also catches negative odd values, whose remainder is -1.
uint8_t HalfByte(int32_t v, const char* what) {
    if (v < -128 || v > 382 || v % 2 != 0)
        Refuse(std::string(what) + " not an even value in -128..382: " + std::to_string(v));
    return static_cast<uint8_t>((v + 128) / 2);
}
// Gives the four-bit two's complement form, so -3 becomes 13 and 7 stays 7. Callers shift the
// result left by 4 when it is the high half of a byte.
uint8_t Nibble(int32_t v, const char* what) {
    if (v < -8 || v > 7) Refuse(std::string(what) + " outside -8..7: " + std::to_string(v));
    return static_cast<uint8_t>(v & 15);
}
// Halving leaves a result of 0..127, so bit 7 stays free. Callers rely on that and OR a flag into
// it (last item, side or shield).
uint8_t HalfCoord(int32_t v, const char* what) {
    if (v < 0 || v > 254 || v % 2 != 0)
        Refuse(std::string(what) + " not an even value in 0..254: " + std::to_string(v));
    return static_cast<uint8_t>(v / 2);
}

// Packs a point into three bytes, 12 bits for each coordinate after adding 512, which makes both
// 0..4095. Point (100, 200) becomes 612 and 712, or 0x264 and 0x2C8, and is written as 0x26 0x42
// 0xC8: the middle byte holds the low four bits of x above the high four bits of y.
void PutWide(std::vector<uint8_t>& out, Point p) {
    if (p.x < -512 || p.x > 3583 || p.y < -512 || p.y > 3583)
        Refuse("wide point outside -512..3583");
    const int32_t x = p.x + 512;
    const int32_t y = p.y + 512;
    out.push_back(static_cast<uint8_t>(x / 16));
    out.push_back(static_cast<uint8_t>((x % 16) << 4 | y / 256));
    out.push_back(static_cast<uint8_t>(y % 256));
}

// Header layout: bit 7 marks the last item, bit 6 the long count, the encoding starts at bit 4,
// and the low four bits hold the count or its high part.
void PutLineItem(std::vector<uint8_t>& out, const LineItem& item, bool last) {
    const auto& pts = item.points;
    if (pts.size() < 2) Refuse("line item with fewer than 2 points");
    // The stored count leaves out the two points each line must have, so 2 points are stored as 0.
    // The short form thus reaches 17 points, the long form 4097.
    const size_t count = pts.size() - 2;
    if (count > 0xFFF) Refuse("line item with more than 4097 points");
    // The flag is not raised automatically; the caller has to set long_count for more than 17
    // points. Without this check the surplus count bits would run into the flag bits of the
    // header.
    if (!item.long_count && count > 15) Refuse("short line item count above 15");
    const uint8_t enc = static_cast<uint8_t>(item.encoding);
    uint8_t h = static_cast<uint8_t>((last ? 0x80 : 0) | (item.long_count ? 0x40 : 0) | enc << 4);
    if (item.long_count) {
        out.push_back(static_cast<uint8_t>(h | count >> 8));
        out.push_back(static_cast<uint8_t>(count & 0xFF));
    } else {
        out.push_back(static_cast<uint8_t>(h | count));
    }
    // The first point is written as full bytes under each encoding, because the delta forms need
    // an absolute start to add to.
    out.push_back(Byte(pts[0].x, "first x"));
    out.push_back(Byte(pts[0].y, "first y"));
    switch (item.encoding) {
        case PointEncoding::Absolute:
            for (size_t i = 1; i < pts.size(); ++i) {
                out.push_back(Byte(pts[i].x, "x"));
                out.push_back(Byte(pts[i].y, "y"));
            }
            break;
        // One byte per further point, dx in the high half and dy in the low half, so each step
        // must lie in -8..7 on both axes. A step of (3, -2) gives 0x3E.
        case PointEncoding::DeltaPairs:
            for (size_t i = 1; i < pts.size(); ++i)
                out.push_back(static_cast<uint8_t>(Nibble(pts[i].x - pts[i - 1].x, "dx") << 4 |
                                                   Nibble(pts[i].y - pts[i - 1].y, "dy")));
            break;
        case PointEncoding::AbsoluteX:
        // One axis is written in full for all further points first; the other axis follows as
        // four-bit steps, two to a byte with the earlier step in the high half.
        case PointEncoding::AbsoluteY: {
            const bool abs_x = item.encoding == PointEncoding::AbsoluteX;
            for (size_t i = 1; i < pts.size(); ++i)
                out.push_back(abs_x ? Byte(pts[i].x, "x") : Byte(pts[i].y, "y"));
            uint8_t pending = 0;
            for (size_t i = 1; i < pts.size(); ++i) {
                const int32_t d = abs_x ? pts[i].y - pts[i - 1].y : pts[i].x - pts[i - 1].x;
                const uint8_t nib = Nibble(d, "nibble delta");
                if ((i - 1) % 2 == 0) {
                    pending = static_cast<uint8_t>(nib << 4);
                    // An odd number of steps leaves a half-filled byte, which is flushed with a
                    // zero low half. Four points have three steps and so take two bytes here.
                    if (i + 1 == pts.size()) out.push_back(pending);
                } else {
                    out.push_back(static_cast<uint8_t>(pending | nib));
                }
            }
            break;
        }
    }
}

void PutText(std::vector<uint8_t>& out, const TextItem& item) {
    out.insert(out.end(), item.text.begin(), item.text.end());
}

// Has to run before the points are indexed or written: the point count is not stored in the
// output, so it must match what the form and text length imply.
void CheckPointCount(const TextItem& item, size_t want) {
    if (item.points.size() != want)
        Refuse("text item needs " + std::to_string(want) + " points, has " +
               std::to_string(item.points.size()));
}

// The caller passes the form derived from the record type, since the item's own form is never
// written; a mismatch would produce bytes laid out differently from what the type announces.
void PutTextItem(std::vector<uint8_t>& out, const TextItem& item, LabelForm form, bool last) {
    if (item.form != form) Refuse("text item form differs from its record type");
    const size_t length = item.text.size();
    if (length < 1 || length > 256) Refuse("text length outside 1..256");
    if (item.font_group > 3) Refuse("font group above 3");
    // Length is stored minus one so that 1..256 fits in eight bits.
    const uint8_t l1 = static_cast<uint8_t>(length - 1);
    const uint8_t gk = static_cast<uint8_t>(item.font_group << 5 | (item.flag_k ? 0x10 : 0));
    // The two-byte header splits the length: 20 bytes in font group 2 without flag_k, not last,
    // store 19 (0x13) as 0x01 0x43. Bits 5 and 6 of the first byte stay clear here.
    if (item.two_byte_header) {
        out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | l1 >> 4));
        out.push_back(static_cast<uint8_t>(gk | (l1 & 15)));
    } else {
        // In the one-byte header the font group sits in bits 5 and 6. Group 0 would leave them
        // clear, just as in the first byte of the two-byte header, and the two forms could not be
        // told apart.
        if (item.font_group == 0) Refuse("font group 0 needs the two-byte header");
        if (length > 16) Refuse("text longer than 16 bytes needs the two-byte header");
        out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | gk | l1));
    }
    const bool k = item.flag_k;
    // One point per two text bytes, used by the forms that place points along the text; an odd
    // length rounds down.
    const size_t half = length / 2;
    switch (form) {
        case LabelForm::HorizontalPoint:
        case LabelForm::VerticalPoint:
            out.push_back(Byte(item.anchor.x, "label x"));
            out.push_back(Byte(item.anchor.y, "label y"));
            PutText(out, item);
            break;
        case LabelForm::HorizontalSymbolLabel:
        case LabelForm::VerticalSymbolLabel:
            // Here y comes before x, because the halved y has a spare top bit for the side flag
            // while x needs its full byte.
            out.push_back(static_cast<uint8_t>((item.side ? 0x80 : 0) |
                                               HalfCoord(item.anchor.y, "symbol y")));
            out.push_back(Byte(item.anchor.x, "symbol x"));
            // flag_k selects the wider offsets, one signed byte each, instead of two four-bit
            // steps sharing a byte.
            if (k) {
                if (item.offset_dx < -128 || item.offset_dx > 127 || item.offset_dy < -128 ||
                    item.offset_dy > 127)
                    Refuse("label offset outside -128..127");
                out.push_back(static_cast<uint8_t>(item.offset_dx & 0xFF));
                out.push_back(static_cast<uint8_t>(item.offset_dy & 0xFF));
            } else {
                out.push_back(static_cast<uint8_t>(Nibble(item.offset_dx, "label dx") << 4 |
                                                   Nibble(item.offset_dy, "label dy")));
            }
            out.push_back(item.symbol);
            PutText(out, item);
            break;
        case LabelForm::Directed:
            // flag_k swaps the anchor and direction code for two points on the half grid, which
            // take four bytes instead of three.
            if (!k) {
                out.push_back(Byte(item.anchor.x, "label x"));
                out.push_back(Byte(item.anchor.y, "label y"));
                out.push_back(item.direction_code);
            } else {
                CheckPointCount(item, 2);
                for (const Point& p : item.points) {
                    out.push_back(HalfByte(p.x, "directed x"));
                    out.push_back(HalfByte(p.y, "directed y"));
                }
            }
            PutText(out, item);
            break;
        case LabelForm::PathText:
            // In this form the text precedes the points.
            PutText(out, item);
            if (!k) {
                // A one-byte text has a half of 0, so the minimum of 1 guarantees that points[0]
                // exists for the lines below.
                CheckPointCount(item, half > 1 ? half : 1);
                out.push_back(HalfByte(item.points[0].x, "path x"));
                out.push_back(HalfByte(item.points[0].y, "path y"));
                for (size_t i = 1; i < item.points.size(); ++i) {
                    const Point& a = item.points[i - 1];
                    const Point& b = item.points[i];
                    // The first point is already known to be even through HalfByte. Keeping the
                    // others even makes each difference divide exactly; a step from 100 to 110 is
                    // stored as 5, and steps may range from -16 to 14.
                    if (b.x % 2 != 0 || b.y % 2 != 0) Refuse("path point off the half grid");
                    out.push_back(static_cast<uint8_t>(Nibble((b.x - a.x) / 2, "path dx") << 4 |
                                                       Nibble((b.y - a.y) / 2, "path dy")));
                }
            } else {
                CheckPointCount(item, half);
                for (const Point& p : item.points) {
                    out.push_back(HalfByte(p.x, "path x"));
                    out.push_back(HalfByte(p.y, "path y"));
                }
            }
            break;
        case LabelForm::WideDirected:
            // The order depends on flag_k: two points before the text without it, one point per
            // two text bytes after the text with it.
            if (!k) {
                CheckPointCount(item, 2);
                PutWide(out, item.points[0]);
                PutWide(out, item.points[1]);
                PutText(out, item);
            } else {
                PutText(out, item);
                CheckPointCount(item, half);
                for (const Point& p : item.points) PutWide(out, p);
            }
            break;
    }
}

// Both halved coordinates lend their top bit to a flag: x tells whether this is the last item, y
// whether shield data follows instead of a single symbol byte.
void PutSymbolItem(std::vector<uint8_t>& out, const SymbolItem& item, bool last) {
    out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | HalfCoord(item.position.x, "x")));
    out.push_back(static_cast<uint8_t>((item.shield ? 0x80 : 0) | HalfCoord(item.position.y, "y")));
    if (!item.shield) {
        out.push_back(item.symbol);
        return;
    }
    if (item.shield_kind > 3) Refuse("shield kind above 3");
    if (item.shield_number > 16383) Refuse("shield number above 16383");
    // Two bits of kind sit above a 14-bit number: kind 2 with number 300 gives 0x81 0x2C. The two
    // checks above keep the fields from overlapping.
    out.push_back(static_cast<uint8_t>(item.shield_kind << 6 | item.shield_number >> 8));
    out.push_back(static_cast<uint8_t>(item.shield_number & 0xFF));
}

// A record with no items cannot be expressed, since its end is known only from the flag on its
// last item. Items of another kind would otherwise be dropped silently, as PutRecord writes just
// the list that matches the record's kind.
template <typename T>
void RequireItems(const std::vector<T>& used, bool others_empty) {
    if (used.empty()) Refuse("record without items");
    if (!others_empty) Refuse("record holds items of another kind");
}

void PutRecord(std::vector<uint8_t>& out, const Record& rec) {
    switch (rec.Kind()) {
        case RecordKind::CasedLine:
        case RecordKind::PlainLine:
        case RecordKind::Area:
            RequireItems(rec.lines, rec.texts.empty() && rec.symbols.empty());
            for (size_t i = 0; i < rec.lines.size(); ++i)
                PutLineItem(out, rec.lines[i], i + 1 == rec.lines.size());
            break;
        case RecordKind::Text: {
            RequireItems(rec.texts, rec.lines.empty() && rec.symbols.empty());
            const auto form = static_cast<LabelForm>(mapfmt::TextForm(rec.type));
            for (size_t i = 0; i < rec.texts.size(); ++i)
                PutTextItem(out, rec.texts[i], form, i + 1 == rec.texts.size());
            break;
        }
        case RecordKind::Symbols:
            RequireItems(rec.symbols, rec.lines.empty() && rec.texts.empty());
            for (size_t i = 0; i < rec.symbols.size(); ++i)
                PutSymbolItem(out, rec.symbols[i], i + 1 == rec.symbols.size());
            break;
    }
}

// Builds only the content; EncodeUnit adds the kind and length in front, as the length is not
// known until the content is complete.
std::vector<uint8_t> BlockContent(const TrailerBlock& block) {
    std::vector<uint8_t> c;
    switch (block.kind) {
        case mapfmt::kBlockVariantSymbols:
        case mapfmt::kBlockFixedSymbols:
            if (block.runs.empty()) Refuse("point-symbol block without runs");
            if (!block.content.empty() || !block.logos.empty())
                Refuse("point-symbol block with other content");
            // The headers of all runs come first, the last one flagged with bit 7, which is why a
            // header may not exceed 0x7F itself. The points follow in the same run order.
            for (size_t i = 0; i < block.runs.size(); ++i) {
                if (block.runs[i].header > 0x7F) Refuse("run header above 0x7F");
                c.push_back(static_cast<uint8_t>(block.runs[i].header |
                                                 (i + 1 == block.runs.size() ? 0x80 : 0)));
            }
            for (const auto& run : block.runs) {
                if (run.points.empty()) Refuse("point-symbol run without points");
                // Each run ends at the point whose first byte has bit 7 set, so y goes first: its
                // halved value has room for the flag.
                for (size_t i = 0; i < run.points.size(); ++i) {
                    c.push_back(static_cast<uint8_t>((i + 1 == run.points.size() ? 0x80 : 0) |
                                                     HalfCoord(run.points[i].y, "run y")));
                    c.push_back(Byte(run.points[i].x, "run x"));
                }
            }
            break;
        case mapfmt::kBlockLogos: {
            if (!block.content.empty() || !block.runs.empty())
                Refuse("logo block with other content");
            const uint16_t w = block.logo_word;
            // The word holds a count in its low 15 bits only if its top bit is set and it is not
            // the reserved kNoLogosWord; in the other cases no entries are allowed. The word
            // itself is written unchanged either way.
            const bool has = (w & 0x8000) != 0 && w != mapfmt::kNoLogosWord;
            if (block.logos.size() != (has ? static_cast<size_t>(w & 0x7FFF) : 0))
                Refuse("logo count word differs from the entries");
            c.push_back(static_cast<uint8_t>(w >> 8));
            c.push_back(static_cast<uint8_t>(w & 0xFF));
            for (const auto& e : block.logos) {
                c.push_back(static_cast<uint8_t>(e.x >> 8));
                c.push_back(static_cast<uint8_t>(e.x & 0xFF));
                c.push_back(static_cast<uint8_t>(e.y >> 8));
                c.push_back(static_cast<uint8_t>(e.y & 0xFF));
                c.push_back(e.large_genre);
                c.push_back(e.small_genre);
            }
            break;
        }
        default:
            if (!block.runs.empty() || !block.logos.empty())
                Refuse("block of another kind with symbol or logo items");
            // Other kinds are carried as raw bytes, copied without any check of their meaning.
            c = block.content;
            break;
    }
    return c;
}

}  // namespace

// Counts and types are gathered at the front, all counts, then all types, then all bodies. The
// three loops must walk groups and records in the same order, because nothing in a body names the
// record it belongs to.
std::vector<uint8_t> EncodeUnit(const Unit& unit) {
    std::vector<uint8_t> out(unit.seeds.begin(), unit.seeds.end());
    if (unit.groups.size() > 255) Refuse("more than 255 data groups");
    out.push_back(static_cast<uint8_t>(unit.groups.size()));
    // A unit without groups ends right after its zero count byte, so a trailer has no place to go.
    if (unit.groups.empty()) {
        if (!unit.trailer.empty() || unit.trailer_end) Refuse("empty unit with a trailer");
        return out;
    }
    for (const auto& g : unit.groups) {
        if (g.records.size() > 255) Refuse("more than 255 records in a group");
        out.push_back(static_cast<uint8_t>(g.records.size()));
    }
    for (const auto& g : unit.groups)
        for (const auto& r : g.records) out.push_back(r.type);
    for (const auto& g : unit.groups)
        for (const auto& r : g.records) PutRecord(out, r);
    for (const auto& block : unit.trailer) {
        // Kind 0 is ruled out because its first byte, 0x00 or 0x80 with the long length, would
        // look like the trailer end byte.
        if (block.kind < 1 || block.kind > 127) Refuse("block kind outside 1..127");
        const std::vector<uint8_t> c = BlockContent(block);
        // The length includes the block's own header, so 10 bytes of content are stored as 12 in
        // the short form and 13 in the long one. The short form therefore holds at most 253 bytes
        // of content.
        const size_t length = c.size() + (block.long_length ? 3 : 2);
        if (block.long_length) {
            if (length > 0xFFFF) Refuse("block longer than 65535 bytes");
            out.push_back(static_cast<uint8_t>(0x80 | block.kind));
            out.push_back(static_cast<uint8_t>(length >> 8));
            out.push_back(static_cast<uint8_t>(length & 0xFF));
        } else {
            if (length > 0xFF) Refuse("block longer than 255 bytes needs the long length");
            out.push_back(block.kind);
            out.push_back(static_cast<uint8_t>(length));
        }
        out.insert(out.end(), c.begin(), c.end());
    }
    // The end byte is optional and written only if the unit carries one. Its low seven bits must
    // be zero, which sets it apart from any block kind.
    if (unit.trailer_end) {
        if ((*unit.trailer_end & 0x7F) != 0) Refuse("trailer end byte other than 0x00 or 0x80");
        out.push_back(*unit.trailer_end);
    }
    return out;
}

// Changes the buffer in place and keeps its length. The key goes on first because the passes take
// their steps from the bytes as they stand after it; a reader must derive the steps from those
// same masked bytes, before removing the key.
void ScrambleMapData(uint8_t* bytes, size_t length) {
    if (bytes == nullptr) return;
    for (size_t i = 0; i < mapfmt::kScrambleKey.size() && i < length; ++i)
        bytes[i] ^= mapfmt::kScrambleKey[i];
    for (size_t k = 0; k < mapfmt::kScramblePasses.size(); ++k) {
        const size_t seed_at = 3 - k;
        // Skips seed positions a short buffer does not have. A k above 3 would wrap seed_at to a
        // huge unsigned value and is skipped here as well.
        if (seed_at >= length) continue;
        const unsigned step =
            bytes[seed_at] % mapfmt::kScramblePasses[k].modulus + mapfmt::kScramblePasses[k].addend;
        // Starting at 4 leaves all the seed bytes untouched, so the steps can still be recomputed
        // from the finished data. With a step of 5 the bytes at 4, 9, 14 and so on are XORed with
        // 5. The table's addend must keep the step above 0, or the loop would not advance.
        for (size_t off = 4; off < length; off += step) bytes[off] ^= static_cast<uint8_t>(step);
    }
}

// Masking has to come last, over the complete unit, since its loops run up to the final length and
// EncodeUnit writes plain values.
std::vector<uint8_t> EncodeScrambledUnit(const Unit& unit) {
    std::vector<uint8_t> bytes = EncodeUnit(unit);
    ScrambleMapData(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace vln::mapgen
