// Where windows may go on the desktop: the work area of a window's monitor and the rule that
// a stored rectangle lies on it. The main window, the overview map and other modules' skinned
// windows (the route's crossing map) share them.
#pragma once

#include "Programs/Applications/VLNWindow/dib/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnwindow {

// The work area (screen coordinates) of the monitor that shows widget's window, else of the
// primary or first monitor; empty without a display or monitor.
Rect WorkAreaOf(GtkWidget* widget);

// Whether rect lies wholly within desktop (edges included) and is not inverted; an empty
// rectangle (left == right or top == bottom) on the desktop counts as on it.
bool IsRectOnDesktop(const Rect& rect, const Rect& desktop);

}  // namespace vlnwindow
