// Jobs sent to a real IPP printer: ippeveprinter on a free port of this machine, keeping the
// files of its jobs. Its service announcement needs an mDNS responder, so the test runs a
// private message bus with avahi-daemon on it for the printer alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/print/print.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/testing/scratch_folder.h"
#include "tools/standin/harness/standin_process.h"

extern char** environ;

using namespace printing;

namespace {

// Starts argv[0], looked up in PATH, and answers its pid, or -1 when it did not start. The
// argument pointers lead into argv's own strings, which outlive the call.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps the output of earlier tries when StartPrinter starts the printer again with
    // the same log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open: descriptor 2 becomes a copy of 1, which by then is the log, so errors
    // land there too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks the process to end, gives it up to 100 waits of 20 ms (two seconds), then kills and
// collects it. The pid becomes -1, so a second call, as in TearDown after a test stopped the
// printer, does nothing.
void Stop(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(*pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// True once the printer passes a get-printer-attributes request. The tool gives up after two
// seconds, so a printer that is not listening yet costs a bounded wait.
bool Answers(const std::string& uri) {
    return print_test::Output("ipptool -T 2 -t '" + uri + "' get-printer-attributes.test 2>&1").find("[PASS]") !=
           std::string::npos;
}

// The daemons depend on each other, so SetUp starts them in order: the bus, the responder that
// registers on it, then the printer that announces itself through the responder.
class IppPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
        std::ofstream(folder_.Path("bus.conf"))
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
               "<listen>unix:path=" << folder_.Path("bus") << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n";
        std::ofstream(folder_.Path("avahi.conf")) << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                                                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        // Set before the daemons are spawned, because they inherit this process's environment and
        // find the private bus through it instead of the machine's.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder_.Path("bus")).c_str(), 1);
        bus_ = Spawn({"dbus-daemon", "--nofork", "--config-file=" + folder_.Path("bus.conf")}, folder_.Path("bus.log"));
        ASSERT_GT(bus_, 0) << "dbus-daemon did not start";
        // The socket file appears when the bus listens. The wait is at most two seconds; a
        // responder started earlier could find no bus to connect to.
        for (int i = 0; i < 100 && !std::filesystem::exists(folder_.Path("bus")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        avahi_ = Spawn({"avahi-daemon", "-f", folder_.Path("avahi.conf"), "--no-drop-root", "--no-chroot",
                        "--no-rlimits"}, folder_.Path("avahi.log"));
        ASSERT_GT(avahi_, 0) << "avahi-daemon did not start";
        // The responder runs as the machine's only one (its pid file is the system's): where it
        // cannot (another one runs, no right to its run folder), the printer cannot start.
        for (int i = 0; i < 30; ++i) {
            // Watches for an early exit for 30 rounds of 50 ms, 1.5 seconds. This waitpid already
            // collects the process, so the pid is reset to keep Stop from signalling it.
            if (waitpid(avahi_, nullptr, WNOHANG) == avahi_) {
                avahi_ = -1;
                GTEST_SKIP() << "no mDNS responder for the test printer: "
                             << print_test::Output("cat '" + folder_.Path("avahi.log") + "'");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::filesystem::create_directories(folder_.Path("spool"));
        StartPrinter();
    }
    // Also runs after a skipped or failed SetUp; processes that never started still have the pid
    // -1 and are passed over. The order is the reverse of the start.
    void TearDown() override {
        Stop(&printer_);
        Stop(&avahi_);
        Stop(&bus_);
        unsetenv("VLN_PRINT_DESTINATIONS");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    void StartPrinter() {
        port_ = standin::testing::UnusedPort();
        ASSERT_GT(port_, 0);
        uri_ = "ipp://localhost:" + std::to_string(port_) + "/ipp/print";
        // The announcement may need the responder to have started: a few tries.
        for (int attempt = 0; attempt < 5 && printer_ <= 0; ++attempt) {
            // The -k option keeps the job files in the spool folder after printing, without which
            // KeptFiles would find nothing.
            printer_ = Spawn({"ippeveprinter", "-n", "localhost", "-p", std::to_string(port_), "-d",
                              folder_.Path("spool"), "-k", "-s", "6000", "-f", "application/pdf", "Veloranet Test"},
                             folder_.Path("printer.log"));
            bool up = false;
            // Tries up to 50 times, 100 ms apart plus the time of each request, and ends early
            // when the printer has exited by itself.
            for (int i = 0; i < 50 && !up && waitpid(printer_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                up = Answers(uri_);
            }
            // Stop also sets printer_ back to -1, which is what lets the outer loop make another
            // attempt.
            if (!up) Stop(&printer_);
        }
        // A failed assertion leaves only this method, not its caller; SetUp calls it last, so
        // nothing runs on without a printer.
        ASSERT_GT(printer_, 0) << print_test::Output("cat '" + folder_.Path("printer.log") + "' '" +
                                                      folder_.Path("avahi.log") + "'");
        // Set only once the printer answers. The entry has the form name=address, and the test
        // looks the destination up by the name IPP.
        setenv("VLN_PRINT_DESTINATIONS", ("IPP=" + uri_).c_str(), 1);
    }
    std::vector<std::string> KeptFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.Path("spool")))
            if (e.is_regular_file() && e.path().extension() == ".pdf") out.push_back(e.path().string());
        return out;
    }

    vln::testing::ScratchFolder folder_{"ipp"};
    // -1 stands for not running: the value Spawn answers on failure and Stop leaves behind.
    pid_t bus_ = -1, avahi_ = -1, printer_ = -1;
    int port_ = 0;
    std::string uri_;
};

}  // namespace

TEST_F(IppPrinter, AJobIsOnePdfDocumentAndAStoppedPrinterFailsIt) {
    std::optional<Destination> d = FindDestination("IPP");
    ASSERT_TRUE(d) << "the printer's media were not read";
    EXPECT_FALSE(d->media.empty());
    EXPECT_GE(d->dpi, 72);
    PrinterSelection s = DefaultSelection(*d);
    ASSERT_FALSE(s.medium.empty());
    std::string error;
    auto job = PrintJob::Start(*d, s, "Veloranet", &error);
    ASSERT_TRUE(job) << error;
    for (int page = 0; page < 2; ++page) {
        gdi::DeviceContext* dc = job->StartPage();
        ASSERT_TRUE(dc);
        dc->FillRect({50, 50, 300, 300}, 0x0000FF);
        EXPECT_TRUE(job->EndPage());
    }
    ASSERT_TRUE(job->Finish(&error)) << error;
    // The printer keeps the document it was sent once the job has been processed.
    std::vector<std::string> kept;
    // Up to 100 looks 100 ms apart, about ten seconds, since the file appears some time after
    // Finish has returned.
    for (int i = 0; i < 100 && kept.empty(); ++i) {
        kept = KeptFiles();
        if (kept.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Two pages must arrive as one document, not as one file a page.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(print_test::PdfInfo(kept[0]).pages, 2);

    // The printer stops while the job's pages are drawn: the job fails, never reports done.
    // (The printer takes the next job once it has printed the first.)
    for (int i = 0; i < 300 && !(job = PrintJob::Start(*d, s, "Veloranet", &error)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above allows 300 tries with 100 ms between them, about 30 seconds, before a missing
    // job counts as a failure.
    ASSERT_TRUE(job) << error;
    job->StartPage()->FillRect({0, 0, 100, 100}, 0);
    job->EndPage();
    // Stop returns only after the process has been collected, so Finish is sure to meet a printer
    // that is gone.
    Stop(&printer_);
    EXPECT_FALSE(job->Finish(&error));
    EXPECT_FALSE(error.empty());
}
