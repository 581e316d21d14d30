// The starter as a user meets it, in a copy of the staged tree. An update: the news list's
// update link opens the update page with the update service's package list, the package is
// ticked and downloaded with the progress dialog showing, and the restart the page offers ends
// the program; the starter waits for it, installs the package (its module registered, the
// version list merged, the installation record written) and starts the program again. A start
// by cooperation: another application's call with no program running starts the starter, which
// starts the program, and the call is answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/fs/fs.h"
#include "platform/net/http.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using e2e::Box;
using e2e::KeepShot;
using e2e::Pause;
using e2e::PollUntil;
using e2e::Shot;
using e2e::TopWindow;
using programtest::ReadFile;
using programtest::WriteFile;

constexpr char kPackage[] = "VLNTest0200.cab";

// The starter and the program it starts outlive their parents: they become this process's
// children, so that the test can wait for them and end them.
class StarterFixture : public e2e::ProgramFixture {
protected:
    StarterFixture() { options_.copyTree = true; }

    void SetUp() override {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ProgramFixture::SetUp();
    }

    void TearDown() override {
        if (caller_ > 0) {
            kill(caller_, SIGKILL);
            waitpid(caller_, nullptr, 0);
        }
        if (env_) {
            for (const char* program : {"VLnet", "VLNMain"}) {
                for (pid_t child : Children(program)) {
                    if (child == pid_) continue;
                    kill(child, SIGKILL);
                    waitpid(child, nullptr, 0);
                }
            }
        }
        ProgramFixture::TearDown();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // This process's children that run <install>/System/<program>.
    std::vector<pid_t> Children(const std::string& program) const {
        std::vector<pid_t> out;
        const std::string exe = std::filesystem::weakly_canonical(InstallRoot() + "/System/" + program).string();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = ReadFile(entry.path().string() + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            // "pid (comm) state ppid ..."
            const std::string rest = stat.substr(close + 2);
            const size_t space = rest.find(' ');
            if (space == std::string::npos || std::atol(rest.c_str() + space + 1) != getpid()) continue;
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(entry.path() / "exe", linkError);
            // A process that has ended (a zombie) has no executable any more: its name tells.
            const bool ended = rest[0] == 'Z';
            if ((!linkError && target.string() == exe) ||
                (ended && stat.find("(" + program.substr(0, 15) + ")") != std::string::npos)) {
                out.push_back(static_cast<pid_t>(std::stol(name)));
            }
        }
        return out;
    }

    // The window named name, once it is shown within limit.
    std::optional<TopWindow> WaitForWindow(const std::string& name, std::chrono::seconds limit) const {
        std::optional<TopWindow> window;
        PollUntil(
            [&] {
                window = x_->Find(name);
                return window.has_value();
            },
            limit);
        return window;
    }

    // Another application's process (the cooperation call), ended with the test.
    pid_t caller_ = -1;

    // A process's arguments, separated by blanks.
    static std::string CommandLine(pid_t pid) {
        std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        return line;
    }

    // The first child running <install>/System/<program> within limit, or -1.
    pid_t WaitForChild(const std::string& program, std::chrono::seconds limit) const {
        std::vector<pid_t> found;
        PollUntil(
            [&] {
                found = Children(program);
                return !found.empty();
            },
            limit);
        return found.empty() ? -1 : found[0];
    }

};

class ProgramUpdate : public StarterFixture {
protected:
    ProgramUpdate() { options_.updateService = true; }

