// The splash window: the start-up picture the frame shows while it loads its settings and
// modules.
//
// At most one exists in the program. It is allowed by the frame's creation; when allowed and
// none is shown, ShowSplash makes a window of the picture "splash.bmp" of the install folder's
// Images folder, titled "Norvik Veloranet", without decoration, centred on the screen, and
// paints it at once. A key press or a mouse button press on it, ten seconds passing, or
// DestroySplash remove it. Nothing is shown when the picture is missing or does not load, or
// when there is no display (GTK not initialised): there is no message either way.
//
// GUI thread only.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace vlnmain {

// The picture's file name in the Images folder.
inline constexpr char kSplashFileName[] = "splash.bmp";
// How long the splash stays at most.
inline constexpr unsigned kSplashTimeoutMs = 10000;

// Allows or forbids the splash window (forbidding does not remove one that is shown).
void AllowSplash(bool allow);
// Shows the splash window of imagePath when allowed and none is shown; true when one is shown
// afterwards.
bool ShowSplash(const std::string& imagePath);
// Shows the splash of the install folder's Images folder (see ShowSplash).
bool ShowInstalledSplash();
// Removes the splash window; nothing when none is shown.
void DestroySplash();
// True while the splash window is shown.
bool IsSplashShown();
// The splash window's widget while it is shown, else null.
GtkWidget* SplashWidget();

}  // namespace vlnmain
