// The process-wide handle table of device contexts (see dc.h). Built as a shared library so
// that every module of the process shares the one table.
#include <mutex>
#include <unordered_map>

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

}  // namespace gdi
