// The whole program as a user meets it: VLNMain /VLNStart from the staged tree on a private X
// server, with the stand-in services for the map, login (HTTPS with a certificate authority
// made for the test), search and news. The test logs in through the dialog, works the map with
// the pointer and checks the screen and the settings the program leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/x_driver.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "tools/mapgen/SampleData.h"
#include "tools/standin/harness/standin_process.h"

extern char** environ;

namespace {

using e2e::Box;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;
using Clock = std::chrono::steady_clock;

constexpr char kMainWindowName[] = "NORVIK Veloranet";
constexpr char kMemberId[] = "velora-demo";
constexpr char kPassword[] = "Demo-2468";

// The map palette: land and water at the wide and the detailed scales, and what the view
// paints for a picture that has not arrived.
constexpr uint32_t kMapColours[] = {Rgb(242, 239, 229), Rgb(160, 198, 234), Rgb(244, 241, 232),
                                    Rgb(165, 202, 236)};
constexpr uint32_t kLandColours[] = {Rgb(242, 239, 229), Rgb(244, 241, 232)};
constexpr uint32_t kMissingPicture = Rgb(128, 128, 128);
// The lamp of the on-line button in the menu pane while the program is on line.
constexpr uint32_t kOnLineLamp = Rgb(0x4f, 0x9a, 0x5a);

// The main window's layout with the normal menu size and no function pane: menu, map and
// status pane rectangles inside the window.
constexpr int kMenuHeight = 74;
Box MenuPane(const Box& w) { return Box{w.x + 5, w.y + 30, w.width - 10, kMenuHeight}; }
Box MapWindow(const Box& w) {
    return Box{w.x + 6, w.y + 30 + kMenuHeight, w.width - 12, w.height - 25 - 30 - kMenuHeight};
}
Box StatusPane(const Box& w) { return Box{w.x + 7, w.y + w.height - 17, w.width - 59, 15}; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return out.good();
}

// Polls cond until it holds or the time runs out.
bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > deadline) return false;
        e2e::Pause(100);
    }
    return true;
}

// Runs a program with an argument vector (no shell) and answers its exit status.
int RunTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fraction of the pixels of box whose colour is one of colours.
double Share(const Shot& shot, const Box& box, const uint32_t* colours, size_t count) {
    size_t hits = 0, all = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            ++all;
            if (std::find(colours, colours + count, shot.At(x, y)) != colours + count) ++hits;
        }
    }
    return all ? static_cast<double>(hits) / all : 0.0;
}

bool SameIn(const Shot& a, const Shot& b, const Box& box) {
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            if (a.At(x, y) != b.At(x, y)) return false;
        }
    }
    return true;
}

// The text of <key> inside the element <section> of a settings document, or empty.
std::string SettingValue(const std::string& doc, const std::string& section, const std::string& key) {
    const size_t open = doc.find("<" + section + ">");
    if (open == std::string::npos) return {};
    const size_t close = doc.find("</" + section + ">", open);
    const size_t at = doc.find("<" + key + ">", open);
    if (at == std::string::npos || (close != std::string::npos && at > close)) return {};
    const size_t start = at + key.size() + 2;
    const size_t end = doc.find("</" + key + ">", start);
    return end == std::string::npos ? std::string() : doc.substr(start, end - start);
}

std::vector<long> Numbers(const std::string& text) {
    std::vector<long> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        try {
            out.push_back(std::stol(part));
        } catch (const std::exception&) {
            return {};
        }
    }
    return out;
}

class ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // Pages drawn without GL: the software GL driver keeps allocations past the end.
        setenv("GDK_GL", "disable", 0);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        unsetenv("WAYLAND_DISPLAY");
        x_ = std::make_unique<e2e::XDriver>();
        ASSERT_TRUE(x_->ok()) << "no display or no XTest";
        env_ = std::make_unique<vln::testing::ScratchUserEnv>("e2e");
        ASSERT_TRUE(env_->ok());
        MakeCertificates();
        if (HasFatalFailure()) return;

        const std::string data = env_->Path("services/mapdata");
        std::string why;
        ASSERT_TRUE(vln::mapgen::WriteSampleData(vln::mapgen::GenerateSampleData(), data, &why)) << why;
        const std::string loginPortFile = env_->Path("services/login-port");
        standin_ = std::make_unique<standin::testing::StandinProcess>(
            std::vector<std::string>{},
            std::vector<std::string>{"map.data=" + data, "login.port-file=" + loginPortFile,
                                     "login.cert=" + Tls("server.pem"), "login.key=" + Tls("server.key"),
                                     "login.log-file=" + env_->Path("services/login.log")});
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        std::string loginPort;
        ASSERT_TRUE(PollUntil(
            [&] {
                loginPort = ReadFile(loginPortFile);
                return !loginPort.empty() && loginPort.back() == '\n';
            },
            std::chrono::seconds(20)))
            << "the login service did not start";
        loginPort.pop_back();
        WriteRegistry(loginPort);
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        standin_.reset();
        env_.reset();
    }

    std::string Tls(const std::string& name) const { return env_->Path("services/tls/" + name); }

    // A certificate authority and a certificate for 127.0.0.1 signed by it.
    void MakeCertificates() {
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(env_->Path("services/tls"), ec, 0700)) << ec.message();
        ASSERT_EQ(RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", Tls("ca.key"), "-out", Tls("ca.pem"), "-days", "2", "-subj",
                           "/CN=Veloranet test authority"}),
                  0);
        ASSERT_EQ(RunTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", Tls("server.key"), "-out", Tls("server.csr"), "-subj", "/CN=127.0.0.1"}),
                  0);
        ASSERT_TRUE(WriteFile(Tls("server.ext"), "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"));
        ASSERT_EQ(RunTool({"openssl", "x509", "-req", "-in", Tls("server.csr"), "-CA", Tls("ca.pem"), "-CAkey",
                           Tls("ca.key"), "-CAcreateserial", "-out", Tls("server.pem"), "-days", "2",
                           "-extfile", Tls("server.ext")}),
                  0);
    }

    // The profile's registry: where the services are.
    void WriteRegistry(const std::string& loginPort) {
        const std::string folder = env_->config() + "/Norvik Veloranet";
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(folder, ec, 0700)) << ec.message();
        const std::string host = "127.0.0.1:" + std::to_string(standin_->port());
        const std::string login = "https://127.0.0.1:" + loginPort + "/vlnx";
        const std::string key = "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\";
        ASSERT_TRUE(WriteFile(folder + "/registry.ini",
                              key + "Map]\nHost=sz:" + host + "\n\n" + key + "VLnet]\nURLAuth1=sz:" + login +
                                  "/vlnx_startup.cgi\nURLAuth2=sz:" + login + "/vlnx_attest.cgi\nURLAuth3=sz:" +
                                  login + "/vlnx_relogin.cgi\nURLAuth4=sz:" + login + "/vlnx_logout.cgi\n\n" +
                                  key + "VLWSearch]\nSearchHost=sz:" + host + "\n\n" + key +
                                  "News]\nHostURL=sz:" + host + "\n"));
    }

    std::string SettingsFile() const { return env_->data() + "/Norvik Veloranet/Settings/VLnet.xml"; }

    // The next start asks for the member ID and password again: the key settings file with the
    // kept session (logged out at the quit) is removed.
    void ForgetSession() {
        const std::string keys = env_->data() + "/Norvik Veloranet/Settings/VLKey.xml";
        ASSERT_TRUE(vfs::Exists(keys)) << "no key settings after a login";
        ASSERT_EQ(unlink(keys.c_str()), 0) << std::strerror(errno);
    }

    // Starts the program as the starter does; its standard error goes to a file of the run.
    // Without leakCheck the program's end is not checked for leaks (see the search test).
    void Start(bool leakCheck = true) {
        errFile_ = env_->Path("vlnmain-" + std::to_string(++runs_) + ".err");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (entry.starts_with("VLN_") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
            env.emplace_back(entry);
        }
        env.push_back("VLN_EXTRA_CA_FILE=" + Tls("ca.pem"));
        // The leak check at the program's end stops every thread; with __tls_get_addr
        // intercepted, the sanitizer runtime of this toolchain reads a bogus dynamic TLS range
        // of a thread still running then and its tracer crashes. Without the interception the
        // leak check runs whole.
        bool asanOptions = false;
        for (std::string& e : env) {
            if (!e.starts_with("ASAN_OPTIONS=")) continue;
            e += ":intercept_tls_get_addr=0";
            if (!leakCheck) e += ":detect_leaks=0";
            asanOptions = true;
        }
        if (!asanOptions) {
            env.push_back(std::string("ASAN_OPTIONS=intercept_tls_get_addr=0") + (leakCheck ? "" : ":detect_leaks=0"));
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = VLN_E2E_MAIN_EXE, arg = "/VLNStart";
        char* argv[] = {exe.data(), arg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << std::strerror(rc);
    }

    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The main window, once it is shown.
    TopWindow WaitForMainWindow() {
        std::optional<TopWindow> main;
        EXPECT_TRUE(PollUntil(
            [&] {
                main = x_->Find(kMainWindowName);
                return main.has_value() || !Running();
            },
            std::chrono::seconds(60)));
        EXPECT_TRUE(main.has_value()) << "no main window\n" << ReadFile(errFile_);
        return main.value_or(TopWindow{});
    }

    // True while the menu pane shows the on-line button lit (its green lamp).
    bool OnLine(const Box& main) const {
        const uint32_t lamp = kOnLineLamp;
        return Share(x_->Grab(), MenuPane(main), &lamp, 1) * MenuPane(main).width * kMenuHeight > 40;
    }

    // Answers the login dialog (its name is its message text) with the account of the
    // stand-in and closes the news window that may open once the program is on line. A start
    // after a login logs in again with the member ID and password kept from it, without the
    // dialog.
    void LogIn(const Box& main) {
        std::optional<TopWindow> dialog;
        ASSERT_TRUE(PollUntil(
            [&] {
                dialog = x_->FindContaining("パスワード");
                return dialog.has_value() || OnLine(main) || !Running();
            },
            std::chrono::seconds(60)))
            << "neither a login dialog nor the on-line state\n"
            << ReadFile(errFile_);
        ASSERT_TRUE(Running()) << ReadFile(errFile_);
        // A dialog that was not ready for the keys comes back; it is answered again.
        for (int attempt = 0; dialog && attempt < 3; ++attempt) {
            // Give the dialog a moment to lay out and take input.
            e2e::Pause(500 + 1000 * attempt);
            const Box& d = dialog->box;
            // The member ID field on the second row, the password field below it; what they
            // hold is replaced.
            x_->Click(d.x + d.width * 2 / 3, d.y + 51);
            x_->Chord("Control_L", "a");
            x_->Type(kMemberId);
            x_->Click(d.x + d.width * 2 / 3, d.y + 91);
            x_->Chord("Control_L", "a");
            x_->Type(kPassword);
            x_->Key("Return");
            PollUntil(
                [&] {
                    dialog = x_->FindContaining("パスワード");
                    return dialog.has_value() == false && OnLine(main);
                },
                std::chrono::seconds(15));
            if (!dialog) break;
        }
        ASSERT_TRUE(PollUntil([&] { return (!x_->FindContaining("パスワード") && OnLine(main)) || !Running(); },
                              std::chrono::seconds(45)))
            << "the login did not bring the program on line";
        ASSERT_TRUE(Running()) << ReadFile(errFile_);

        // The news window follows the first on-line state when there is news to show.
        std::optional<TopWindow> news;
        if (!PollUntil(
                [&] {
                    news = x_->Find("News");
                    return news.has_value();
                },
                std::chrono::seconds(dialog ? 30 : 8))) {
            return;
        }
        // Let its page come up, then press its close button (閉じる, lower right).
        e2e::Pause(1000);
        for (int attempt = 0; attempt < 5 && x_->Find("News"); ++attempt) {
            x_->Click(news->box.x + 492, news->box.y + 202);
            PollUntil([&] { return !x_->Find("News"); }, std::chrono::seconds(3));
        }
        ASSERT_FALSE(x_->Find("News")) << "the news window did not close";
    }

    // Waits until the map window shows map pixels and stays unchanged for a moment.
    Shot SettledMap(const Box& map) {
        Shot last;
        const uint32_t* colours = kMapColours;
        EXPECT_TRUE(PollUntil(
            [&] {
                Shot now = x_->Grab();
                const bool same = !last.pixels.empty() && SameIn(now, last, map);
                last = std::move(now);
                return same && Share(last, map, colours, std::size(kMapColours)) > 0.3 &&
                       Share(last, map, &kMissingPicture, 1) < 0.01;
            },
            std::chrono::seconds(30)))
            << "the map did not settle with map pixels";
        return last;
    }

    // Presses the main window's close button and waits for a clean end.
    void Quit(const Box& main) {
        // The close button is the last caption button, at the top right.
        x_->MoveTo(main.Right() - 14, main.y + 14);
        e2e::Pause(200);
        x_->Press(1);
        e2e::Pause(150);
        x_->Release(1);
        int status = 0;
        const bool ended = PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                     std::chrono::seconds(60));
        const std::string err = ReadFile(errFile_);
        ASSERT_TRUE(ended) << "VLNMain did not end after its close button\n" << err;
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    std::unique_ptr<e2e::XDriver> x_;
    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::unique_ptr<standin::testing::StandinProcess> standin_;
    pid_t pid_ = -1;
    std::string errFile_;
    int runs_ = 0;
};

// The map pixels of box, compared with another picture displaced by (dx, dy): the share of the
// box's feature pixels (all but the land) that the other picture has at the displaced
// place. Land alone would match almost anywhere.
struct PatchMatch {
    size_t features = 0;
    double share = 0.0;
};
PatchMatch Match(const Shot& before, const Shot& after, const Box& box, int dx, int dy) {
    PatchMatch m;
    size_t same = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = before.At(x, y);
            if (std::find(std::begin(kLandColours), std::end(kLandColours), c) != std::end(kLandColours)) continue;
            ++m.features;
            if (after.At(x + dx, y + dy) == c) ++same;
        }
    }
    m.share = m.features ? static_cast<double>(same) / m.features : 0.0;
    return m;
}

