#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/fs/fs.h"
#include "platform/ui/testing/gtk_session.h"
#include "tools/mapgen/SampleData.h"

namespace e2e {
namespace {

using programtest::ReadFile;
using programtest::WriteFile;

constexpr char kMemberId[] = "velora-demo";
constexpr char kPassword[] = "Demo-2468";

// Runs a program with an argument vector (no shell) and answers its exit status.
int RunTool(const std::vector<std::string>& args) {
    const pid_t pid = programtest::Spawn(args, programtest::InheritedEnvironment({}));
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit status and gives -1 like a failed start, so
    // comparing with 0 catches every kind of failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// This and the next functions derive screen areas from the main window's box by fixed offsets, so
// a change to the window's frame or menu layout must be followed here. A window at (100, 50) with
// width 1000 has its menu pane at (105, 80), 990 wide.
Box MenuPane(const Box& w) { return Box{w.x + 5, w.y + 30, w.width - 10, kMenuHeight}; }
Box MapWindow(const Box& w) {
    return Box{w.x + 6, w.y + 30 + kMenuHeight, w.width - 12, w.height - 25 - 30 - kMenuHeight};
}
// A strip 15 pixels high that ends 2 pixels above the window's lower edge and 52 pixels before its
// right edge.
Box StatusPane(const Box& w) { return Box{w.x + 7, w.y + w.height - 17, w.width - 59, 15}; }

// Shares the upper left corner and the height of MapWindow, with a fixed width of 318.
Box PluginPane(const Box& w) { return Box{w.x + 6, w.y + 30 + kMenuHeight, 318, MapWindow(w).height}; }

// What remains of the map window to the right of the pane, after a gap of 4 pixels. For a window
// 1000 wide that is 988 - 318 - 4 = 666 pixels, and the right edge stays that of MapWindow.
Box MapBesidePane(const Box& w) {
    const Box pane = PluginPane(w);
    return Box{pane.Right() + 4, pane.y, w.width - 12 - pane.width - 4, pane.height};
}

// Polls cond until it holds or the time runs out.
bool PollUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right when the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        // Looked at only after cond has failed, so cond runs at least once even with a limit of
        // zero. A slow cond can overrun the limit, because it is not interrupted.
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pause(100);
    }
    return true;
}

// Accepts eight digits, an underscore and at least one more character: "20240131_1" passes,
// "20240131_" is too short. The size test comes first because stem[8] must exist. The digits are
// not checked to form a real date.
bool DatedRouteStem(const std::string& stem) {
    return stem.size() > 9 && stem[8] == '_' &&
           std::all_of(stem.begin(), stem.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

Box CrossMapArea(const Box& w) { return Box{w.x + 6, w.y + 38, w.width - 12, w.height - 50}; }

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

size_t Changed(const Shot& a, const Shot& b, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x)
            if (a.At(x, y) != b.At(x, y)) ++n;
    return n;
}

// Counts clearly green pixels by margin and not by exact colour, so blended edges of a line can
// count too. With g = 200 and b = 60, r = 40 passes (200 > 130), while r = 120 fails because 200
// is not above 210.
size_t RouteGreen(const Shot& shot, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (g > 150 && g > r + 90 && g > b + 90) ++n;
        }
    return n;
}

// The text of <key> inside the element <section> of a settings document, or empty.
std::string SettingValue(const std::string& doc, const std::string& section, const std::string& key) {
    const size_t open = doc.find("<" + section + ">");
    if (open == std::string::npos) return {};
    const size_t close = doc.find("</" + section + ">", open);
    const size_t at = doc.find("<" + key + ">", open);
    // A key found behind the section's end belongs to another section and counts as absent.
    if (at == std::string::npos || (close != std::string::npos && at > close)) return {};
    const size_t start = at + key.size() + 2;
    const size_t end = doc.find("</" + key + ">", start);
    return end == std::string::npos ? std::string() : doc.substr(start, end - start);
}

// Splits at commas: "12,-3,40" gives three numbers. One part that std::stol rejects, such as the
// empty one in "1,,2", empties the whole result, so a caller never works with a partial list.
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

void ProgramFixture::SetUp() {
    ui_test::PrepareGtk();
    x_ = std::make_unique<XDriver>();
    ASSERT_TRUE(x_->ok()) << "no display or no XTest";
    env_ = std::make_unique<vln::testing::ScratchUserEnv>("e2e");
    ASSERT_TRUE(env_->ok());
    // A cooperation port of the test's own, so that programs of tests running beside it
    // neither take it nor answer on it.
    const int coopPort = standin::testing::UnusedPort();
    ASSERT_GT(coopPort, 0);
    coopPort_ = std::to_string(coopPort);
    // An ASSERT inside a called method leaves only that method, so SetUp has to ask for the
    // failure itself before it goes on.
    MakeCertificates();
    if (HasFatalFailure()) return;

    const std::string data = env_->Path("services/mapdata");
    std::string why;
    ASSERT_TRUE(vln::mapgen::WriteSampleData(vln::mapgen::GenerateSampleData(), data, &why)) << why;
    if (options_.copyTree) {
        // The staged tree is <stage>/System/VLNMain's grandparent.
        const std::string stage = std::filesystem::path(VLN_MAIN_EXE).parent_path().parent_path().string();
        // The copy becomes InstallRoot() itself only while that folder does not exist; cp would
        // put the tree inside an existing one.
        ASSERT_EQ(RunTool({"cp", "-a", stage, InstallRoot()}), 0) << "cannot copy " << stage;
    }
    const std::string loginPortFile = env_->Path("services/login-port");
    // The services take their settings as key=value texts. Their ports are not set here: they are
    // read back from the port files below.
    std::vector<std::string> settings{"map.data=" + data, "login.port-file=" + loginPortFile,
                                      "login.cert=" + Tls("server.pem"), "login.key=" + Tls("server.key"),
                                      "login.log-file=" + env_->Path("services/login.log"),
                                      "memo.log-file=" + MemoLog()};
    const std::string updatePortFile = env_->Path("services/update-port");
    if (options_.updateService) {
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(UpdateRoot() + "/download/Update", ec)) << ec.message();
        settings.insert(settings.end(), {"update.port-file=" + updatePortFile, "update.cert=" + Tls("server.pem"),
                                         "update.key=" + Tls("server.key"), "update.root=" + UpdateRoot(),
                                         "update.log-file=" + env_->Path("services/update.log")});
    }
    standin_ = std::make_unique<standin::testing::StandinProcess>(std::vector<std::string>{}, settings);
    ASSERT_TRUE(standin_->ok()) << standin_->error();
    // A port file is complete with its line's end.
    const auto readPort = [&](const std::string& file, std::string* port) {
        return PollUntil(
            [&] {
                *port = ReadFile(file);
                return !port->empty() && port->back() == '\n';
            },
            std::chrono::seconds(20));
    };
    std::string loginPort;
    ASSERT_TRUE(readPort(loginPortFile, &loginPort)) << "the login service did not start";
    // The line's end has to go because the text is put into URLs. The update port needs no such
    // step, as std::stoi stops at the line's end.
    loginPort.pop_back();
    if (options_.updateService) {
        std::string updatePort;
        ASSERT_TRUE(readPort(updatePortFile, &updatePort)) << "the update service did not start";
        updatePort_ = std::stoi(updatePort);
    }
    // Comes last because the registry names the ports of all the services, which are known only
    // now.
    WriteRegistry(loginPort);
}

