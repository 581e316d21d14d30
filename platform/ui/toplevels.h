// The process's top-level windows as a whole: whether there is a display to show them on, and
// one show state given to every one of them at once. GUI thread only.
#pragma once

namespace ui {

// True when the toolkit has a default display (a headless process has none).
bool HasDisplay();

enum class TopLevelShow { kHide, kIconify, kShow, kShowMaximized };

// Hides, iconifies, shows or shows and maximizes every top-level window; nothing without a
// display.
void ShowEveryTopLevel(TopLevelShow how);

}  // namespace ui
