// The starter as a real process in a scratch install tree, with a recording main program:
// restart after the main program ended (updates installed), hand-over to a running main
// program, a second starter, and a browser engine that is too old.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/ipc/ipc.h"
#include "platform/testing/scratch_env.h"

// The spawned starter gets this environment, so a setenv in a test reaches the starters spawned
// after it.
extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls cond on the calling thread about every 20 ms and checks once more after the last sleep.
// The default of 20000 gives 1000 rounds; the time cond itself takes comes on top, so ms is a
// lower bound for giving up.
bool WaitFor(const std::function<bool()>& cond, int ms = 20000) {
    for (int i = 0; i < ms / 20; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

class StarterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        install_ = env_.Path("install");
        std::error_code ec;
        for (const char* f : {"System", "Version", "Temp/Download"}) {
            ASSERT_TRUE(vfs::CreateDirectories(install_ + "/" + f, ec));
        }
        ASSERT_TRUE(vfs::CopyFile(VLN_STARTER, install_ + "/System/VLnet", ec)) << ec.message();
        // The recorder names its file after argv[0], so Record() finds a line when the starter
        // runs this copy by a path that leads here.
        ASSERT_TRUE(vfs::CopyFile(VLN_TEST_MAIN, install_ + "/System/VLNMain", ec));
        std::ofstream(install_ + "/Version/CurrentVersion.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VersionList><ProgramGroup><ID>Map</ID>"
               "<Version>1.0.0.0</Version></ProgramGroup></VersionList>";
        ::setenv("VLN_UI", "headless", 1);
    }
    void TearDown() override {
        ::unsetenv("VLN_UI");
        ::unsetenv("VLN_WEB_RUNTIME_LIBRARY");
    }

    // A package that replaces System/data.txt.
    std::string Package() {
        const std::string src = env_.Path("src");
        std::error_code ec;
        vfs::CreateDirectories(src, ec);
        std::ofstream(src + "/VLNInstall.txt") << "System\\data.txt,1,0,0,0,0,0,1\n";
        std::ofstream(src + "/data.txt") << "new data";
        std::ofstream(src + "/VersionInfo.ver")
            << "<ProgramGroup><ID>Map</ID><Version>1.0.0.1</Version></ProgramGroup>";
        const std::string cabinet = install_ + "/Temp/Download/VLNMap0101.cab";
        // The cd lets the three files be named without a folder. They are complete by now because
        // the streams above closed with their statements.
        const std::string cmd = "cd '" + src + "' && '" VLN_GCAB "' -c -n '" + cabinet +
                                "' VLNInstall.txt data.txt VersionInfo.ver >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return cabinet;
    }

    // Spawns argv followed by args and returns the pid for Wait. An empty argv means the installed
    // starter: Start({"/OnLine"}) runs System/VLnet with that one argument. A test that needs a
    // wrapper passes its whole command as argv.
    pid_t Start(const std::vector<std::string>& args, std::vector<std::string> argv = {}) {
        if (argv.empty()) argv = {install_ + "/System/VLnet"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // The pointers lead into the strings of argv, so argv must not change from here until the
        // spawn.
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Each run gets its own error file (starter.err.1, starter.err.2 and so on), and err_
        // names that of the latest run. Read it before the next Start.
        err_ = env_.Path("starter.err." + std::to_string(++runs_));
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        // The p variant looks a name without a slash up in PATH, which the "unshare" command
        // needs; the starter's path has slashes and is taken as it is.
        EXPECT_EQ(posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Returns the exit code, or -1 when a signal ended the process. After 1500 polls of 20 ms,
    // about 30 seconds, it kills the process, reaps it and fails the test, so a hanging starter
    // cannot block the run.
    int Wait(pid_t pid) {
        int status = 0;
        for (int i = 0; i < 1500; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the starter did not end";
        return -1;
    }

    // Empty until a main program has run, because a missing file reads as "". The recorder appends
    // a line per start, so comparing with one whole line also rules out an earlier second start.
    std::string Record() const { return ReadAll(install_ + "/System/VLNMain.record"); }

    vln::testing::ScratchUserEnv env_{"vlnet-starter"};
    std::string install_, err_;
    int runs_ = 0;
};

TEST_F(StarterTest, ARestartWaitsForTheMainProgramInstallsAndStartsIt) {
    const std::string cabinet = Package();
    // The test plays the running main program by holding its mutex.
    ipc::NamedMutex main("Norvik Corporation:VLNMain");
    ASSERT_EQ(main.TryLock(), ipc::Status::kOk);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = Start({"/VLNReboot"});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(vfs::Exists(cabinet));  // nothing installed while the main program runs
    main.Unlock();
    // The starter holds the main program's mutex while it installs.
    EXPECT_TRUE(WaitFor([] { return ipc::NamedMutex::IsHeldElsewhere("Norvik Corporation:VLNMain"); }, 1000));
    EXPECT_EQ(Wait(pid), 0) << ReadAll(err_);
    // The mutex was held for at least 3000 ms of this time, so with a prompt unlock the starter
    // must have taken some 1500 ms more.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
    // The main program is a process of its own and may still be writing after the starter has
    // ended, hence the polling.
    ASSERT_TRUE(WaitFor([this] { return !Record().empty(); }));
    // "free" shows that the starter had let go of the mutex by the time the main program looked.
    // /VLNStart is put before the arguments the starter was given.
    EXPECT_EQ(Record(), "free /VLNStart /VLNReboot\n");
    EXPECT_FALSE(vfs::Exists(cabinet));
    EXPECT_EQ(ReadAll(install_ + "/System/data.txt"), "new data");
    EXPECT_NE(ReadAll(install_ + "/Version/CurrentVersion.xml").find("1.0.0.1"), std::string::npos);
    EXPECT_EQ(ReadAll(err_).find("プログラム更新"), std::string::npos) << ReadAll(err_);
}

TEST_F(StarterTest, ARunningMainProgramGetsTheCommandLineAndNothingIsInstalled) {
    const std::string cabinet = Package();
    ipc::NamedMutex main("Norvik Corporation:VLNMain");
    ASSERT_EQ(main.TryLock(), ipc::Status::kOk);
    // Exit code 3 tells the hand-over to a running main program from a normal start, which ends
    // with 0.
    EXPECT_EQ(Wait(Start({"/OnLine"})), 3);
    ASSERT_TRUE(WaitFor([this] { return !Record().empty(); }));
    // "held" because this test still has the mutex: the starter runs the main program even so, to
    // pass the arguments on.
    EXPECT_EQ(Record(), "held /VLNStart /OnLine\n");
    EXPECT_TRUE(vfs::Exists(cabinet));
    EXPECT_TRUE(ReadAll(err_).find("Norvik Veloranet") == std::string::npos) << ReadAll(err_);
}

TEST_F(StarterTest, ASecondStarterEndsAtOnceAndTheEngineCheckComesFirst) {
    ipc::NamedMutex starter("Norvik Corporation:VLnet");
    ASSERT_EQ(starter.TryLock(), ipc::Status::kOk);
    // With the starter's mutex taken, the run ends with 2 and prints nothing.
    EXPECT_EQ(Wait(Start({})), 2);
    EXPECT_TRUE(ReadAll(err_).empty()) << ReadAll(err_);

    ::setenv("VLN_WEB_RUNTIME_LIBRARY", VLN_TEST_ENGINE, 1);
    // The mutex is still held, yet the code is 1 and not 2: the engine check runs before the check
    // for a second starter.
    EXPECT_EQ(Wait(Start({})), 1);
    const std::string err = ReadAll(err_);
    // The version is joined from the 2, 10 and 4 that the test engine's three functions return.
    EXPECT_NE(err.find("WebKitGTK (2.10.4) には対応しておりません。"), std::string::npos) << err;
    EXPECT_NE(err.find("Norvik Veloranet"), std::string::npos) << err;
    ::setenv("VLN_WEB_RUNTIME_LIBRARY", "/nonexistent/libnothing.so", 1);
    starter.Unlock();
    // The mutex is free now, so this 1 comes from the library that cannot be loaded.
    EXPECT_EQ(Wait(Start({})), 1);
    EXPECT_TRUE(Record().empty());
}

// Without the right to write where installing writes (here: System/ is a read-only mount in a
// mount namespace of the starter's own), nothing is installed and the main program stays down.
TEST_F(StarterTest, WithoutRightsNothingIsInstalledAndTheMainProgramDoesNotStart) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mount namespace for a read-only mount here";
    }
    const std::string cabinet = Package();
    const std::string system = install_ + "/System";
    // In the inner shell $1 is the System folder and $2 the starter. Binding the folder onto
    // itself makes it a mount point that can be remounted read-only, and exec puts the starter in
    // the shell's place, so Wait sees the starter's own exit code. The mount stays in the new
    // namespace; the test's own view of the folder remains writable.
    EXPECT_EQ(Wait(Start({}, {"unshare", "-m", "sh", "-c",
                              "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" "
                              "\"$1\" && exec \"$2\"",
                              "sh", system, system + "/VLnet"})),
              0);
    const std::string err = ReadAll(err_);
    EXPECT_NE(err.find("プログラムの更新には管理者権限が必要です。"), std::string::npos) << err;
    EXPECT_TRUE(vfs::Exists(cabinet));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Record().empty());
}

TEST_F(StarterTest, WithoutPackagesTheMainProgramStartsWithTheArguments) {
    EXPECT_EQ(Wait(Start({"/E=x", "some file.vlb"})), 0);
    ASSERT_TRUE(WaitFor([this] { return !Record().empty(); }));
    EXPECT_EQ(Record(), "free /VLNStart /E=x some file.vlb\n");
}

}  // namespace
