// The fixture of the tests of core's folder and file functions: a scratch user environment
// (HOME and the XDG folders, platform/testing/scratch_env.h) with the install folder pointed at
// its "install" folder, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace vln::testing {

class ScratchInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        root_ = env_.root();
        home_ = env_.home();
        data_ = env_.data();
        install_ = env_.Path("install");
        std::filesystem::create_directories(install_);
        vfs::SetInstallFolderOverride(install_);
    }

    // Writes the file whole, making its folder first.
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    ScratchUserEnv env_{"core"};
    std::string root_, home_, data_, install_;
};

}  // namespace vln::testing