TEST_F(ProgramE2E, LogsInAndShowsTheMapBetweenItsPanes) {
    Start();
    const TopWindow main = WaitForMainWindow();
    ASSERT_GT(main.box.width, 0);
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box map = MapWindow(main.box);
    const Shot shot = SettledMap(map);
    ASSERT_FALSE(shot.pixels.empty());

    // The panes are drawn pages: not black, not the map's colours, not one flat colour.
    const uint32_t black = Rgb(0, 0, 0);
    for (const Box& pane : {MenuPane(main.box), StatusPane(main.box)}) {
        SCOPED_TRACE(testing::Message() << "pane at " << pane.x << "," << pane.y);
        EXPECT_LT(Share(shot, pane, &black, 1), 0.2);
        EXPECT_LT(Share(shot, pane, kMapColours, std::size(kMapColours)), 0.05);
        const uint32_t first = shot.At(pane.x, pane.y);
        EXPECT_LT(Share(shot, pane, &first, 1), 0.98);
    }
    Quit(main.box);
}

TEST_F(ProgramE2E, DragMovesTheMapAndTheWheelChangesTheStoredScale) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box map = MapWindow(main.box);
    const Shot before = SettledMap(map);

    constexpr int dx = 80, dy = 50;
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    x_->Drag(cx, cy, cx + dx, cy + dy);
    x_->MoveTo(map.x + 20, map.y + 20);
    const Shot after = SettledMap(map);

    // The patch with the most features among a few in the upper left, away from the centre
    // mark and the scale bar, whose displaced place is still inside the map window.
    PatchMatch shifted, still;
    size_t best = 0;
    for (int py = map.y + 10; py <= map.y + 110; py += 50) {
        for (int px = map.x + 10; px <= map.x + 210; px += 100) {
            const Box patch{px, py, 140, 90};
            const PatchMatch m = Match(before, after, patch, dx, dy);
            if (m.features > best) {
                best = m.features;
                shifted = m;
                still = Match(before, after, patch, 0, 0);
            }
        }
    }
    ASSERT_GT(shifted.features, 300u) << "no patch with enough map features";
    EXPECT_GT(shifted.share, 0.9) << "the picture did not follow the drag";
    EXPECT_LT(still.share, shifted.share - 0.3) << "the picture did not move";
    Quit(main.box);
    if (HasFatalFailure()) return;
    const std::vector<long> dragged = Numbers(SettingValue(ReadFile(SettingsFile()), "Map", "MapWindowPosition"));
    ASSERT_EQ(dragged.size(), 3u) << ReadFile(SettingsFile());

    // Next run: the map opens where it was left; the wheel over the map changes the scale.
    ForgetSession();
    if (HasFatalFailure()) return;
    Start();
    main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Shot opened = SettledMap(map);
    x_->Click(cx, cy);  // the map takes the focus
    x_->MoveTo(cx, cy);
    e2e::Pause(300);
    x_->Press(4);
    x_->Release(4);
    ASSERT_TRUE(PollUntil([&] { return !SameIn(x_->Grab(), opened, map); }, std::chrono::seconds(20)))
        << "the wheel did not change the picture";
    const Shot zoomed = SettledMap(map);
    EXPECT_FALSE(SameIn(zoomed, opened, map));
    Quit(main.box);
    if (HasFatalFailure()) return;
    const std::vector<long> wheeled = Numbers(SettingValue(ReadFile(SettingsFile()), "Map", "MapWindowPosition"));
    ASSERT_EQ(wheeled.size(), 3u) << ReadFile(SettingsFile());
    EXPECT_GT(wheeled[2], dragged[2]) << "the wheel away from the user shows a wider area";
}

