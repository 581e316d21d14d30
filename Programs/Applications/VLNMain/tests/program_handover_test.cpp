// A second instance of the program hands its job over to the running one and ends.
//
// First against a running instance played by this test (it holds the mutex and serves the two
// endpoints, recording what arrives), so every path of the hand-over is seen exactly; then
// between two real processes with the recording stand-in modules.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMain/DummyWindow.h"
#include "Programs/Applications/VLNMain/FrameStartup.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/ipc/ipc.h"

namespace {

using programtest::ExpectQuietExit;
using programtest::DefaultRecords;
using programtest::IndexOf;
using programtest::NoSanitizerReport;
using programtest::Outcome;
using programtest::Sandbox;
using programtest::SettingsDocument;

constexpr char kMutex[] = "Norvik Corporation:VLNMain";

// The running instance, as a second instance sees it.
struct FakeRunningInstance {
    struct CopyData {
        uintptr_t data;
        std::vector<uint8_t> bytes;
    };

    FakeRunningInstance(bool mainWindow, uint32_t state) : mutex(kMutex) {
        EXPECT_EQ(mutex.TryLock(), ipc::Status::kOk);
        if (mainWindow) {
            window.SetUserData(state);
            window.SetActivateHandler([this](bool maximise) {
                activations.push_back(maximise);
                return true;
            });
            EXPECT_EQ(window.Register(vlnmain::kMainWindowName), ipc::Status::kOk);
        }
        command.SetCopyDataHandler([this](uintptr_t data, std::span<const uint8_t> bytes) {
            received.push_back({data, std::vector<uint8_t>(bytes.begin(), bytes.end())});
            return intptr_t{1};
        });
        EXPECT_EQ(command.Register(vlnmain::kDummyWindowName), ipc::Status::kOk);
    }

    // Serves the endpoints until the process has ended.
    Outcome Serve(Sandbox& box, pid_t pid) {
        Outcome run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the second instance did not end (hang guard)";
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            if (!g_main_context_iteration(nullptr, FALSE)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        run.exited = WIFEXITED(status);
        run.code = run.exited ? WEXITSTATUS(status) : -1;
        run.err = programtest::ReadFile(box.LastErrFile());
        return run;
    }

    ipc::NamedMutex mutex;
    ipc::Endpoint window;
    ipc::Endpoint command;
    std::vector<bool> activations;
    std::vector<CopyData> received;
};

std::string Field(const std::vector<uint8_t>& block, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(block.data()) + offset;
    return std::string(p, strnlen(p, size));
}

struct Case {
    const char* label;
    bool mainWindow;
    uint32_t state;
    std::vector<std::string> args;  // "<file>" stands for the bookmark file
    std::string bookmarkLongitude;
    int activations;
    bool handedOver;
    std::string name, path;  // of the handed-over block; "<file>" as above
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class SecondInstance : public ::testing::TestWithParam<Case> {};

TEST_P(SecondInstance, HandsOverAndEnds) {
    const Case& c = GetParam();
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const std::string file = box.root() + "/bm.dat";
    programtest::WriteFile(
        file, programtest::MapShortcutDocument(c.bookmarkLongitude, "32256000", "25000"));
    auto expand = [&](const std::string& s) { return s == "<file>" ? file : s; };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));

    FakeRunningInstance first(c.mainWindow, c.state);
    const pid_t pid = box.Start(args);
    ASSERT_GT(pid, 0);
    const Outcome run = first.Serve(box, pid);
    ExpectQuietExit(run);

