// The toolkit's environment for a test on the private X server: GTK on X11 only (no Wayland),
// without the accessibility bus or stored settings, and without GL, which the private server
// cannot give (the software driver's allocations remain behind it when it is unloaded at exit).
// Processes the test starts inherit it. A GL or compositing setting the caller made already is
// kept.
#pragma once

#include <stdlib.h>

namespace ui_test {

inline void UseToolkitOnPrivateDisplay() {
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace ui_test