TEST_F(ProgramE2E, WindowPlaceSurvivesARestart) {
    Start();
    const TopWindow first = WaitForMainWindow();
    LogIn(first.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(first.box));

    // Dragged by its caption (between the menu pane and the caption buttons).
    constexpr int dx = 70, dy = 60;
    const int gx = first.box.x + first.box.width / 2, gy = first.box.y + 12;
    x_->Drag(gx, gy, gx + dx, gy + dy);
    std::optional<TopWindow> moved;
    ASSERT_TRUE(PollUntil(
        [&] {
            moved = x_->Find(kMainWindowName);
            return moved && moved->box.x == first.box.x + dx && moved->box.y == first.box.y + dy;
        },
        std::chrono::seconds(10)))
        << "the caption drag did not move the window";
    Quit(moved->box);
    if (HasFatalFailure()) return;

    const std::string doc = ReadFile(SettingsFile());
    const std::vector<long> stored = Numbers(SettingValue(doc, "window", "MainWindow"));
    ASSERT_EQ(stored.size(), 4u) << doc;
    // Top, left, bottom, right.
    EXPECT_EQ(stored, (std::vector<long>{moved->box.y, moved->box.x, moved->box.Bottom(), moved->box.Right()}));

    ForgetSession();
    if (HasFatalFailure()) return;
    Start();
    const TopWindow again = WaitForMainWindow();
    EXPECT_EQ(again.box.x, moved->box.x);
    EXPECT_EQ(again.box.y, moved->box.y);
    EXPECT_EQ(again.box.width, moved->box.width);
    EXPECT_EQ(again.box.height, moved->box.height);
    LogIn(again.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(again.box));
    Quit(again.box);
}

