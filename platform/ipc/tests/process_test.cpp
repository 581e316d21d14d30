// Named mutexes and endpoints between real processes: the test and the helper program.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/internal.h"
#include "platform/ipc/ipc.h"
#include "platform/testing/scratch_env.h"

namespace {

namespace wire = ipc::internal::wire;

// Runs the mutexes and endpoints against helper processes, which are driven through pipes: a line
// read from a helper proves that it has reached a known state, and closing its input lets it end.
// The fixture gives each test its own runtime folder, so names can be reused between tests. Most
// endpoint tests are the client of a helper that serves. The last ones own the endpoint
// themselves, so WhileServing must iterate the main context while the client call blocks on
// another thread. The two numbers below must equal those in the helper.
constexpr uintptr_t kSetUserData = 0x5E7;  // as the helper knows them
constexpr uintptr_t kCount = 0xC0;

// A helper process with a pipe to its standard input and one from its standard output.
class Helper {
public:
    // Starts the program with args after its own path. If a pipe cannot be made, the object stays
    // without a process: ReadLine then answers an empty string and End answers -1.
    explicit Helper(std::vector<std::string> args) {
        args.insert(args.begin(), VLN_IPC_HELPER);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        // Close-on-exec matters for helpers started later: one that inherited the write end of
        // this helper's input would keep that input open, and End would wait for an end of input
        // that never comes.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The copies made by dup2 do not carry the close-on-exec flag, so after execv the
            // helper keeps just these two of the pipe descriptors.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stdio buffers copied from the test process, which
            // exit would run and flush a second time.
            _exit(127);
        }
        // The parent gives up the helper's ends. While it still held the write end of the output,
        // ReadLine could not see the end of file after the helper ended.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
    }
    // Cannot wait forever on a helper that follows its rule of ending with its input. After Kill
    // or an earlier End there is no process left to wait for, and only the stream is closed.
    ~Helper() {
        End();
        if (stdout_ != nullptr) fclose(stdout_);
    }

    // The next line the helper printed, without its end; empty when it ended.
    std::string ReadLine() {
        char line[1024];
        if (stdout_ == nullptr || fgets(line, sizeof line, stdout_) == nullptr) return {};
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Lets the helper end on its own (its input ends) and waits for it; answers its exit code.
    int End() {
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
        return Reap();
    }
    // Ends the helper with SIGKILL, so it cannot clean up, and waits for it.
    void Kill() {
        if (pid_ > 0) kill(pid_, SIGKILL);
        Reap();
    }

private:
    // Collects the process once and remembers its code, so End may be called again, as the
    // destructor does. A helper ended by a signal has no exit code and answers -1.
    int Reap() {
        if (pid_ <= 0) return exit_code_;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The pid may be reused by the system once it has been collected, so it must not be
        // signalled or waited for again.
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    int exit_code_ = -1;
};

// Every test gets its own runtime folder.
class IpcProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env_.ok()); }
    // The replaced user is process-wide. Resetting it here also covers a test that stops early at
    // a failed ASSERT, which would otherwise affect the tests after it.
    void TearDown() override { ipc::internal::SetAcceptedUidForTesting(std::nullopt); }
    std::string Folder() const { return env_.runtime() + "/veloranet"; }

    // A raw connection to name's socket; -1 when it cannot connect.
    int RawConnect(const std::string& name) {
        const std::string path = Folder() + "/" + ipc::EscapeName(name) + ".sock";
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The structure is zeroed and the last byte is left alone, so the path stays terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    vln::testing::ScratchUserEnv env_{"ipc"};
};

// --- named mutexes ---------------------------------------------------------------------------

const char kMutexName[] = "Norvik Corporation:VLNMain";

TEST_F(IpcProcess, MutexHeldByAnotherProcessIsBusyAndCanBeTestedWithoutTakingIt) {
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
    Helper holder({"lock", kMutexName});
    // Waiting for this line orders the two processes: the lock is held before this one tries to
    // take it.
    ASSERT_EQ(holder.ReadLine(), "locked");

    ipc::NamedMutex mine(kMutexName);
    EXPECT_EQ(mine.TryLock(), ipc::Status::kBusy);
    EXPECT_FALSE(mine.IsLocked());
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));

    // A third process sees the same; testing took nothing away from the holder.
    Helper third({"lock", kMutexName});
    EXPECT_EQ(third.ReadLine(), "busy");
    EXPECT_EQ(third.End(), 0);
    EXPECT_TRUE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/Norvik%20Corporation%3AVLNMain.lock"));
}

