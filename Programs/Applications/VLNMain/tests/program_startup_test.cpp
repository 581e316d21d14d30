// The real program, started as a process over a test install tree whose core modules are the
// recording stand-ins: its start-up steps and their failure messages, the run, the shut-down
// order, the settings save and the restart of the starter.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/ipc/ipc.h"
#include "platform/text/codepage.h"

namespace {

using programtest::ExpectCleanExit;
using programtest::Boxes;
using programtest::DefaultRecords;
using programtest::IndexOf;
using programtest::NoSanitizerReport;
using programtest::Outcome;
using programtest::ReadFile;
using programtest::RecordsWithout;
using programtest::Sandbox;
using programtest::SettingsDocument;

constexpr char kMutex[] = "Norvik Corporation:VLNMain";
const std::string kStartFailed = text::Utf16ToUtf8(u"起動に失敗しました。");

// Nothing of the program is left behind for the next instance.
void ExpectNothingLeft() {
    EXPECT_FALSE(ipc::NamedMutex::IsHeldElsewhere(kMutex));
    ipc::NamedMutex mutex(kMutex);
    EXPECT_EQ(mutex.TryLock(), ipc::Status::kOk);
    EXPECT_FALSE(ipc::Find("NORVIK Veloranet::MainWindow"));
    EXPECT_FALSE(ipc::Find("NORVIK Veloranet::DummyWindow"));
}

TEST(Program, WithoutArgumentsDoesNothing) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Outcome run = box.Execute({});
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty());
    EXPECT_TRUE(box.Records().empty());
    EXPECT_TRUE(ReadFile(box.SettingsFile()).empty());
}

// --- A step that fails stops the start with its code ------------------------------------------

struct FailCase {
    const char* label;
    std::vector<programtest::VersionRecord> records;
    std::string skin;
    std::string options;
    std::string box;  // the numbers of the message
    std::vector<std::string> calls;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

class StartFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(StartFailure, ShowsItsCodeAndLeavesNothingHeld) {
    const FailCase& c = GetParam();
    Sandbox box;
    box.Install(c.records, SettingsDocument(c.skin));
    const Outcome run = box.Execute({"/VLNStart"}, c.options);
    ExpectCleanExit(run);
    const std::vector<std::string> boxes = Boxes(run.err);
    ASSERT_EQ(boxes.size(), 1u) << run.err;
    EXPECT_NE(boxes[0].find("Norvik Veloranet]"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(kStartFailed + c.box), std::string::npos) << boxes[0];
    // Every module made before the failure was given the frame back.
    EXPECT_EQ(box.Records(), c.calls);
    ExpectNothingLeft();
}

const std::vector<std::string> kMapMade = {"Map.ConnectFrame", "Map.Advise frame byref"};
const std::vector<std::string> kMapReleased = {"Map.UnAdvise 41 ui4", "Map.DisconnectFrame"};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailure,
    ::testing::Values(
        FailCase{"no_map_record", RecordsWithout("Map"), "Window", "", "[8, -2147221005]", {}},
        FailCase{"no_connect_record", RecordsWithout("Connect"), "Window", "", "[9, -2147221005]",
                 Join({kMapMade, kMapReleased})},
        FailCase{
            "connect_refuses_frame", DefaultRecords(), "Window", "connect-fail",
            "[10, -2147467259]",
            Join({kMapMade, {"Connect.ConnectFrame", "Connect.DisconnectFrame"}, kMapReleased})},
        FailCase{
            "no_window_record", RecordsWithout("Window"), "Window", "", "[11, -2147221005]",
            Join({kMapMade, {"Connect.ConnectFrame", "Connect.DisconnectFrame"}, kMapReleased})},
        FailCase{
            "skin_names_missing_record", DefaultRecords(), "Other", "", "[11, -2147221005]",
            Join({kMapMade, {"Connect.ConnectFrame", "Connect.DisconnectFrame"}, kMapReleased})}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.label); });

TEST(Program, MissingVersionFileStopsWithItsOwnMessage) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    ASSERT_EQ(unlink((box.install() + "/Version/CurrentVersion.xml").c_str()), 0);
    const Outcome run = box.Execute({"/VLNStart"});
    ExpectCleanExit(run);
    const std::vector<std::string> boxes = Boxes(run.err);
    ASSERT_EQ(boxes.size(), 1u) << run.err;
    EXPECT_EQ(boxes[0].find(kStartFailed), std::string::npos) << boxes[0];
    EXPECT_TRUE(box.Records().empty());
    ExpectNothingLeft();
}

