#include "tools/mapgen/MapAnswers.h"

#include <cstdio>

namespace vln::mapgen {

namespace {

[[noreturn]] void Refuse(const std::string& what) { throw EncodeError(what); }

// Code after a call relies on the condition: the narrowing casts in the encoders would otherwise
// drop high bits silently and write a different value.
void Require(bool ok, const char* what) {
    if (!ok) Refuse(what);
}

// Writes the low 16 bits, high byte first; callers check the range beforehand.
void PutBig16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Low byte first, used for the count and lengths of the batch answer. Callers keep v at or below
// 0xFFFF.
void PutLittle16(std::vector<uint8_t>& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutBytes(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Year, month and day in the two-byte form of place-name and scale-mask blocks.
void PutDate(std::vector<uint8_t>& out, int32_t year, int32_t month, int32_t day) {
    // The year is stored as an offset from 2000 in seven bits, which gives the upper limit of
    // 2127.
    Require(year >= 2000 && year <= 2127, "year outside 2000..2127");
    Require(month >= 1 && month <= 12, "month outside 1..12");
    Require(day >= 1 && day <= 31, "day outside 1..31");
    // The four bits of the month straddle the two bytes: its top bit ends the first, its lower
    // three start the second, above five bits of day. 15 October 2024 becomes 0x31 0x4F.
    out.push_back(static_cast<uint8_t>((year - 2000) << 1 | (month >> 3 & 1)));
    out.push_back(static_cast<uint8_t>((month & 7) << 5 | day));
}

// A point takes two, three or four bytes for encoding 0, 1 or 2. The default branch stands for 2,
// since EncodeLandNameBlock refuses larger values before it gets here.
void PutLandPoint(std::vector<uint8_t>& out, const LandPoint& p, int32_t encoding) {
    switch (encoding) {
        case 0:
            Require(p.x >= 0 && p.x <= 255 && p.y >= 0 && p.y <= 255,
                    "place-name point outside 0..255");
            out.push_back(static_cast<uint8_t>(p.x));
            out.push_back(static_cast<uint8_t>(p.y));
            break;
        case 1:
            Require(p.x >= 0 && p.x <= 4095 && p.y >= 0 && p.y <= 4095,
                    "place-name point outside 0..4095");
            // Two 12-bit coordinates share three bytes, the middle one holding the low four bits
            // of x and the high four of y: x 0x123 and y 0x456 give 12 34 56.
            out.push_back(static_cast<uint8_t>(p.x >> 4));
            out.push_back(static_cast<uint8_t>((p.x & 15) << 4 | p.y >> 8));
            out.push_back(static_cast<uint8_t>(p.y & 0xFF));
            break;
        default:
            Require(p.x >= 0 && p.x <= 65535 && p.y >= 0 && p.y <= 65535,
                    "place-name point outside 0..65535");
            PutBig16(out, static_cast<uint32_t>(p.x));
            PutBig16(out, static_cast<uint32_t>(p.y));
            break;
    }
}

// Writes the reference count, the packed references, then the code and text that the name encoding
// calls for. The top bit of the first byte marks the last name of a section, because no count of
// names is written.
void PutLandName(std::vector<uint8_t>& out, const LandNameSpec& name, int32_t encoding, bool last) {
    Require(!name.refs.empty(), "place name without piece references");
    const size_t k = name.refs.size() - 1;
    Require(k <= 31 + 255, "place name with more than 287 references");
    // The count is stored less one. Up to 31 it fits the low five bits; beyond that, 0x20 is set,
    // the five bits are all ones and a second byte holds the rest. 33 references that are not the
    // last name give 0x3F 0x01.
    if (k <= 31) {
        out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | k));
    } else {
        out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | 0x20 | 31));
        out.push_back(static_cast<uint8_t>(k - 31));
    }
    for (const LandRef& r : name.refs)
        Require(r.piece >= 0 && r.piece <= 2047, "piece reference outside 0..2047");
    // References go in pairs of 12 bits each, a reverse flag above an 11-bit piece index, so two
    // take three bytes. Piece 5 reversed followed by piece 0x123 gives 80 51 23. An odd last
    // reference is paired with a default LandRef, which the count written before tells apart from
    // a real one.
    for (size_t i = 0; i < name.refs.size(); i += 2) {
        const LandRef& a = name.refs[i];
        const bool pair = i + 1 < name.refs.size();
        const LandRef b = pair ? name.refs[i + 1] : LandRef{};
        out.push_back(static_cast<uint8_t>((a.reverse ? 0x80 : 0) | (a.piece >> 4)));
        out.push_back(
            static_cast<uint8_t>((a.piece & 15) << 4 | (b.reverse ? 0x08 : 0) | (b.piece >> 8)));
        out.push_back(static_cast<uint8_t>(b.piece & 0xFF));
    }
    if (encoding == 3) {
        // A code or text here has no place in the output, so it is refused instead of being
        // dropped unnoticed.
        Require(name.text.empty() && name.code == 0, "name encoding 3 carries no code or text");
        return;
    }
    Require(!name.text.empty() && name.text.size() <= 128, "place name text outside 1..128 bytes");
    switch (encoding) {
        case 0:
            Require(name.code == 0, "name encoding 0 carries no code");
            break;
        case 1:
            Require(name.code >= 0 && name.code <= 63, "prefecture code outside 0..63");
            out.push_back(static_cast<uint8_t>(name.code));
            break;
        default:
            Require(name.code >= 0 && name.code <= 65535, "prefecture code outside 0..65535");
            PutBig16(out, static_cast<uint32_t>(name.code));
            break;
    }
    // The length is stored less one, which the check for an empty text above makes possible; 128
    // bytes are written as 127.
    out.push_back(static_cast<uint8_t>(name.text.size() - 1));
    PutBytes(out, name.text);
}

}  // namespace

