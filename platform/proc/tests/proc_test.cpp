/*
 * Runs the functions of proc.h against real processes and threads. The process tests start the
 * helper program with Spawn, collect it with Wait and compare the report file it wrote, or its
 * exit status, with what was asked for. The affinity and priority tests read the kernel's own
 * values back through sched_getaffinity and getpriority. Priority changes are made on short-lived
 * threads, so the main thread keeps its nice value for the tests that follow.
 */
#include "platform/proc/proc.h"
#include "platform/testing/scratch_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The build passes the helper's path in as a macro.
const std::string kHelper = VLN_PROC_HELPER;

// Splits the helper's report at its NULs. Empty fields are kept, so "a\0\0b\0" gives "a", "" and
// "b"; the last NUL ends a field and does not start another. A missing file gives no fields, which
// the caller's size check catches.
std::vector<std::string> ReadReport(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos) end = all.size();
        fields.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

// Lists the processors a thread may run on, in ascending order, so front() is the lowest. A tid of
// 0 means the calling thread.
std::vector<int> CpusOf(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(tid, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

// Gives each test a scratch environment of its own, with root_ as the place for reports and
// folders. A failed ASSERT in SetUp keeps the test body from running.
class ProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        root_ = env_.root();
    }
    vln::testing::ScratchUserEnv env_{"proc"};
    std::string root_;
};

TEST_F(ProcTest, ArgumentsEnvironmentAndFolderReachTheProgramUnchanged) {
    // A shell would expand, split or drop several of these; the empty argument and the line break
    // also show that argument borders survive.
    const std::vector<std::string> args = {"with space", "\"double quoted\"",
                                           "'single'",   "",
                                           "$HOME",      "*",
                                           "a\\b\\\\c",  "; echo hi > x",
                                           "`id`",       "日本語 テキスト",
                                           "-x",         "--",
                                           "/VLNStart",  "tab\there",
                                           "line\nbreak"};
    setenv("VLN_PROC_TEST_VALUE", "inherited value", 1);
    // A descriptor without close-on-exec must not reach the child.
    int leak = open("/dev/null", O_RDONLY);
    // The helper lists only descriptors above 2, so a lower number here would prove nothing.
    ASSERT_GE(leak, 3);

    struct Case {
        std::string working_folder;
        std::string expected_cwd;
        int code;
    };
    stdfs::create_directories(root_ + "/work dir");
    // The exit code also names the report file, so the two runs do not share one. The helper
    // answers getcwd, which holds no symbolic links, so root_ has to be free of them for the
    // second case to match.
    const Case cases[] = {{"", stdfs::current_path().string(), 0},
                          {root_ + "/work dir", root_ + "/work dir", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.working_folder);
        std::string report = root_ + "/report-" + std::to_string(c.code);
        std::vector<std::string> argv = {report, std::to_string(c.code)};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = 0;
        std::error_code ec;
        proc::SpawnOptions options;
        options.working_folder = c.working_folder;
        ASSERT_TRUE(proc::Spawn(kHelper, argv, &pid, ec, options)) << ec.message();
        proc::ExitStatus status;
        ASSERT_EQ(proc::Wait(pid, -1, &status, ec), proc::WaitResult::kEnded) << ec.message();
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, c.code);

        std::vector<std::string> fields = ReadReport(report);
        // Three fixed fields (folder, variable, descriptors) come before the 15 arguments, 18 in
        // all.
        ASSERT_EQ(fields.size(), 3 + args.size());
        EXPECT_EQ(fields[0], c.expected_cwd);
        EXPECT_EQ(fields[1], "inherited value");
        EXPECT_EQ(fields[2], "") << "descriptors passed on";
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 3, fields.end()), args);
    }
    close(leak);
}

