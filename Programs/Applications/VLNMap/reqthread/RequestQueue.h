// The request records of the map's request thread and the priority queue they wait in.
//
// A record names what to fetch or prepare; a smaller priority number is served earlier, and
// among equal priorities the one posted first. Posting a record removes every queued record it
// equals (one request per tile and view, one place-name request, one request of each
// maintenance kind), so a tile posted twice before the thread reaches it is served once, at
// the second request's priority.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/MapGeo.h"

namespace vlnmap {

// The view that posted a request: compared, never dereferenced by the thread.
using ViewToken = const void*;

// The tile whose map data a picture is built from (grid units of its south-west corner).
struct TileDataKey {
    int32_t x = 0;
    int32_t y = 0;
    int32_t scaleId = 0;
};
inline bool operator==(const TileDataKey& a, const TileDataKey& b) {
    return a.x == b.x && a.y == b.y && a.scaleId == b.scaleId;
}

// A ScaleID-0 picture loads the data of the ScaleID-1 tile that holds it, a ScaleID-3 picture
// that of the ScaleID-4 tile; every other ScaleID loads its own tile.
TileDataKey DataKeyOf(int32_t x, int32_t y, int32_t scaleId);
inline TileDataKey DataKeyOf(const MapPictureKey& key) {
    return DataKeyOf(key.lonUnits, key.latUnits, key.scaleId);
}

enum RequestKind : int32_t {
    kReqMap = 0,
    kReqMultiMap = 1,
    kReqMapPrint = 2,
    kReqScaleMask = 3,
    kReqLandName = 4,
    kReqReduceCache = 5,
    kReqReload = 6,
    kReqGetUpdateInfo = 7,
    kReqGetLogoTableInfo = 8,
    kReqPickNote = 9,
    kReqCheckCacheData = 10,
    kReqConvCacheData = 11,
    kReqDeleteCacheData = 12,
    kReqExistLogo = 13,
    kReqGetLogoInfo = 14,
};

// The fixed priority of a kind; tiles add their picture priority to 4 (kinds 0 and 1).
int32_t PriorityOfKind(int32_t kind);

class CReqKeyBase {
public:
    CReqKeyBase(int32_t kind, int32_t priority) : kind(kind), priority(priority) {}
    virtual ~CReqKeyBase() = default;

    // Whether a queued record (this) is replaced by other when other is posted. The base rule
    // (kinds 5 to 14): any record of the same kind.
    virtual bool Equals(const CReqKeyBase& other) const { return other.kind == kind; }
    virtual std::unique_ptr<CReqKeyBase> Clone() const = 0;

    int32_t kind;
    int32_t priority;
    // Set by the thread at posting, unique per thread: the synchronous waits tell their own
    // answer from an earlier call's by it.
    uint64_t serial = 0;
};

template <class T>
class CReqImpl : public CReqKeyBase {
public:
    using CReqKeyBase::CReqKeyBase;
    std::unique_ptr<CReqKeyBase> Clone() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
};

class CReqMap : public CReqImpl<CReqMap> {
public:
    CReqMap(const MapPictureKey& key, int32_t visible, int32_t picturePriority, ViewToken view);
    bool Equals(const CReqKeyBase& other) const override;

    MapPictureKey key;
    TileDataKey data;
    int32_t visible;
    ViewToken view;
};

// One picture of a batch (twelve 32-bit words on the wire of the original record).
struct MultiMapEntry {
    int32_t visible = 0;
    int32_t loadNeeded = 0;
    int32_t picturePriority = 0;
    MapPictureKey key{};
    TileDataKey data{};
};
inline constexpr size_t kMaxMultiMapEntries = 32;

class CReqMultiMap : public CReqImpl<CReqMultiMap> {
public:
    // Entries beyond 32 are left out; the data keys are set from the picture keys.
    CReqMultiMap(std::span<const MultiMapEntry> entries, int32_t meanPriority, ViewToken view);
    bool Equals(const CReqKeyBase& other) const override;

    std::array<MultiMapEntry, kMaxMultiMapEntries> entries{};
    int32_t count = 0;
    ViewToken view;
};

class CReqMapPrint : public CReqImpl<CReqMapPrint> {
public:
    CReqMapPrint(int32_t x, int32_t y, int32_t scaleId);
    bool Equals(const CReqKeyBase& other) const override;

    int32_t x, y, scaleId;
    TileDataKey data;
};

// Kinds 3 (scale mask) and 4 (place name): a position.
class CReqPosition : public CReqImpl<CReqPosition> {
public:
    CReqPosition(int32_t kind, int32_t longitude, int32_t latitude);
    bool Equals(const CReqKeyBase& other) const override;

    int32_t longitude, latitude;
};

// Kinds 5, 6, 7, 8 and 11: nothing beyond the kind.
class CReqSimple : public CReqImpl<CReqSimple> {
public:
    explicit CReqSimple(int32_t kind) : CReqImpl(kind, PriorityOfKind(kind)) {}
};

// Kind 9: the five words of the label hit test, and the label text on the way back (CP932).
class CReqPickNote : public CReqImpl<CReqPickNote> {
public:
    explicit CReqPickNote(const std::array<int32_t, 5>& words)
        : CReqImpl(kReqPickNote, PriorityOfKind(kReqPickNote)), words(words) {}
    std::array<int32_t, 5> words;
    std::string text;
};

// Kind 10: the check's result and flags on the way back.
class CReqCheckCacheData : public CReqImpl<CReqCheckCacheData> {
public:
    CReqCheckCacheData() : CReqImpl(kReqCheckCacheData, PriorityOfKind(kReqCheckCacheData)) {}
    int32_t result = 0;
    uint32_t flags = 0;
};

// Kind 12: which layout to delete, 0 the previous one, 1 the current one.
class CReqDeleteCacheData : public CReqImpl<CReqDeleteCacheData> {
public:
    explicit CReqDeleteCacheData(int32_t mode)
        : CReqImpl(kReqDeleteCacheData, PriorityOfKind(kReqDeleteCacheData)), mode(mode) {}
    int32_t mode;
};

// Kinds 13 (logo hit test) and 14 (logo details): four words.
class CReqFourWords : public CReqImpl<CReqFourWords> {
public:
    CReqFourWords(int32_t kind, const std::array<int32_t, 4>& words)
        : CReqImpl(kind, PriorityOfKind(kind)), words(words) {}
    std::array<int32_t, 4> words;
};

// The queue, kept sorted: the next record to serve is the last one. Thread-safe: every
// operation holds the queue's lock (the request lock).
class CRequestQueue {
public:
    // Removes every queued record that equals the new one (from the last to the first), then
    // inserts it before the first record from the front whose priority is less than or equal
    // to its own (appends it when there is none).
    void PostRequest(std::unique_ptr<CReqKeyBase> record);
    // Removes every queued record of a kind, then posts.
    void ReplaceKind(std::unique_ptr<CReqKeyBase> record);
    // Removes and answers the next record; null when the queue is empty.
    std::unique_ptr<CReqKeyBase> TakeNext();
    // Removes every queued tile request and batch of a view.
    void CancelView(ViewToken view);

    size_t Size() const;
    // Copies of the queued records, from the next to be served to the last.
    std::vector<std::unique_ptr<CReqKeyBase>> Snapshot() const;

private:
    void PostLocked(std::unique_ptr<CReqKeyBase> record);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<CReqKeyBase>> items_;
};

}  // namespace vlnmap