std::vector<uint8_t> EncodeLandNameBlock(const LandBlockSpec& block) {
    std::vector<uint8_t> out;
    PutDate(out, block.year, block.month, block.day);
    Require(block.hour >= 0 && block.hour <= 23, "hour outside 0..23");
    Require(block.minute >= 0 && block.minute <= 59, "minute outside 0..59");
    Require(block.point_encoding >= 0 && block.point_encoding <= 2, "point encoding outside 0..2");
    Require(block.name_encoding >= 0 && block.name_encoding <= 3, "name encoding outside 0..3");
    Require(!block.sections.empty(), "place-name block without sections");
    out.push_back(static_cast<uint8_t>(block.hour));
    out.push_back(static_cast<uint8_t>(block.minute));
    // Point encoding sits in bits 4 and 5, name encoding in bits 2 and 3: 1 and 2 give 0x18.
    out.push_back(static_cast<uint8_t>(block.point_encoding << 4 | block.name_encoding << 2));
    for (size_t s = 0; s < block.sections.size(); ++s) {
        const LandSectionSpec& section = block.sections[s];
        Require(!section.pieces.empty(), "section without pieces");
        Require(!section.names.empty(), "section without names");
        // 2048 pieces have indexes up to 2047, the highest that a reference in PutLandName can
        // hold.
        Require(section.pieces.size() <= 2048, "section with more than 2048 pieces");
        // Sections, pieces and names are ended by a top bit on the last one, not by counts. An
        // empty list would have no element to carry that bit, hence the checks above.
        out.push_back(s + 1 == block.sections.size() ? 0x80 : 0x00);
        for (size_t i = 0; i < section.pieces.size(); ++i) {
            const LandPieceSpec& piece = section.pieces[i];
            Require(piece.points.size() >= 2, "piece with fewer than 2 points");
            // A piece has at least two points, so the count is stored less two. Up to 15 it takes
            // one byte; above that, or when long_count asks for it, 0x40 is set and twelve bits
            // spread over two bytes. A last piece of 20 points starts with 0xC0 0x12.
            const size_t count = piece.points.size() - 2;
            Require(count <= 0xFFF, "piece with more than 4097 points");
            const bool last = i + 1 == section.pieces.size();
            const bool longCount = piece.long_count || count > 15;
            if (longCount) {
                out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | 0x40 | count >> 8));
                out.push_back(static_cast<uint8_t>(count & 0xFF));
            } else {
                out.push_back(static_cast<uint8_t>((last ? 0x80 : 0) | count));
            }
            for (const LandPoint& p : piece.points) PutLandPoint(out, p, block.point_encoding);
        }
        for (size_t i = 0; i < section.names.size(); ++i)
            PutLandName(out, section.names[i], block.name_encoding, i + 1 == section.names.size());
    }
    return out;
}

