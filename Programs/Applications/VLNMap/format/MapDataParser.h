// The walks over a descrambled map data unit: drawing, the nearest-label search and the logo
// search. CMapDataParser<T> decodes items in data order and calls the target's operations; it
// does no drawing itself. The walk is bounded by the unit's length: it stops where a group,
// record or block would run past the end, and leaves out an item that needs more than
// kMaxItemPoints points, a direction code above 179 or a coordinate outside -512..511.
//
// The drawing target T derives from DrawWalkState and provides:
//   bool SetCasedLineStyle(int row, bool variant);  void DrawCasedLine();
//   bool SetPlainLineStyle(int row, bool variant);  void DrawPlainLine();
//   bool SetAreaStyle(int index);                   void DrawArea();
//   void DrawPointText(const uint8_t* text, int length, int x, int y, int cls, bool vertical,
//                      int group);
//   void DrawSymbolLabel(const uint8_t* text, int length, int symbol, int x, int y, int cls,
//                        bool side, int dx, int dy, bool vertical, int group);
//   void DrawDirectedText(const uint8_t* text, int length, int x, int y, int c, int s, int cls,
//                         int group);
//   void DrawPathText(const uint8_t* text, int length, const mapfmt::Point* points, int count,
//                     int cls, int group);
//   void DrawSymbol(int x, int y, int code);  void DrawShield(int number, int kind, int x, int y);
//   void DrawVariantSymbol(int x, int y, int variant, int symbol);  void DrawFixedSymbol(int x, int y);
//   void DrawLogo(int x16, int y16, int large, int small);
//   bool TrailerKindEnabled(int kind);   // kinds 2, 3 and 112
// Points are buffered as tile coordinates in DrawWalkState::points; the target maps them.
//
// The label search target provides void PickText(const TextLabel&); the logo search target
// void TestLogo(int x16, int y16, int large, int small).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Programs/Applications/VLNMap/format/Trig.h"
#include "Programs/Applications/VLNMap/format/MapData.h"

