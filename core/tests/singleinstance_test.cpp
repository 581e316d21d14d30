#include "core/SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/ipc.h"
#include "platform/testing/scratch_env.h"

namespace {

const char kName[] = "Norvik Corporation:VLNMain";

// Another process of the same program, driven by single-letter commands through a pipe:
//   'c' create, 'x' close (each answered with '0' or '1'),
//   'e' end at once without closing (the process leaves its guard behind).
class Other {
public:
    Other() {
        int to[2];
        int from[2];
        if (pipe(to) != 0 || pipe(from) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            Serve(to[0], from[1]);
        }
        close(to[0]);
        close(from[1]);
        to_ = to[1];
        from_ = from[0];
    }
    ~Other() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        Wait();
    }

    // Sends a command; answers the reply letter, or 0 when there is none.
    char Ask(char command) {
        if (write(to_, &command, 1) != 1) return 0;
        char reply = 0;
        return read(from_, &reply, 1) == 1 ? reply : 0;
    }
    void Tell(char command) { ASSERT_EQ(write(to_, &command, 1), 1); }
    // Waits for the process to end; answers its exit code.
    int Wait() {
        if (pid_ <= 0) return code_;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

private:
    [[noreturn]] static void Serve(int in, int out) {
        core::CSingleInstance guard;
        char command;
        while (read(in, &command, 1) == 1) {
            char reply = 0;
            if (command == 'c') reply = guard.Create(kName) ? '1' : '0';
            if (command == 'x') reply = guard.Close() ? '1' : '0';
            if (command == 'e') _exit(3);
            if (reply != 0 && write(out, &reply, 1) != 1) break;
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int code_ = -1;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env_.ok()); }
    vln::testing::ScratchUserEnv env_{"single"};
};

TEST_F(SingleInstance, SecondProgramIsToldAnotherRunsUntilTheFirstCloses) {
    Other first;
    ASSERT_EQ(first.Ask('c'), '1');

    core::CSingleInstance second;
    EXPECT_EQ(second.Create(kName), 0);
    EXPECT_EQ(second.Close(), 0) << "nothing is held after a refused Create";
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere(kName));

    EXPECT_EQ(first.Ask('x'), '1');
    EXPECT_EQ(first.Ask('x'), '0');
    EXPECT_EQ(second.Create(kName), 1);
    EXPECT_EQ(first.Ask('c'), '0') << "now the first one is the second";
}

TEST_F(SingleInstance, HolderThatEndsWithoutClosingLeavesTheMutexFree) {
    Other first;
    ASSERT_EQ(first.Ask('c'), '1');
    core::CSingleInstance second;
    ASSERT_EQ(second.Create(kName), 0);

    first.Tell('e');
    EXPECT_EQ(first.Wait(), 3);
    EXPECT_EQ(second.Create(kName), 1);
}

TEST_F(SingleInstance, CreateLetsGoOfTheOldMutexAndDestructionOfTheHeldOne) {
    auto guard = std::make_unique<core::CSingleInstance>();
    ASSERT_EQ(guard->Create("A"), 1);
    ASSERT_EQ(guard->Create("B"), 1);
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere("A"));
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere("B"));

    // Guards of one process exclude each other as processes do.
    core::CSingleInstance other;
    EXPECT_EQ(other.Create("B"), 0);
    guard.reset();
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere("B"));
    EXPECT_EQ(other.Create("B"), 1);

    // A name that cannot be used answers 0 and still lets go of the old mutex.
    struct Bad {
        const char* what;
        std::optional<std::string> name;
    };
    const Bad bads[] = {
        {"no name", std::nullopt},
        {"empty name", ""},
        {"too long for a lock file", std::string(300, 'x')},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.what);
        ASSERT_EQ(other.Create("B"), 1);
        EXPECT_EQ(other.Create(bad.name ? bad.name->c_str() : nullptr), 0);
        EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere("B"));
        EXPECT_EQ(other.Close(), 0);
    }
}

}  // namespace
