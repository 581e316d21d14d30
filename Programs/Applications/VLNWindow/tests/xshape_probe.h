// The bounding shape the X server holds for a realized GTK window, as rectangles (kept apart
// from the tests, whose other headers do not mix with Xlib's macros).
#pragma once

#include <vector>

#include "Programs/Applications/VLNWindow/dib/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnwindow_test {

std::vector<vlnwindow::Rect> XShapeRectangles(GtkWidget* widget);

}  // namespace vlnwindow_test
