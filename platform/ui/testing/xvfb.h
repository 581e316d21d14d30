// A private X server for GUI tests: one Xvfb per test process, on a display number it picks
// itself (-displayfd), so tests that run in parallel never share or collide on a display.
#pragma once

#include <string>

namespace ui_test {

enum class XvfbStatus { kReady, kMissing, kFailed };

// Starts the server on the first call and points DISPLAY at it; later calls answer the first
// call's status. kMissing when Xvfb is not installed; kFailed (with *error) when it did not
// come up. The server ends with the test process (also when the process dies).
XvfbStatus StartXvfb(std::string* error);

}  // namespace ui_test
