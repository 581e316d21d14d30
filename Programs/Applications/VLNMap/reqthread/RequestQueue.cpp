/*
 * Builds the request records and keeps the waiting ones in one vector, ordered from the largest
 * priority number at the front to the smallest at the back, so serving a request is a pop from the
 * back. Constructors work out a record's priority and, for pictures, the tile its data comes from.
 * Posting uses the virtual Equals to drop queued duplicates before the sorted insert. One mutex
 * guards the vector in every public operation.
 */
#include "Programs/Applications/VLNMap/reqthread/RequestQueue.h"

#include <algorithm>

namespace vlnmap {

TileDataKey DataKeyOf(int32_t x, int32_t y, int32_t scaleId) {
    // Clearing the low bits rounds down to a multiple of 2 or 16, for negative values too: at
    // ScaleID 3, x 37 gives 32 and x -3 gives -16.
    if (scaleId == 0) return {x & ~1, y & ~1, 1};
    if (scaleId == 3) return {x & ~15, y & ~15, 4};
    return {x, y, scaleId};
}

int32_t PriorityOfKind(int32_t kind) {
    switch (kind) {
        case kReqMap:
        case kReqMultiMap:
        case kReqMapPrint:
        case kReqScaleMask:
            return 4;
        case kReqLandName:
            // Ranks level with a tile of picture priority 997 (4 + 997), so nearer tiles go first.
            return 1001;
        case kReqReduceCache:
            return 3;
        case kReqReload:
            return 2;
        case kReqGetLogoTableInfo:
            return 1;
        default:
            return 0;
    }
}

CReqMap::CReqMap(const MapPictureKey& key, int32_t visible, int32_t picturePriority,
                 ViewToken view)
    : CReqImpl(kReqMap, 4 + picturePriority),
      key(key),
      data(DataKeyOf(key)),
      visible(visible),
      view(view) {}

// Visibility and priority are left out, so a repost can change them. The view counts: two views
// wanting one picture keep separate records, and cancelling one leaves the other's.
bool CReqMap::Equals(const CReqKeyBase& other) const {
    if (other.kind != kReqMap) return false;
    const auto& o = static_cast<const CReqMap&>(other);
    return o.key == key && o.view == view;
}

CReqMultiMap::CReqMultiMap(std::span<const MultiMapEntry> list, int32_t meanPriority,
                           ViewToken view)
    : CReqImpl(kReqMultiMap, 4 + meanPriority), view(view) {
    const size_t n = std::min(list.size(), kMaxMultiMapEntries);
    for (size_t i = 0; i < n; ++i) {
        entries[i] = list[i];
        entries[i].data = DataKeyOf(list[i].key);
    }
    count = static_cast<int32_t>(n);
}

bool CReqMultiMap::Equals(const CReqKeyBase& other) const {
    if (other.kind != kReqMultiMap) return false;
    const auto& o = static_cast<const CReqMultiMap&>(other);
    if (o.count != count || o.view != view) return false;
    if (count == 0) return true;
    const MultiMapEntry& a = entries[0];
    const MultiMapEntry& b = o.entries[0];
    return a.visible == b.visible && a.loadNeeded == b.loadNeeded &&
           a.picturePriority == b.picturePriority && a.key == b.key && a.data == b.data;
}

CReqMapPrint::CReqMapPrint(int32_t x, int32_t y, int32_t scaleId)
    : CReqImpl(kReqMapPrint, 4), x(x), y(y), scaleId(scaleId), data(DataKeyOf(x, y, scaleId)) {}

bool CReqMapPrint::Equals(const CReqKeyBase& other) const {
    if (other.kind != kReqMapPrint) return false;
    const auto& o = static_cast<const CReqMapPrint&>(other);
    return o.x == x && o.y == y && o.scaleId == scaleId;
}

CReqPosition::CReqPosition(int32_t kind, int32_t longitude, int32_t latitude)
    : CReqImpl(kind, PriorityOfKind(kind)), longitude(longitude), latitude(latitude) {}

bool CReqPosition::Equals(const CReqKeyBase& other) const {
    // Compares with its own kind because two kinds share this class; the cast below relies on this
    // check.
    if (other.kind != kind) return false;
    const auto& o = static_cast<const CReqPosition&>(other);
    return o.longitude == longitude && o.latitude == latitude;
}

// The caller must hold mutex_, which is not recursive.
void CRequestQueue::PostLocked(std::unique_ptr<CReqKeyBase> record) {
    // Runs backwards so that an erase shifts only records already checked.
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i]->Equals(*record)) items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
    }
    // With priorities 1001, 4, 4, 0 queued, a new 4 goes in at index 1, in front of both older 4s,
    // and is therefore served after them.
    auto at = std::find_if(items_.begin(), items_.end(), [&](const auto& queued) {
        return queued->priority <= record->priority;
    });
    items_.insert(at, std::move(record));
}

void CRequestQueue::PostRequest(std::unique_ptr<CReqKeyBase> record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    PostLocked(std::move(record));
}

void CRequestQueue::ReplaceKind(std::unique_ptr<CReqKeyBase> record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Removal and posting share one lock, so no other thread sees the queue between them.
    std::erase_if(items_, [&](const auto& queued) { return queued->kind == record->kind; });
    PostLocked(std::move(record));
}

std::unique_ptr<CReqKeyBase> CRequestQueue::TakeNext() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return nullptr;
    // The moved-from slot is null until popped; both steps stay under the lock because other
    // operations dereference every item.
    std::unique_ptr<CReqKeyBase> next = std::move(items_.back());
    items_.pop_back();
    return next;
}

// Reaches queued records only; one already taken is not affected.
void CRequestQueue::CancelView(ViewToken view) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(items_, [&](const auto& queued) {
        if (queued->kind == kReqMap) return static_cast<const CReqMap&>(*queued).view == view;
        if (queued->kind == kReqMultiMap) {
            return static_cast<const CReqMultiMap&>(*queued).view == view;
        }
        return false;
    });
}

size_t CRequestQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

std::vector<std::unique_ptr<CReqKeyBase>> CRequestQueue::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::unique_ptr<CReqKeyBase>> out;
    // Clones, since the queue may hand out or destroy its own records once the lock is released.
    for (size_t i = items_.size(); i-- > 0;) out.push_back(items_[i]->Clone());
    return out;
}

}  // namespace vlnmap
