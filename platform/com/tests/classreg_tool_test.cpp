// regmodule, run as a program against a scratch install tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classreg.h"
#include "platform/com/tests/classreg_test_ids.h"
#include "platform/com/tests/classreg_test_util.h"
#include "platform/proc/proc.h"

namespace classreg_test {
namespace {

class RegModuleTool : public ScratchTree {
protected:
    // Runs regmodule and answers its exit code (-1 when it did not exit normally).
    int Run(const std::vector<std::string>& args) {
        pid_t pid = 0;
        std::error_code ec;
        if (!proc::Spawn(VLN_REGMODULE, args, &pid, ec)) {
            ADD_FAILURE() << ec.message();
            return -1;
        }
        proc::ExitStatus st;
        if (proc::Wait(pid, -1, &st, ec) != proc::WaitResult::kEnded || !st.exited) return -1;
        return st.code;
    }

    bool Registered(const CLSID& clsid) {
        com::ClassRecord r;
        return com::FindClassRecord(clsid, &r);
    }
};

TEST_F(RegModuleTool, RegistersAndUnregisters) {
    // Elsewhere in the environment: regmodule must use --root, not the caller's install tree.
    setenv("VLN_INSTALL_ROOT", home_.c_str(), 1);
    ASSERT_EQ(Run({"--root", install_, module_}), 0);
    setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
    com::ClassRecord r;
    ASSERT_TRUE(com::FindClassRecord(CLSID_TestObject, &r));
    EXPECT_EQ(r.module, "VLNTestModule.so");
    CLSID found;
    EXPECT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.TestOther", &found), S_OK);
    EXPECT_EQ(found, CLSID_TestOther);

    ASSERT_EQ(Run({"/U", "--root", install_, module_}), 0);
    EXPECT_FALSE(Registered(CLSID_TestObject));
    EXPECT_FALSE(Registered(CLSID_TestOther));

    // Without --root a module in a System folder goes to its own tree.
    setenv("VLN_INSTALL_ROOT", home_.c_str(), 1);
    ASSERT_EQ(Run({module_}), 0);
    setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
    EXPECT_TRUE(Registered(CLSID_TestObject));
    ASSERT_EQ(Run({"/u", module_}), 0);
    EXPECT_FALSE(Registered(CLSID_TestObject));
}

TEST_F(RegModuleTool, FailuresGiveNonZeroStatus) {
    const std::string text = system_ + "/Text.so";
    WriteText(text, "not a module\n");
    const std::string no_exports = system_ + "/NoExports.so";
    fs::copy_file(VLN_NOEXPORTS_MODULE, no_exports);
    const std::string outside = home_ + "/VLNTestModule.so";
    fs::copy_file(VLN_TEST_MODULE, outside);

    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no module", {}, 2},
        {"--root without its value", {module_, "--root"}, 2},
        {"missing root", {"--root", base_ + "/none", module_}, 2},
        {"unknown option", {"--user", module_}, 2},
        {"not a shared object", {"--root", install_, text}, 1},
        {"no exports", {"--root", install_, no_exports}, 1},
        {"missing module", {"--root", install_, system_ + "/Missing.so"}, 1},
        {"not in a System folder", {outside}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << c.what;
    }
    EXPECT_FALSE(Registered(CLSID_TestObject));

    // A failure among several modules fails the run, and the good ones are still registered.
    EXPECT_EQ(Run({"--root", install_, text, module_}), 1);
    EXPECT_TRUE(Registered(CLSID_TestObject));

    // A tree whose class hive cannot be written.
    WriteText(system_ + "/classes.ini", "[broken\n");
    EXPECT_EQ(Run({"--root", install_, module_}), 1);
}

}  // namespace
}  // namespace classreg_test
