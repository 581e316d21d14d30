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

}  // namespace vlnwindow_test
