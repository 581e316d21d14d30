// vlncoop against real processes: the staged command with the real cooperation client, the
// starter (a stand-in that starts "VLNMain /VLNStart") and VLNMain with the real controller and
// the stand-in core modules of the program tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/com/classreg.h"
#include "platform/ipc/ipc.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using programtest::Sandbox;

constexpr char kMutexName[] = "Norvik Corporation:VLNMain";
constexpr char kServerName[] = "NORVIK Veloranet SocketServer";

struct Ran {
    int code = -1;
    std::string out, err;
};

class VlncoopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The bookmark and route plug-ins are played by the recording test plug-in.
        std::vector<programtest::VersionRecord> records = programtest::DefaultRecords();
        for (const char* id : {"Bookmark", "Route"}) {
            records.push_back({id, records[3].progId, 1});
        }
        box_.Install(records, programtest::SettingsDocument("Window"), /*withStarter=*/false);
        programtest::WriteFile(box_.install() + "/System/VLnet", programtest::ReadFile(VLN_MAIN_STARTER));
        ASSERT_EQ(chmod((box_.install() + "/System/VLnet").c_str(), 0700), 0);
        const std::vector<com::ClassRecord> classes = {
            {CLSID_VLNCoopControlerObject, "", "", VLN_COOP_CONTROLER_MODULE},
            {CLSID_VELORANET_COOPERATE2, kCooperate2ProgId, "", VLN_COOP_CLIENT_MODULE},
            {CLSID_VELORANET_COOPERATE4, kCooperate4ProgId, kCooperateVersionIndependentProgId,
             VLN_COOP_CLIENT_MODULE},
        };
        ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, classes), S_OK);
        const int port = standin::testing::UnusedPort();
        ASSERT_GT(port, 0);
        port_ = std::to_string(port);
    }
    void TearDown() override {
        // A program left running is ended through a job handed over by another instance.
        if (ipc::NamedMutex::IsHeldElsewhere(kMutexName)) {
            programtest::ExpectQuietExit(box_.Wait(
                box_.Start({"/VLNStart", "/E=TestPlugin"}, "", Env()), box_.LastErrFile()));
            EXPECT_TRUE(programtest::WaitUntil(
                [] { return !ipc::NamedMutex::IsHeldElsewhere(kMutexName); }));
        }
    }

    std::vector<std::string> Env() const {
        std::vector<std::string> env = programtest::InheritedEnvironment(
            {"DISPLAY=", "WAYLAND_DISPLAY=", "VLN_", "DBUS_SESSION_BUS_ADDRESS="});
        env.push_back("VLN_INSTALL_ROOT=" + box_.install());
        env.push_back("VLN_UI=headless");
        env.push_back("VLN_COOP_PORT=" + port_);
        env.push_back("VLN_TEST_RECORD=" + box_.root() + "/record.txt");
        env.push_back("VLN_TEST_STARTER_RECORD=" + box_.root() + "/starter.txt");
        env.push_back("VLN_TEST_RELEASE=" + box_.releaseFile());
        env.push_back("VLN_TEST_OPTIONS=quit-on-plugin=TestPlugin");
        return env;
    }

    // Starts vlncoop with the arguments in a process group of its own (as a shell's job is),
    // its output into files.
    pid_t Start(const std::vector<std::string>& args, int n) {
        const std::string out = box_.root() + "/out" + std::to_string(n) + ".txt";
        const std::string err = box_.root() + "/err-coop" + std::to_string(n) + ".txt";
        std::vector<std::string> argv = {VLNCOOP_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = programtest::Spawn(argv, Env(), err, out, /*ownGroup=*/true);
        files_[pid] = {out, err};
        return pid;
    }

    Ran Wait(pid_t pid) {
        const programtest::Outcome outcome = box_.Wait(pid, files_[pid].second);
        return {outcome.exited ? outcome.code : -1, programtest::ReadFile(files_[pid].first),
                outcome.err};
    }

    Ran Call(const std::vector<std::string>& args) { return Wait(Start(args, ++runs_)); }

    int CountLines(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : box_.Records()) n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }

    Sandbox box_;
    std::string port_;
    int runs_ = 0;
    std::map<pid_t, std::pair<std::string, std::string>> files_;
};