namespace vlnmap {

struct DrawWalkState {
    uint32_t groupMask = 0xFFFFFFFFu;  // bit i enables data group i (modulo 32)
    bool twoPass = false;
    int pass = 0;
    // One kept for closing an area.
    std::array<vln::mapfmt::Point, vln::mapfmt::kMaxItemPoints + 1> points{};
    size_t pointCount = 0;
};

// One decoded text item.
struct TextLabel {
    int form = 0;  // 0..6
    bool k = false;
    int group = 0;  // font group 0..3
    int cls = 0;    // class 0..15
    const uint8_t* text = nullptr;
    int length = 0;
    int x = 0, y = 0;  // anchor (forms 0-4, form 6 without a path)
    bool side = false;
    int dx = 0, dy = 0;  // forms 2 and 3: twice the stored offsets, dy negated
    int symbol = 0;
    int c = 0, s = 0;  // forms 4 and 6 without a path: direction
    const vln::mapfmt::Point* points = nullptr;  // forms 5 and 6 with a path
    int pointCount = 0;
    bool vertical() const { return form == 1 || form == 3; }
    bool path() const { return form == 5 || (form == 6 && k); }
};

namespace detail {

using vln::mapfmt::Point;

inline int32_t Nibble(unsigned v) {
    v &= 15;
    return v >= 8 ? static_cast<int32_t>(v) - 16 : static_cast<int32_t>(v);
}
inline int32_t HalfGrid(unsigned v) { return 2 * static_cast<int32_t>(v) - 128; }
inline bool InRange(int32_t x, int32_t y) {
    return x >= vln::mapfmt::kMinCoord && x <= vln::mapfmt::kMaxCoord &&
           y >= vln::mapfmt::kMinCoord && y <= vln::mapfmt::kMaxCoord;
}
inline Point Wide(const uint8_t* b) {
    return {(static_cast<int32_t>(b[0]) - 32) * 16 + (b[1] >> 4),
            ((b[1] & 15) - 2) * 256 + b[2]};
}

// Size of a line or area item from its header; false when the header runs past the end.
inline bool LineItemSize(const uint8_t* p, size_t left, size_t* size, size_t* count) {
    if (left < 1) return false;
    const uint8_t h = p[0];
    size_t n = h & 15, header = 1;
    if (h & 0x40) {
        if (left < 2) return false;
        n = n << 8 | p[1];
        header = 2;
    }
    const size_t further = n + 1;
    size_t body = 2;
    switch ((h >> 4) & 3) {
        case 0: body += 2 * further; break;
        case 1: body += further; break;
        default: body += further + (further + 1) / 2; break;
    }
    *size = header + body;
    *count = n + 2;
    return true;
}

// Decodes the points of a line or area item (size already checked) into out; false when an
// item holds too many points or a point lies outside the coordinate range.
inline bool DecodeLineItem(const uint8_t* p, Point* out, size_t capacity, size_t* n) {
    const uint8_t h = p[0];
    size_t count = h & 15;
    size_t at = 1;
    if (h & 0x40) count = count << 8 | p[at++];
    const size_t further = count + 1;
    if (further + 1 > capacity) return false;
    Point q{p[at], p[at + 1]};
    at += 2;
    out[0] = q;
    const int enc = (h >> 4) & 3;
    if (enc == 0) {
        for (size_t i = 0; i < further; ++i, at += 2) out[i + 1] = {p[at], p[at + 1]};
    } else if (enc == 1) {
        for (size_t i = 0; i < further; ++i) {
            const uint8_t d = p[at++];
            q.x += Nibble(d >> 4);
            q.y += Nibble(d);
            out[i + 1] = q;
        }
    } else {
        const uint8_t* abs = p + at;
        const uint8_t* nib = abs + further;
        for (size_t i = 0; i < further; ++i) {
            const uint8_t b = nib[i / 2];
            const int32_t d = Nibble(i % 2 == 0 ? b >> 4 : b);
            if (enc == 2) {
                q.x = abs[i];
                q.y += d;
            } else {
                q.y = abs[i];
                q.x += d;
            }
            out[i + 1] = q;
        }
    }
    *n = further + 1;
    for (size_t i = 0; i < *n; ++i)
        if (!InRange(out[i].x, out[i].y)) return false;
    return true;
}

// Reads the header of a text item: its length, group, K and header size.
inline bool TextHeader(const uint8_t* p, size_t left, int* length, int* group, bool* k,
                       size_t* header) {
    if (left < 1) return false;
    const uint8_t h0 = p[0];
    if (h0 & 0x60) {
        *group = (h0 >> 5) & 3;
        *k = (h0 & 0x10) != 0;
        *length = (h0 & 15) + 1;
        *header = 1;
        return true;
    }
    if (left < 2) return false;
    const uint8_t h1 = p[1];
    *group = (h1 >> 5) & 3;
    *k = (h1 & 0x10) != 0;
    *length = ((h0 & 15) << 4 | (h1 & 15)) + 1;
    *header = 2;
    return true;
}

// Body size of a text item of a form.
inline size_t TextBodySize(int form, bool k, int length) {
    const size_t L = static_cast<size_t>(length), half = L / 2;
    switch (form) {
        case 0:
        case 1: return 2 + L;
        case 2:
        case 3: return (k ? 5 : 4) + L;
        case 4: return (k ? 4 : 3) + L;
        case 5: return k ? L + 2 * half : L + 2 + (half > 1 ? half - 1 : 0);
        default: return k ? L + 3 * half : 6 + L;
    }
}

// Decodes a text item whose bytes are all present; false when it is not to be drawn.
inline bool DecodeText(const uint8_t* p, size_t header, int form, TextLabel* t, Point* buffer,
                       size_t capacity) {
    const uint8_t* b = p + header;
    const int L = t->length;
    const size_t half = static_cast<size_t>(L) / 2;
    t->form = form;
    t->points = nullptr;
    t->pointCount = 0;
    switch (form) {
        case 0:
        case 1:
            t->x = b[0];
            t->y = b[1];
            t->text = b + 2;
            return true;
        case 2:
        case 3:
            t->side = (b[0] & 0x80) != 0;
            t->y = 2 * (b[0] & 127);
            t->x = b[1];
            if (t->k) {
                t->dx = 2 * static_cast<int8_t>(b[2]);
                t->dy = -2 * static_cast<int8_t>(b[3]);
                t->symbol = b[4];
                t->text = b + 5;
            } else {
                t->dx = 2 * Nibble(b[2] >> 4);
                t->dy = -2 * Nibble(b[2]);
                t->symbol = b[3];
                t->text = b + 4;
            }
            return true;
        case 4:
            if (!t->k) {
                t->x = b[0];
                t->y = b[1];
                const int a = b[2];
                t->text = b + 3;
                if (a > vln::mapfmt::kMaxDirectionCode) return false;
                t->c = Trig().cos[static_cast<size_t>(2 * a)];
                t->s = -Trig().sin[static_cast<size_t>(2 * a)];
                return true;
            } else {
                const Point a{HalfGrid(b[0]), HalfGrid(b[1])};
                const Point e{HalfGrid(b[2]), HalfGrid(b[3])};
                const int32_t dx = e.x - a.x, dy = e.y - a.y;
                t->x = a.x + dx / 2;
                t->y = a.y + dy / 2;
                const auto cs = vln::mapfmt::TextDirection(a, e, 320, 255, 240, 255);
                t->c = cs.first;
                t->s = cs.second;
                t->text = b + 4;
                return InRange(t->x, t->y);
            }
        case 5: {
            t->text = b;
            const uint8_t* q = b + L;
            const size_t needed = t->k ? half : (half > 1 ? half : 1);
            if (needed > capacity) return false;
            if (!t->k) {
                int32_t hx = q[0], hy = q[1];
                buffer[0] = {2 * hx - 128, 2 * hy - 128};
                const size_t deltas = half > 1 ? half - 1 : 0;
                for (size_t i = 0; i < deltas; ++i) {
                    const uint8_t d = q[2 + i];
                    hx += Nibble(d >> 4);
                    hy += Nibble(d);
                    buffer[i + 1] = {2 * hx - 128, 2 * hy - 128};
                }
                t->pointCount = static_cast<int>(deltas + 1);
            } else {
                for (size_t i = 0; i < half; ++i)
                    buffer[i] = {HalfGrid(q[2 * i]), HalfGrid(q[2 * i + 1])};
                t->pointCount = static_cast<int>(half);
            }
            t->points = buffer;
            for (int i = 0; i < t->pointCount; ++i)
                if (!InRange(buffer[i].x, buffer[i].y)) return false;
            return true;
        }
        default: {
            if (!t->k) {
                const Point a = Wide(b), e = Wide(b + 3);
                t->x = a.x;
                t->y = a.y;
                const auto cs = vln::mapfmt::TextDirection(a, e, 1, 1, 1, 1);
                t->c = cs.first;
                t->s = cs.second;
                t->text = b + 6;
                return InRange(a.x, a.y) && InRange(e.x, e.y);
            }
            t->text = b;
            if (half > capacity) return false;
            for (size_t i = 0; i < half; ++i) buffer[i] = Wide(b + L + 3 * i);
            t->points = buffer;
            t->pointCount = static_cast<int>(half);
            for (int i = 0; i < t->pointCount; ++i)
                if (!InRange(buffer[i].x, buffer[i].y)) return false;
            return true;
        }
    }
}

}  // namespace detail

template <class T>
class CMapDataParser {
public:
    // Walks a unit for drawing (see the header comment for the target's operations).
    static void Draw(T& d, const uint8_t* unit, size_t length) {
        Walk(d, unit, length, Mode::Draw);
    }
    // Every group; each text item goes to PickText.
    static void PickLabel(T& ctx, const uint8_t* unit, size_t length) {
        Walk(ctx, unit, length, Mode::Labels);
    }
    // Every group; each entry of a logo block goes to TestLogo.
    static void TestLogos(T& ctx, const uint8_t* unit, size_t length) {
        Walk(ctx, unit, length, Mode::Logos);
    }

private:
    enum class Mode { Draw, Labels, Logos };
    using Point = vln::mapfmt::Point;

