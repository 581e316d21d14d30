// Calling a module's self-registration entry outside the class registry's module cache: the
// module is loaded for the call only and unloaded after it.
#pragma once

#include <string>

#include "platform/com/com.h"

namespace com {

// Loads the module file, calls its exported entry `HRESULT name()` (DllRegisterServer,
// DllUnregisterServer) when it has one, and unloads it. False when the file could not be
// loaded or has no such entry.
bool CallModuleEntry(const std::string& file, const char* name);
// The same, with the entry's answer in *result (untouched when the entry was not called).
bool CallModuleEntry(const std::string& file, const char* name, HRESULT* result);

}  // namespace com
