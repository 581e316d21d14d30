// The folder layout of generated sample map data, shared by the generator (which writes it)
// and the stand-in map service (which reads it). Every name is built from numbers only.
//
//   manifest.txt                   "veloranet-sample-map 1", then "seed N", "date T" (seconds
//                                  since 1970, UTC) and "centre LON LAT" lines
//   copyright.txt                  the copyright text, CP932
//   tiles/<s>/<lon>_<lat>.bin      the map data unit of the tile at ScaleID s whose south-west
//                                  corner is (lon, lat) in grid units, scrambled, with its POI
//                                  section (the single-tile answer)
//   masks/<B>_<mesh>.bin           the scale-mask block of level B (13 or 10) whose south-west
//                                  secondary mesh is <mesh>
//   names/<mesh>.bin               the place-name block of a secondary mesh
//   logos/table.bin                the logo table
//   logos/places.txt               one line per logo: "index longitude latitude large small"
//   logos/<index>.bin              the logo's detail record (not marked as the last one)
#pragma once

#include <cstdint>
#include <string>

namespace vln::mapgen::layout {

inline constexpr const char* kManifest = "manifest.txt";
inline constexpr const char* kManifestMagic = "veloranet-sample-map 1";
inline constexpr const char* kCopyright = "copyright.txt";
inline constexpr const char* kLogoTable = "logos/table.bin";
inline constexpr const char* kLogoPlaces = "logos/places.txt";

inline std::string TileFile(int32_t scaleId, int32_t lonUnits, int32_t latUnits) {
    return "tiles/" + std::to_string(scaleId) + "/" + std::to_string(lonUnits) + "_" +
           std::to_string(latUnits) + ".bin";
}
inline std::string MaskFile(int32_t base, int32_t meshCode) {
    return "masks/" + std::to_string(base) + "_" + std::to_string(meshCode) + ".bin";
}
inline std::string NameFile(int32_t meshCode) {
    return "names/" + std::to_string(meshCode) + ".bin";
}
inline std::string LogoDetailFile(int32_t index) {
    return "logos/" + std::to_string(index) + ".bin";
}

}  // namespace vln::mapgen::layout