std::string ProgramFixture::InstallRoot() const {
    return options_.copyTree ? env_->Path("install")
                             : std::filesystem::path(VLN_MAIN_EXE).parent_path().parent_path().string();
}

std::string ProgramFixture::UpdateRoot() const { return env_->Path("services/update"); }

// Call it before Start: the entries reach the program only through the environment that Start
// builds. The returned path is where the printed file is expected.
std::string ProgramFixture::PrintToPdf(const std::string& name) {
    const std::string pdf = env_->Path(name);
    programEnv_.push_back("VLN_PRINT_DESTINATIONS=PDF=file://" + pdf);
    programEnv_.push_back("VLN_PRINT_DEFAULT=PDF");
    return pdf;
}

std::string ProgramFixture::MemoLog() const { return env_->Path("services/memo.log"); }

void ProgramFixture::TearDown() {
    // Still positive when a test stopped before Quit was through. The blocking wait after SIGKILL
    // collects the process, so none is left as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    standin_.reset();
    env_.reset();
}

std::string ProgramFixture::Tls(const std::string& name) const { return env_->Path("services/tls/" + name); }

// A certificate authority and a certificate for 127.0.0.1 signed by it.
void ProgramFixture::MakeCertificates() {
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(env_->Path("services/tls"), ec, 0700)) << ec.message();
    ASSERT_EQ(RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", Tls("ca.key"), "-out", Tls("ca.pem"), "-days", "2", "-subj",
                       "/CN=Veloranet test authority"}),
              0);
    ASSERT_EQ(RunTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-keyout", Tls("server.key"), "-out", Tls("server.csr"), "-subj", "/CN=127.0.0.1"}),
              0);
    // Clients check an IP address against subjectAltName, so the common name in the request alone
    // would not make the certificate match 127.0.0.1.
    WriteFile(Tls("server.ext"), "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
    ASSERT_EQ(RunTool({"openssl", "x509", "-req", "-in", Tls("server.csr"), "-CA", Tls("ca.pem"), "-CAkey",
                       Tls("ca.key"), "-CAcreateserial", "-out", Tls("server.pem"), "-days", "2",
                       "-extfile", Tls("server.ext")}),
              0);
}