// The telephone number of the first shop of the sample region, digits only.
std::string FirstShopNumber() {
    const vln::mapgen::SampleData sample = vln::mapgen::GenerateSampleData();
    if (sample.logos.empty()) return {};
    for (const auto& field : sample.logos.front().details.fields) {
        if (field.type != vln::mapgen::kDetailTel) continue;
        std::string digits;
        for (char c : field.text) {
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        return digits;
    }
    return {};
}

// Pixels of the result icon of the search layer (its plate over the land).
constexpr uint32_t kResultIcon = Rgb(0xc3, 0xa9, 0xaf);

size_t Count(const Shot& shot, const Box& box, uint32_t colour) {
    size_t n = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.Bottom(), shot.height); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.Right(), shot.width); ++x) {
            if (shot.At(x, y) == colour) ++n;
        }
    }
    return n;
}

TEST_F(ProgramE2E, TelephoneSearchListsTheShopAndCentresTheMapOnIt) {
    const std::string number = FirstShopNumber();
    ASSERT_GE(number.size(), 10u) << "the sample shop has no telephone number";
    // The search page makes the web view probe the GL driver, which is loaded and unloaded
    // again; the driver's own allocations then count as leaks of a module that no suppression
    // can name any more (with no library unloaded, the run ends without a leak). The leak
    // check of the program's end is left to the other tests.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    const Shot before = x_->Grab();
    ASSERT_EQ(Count(before, MapWindow(main.box), kResultIcon), 0u) << "result icons before any search";

    // The simple search of the menu pane: its kind list (the fifth entry is the telephone
    // number), the text box beside it, Return.
    const Box menu = MenuPane(main.box);
    x_->Click(menu.x + 227, menu.y + 23);
    std::optional<TopWindow> list;
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const TopWindow& w : x_->Windows()) {
                if (w.name == "VLNMain" && w.box.height > 100 && w.box.width < 200) list = w;
            }
            return list.has_value();
        },
        std::chrono::seconds(10)))
        << "the kind list did not open";
    e2e::Pause(300);
    const int row = list->box.height / 6;
    x_->Click(list->box.x + list->box.width / 2, list->box.y + row * 4 + row / 2);
    e2e::Pause(300);
    x_->Click(menu.x + 315, menu.y + 23);
    x_->Type(number);
    x_->Key("Return");

    // The search page opens in the plug-in pane beside the map, and the result's icon appears.
    const Box pane{main.box.x + 6, main.box.y + 30 + kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    Shot found;
    ASSERT_TRUE(PollUntil(
        [&] {
            found = x_->Grab();
            return Count(found, narrowMap, kResultIcon) > 20 &&
                   Share(found, pane, kMapColours, std::size(kMapColours)) < 0.05;
        },
        std::chrono::seconds(30)))
        << "no search page with a result icon on the map";

    // The list's first entry is the shop's name, a link on the third row of the results.
    // Clicking it centres the map on the shop: its icon comes to the map's centre.
    const int centreX = narrowMap.x + narrowMap.width / 2, centreY = narrowMap.y + narrowMap.height / 2;
    const Box atCentre{centreX - 20, centreY - 20, 40, 40};
    const bool centredAlready = Count(found, atCentre, kResultIcon) > 20;
    x_->Click(pane.x + 60, pane.y + 124);
    ASSERT_TRUE(PollUntil([&] { return Count(x_->Grab(), atCentre, kResultIcon) > 20; }, std::chrono::seconds(20)))
        << "the map was not centred on the result";
    EXPECT_FALSE(centredAlready) << "the result lay at the centre before the click: nothing shown";
    Quit(main.box);
}

}  // namespace
