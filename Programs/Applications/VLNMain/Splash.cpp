/*
 * Shows one undecorated start-up picture and takes it down on a key, a click, a timeout or a call.
 * The state is three globals: the permission, the window and its timer. Each way of closing ends
 * in DestroySplash, whose gtk_widget_destroy fires OnDestroyed, the one place that clears the
 * window pointer. AllowSplash(true) has to come before ShowSplash, or nothing appears.
 */
#include "Programs/Applications/VLNMain/Splash.h"

#include <gtk/gtk.h>

#include "core/Utility.h"

namespace vlnmain {
namespace {

// The picture is shown at this size, whatever the file's own size.
constexpr int kSplashWidth = 400;
constexpr int kSplashHeight = 240;
// Bound of the event iterations that paint the window right after it appears.
constexpr int kPaintIterations = 64;

bool g_allowed = false;
GtkWidget* g_window = nullptr;
// 0 means no timer is pending; GLib's source ids are greater than 0.
guint g_timer = 0;

// The id is cleared before the window goes, or OnDestroyed would remove the very source that is
// running now.
gboolean OnTimeout(gpointer) {
    g_timer = 0;  // the source ends with this call
    DestroySplash();
    return G_SOURCE_REMOVE;
}

gboolean OnInput(GtkWidget*, GdkEvent*, gpointer) {
    DestroySplash();
    // TRUE ends the handling of the event here, since its window has just been destroyed.
    return TRUE;
}

void OnDestroyed(GtkWidget* widget, gpointer) {
    // Only the current splash may clear the state; another widget's late signal must not stop its
    // timer.
    if (widget != g_window) return;
    g_window = nullptr;
    if (g_timer != 0) {
        g_source_remove(g_timer);
        g_timer = 0;
    }
}

}  // namespace

void AllowSplash(bool allow) { g_allowed = allow; }

bool ShowSplash(const std::string& imagePath) {
    if (g_window) return true;
    if (!g_allowed || gdk_display_get_default() == nullptr) return false;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(imagePath.c_str(), nullptr);
    if (!loaded) return false;
    // "picture" holds the one reference this function owns: the loaded pixbuf itself, or its
    // scaled copy once the loaded one is released.
    GdkPixbuf* picture = loaded;
    if (gdk_pixbuf_get_width(loaded) != kSplashWidth ||
        gdk_pixbuf_get_height(loaded) != kSplashHeight) {
        picture = gdk_pixbuf_scale_simple(loaded, kSplashWidth, kSplashHeight, GDK_INTERP_BILINEAR);
        g_object_unref(loaded);
        if (!picture) return false;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Norvik Veloranet");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(window), kSplashWidth, kSplashHeight);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
    GtkWidget* image = gtk_image_new_from_pixbuf(picture);
    // The image widget holds its own reference, so ours can go.
    g_object_unref(picture);
    gtk_container_add(GTK_CONTAINER(window), image);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnInput), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(OnInput), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(OnDestroyed), nullptr);

    g_window = window;
    g_timer = g_timeout_add(kSplashTimeoutMs, OnTimeout, nullptr);
    gtk_widget_show_all(window);

    // Painted at once: let the window appear and draw before the start-up goes on.
    gdk_display_sync(gtk_widget_get_display(window));
    // g_window is tested on every round because a key or click handled here may already destroy
    // the splash. The bound keeps a steady stream of events from holding up the start.
    for (int i = 0; i < kPaintIterations && g_window && gtk_events_pending(); ++i) {
        gtk_main_iteration_do(FALSE);
    }
    // False when the splash was dismissed while it was being painted.
    return g_window != nullptr;
}

bool ShowInstalledSplash() {
    std::string images;
    if (!core::GetImagesFolder(&images, false)) return false;
    return ShowSplash(images + "/" + kSplashFileName);
}

void DestroySplash() {
    if (!g_window) return;
    GtkWidget* window = g_window;
    gtk_widget_destroy(window);  // OnDestroyed forgets it and stops the timer
}

bool IsSplashShown() { return g_window != nullptr; }

GtkWidget* SplashWidget() { return g_window; }

}  // namespace vlnmain
