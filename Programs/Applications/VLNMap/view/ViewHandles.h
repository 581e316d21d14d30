// Handles that scripts and other modules pass to a map view as 32-bit values: owner windows and
// rectangles (a print range travels as a rectangle of west, south, east, north). Each is an id
// of a process-local table; an id that names nothing answers null, so a value from a script can
// never be used as an address. Device contexts use the drawing layer's own table (gdi::LookupDC).
#pragma once

#include <cstdint>

#include "Programs/Applications/VLNMap/MapGeo.h"

namespace vlnmap {

// An owner window as a map view sees it.
class IViewWindow {
public:
    virtual ~IViewWindow() = default;
    // Invalidates a rectangle of the client area (null: all of it).
    virtual void InvalidateRect(const PixelRect* rect, bool erase) = 0;
};

// The tables are one per process (a shared library of their own in the System folder), so the
// window module's ids name the same objects inside the map module.
#define VLNMAP_VIEW_HANDLES_API __attribute__((visibility("default")))

// Answers a fresh non-zero id; the caller keeps the object alive until it unregisters it.
VLNMAP_VIEW_HANDLES_API uint32_t RegisterViewWindow(IViewWindow* window);
VLNMAP_VIEW_HANDLES_API void UnregisterViewWindow(uint32_t id);
VLNMAP_VIEW_HANDLES_API IViewWindow* LookupViewWindow(uint32_t id);

VLNMAP_VIEW_HANDLES_API uint32_t RegisterRect(PixelRect* rect);
VLNMAP_VIEW_HANDLES_API void UnregisterRect(uint32_t id);
VLNMAP_VIEW_HANDLES_API PixelRect* LookupRect(uint32_t id);

// Registers for the lifetime of this object.
template <class T, uint32_t (*Reg)(T*), void (*Unreg)(uint32_t)>
class ScopedHandle {
public:
    explicit ScopedHandle(T* p) : id_(Reg(p)) {}
    ~ScopedHandle() { Unreg(id_); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    uint32_t get() const { return id_; }

private:
    uint32_t id_;
};
using ScopedRectHandle = ScopedHandle<PixelRect, RegisterRect, UnregisterRect>;
using ScopedWindowHandle = ScopedHandle<IViewWindow, RegisterViewWindow, UnregisterViewWindow>;

}  // namespace vlnmap
