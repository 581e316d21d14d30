/*
 * Turns the server's mask blocks into answers about which ScaleIDs have data at a position.
 * StoreBlock parses the bytes and files the block under mesh code and ScaleID together with its
 * south-west corner; LookupScaleMask finds the coarse and the fine block of a position, subtracts
 * their corners and tests one cell per bitmap. MaskTileOf gives the look-up its addresses, so its
 * corners must agree with those StoreBlock derives. The mutex covers the entries and the use
 * counter, while parsing runs outside it.
 */
#include "Programs/Applications/VLNMap/scalemask/ScaleMask.h"

#include <algorithm>
#include <chrono>

namespace vlnmap {
namespace {

constexpr size_t kHeaderBytes = 15;

double NowOleDate() {
    using namespace std::chrono;
    const int64_t seconds = duration_cast<std::chrono::seconds>(
                                system_clock::now().time_since_epoch())
                                .count();
    // 25569 is the OLE date of 1 January 1970, and a day has 86400 seconds: noon on 2 January 1970
    // gives 25570.5.
    return 25569.0 + static_cast<double>(seconds) / 86400.0;
}

}  // namespace

bool ScaleMaskBlock::Cell(int32_t j, int64_t cx, int64_t cy) const {
    // The range check must come before the array of 32 bitmaps is indexed.
    if (j < 0 || j > 31) return false;
    const ScaleMaskBitmap& b = bitmaps[static_cast<size_t>(j)];
    if (!b.present || cx < 0 || cy < 0 || cx >= b.side || cy >= b.side) return false;
    // Rows follow each other without padding. With side 8, cell (3, 5) is bit 43: byte 5, mask
    // 0x80 >> 3 = 0x10. The sum is 64 bits wide because a side of 65536 has 2^32 cells.
    const uint64_t bit = static_cast<uint64_t>(cx) + static_cast<uint64_t>(cy) * b.side;
    const uint64_t byte = bit / 8;
    if (byte >= b.size || b.offset + byte >= bytes.size()) return false;
    return (bytes[b.offset + byte] & (0x80u >> (bit % 8))) != 0;
}

std::optional<ScaleMaskBlock> ParseScaleMaskBlock(std::span<const uint8_t> data, double parsedAt) {
    if (data.size() < kHeaderBytes) return std::nullopt;
    ScaleMaskBlock block;
    // The date is packed into two bytes: 7 bits of year, 4 of month split across both, 5 of day.
    // 0x35 0x73 gives 2000 + 26, month 8 | 3 = 11 and day 19.
    block.year = 2000 + (data[0] >> 1);
    block.month = ((data[0] & 1) << 3) | (data[1] >> 5);
    block.day = data[1] & 0x1F;
    block.version1 = data[2];
    block.version2 = data[3];
    block.number = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                   static_cast<uint32_t>(data[6]) << 8 | data[7];
    block.baseScale = data[8];
    block.extra = {data[9], data[10]};
    block.presence = static_cast<uint32_t>(data[11]) << 24 | static_cast<uint32_t>(data[12]) << 16 |
                     static_cast<uint32_t>(data[13]) << 8 | data[14];
    uint64_t at = kHeaderBytes;
    // Bitmaps lie in descending ScaleID order and carry no offsets of their own, so each start is
    // the end of the one before. At level 13 with bitmaps 10 and 7, they start at 15 and 23 and
    // end at 535.
    for (int32_t j = 31; j >= 0; --j) {
        if ((block.presence & (1u << j)) == 0) continue;
        // A bitmap above the block's level has no side that fits: the block is refused.
        if (j > block.baseScale || block.baseScale - j > 16) return std::nullopt;
        const uint64_t side = uint64_t{1} << (block.baseScale - j);
        const uint64_t size = MaskBitmapBytes(side);
        // This check keeps the read position within the data, so the subtraction cannot wrap in
        // the next round.
        if (size > data.size() - at) return std::nullopt;
        ScaleMaskBitmap& b = block.bitmaps[static_cast<size_t>(j)];
        b.present = true;
        b.side = static_cast<uint32_t>(side);
        b.offset = static_cast<uint32_t>(at);
        b.size = static_cast<uint32_t>(size);
        at += size;
    }
    if (at != data.size()) return std::nullopt;
    // The span belongs to the caller, so an accepted block takes its own copy. Bitmaps refer to it
    // by offset, which stays valid when the block is moved.
    block.bytes.assign(data.begin(), data.end());
    block.parsedAt = parsedAt;
    return block;
}

bool MaskTileOf(int32_t lonUnits, int32_t latUnits, int32_t level, MeshTile* tile,
                int32_t* cornerLon, int32_t* cornerLat) {
    if (level != kMaskCoarseScale && level != kMaskFineScale) return false;
    // This must come before the divisions: they truncate toward zero, so one unit west of the
    // origin would otherwise land in the origin's tile.
    if (lonUnits < kOriginLonUnits || latUnits < kOriginLatUnits) return false;
    const int32_t size = level == kMaskCoarseScale ? kMaskCoarseUnits : kMaskFineUnits;
    // Truncates to the tile's corner: 20000 units east of the origin gives 16384 at level 13 and
    // 19456 at level 10.
    const int32_t x = (lonUnits - kOriginLonUnits) / size * size + kOriginLonUnits;
    const int32_t y = (latUnits - kOriginLatUnits) / size * size + kOriginLatUnits;
    MeshTile mesh{};
    if (!PositionToMeshTile(x, y, 7, &mesh)) return false;
    // The position was resolved at ScaleID 7 only to obtain the mesh code. The result carries the
    // mask level instead, which keeps coarse and fine blocks apart in the store.
    mesh.scaleId = level;
    *tile = mesh;
    if (cornerLon) *cornerLon = x;
    if (cornerLat) *cornerLat = y;
    return true;
}

ScaleMaskStore::ScaleMaskStore(std::function<double()> clock) : clock_(std::move(clock)) {
    // Calling an empty std::function throws, so the fallback is set once here.
    if (!clock_) clock_ = NowOleDate;
}

ScaleMaskAnswer ScaleMaskStore::LookupScaleMask(int32_t longitude, int32_t latitude) {
    ScaleMaskAnswer answer;
    const int32_t x = longitude / kLonUnit;
    const int32_t y = latitude / kLatUnit;
    MeshTile coarse{}, fine{};
    if (!MaskTileOf(x, y, kMaskCoarseScale, &coarse) || !MaskTileOf(x, y, kMaskFineScale, &fine)) {
        return answer;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto c = entries_.find(KeyOf(coarse));
    auto f = entries_.find(KeyOf(fine));
    if (c == entries_.end() || f == entries_.end()) return answer;
    // Stamps change only when both blocks are found; a look-up that misses one leaves the order of
    // use alone.
    c->second.stamp = ++counter_;
    f->second.stamp = ++counter_;
    uint32_t mask = kMaskAlways;
    if (const ScaleMaskBlock* b = c->second.block.get()) {
        const int32_t dx = x - c->second.cornerLon;
        const int32_t dy = y - c->second.cornerLat;
        // Assignment loses nothing, since kMaskCoarse contains the bits of kMaskAlways. The finer
        // bits are added independently, so a middle cell without a coarse one gives 0x3000 |
        // 0x00F8 = 0x30F8.
        if (b->Cell(10, dx / 1024, dy / 1024)) mask = kMaskCoarse;
        if (b->Cell(7, dx / 128, dy / 128)) mask |= kMaskMiddleBits;
    }
    if (const ScaleMaskBlock* b = f->second.block.get()) {
        const int32_t dx = x - f->second.cornerLon;
        const int32_t dy = y - f->second.cornerLat;
        if (b->Cell(4, dx / 16, dy / 16)) mask |= kMaskFineBits;
    }
    answer.mask = mask;
    answer.loaded = true;
    return answer;
}

uint32_t ScaleMaskStore::BlockState(int32_t longitude, int32_t latitude) const {
    const int32_t x = longitude / kLonUnit;
    const int32_t y = latitude / kLatUnit;
    uint32_t state = 0;
    MeshTile tile{};
    // One lock spans both checks, so the two bits describe the same moment. Stamps are not
    // touched.
    std::lock_guard<std::mutex> lock(mutex_);
    if (MaskTileOf(x, y, kMaskCoarseScale, &tile) && entries_.count(KeyOf(tile))) {
        state |= kCoarseBlockStored;
    }
    if (MaskTileOf(x, y, kMaskFineScale, &tile) && entries_.count(KeyOf(tile))) {
        state |= kFineBlockStored;
    }
    return state;
}

bool ScaleMaskStore::StoreBlock(const MeshTile& tile, const std::span<const uint8_t>* bytes) {
    if (tile.scaleId != kMaskCoarseScale && tile.scaleId != kMaskFineScale) return false;
    MeshTile mesh = tile;
    // ScaleID 7 at position (0, 0) addresses the mesh's own corner, the one look-ups measure from.
    mesh.scaleId = 7;
    mesh.xPos = 0;
    mesh.yPos = 0;
    Entry entry;
    if (!MeshTileToPosition(mesh, &entry.cornerLon, &entry.cornerLat)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.count(KeyOf(tile))) return false;
    }
    if (bytes) {
        std::optional<ScaleMaskBlock> parsed = ParseScaleMaskBlock(*bytes, clock_());
        if (!parsed) return false;
        entry.block = std::make_unique<ScaleMaskBlock>(std::move(*parsed));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    entry.stamp = ++counter_;
    // The lock was released for parsing, so another thread may have added the same address
    // meanwhile; emplace then keeps the first entry.
    if (!entries_.emplace(KeyOf(tile), std::move(entry)).second) return false;
    TrimLocked();
    return true;
}

// The caller must hold the mutex, which is not recursive. Going from 50 down to 30 means the sort
// runs once per 20 or so additions, not on each one.
void ScaleMaskStore::TrimLocked() {
    if (entries_.size() < kTrimAt) return;
    std::vector<std::pair<uint64_t, Key>> order;
    order.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) order.emplace_back(entry.stamp, key);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kKeep; i < order.size(); ++i) entries_.erase(order[i].second);
}

void ScaleMaskStore::Clear() {
    // Declared before the lock, so it is destroyed after the unlock and the old blocks are freed
    // without holding up other threads.
    std::map<Key, Entry> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(entries_);
}

size_t ScaleMaskStore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool ScaleMaskStore::Contains(const MeshTile& tile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(KeyOf(tile)) != 0;
}

}  // namespace vlnmap