TEST_F(IpcProcess, MutexIsFreedWhenItsHolderEndsOrIsKilled) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        Helper holder({"lock", kMutexName});
        ASSERT_EQ(holder.ReadLine(), "locked");
        ipc::NamedMutex mine(kMutexName);
        ASSERT_EQ(mine.TryLock(), ipc::Status::kBusy);

        // Both ways return only after waitpid has collected the holder. Its descriptors are closed
        // by then, so the checks below cannot run too early.
        if (killed) {
            holder.Kill();
        } else {
            EXPECT_EQ(holder.End(), 0);
        }
        EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
        EXPECT_EQ(mine.TryLock(), ipc::Status::kOk);
        EXPECT_EQ(mine.TryLock(), ipc::Status::kOk);  // holding it again changes nothing

        Helper late({"lock", kMutexName});
        EXPECT_EQ(late.ReadLine(), "busy");
        // The second call finds no descriptor and answers false. Letting go here also leaves the
        // mutex free for the next round of the loop.
        EXPECT_TRUE(mine.Unlock());
        EXPECT_FALSE(mine.Unlock());
    }
}

TEST_F(IpcProcess, MutexObjectsOfOneProcessExcludeEachOtherAndProgramsStartedDoNotInheritIt) {
    // Held by pointer so that the destructor can be run in the middle of the test, while second
    // still exists.
    auto first = std::make_unique<ipc::NamedMutex>(kMutexName);
    ipc::NamedMutex second(kMutexName);
    ASSERT_EQ(first->TryLock(), ipc::Status::kOk);
    EXPECT_EQ(second.TryLock(), ipc::Status::kBusy);

    // A program started while the mutex is held must not keep it alive.
    Helper child({"wait"});
    ASSERT_EQ(child.ReadLine(), "waiting");
    first.reset();  // the destructor lets it go
    // The child is still running here. Had it inherited the descriptor, the lock would have
    // outlived first and this check would fail.
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere(kMutexName));
    EXPECT_EQ(second.TryLock(), ipc::Status::kOk);
    EXPECT_EQ(child.End(), 0);
}