    // The test package: the recording module, registered once installed, and a newer
    // version of the update group; and the list that offers it.
    void WritePackage() {
        const std::string src = env_->Path("package");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(src, ec));
        WriteFile(src + "/VLNInstall.txt", "System\\VLNTestMark.so,1,0,0,0,1,0,1\r\n");
        WriteFile(src + "/VersionInfo.ver",
                  "<ProgramGroup><ID>Update</ID><Name>Update</Name><Version>10.2.0.0</Version></ProgramGroup>\r\n");
        WriteFile(src + "/VLNTestMark.so", ReadFile(VLN_TEST_MODULE));
        const std::string cabinet = UpdateRoot() + "/download/" + kPackage;
        // -n keeps the plain file names.
        const pid_t pid = programtest::Spawn({VLN_GCAB, "-c", "-n", cabinet, src + "/VLNInstall.txt",
                                              src + "/VersionInfo.ver", src + "/VLNTestMark.so"},
                                             programtest::InheritedEnvironment({}));
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const uintmax_t kb = (std::filesystem::file_size(cabinet) + 1023) / 1024;
        const std::string host = "127.0.0.1:" + std::to_string(updatePort_);
        WriteFile(UpdateRoot() + "/download/Update/UpdateInfo100.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PackageList><Package>"
                  "<Name>テスト更新</Name><Version>10.2.0.0</Version><Date>2026/12/19</Date><Size>" +
                      std::to_string(kb) +
                      "</Size><Description>登録の確認</Description><ProgramGroupList><ProgramGroup>"
                      "<ID>Update</ID><Version>10.2.0.0</Version><Host>" +
                      host + "</Host><Path>/download/" + kPackage +
                      "</Path></ProgramGroup></ProgramGroupList></Package></PackageList>");
    }

    // The paths the update service was asked for, in order.
    std::vector<std::string> UpdateRequests() const {
        std::vector<std::string> out;
        for (const auto& r : standin::testing::ParseRequestLog(ReadFile(env_->Path("services/update.log")))) {
            out.push_back(r.Path());
        }
        return out;
    }

    // Sets a fault switch of the update service.
    bool SetFault(const std::string& query) {
        ::setenv("VLN_EXTRA_CA_FILE", Tls("ca.pem").c_str(), 1);
        net::Request r;
        r.url = "https://127.0.0.1:" + std::to_string(updatePort_) + "/standin/update-fault?" + query;
        return net::Perform(r).status == 200;
    }

    // True when a line of box is dark across most of its width: the rule below a package of
    // the update page's list (a message in its place has no such line).
    static bool HasRule(const Shot& shot, const Box& box) {
        for (int y = box.y; y < box.Bottom(); ++y) {
            int dark = 0;
            for (int x = box.x; x < box.Right(); ++x) {
                const uint32_t p = shot.At(x, y);
                if (((p >> 16) & 0xff) < 80 && ((p >> 8) & 0xff) < 80 && (p & 0xff) < 80) ++dark;
            }
            if (dark > box.width * 8 / 10) return true;
        }
        return false;
    }

    void Shoot(const std::string& name) { KeepShot(x_->Grab(), "update-" + name); }
};

using ProgramCoopStart = StarterFixture;

