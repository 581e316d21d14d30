/*
 * Turns the raw bytes of one map data unit into a structured Unit, or into an error with an
 * offset. Scrambled bytes must go through DescrambleMapData first, because the parser takes the
 * header and counts as they stand. ParseUnit then reads the counts and type bytes, and hands one
 * Reader by reference from record to record, so each item starts where the last one stopped. The
 * item readers answer false when bytes run out, and ParseUnit then drops the partly built unit.
 * The fuzzing entry drives the parser and the CMapDataParser walks over the same bytes.
 */
#include "Programs/Applications/VLNMap/format/MapData.h"

#include "Programs/Applications/VLNMap/format/MapDataParser.h"

#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

namespace vln::mapfmt {

// The passes change bytes from offset 4 on, so the four seed bytes keep their values until the key
// is applied. The key must come last because it overwrites those seeds. Scrambling is therefore
// the reverse order: key first, then the passes seeded from the keyed bytes.
void DescrambleMapData(uint8_t* bytes, size_t length) {
    if (bytes == nullptr) return;
    for (size_t k = 0; k < kScramblePasses.size(); ++k) {
        const size_t seed_at = 3 - k;
        // A unit shorter than four bytes lacks some seeds; those passes are skipped and the key
        // still applies to the bytes present.
        if (seed_at >= length) continue;
        // A seed of 16 in the first pass gives 16 % 7 + 3 = 5, so bytes 4, 9, 14 and so on are
        // XORed with 5. The addends are at least 1, which keeps the step from being zero and the
        // loop from never ending.
        const unsigned step =
            bytes[seed_at] % kScramblePasses[k].modulus + kScramblePasses[k].addend;
        for (size_t off = 4; off < length; off += step) bytes[off] ^= static_cast<uint8_t>(step);
    }
    for (size_t i = 0; i < kScrambleKey.size() && i < length; ++i) bytes[i] ^= kScrambleKey[i];
}

// The switch has no default, so a compiler can warn when a new code lacks a text. The final return
// serves values outside the enumeration. The strings are literals and are not to be freed.
const char* ParseErrorText(ParseErrorCode code) {
    switch (code) {
        case ParseErrorCode::None:
            return "no error";
        case ParseErrorCode::NoHeader:
            return "unit shorter than its header";
        case ParseErrorCode::TruncatedCounts:
            return "record counts run past the end";
        case ParseErrorCode::TruncatedTypes:
            return "record type bytes run past the end";
        case ParseErrorCode::TruncatedRecord:
            return "record body runs past the end";
        case ParseErrorCode::TruncatedBlock:
            return "trailer block runs past the end";
        case ParseErrorCode::BadBlockLength:
            return "trailer block length shorter than its header";
        case ParseErrorCode::BlockOverrun:
            return "trailer block items run past its length";
    }
    return "unknown error";
}

std::string ParseError::Describe() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at offset %zu", ParseErrorText(code), offset);
    return buf;
}

// Negating the y difference makes a smaller y count as up. From (0,0) to (0,-10) the angle is 90
// degrees, giving 0 and 1024, and a y scale of 240/255 turns 1024 into 963. The products are cut
// to integers before the scaling, so scaling first could change results. Two equal points give due
// east.
std::pair<int32_t, int32_t> TextDirection(Point a, Point b, int xmul, int xdiv, int ymul,
                                          int ydiv) {
    const double t = std::atan2(-static_cast<double>(b.y - a.y), static_cast<double>(b.x - a.x));
    const auto c = static_cast<int32_t>(std::cos(t) * 1024.0);
    const auto s = static_cast<int32_t>(std::sin(t) * 1024.0);
    return {c * xmul / xdiv, s * ymul / ydiv};
}