TEST_F(IpcProcess, RuntimeFolderIsPrivateAndUnusableFoldersAreRefused) {
    ipc::NamedMutex mutex("m");
    ASSERT_EQ(mutex.TryLock(), ipc::Status::kOk);
    struct stat st;
    ASSERT_EQ(lstat(Folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ipc::RuntimeFolder(), Folder());
    // Needed for the refusals below: an object that already holds its mutex answers kOk at once,
    // without looking at the folder.
    mutex.Unlock();

    // A folder of the user with access for others is made private again.
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    EXPECT_EQ(ipc::RuntimeFolder(), Folder());
    ASSERT_EQ(lstat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A symbolic link in the folder's place is never followed.
    std::filesystem::remove_all(Folder());
    // The target is a real folder of this user with mode 0700, so it would pass the other checks
    // and the link alone is the reason for refusal.
    ASSERT_EQ(mkdir((env_.Path("elsewhere")).c_str(), 0700), 0);
    ASSERT_EQ(symlink((env_.Path("elsewhere")).c_str(), Folder().c_str()), 0);
    EXPECT_EQ(ipc::RuntimeFolder(), "");
    EXPECT_EQ(mutex.TryLock(), ipc::Status::kFailed);
    EXPECT_FALSE(ipc::Find("x"));
    ipc::Endpoint endpoint;
    EXPECT_EQ(endpoint.Register("x"), ipc::Status::kFailed);
    EXPECT_TRUE(std::filesystem::is_empty(env_.Path("elsewhere")));

    // A folder of another user is refused (only root can make one for the test).
    if (geteuid() == 0) {
        // Removes the link itself and not its target, which frees the path for a real folder.
        std::filesystem::remove(Folder());
        ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
        ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
        EXPECT_EQ(ipc::RuntimeFolder(), "");
        EXPECT_EQ(mutex.TryLock(), ipc::Status::kFailed);
    }
}

TEST_F(IpcProcess, WithoutRuntimeFolderTheUsersFolderInTmpIsUsed) {
    unsetenv("XDG_RUNTIME_DIR");
    const std::string expected = "/tmp/veloranet-" + std::to_string(geteuid());
    // This path lies outside the scratch folder and may already be in use by the user running the
    // tests. It is removed at the end only when this test made it, and rmdir takes it only if it
    // is empty.
    const bool existed = std::filesystem::exists(expected);
    EXPECT_EQ(ipc::RuntimeFolder(), expected);
    struct stat st;
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    setenv("XDG_RUNTIME_DIR", "relative/path", 1);
    EXPECT_EQ(ipc::RuntimeFolder(), expected);
    if (!existed) rmdir(expected.c_str());
}

// --- endpoints -------------------------------------------------------------------------------

const char kMainWindow[] = "NORVIK Veloranet::MainWindow";
const char kDummyWindow[] = "NORVIK Veloranet::DummyWindow";

TEST_F(IpcProcess, EndpointIsFoundAndItsStateWordRead) {
    EXPECT_FALSE(ipc::Find(kMainWindow));
    EXPECT_EQ(ipc::GetUserData(kMainWindow), std::nullopt);

    Helper owner({"serve", kMainWindow, "0x40"});
    ASSERT_EQ(owner.ReadLine(), "registered");
    EXPECT_TRUE(ipc::Find(kMainWindow));
    EXPECT_FALSE(ipc::Find(kDummyWindow));
    EXPECT_EQ(ipc::GetUserData(kMainWindow), 0x40u);

    // The closing mark, bit 0, set by the owner, is what the next reader sees.
    const uint32_t closing = 0x41;
    EXPECT_EQ(ipc::SendCopyData(kMainWindow, kSetUserData,
                                {reinterpret_cast<const uint8_t*>(&closing), 4}),
              1);
    const std::optional<uint32_t> word = ipc::GetUserData(kMainWindow);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word & 1, 1u);

    EXPECT_TRUE(ipc::Activate(kMainWindow, true));
    // The handler prints and flushes before it answers, so by the time Activate returns the line
    // is already in the pipe.
    EXPECT_EQ(owner.ReadLine(), "activate 1");
    EXPECT_TRUE(ipc::Activate(kMainWindow, false));
    EXPECT_EQ(owner.ReadLine(), "activate 0");

    EXPECT_EQ(owner.End(), 0);
    EXPECT_FALSE(ipc::Find(kMainWindow));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + ipc::EscapeName(kMainWindow) + ".sock"));
}

// Must stay identical to the helper's hash, since the tests compare the two results. The
// multiplication wraps at 32 bits, and an empty block gives the starting value 2166136261.
uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

TEST_F(IpcProcess, CopyDataCarriesTheHandOverBlockAndBringsBackTheHandlersAnswer) {
    Helper owner({"serve", kDummyWindow, "0"});
    ASSERT_EQ(owner.ReadLine(), "registered");

    // The helper splits a block of 292 bytes into a text field of 32 and a path field of 260. The
    // zero filling ends both strings.
    std::vector<uint8_t> block(292, 0);
    std::memcpy(block.data(), "Print", 5);
    const std::string path = "/home/user/Documents/route one.vlr";
    std::memcpy(block.data() + 32, path.data(), path.size());
    block[291] = 0;

    const std::optional<intptr_t> answer = ipc::SendCopyData(kDummyWindow, 0, block);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, static_cast<intptr_t>(Fnv1a(block)));
    EXPECT_EQ(owner.ReadLine(), "copydata 0 292 Print|" + path + " 1");

    // The largest block goes; one byte more is refused before anything is sent.
    std::vector<uint8_t> largest(ipc::kMaxCopyData);
    for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, 9, largest), static_cast<intptr_t>(Fnv1a(largest)));
    // Two spaces, because a block of another size than 292 is not split and its text stays empty.
    // The final 1 says that the handler ran on the GUI thread.
    EXPECT_EQ(owner.ReadLine(), "copydata 9 65536  1");
    largest.push_back(0);
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, 9, largest), std::nullopt);
    // Two blocks were handled so far, the one with number 0 and the largest. The refused one never
    // arrived, and the query answers before the helper's counter is raised, so it does not count
    // itself.
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, kCount, {}), 2);

    // An empty block is a block too.
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, 5, {}), static_cast<intptr_t>(Fnv1a({})));
    EXPECT_EQ(owner.ReadLine(), "copydata 5 0  1");
}