// --- A whole run -----------------------------------------------------------------------------

TEST(Program, RunsAndShutsDownInOrder) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0,stamp=first");
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
    const std::vector<std::string> expected = {
        // Start-up steps.
        "Map.ConnectFrame", "Map.Advise frame byref", "Connect.ConnectFrame",
        "Window.ConnectWindow",
        // Outcome: the window, the map, the cache check and then the login.
        "Window.Create", "Map.Start", "Map.CheckCacheData", "Connect.RequestOnLine",
        // QuitApplication.
        "Window.QuitApplication 0", "Window.ShowWindow 0", "Window.OnQuitApplication",
        // After the loop: the window goes, the settings are saved, the modules are released.
        "Window.Destroy", "Connect.DisconnectFrame", "Window.DisconnectWindow",
        "Map.UnAdvise 41 ui4", "Map.DisconnectFrame"};
    EXPECT_EQ(box.Records(), expected);
    // The first start made the user's settings from the defaults; the quit's values were saved.
    const std::string saved = ReadFile(box.SettingsFile());
    EXPECT_NE(saved.find("<Skin>Window</Skin>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<Stamp>first</Stamp>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<PMng>"), std::string::npos) << saved;
    ExpectNothingLeft();
}

TEST(Program, OffLineStartNeverAsksForTheLogin) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Outcome run = box.Execute({"/vlnstart", "-OffLine"}, "quit-at-start=0");
    ExpectCleanExit(run);
    const std::vector<std::string> records = box.Records();
    EXPECT_NE(IndexOf(records, "Map.CheckCacheData"), -1);
    EXPECT_EQ(IndexOf(records, "Connect.RequestOnLine"), -1);
}

TEST(Program, LoginWaitsForTheCacheCheck) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    // The map never reports its check: the login is never asked for.
    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0,map-late-check");
    ExpectCleanExit(run);
    const std::vector<std::string> records = box.Records();
    EXPECT_NE(IndexOf(records, "Map.CheckCacheData"), -1);
    EXPECT_EQ(IndexOf(records, "Connect.RequestOnLine"), -1);
}

TEST(Program, StartsAtTheHomePositionWhenAsked) {
    struct Case {
        std::string start;
        bool set;
    };
    for (const Case& c : {Case{"-1", true}, Case{"0", false}, Case{"", false}}) {
        SCOPED_TRACE("StartPosition=" + c.start);
        Sandbox box;
        box.Install(DefaultRecords(),
                    SettingsDocument("Window", "125337600", "32256000", "25000", c.start));
        ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=0"));
        const std::vector<std::string> records = box.Records();
        const int set = IndexOf(records, "Window.SetStartPosition 125337600 32256000 25000");
        if (c.set) {
            EXPECT_NE(set, -1);
            EXPECT_LT(set, IndexOf(records, "Window.Create"));
        } else {
            EXPECT_EQ(set, -1);
        }
    }
}