// The profile's registry: where the services are.
void ProgramFixture::WriteRegistry(const std::string& loginPort) {
    const std::string folder = env_->config() + "/Norvik Veloranet";
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(folder, ec, 0700)) << ec.message();
    const std::string host = "127.0.0.1:" + std::to_string(standin_->port());
    const std::string login = "https://127.0.0.1:" + loginPort + "/vlnx";
    // Only the beginning of a section's header; each use adds the last name and the closing
    // bracket, as in key + "Map]". The Update section is written only with the update service,
    // because updatePort_ is not set without it.
    const std::string key = "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\";
    WriteFile(folder + "/registry.ini",
              key + "Map]\nHost=sz:" + host + "\n\n" + key + "VLnet]\nURLAuth1=sz:" + login +
                  "/vlnx_startup.cgi\nURLAuth2=sz:" + login + "/vlnx_attest.cgi\nURLAuth3=sz:" + login +
                  "/vlnx_relogin.cgi\nURLAuth4=sz:" + login + "/vlnx_logout.cgi\n\n" + key +
                  "VLWSearch]\nSearchHost=sz:" + host + "\n\n" + key + "News]\nHostURL=sz:" + host + "\n\n" +
                  key + "Route]\nRouteMethod=sz:" + host + "/cgi-bin/velora/calcroute.cgi\n\n" +
                  key + "ComplexRoute]\nRailMethod=sz:" + host + "/cgi-bin/expwww/wraprail.cgi\n\n" +
                  key + "Bookmark]\nUploadURL=sz:http://" + host + "/pinnote/cmregist.cgi\n" +
                  (options_.updateService ? "\n" + key + "Update]\nHost=sz:127.0.0.1:" + std::to_string(updatePort_) +
                                                "\nUpdateInfoURI=sz:/download/Update/UpdateInfo100.xml\n"
                                          : std::string()));
}

std::string ProgramFixture::SettingsFile() const { return env_->data() + "/Norvik Veloranet/Settings/VLnet.xml"; }