    static bool GroupOn(uint32_t mask, size_t g) { return (mask >> (g % 32)) & 1u; }

    static void Walk(T& t, const uint8_t* u, size_t length, Mode mode) {
        if (u == nullptr || length < 5) return;
        const size_t n = u[4];
        if (n == 0) return;
        if (length - 5 < n) return;
        size_t records = 0;
        for (size_t g = 0; g < n; ++g) records += u[5 + g];
        const size_t typesAt = 5 + n;
        if (length - typesAt < records) return;
        size_t pos = typesAt + records;
        size_t typeIndex = typesAt;
        const uint32_t mask = mode == Mode::Draw ? MaskOf(t) : 0xFFFFFFFFu;
        for (size_t g = 0; g < n; ++g) {
            const size_t count = u[5 + g];
            if (count == 0) continue;
            bool twoPass = false;
            if constexpr (requires { t.twoPass; }) {
                if (mode == Mode::Draw && t.twoPass) {
                    t.pass = 0;
                    twoPass = true;
                }
            }
            const size_t startPos = pos, startType = typeIndex;
            for (int round = 0; round < (twoPass ? 2 : 1); ++round) {
                if (round == 1) {
                    if constexpr (requires { t.pass; }) t.pass = 1;
                    pos = startPos;
                    typeIndex = startType;
                }
                for (size_t r = 0; r < count; ++r) {
                    const uint8_t type = u[typeIndex++];
                    if (!Record(t, u, length, &pos, type, g, GroupOn(mask, g), mode)) return;
                }
            }
        }
        // Trailer blocks.
        size_t block = 0;
        while (pos < length) {
            const uint8_t kindByte = u[pos];
            const int kind = kindByte & 0x7F;
            if (kind == 0) return;
            const size_t header = (kindByte & 0x80) ? 3 : 2;
            if (length - pos < header) return;
            const size_t blockLength = header == 3 ? (size_t{u[pos + 1]} << 8 | u[pos + 2])
                                                   : u[pos + 1];
            if (blockLength < header || length - pos < blockLength) return;
            const size_t contentAt = pos + header, end = pos + blockLength;
            const size_t group = n + block;
            bool process = false;
            if (mode == Mode::Draw) {
                if constexpr (requires { t.TrailerKindEnabled(kind); }) {
                    process = (kind == vln::mapfmt::kBlockVariantSymbols ||
                               kind == vln::mapfmt::kBlockFixedSymbols ||
                               kind == vln::mapfmt::kBlockLogos) &&
                              GroupOn(mask, group) && t.TrailerKindEnabled(kind);
                }
            } else if (mode == Mode::Logos) {
                process = kind == vln::mapfmt::kBlockLogos;
            }
            if (process) Block(t, u, contentAt, end, kind);
            pos = end;
            ++block;
        }
    }

