// Handing an address to the desktop's program for its scheme (a mail program for "mailto:").
#pragma once

#include <string>

namespace ui {

enum class LaunchResult { kStarted, kNoHandler, kFailed };

// Starts the user's default program for the address's scheme with the address as its one
// argument, without a shell. kNoHandler when no program is set for the scheme (or the
// address has none), kFailed when the program could not be started.
LaunchResult OpenWithDefaultHandler(const std::string& uri);

}  // namespace ui
