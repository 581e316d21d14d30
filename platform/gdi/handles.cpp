// The process-wide handle tables of device contexts (see dc.h) and bitmaps (bitmaps.h). Built
// as a shared library so that every module of the process shares the one table of each.
#include <mutex>
#include <unordered_map>

#include "platform/gdi/bitmaps.h"
#include "platform/gdi/dc.h"

namespace gdi {

namespace {
struct HandleTable {
    std::mutex mutex;
    uint32_t next = 1;
    std::unordered_map<HDC, DeviceContext*> map;
};
HandleTable& Table() {
    static HandleTable* t = new HandleTable;
    return *t;
}
}  // namespace

HDC RegisterDC(DeviceContext* dc) {
    if (dc == nullptr) return 0;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    HDC h;
    do {
        h = t.next++;
        if (t.next == 0) t.next = 1;
    } while (h == 0 || t.map.count(h));
    t.map.emplace(h, dc);
    return h;
}

void UnregisterDC(HDC handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.map.erase(handle);
}

DeviceContext* LookupDC(HDC handle) {
    if (handle == 0) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.map.find(handle);
    return it == t.map.end() ? nullptr : it->second;
}

namespace {
struct BitmapTable {
    std::mutex mutex;
    uint32_t next = 1;
    std::unordered_map<uint32_t, PixelBitmap> map;
};
BitmapTable& Bitmaps() {
    static BitmapTable* t = new BitmapTable;
    return *t;
}
}  // namespace

uint32_t CreateBitmapHandle(int32_t width, int32_t height, const ColorRef* pixels) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide)
        return 0;
    PixelBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    BitmapTable& t = Bitmaps();
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t h;
    do {
        h = t.next++;
        // Handles stay positive as 32-bit signed values: scripts see them as numbers.
        if (t.next > 0x7FFFFFFF) t.next = 1;
    } while (h == 0 || t.map.count(h));
    t.map.emplace(h, std::move(bitmap));
    return h;
}

void DeleteBitmapHandle(uint32_t handle) {
    BitmapTable& t = Bitmaps();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.map.erase(handle);
}

bool GetBitmapPixels(uint32_t handle, PixelBitmap* out) {
    if (handle == 0 || out == nullptr) return false;
    BitmapTable& t = Bitmaps();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.map.find(handle);
    if (it == t.map.end()) return false;
    *out = it->second;
    return true;
}

}  // namespace gdi
