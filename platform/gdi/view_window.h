// The owner window of a map view and the rectangles a window hands a view, as the process-wide
// handle table (handles.h) keeps them: scripts and other modules pass a view only their ids.
#pragma once

#include <cstdint>

#include "platform/gdi/handles.h"
#include "platform/gdi/types.h"

namespace gdi {

// An owner window as a map view sees it.
class IViewWindow {
public:
    virtual ~IViewWindow() = default;
    // Invalidates a rectangle of the client area (null: all of it).
    virtual void InvalidateRect(const Rect* rect, bool erase) = 0;
};

using ViewWindowHandles = Handles<IViewWindow, HandleKind::kViewWindow>;
using RectHandles = Handles<Rect, HandleKind::kRect>;

// Answers a fresh non-zero id; the caller keeps the object alive until it unregisters it.
inline uint32_t RegisterViewWindow(IViewWindow* window) { return ViewWindowHandles::Register(window); }
inline void UnregisterViewWindow(uint32_t id) { ViewWindowHandles::Unregister(id); }
inline IViewWindow* LookupViewWindow(uint32_t id) { return ViewWindowHandles::Lookup(id); }

inline uint32_t RegisterRect(Rect* rect) { return RectHandles::Register(rect); }
inline void UnregisterRect(uint32_t id) { RectHandles::Unregister(id); }
inline Rect* LookupRect(uint32_t id) { return RectHandles::Lookup(id); }

// Registers for the lifetime of this object.
using ScopedRectHandle = ScopedHandle<Rect, HandleKind::kRect>;
using ScopedWindowHandle = ScopedHandle<IViewWindow, HandleKind::kViewWindow>;

}  // namespace gdi
