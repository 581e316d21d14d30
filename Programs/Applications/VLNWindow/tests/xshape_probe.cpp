/*
 * Reads a widget's bounding shape back from the X server and turns each rectangle from position
 * and size into edges.
 */
#include "Programs/Applications/VLNWindow/tests/xshape_probe.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace vlnwindow_test {

std::vector<vlnwindow::Rect> XShapeRectangles(GtkWidget* widget) {
    std::vector<vlnwindow::Rect> out;
    GdkWindow* w = widget ? gtk_widget_get_window(widget) : nullptr;
    // A widget without a window, or one on another GDK backend, gives an empty list.
    if (!w || !GDK_IS_X11_WINDOW(w)) return out;
    Display* display = GDK_WINDOW_XDISPLAY(w);
    // Waits until the server has handled the requests already queued on this connection.
    XSync(display, False);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, GDK_WINDOW_XID(w), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i)
        out.push_back({rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    if (rects) XFree(rects);
    return out;
}

}  // namespace vlnwindow_test
