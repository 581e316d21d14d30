// Two real processes: a running VLNMain with its cooperation server, and a second instance
// given a bookmark file, which hands the position over through the cooperation client and
// ends. The stand-in controller in the first records the request it carried out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMain/coop/tests/coop_test_client.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/com/classreg.h"
#include "platform/ipc/ipc.h"

extern char** environ;

namespace {

using programtest::DefaultRecords;
using programtest::IndexOf;
using programtest::Outcome;
using programtest::Sandbox;

constexpr char kServerName[] = "NORVIK Veloranet SocketServer";

// Starts VLNMain in the sandbox the way Sandbox::Start does, with the cooperation port.
pid_t StartMain(const Sandbox& box, const std::vector<std::string>& args,
                const std::string& options, uint16_t port, const std::string& errFile) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("HOME=") || entry.starts_with("DISPLAY=") ||
            entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("XDG_") ||
            entry.starts_with("VLN_") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    const std::string& root = box.root();
    env.push_back("HOME=" + root + "/home");
    env.push_back("XDG_CONFIG_HOME=" + root + "/config");
    env.push_back("XDG_DATA_HOME=" + root + "/data");
    env.push_back("XDG_CACHE_HOME=" + root + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    env.push_back("VLN_INSTALL_ROOT=" + box.install());
    env.push_back("VLN_UI=headless");
    env.push_back("VLN_TEST_RECORD=" + root + "/record.txt");
    env.push_back("VLN_TEST_STARTER_RECORD=" + root + "/starter.txt");
    env.push_back("VLN_TEST_OPTIONS=" + options);
    env.push_back("VLN_COOP_PORT=" + std::to_string(port));

    std::vector<std::string> argv = {VLN_MAIN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    return rc == 0 ? pid : -1;
}

void ExpectCleanExit(const Outcome& run) {
    EXPECT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(programtest::NoSanitizerReport(run.err)) << run.err;
    EXPECT_TRUE(programtest::Boxes(run.err).empty()) << run.err;
}

TEST(CoopHandOver, SecondInstanceHandsTheBookmarkPositionToTheFirst) {
    Sandbox box;
    box.Install(DefaultRecords(), programtest::SettingsDocument("Window"));
    const std::vector<com::ClassRecord> classes = {
        {CLSID_VLNCoopControlerObject, "", "", VLN_TEST_COOP_CONTROLER},
        {CLSID_VELORANET_COOPERATE, kCooperateProgId, "", VLN_COOP_CLIENT_MODULE},
    };
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, classes), S_OK);
    const uint16_t port = cooptest::FreePort();
    ASSERT_NE(port, 0);

    // The first instance, started off-line, listens from its start on.
    const std::string firstErr = box.root() + "/first.txt";
    const pid_t first = StartMain(box, {"/VLNStart", "/OffLine"}, "quit-on-plugin=TestPlugin",
                                  port, firstErr);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(programtest::WaitUntil([] { return ipc::Find(kServerName); }))
        << programtest::ReadFile(firstErr);

    const std::string bookmark = box.root() + "/station.dat";
    programtest::WriteFile(bookmark,
                           programtest::MapShortcutDocument("128755200", "32882688", "25000"));
    const std::string secondErr = box.root() + "/second.txt";
    ExpectCleanExit(box.Wait(StartMain(box, {"/VLNStart", bookmark}, "", port, secondErr),
                             secondErr));

    // The first ends through a plug-in job handed over by a third instance.
    const std::string thirdErr = box.root() + "/third.txt";
    ExpectCleanExit(
        box.Wait(StartMain(box, {"/VLNStart", "/E=TestPlugin"}, "", port, thirdErr), thirdErr));
    ExpectCleanExit(box.Wait(first, firstErr));

    const std::vector<std::string> records = box.Records();
    const int request = IndexOf(
        records,
        "Coop.Request <Request><Method>CallMap</Method><RequestList><Longitude>128755200"
        "</Longitude><Latitude>32882688</Latitude><RealScale>25000</RealScale></RequestList>"
        "</Request>");
    ASSERT_NE(request, -1) << ::testing::PrintToString(records);
    const int connected = IndexOf(records, "Coop.ConnectFrame frame");
    const int moved = IndexOf(records, "Window.OnChangedPosition [] 128755200 32882688 []");
    const int scaled = IndexOf(records, "Window.OnChangedRealScale [MapWindow] 25000");
    const int disconnected = IndexOf(records, "Coop.DisconnectFrame");
    EXPECT_NE(connected, -1);
    EXPECT_LT(connected, request);
    EXPECT_GT(moved, request);
    EXPECT_GT(scaled, moved);
    EXPECT_GT(disconnected, scaled);
    // The second brought the first to the front before the position came.
    const int activated = IndexOf(records, "Window.WindowActivate");
    EXPECT_NE(activated, -1);
    EXPECT_LT(activated, request);
    // Nothing was started: the first ran already.
    EXPECT_TRUE(box.StarterRecords().empty());
}

}  // namespace