    static uint32_t MaskOf(T& t) {
        if constexpr (requires { t.groupMask; })
            return t.groupMask;
        else
            return 0xFFFFFFFFu;
    }

    // One record; false when it runs past the unit's end.
    static bool Record(T& t, const uint8_t* u, size_t length, size_t* pos, uint8_t type,
                       size_t, bool groupOn, Mode mode) {
        const vln::mapfmt::RecordKind kind = vln::mapfmt::RecordKindOf(type);
        using RK = vln::mapfmt::RecordKind;
        if (kind == RK::CasedLine || kind == RK::PlainLine || kind == RK::Area) {
            bool draw = false;
            if constexpr (requires { t.SetCasedLineStyle(0, false); }) {
                if (mode == Mode::Draw) {
                    const int row = vln::mapfmt::LineStyleRow(type);
                    if (kind == RK::CasedLine)
                        draw = t.SetCasedLineStyle(row, vln::mapfmt::CasedLineWidthVariant(type));
                    else if (kind == RK::PlainLine)
                        draw = t.SetPlainLineStyle(row, vln::mapfmt::PlainLineStyleVariant(type));
                    else
                        draw = t.SetAreaStyle(vln::mapfmt::AreaStyleIndex(type));
                    draw = draw && groupOn;
                }
            }
            for (;;) {
                size_t size = 0, count = 0;
                if (!detail::LineItemSize(u + *pos, length - *pos, &size, &count)) return false;
                if (length - *pos < size) return false;
                const bool last = (u[*pos] & 0x80) != 0;
                if constexpr (requires { t.SetCasedLineStyle(0, false); }) {
                    if (draw) {
                        size_t got = 0;
                        if (detail::DecodeLineItem(u + *pos, t.points.data(),
                                                   vln::mapfmt::kMaxItemPoints, &got)) {
                            t.pointCount = got;
                            if (kind == RK::CasedLine)
                                t.DrawCasedLine();
                            else if (kind == RK::PlainLine)
                                t.DrawPlainLine();
                            else
                                t.DrawArea();
                        }
                    }
                }
                *pos += size;
                if (last) return true;
            }
        }
        if (kind == RK::Text) {
            const int form = vln::mapfmt::TextForm(type);
            bool decode = false;
            if (mode == Mode::Labels) decode = true;
            if constexpr (requires { t.DrawPointText(nullptr, 0, 0, 0, 0, false, 0); }) {
                if (mode == Mode::Draw) decode = t.pass != 1 && groupOn;
            }
            for (;;) {
                int len = 0, group = 0;
                bool k = false;
                size_t header = 0;
                if (!detail::TextHeader(u + *pos, length - *pos, &len, &group, &k, &header))
                    return false;
                const size_t size = header + detail::TextBodySize(form, k, len);
                if (length - *pos < size) return false;
                const bool last = (u[*pos] & 0x80) != 0;
                if (decode) {
                    TextLabel label;
                    label.k = k;
                    label.group = group;
                    label.cls = vln::mapfmt::TextClass(type);
                    label.length = len;
                    if (detail::DecodeText(u + *pos, header, form, &label, PathBuffer(),
                                           kPathCapacity))
                        Text(t, label, mode);
                }
                *pos += size;
                if (last) return true;
            }
        }
        // Symbols.
        bool draw = false;
        if constexpr (requires { t.DrawSymbol(0, 0, 0); }) {
            if (mode == Mode::Draw) draw = t.pass != 1 && groupOn;
        }
        for (;;) {
            if (length - *pos < 3) return false;
            const uint8_t b0 = u[*pos], b1 = u[*pos + 1], b2 = u[*pos + 2];
            const bool shield = (b1 & 0x80) != 0;
            const size_t size = shield ? 4 : 3;
            if (length - *pos < size) return false;
            if constexpr (requires { t.DrawSymbol(0, 0, 0); }) {
                if (draw) {
                    const int x = 2 * (b0 & 127), y = 2 * (b1 & 127);
                    if (shield)
                        t.DrawShield((b2 & 63) << 8 | u[*pos + 3], b2 >> 6, x, y);
                    else
                        t.DrawSymbol(x, y, b2);
                }
            }
            *pos += size;
            if (b0 & 0x80) return true;
        }
    }

