// What the test module (a library with its own copy of the UI service) offers the tests.
#pragma once

#include <cstdint>

namespace ui_copy {

// Called by the hooks the module sets: what is +1 for an enter, -1 for a leave.
using Report = void (*)(int what);

// Shows a box through the module's copy and answers its result.
using MessageBoxFn = int (*)(const char16_t* text, const char16_t* caption, uint32_t style);
// Sets modal hooks (through the module's copy) that call report.
using SetHooksFn = void (*)(Report report);

}  // namespace ui_copy
