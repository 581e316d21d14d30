// Scale masks: for a position, the ScaleIDs 0 to 13 at which the map server has map data.
//
// The server delivers a mask block per ScaleID-13 tile and per ScaleID-10 tile; a block holds one
// bitmap per ScaleID j below its own level B, with a cell per tile of ScaleID j (side 2^(B - j),
// rows from south to north, cells from west to east, the first cell in the most significant bit,
// padded to whole 32-bit words). The store keeps parsed blocks with a least-recently-used limit.
//
// Blocks are stored on the request thread and looked up on the GUI thread: the store guards its
// map with a lock of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"

namespace vlnmap {

// The two levels of mask blocks and their sizes in grid units.
inline constexpr int32_t kMaskCoarseScale = 13;
inline constexpr int32_t kMaskFineScale = 10;
inline constexpr int32_t kMaskCoarseUnits = 8192;
inline constexpr int32_t kMaskFineUnits = 1024;

// ScaleIDs 12 and 13 are always offered; these are the answers of a look-up.
inline constexpr uint32_t kMaskAlways = 0x3000;
inline constexpr uint32_t kMaskCoarse = 0x3F00;      // ScaleIDs 8 to 13
inline constexpr uint32_t kMaskMiddleBits = 0x00F8;  // ScaleIDs 3 to 7
inline constexpr uint32_t kMaskFineBits = 0x0007;    // ScaleIDs 0 to 2
// What GetScaleMask answers when no mask came in time (ScaleIDs 4 to 13).
inline constexpr uint32_t kMaskUnknown = 0x3FF0;

// Size in bytes of a bitmap of side cells per row: whole 32-bit words.
inline constexpr uint64_t MaskBitmapBytes(uint64_t side) { return (side * side + 31) / 32 * 4; }

struct ScaleMaskBitmap {
    bool present = false;
    uint32_t side = 0;    // cells per row and per column
    uint32_t offset = 0;  // from the start of the block
    uint32_t size = 0;    // bytes
};

struct ScaleMaskBlock {
    std::vector<uint8_t> bytes;  // the block as it came
    int32_t year = 0;            // 2000 + the stored value
    int32_t month = 0;
    int32_t day = 0;
    uint8_t version1 = 0;
    uint8_t version2 = 0;
    uint32_t number = 0;
    int32_t baseScale = 0;  // B
    std::array<uint8_t, 2> extra{};
    uint32_t presence = 0;
    std::array<ScaleMaskBitmap, 32> bitmaps{};
    double parsedAt = 0;  // OLE date (UTC)

    // Whether cell (cx, cy) of bitmap j is set; false for a bitmap the block does not hold or
    // a cell outside it.
    bool Cell(int32_t j, int64_t cx, int64_t cy) const;
};

// Parses a block. Nothing when it is shorter than its header, when a bitmap lies above the
// block's own level (its side would not fit) or when the bitmaps do not end exactly at the end.
std::optional<ScaleMaskBlock> ParseScaleMaskBlock(std::span<const uint8_t> bytes, double parsedAt);

// The address of the mask tile of a level (13 or 10) that holds a grid position: its south-west
// corner (the position minus the grid origin, truncated to the tile size, plus the origin) and
// the mesh code of that corner's secondary mesh. False west or south of the grid origin.
bool MaskTileOf(int32_t lonUnits, int32_t latUnits, int32_t level, MeshTile* tile,
                int32_t* cornerLon = nullptr, int32_t* cornerLat = nullptr);

struct ScaleMaskAnswer {
    uint32_t mask = kMaskAlways;
    bool loaded = false;
};

// Bits of BlockState.
inline constexpr uint32_t kCoarseBlockStored = 1;
inline constexpr uint32_t kFineBlockStored = 2;

class ScaleMaskStore {
public:
    static constexpr size_t kTrimAt = 50;
    static constexpr size_t kKeep = 30;

    // clock answers the current time as an OLE date (UTC); the system clock when empty.
    explicit ScaleMaskStore(std::function<double()> clock = {});

    // The mask of a position (1/256 arc-second). Both blocks of the position must be stored,
    // else kMaskAlways with loaded false. Touches the use stamps of both entries.
    ScaleMaskAnswer LookupScaleMask(int32_t longitude, int32_t latitude);
    // Which of the position's two blocks are stored.
    uint32_t BlockState(int32_t longitude, int32_t latitude) const;
    // Parses and adds a block (none: the server has no mask there) unless the address is stored
    // already; then trims to the 30 most recently used entries when 50 are held. False when
    // nothing was added (stored already, or bytes that do not parse).
    bool StoreBlock(const MeshTile& tile, const std::span<const uint8_t>* bytes);
    void Clear();

    size_t Count() const;
    bool Contains(const MeshTile& tile) const;

private:
    struct Entry {
        uint64_t stamp = 0;
        std::unique_ptr<ScaleMaskBlock> block;  // null: no mask for that tile
        int32_t cornerLon = 0;
        int32_t cornerLat = 0;
    };
    using Key = std::pair<int32_t, int32_t>;  // mesh code, ScaleID

    static Key KeyOf(const MeshTile& tile) { return {tile.meshCode, tile.scaleId}; }
    void TrimLocked();

    std::function<double()> clock_;
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    uint64_t counter_ = 0;
};

}  // namespace vlnmap
