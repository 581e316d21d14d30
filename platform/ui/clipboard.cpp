/*
 * Copies the caller's RGB rows into a new GdkPixbuf and offers that on the desktop clipboard, so
 * the caller's buffer is no longer needed after the return.
 */
#include "platform/ui/clipboard.h"

#include <gtk/gtk.h>

#include <cstring>

namespace ui {

bool PutRgbImageOnClipboard(const uint8_t* rgb, int width, int height, size_t stride) {
    if (!rgb || width <= 0 || height <= 0 || !gdk_display_get_default()) return false;
    GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pix) return false;
    const int rowstride = gdk_pixbuf_get_rowstride(pix);
    guchar* dst = gdk_pixbuf_get_pixels(pix);
    // Rows are copied singly because the two strides may differ; only width * 3 bytes count as
    // pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * rowstride, rgb + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width) * 3);
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_clear(cb);
    gtk_clipboard_set_image(cb, pix);
    g_object_unref(pix);
    return true;
}

}  // namespace ui