TEST_F(ProgramUpdate, TheNewsLinkDownloadsThePackageAndTheRestartInstallsIt) {
    WritePackage();
    if (HasFatalFailure()) return;
    // The update page makes the web view probe the GL driver, which is loaded and unloaded
    // again; its own allocations then count as leaks of a module no suppression can name (as
    // in program_e2e_test.cpp). The restarted program inherits this.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    ASSERT_TRUE(Running());
    LogIn(main.box, /*closeNews=*/false);
    const std::optional<TopWindow> news = WaitForWindow(e2e::kNewsWindowName, std::chrono::seconds(30));
    ASSERT_TRUE(news.has_value()) << "no news window";
    Pause(1500);
    Shoot("1-news");
    // The second news line's link (更新する, at its end) opens the update page in the function
    // pane, which asks the service for its list at once.
    x_->Click(news->box.x + 486, news->box.y + 111);
    ASSERT_TRUE(PollUntil([&] { return !x_->Find(e2e::kNewsWindowName).has_value(); }, std::chrono::seconds(10)))
        << "the news window stayed";
    const Box& m = main.box;
    const Box list{m.x + 14, m.y + 145, 300, 310};
    ASSERT_TRUE(PollUntil([&] { return HasRule(x_->Grab(), list); }, std::chrono::seconds(30)))
        << "no package in the update page's list";
    Shoot("2-list");
    ASSERT_EQ(UpdateRequests(), std::vector<std::string>{"/download/Update/UpdateInfo100.xml"});

    // The download stops for a while in the middle, so that its dialog is seen at work.
    ASSERT_TRUE(SetFault("path=/download/" + std::string(kPackage) + "&mode=stall&after=80000&ms=4000"));
    const Box downloadButton{m.x + 127, m.y + 471, 92, 20};
    const Shot before = x_->Grab();
    x_->Click(m.x + 25, m.y + 158);  // the package's tick box
    ASSERT_TRUE(PollUntil([&] { return !e2e::SameIn(x_->Grab(), before, downloadButton); }, std::chrono::seconds(10)))
        << "the download button did not come on";
    Shoot("3-ticked");
    x_->Click(m.x + 172, m.y + 481);
    ASSERT_TRUE(WaitForWindow("Veloranet プログラムダウンロード", std::chrono::seconds(15)).has_value())
        << "no progress dialog\n"
        << ErrorOutput();
    const std::string partial = InstallRoot() + "/Temp/Download/-" + kPackage;
    ASSERT_TRUE(PollUntil([&] { return ReadFile(partial).size() >= 80000; }, std::chrono::seconds(10)));
    Pause(500);
    Shoot("4-progress");
    EXPECT_TRUE(x_->Find("Veloranet プログラムダウンロード").has_value());

    // Done: the dialog goes, the page offers the restart, and yes ends the program.
    const std::optional<TopWindow> restart = WaitForWindow("プログラム更新", std::chrono::seconds(30));
    ASSERT_TRUE(restart.has_value()) << "no restart question\n" << ErrorOutput();
    EXPECT_FALSE(x_->Find("Veloranet プログラムダウンロード").has_value());
    const std::string cabinet = InstallRoot() + "/Temp/Download/" + kPackage;
    EXPECT_EQ(ReadFile(cabinet), ReadFile(UpdateRoot() + "/download/" + kPackage));
    Pause(800);
    Shoot("5-restart");
    x_->Click(restart->box.x + 421, restart->box.y + 99);  // はい

    // The program ends and starts the starter, which waits for the program's mutex, installs
    // the package with its notice on the screen, and starts the program again.
    int status = 0;
    ASSERT_TRUE(PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(60)))
        << "the program did not end for the restart\n"
        << ErrorOutput();
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << ErrorOutput();
    const pid_t starter = WaitForChild("VLnet", std::chrono::seconds(10));
    ASSERT_GT(starter, 0) << "no starter\n" << ErrorOutput();
    bool notice = false;
    int starterStatus = -1;
    ASSERT_TRUE(PollUntil(
        [&] {
            if (!notice && !x_->Windows().empty()) {
                notice = true;
                Pause(300);
                Shoot("6-installing");
            }
            return waitpid(starter, &starterStatus, WNOHANG) == starter;
        },
        std::chrono::seconds(60)))
        << "the starter did not end\n"
        << ErrorOutput();
    EXPECT_TRUE(WIFEXITED(starterStatus) && WEXITSTATUS(starterStatus) == 0)
        << "status " << starterStatus << "\n"
        << ErrorOutput();
    EXPECT_TRUE(notice) << "the starter showed no notice while it installed";

    const std::string root = InstallRoot();
    EXPECT_EQ(ReadFile(root + "/System/VLNTestMark.so.registered"), "registered\n");
    EXPECT_FALSE(vfs::Exists(cabinet));
    const std::string versions = ReadFile(root + "/Version/CurrentVersion.xml");
    const size_t update = versions.find("<ID>Update</ID>");
    ASSERT_NE(update, std::string::npos) << versions;
    EXPECT_NE(versions.find("<Version>10.2.0.0</Version>", update), std::string::npos) << versions;
    EXPECT_NE(versions.find("<ID>Map</ID>"), std::string::npos) << versions;
    EXPECT_EQ(ReadFile(root + "/Uninstall/VLNTest.vll"),
              "Veloranet Installation Information\nSystem\\VLNTestMark.so,1,0,0,0,1,0\n");
    // The build's own tree is untouched.
    EXPECT_FALSE(vfs::Exists(std::filesystem::path(VLN_MAIN_EXE).parent_path().string() + "/VLNTestMark.so"));

    // The program is back, on line with the stored account, and ends cleanly.
    pid_ = WaitForChild("VLNMain", std::chrono::seconds(20));
    ASSERT_GT(pid_, 0) << "the program did not start again\n" << ErrorOutput();
    // The starter hands its own command line on.
    const std::string commandLine = CommandLine(pid_);
    EXPECT_NE(commandLine.find("/System/VLNMain /VLNStart /VLNReboot"), std::string::npos) << commandLine;
    const std::vector<std::string> asked = UpdateRequests();
    EXPECT_GE(asked.size(), 2u);
    EXPECT_EQ(asked.front(), "/download/Update/UpdateInfo100.xml");
    EXPECT_EQ(asked.back(), "/download/" + std::string(kPackage));
    const TopWindow back = WaitForMainWindow();
    ASSERT_TRUE(Running());
    LogIn(back.box);
    Shoot("7-back");
    Quit(back.box);
}

