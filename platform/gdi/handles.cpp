// The process-wide handle table (handles.h) and the typed front-ends of device contexts (dc.h)
// and bitmaps (bitmaps.h). Built as the shared library vln_gdi_handles, so that every module of
// the process shares the one table.
#include "platform/gdi/handles.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/gdi/bitmaps.h"
#include "platform/gdi/dc.h"

namespace gdi {

namespace {

inline constexpr uint32_t kLastId = 0x7FFFFFFF;

// Top-level windows are named by their id for as long as a script may hold it.
bool ReusesIds(HandleKind kind) { return kind != HandleKind::kWindow; }

struct Entry {
    HandleKind kind;
    std::shared_ptr<void> object;
};

struct Table {
    std::mutex mutex;
    uint32_t next = 1;
    bool wrapped = false;  // every id has been handed out once
    std::unordered_map<uint32_t, Entry> entries;
};

// Never destroyed: modules may still unregister while the process ends.
Table& TheTable() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

uint32_t AddHandle(HandleKind kind, std::shared_ptr<void> object) {
    if (object.get() == nullptr) return 0;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.wrapped && !ReusesIds(kind)) return 0;
    uint32_t id;
    do {
        id = t.next;
        if (t.next == kLastId) {
            t.next = 1;
            t.wrapped = true;
        } else {
            ++t.next;
        }
    } while (t.entries.count(id));
    t.entries.emplace(id, Entry{kind, std::move(object)});
    return id;
}

void RemoveHandle(HandleKind kind, uint32_t id) {
    std::shared_ptr<void> gone;  // an owned object goes after the lock is released
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(id);
    if (it == t.entries.end() || it->second.kind != kind) return;
    gone = std::move(it->second.object);
    t.entries.erase(it);
}

std::shared_ptr<void> FindHandle(HandleKind kind, uint32_t id) {
    if (id == 0) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(id);
    if (it == t.entries.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

namespace {
using DCHandles = Handles<DeviceContext, HandleKind::kDeviceContext>;
using BitmapHandles = Handles<PixelBitmap, HandleKind::kBitmap>;
}  // namespace

HDC RegisterDC(DeviceContext* dc) { return DCHandles::Register(dc); }
void UnregisterDC(HDC handle) { DCHandles::Unregister(handle); }
DeviceContext* LookupDC(HDC handle) { return DCHandles::Lookup(handle); }

uint32_t CreateBitmapHandle(int32_t width, int32_t height, const ColorRef* pixels) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide)
        return 0;
    auto bitmap = std::make_shared<PixelBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(pixels,
                          pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    return BitmapHandles::Adopt(std::move(bitmap));
}

void DeleteBitmapHandle(uint32_t handle) { BitmapHandles::Unregister(handle); }

bool GetBitmapPixels(uint32_t handle, PixelBitmap* out) {
    if (out == nullptr) return false;
    const std::shared_ptr<PixelBitmap> bitmap = BitmapHandles::Share(handle);
    if (!bitmap) return false;
    *out = *bitmap;
    return true;
}

}  // namespace gdi
