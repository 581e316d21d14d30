/*
 * Checks proc::ModuleFileOf from both sides: an address inside this program must answer the
 * program's own file, and an address that belongs to no loaded file must answer false and leave
 * the output string alone.
 */
#include "platform/proc/module_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

int FunctionOfThisProgram() { return 7; }
int dataOfThisProgram = 3;

TEST(ModulePath, AddressesOfTheProgramAnswerItsOwnFile) {
    // canonical resolves the symbolic link, so the comparison is with the real file.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const struct {
        const char* what;
        const void* address;
    } cases[] = {
        {"code", reinterpret_cast<const void*>(&FunctionOfThisProgram)},
        {"data", &dataOfThisProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = "left as it was";
        ASSERT_TRUE(proc::ModuleFileOf(c.address, &path));
        EXPECT_EQ(path, self);
    }
}

TEST(ModulePath, AddressesInNoLoadedFileAnswerFalse) {
    // A stack variable lies in memory that no file backs.
    int onTheStack = 0;
    const void* addresses[] = {nullptr, &onTheStack};
    for (const void* address : addresses) {
        std::string path = "left as it was";
        EXPECT_FALSE(proc::ModuleFileOf(address, &path));
        EXPECT_EQ(path, "left as it was");
    }
}

}  // namespace