// With no program running, another application's cooperation call starts the starter, the
// starter the program, and the call is answered once the program is up.
TEST_F(ProgramCoopStart, ACooperationCallStartsTheProgramAndIsAnswered) {
    // A user who has logged in before: the program started by the call logs in with the stored
    // account, without the dialog, well within the time the call waits for it.
    Start();
    const TopWindow first = WaitForMainWindow();
    ASSERT_TRUE(Running());
    LogIn(first.box);
    Quit(first.box);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Children("VLNMain").empty());
    errFile_ = env_->Path("coop.err");
    const std::string answer = env_->Path("coop.answer");
    std::vector<std::string> env = ProgramEnvironment();
    env.push_back("VLN_INSTALL_ROOT=" + InstallRoot());
    caller_ = programtest::Spawn({VLN_COOP_CALL, answer}, env, errFile_);
    ASSERT_GT(caller_, 0);

    pid_ = WaitForChild("VLNMain", std::chrono::seconds(60));
    ASSERT_GT(pid_, 0) << "the call started no program\n" << ErrorOutput();
    const std::string commandLine = CommandLine(pid_);
    EXPECT_TRUE(commandLine.find("/System/VLNMain /VLNStart /OnLine") != std::string::npos ||
                commandLine.find("/System/VLNMain /VLNStart /OffLine") != std::string::npos)
        << commandLine;
    const TopWindow main = WaitForMainWindow();
    ASSERT_TRUE(Running());
    // On line, the program logs in first; the call waits meanwhile.
    if (commandLine.find("/OnLine") != std::string::npos) LogIn(main.box);
    ASSERT_TRUE(PollUntil([&] { return ReadFile(answer).find('\n') != std::string::npos; }, std::chrono::seconds(60)))
        << "the call was not answered\n"
        << ErrorOutput();
    int status = 0;
    ASSERT_EQ(waitpid(caller_, &status, 0), caller_);
    caller_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The program answers through its cooperation controller; a tree without that module
    // still has the call answered by the program, which says the class is missing.
    const bool controller = ReadFile(InstallRoot() + "/System/classes.ini")
                                .find("[CLSID {BBFB64D2-3D66-49E7-8B82-E3F9E5BBC527}]") != std::string::npos;
    const std::string said = ReadFile(answer);
    if (controller) {
        EXPECT_EQ(said.rfind("call 00000000 ", 0), 0u) << said << ErrorOutput();
        EXPECT_GT(std::atol(said.c_str() + 14), 0) << said;
    } else {
        EXPECT_EQ(said, "call 80040154 0\n") << ErrorOutput();
    }
    KeepShot(x_->Grab(), "coop-answered");
    Quit(main.box);
}

}  // namespace