    EXPECT_EQ(static_cast<int>(first.activations.size()), c.activations);
    for (bool maximise : first.activations) EXPECT_FALSE(maximise);
    ASSERT_EQ(first.received.size(), c.handedOver ? 1u : 0u);
    if (c.handedOver) {
        const auto& block = first.received[0];
        EXPECT_EQ(block.data, 0u);
        ASSERT_EQ(block.bytes.size(), sizeof(vlnmain::HandOverBlock));
        EXPECT_EQ(Field(block.bytes, 0, 32), c.name);
        EXPECT_EQ(Field(block.bytes, 32, 260), expand(c.path));
    }
    // A second instance creates no module and touches no settings.
    EXPECT_TRUE(box.Records().empty());
    EXPECT_TRUE(programtest::ReadFile(box.SettingsFile()).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, SecondInstance,
    ::testing::Values(
        //   label                  main window, state, arguments, bookmark longitude,
        //                          activations, handed over, name, path
        Case{"hands_block_over",             true, 0, {"/VLNStart", "/E=Print", "/data/x.vlr"}, "0",
             1, true, "Print", "/data/x.vlr"},
        Case{"first_still_starting",         false, 0, {"/VLNStart", "/E=Print"}, "0",
             0, true, "Print", ""},
        Case{"first_closing",                true, vlnmain::kClosingFlag,
             {"/VLNStart", "/E=Print", "/x"}, "0", 0, false, "", ""},
        Case{"other_state_bits",             true, 0x6, {"/VLNStart", "/E=Print"}, "0",
             1, true, "Print", ""},
        Case{"block_only_with_file",         true, 0, {"/VLNStart", "<file>", "/E=Route"}, "125337600",
             1, true, "Route", "<file>"},
        // The position goes through the cooperation client, which is not installed here: the
        // hand-over ends without a word.
        Case{"position_without_client",      true, 0, {"/VLNStart", "<file>"}, "125337600",
             1, false, "", ""},
        Case{"position_with_zero_longitude", true, 0, {"/VLNStart", "<file>"}, "0",
             1, false, "", ""},
        Case{"long_name_cut",                true, 0, {"/VLNStart", "/E=" + std::string(50, 'L')}, "0",
             1, true, std::string(31, 'L'), ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });
// clang-format on

// --- Two real processes ------------------------------------------------------------------------

TEST(TwoInstances, FirstExecutesThePluginNamedBySecond) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const pid_t first = box.Start({"/VLNStart", "/OffLine"}, "quit-on-plugin=TestPlugin");
    ASSERT_GT(first, 0);
    const std::string firstErr = box.LastErrFile();
    ASSERT_TRUE(programtest::WaitUntil([] { return ipc::Find(vlnmain::kDummyWindowName); }));

    const std::string path = box.root() + "/route file.vlr";
    ExpectQuietExit(box.Execute({"/VLNStart", "/E=TestPlugin", path}, "second"));
    const Outcome run = box.Wait(first, firstErr);
    ExpectQuietExit(run);

    const std::vector<std::string> records = box.Records();
    const int activated = IndexOf(records, "Window.WindowActivate");
    const int connected = IndexOf(records, "Plugin.ConnectFrame");
    const int started =
        IndexOf(records, "Window.OnStartPlugin TestPlugin Path=" + path + " Type=0");
    EXPECT_NE(activated, -1);
    EXPECT_NE(connected, -1);
    EXPECT_NE(started, -1);
    EXPECT_LT(activated, started);
    EXPECT_LT(connected, started);
    // The plug-in was given the frame back at the end.
    EXPECT_GT(IndexOf(records, "Plugin.DisconnectFrame"), started);
}

TEST(TwoInstances, SecondEndsAtOnceWhileFirstCloses) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    // The first stays in its OnQuitApplication until released.
    const pid_t first = box.Start({"/VLNStart", "/OffLine"}, "quit-at-start=0,hold-quit");
    ASSERT_GT(first, 0);
    const std::string firstErr = box.LastErrFile();
    ASSERT_TRUE(programtest::WaitUntil(
        [&] { return IndexOf(box.Records(), "Window.OnQuitApplication") >= 0; }));

    ExpectQuietExit(box.Execute({"/VLNStart", "/E=TestPlugin", "/x.vlr"}, "second"));
    // Activation is answered before the second instance goes on, so had it not seen the
    // closing mark, the first would have recorded it by now.
    EXPECT_EQ(IndexOf(box.Records(), "Window.WindowActivate"), -1);

    programtest::WriteFile(box.releaseFile(), "");
    ExpectQuietExit(box.Wait(first, firstErr));
    const std::vector<std::string> records = box.Records();
    EXPECT_NE(IndexOf(records, "Window.Released"), -1);
    EXPECT_EQ(IndexOf(records, "Plugin.ConnectFrame"), -1);
    for (const std::string& line : records) EXPECT_FALSE(line.starts_with("Window.OnStartPlugin"));
}

}  // namespace
