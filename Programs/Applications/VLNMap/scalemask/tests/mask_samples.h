// Test support: builds scale-mask blocks as the map server sends them.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMap/scalemask/ScaleMask.h"

namespace vlnmap::testing {

// A block of level base with the given bitmaps, each listed with the cells that are set.
struct MaskBitmapSpec {
    // Must be 0 to 31 and not above the block's level, because it is used as a shift count and to
    // work out the side.
    int32_t scale;
    // Pairs of column and row, counted from the south-west cell; each must lie inside the bitmap's
    // side.
    std::set<std::pair<int32_t, int32_t>> cells;
};

// Writes the header and then the bitmaps in the layout ParseScaleMaskBlock reads. The version and
// number bytes all differ, so a parser that swaps two of them is noticed.
inline std::vector<uint8_t> EncodeMaskBlock(int32_t base, const std::vector<MaskBitmapSpec>& maps,
                                            int32_t year = 2026, int32_t month = 11,
                                            int32_t day = 19) {
    uint32_t presence = 0;
    for (const MaskBitmapSpec& m : maps) presence |= 1u << m.scale;
    const int32_t y = year - 2000;
    std::vector<uint8_t> out = {static_cast<uint8_t>((y << 1) | ((month >> 3) & 1)),
                                static_cast<uint8_t>(((month & 7) << 5) | (day & 0x1F)),
                                7,
                                9,
                                0x01,
                                0x02,
                                0x03,
                                0x04,
                                static_cast<uint8_t>(base),
                                0xAB,
                                0xCD,
                                static_cast<uint8_t>(presence >> 24),
                                static_cast<uint8_t>(presence >> 16),
                                static_cast<uint8_t>(presence >> 8),
                                static_cast<uint8_t>(presence)};
    for (int32_t j = 31; j >= 0; --j) {
        if ((presence & (1u << j)) == 0) continue;
        const MaskBitmapSpec* spec = nullptr;
        for (const MaskBitmapSpec& m : maps) {
            // A ScaleID listed twice has one presence bit and one bitmap, and the later entry
            // wins.
            if (m.scale == j) spec = &m;
        }
        const uint64_t side = uint64_t{1} << (base - j);
        std::vector<uint8_t> bits(MaskBitmapBytes(side), 0);
        for (const auto& [cx, cy] : spec->cells) {
            const uint64_t n = static_cast<uint64_t>(cx) + static_cast<uint64_t>(cy) * side;
            // With side 64, cell (30, 45) is bit 30 + 45 * 64 = 2910: byte 363, mask 0x80 >> 6 =
            // 0x02.
            bits[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8));
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace vlnmap::testing
