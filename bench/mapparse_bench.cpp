// Parser throughput on dense map data units written by the encoder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "tools/mapgen/MapEncoder.h"

namespace {

using namespace vln::mapfmt;

// A walk whose steps fit in a signed nibble on both axes.
std::vector<Point> Walk(size_t n, int32_t x0, int32_t y0, uint32_t seed) {
    // The walk is fixed by n, the start and the seed, so every run encodes the same bytes. The
    // start must lie in 0 to 255 on both axes, because the turn-back below relies on it.
    std::vector<Point> pts;
    pts.reserve(n);
    Point p{x0, y0};
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        pts.push_back(p);
        s = s * 1103515245u + 12345u;
        // The remainder is 0 to 14, so taking 7 off gives a step of -7 to 7, which a signed nibble
        // holds.
        int32_t dx = static_cast<int32_t>((s >> 16) % 15) - 7;
        int32_t dy = static_cast<int32_t>((s >> 20) % 15) - 7;
        // A step that would leave 0 to 255 is reversed: from x = 3 a step of -5 would reach -2, so
        // the walk goes to 8. Steps are at most 7 long, so the reversed one lands inside.
        if (p.x + dx < 0 || p.x + dx > 255) dx = -dx;
        if (p.y + dy < 0 || p.y + dy > 255) dy = -dy;
        p.x += dx;
        p.y += dy;
    }
    return pts;
}

LineItem Line(PointEncoding enc, std::vector<Point> pts) {
    LineItem item;
    item.encoding = enc;
    // The size has to be read before the move on the next line takes the points away.
    item.long_count = pts.size() > 17;
    item.points = std::move(pts);
    return item;
}

TextItem PointText(uint8_t group, std::string text, Point anchor) {
    TextItem t;
    t.form = LabelForm::HorizontalPoint;
    t.font_group = group;
    // The length test must come before the text is moved. DenseUnit's texts are 5 or 6 bytes long,
    // so there only group 0 sets this flag.
    t.two_byte_header = group == 0 || text.size() > 16;
    t.text = std::move(text);
    t.anchor = anchor;
    return t;
}

// A unit as busy as a city-centre tile: `groups` data groups, each with line, area, text
// and symbol records, and a trailer of point symbols and logos.
Unit DenseUnit(int groups, int lines_per_record) {
    Unit u;
    u.seeds = {0x3C, 0x91, 0x5E, 0x07};
    u.groups.resize(static_cast<size_t>(groups));
    // The seed goes up by one for each line and ring, which gives every walk its own path while
    // the whole unit stays repeatable.
    uint32_t seed = 1;
    const PointEncoding encs[] = {PointEncoding::Absolute, PointEncoding::DeltaPairs};
    for (int g = 0; g < groups; ++g) {
        auto& recs = u.groups[static_cast<size_t>(g)].records;
        for (int r = 0; r < 8; ++r) {
            Record rec;
            // Gives types 0x10 to 0x13 for the first four records and 0x24 to 0x27 for the other
            // four.
            rec.type = static_cast<uint8_t>(r < 4 ? 0x10 + r : 0x20 + r);
            for (int i = 0; i < lines_per_record; ++i) {
                // Lengths run from 4 to 63 points, so both settings of long_count occur. The first
                // line has 4 + 7 = 11 points; the second, with seed 2 and i = 1, has 4 + 15 = 19
                // and takes the long count.
                size_t n = 4 + static_cast<size_t>((seed * 7 + static_cast<uint32_t>(i)) % 60);
                rec.lines.push_back(
                    Line(encs[(i + r) % 2], Walk(n, 20 + i % 200, 30 + r * 20, seed++)));
            }
            recs.push_back(std::move(rec));
        }
        for (int r = 0; r < 4; ++r) {
            Record rec;
            rec.type = static_cast<uint8_t>(0x40 + r);
            for (int i = 0; i < lines_per_record / 2 + 1; ++i) {
                auto ring = Walk(24 + static_cast<size_t>(i % 40), 100, 100, seed++);
                rec.lines.push_back(Line(PointEncoding::DeltaPairs, std::move(ring)));
            }
            recs.push_back(std::move(rec));
        }
        {
            Record rec;
            rec.type = 0x83;
            for (int i = 0; i < 24; ++i)
                rec.texts.push_back(PointText(static_cast<uint8_t>(i % 4),
                                              "\x93\x8c\x8b\x9e" + std::to_string(i),
                                              {(i * 11) % 256, (i * 29) % 256}));
            recs.push_back(std::move(rec));
        }
        {
            Record rec;
            rec.type = 0xF2;
            for (int i = 0; i < 40; ++i) {
                SymbolItem s;
                // The remainder is taken before the mask, which clears the lowest bit: i = 19
                // gives 266 % 255 = 11, then 10.
                s.position = {(i * 14) % 255 & ~1, (i * 38) % 255 & ~1};
                s.shield = i % 3 == 0;
                s.symbol = static_cast<uint8_t>(i);
                s.shield_kind = static_cast<uint8_t>(i % 4);
                s.shield_number = static_cast<uint16_t>(i * 17);
                rec.symbols.push_back(s);
            }
            recs.push_back(std::move(rec));
        }
    }
    TrailerBlock fixed;
    fixed.kind = kBlockFixedSymbols;
    fixed.long_length = true;
    for (int i = 0; i < 20; ++i) {
        // Symbol positions are even.
        std::vector<Point> pts = Walk(6, 50, 50, seed++);
        for (Point& p : pts) {
            p.x &= ~1;
            p.y &= ~1;
        }
        fixed.runs.push_back({static_cast<uint8_t>(i % 32), std::move(pts)});
    }
    TrailerBlock logos;
    logos.kind = kBlockLogos;
    // The low part equals the number of logos the loop below adds.
    logos.logo_word = 0x8000 | 40;
    // The largest x is 39 * 1500 = 58500, which still fits 16 bits; an index of 44 would wrap.
    for (int i = 0; i < 40; ++i)
        logos.logos.push_back({static_cast<uint16_t>(i * 1500), static_cast<uint16_t>(i * 900),
                               static_cast<uint8_t>(i % 9), static_cast<uint8_t>(i % 5)});
    logos.long_length = true;
    // Both blocks are copied here, so their fields must be complete by now.
    u.trailer = {fixed, logos};
    u.trailer_end = 0x80;
    return u;
}