namespace {

// The mask lets callers pass a whole byte to get its low half. For 0xF3 the high half gives -1 and
// the low half 3; the range is -8 to 7.
int32_t SignedNibble(unsigned v) {
    v &= 15;
    return v >= 8 ? static_cast<int32_t>(v) - 16 : static_cast<int32_t>(v);
}
// Maps a byte to even coordinates from -128 to 382, so 64 becomes 0.
int32_t HalfGrid(unsigned v) { return 2 * static_cast<int32_t>(v) - 128; }
bool InRange(Point p) {
    return p.x >= kMinCoord && p.x <= kMaxCoord && p.y >= kMinCoord && p.y <= kMaxCoord;
}
// An empty list passes, which the text forms without points rely on.
bool AllInRange(const std::vector<Point>& pts) {
    for (const Point& p : pts)
        if (!InRange(p)) return false;
    return true;
}

// A bounds-checked reader over [pos, end).
class Reader {
public:
    // The bytes are borrowed and must outlive the reader. pos must not exceed end, or left() would
    // wrap to a huge value and Has() would let everything through.
    Reader(const uint8_t* data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}
    size_t pos() const { return pos_; }
    size_t left() const { return end_ - pos_; }
    // Comparing with what is left avoids a sum of position and n that could overflow.
    bool Has(size_t n) const { return n <= left(); }
    // Callers check Has() first.
    uint8_t U8() { return data_[pos_++]; }
    // The high byte comes first: 0x01 0x02 reads as 258.
    uint16_t U16() {
        const uint16_t v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::string Text(size_t n) {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    // Two 12-bit values share three bytes, the middle one split between them. 0x28 0x52 0x30 gives
    // x = 8 * 16 + 5 = 133 and y = 0 * 256 + 48 = 48. Either value can reach 3583, beyond
    // kMaxCoord, so the range check afterwards matters.
    Point WidePoint() {
        const int32_t b0 = U8(), b1 = U8(), b2 = U8();
        return {(b0 - 32) * 16 + (b1 >> 4), ((b1 & 15) - 2) * 256 + b2};
    }

private:
    const uint8_t* data_;
    size_t pos_;
    size_t end_;
};

// Works out the size of the whole item before reading its points, so a single check covers the
// unchecked reads below. Header 0x92 means last item, delta pairs and count 2: five more bytes are
// needed and four points result.
bool ReadLineItem(Reader& r, LineItem& item, bool& last) {
    if (!r.Has(1)) return false;
    const uint8_t h = r.U8();
    last = (h & 0x80) != 0;
    item.long_count = (h & 0x40) != 0;
    item.encoding = static_cast<PointEncoding>((h >> 4) & 3);
    size_t count = h & 15;
    if (item.long_count) {
        if (!r.Has(1)) return false;
        // The long count has 12 bits, so an item can hold up to 4097 points, more than
        // kMaxItemPoints. Such an item is still read in full to keep the position right.
        count = count << 8 | r.U8();
    }
    const size_t further = count + 1;
    size_t need = 2;
    switch (item.encoding) {
        case PointEncoding::Absolute:
            need += 2 * further;
            break;
        case PointEncoding::DeltaPairs:
            need += further;
            break;
        case PointEncoding::AbsoluteX:
        case PointEncoding::AbsoluteY:
            // The deltas are packed two to a byte, and an odd one still takes a whole byte: three
            // further points need 3 + 2 bytes.
            need += further + (further + 1) / 2;
            break;
    }
    if (!r.Has(need)) return false;
    item.points.clear();
    item.points.reserve(count + 2);
    Point p;
    p.x = r.U8();
    p.y = r.U8();
    item.points.push_back(p);
    switch (item.encoding) {
        case PointEncoding::Absolute:
            for (size_t i = 0; i < further; ++i) {
                p.x = r.U8();
                p.y = r.U8();
                item.points.push_back(p);
            }
            break;
        case PointEncoding::DeltaPairs:
            for (size_t i = 0; i < further; ++i) {
                const uint8_t d = r.U8();
                p.x += SignedNibble(d >> 4);
                p.y += SignedNibble(d);
                item.points.push_back(p);
            }
            break;
        case PointEncoding::AbsoluteX:
        case PointEncoding::AbsoluteY: {
            const bool abs_x = item.encoding == PointEncoding::AbsoluteX;
            // All absolute bytes come before the first delta, so they are held here until the
            // deltas are read.
            std::vector<uint8_t> absolute(further);
            for (size_t i = 0; i < further; ++i) absolute[i] = r.U8();
            uint8_t nibbles = 0;
            for (size_t i = 0; i < further; ++i) {
                // A new byte is fetched at even steps; its high half serves that step and its low
                // half the next.
                if (i % 2 == 0) nibbles = r.U8();
                const int32_t d = SignedNibble(i % 2 == 0 ? nibbles >> 4 : nibbles);
                if (abs_x) {
                    p.x = absolute[i];
                    p.y += d;
                } else {
                    p.y = absolute[i];
                    p.x += d;
                }
                item.points.push_back(p);
            }
            break;
        }
    }
    // Too many points or a point out of range is not a parse error: the item is kept and marked,
    // and reading goes on after it.
    item.drawable = item.points.size() <= kMaxItemPoints && AllInRange(item.points);
    return true;
}

// A header with bits 6-5 clear has a second byte, the way to reach font group 0 and texts over 16
// bytes. 0x45 alone means group 2 and length 6, while 0x01 0x2F means group 1 and length 32. Each
// form then checks its full size before reading, and some forms store the text ahead of their
// points.
bool ReadTextItem(Reader& r, LabelForm form, TextItem& item, bool& last) {
    if (!r.Has(1)) return false;
    const uint8_t h0 = r.U8();
    last = (h0 & 0x80) != 0;
    item.form = form;
    size_t length;
    if ((h0 & 0x60) != 0) {
        item.two_byte_header = false;
        item.font_group = (h0 >> 5) & 3;
        item.flag_k = (h0 & 0x10) != 0;
        length = (h0 & 15) + 1;
    } else {
        if (!r.Has(1)) return false;
        const uint8_t h1 = r.U8();
        item.two_byte_header = true;
        item.font_group = (h1 >> 5) & 3;
        item.flag_k = (h1 & 0x10) != 0;
        length = ((h0 & 15) << 4 | (h1 & 15)) + 1;
    }
    const bool k = item.flag_k;
    // Path points go with pairs of text bytes; an odd last byte gets no point.
    const size_t half = length / 2;
    switch (form) {
        case LabelForm::HorizontalPoint:
        case LabelForm::VerticalPoint:
            if (!r.Has(2 + length)) return false;
            item.anchor.x = r.U8();
            item.anchor.y = r.U8();
            item.text = r.Text(length);
            break;
        case LabelForm::HorizontalSymbolLabel:
        case LabelForm::VerticalSymbolLabel: {
            // With K set the offset takes two signed bytes, otherwise one byte of two nibbles. The
            // rest is y, x and symbol.
            if (!r.Has((k ? 5 : 4) + length)) return false;
            const uint8_t b0 = r.U8();
            item.side = (b0 & 0x80) != 0;
            // Bit 7 of this byte is the side flag, so y has seven bits left and is stored halved.
            item.anchor.y = 2 * (b0 & 127);
            item.anchor.x = r.U8();
            if (k) {
                item.offset_dx = static_cast<int8_t>(r.U8());
                item.offset_dy = static_cast<int8_t>(r.U8());
            } else {
                const uint8_t d = r.U8();
                item.offset_dx = SignedNibble(d >> 4);
                item.offset_dy = SignedNibble(d);
            }
            item.symbol = r.U8();
            item.text = r.Text(length);
            break;
        }
        case LabelForm::Directed:
            if (!k) {
                if (!r.Has(3 + length)) return false;
                item.anchor.x = r.U8();
                item.anchor.y = r.U8();
                item.direction_code = r.U8();
            } else {
                if (!r.Has(4 + length)) return false;
                Point a, b;
                a.x = HalfGrid(r.U8());
                a.y = HalfGrid(r.U8());
                b.x = HalfGrid(r.U8());
                b.y = HalfGrid(r.U8());
                item.points = {a, b};
                // Both ends lie on even coordinates, so the halved difference is exact and the
                // anchor is the true midpoint.
                item.anchor = {a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
                std::tie(item.dir_cos, item.dir_sin) = TextDirection(a, b, 320, 255, 240, 255);
            }
            item.text = r.Text(length);
            break;
        case LabelForm::PathText:
            if (!k) {
                // The first point is absolute, so there is one delta fewer than pairs. The test
                // keeps half - 1 from wrapping when the text is a single byte.
                const size_t deltas = half > 1 ? half - 1 : 0;
                if (!r.Has(length + 2 + deltas)) return false;
                item.text = r.Text(length);
                int32_t hx = r.U8();
                int32_t hy = r.U8();
                item.points.push_back({2 * hx - 128, 2 * hy - 128});
                for (size_t i = 0; i < deltas; ++i) {
                    const uint8_t d = r.U8();
                    // The sum runs in stored units and is doubled on output. From a stored 64,
                    // which is 0, a delta of 3 leads to 67, which is 6.
                    hx += SignedNibble(d >> 4);
                    hy += SignedNibble(d);
                    item.points.push_back({2 * hx - 128, 2 * hy - 128});
                }
            } else {
                if (!r.Has(length + 2 * half)) return false;
                item.text = r.Text(length);
                for (size_t i = 0; i < half; ++i) {
                    const int32_t x = HalfGrid(r.U8());
                    item.points.push_back({x, HalfGrid(r.U8())});
                }
            }
            break;
        case LabelForm::WideDirected:
            if (!k) {
                if (!r.Has(6 + length)) return false;
                const Point a = r.WidePoint();
                const Point b = r.WidePoint();
                item.points = {a, b};
                // Here the anchor is the start point, not the midpoint as in the directed form
                // with K set.
                item.anchor = a;
                std::tie(item.dir_cos, item.dir_sin) = TextDirection(a, b, 1, 1, 1, 1);
                item.text = r.Text(length);
            } else {
                if (!r.Has(length + 3 * half)) return false;
                item.text = r.Text(length);
                for (size_t i = 0; i < half; ++i) item.points.push_back(r.WidePoint());
            }
            break;
    }
    // Forms that set no anchor leave it at (0,0), which is in range, so their points alone decide.
    item.drawable = InRange(item.anchor) && AllInRange(item.points) &&
                    !(form == LabelForm::Directed && !k && item.direction_code > kMaxDirectionCode);
    return true;
}

bool ReadSymbolItem(Reader& r, SymbolItem& item, bool& last) {
    if (!r.Has(3)) return false;
    const uint8_t b0 = r.U8();
    const uint8_t b1 = r.U8();
    last = (b0 & 0x80) != 0;
    item.position = {2 * (b0 & 127), 2 * (b1 & 127)};
    item.shield = (b1 & 0x80) != 0;
    const uint8_t b2 = r.U8();
    if (!item.shield) {
        item.symbol = b2;
        return true;
    }
    if (!r.Has(1)) return false;
    item.shield_kind = b2 >> 6;
    // The number has 14 bits: 0x41 0x02 gives kind 1 and number 258.
    item.shield_number = static_cast<uint16_t>((b2 & 63) << 8 | r.U8());
    return true;
}

// The type must be set beforehand, as it selects the item reader. No item count is stored; the
// high bit of an item's first byte marks the last one. A record thus has at least one item, and
// the loop ends because each round consumes bytes or fails.
bool ReadRecord(Reader& r, Record& rec) {
    bool last = false;
    const RecordKind kind = rec.Kind();
    while (!last) {
        switch (kind) {
            case RecordKind::CasedLine:
            case RecordKind::PlainLine:
            case RecordKind::Area: {
                LineItem item;
                if (!ReadLineItem(r, item, last)) return false;
                rec.lines.push_back(std::move(item));
                break;
            }
            case RecordKind::Text: {
                TextItem item;
                if (!ReadTextItem(r, static_cast<LabelForm>(TextForm(rec.type)), item, last))
                    return false;
                rec.texts.push_back(std::move(item));
                break;
            }
            case RecordKind::Symbols: {
                SymbolItem item;
                if (!ReadSymbolItem(r, item, last)) return false;
                rec.symbols.push_back(item);
                break;
            }
        }
    }
    return true;
}

// Reads the items of a kind 2 or 3 block from its content.
bool ReadSymbolRuns(Reader& r, TrailerBlock& block) {
    // The headers of all runs stand together ahead of the points, so they are collected first and
    // then matched with their runs in the same order.
    std::vector<uint8_t> headers;
    for (;;) {
        if (!r.Has(1)) return false;
        const uint8_t h = r.U8();
        headers.push_back(h & 0x7F);
        if (h & 0x80) break;
    }
    for (uint8_t h : headers) {
        SymbolRun run;
        run.header = h;
        for (;;) {
            if (!r.Has(2)) return false;
            const uint8_t b0 = r.U8();
            const uint8_t b1 = r.U8();
            // Here y comes first and is halved to leave room for the end mark, while x is a full
            // byte. 0x8A 0x64 is the point (100, 20) and closes its run.
            run.points.push_back({b1, 2 * (b0 & 127)});
            if (b0 & 0x80) break;
        }
        block.runs.push_back(std::move(run));
    }
    return true;
}

bool ReadLogos(Reader& r, TrailerBlock& block) {
    if (!r.Has(2)) return false;
    block.logo_word = r.U16();
    // kNoLogosWord also has its high bit set and would otherwise read as 32253 entries. Both cases
    // are valid and leave the list empty.
    if ((block.logo_word & 0x8000) == 0 || block.logo_word == kNoLogosWord) return true;
    const size_t count = block.logo_word & 0x7FFF;
    if (!r.Has(count * 6)) return false;
    block.logos.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        LogoEntry e;
        e.x = r.U16();
        e.y = r.U16();
        e.large_genre = r.U8();
        e.small_genre = r.U8();
        block.logos.push_back(e);
    }
    return true;
}

// The unit stays unset, which is what makes ok() answer false.
ParseResult Fail(ParseErrorCode code, size_t offset) {
    ParseResult res;
    res.error = {code, offset};
    return res;
}

}  // namespace

// With two groups of 3 and 1 records, the counts are at offsets 5 and 6, the types at 7 to 10 and
// the first body at 11. The size tests subtract from size after a check that this cannot go below
// zero.
ParseResult ParseUnit(std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (size < 5) return Fail(ParseErrorCode::NoHeader, 0);
    Unit unit;
    for (size_t i = 0; i < 4; ++i) unit.seeds[i] = data[i];
    const size_t n = data[4];
    // A group count of zero ends the unit at once; bytes after it are not looked at.
    if (n == 0) return ParseResult{std::move(unit), {}};
    if (size - 5 < n) return Fail(ParseErrorCode::TruncatedCounts, 5);
    size_t records = 0;
    for (size_t g = 0; g < n; ++g) records += data[5 + g];
    const size_t types_at = 5 + n;
    if (size - types_at < records) return Fail(ParseErrorCode::TruncatedTypes, types_at);

    Reader r(data, types_at + records, size);
    size_t type_index = types_at;
    unit.groups.resize(n);
    for (size_t g = 0; g < n; ++g) {
        const size_t count = data[5 + g];
        unit.groups[g].records.resize(count);
        for (size_t i = 0; i < count; ++i) {
            Record& rec = unit.groups[g].records[i];
            rec.type = data[type_index++];
            // Errors report where the record's body starts, not the byte at which reading stopped.
            const size_t at = r.pos();
            if (!ReadRecord(r, rec)) return Fail(ParseErrorCode::TruncatedRecord, at);
        }
    }

    while (r.left() > 0) {
        const size_t at = r.pos();
        const uint8_t kind_byte = r.U8();
        if ((kind_byte & 0x7F) == 0) {
            unit.trailer_end = kind_byte;
            break;
        }
        TrailerBlock block;
        block.kind = kind_byte & 0x7F;
        block.long_length = (kind_byte & 0x80) != 0;
        // The stored length includes the kind byte and the length field itself: a short block of
        // length 10 has 8 content bytes. A length below the header size would make the subtraction
        // wrap, so it is refused first.
        const size_t header = block.long_length ? 3 : 2;
        if (!r.Has(header - 1)) return Fail(ParseErrorCode::TruncatedBlock, at);
        const size_t length = block.long_length ? r.U16() : r.U8();
        if (length < header) return Fail(ParseErrorCode::BadBlockLength, at);
        const size_t content = length - header;
        if (!r.Has(content)) return Fail(ParseErrorCode::TruncatedBlock, at);
        // The block gets a reader of its own that ends with its content, so a missing end mark
        // cannot run into the next block.
        Reader c(data, r.pos(), r.pos() + content);
        bool ok = true;
        switch (block.kind) {
            case kBlockVariantSymbols:
            case kBlockFixedSymbols:
                ok = ReadSymbolRuns(c, block);
                break;
            case kBlockLogos:
                ok = ReadLogos(c, block);
                break;
            default:
                block.content.assign(data + r.pos(), data + r.pos() + content);
                break;
        }
        if (!ok) return Fail(ParseErrorCode::BlockOverrun, at);
        // Parsing resumes at the declared end of the block, even when its items used fewer bytes.
        Reader skip(data, r.pos() + content, size);
        r = skip;
        unit.trailer.push_back(std::move(block));
    }
    return ParseResult{std::move(unit), {}};
}

namespace {

// Takes every call of the three walks and reads what it is handed, so a walk that hands out
// bytes beyond the unit is caught.
struct FuzzTarget : vlnmap::DrawWalkState {
    unsigned sum = 0;
    void Take(const uint8_t* p, int n) {
        for (int i = 0; i < n; ++i) sum += p[i];
    }
    void TakePoints(const Point* p, size_t n) {
        for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(p[i].x + p[i].y);
    }
    bool SetCasedLineStyle(int, bool) { return true; }
    // Refuses the style in pass 1 and accepts it otherwise, so the walk can meet both answers.
    bool SetPlainLineStyle(int, bool) { return pass != 1; }
    bool SetAreaStyle(int) { return pass != 1; }
    void DrawCasedLine() { TakePoints(points.data(), pointCount); }
    void DrawPlainLine() { TakePoints(points.data(), pointCount); }
    void DrawArea() { TakePoints(points.data(), pointCount); }
    void DrawPointText(const uint8_t* t, int n, int, int, int, bool, int) { Take(t, n); }
    void DrawSymbolLabel(const uint8_t* t, int n, int, int, int, int, bool, int, int, bool, int) {
        Take(t, n);
    }
    void DrawDirectedText(const uint8_t* t, int n, int, int, int, int, int, int) { Take(t, n); }
    void DrawPathText(const uint8_t* t, int n, const Point* p, int count, int, int) {
        Take(t, n);
        TakePoints(p, static_cast<size_t>(count));
    }
    void DrawSymbol(int, int, int) {}
    void DrawShield(int, int, int, int) {}
    void DrawVariantSymbol(int, int, int, int) {}
    void DrawFixedSymbol(int, int) {}
    void DrawLogo(int, int, int, int) {}
    bool TrailerKindEnabled(int) const { return true; }
    void PickText(const vlnmap::TextLabel& l) {
        Take(l.text, l.length);
        TakePoints(l.points, static_cast<size_t>(l.pointCount));
    }
    void TestLogo(int x, int y, int, int) { sum += static_cast<unsigned>(x + y); }
};

// The same target serves all four calls, so state from one walk is carried into the next, and
// twoPass stays set for the searches.
void WalkForFuzzing(const std::vector<uint8_t>& bytes) {
    FuzzTarget t;
    vlnmap::CMapDataParser<FuzzTarget>::Draw(t, bytes.data(), bytes.size());
    t.twoPass = true;
    vlnmap::CMapDataParser<FuzzTarget>::Draw(t, bytes.data(), bytes.size());
    vlnmap::CMapDataParser<FuzzTarget>::PickLabel(t, bytes.data(), bytes.size());
    vlnmap::CMapDataParser<FuzzTarget>::TestLogos(t, bytes.data(), bytes.size());
}

}  // namespace

// The private copy leaves the caller's bytes unchanged, since descrambling works in place. Running
// the raw bytes first lets input reach the parser directly, without having to survive the
// descrambling.
int ParseUnitForFuzzing(const uint8_t* data, size_t size) {
    if (data == nullptr) return 0;
    std::vector<uint8_t> copy(data, data + size);
    (void)ParseUnit(copy);
    WalkForFuzzing(copy);
    DescrambleMapData(copy.data(), copy.size());
    (void)ParseUnit(copy);
    WalkForFuzzing(copy);
    return 0;
}

}  // namespace vln::mapfmt