// Run-length coding with 0x80 as the marker: marker, length, value for a run, and marker, 0 for a
// single pixel of value 0x80. Pixels 5 5 5 5 7 0x80 become 80 04 05 07 80 00. The length is one
// byte, so 300 equal pixels become runs of 255 and 45.
std::vector<uint8_t> EncodeLogoRuns(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pixels.size();) {
        const uint8_t v = pixels[i];
        size_t n = 1;
        while (i + n < pixels.size() && pixels[i + n] == v && n < 255) ++n;
        // A run costs three bytes, so two ordinary pixels stay literal. Two pixels of 0x80 would
        // cost four bytes when escaped one by one, so they already go as a run.
        if (n >= 3 || (v == 0x80 && n >= 2)) {
            out.push_back(0x80);
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(v);
        } else {
            // A pair that was counted but not worth a run is written one pixel at a time, so the
            // loop must advance by one only.
            n = 1;
            out.push_back(v);
            if (v == 0x80) out.push_back(0x00);
        }
        i += n;
    }
    return out;
}

std::vector<uint8_t> EncodeLogoTable(const LogoTableSpec& table) {
    Require(!table.genres.empty() && table.genres.size() <= 255, "large genres outside 1..255");
    Require(table.default_width != 0 && table.default_height != 0, "default logo size of 0");
    Require(!table.palette.empty() && table.palette.size() <= 255,
            "palette outside 1..255 colours");
    std::vector<uint8_t> out(table.lead.begin(), table.lead.end());
    out.push_back(static_cast<uint8_t>(table.genres.size()));
    out.push_back(table.default_width);
    out.push_back(table.default_height);
    out.push_back(static_cast<uint8_t>(table.palette.size()));
    for (const Rgb& c : table.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    for (const LogoGenreSpec& genre : table.genres) {
        Require(!genre.logos.empty() && genre.logos.size() <= 255, "small genres outside 1..255");
        Require(genre.name.size() <= 255 && genre.text.size() <= 255,
                "large genre text longer than 255 bytes");
        out.push_back(genre.code);
        out.push_back(static_cast<uint8_t>(genre.logos.size()));
        out.push_back(static_cast<uint8_t>(genre.name.size()));
        out.push_back(static_cast<uint8_t>(genre.text.size()));
        PutBytes(out, genre.name);
        PutBytes(out, genre.text);
        for (const LogoSpec& logo : genre.logos) {
            Require(logo.name.size() <= 63 && logo.text.size() <= 63,
                    "small genre text longer than 63 bytes");
            // A logo without its own size takes the table's. The pixel count must match either
            // way, as no length of the coded runs is written.
            const uint8_t w = logo.own_size ? logo.width : table.default_width;
            const uint8_t h = logo.own_size ? logo.height : table.default_height;
            Require(w != 0 && h != 0, "logo size of 0");
            Require(logo.pixels.size() == size_t{w} * h, "logo pixels differ from its size");
            const size_t nameLength = logo.name.size();
            out.push_back(logo.code);
            // The six-bit name length is split: its upper four bits go beside the own-size flag,
            // its lower two above the six-bit text length. Name 10, text 5 and an own size give
            // 0x22 0x85.
            out.push_back(static_cast<uint8_t>((logo.own_size ? 0x20 : 0) | nameLength >> 2));
            out.push_back(static_cast<uint8_t>((nameLength & 3) << 6 | logo.text.size()));
            if (logo.own_size) {
                out.push_back(w);
                out.push_back(h);
            }
            PutBytes(out, logo.name);
            PutBytes(out, logo.text);
            const std::vector<uint8_t> runs = EncodeLogoRuns(logo.pixels);
            out.insert(out.end(), runs.begin(), runs.end());
        }
    }
    // The 256 symbol flags close the table as 32 bytes, the lowest index in the highest bit: flag
    // 10 is 0x20 in the second byte.
    for (int j = 0; j < 32; ++j) {
        uint8_t b = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (table.symbol_flags[static_cast<size_t>(j * 8 + bit)]) b |= 0x80 >> bit;
        out.push_back(b);
    }
    return out;
}

std::vector<uint8_t> EncodeDetailRecord(const DetailRecordSpec& record, bool last) {
    std::vector<uint8_t> out;
    out.push_back(last ? 1 : 0);
    out.insert(out.end(), record.reserved.begin(), record.reserved.end());
    out.push_back(record.large);
    out.push_back(record.small);
    for (const DetailField& f : record.fields) {
        // Type 0 would read as the zero byte that ends the fields, and the top bit is needed to
        // mark a two-byte length, which leaves 1 to 127.
        Require(f.type >= 1 && f.type <= 127, "detail field type outside 1..127");
        const bool longLength = f.long_length || f.text.size() > 255;
        Require(f.text.size() <= 65535, "detail text longer than 65535 bytes");
        // A type 5 field of 300 bytes starts with 85 01 2C.
        if (longLength) {
            out.push_back(static_cast<uint8_t>(0x80 | f.type));
            PutBig16(out, static_cast<uint32_t>(f.text.size()));
        } else {
            out.push_back(f.type);
            out.push_back(static_cast<uint8_t>(f.text.size()));
        }
        PutBytes(out, f.text);
    }
    out.push_back(0);
    return out;
}

// Only the final record is flagged as last; an empty list gives an empty result.
std::vector<uint8_t> EncodeLogoDetails(const std::vector<DetailRecordSpec>& records) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::vector<uint8_t> r = EncodeDetailRecord(records[i], i + 1 == records.size());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<uint8_t> EncodeScaleMask(const ScaleMaskSpec& mask) {
    std::vector<uint8_t> out;
    PutDate(out, mask.year, mask.month, mask.day);
    out.push_back(mask.version1);
    out.push_back(mask.version2);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(mask.number >> shift));
    // The limit also keeps every bitmap index below 32, so each has its own bit in the presence
    // word.
    Require(mask.base <= 31, "scale-mask base above 31");
    out.push_back(mask.base);
    out.insert(out.end(), mask.extra.begin(), mask.extra.end());
    uint32_t presence = 0;
    for (const auto& [j, cells] : mask.bitmaps) {
        Require(j >= 0 && j <= mask.base, "bitmap outside 0..base");
        Require(mask.base - j <= 12, "bitmap side above 4096");
        // Each step up in j halves the side: with base 5, bitmap 3 has a side of 4 and needs 16
        // cells.
        const size_t side = size_t{1} << (mask.base - j);
        Require(cells.size() == side * side, "bitmap cells differ from its side");
        presence |= uint32_t{1} << j;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(presence >> shift));
    // The presence word has to come first, so the loop above checks all bitmaps before this one
    // writes them, in the reverse of the container's order.
    for (auto it = mask.bitmaps.rbegin(); it != mask.bitmaps.rend(); ++it) {
        const std::vector<bool>& cells = it->second;
        // Each bitmap is padded with zero bits to whole 32-bit words, so a single cell still takes
        // four bytes. The first cell is the highest bit.
        std::vector<uint8_t> bits((cells.size() + 31) / 32 * 4, 0);
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i]) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

