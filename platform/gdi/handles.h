// The process-wide handle table. Objects that cross script and module interfaces as 32-bit
// values (device contexts, bitmaps, a map view's owner window, rectangles, top-level windows)
// travel as ids of this one table, never as addresses. Every entry has a kind, and an id is
// only found as the kind it was registered with, so a number from a script (or the id of
// another kind) can never be used as an object. Ids are positive as 32-bit signed values
// (scripts see them as numbers) and unique among the live entries of every kind.
//
// The table is one per process: it lives in the shared library vln_gdi_handles in the install
// tree's System folder, which every program and module links, so an id made by one module
// names the same object inside another. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#ifndef VLN_GDI_HANDLES_API
#define VLN_GDI_HANDLES_API __attribute__((visibility("default")))
#endif

namespace gdi {

enum class HandleKind : uint8_t {
    kDeviceContext = 1,  // gdi::DeviceContext (dc.h), borrowed
    kBitmap,             // gdi::PixelBitmap (bitmaps.h), owned by the table
    kViewWindow,         // the owner window of a map view, borrowed
    kRect,               // a rectangle of a map view, borrowed
    kWindow,             // a top-level window of the window module, borrowed; ids never reused
};

// Adds an entry and answers its fresh id; 0 for a null object (and, for a kind whose ids are
// never reused, once every id has been handed out). The entry keeps the given pointer: an
// owning one keeps the object alive, a non-owning one (see Handles::Register) leaves its
// lifetime to the caller, who removes the entry before the object goes.
VLN_GDI_HANDLES_API uint32_t AddHandle(HandleKind kind, std::shared_ptr<void> object);
// Removes the entry of an id; 0, unknown ids and ids of another kind are ignored.
VLN_GDI_HANDLES_API void RemoveHandle(HandleKind kind, uint32_t id);
// The object of an id, or null for 0, an unknown or removed id and an id of another kind.
VLN_GDI_HANDLES_API std::shared_ptr<void> FindHandle(HandleKind kind, uint32_t id);

// The typed front-end of one kind.
template <class T, HandleKind Kind>
struct Handles {
    // A borrowed object: the caller keeps it alive until Unregister.
    static uint32_t Register(T* object) {
        if (object == nullptr) return 0;
        return AddHandle(Kind, std::shared_ptr<void>(std::shared_ptr<void>(),
                                                     const_cast<void*>(static_cast<const void*>(object))));
    }
    // An object the table owns until Unregister (and any Share answer has gone).
    static uint32_t Adopt(std::shared_ptr<T> object) {
        return AddHandle(Kind, std::const_pointer_cast<void>(
                                   std::static_pointer_cast<const void>(std::move(object))));
    }
    static void Unregister(uint32_t id) { RemoveHandle(Kind, id); }
    // The object of an id, or null; for borrowed objects.
    static T* Lookup(uint32_t id) { return static_cast<T*>(FindHandle(Kind, id).get()); }
    // The object of an id kept alive while the answer lives, or null; for owned objects.
    static std::shared_ptr<T> Share(uint32_t id) {
        return std::static_pointer_cast<T>(FindHandle(Kind, id));
    }
};

// Registers a borrowed object for the lifetime of this one.
template <class T, HandleKind Kind>
class ScopedHandle {
public:
    explicit ScopedHandle(T* object) : id_(Handles<T, Kind>::Register(object)) {}
    ~ScopedHandle() { Handles<T, Kind>::Unregister(id_); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    uint32_t get() const { return id_; }

private:
    uint32_t id_;
};

}  // namespace gdi