TEST_F(IpcProcess, MalformedTooLargeAndTruncatedRequestsAreDroppedUnserved) {
    Helper owner({"serve", kDummyWindow, "0"});
    ASSERT_EQ(owner.ReadLine(), "registered");

    // Builds a header whose fields need not agree with each other. Magic goes to bytes 0 to 3 and
    // length to bytes 8 to 11, lowest byte first, so 0x12345678 is written as 78 56 34 12. The
    // kind between them stays as encoded.
    auto header = [](uint32_t magic, uint32_t kind, uint32_t length) {
        std::vector<uint8_t> h = wire::EncodeRequest(kind, {});
        for (int i = 0; i < 4; ++i) {
            h[i] = static_cast<uint8_t>(magic >> (8 * i));
            h[8 + i] = static_cast<uint8_t>(length >> (8 * i));
        }
        return h;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The header promises 300 body bytes and 100 follow. The next case stops even earlier, after 7
    // of the 12 header bytes.
    std::vector<uint8_t> truncated = header(wire::kMagic, wire::kCopyData, 8 + 292);
    truncated.resize(truncated.size() + 100, 'x');
    std::vector<uint8_t> short_header = header(wire::kMagic, wire::kCopyData, 8 + 292);
    short_header.resize(7);
    const Case cases[] = {
        {"declared over 64 KiB", header(wire::kMagic, wire::kCopyData, 8 + 65537)},
        {"length field at its maximum", header(wire::kMagic, wire::kCopyData, 0xFFFFFFFFu)},
        {"body ended early", truncated},
        {"header ended early", short_header},
        {"wrong magic", header(0x12345678, wire::kGetUserData, 0)},
        {"unknown kind", header(wire::kMagic, 77, 0)},
        {"copy data without its number", header(wire::kMagic, wire::kCopyData, 4)},
        {"activation of the wrong size", header(wire::kMagic, wire::kActivate, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = RawConnect(kDummyWindow);
        ASSERT_GE(fd, 0);
        // The owner may close the connection while bytes are still being sent. MSG_NOSIGNAL turns
        // that into a failed send instead of a SIGPIPE that would end the test process.
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        // Closes only the sending direction. The owner can then tell a request that ended early
        // from one that is merely slow, while this side can still receive an answer if one were
        // sent.
        shutdown(fd, SHUT_WR);
        uint8_t reply[64];
        // An orderly close gives 0 and a reset connection gives -1. Either means that no byte of
        // an answer came.
        EXPECT_LE(recv(fd, reply, sizeof reply, 0), 0) << "no answer, the connection is closed";
        close(fd);
    }
    // None of them reached the handler, and the endpoint still serves.
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, kCount, {}), 0);
    EXPECT_EQ(ipc::GetUserData(kDummyWindow), 0u);
}

TEST_F(IpcProcess, StaleSocketOfAKilledOwnerIsReplacedAndALiveOwnerIsNeverDisturbed) {
    const std::string socket = Folder() + "/" + ipc::EscapeName(kMainWindow) + ".sock";
    {
        Helper owner({"serve", kMainWindow, "1"});
        ASSERT_EQ(owner.ReadLine(), "registered");
        owner.Kill();
    }
    ASSERT_TRUE(std::filesystem::is_socket(socket)) << "the killed owner left its socket";
    // The socket file still exists but nothing listens behind it, so finding an endpoint takes a
    // connection and not just a file.
    EXPECT_FALSE(ipc::Find(kMainWindow));

    Helper owner({"serve", kMainWindow, "7"});
    ASSERT_EQ(owner.ReadLine(), "registered");
    EXPECT_EQ(ipc::GetUserData(kMainWindow), 7u);

    // A second owner, in another process or in this one, is refused and takes nothing away.
    Helper rival({"serve", kMainWindow, "8"});
    EXPECT_EQ(rival.ReadLine(), "busy");
    EXPECT_EQ(rival.End(), 0);
    ipc::Endpoint mine;
    EXPECT_EQ(mine.Register(kMainWindow), ipc::Status::kBusy);
    EXPECT_FALSE(mine.IsRegistered());
    // This object never became the owner, so unregistering it must leave the live owner's socket
    // file in place, as the checks after it confirm.
    mine.Unregister();
    EXPECT_EQ(ipc::GetUserData(kMainWindow), 7u);
    EXPECT_TRUE(std::filesystem::is_socket(socket));
}

TEST_F(IpcProcess, NoAnswerInTimeIsAFailureNotAHang) {
    // A socket that accepts connections and never answers.
    ASSERT_FALSE(ipc::RuntimeFolder().empty());
    const std::string path = Folder() + "/" + ipc::EscapeName(kDummyWindow) + ".sock";
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 16), 0);

    // The system completes a connection to a listening socket before anyone accepts it. Find
    // therefore succeeds, while the calls that need an answer run into their limit of 100 ms.
    EXPECT_TRUE(ipc::Find(kDummyWindow));
    EXPECT_EQ(ipc::GetUserData(kDummyWindow, 100), std::nullopt);
    const uint8_t block[292] = {};
    EXPECT_EQ(ipc::SendCopyData(kDummyWindow, 0, block, 100), std::nullopt);
    EXPECT_FALSE(ipc::Activate(kDummyWindow, false, 100));
    close(fd);
}

