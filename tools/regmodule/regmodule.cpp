// regmodule: records the classes of modules in an install tree's class hive, or removes them.
//
//   regmodule [/u] [--root <install>] <module.so>...
//
// Each module is loaded and its DllRegisterServer (with /u: DllUnregisterServer) called, with
// VLN_INSTALL_ROOT set to the install tree, so the records go to <install>/System/classes.ini.
// Without --root a module is registered in the tree it lies in, which needs it to be in a
// folder named System. "/u" is compared without regard to case; any other argument that is not
// --root or its value names a module. Exit status: 0 when every module succeeded, 1 when any
// failed, 2 for a malformed command line.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace {

using EntryPoint = HRESULT (*)();

void Usage() { std::fprintf(stderr, "usage: regmodule [/u] [--root <install>] <module.so>...\n"); }

std::string RealPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string out(r);
    std::free(r);
    return out;
}

// The install tree a module in <install>/System belongs to; empty when it is elsewhere.
std::string TreeOf(const std::string& module) {
    size_t slash = module.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    std::string folder = module.substr(0, slash);
    size_t up = folder.rfind('/');
    if (up == std::string::npos || folder.substr(up + 1) != "System") return {};
    return up == 0 ? "/" : folder.substr(0, up);
}

// Loads one module and runs its entry point; false after reporting why.
bool Process(const std::string& argument, const std::string& root_option, bool unregister) {
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::string module = RealPath(argument);
    if (module.empty()) {
        std::fprintf(stderr, "regmodule: %s: %s\n", argument.c_str(), std::strerror(errno));
        return false;
    }
    std::string root = root_option.empty() ? TreeOf(module) : root_option;
    if (root.empty()) {
        std::fprintf(stderr, "regmodule: %s: not in a System folder; give --root\n",
                     module.c_str());
        return false;
    }
    // The module finds its install tree through this variable when it writes its records.
    if (setenv("VLN_INSTALL_ROOT", root.c_str(), 1) != 0) {
        std::fprintf(stderr, "regmodule: cannot set VLN_INSTALL_ROOT\n");
        return false;
    }
    dlerror();
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        std::fprintf(stderr, "regmodule: %s\n", e ? e : module.c_str());
        return false;
    }
    auto fn = reinterpret_cast<EntryPoint>(dlsym(handle, entry));
    bool ok = false;
    if (!fn) {
        std::fprintf(stderr, "regmodule: %s: no %s\n", module.c_str(), entry);
    } else {
        HRESULT hr = fn();
        ok = SUCCEEDED(hr);
        if (!ok) {
            std::fprintf(stderr, "regmodule: %s: %s failed (0x%08X)\n", module.c_str(), entry,
                         static_cast<unsigned>(hr));
        }
    }
    dlclose(handle);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::string root;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() == 2 && a[0] == '/' && (a[1] == 'u' || a[1] == 'U')) {
            unregister = true;
        } else if (a == "--root") {
            if (i + 1 >= argc) {
                Usage();
                return 2;
            }
            root = RealPath(argv[++i]);
            if (root.empty()) {
                std::fprintf(stderr, "regmodule: %s: %s\n", argv[i], std::strerror(errno));
                return 2;
            }
        } else if (a.starts_with("--")) {
            Usage();
            return 2;
        } else {
            modules.push_back(a);
        }
    }
    if (modules.empty()) {
        Usage();
        return 2;
    }
    bool all_ok = true;
    for (const std::string& m : modules) all_ok = Process(m, root, unregister) && all_ok;
    return all_ok ? 0 : 1;
}
