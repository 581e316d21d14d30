// GUI test support: GTK on the test's own display (the gui label gives every GUI test its X
// server) and the GUI thread's loop, made once per process.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/loop/loop.h"

namespace vlnwindow_test {

// GTK on the X11 display, without the accessibility bus and with settings in memory. Empty
// when GTK is up, else why it is not.
inline std::string StartGtk() {
    static const std::string failure = [] {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        return gtk_init_check(nullptr, nullptr) ? std::string()
                                                : std::string("GTK cannot open the display");
    }();
    return failure;
}

// GTK and the GUI thread's loop. Empty when both are up, else why not (the test is then
// skipped).
inline std::string StartGui() {
    static const std::string failure = [] {
        if (std::string error = StartGtk(); !error.empty()) return error;
        if (!loop::Init()) return std::string("no GUI thread");
        return std::string();
    }();
    return failure;
}

// Runs the loop until done answers true or about 5 seconds have passed; answers done().
inline bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        loop::Pump();
        if (!done()) g_usleep(10000);
    }
    loop::Pump();
    return done();
}

// Lets whatever is ready (posts, redraws, X events) run for a moment.
inline void PumpBriefly() {
    for (int i = 0; i < 20; ++i) {
        loop::Pump();
        g_usleep(5000);
    }
}

// A press or release of button 1 at (x, y) of widget's window, handed to widget as X would
// deliver it from the pointer.
inline void SendButton(GtkWidget* widget, GdkEventType type, double x, double y) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
    e->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, e);
    gdk_event_free(e);
}

// A pointer motion to (x, y) of widget's window, handed to widget.
inline void SendMotion(GtkWidget* widget, double x, double y) {
    GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    e->motion.x = x;
    e->motion.y = y;
    e->motion.time = GDK_CURRENT_TIME;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, e);
    gdk_event_free(e);
}

}  // namespace vlnwindow_test
