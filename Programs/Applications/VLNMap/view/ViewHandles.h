// Handles that scripts and other modules pass to a map view as 32-bit values: owner windows and
// rectangles (a print range travels as a rectangle of west, south, east, north). Each is an id
// of the process-wide handle table (platform/gdi/handles.h), checked against its kind; an id
// that names nothing answers null, so a value from a script can never be used as an address.
// Device contexts are entries of the same table (gdi::LookupDC).
#pragma once

#include <cstdint>

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "platform/gdi/handles.h"

namespace vlnmap {

// An owner window as a map view sees it.
class IViewWindow {
public:
    virtual ~IViewWindow() = default;
    // Invalidates a rectangle of the client area (null: all of it).
    virtual void InvalidateRect(const PixelRect* rect, bool erase) = 0;
};

using ViewWindowHandles = gdi::Handles<IViewWindow, gdi::HandleKind::kViewWindow>;
using RectHandles = gdi::Handles<PixelRect, gdi::HandleKind::kRect>;

// Answers a fresh non-zero id; the caller keeps the object alive until it unregisters it.
inline uint32_t RegisterViewWindow(IViewWindow* window) { return ViewWindowHandles::Register(window); }
inline void UnregisterViewWindow(uint32_t id) { ViewWindowHandles::Unregister(id); }
inline IViewWindow* LookupViewWindow(uint32_t id) { return ViewWindowHandles::Lookup(id); }

inline uint32_t RegisterRect(PixelRect* rect) { return RectHandles::Register(rect); }
inline void UnregisterRect(uint32_t id) { RectHandles::Unregister(id); }
inline PixelRect* LookupRect(uint32_t id) { return RectHandles::Lookup(id); }

// Registers for the lifetime of this object.
using ScopedRectHandle = gdi::ScopedHandle<PixelRect, gdi::HandleKind::kRect>;
using ScopedWindowHandle = gdi::ScopedHandle<IViewWindow, gdi::HandleKind::kViewWindow>;

}  // namespace vlnmap
