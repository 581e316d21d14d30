// A scratch install tree and user folders for the class registry tests, with the test module
// copied into the tree's System folder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/classreg.h"
#include "platform/testing/scratch_env.h"

namespace classreg_test {

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline uint32_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFF;
}

// Loads a module by path and runs one of its entry points.
inline HRESULT CallEntryPoint(const std::string& module, const char* name) {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        ADD_FAILURE() << dlerror();
        return E_FAIL;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(h, name));
    HRESULT hr = fn ? fn() : E_FAIL;
    EXPECT_NE(fn, nullptr) << name;
    dlclose(h);
    return hr;
}

// True while a module file is loaded into this process.
inline bool IsLoaded(const std::string& module) {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

// The module's own DllCanUnloadNow answer, asked without loading it (E_FAIL when not loaded).
inline HRESULT CanUnloadNow(const std::string& module) {
    void* h = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(h, "DllCanUnloadNow"));
    HRESULT hr = fn ? fn() : E_FAIL;
    dlclose(h);
    return hr;
}

class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        base_ = fs::canonical(env_.root()).string();
        install_ = base_ + "/install";
        system_ = install_ + "/System";
        home_ = base_ + "/home";
        config_ = base_ + "/config";
        fs::create_directories(system_);
        for (const auto& p : {base_, install_, system_, home_}) {
            fs::permissions(p, fs::perms(0755));
        }
        setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
        module_ = system_ + "/VLNTestModule.so";
        fs::copy_file(VLN_TEST_MODULE, module_);
    }

    void TearDown() override { CoFreeUnusedLibraries(); }

    vln::testing::ScratchUserEnv env_{"classreg"};
    std::string base_, install_, system_, home_, config_, module_;
};

}  // namespace classreg_test
