// Handles that scripts and other modules pass to a map view as 32-bit values: owner windows and
// rectangles (a print range travels as a rectangle of west, south, east, north). Each is an id
// of the process-wide handle table (platform/gdi/view_window.h), checked against its kind; an id
// that names nothing answers null, so a value from a script can never be used as an address.
// Device contexts are entries of the same table (gdi::LookupDC).
#pragma once

#include "Programs/Applications/VLNMap/MapGeo.h"
#include "platform/gdi/view_window.h"

namespace vlnmap {

using gdi::IViewWindow;
using gdi::LookupRect;
using gdi::LookupViewWindow;
using gdi::RegisterRect;
using gdi::RegisterViewWindow;
using gdi::ScopedRectHandle;
using gdi::ScopedWindowHandle;
using gdi::UnregisterRect;
using gdi::UnregisterViewWindow;

}  // namespace vlnmap