// Day and month names come from fixed tables, so the locale cannot change them. Time 0 gives "Thu,
// 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) Refuse("time outside the calendar");
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

std::string EncodeMapDataInfo(std::time_t lastModified, const std::string& copyright) {
    std::string escaped;
    for (const char c : copyright) {
        // Where char is signed, the bytes of Japanese characters are negative and would be taken
        // for control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n') Refuse("control character in the copyright text");
        // '&', '<' and '>' are below 0x40 and so never the trail byte of a CP932 character.
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<MapDataInfo>\r\n<Last-Modified>" +
           HttpDate(lastModified) + "</Last-Modified>\r\n<Copyright>" + escaped +
           "</Copyright>\r\n</MapDataInfo>\r\n";
}

// Between the marks "Be" and "En" stand the block count, all the lengths, then all the data.
// Blocks of 3 and 258 bytes start the answer with 42 65 02 00 03 00 02 01. An empty block keeps
// its place with length 0.
std::vector<uint8_t> EncodeBatchAnswer(const std::vector<std::vector<uint8_t>>& blocks) {
    Require(blocks.size() <= 0xFFFF, "more than 65535 batch blocks");
    std::vector<uint8_t> out = {'B', 'e'};
    PutLittle16(out, blocks.size());
    for (const auto& b : blocks) {
        Require(b.size() <= 0xFFFF, "batch block longer than 65535 bytes");
        PutLittle16(out, b.size());
    }
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    out.push_back('E');
    out.push_back('n');
    return out;
}

}  // namespace vln::mapgen