// A settings file that cannot be read is kept beside itself under a new name, the user is told
// once where, and the start goes on with the defaults.
TEST(Program, DamagedSettingsAreKeptAsideAndTheStartGoesOn) {
    struct Case {
        const char* label;
        std::string damaged;
        bool registry;  // the user's registry file, else the settings document
    };
    const std::string truncated = SettingsDocument("Window").substr(0, 60);
    const Case cases[] = {
        {"truncated settings", truncated, false},
        {"settings of another kind", "<?xml version=\"1.0\"?><Other/>", false},
        {"registry without its form", "[unclosed\nx=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox box;
        box.Install(DefaultRecords(), SettingsDocument("Window"));
        const std::string file = c.registry ? box.RegistryFile() : box.SettingsFile();
        const std::string kept =
            file.substr(0, file.rfind('.')) + ".damaged" + file.substr(file.rfind('.'));
        std::filesystem::create_directories(file.substr(0, file.rfind('/')));
        programtest::WriteFile(file, c.damaged);

        Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0,stamp=fresh");
        ExpectCleanExit(run);
        std::vector<std::string> boxes = Boxes(run.err);
        ASSERT_EQ(boxes.size(), 1u) << run.err;
        EXPECT_EQ(boxes[0].find(kStartFailed), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(kept), std::string::npos) << boxes[0];
        EXPECT_EQ(ReadFile(kept), c.damaged) << "the damaged file is kept as it was";
        // The run went through and saved its settings whole.
        EXPECT_NE(IndexOf(box.Records(), "Connect.RequestOnLine"), -1);
        EXPECT_NE(ReadFile(box.SettingsFile()).find("<Stamp>fresh</Stamp>"), std::string::npos);

        // The next start has nothing to tell.
        run = box.Execute({"/VLNStart"}, "quit-at-start=0");
        ExpectCleanExit(run);
        EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
        EXPECT_EQ(ReadFile(kept), c.damaged);
    }
}

TEST(Program, SkinNamesTheWindowRecord) {
    Sandbox box;
    std::vector<programtest::VersionRecord> records = RecordsWithout("Window");
    records.push_back({"Skin2", vlnmain_test::kTestWindowProgId, 0});
    box.Install(records, SettingsDocument("Skin2"));
    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0");
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
    EXPECT_NE(IndexOf(box.Records(), "Window.Create"), -1);
}

TEST(Program, WindowThatIsNotCreatedSkipsTheLoopButSavesAndReleases) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Outcome run = box.Execute({"/VLNStart"}, "window-fail-create");
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
    const std::vector<std::string> expected = {"Map.ConnectFrame",        "Map.Advise frame byref",
                                               "Connect.ConnectFrame",    "Window.ConnectWindow",
                                               "Window.Create",           "Window.Destroy",
                                               "Connect.DisconnectFrame", "Window.DisconnectWindow",
                                               "Map.UnAdvise 41 ui4",     "Map.DisconnectFrame"};
    EXPECT_EQ(box.Records(), expected);
    EXPECT_NE(ReadFile(box.SettingsFile()).find("<ObjectCollection>"), std::string::npos);
    ExpectNothingLeft();
}

TEST(Program, QuitApplicationTwiceIsHarmless) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    // Twice in a row, and once more from inside OnQuitApplication.
    const Outcome run = box.Execute({"/VLNStart"}, "quit-at-start=0,quit-twice");
    ExpectCleanExit(run);
    const std::vector<std::string> records = box.Records();
    auto count = [&](const std::string& line) {
        return std::count(records.begin(), records.end(), line);
    };
    EXPECT_EQ(count("Window.QuitApplication 0"), 3);
    EXPECT_EQ(count("Window.ShowWindow 0"), 1);
    EXPECT_EQ(count("Window.OnQuitApplication"), 1);
    EXPECT_EQ(count("Window.Destroy"), 1);
    EXPECT_EQ(count("Map.DisconnectFrame"), 1);
}

// --- Position of a file argument -------------------------------------------------------------

TEST(Program, FileArgumentPositionIsClampedAndShown) {
    struct Case {
        const char* label;
        std::string longitude, latitude, scale;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"in_range",
         "125337600",
         "32256000",
         "25000",
         {"Window.OnChangedPosition [] 125337600 32256000 []",
          "Window.OnChangedRealScale [MapWindow] 25000"}},
        {"clamped", "999999999", "100", "0", {"Window.OnChangedPosition [] 141926400 10444800 []"}},
        {"zero_longitude", "0", "32256000", "25000", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sandbox box;
        box.Install(DefaultRecords(), SettingsDocument("Window"));
        const std::string file = box.root() + "/bookmark.dat";
        programtest::WriteFile(file,
                               programtest::MapShortcutDocument(c.longitude, c.latitude, c.scale));
        ExpectCleanExit(box.Execute({"/VLNStart", file}, "quit-at-start=0"));
        std::vector<std::string> events;
        for (const std::string& line : box.Records()) {
            if (line.starts_with("Window.OnChanged")) events.push_back(line);
        }
        EXPECT_EQ(events, c.events);
    }
}

TEST(Program, OwnHandOverGoesThroughTheCommandWindow) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const std::string path = box.root() + "/job.vlr";
    const Outcome run =
        box.Execute({"/VLNStart", "/E=TestPlugin", path}, "quit-on-plugin=TestPlugin");
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
    const std::vector<std::string> records = box.Records();
    const int started =
        IndexOf(records, "Window.OnStartPlugin TestPlugin Path=" + path + " Type=0");
    ASSERT_NE(started, -1);
    EXPECT_LT(IndexOf(records, "Window.Create"), started);
    EXPECT_LT(IndexOf(records, "Plugin.ConnectFrame"), started);
    // A block hands over the job, not a position.
    for (const std::string& line : records) EXPECT_FALSE(line.starts_with("Window.OnChanged"));
}