    static constexpr size_t kPathCapacity = 128;  // 256 text bytes give at most 128 points
    static Point* PathBuffer() {
        thread_local std::array<Point, kPathCapacity> buffer;
        return buffer.data();
    }

    static void Text(T& t, const TextLabel& l, Mode mode) {
        if (mode == Mode::Labels) {
            if constexpr (requires { t.PickText(l); }) t.PickText(l);
            return;
        }
        if constexpr (requires { t.DrawPointText(nullptr, 0, 0, 0, 0, false, 0); }) {
            switch (l.form) {
                case 0:
                case 1:
                    t.DrawPointText(l.text, l.length, l.x, l.y, l.cls, l.form == 1, l.group);
                    break;
                case 2:
                case 3:
                    t.DrawSymbolLabel(l.text, l.length, l.symbol, l.x, l.y, l.cls, l.side, l.dx,
                                      l.dy, l.form == 3, l.group);
                    break;
                case 4:
                    t.DrawDirectedText(l.text, l.length, l.x, l.y, l.c, l.s, l.cls, l.group);
                    break;
                case 5:
                    t.DrawPathText(l.text, l.length, l.points, l.pointCount, l.cls, l.group);
                    break;
                default:
                    if (l.k)
                        t.DrawPathText(l.text, l.length, l.points, l.pointCount, l.cls, l.group);
                    else
                        t.DrawDirectedText(l.text, l.length, l.x, l.y, l.c, l.s, l.cls, l.group);
                    break;
            }
        }
    }

    // Items of a processed trailer block, bounded by the block.
    static void Block(T& t, const uint8_t* u, size_t pos, size_t end, int kind) {
        if (kind == vln::mapfmt::kBlockLogos) {
            if (end - pos < 2) return;
            const unsigned word = u[pos] << 8 | u[pos + 1];
            pos += 2;
            if ((word & 0x8000) == 0 || word == vln::mapfmt::kNoLogosWord) return;
            const size_t count = word & 0x7FFF;
            for (size_t i = 0; i < count && end - pos >= 6; ++i, pos += 6) {
                const int x16 = u[pos] << 8 | u[pos + 1];
                const int y16 = u[pos + 2] << 8 | u[pos + 3];
                if constexpr (requires { t.DrawLogo(0, 0, 0, 0); })
                    t.DrawLogo(x16, y16, u[pos + 4], u[pos + 5]);
                if constexpr (requires { t.TestLogo(0, 0, 0, 0); })
                    t.TestLogo(x16, y16, u[pos + 4], u[pos + 5]);
            }
            return;
        }
        // Kinds 2 and 3: header bytes up to one with bit 7, then a run of points per header.
        size_t headersAt = pos;
        while (pos < end && !(u[pos] & 0x80)) ++pos;
        if (pos >= end) return;
        const size_t headersEnd = ++pos;
        for (size_t h = headersAt; h < headersEnd; ++h) {
            const uint8_t header = u[h];
            for (;;) {
                if (end - pos < 2) return;
                const uint8_t b0 = u[pos], b1 = u[pos + 1];
                pos += 2;
                if constexpr (requires { t.DrawFixedSymbol(0, 0); }) {
                    const int x = b1, y = 2 * (b0 & 127);
                    if (kind == vln::mapfmt::kBlockVariantSymbols)
                        t.DrawVariantSymbol(x, y, (header >> 5) & 3, header & 31);
                    else
                        t.DrawFixedSymbol(x, y);
                }
                if (b0 & 0x80) break;
            }
        }
    }
};

}  // namespace vlnmap
