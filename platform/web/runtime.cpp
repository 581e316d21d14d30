/*
 * Reads the version of the WebKitGTK library by loading it at run time and calling its exported
 * version functions.
 */
#include "platform/web/runtime.h"

#include <dlfcn.h>

#include <cstdlib>

namespace web {

std::string RuntimeLibraryName() {
    const char* override = std::getenv("VLN_WEB_RUNTIME_LIBRARY");
    // An empty value counts as unset, so the default name applies.
    if (override && *override) return override;
    return "libwebkit2gtk-4.1.so.0";
}

bool QueryRuntimeVersion(RuntimeVersion* out) {
    void* lib = dlopen(RuntimeLibraryName().c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    using Get = unsigned (*)();
    auto major = reinterpret_cast<Get>(dlsym(lib, "webkit_get_major_version"));
    auto minor = reinterpret_cast<Get>(dlsym(lib, "webkit_get_minor_version"));
    auto micro = reinterpret_cast<Get>(dlsym(lib, "webkit_get_micro_version"));
    // Unless all three symbols resolve, *out stays untouched and the result is false.
    const bool ok = major && minor && micro;
    if (ok) {
        out->major = major();
        out->minor = minor();
        out->micro = micro();
    }
    dlclose(lib);
    return ok;
}

}  // namespace web
