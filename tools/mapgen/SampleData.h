// The sample region: a deterministic piece of map around the program's default centre, made
// for the stand-in map service, the demo and the tests. It holds a coast with the sea, a river,
// parks, roads of five classes (names, route shields), two railway lines with their stations,
// place names, point markers and logos, at every ScaleID 0 to 12:
//   - ScaleID 0-2 over a square of 2 x 2 ScaleID-4 tiles around the centre,
//   - ScaleID 3-7 over the secondary mesh of the centre,
//   - ScaleID 8-12 over the ScaleID-10 tile of the centre,
// so that the scale masks (which tell ScaleIDs 0-2 per ScaleID-4 tile, 3-7 per mesh and 8-13 per
// ScaleID-10 tile) describe exactly the tiles that exist. Place-name blocks cover every mesh of
// the ScaleID-10 tile. The same seed always gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "Programs/Applications/VLNMap/format/MapData.h"
#include "tools/mapgen/MapAnswers.h"

namespace vln::mapgen {

// The map view's default centre (1/256 arc-second).
inline constexpr int32_t kDefaultCentreLongitude = 128763765;
inline constexpr int32_t kDefaultCentreLatitude = 32837475;

struct SampleOptions {
    uint64_t seed = 1;
    int32_t centre_longitude = kDefaultCentreLongitude;
    int32_t centre_latitude = kDefaultCentreLatitude;
};

// A rectangle of grid units, west and south inclusive, east and north exclusive.
struct GridRect {
    int32_t west = 0;
    int32_t south = 0;
    int32_t east = 0;
    int32_t north = 0;
    bool Contains(int32_t x, int32_t y) const {
        return x >= west && x < east && y >= south && y < north;
    }
};

struct SampleTile {
    vlnmap::MeshTile address{};
    int32_t lon_units = 0;  // south-west corner, grid units
    int32_t lat_units = 0;
    mapfmt::Unit unit;          // what was encoded
    std::vector<uint8_t> wire;  // scrambled, as the service sends it
};

struct SampleMask {
    int32_t mesh_code = 0;  // south-west secondary mesh of the block
    int32_t lon_units = 0;  // south-west corner, grid units
    int32_t lat_units = 0;
    ScaleMaskSpec spec;
    std::vector<uint8_t> bytes;
};

struct SampleLandNames {
    int32_t mesh_code = 0;
    int32_t lon_units = 0;  // south-west corner, grid units
    int32_t lat_units = 0;
    LandBlockSpec spec;
    std::vector<uint8_t> bytes;
};

struct SampleLogo {
    int32_t longitude = 0;  // 1/256 arc-second
    int32_t latitude = 0;
    uint8_t large = 0;
    uint8_t small = 0;
    DetailRecordSpec details;
};

// A road of the region as the map draws it: its points in 1/256 arc-second, its line type byte
// (0x10 expressway, 0x11 national road, 0x02 and 0x03 prefectural roads, 0x04 local roads, 0x05
// streets), its name (CP932, empty for none) and its national road number (0 for none).
struct SampleRoad {
    std::vector<std::array<int32_t, 2>> points;  // longitude, latitude
    uint8_t type = 0;
    std::string name;
    int route = 0;
};

struct SampleData {
    uint64_t seed = 0;
    int32_t centre_longitude = 0;
    int32_t centre_latitude = 0;
    std::time_t date = 0;   // the data's date
    std::string copyright;  // CP932
    GridRect city_area;     // ScaleID 0-2
    GridRect mesh_area;     // ScaleID 3-7
    GridRect wide_area;     // ScaleID 8-12
    std::vector<SampleTile> tiles;
    std::vector<SampleMask> masks;
    std::vector<SampleLandNames> land_names;
    LogoTableSpec logo_table;
    std::vector<uint8_t> logo_table_bytes;
    std::vector<SampleLogo> logos;
    std::vector<SampleRoad> roads;
    // (ScaleID, lon, lat) of the south-west corner to the index in tiles.
    std::map<std::array<int32_t, 3>, size_t> tile_index;

    const SampleTile* FindTile(int32_t scaleId, int32_t lonUnits, int32_t latUnits) const;
};

// Builds the region; throws EncodeError when a generated value does not fit its format (a fault
// of the generator) and std::invalid_argument for a centre outside the grid.
SampleData GenerateSampleData(const SampleOptions& options = {});

// Writes the region into dir in the layout of SampleLayout.h. dir may be missing, empty or hold
// an earlier generated region (whose files are replaced); any other content is refused. Each file
// is written to a temporary name and renamed. False and a reason on failure.
bool WriteSampleData(const SampleData& data, const std::string& dir, std::string* error);

}  // namespace vln::mapgen
