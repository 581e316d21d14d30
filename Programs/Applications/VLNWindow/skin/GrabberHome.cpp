/*
 * Shows a small bitmap-shaped popup that can be placed, shown and hidden. Create has to succeed
 * first: it cuts the window's shape from the bitmap and connects the signals, while MoveTo, Show
 * and Hide do nothing as long as window_ is null. When GTK destroys the widget by itself,
 * OnDestroyed clears window_.
 */
#include "Programs/Applications/VLNWindow/skin/GrabberHome.h"

#include <gtk/gtk.h>

namespace vlnwindow {

CGrabberHome::CGrabberHome() : bitmap_(LoadBitmapResource(kBitmap)) {}

CGrabberHome::~CGrabberHome() { Destroy(); }

bool CGrabberHome::Create(GtkWindow* owner, int32_t x, int32_t y) {
    if (window_) return false;
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_widget_set_size_request(window_, kSize, kSize);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    // WM_CREATE: the region from the bitmap's non-blue pixels.
    const Rect full{0, 0, kSize, kSize};
    // CreateSkinRegion scales the outline to kSize, but OnDraw copies the pixels unscaled, so the
    // two line up only for a bitmap of 32 by 32.
    region_ = CreateSkinRegion(&full, &bitmap_);
    SetWindowRegion(window_, region_);
    g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroyed), this);
    return true;
}

void CGrabberHome::Destroy() {
    if (!window_) return;
    GtkWidget* w = window_;
    // Disconnecting first keeps OnDestroyed from running during gtk_widget_destroy; afterwards
    // Create can be called again.
    g_signal_handlers_disconnect_by_data(w, this);
    window_ = nullptr;
    gtk_widget_destroy(w);
}

void CGrabberHome::OnDestroyed(GtkWidget*, void* self) { static_cast<CGrabberHome*>(self)->window_ = nullptr; }

void CGrabberHome::MoveTo(int32_t x, int32_t y) {
    if (window_) gtk_window_move(GTK_WINDOW(window_), x, y);
}

void CGrabberHome::Show() {
    if (window_) gtk_widget_show(window_);
}

void CGrabberHome::Hide() {
    if (window_) gtk_widget_hide(window_);
}

int CGrabberHome::OnDraw(GtkWidget*, cairo_t* cr, void* self) {
    auto* me = static_cast<CGrabberHome*>(self);
    // The bitmap copied 1:1; nothing is erased first.
    if (me->bitmap_.IsNull()) return TRUE;
    cairo_surface_t* surface = me->bitmap_.ToSurface();
    if (!surface) return TRUE;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kSize, kSize);
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    return TRUE;
}

}  // namespace vlnwindow
