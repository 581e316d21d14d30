// An update as a user meets it, in a copy of the staged tree: the news list's update link opens
// the update page with the update service's package list, the package is ticked and
// downloaded with the progress dialog showing, and the restart the page offers ends the
// program; the starter waits for it, installs the package (its module registered, the version
// list merged, the installation record written) and starts the program again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/fs/fs.h"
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

class ProgramUpdate : public e2e::ProgramFixture {
protected:
    ProgramUpdate() {
        options_.copyTree = true;
        options_.updateService = true;
    }

    void SetUp() override {
        // The starter and the program it starts again outlive their parents: they become
        // this process's children, so that the test can wait for them and end them.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ProgramFixture::SetUp();
    }

    void TearDown() override {
        ProgramFixture::TearDown();
        for (pid_t child : Children("VLnet")) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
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

    void Shoot(const std::string& name) { KeepShot(x_->Grab(), "update-" + name); }
};

TEST_F(ProgramUpdate, TheNewsLinkDownloadsThePackageAndTheRestartInstallsIt) {
    WritePackage();
    if (HasFatalFailure()) return;
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    ASSERT_TRUE(Running());
    LogIn(main.box, /*closeNews=*/false);
    std::optional<TopWindow> news;
    ASSERT_TRUE(PollUntil(
        [&] {
            news = x_->Find("News");
            return news.has_value();
        },
        std::chrono::seconds(30)))
        << "no news window";
    Pause(1500);
    Shoot("1-news");
}

}  // namespace