// Runs call on another thread while this thread serves the default main context.
template <class F>
auto WhileServing(F call) {
    // The async policy is required. A deferred call would not start until get, wait_for would
    // never report it ready, and the loop would not end.
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        // FALSE keeps the iteration from blocking when no event is pending, so the loop gets back
        // to checking whether the call has finished. The short sleep keeps it from using a whole
        // processor.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result.get();
}

TEST_F(IpcProcess, PeersOfAnotherUserAreRefusedByTheOwner) {
    ipc::Endpoint endpoint;
    // Needs no lock although the client runs on another thread: the handler runs inside
    // WhileServing's iteration, on this thread.
    int served = 0;
    endpoint.SetCopyDataHandler(
        [&](uintptr_t, std::span<const uint8_t>) -> intptr_t { return ++served; });
    endpoint.SetUserData(3);
    ASSERT_EQ(endpoint.Register(kDummyWindow), ipc::Status::kOk);

    // Seen from the owner, this process now runs as someone else.
    ipc::internal::SetAcceptedUidForTesting(geteuid() + 1);
    EXPECT_EQ(WhileServing([] { return ipc::GetUserData(kDummyWindow, 2000); }), std::nullopt);
    EXPECT_EQ(WhileServing([] { return ipc::SendCopyData(kDummyWindow, 0, {}, 2000); }),
              std::nullopt);
    EXPECT_EQ(served, 0);

    ipc::internal::SetAcceptedUidForTesting(std::nullopt);
    EXPECT_EQ(WhileServing([] { return ipc::GetUserData(kDummyWindow, 2000); }), 3u);
    // The handler raises the counter before answering, so 1 also shows that none of the refused
    // requests had reached it.
    EXPECT_EQ(WhileServing([] { return ipc::SendCopyData(kDummyWindow, 0, {}, 2000); }), 1);
}

TEST_F(IpcProcess, HandlerMayDestroyItsEndpointAndItsAnswerStillArrives) {
    auto endpoint = std::make_unique<ipc::Endpoint>();
    endpoint->SetCopyDataHandler([&](uintptr_t data, std::span<const uint8_t> bytes) -> intptr_t {
        // Destroys the endpoint in the middle of its own call. The answer below is built from the
        // parameters alone, 32 + 10 = 42, and touches nothing that belonged to the endpoint.
        endpoint.reset();
        return static_cast<intptr_t>(data + bytes.size());
    });
    ASSERT_EQ(endpoint->Register(kDummyWindow), ipc::Status::kOk);
    const uint8_t block[10] = {};
    EXPECT_EQ(WhileServing([&] { return ipc::SendCopyData(kDummyWindow, 32, block, 5000); }), 42);
    EXPECT_EQ(endpoint, nullptr);
    EXPECT_FALSE(ipc::Find(kDummyWindow));

    // The name is free again for the next owner.
    ipc::Endpoint next;
    EXPECT_EQ(next.Register(kDummyWindow), ipc::Status::kOk);
    // No iteration of the main context is needed here, because a listening socket is enough for
    // the connection test.
    EXPECT_TRUE(ipc::Find(kDummyWindow));
}

}  // namespace
