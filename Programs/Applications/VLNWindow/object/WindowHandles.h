// Window handles: windows cross script and module interfaces as 32-bit ids of the process-wide
// handle table (platform/gdi/handles.h), never as pointers. An id names one GTK window for as
// long as that window lives; an id that comes from a script is looked up here, and an unknown
// id, 0, the id of another kind of handle or of a window destroyed meanwhile answers null. Ids
// are never reused within a process. GUI thread only.
#pragma once

#include <cstdint>

typedef struct _GtkWindow GtkWindow;

namespace vlnwindow {

// The window's id, made on its first registration (the same id again afterwards); 0 for null.
// The entry goes when the window is destroyed (the table holds no reference).
uint32_t RegisterWindowHandle(GtkWindow* window);
// Takes the entry away before the window goes (no-op for unknown ids).
void UnregisterWindowHandle(uint32_t id);
// The live window of an id, or null.
GtkWindow* LookupWindowHandle(uint32_t id);
// True when the id names a live window.
inline bool IsWindowHandle(uint32_t id) { return LookupWindowHandle(id) != nullptr; }

}  // namespace vlnwindow
