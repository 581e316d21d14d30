// Shared set-up of the picture and hit-test tests: a manager with a palette whose every index
// has its own colour, and units made with the encoder.
#pragma once

#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/pictures/MapPictures.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap::testing {

inline Palette DistinctPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i)
        p[static_cast<size_t>(i)] = MakeColorRef(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                 static_cast<uint8_t>((i * 7) & 255));
    return p;
}

// A ScaleID-5 tile well inside the grid.
inline constexpr int32_t kTileX = kOriginLonUnits + 32 * 900;
inline constexpr int32_t kTileY = kOriginLatUnits + 32 * 700;

inline std::vector<uint8_t> Scrambled(const vln::mapfmt::Unit& u) {
    return vln::mapgen::EncodeScrambledUnit(u);
}

inline vln::mapfmt::Unit GroupUnit(size_t group, std::vector<vln::mapfmt::Record> records) {
    vln::mapfmt::Unit u;
    u.groups.resize(group + 1);
    u.groups[group].records = std::move(records);
    return u;
}

// An area record of area style index `style` over the ring.
inline vln::mapfmt::Record Area(int style, std::vector<vln::mapfmt::Point> ring) {
    return vln::mapfmt::testing::LineRecord(static_cast<uint8_t>(0x40 | style),
                                            {vln::mapfmt::testing::Line(vln::mapfmt::PointEncoding::Absolute, std::move(ring))});
}

class ManagerFixture {
public:
    ManagerFixture() : manager(640, 480, &styles) { manager.SetPalette(DistinctPalette()); }
    // Stores the same unit at the data key and its eight neighbours.
    void StoreNine(int32_t x, int32_t y, int32_t s, const vln::mapfmt::Unit& u) {
        const int32_t e = 1 << s;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) manager.StoreDataUnit({x + dx * e, y + dy * e, s}, Scrambled(u));
    }
    MapStyleTables styles;
    CMapPictureManager manager;
};

}  // namespace vlnmap::testing