TEST_F(ProcTest, NewSessionDetachesTheProgramFromTheCallersGroup) {
    // The run without detaching is the control: it shows that the helper does not lead a session
    // merely by being started.
    for (bool detach : {false, true}) {
        SCOPED_TRACE(detach);
        std::string report = root_ + "/session-" + std::to_string(detach);
        proc::SpawnOptions options;
        options.new_session = detach;
        pid_t pid = 0;
        std::error_code ec;
        ASSERT_TRUE(proc::Spawn(kHelper, {"--session", report}, &pid, ec, options)) << ec.message();
        proc::ExitStatus status;
        ASSERT_EQ(proc::Wait(pid, -1, &status, ec), proc::WaitResult::kEnded) << ec.message();
        EXPECT_EQ(status.code, 0);
        std::ifstream in(report);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, detach ? "leader" : "member");
    }
}

TEST_F(ProcTest, ProgramsThatCannotRunFailAtSpawn) {
    // A file made by ofstream has no execute bit, and exec refuses such a file even for root.
    std::ofstream(root_ + "/not-executable") << "#!/bin/sh\n";
    struct Case {
        std::string program;
        std::string folder;
        std::errc expected;
    };
    const Case cases[] = {
        {root_ + "/missing", "", std::errc::no_such_file_or_directory},
        {root_ + "/not-executable", "", std::errc::permission_denied},
        {kHelper, root_ + "/no-such-folder", std::errc::no_such_file_or_directory},
        {"", "", std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder);
        pid_t pid = 0;
        std::error_code ec;
        proc::SpawnOptions options;
        options.working_folder = c.folder;
        EXPECT_FALSE(proc::Spawn(c.program, {"--sleep", "0"}, &pid, ec, options));
        // The expected values are portable conditions; comparing them with ec maps the system's
        // errno values onto them.
        EXPECT_EQ(ec, c.expected) << ec.message();
    }
}

TEST_F(ProcTest, WaitTimesOutLeavesTheChildAndCollectsItLater) {
    pid_t pid = 0;
    std::error_code ec;
    ASSERT_TRUE(proc::Spawn(kHelper, {"--sleep", "60000"}, &pid, ec)) << ec.message();
    proc::ExitStatus status;
    // The child sleeps for 60 seconds, so 20 milliseconds are bound to run out first.
    EXPECT_EQ(proc::Wait(pid, 20, &status, ec), proc::WaitResult::kTimedOut);
    EXPECT_TRUE(proc::IsRunning(pid));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(proc::Wait(pid, 60000, &status, ec), proc::WaitResult::kEnded) << ec.message();
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_FALSE(proc::IsRunning(pid));
    // The Wait above took the exit status, so the pid is no longer a child of this process.
    EXPECT_EQ(proc::Wait(pid, 0, &status, ec), proc::WaitResult::kFailed) << "collected once";

    // A child that ended is not running, and its status waits for Wait.
    std::string report = root_ + "/report";
    ASSERT_TRUE(proc::Spawn(kHelper, {report, "3"}, &pid, ec)) << ec.message();
    // Polls for at most 6000 times 10 ms, about a minute. IsRunning must not collect the child
    // while doing so, or the Wait below would have nothing left to answer.
    for (int i = 0; i < 6000 && proc::IsRunning(pid); ++i) usleep(10000);
    EXPECT_FALSE(proc::IsRunning(pid));
    ASSERT_EQ(proc::Wait(pid, 0, &status, ec), proc::WaitResult::kEnded);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 3);

    // Not a child of ours.
    EXPECT_EQ(proc::Wait(1, 0, &status, ec), proc::WaitResult::kFailed);
    EXPECT_TRUE(proc::IsRunning(1)) << "the init process exists";
}

TEST_F(ProcTest, AffinityEndsWithExactlyOneAllowedCpuOnEveryThread) {
    // Taken before the call, since the restriction changes what CpusOf answers. Nothing here sets
    // the old processors back, so the process stays on one processor after this test.
    const std::vector<int> before = CpusOf(0);
    ASSERT_FALSE(before.empty());

    // A thread that exists before the call must be restricted too.
    std::mutex m;
    std::condition_variable cv;
    bool restricted = false;
    std::vector<int> seen_by_thread;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a spurious wakeup and also a notification sent before this thread
        // began to wait.
        cv.wait(lock, [&] { return restricted; });
        seen_by_thread = CpusOf(0);
    });

    int cpu = -1;
    std::error_code ec;
    // The result is only kept here. Leaving the test through an ASSERT while the worker is still
    // joinable would end the whole process through std::terminate.
    bool ok = proc::RestrictToFirstAllowedCpu(&cpu, ec);
    {
        std::lock_guard<std::mutex> lock(m);
        restricted = true;
    }
    cv.notify_all();
    worker.join();
    ASSERT_TRUE(ok) << ec.message();

    // CpusOf lists in ascending order, so front() is the lowest allowed processor.
    EXPECT_EQ(cpu, before.front());
    EXPECT_EQ(CpusOf(0), std::vector<int>{cpu});
    EXPECT_EQ(seen_by_thread, std::vector<int>{cpu});
    std::vector<int> seen_by_new;
    // The thread is joined at once, so its result can be read without a lock.
    std::thread([&] { seen_by_new = CpusOf(0); }).join();
    EXPECT_EQ(seen_by_new, std::vector<int>{cpu});
}

