// A module for the installation tests: DllRegisterServer writes "<module>.registered" beside
// the module file and answers S_OK (or, built with VLN_FAIL_REGISTER, an error).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) {
        return static_cast<int32_t>(0x80004005);
    }
    const std::string mark = std::string(info.dli_fname) + ".registered";
    if (std::FILE* f = std::fopen(mark.c_str(), "w")) {
        std::fputs("registered\n", f);
        std::fclose(f);
    }
#ifdef VLN_FAIL_REGISTER
    return static_cast<int32_t>(0x80004005);
#else
    return 0;
#endif
}
