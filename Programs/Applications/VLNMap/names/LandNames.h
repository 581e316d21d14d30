// Place names: the blocks the map server delivers per secondary mesh, the cache of parsed
// blocks and the point-in-area look-up that answers the prefecture and area name of a position.
//
// A block describes the named areas of one secondary mesh as rings built from shared border
// pieces. Every count, length and piece reference of a block is checked against the bytes that
// are there: a block that ends early or uses an unknown point encoding is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"

namespace vlnmap::names {

struct RingPoint {
    int32_t x;
    int32_t y;
};

// One border piece: a polyline, numbered from 0 within its section.
struct LandPiece {
    int32_t section;
    int32_t number;
    std::vector<RingPoint> points;
};

struct LandName {
    int32_t code;      // prefecture code (1 to 47 for a valid one)
    std::string text;  // CP932, up to 128 bytes
    std::vector<RingPoint> ring;
};

struct LandNameBlock {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t pointEncoding;  // P: 0 byte pairs, 1 12-bit pairs, 2 16-bit pairs
    int32_t nameEncoding;   // N: 0 to 3
    std::vector<LandPiece> pieces;
    std::vector<LandName> names;
    double parsedAt;  // OLE date
};

// Upper bound of the ring points of one block; a name whose ring would grow beyond it keeps the
// points it has and drops the rest.
inline constexpr size_t kMaxBlockRingPoints = size_t{1} << 20;

// Parses one block. Nothing when the bytes end inside a field or the point encoding is 3.
// Bytes after the last section are ignored. A reference is looked up among the pieces of its
// own section; one that matches no piece there adds nothing to the ring.
std::optional<LandNameBlock> ParseLandNameBlock(std::string_view bytes, double parsedAt);

// Odd number of ring edges crossed by the segment from (x, y) to (rayEndX, y).
bool PointInRing(const std::vector<RingPoint>& ring, int32_t x, int32_t y, int32_t rayEndX);

// The CP932 name of a prefecture code; empty for codes outside 1 to 47.
std::string PrefectureName(int32_t code);

// Status of a look-up.
inline constexpr int kLandNameFinal = 0;      // a final answer, with or without a name
inline constexpr int kLandNameNeedBlock = 1;  // the mesh's block is to be loaded

struct LandNameAnswer {
    int status = kLandNameNeedBlock;
    std::string prefecture;  // CP932
    std::string name;        // CP932
};

// The block key of a position (1/256 arc-second): its secondary mesh at ScaleID 7. False for a
// position west or south of the grid's origin.
bool LandNameBlockKey(int32_t longitude, int32_t latitude, MeshTile* key);

// The cache of parsed blocks, keyed by block key. Thread-safe: every store, look-up, trim and
// clear holds the cache's lock.
class LandNameCache {
public:
    static constexpr size_t kTrimAt = 50;  // an insertion that brings the count here trims
    static constexpr size_t kKeep = 30;    // the most recently used entries a trim keeps

    // clock answers the current time as an OLE date; the system clock when empty.
    explicit LandNameCache(std::function<double()> clock = {});

    // Stores the block of the mesh holding the position, unless that mesh is cached already.
    // Without bytes, or with bytes that do not parse, the key is stored without a block, so the
    // mesh answers without a name until the cache is cleared. False when the position has no
    // mesh or the mesh was cached already.
    bool StoreLandNameBlock(const std::string_view* bytes, int32_t longitude, int32_t latitude);

    // The place name of a position (1/256 arc-second). A position without a mesh answers the
    // final status without a name.
    LandNameAnswer LookUpLandName(int32_t longitude, int32_t latitude);

    void ClearLandNames();

    size_t Count() const;
    bool Contains(int32_t meshCode) const;

private:
    struct Entry {
        std::unique_ptr<LandNameBlock> block;  // null: the mesh has no block
        uint64_t stamp;
    };

    void TrimLocked();

    std::function<double()> clock_;
    mutable std::mutex mutex_;
    std::map<int32_t, Entry> entries_;  // by secondary mesh code
    uint64_t counter_ = 10000;
};

}  // namespace vlnmap::names