// Parses a descrambled unit; the argument is the number of data groups (about 6.5 KB each).
void BM_ParseUnit(benchmark::State& state) {
    const std::vector<uint8_t> bytes =
        vln::mapgen::EncodeUnit(DenseUnit(static_cast<int>(state.range(0)), 12));
    // Checked once outside the timed loop, so that a unit rejected early cannot pass for a fast
    // parse.
    if (!ParseUnit(bytes).ok()) {
        state.SkipWithError("the dense unit does not parse");
        return;
    }
    for (auto _ : state) {
        ParseResult res = ParseUnit(bytes);
        // Keeps the compiler from dropping the unused result. Its destruction also falls inside
        // the timed iteration.
        benchmark::DoNotOptimize(res);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
    state.counters["unit_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseUnit)->Arg(1)->Arg(4)->Arg(16);

// What a fetched unit goes through: a copy of the wire bytes, descrambled, then parsed.
void BM_DescrambleAndParseUnit(benchmark::State& state) {
    const std::vector<uint8_t> wire =
        vln::mapgen::EncodeScrambledUnit(DenseUnit(static_cast<int>(state.range(0)), 12));
    std::vector<uint8_t> work(wire.size());
    for (auto _ : state) {
        // Descrambling changes the buffer in place, so each iteration needs the wire bytes again.
        // The buffer already has the right size, so this copy does not allocate.
        work.assign(wire.begin(), wire.end());
        DescrambleMapData(work.data(), work.size());
        ParseResult res = ParseUnit(work);
        benchmark::DoNotOptimize(res);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(wire.size()));
    state.counters["unit_bytes"] = static_cast<double>(wire.size());
}
BENCHMARK(BM_DescrambleAndParseUnit)->Arg(4);

// Descrambling alone.
void BM_DescrambleUnit(benchmark::State& state) {
    std::vector<uint8_t> work = vln::mapgen::EncodeScrambledUnit(DenseUnit(4, 12));
    for (auto _ : state) {
        // The buffer is not restored here: each pass works on what the pass before left, and no
        // copy is timed.
        DescrambleMapData(work.data(), work.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(work.size()));
}
// Uses the same four-group unit as the combined benchmark, so the two times can be compared.
BENCHMARK(BM_DescrambleUnit);

}  // namespace
