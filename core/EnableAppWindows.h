// The application window lock of the core library: while a CEnableAppWindows2 lives, the
// application's windows are insensitive and only the guard's dialog can be used, as if it were
// modal for the whole application. Create the guard just before the dialog, hand it the dialog
// with SetDialog, and destroy it when the dialog closes. What it locks and restores:
// platform/winlock/winlock.h.
//
// The lock works on GTK windows, so it lives in its own library: a deliverable that uses it
// links vln_winlock beside vln_core.
#pragma once

#include "platform/winlock/winlock.h"

namespace core {

using CEnableAppWindows2 = winlock::AppWindowLock;

}  // namespace core