// --- The starter -------------------------------------------------------------------------------

TEST(Program, RestartsTheStarterOnlyWhenAskedAndAfterLettingGo) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    // Runs that must not start it: a quit without restart, and a failed start with /VLNReboot.
    ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=0"));
    ExpectCleanExit(box.Execute({"/VLNStart", "/VLNReboot"}, "quit-at-start=0,window-fail-create"));
    // A quit with restart starts it once everything is released and the mutex is free.
    ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=1,stamp=restart"));
    const std::string restarted = "/VLNReboot free quit-at-start=1,stamp=restart";
    ASSERT_TRUE(
        programtest::WaitUntil([&] { return IndexOf(box.StarterRecords(), restarted) >= 0; }));
    // /VLNReboot without /VLNStart starts it too.
    ExpectCleanExit(box.Execute({"/VLNReboot"}, "plain"));
    const std::string rebooted = "/VLNReboot free plain";
    ASSERT_TRUE(
        programtest::WaitUntil([&] { return IndexOf(box.StarterRecords(), rebooted) >= 0; }));
    // The two runs before started nothing.
    EXPECT_EQ(box.StarterRecords(), (std::vector<std::string>{restarted, rebooted}));
}

// --- The settings document ---------------------------------------------------------------------

// Events of the settings folder that replace or change VLnet.xml.
struct SettingsWatch {
    explicit SettingsWatch(const std::string& folder) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_GE(inotify_add_watch(fd, folder.c_str(),
                                    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE),
                  0);
    }
    ~SettingsWatch() { close(fd); }
    // Reads what is there; counts replacements of VLnet.xml, writes into it, and other files
    // made in the folder.
    void Drain() {
        alignas(inotify_event) char buffer[8192];
        while (true) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = e->len ? std::string(e->name) : std::string();
                if (name == "VLnet.xml") {
                    if (e->mask & IN_MOVED_TO) ++replaced;
                    if (e->mask & IN_MODIFY) ++writtenInPlace;
                } else if (e->mask & IN_CREATE) {
                    ++otherFilesMade;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    // Blocks until something was made, replaced or written in the folder; false when the hang
    // guard runs out first.
    bool WaitForChange() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) Drain();
            if (otherFilesMade > 0 || replaced > 0 || writtenInPlace > 0) return true;
        }
        return false;
    }
    int fd = -1;
    int replaced = 0;
    int writtenInPlace = 0;
    int otherFilesMade = 0;
};

TEST(Program, SavesTheSettingsOnceAndWhole) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=0,stamp=one"));
    SettingsWatch watch(box.ProductDataFolder() + "/Settings");
    ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=0,stamp=two"));
    watch.Drain();
    EXPECT_EQ(watch.replaced, 1);
    EXPECT_EQ(watch.writtenInPlace, 0);
    EXPECT_NE(ReadFile(box.SettingsFile()).find("<Stamp>two</Stamp>"), std::string::npos);
}

TEST(Program, KillDuringTheSaveLeavesTheOldFileWhole) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    ExpectCleanExit(box.Execute({"/VLNStart"}, "quit-at-start=0,stamp=old"));
    const std::string before = ReadFile(box.SettingsFile());
    ASSERT_NE(before.find("<Stamp>old</Stamp>"), std::string::npos);

    SettingsWatch watch(box.ProductDataFolder() + "/Settings");
    // A large document, so that writing it takes a while.
    const pid_t pid = box.Start({"/VLNStart"}, "quit-at-start=0,stamp=new,bulk=2000");
    ASSERT_GT(pid, 0);
    // The moment the save begins (its new file appears beside the old one), kill the program.
    const bool seen = watch.WaitForChange();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << ReadFile(box.LastErrFile());
    watch.Drain();
    EXPECT_EQ(watch.writtenInPlace, 0);
    const std::string after = ReadFile(box.SettingsFile());
    if (watch.replaced == 0) {
        EXPECT_EQ(after, before);
    } else {
        // The save had already finished: then the new document is whole.
        EXPECT_NE(after.find("</ObjectCollection>"), std::string::npos);
        EXPECT_NE(after.find("<Stamp>new</Stamp>"), std::string::npos);
    }
    // The next start reads it as before.
    const Outcome next = box.Execute({"/VLNStart"}, "quit-at-start=0");
    ExpectCleanExit(next);
    EXPECT_TRUE(Boxes(next.err).empty()) << next.err;
}

}  // namespace
