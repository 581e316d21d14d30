/*
 * Loads a shared object by path, calls one named entry without arguments and closes the handle
 * again; the shorter overload forwards to the longer one and drops the entry's result.
 */
#include "platform/com/module_entry.h"

#include <dlfcn.h>

#include "platform/com/com.h"

namespace com {

bool CallModuleEntry(const std::string& file, const char* name) {
    HRESULT ignored = S_OK;
    return CallModuleEntry(file, name, &ignored);
}

bool CallModuleEntry(const std::string& file, const char* name, HRESULT* result) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    using EntryPoint = HRESULT (*)();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, name));
    if (entry) *result = entry();
    // Closed after the call, because the entry's code lies in the module.
    dlclose(handle);
    return entry != nullptr;
}

}  // namespace com
