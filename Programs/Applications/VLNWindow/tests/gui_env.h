// GUI test support: a private X server, GTK and the GUI thread's loop, made once per process.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/loop/loop.h"
#include "platform/ui/testing/xvfb.h"

namespace vlnwindow_test {

// Empty when the display is ready, else why it is not (the test is then skipped).
inline std::string StartGui() {
    static const std::string failure = [] {
        std::string error;
        switch (ui_test::StartXvfb(&error)) {
            case ui_test::XvfbStatus::kMissing:
                return std::string("Xvfb is not installed");
            case ui_test::XvfbStatus::kFailed:
                return "Xvfb did not start: " + error;
            case ui_test::XvfbStatus::kReady:
                break;
        }
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        if (!gtk_init_check(nullptr, nullptr)) return std::string("GTK cannot open the display");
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
