/*
 * Keeps two process-wide tables, one of windows and one of rectangles, that turn a pointer into a
 * 32-bit id and back. Registering stores the bare pointer, so the object stays the caller's and
 * has to be unregistered before it dies. Each table has its own mutex and counter, so one number
 * can name both a window and a rectangle.
 */
#include "Programs/Applications/VLNMap/view/ViewHandles.h"

#include <mutex>
#include <unordered_map>

namespace vlnmap {
namespace {

template <class T>
class Table {
public:
    uint32_t Add(T* p) {
        if (!p) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t id;
        // An id still in use is skipped, which matters once the counter has wrapped from
        // 0xFFFFFFFF to 1; 0 is left out because it stands for no object.
        do {
            id = next_++;
            if (next_ == 0) next_ = 1;
        } while (id == 0 || map_.count(id));
        map_.emplace(id, p);
        return id;
    }
    void Remove(uint32_t id) {
        std::lock_guard<std::mutex> lock(mutex_);
        map_.erase(id);
    }
    T* Find(uint32_t id) {
        if (id == 0) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : it->second;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uint32_t, T*> map_;
    uint32_t next_ = 1;
};

// Never destroyed: modules may still unregister while the process ends.
Table<IViewWindow>& Windows() {
    static Table<IViewWindow>* t = new Table<IViewWindow>;
    return *t;
}
Table<PixelRect>& Rects() {
    static Table<PixelRect>* t = new Table<PixelRect>;
    return *t;
}

}  // namespace

uint32_t RegisterViewWindow(IViewWindow* window) { return Windows().Add(window); }
void UnregisterViewWindow(uint32_t id) { Windows().Remove(id); }
IViewWindow* LookupViewWindow(uint32_t id) { return Windows().Find(id); }
uint32_t RegisterRect(PixelRect* rect) { return Rects().Add(rect); }
void UnregisterRect(uint32_t id) { Rects().Remove(id); }
PixelRect* LookupRect(uint32_t id) { return Rects().Find(id); }

}  // namespace vlnmap
