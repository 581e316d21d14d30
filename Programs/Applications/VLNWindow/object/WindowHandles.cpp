/*
 * Maps GTK windows to numeric ids in the shared handle table and back. The id is also stored on
 * the window itself, and a weak reference removes the table entry when the window goes.
 */
#include "Programs/Applications/VLNWindow/object/WindowHandles.h"

#include <gtk/gtk.h>

#include "platform/gdi/handles.h"

namespace vlnwindow {
namespace {

using Windows = gdi::Handles<GtkWindow, gdi::HandleKind::kWindow>;

constexpr char kHandleKey[] = "vln-window-handle";

// The entry goes with the window: the id stays unknown from then on.
void OnWindowGone(gpointer data, GObject* gone) {
    const uint32_t id = GPOINTER_TO_UINT(data);
    if (static_cast<void*>(Windows::Lookup(id)) == static_cast<void*>(gone)) Windows::Unregister(id);
}

}  // namespace

uint32_t RegisterWindowHandle(GtkWindow* window) {
    if (!window) return 0;
    const uint32_t known = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kHandleKey));
    // The stored id counts only if the table still maps it to this window.
    if (known != 0 && Windows::Lookup(known) == window) return known;
    const uint32_t id = Windows::Register(window);
    if (id == 0) return 0;  // ids are never reused
    g_object_set_data(G_OBJECT(window), kHandleKey, GUINT_TO_POINTER(id));
    g_object_weak_ref(G_OBJECT(window), &OnWindowGone, GUINT_TO_POINTER(id));
    return id;
}

void UnregisterWindowHandle(uint32_t id) {
    GtkWindow* window = Windows::Lookup(id);
    if (!window) return;
    Windows::Unregister(id);
    // GLib finds the weak reference by the same function and data pair; left in place, it would
    // still fire for the old id.
    g_object_weak_unref(G_OBJECT(window), &OnWindowGone, GUINT_TO_POINTER(id));
    g_object_set_data(G_OBJECT(window), kHandleKey, nullptr);
}

GtkWindow* LookupWindowHandle(uint32_t id) { return Windows::Lookup(id); }

}  // namespace vlnwindow