// Does nothing unless VLN_E2E_SHOTS names a folder, so tests can call it freely.
void KeepShot(const Shot& shot, const std::string& name) {
    const char* folder = std::getenv("VLN_E2E_SHOTS");
    if (!folder || !*folder) return;
    // A binary PPM: a text header with size and highest value, then three bytes for each pixel.
    std::string ppm = "P6\n" + std::to_string(shot.width) + " " + std::to_string(shot.height) + "\n255\n";
    for (uint32_t p : shot.pixels) {
        // The casts keep the low eight bits, so the pixel 0x00A1B2C3 is written as A1, B2, C3 and
        // its top byte is dropped.
        ppm.push_back(static_cast<char>(p >> 16));
        ppm.push_back(static_cast<char>(p >> 8));
        ppm.push_back(static_cast<char>(p));
    }
    WriteFile(std::string(folder) + "/" + name + ".ppm", ppm);
}

std::string ProgramFixture::KeyFile() const { return env_->data() + "/Norvik Veloranet/Settings/VLKey.xml"; }

// The environment of the program: the test's own without its VLN_ settings, the test authority
// and the sanitizer options for the program's end.
std::vector<std::string> ProgramFixture::ProgramEnvironment(bool leakCheck) const {
    // The session bus address is left out too, so the program does not receive the bus of the
    // session that runs the tests.
    std::vector<std::string> env = programtest::InheritedEnvironment({"VLN_", "DBUS_SESSION_BUS_ADDRESS="});
    env.push_back("VLN_EXTRA_CA_FILE=" + Tls("ca.pem"));
    env.insert(env.end(), programEnv_.begin(), programEnv_.end());
    env.push_back("VLN_COOP_PORT=" + coopPort_);
    // The leak check at the program's end stops every thread; with __tls_get_addr
    // intercepted, the sanitizer runtime of this toolchain reads a bogus dynamic TLS range
    // of a thread still running then and its tracer crashes. Without the interception the
    // leak check runs whole.
    bool asanOptions = false;
    for (std::string& e : env) {
        if (!e.starts_with("ASAN_OPTIONS=")) continue;
        // Added at the end because the sanitizer runtime lets a later option override an earlier
        // one, so these win over inherited values.
        e += ":intercept_tls_get_addr=0";
        if (!leakCheck) e += ":detect_leaks=0";
        asanOptions = true;
    }
    if (!asanOptions) {
        env.push_back(std::string("ASAN_OPTIONS=intercept_tls_get_addr=0") + (leakCheck ? "" : ":detect_leaks=0"));
    }
    return env;
}

// Starts the program as the starter does; its standard error goes to a file of the run.
// Without leakCheck the program's end is not checked for leaks.
void ProgramFixture::Start(bool leakCheck) {
    // The number rises with each start, so a test that starts the program twice keeps
    // vlnmain-1.err and vlnmain-2.err apart. errFile_ names the latest run's file.
    errFile_ = env_->Path("vlnmain-" + std::to_string(++runs_) + ".err");
    const std::vector<std::string> env = ProgramEnvironment(leakCheck);
    pid_ = programtest::Spawn({InstallRoot() + "/System/VLNMain", "/VLNStart"}, env, errFile_);
    ASSERT_GT(pid_, 0);
}

// waitpid answers 0 only while the child still runs. When the program has ended, this call
// collects it, and its exit status is then gone for any later wait.
bool ProgramFixture::Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string ProgramFixture::ErrorOutput() const { return ReadFile(errFile_); }

