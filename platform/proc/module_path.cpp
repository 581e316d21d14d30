#include "platform/proc/module_path.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/fs/fs.h"

namespace proc {

bool ModuleFileOf(const void* address, std::string* out) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
    std::string path = info.dli_fname;
    // The program itself may be named as it was started, or not at all.
    if (path.empty() || path[0] != '/') {
        if (!vfs::ExecutablePath(&path)) return false;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    *out = real;
    std::free(real);
    return true;
}

}  // namespace proc