TEST_F(VlncoopProgram, FourAtOnceLeaveOneProgramAndAllAreAnswered) {
    std::vector<pid_t> calls;
    for (int i = 0; i < 4; ++i) calls.push_back(Start({"get-real-scale"}, 100 + i));
    for (pid_t pid : calls) {
        const Ran run = Wait(pid);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with("RealScale=")) << run.out;
        EXPECT_TRUE(programtest::NoSanitizerReport(run.err)) << run.err;
    }
    // One program runs and serves; the other starts handed over and ended.
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
    EXPECT_EQ(CountLines("Map.ConnectFrame"), 1) << ::testing::PrintToString(box_.Records());
    const std::vector<std::string> starts = box_.StarterRecords();
    EXPECT_GE(starts.size(), 1u);
    for (const std::string& s : starts) {
        EXPECT_TRUE(s == "started /OnLine" || s == "started /OffLine") << s;
    }
}

TEST_F(VlncoopProgram, EveryResultIsANameValueLineAndFailuresNameTheirCode) {
    Ran run = Call({"call-map", "503314560", "128755200", "4000"});
    ASSERT_EQ(run.code, 0) << run.err << ::testing::PrintToString(box_.Records())
                           << programtest::ReadFile(box_.root() + "/err-coop1.txt");
    EXPECT_EQ(run.out, "");
    EXPECT_NE(programtest::IndexOf(box_.Records(), "Window.OnChangedRealScale [MapWindow] 3125"), -1)
        << ::testing::PrintToString(box_.Records());

    run = Call({"get-real-scale"});
    EXPECT_EQ(run.code, 0) << run.err;
    run = Call({"get-lon-lat"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Longitude="), std::string::npos);
    run = Call({"check-installed"});
    EXPECT_EQ(run.out, "Status=1\n");

    // The stand-in connection is off-line: the searches are refused by the controller, or by
    // the client when the machine has no network at all.
    run = Call({"search-spot-by-area", "駅", "13,102", "65536"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.ends_with("0xA0000007 VLN_E_NOT_CONNECT_INTERNET\n")) << run.err;

    // A range the API does not know is refused by the client.
    run = Call({"search-spot-by-range", "駅", "2000", "0"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.ends_with("0x80070057 E_INVALIDARG\n")) << run.err;

    run = Call({"fly"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("usage: vlncoop"), std::string::npos);
}

// Off-line too, bookmarks and routes reach their plug-ins' jobs as the tool sent them.
TEST_F(VlncoopProgram, BookmarksAndRoutesReachTheirPlugins) {
    const std::string route = box_.root() + "/通勤.vlr";
    programtest::WriteFile(route, "<Route>\x82\xa0</Route>");
    Ran run = Call({"add-route", route});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string marks = box_.root() + "/marks.tsv";
    programtest::WriteFile(marks, "自宅\t503314560\t128755200\t25000\t\t玄関は北\n駅\t1\t2\n");
    run = Call({"add-bookmark", "お気に入り", marks});
    EXPECT_EQ(run.code, 0) << run.err;
    programtest::WriteFile(marks, "自宅\tfar\t1\n");
    run = Call({"add-bookmark", "お気に入り", marks});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("bookmark line 1"), std::string::npos) << run.err;

    const std::vector<std::string> records = box_.Records();
    EXPECT_NE(programtest::IndexOf(records, "Window.OnStartPlugin Route Path= Type= RouteName=通勤 Blob=PFJvdXRlPoKgPC9Sb3V0ZT4="),
              -1)
        << ::testing::PrintToString(records);
    EXPECT_NE(programtest::IndexOf(records, "Window.OnStartPlugin Bookmark Path= Type=1 Folder=お気に入り Type=1 Count=2"),
              -1)
        << ::testing::PrintToString(records);
}

TEST_F(VlncoopProgram, CtrlCDuringAStartLeavesTheProgramRunning) {
    const pid_t pid = Start({"get-lon-lat"}, 1);
    // Once the starter ran, the terminal's Ctrl+C reaches the whole job.
    ASSERT_TRUE(programtest::WaitUntil([&] { return !box_.StarterRecords().empty(); }));
    kill(-pid, SIGINT);
    const Ran run = Wait(pid);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.ends_with("0xA0000001 VLN_E_RUN_APPLICATION\n") ||
                run.err.ends_with("0xA0000005 VLN_E_CANCELED\n"))
        << run.err;
    // The program it started lives on and serves the next call.
    ASSERT_TRUE(programtest::WaitUntil([] { return ipc::Find(kServerName); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
    const Ran again = Call({"get-real-scale"});
    EXPECT_EQ(again.code, 0) << again.err;
}

}  // namespace