// The main window, once it is shown.
TopWindow ProgramFixture::WaitForMainWindow() {
    std::optional<TopWindow> main;
    EXPECT_TRUE(PollUntil(
        [&] {
            main = x_->Find(kMainWindowName);
            // Also stops when the program has ended, so a crash at the start is reported at once
            // and not after a minute.
            return main.has_value() || !Running();
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(main.has_value()) << "no main window\n" << ReadFile(errFile_);
    // The method returns a value and so can only record the failure; the caller then goes on with
    // a default TopWindow.
    return main.value_or(TopWindow{});
}

// True while the menu pane shows the on-line button lit (its green lamp).
bool ProgramFixture::OnLine(const Box& main) const {
    const uint32_t lamp = kOnLineLamp;
    // Multiplying the share by the pane's area turns it back into a pixel count: more than 40
    // pixels of the lamp's colour mean on line. This holds for any window width, where a fixed
    // share would not.
    return Share(x_->Grab(), MenuPane(main), &lamp, 1) * MenuPane(main).width * kMenuHeight > 40;
}

// Answers the login dialog (its name is its message text) with the account of the
// stand-in and closes the news window that may open once the program is on line. A start
// after a login logs in again with the member ID and password kept from it, without the
// dialog.
void ProgramFixture::LogIn(const Box& main, bool closeNews) {
    std::optional<TopWindow> dialog;
    // Any of three outcomes ends the wait: the dialog, the on-line state reached without it, or
    // the program's end, which the next check turns into a failure.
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
        Pause(500 + 1000 * attempt);
        // Refers into dialog, which the poll below assigns anew, so it must not be used after the
        // Return key.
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
        // The result is not used: dialog tells what happened. Still set, it is answered again
        // after a longer pause (500, 1500, then 2500 ms); empty, the loop ends and the wait below
        // allows more time to come on line.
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

    if (closeNews) CloseNews(std::chrono::seconds(dialog ? 30 : 8));
}

// The news window follows the first on-line state when there is news to show.
void ProgramFixture::CloseNews(std::chrono::seconds wait) {
    const std::string kNewsTitle = kNewsWindowName;
    std::optional<TopWindow> news;
    // No news window within the wait is a normal outcome and not a failure.
    if (!PollUntil(
            [&] {
                news = x_->Find(kNewsTitle);
                return news.has_value();
            },
            wait)) {
        return;
    }
    // Let its page come up, then press its close button (閉じる, lower right).
    Pause(1000);
    // A click can come before the page takes input, so it is repeated up to five times, each with
    // three seconds for the window to go. The position is relative to the box found at first.
    for (int attempt = 0; attempt < 5 && x_->Find(kNewsTitle); ++attempt) {
        x_->Click(news->box.x + 492, news->box.y + 202);
        PollUntil([&] { return !x_->Find(kNewsTitle); }, std::chrono::seconds(3));
    }
    ASSERT_FALSE(x_->Find(kNewsTitle)) << "the news window did not close";
}

// Waits until the map window shows map pixels and stays unchanged for a moment.
Shot ProgramFixture::SettledMap(const Box& map) {
    Shot last;
    const uint32_t* colours = kMapColours;
    EXPECT_TRUE(PollUntil(
        [&] {
            Shot now = x_->Grab();
            // The first grab never counts as settled, since there is nothing to compare it with.
            // Only the map's box is compared, so changes elsewhere on the screen do not delay the
            // result.
            const bool same = !last.pixels.empty() && SameIn(now, last, map);
            last = std::move(now);
            // An unchanged picture is not enough, as a blank map is unchanged too: over 30% must
            // be map colours and under 1% the missing-picture colour.
            return same && Share(last, map, colours, std::size(kMapColours)) > 0.3 &&
                   Share(last, map, &kMissingPicture, 1) < 0.01;
        },
        std::chrono::seconds(30)))
        << "the map did not settle with map pixels";
    return last;
}

// Presses the main window's close button and waits for a clean end.
std::optional<TopWindow> ProgramFixture::HoldFunctionList(const Box& main) {
    // On success the mouse button stays down, because the list is used by dragging to an entry.
    // The caller must end it with ReleaseOnEntry or Release(1).
    x_->MoveTo(main.x + 546, main.y + 66);
    Pause(300);
    x_->Press(1);
    std::optional<TopWindow> menu;
    const bool shown = PollUntil(
        [&] {
            for (const TopWindow& w : x_->Windows()) {
                // The height tells the list from smaller windows of the same name.
                if (w.name == "VLNMain" && w.box.height > 100) menu = w;
            }
            return menu.has_value();
        },
        std::chrono::seconds(10));
    // Without a list the caller gets nothing to release on, so the button is let go here.
    if (!shown) x_->Release(1);
    return menu;
}

void ProgramFixture::ReleaseOnEntry(const TopWindow& menu, int y) {
    // y is a screen coordinate, not one within the list. The stop 20 pixels above makes the
    // pointer arrive on the entry by a movement before the button is released.
    x_->MoveTo(menu.box.x + menu.box.width / 2, y - 20);
    Pause(200);
    x_->MoveTo(menu.box.x + menu.box.width / 2, y);
    Pause(300);
    x_->Release(1);
}

std::vector<std::filesystem::path> ProgramFixture::WaitForOneRouteFile(const std::string& extension) {
    const std::string folder = env_->data() + "/Norvik Veloranet/Route";
    std::vector<std::filesystem::path> files;
    // The result is not checked here: after ten seconds the caller gets whatever files were there
    // last and must check their count itself. A missing folder only sets ec and gives an empty
    // list.
    PollUntil(
        [&] {
            files.clear();
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec)) files.push_back(e.path());
            return files.size() == 1 && files[0].extension() == extension;
        },
        std::chrono::seconds(10));
    return files;
}

std::optional<TopWindow> ProgramFixture::WaitForCrossMap(const char* name, const std::function<bool(uint32_t)>& band,
                                                        Shot* shot) {
    std::optional<TopWindow> window;
    const bool shown = PollUntil(
        [&] {
            window = x_->Find(name);
            if (!window) return false;
            *shot = x_->Grab();
            const Box area = CrossMapArea(window->box);
            size_t banded = 0;
            for (int y = area.y; y < area.Bottom(); ++y)
                for (int x = area.x; x < area.Right(); ++x)
                    if (band(shot->At(x, y))) ++banded;
            // Asks for both the band and the map below it, so a window that has drawn only one of
            // them is not taken as ready.
            return banded > 60 && Share(*shot, area, kMapColours, std::size(kMapColours)) > 0.2;
        },
        std::chrono::seconds(30));
    return shown ? window : std::nullopt;
}

bool ProgramFixture::StartPluginFromList(const Box& main, uint32_t picture) {
    const std::optional<TopWindow> list = HoldFunctionList(main);
    if (!list) return false;
    Pause(600);
    const Shot menu = x_->Grab();
    // Allows each channel to differ by up to 20: for the picture 0x204060 the pixel 0x304A60 is
    // near, with differences of 16, 10 and 0.
    const auto near = [picture](uint32_t c) {
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((picture >> shift) & 0xFF)) > 20)
                return false;
        return true;
    };
    // Finds the entry by the average row of matching pixels in the list's left part, where 48
    // columns are searched. Matches spread evenly over rows 210 to 229 average 219.5, which is cut
    // to 219.
    long sumY = 0, n = 0;
    for (int y = list->box.y + 2; y < list->box.Bottom() - 2; ++y)
        for (int x = list->box.x + 2; x < list->box.x + 50; ++x)
            if (near(menu.At(x, y))) {
                sumY += y;
                ++n;
            }
    // Fewer than 10 matches are taken as chance. The button is still held from HoldFunctionList
    // and must be released before giving up.
    if (n < 10) {
        x_->Release(1);
        return false;
    }
    ReleaseOnEntry(*list, static_cast<int>(sumY / n));
    return true;
}

void ProgramFixture::Quit(const Box& main) {
    // The close button is the last caption button, at the top right.
    x_->MoveTo(main.Right() - 14, main.y + 14);
    Pause(200);
    x_->Press(1);
    Pause(150);
    x_->Release(1);
    int status = 0;
    // The poll itself collects the ended process and fills status, so nothing may wait for it
    // between the click and here.
    const bool ended = PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                 std::chrono::seconds(60));
    const std::string err = ReadFile(errFile_);
    ASSERT_TRUE(ended) << "VLNMain did not end after its close button\n" << err;
    // Cleared only once the process is collected. If the program did not end, pid_ stays set and
    // TearDown kills it.
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << err;
    // Sanitizer reports go to standard error. This word is part of the tools' names, and "runtime
    // error" marks reports of undefined behaviour, which can leave the exit status at 0.
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace e2e
