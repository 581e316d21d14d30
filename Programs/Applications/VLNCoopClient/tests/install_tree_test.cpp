// The module loaded by a program outside any install tree (this test) starts the starter of the
// tree the module itself lies in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ModuleOutsideTheProgramsTree, StartsTheStarterBesideTheModule) {
    vln::testing::ScratchUserEnv env{"coop-tree"};
    ASSERT_TRUE(env.ok());
    unsetenv("VLN_INSTALL_ROOT");
    const std::string system = env.Path("tree/System");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(system, ec, 0700));
    ASSERT_TRUE(vfs::CopyFile(VLN_COOP_CLIENT_MODULE, system + "/VLNCoopClient.so", ec));
    ASSERT_TRUE(vfs::CopyFile(VLN_TEST_STARTER, system + "/VLnet", ec));
    ASSERT_EQ(chmod((system + "/VLnet").c_str(), 0700), 0);
    const com::ClassRecord record{CLSID_VELORANET_COOPERATE4, kCooperate4ProgId, "",
                                  system + "/VLNCoopClient.so"};
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kUser, {&record, 1}), S_OK);
    const std::string starts = env.Path("starter.txt");
    setenv("VLN_TEST_STARTER_RECORD", starts.c_str(), 1);

    com::Ptr<IVLNCooperate4> client;
    ASSERT_EQ(CoCreateInstance(CLSID_VELORANET_COOPERATE4, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IVLNCooperate4, reinterpret_cast<void**>(client.Out())),
              S_OK);
    BSTR land = nullptr;
    // Nobody takes the main program's mutex: the start is given up after its grace time.
    EXPECT_EQ(client->GetLandName(&land), VLN_E_RUN_APPLICATION);
    EXPECT_EQ(land, nullptr);
    const std::string runs = ReadAll(starts);
    EXPECT_TRUE(runs == "/OnLine free \n" || runs == "/OffLine free \n") << runs;
    client.Reset();
    unsetenv("VLN_TEST_STARTER_RECORD");
    CoFreeUnusedLibraries();
}

}  // namespace