TEST_F(ProcTest, LowestPriorityIsTheWorkerThreadsAlone) {
    // getpriority can rightly answer -1, so an error shows only in errno, which must be cleared
    // first.
    errno = 0;
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    // 100 lies outside the nice range of -20 to 19, so a value that was never filled in cannot
    // pass for a real one.
    int previous = 100, lowered = 0, after = 0;
    bool set_ok = false, restore_ok = false;
    std::error_code set_ec, restore_ec;
    // The work runs on a thread of its own because the lower priority may be impossible to undo.
    // The checks wait until after join, when the results are complete.
    std::thread([&] {
        set_ok = proc::SetThreadPriorityLowest(&previous, set_ec);
        lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        restore_ok = proc::RestoreThreadPriority(previous, restore_ec);
        after = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }).join();
    ASSERT_TRUE(set_ok) << set_ec.message();
    EXPECT_EQ(previous, main_nice) << "a new thread starts at its creator's nice value";
    EXPECT_EQ(lowered, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), main_nice);
    // Both outcomes are accepted, since the right to raise a priority depends on the account and
    // limits the test runs under.
    if (restore_ok) {
        EXPECT_EQ(after, previous);
    } else {
        // Without the right to raise a priority the thread stays low, and says so.
        EXPECT_EQ(restore_ec, std::errc::permission_denied);
        EXPECT_EQ(after, 19);
    }
}

TEST_F(ProcTest, LowerPriorityAddsToTheWorkerThreadsNiceValueUpToTheLowest) {
    errno = 0;
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    // The expected values build on the main thread's nice value, which a new thread inherits. With
    // main_nice 0 the third case gives 5, with 17 it gives 19. An increment of 40 passes the end
    // of the range even from -20, so it lands on 19 from anywhere.
    const struct {
        int increment;
        int expected;
    } cases[] = {
        {0, main_nice},
        {-3, main_nice},
        {5, std::min(19, main_nice + 5)},
        {40, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.increment);
        bool ok = false;
        int nice = 100;
        uint32_t id = 0;
        pid_t tid = 0;
        std::error_code ec;
        // Each case needs a fresh thread, because a lowered priority would carry over into the
        // next one.
        std::thread([&] {
            ok = proc::LowerThreadPriority(c.increment, ec);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            id = proc::CurrentThreadId();
            tid = gettid();
        }).join();
        ASSERT_TRUE(ok) << ec.message();
        EXPECT_EQ(nice, c.expected);
        EXPECT_EQ(id, static_cast<uint32_t>(tid));
        EXPECT_NE(id, proc::CurrentThreadId()) << "each thread has its own id";
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), main_nice);
    // This holds because the test body runs on the main thread, whose thread id equals the process
    // id on Linux.
    EXPECT_EQ(proc::CurrentThreadId(), static_cast<uint32_t>(getpid())) << "the main thread";
}

TEST_F(ProcTest, ExecutablePathIsThisProgram) {
    std::string exe;
    ASSERT_TRUE(proc::ExecutablePath(&exe));
    // Ties the test to the file name the build gives this program.
    EXPECT_EQ(stdfs::path(exe).filename(), "proc_test");
    // Compares the files themselves and not the spelling of their paths.
    EXPECT_TRUE(stdfs::equivalent(exe, "/proc/self/exe"));
}

}  // namespace
