/*
 * Picks a monitor, falling back step by step when one is not known, and turns its work area from
 * position and size into edges; a second function tests a rectangle against such an area.
 */
#include "Programs/Applications/VLNWindow/util/workarea/WindowWorkArea.h"

#include <gtk/gtk.h>

namespace vlnwindow {

Rect WorkAreaOf(GtkWidget* widget) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Rect{};
    GdkMonitor* monitor = nullptr;
    // A widget has no GDK window until it is realized.
    if (widget && gtk_widget_get_window(widget))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return Rect{};
    GdkRectangle a{};
    gdk_monitor_get_workarea(monitor, &a);
    return Rect{a.x, a.y, a.x + a.width, a.y + a.height};
}

bool IsRectOnDesktop(const Rect& r, const Rect& desktop) {
    return r.left >= desktop.left && r.top >= desktop.top && r.right <= desktop.right &&
           r.bottom <= desktop.bottom && r.left <= r.right && r.top <= r.bottom;
}

}  // namespace vlnwindow
