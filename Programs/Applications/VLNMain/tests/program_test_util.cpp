/*
 * Builds a private install tree and environment, runs the program in them as a child process and
 * turns what it leaves behind into values a test can compare. Install has to come before a start
 * that relies on the tree; Start then picks a fresh error file and hands over to Spawn, and Wait
 * polls until the child ends and reads that file. The record files are named to the child through
 * its environment and read back from the same paths. Problems are reported as test failures,
 * mostly without stopping the caller.
 */
#include "Programs/Applications/VLNMain/tests/program_test_util.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"

extern char** environ;

namespace programtest {
namespace {

// Hang guard of every wait: far beyond what a start and stop take under the sanitizers.
constexpr auto kGuard = std::chrono::seconds(90);
// Short enough that a finished process is noticed almost at once, long enough that the waiting
// loops do not spin.
constexpr auto kPoll = std::chrono::milliseconds(5);

// ASSERT_TRUE needs a void function and returns from this helper only; the caller carries on with
// the failure recorded.
void MakeFolder(const std::string& path) {
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(path, ec, 0700)) << path << ": " << ec.message();
}

}  // namespace

// The first four ProgIDs are those Install writes class records for. System has no ProgID and so
// no class behind it.
std::vector<VersionRecord> DefaultRecords() {
    return {{"Map", vlnmain_test::kTestMapProgId, 0},
            {"Connect", vlnmain_test::kTestConnectProgId, 0},
            {"Window", vlnmain_test::kTestWindowProgId, 0},
            {"TestPlugin", vlnmain_test::kTestPluginProgId, 1},
            {"System", "", 3}};
}

// An ID that is not in the list gives the full set back.
std::vector<VersionRecord> RecordsWithout(const std::string& id) {
    std::vector<VersionRecord> records;
    for (const VersionRecord& r : DefaultRecords()) {
        if (r.id != id) records.push_back(r);
    }
    return records;
}

// The id fills ID, Name and DispName alike. Values go in without escaping, so they must not
// contain markup characters, and plain ASCII keeps the bytes valid for the declared encoding.
std::string VersionDocument(const std::vector<VersionRecord>& records) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<VersionList>\n";
    for (const VersionRecord& r : records) {
        doc += "<ProgramGroup><ID>" + r.id + "</ID><Name>" + r.id + "</Name><DispName>" + r.id +
               "</DispName><LargeIcon></LargeIcon><SmallIcon></SmallIcon><ProgID>" + r.progId +
               "</ProgID><Version>1</Version><Type>" + std::to_string(r.type) +
               "</Type><Important>0</Important></ProgramGroup>\n";
    }
    return doc + "</VersionList>\n";
}

// Numbers are taken as text so that they reach the document exactly as the test spelled them.
std::string SettingsDocument(const std::string& skin, const std::string& homeLongitude,
                             const std::string& homeLatitude, const std::string& homeScale,
                             const std::string& startPosition) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<ObjectCollection>\n<Main><Skin>" +
           skin + "</Skin></Main>\n<HomePosition><Longitude>" + homeLongitude +
           "</Longitude><Latitude>" + homeLatitude + "</Latitude><RealScale>" + homeScale +
           "</RealScale><LandName></LandName><StartPosition>" + startPosition +
           "</StartPosition></HomePosition>\n</ObjectCollection>\n";
}

std::string MapShortcutDocument(const std::string& longitude, const std::string& latitude,
                                const std::string& realScale) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut><Longitude>" + longitude +
           "</Longitude><Latitude>" + latitude + "</Latitude><RealScale>" + realScale +
           "</RealScale></MapShortcut>\n";
}

Sandbox::Sandbox() {
    if (!env_.ok()) {
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // failure is added by hand and the paths stay empty.
        ADD_FAILURE() << "no scratch folder";
        return;
    }
    root_ = env_.root();
    home_ = env_.home();
    config_ = env_.config();
    data_ = env_.data();
    cache_ = env_.cache();
    runtime_ = env_.runtime();
    install_ = root_ + "/install";
    // Only the names are fixed here. Until something writes these files, ReadFile returns an empty
    // string and the record lists are empty.
    record_ = root_ + "/record.txt";
    starterRecord_ = root_ + "/starter.txt";
    release_ = root_ + "/release";
    MakeFolder(install_ + "/System");
    // This sets the variable in the test process itself; Environment passes the same value to the
    // child. The last argument replaces a value left by an earlier sandbox.
    setenv("VLN_INSTALL_ROOT", install_.c_str(), 1);
}

Sandbox::~Sandbox() = default;

void Sandbox::Install(const std::vector<VersionRecord>& records, const std::string& defaults,
                      bool withStarter) {
    // WriteFile creates a file but not its folders, so these must exist first.
    MakeFolder(install_ + "/Version");
    MakeFolder(install_ + "/Defaults/Settings/Norvik Veloranet/Settings");
    WriteFile(install_ + "/Version/CurrentVersion.xml", VersionDocument(records));
    WriteFile(install_ + "/Defaults/Settings/Norvik Veloranet/Settings/VLnet.xml", defaults);

    // All four classes are registered whatever the records say. With RecordsWithout a plug-in is
    // missing from the version list while its class record is still there.
    const std::vector<com::ClassRecord> classes = {
        {vlnmain_test::CLSID_TestMap, vlnmain_test::kTestMapProgId, "", VLN_TEST_MAP_MODULE},
        {vlnmain_test::CLSID_TestConnect, vlnmain_test::kTestConnectProgId, "",
         VLN_TEST_CONNECT_MODULE},
        {vlnmain_test::CLSID_TestWindow, vlnmain_test::kTestWindowProgId, "",
         VLN_TEST_WINDOW_MODULE},
        {vlnmain_test::CLSID_TestPlugin, vlnmain_test::kTestPluginProgId, "",
         VLN_TEST_PLUGIN_MODULE},
    };
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, classes), S_OK);
    if (withStarter) {
        std::error_code ec;
        ASSERT_TRUE(vfs::CopyFile(VLN_TEST_STARTER, install_ + "/System/VLnet", ec))
            << ec.message();
    }
}

std::vector<std::string> Sandbox::Environment(const std::string& options) const {
    // What this process has that the program must not inherit.
    std::vector<std::string> env = InheritedEnvironment(
        {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_", "VLN_", "DBUS_SESSION_BUS_ADDRESS="});
    // The names removed above come back with the sandbox's values, so each occurs once. The
    // display and session bus entries are not put back.
    env.push_back("HOME=" + home_);
    env.push_back("XDG_CONFIG_HOME=" + config_);
    env.push_back("XDG_DATA_HOME=" + data_);
    env.push_back("XDG_CACHE_HOME=" + cache_);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    env.push_back("VLN_INSTALL_ROOT=" + install_);
    env.push_back("VLN_UI=headless");
    env.push_back("VLN_TEST_RECORD=" + record_);
    env.push_back("VLN_TEST_STARTER_RECORD=" + starterRecord_);
    env.push_back("VLN_TEST_RELEASE=" + release_);
    env.push_back("VLN_TEST_OPTIONS=" + options);
    return env;
}

// Each run gets its own error file, err1.txt for the first, so processes that overlap do not
// overwrite each other's output. A test with several running must keep LastErrFile() from each
// start, because the next one changes it.
pid_t Sandbox::Start(const std::vector<std::string>& args, const std::string& options,
                     const std::vector<std::string>& extraEnv) {
    lastErr_ = root_ + "/err" + std::to_string(++runs_) + ".txt";
    std::vector<std::string> argv = {VLN_MAIN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment(options);
    // Entries are appended, not merged: a name that Environment already set would be in the block
    // twice.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Spawn(argv, env, lastErr_);
}

Outcome Sandbox::Wait(pid_t pid, const std::string& errFile) {
    Outcome run;
    // Spawn has already failed the test when it returns -1, and waitpid would take -1 to mean any
    // child. The default outcome says not exited, code -1.
    if (pid <= 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    int status = 0;
    while (true) {
        // WNOHANG makes the call return 0 while the child is still running, so the deadline is
        // checked on every round.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // An error from waitpid ends the wait here as well. The child is killed and then reaped
        // with a blocking wait, so it neither lingers nor stays a zombie, and the outcome keeps
        // exited false.
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "VLNMain did not end (hang guard)";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = ReadFile(errFile);
            return run;
        }
        std::this_thread::sleep_for(kPoll);
    }
    run.exited = WIFEXITED(status);
    // The status is only meaningful through these macros: exit(3) gives exited true, code 3,
    // signal 0, while death by signal 11 gives exited false, code -1, signal 11.
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.err = ReadFile(errFile);
    return run;
}

Outcome Sandbox::Execute(const std::vector<std::string>& args, const std::string& options) {
    const pid_t pid = Start(args, options);
    return Wait(pid, lastErr_);
}

// Blank lines are kept, but a final newline adds no entry: "a\n\nb\n" gives "a", "" and "b", and
// empty text gives no lines.
static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Sandbox::Records() const { return Lines(ReadFile(record_)); }

std::vector<std::string> Sandbox::StarterRecords() const { return Lines(ReadFile(starterRecord_)); }

std::string Sandbox::ProductDataFolder() const { return data_ + "/Norvik Veloranet"; }

std::string Sandbox::SettingsFile() const { return ProductDataFolder() + "/Settings/VLnet.xml"; }

std::vector<std::string> InheritedEnvironment(std::initializer_list<std::string_view> dropped) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool drop = false;
        // The prefix is compared with the whole "NAME=value" entry. "HOME=" therefore drops just
        // that variable, while "XDG_" drops the whole family.
        for (std::string_view prefix : dropped) drop = drop || entry.starts_with(prefix);
        if (!drop) env.emplace_back(entry);
    }
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& errFile, const std::string& outFile, bool ownGroup) {
    // posix_spawnp wants arrays of writable char pointers, so the strings are copied. The copies
    // must not change after their pointers are taken, and both arrays must end with a null
    // pointer.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : vars) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        // Truncating means a reused file holds the latest run only; 0600 keeps it to the user.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (errFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        // The group setting is ignored without this flag. Group 0 means a new group numbered like
        // the child, so a test can signal the whole group through the negative process id.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    // The error number is the return value, not errno, which is why the message below uses rc.
    // argv must have at least one entry.
    const int rc = posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << argv[0] << ": " << std::strerror(rc);
    return rc == 0 ? pid : -1;
}

// A box runs from behind its mark to the next mark, or to the end of the text, so later output
// counts towards the last box. For "message box [A] x\nmessage box [B] y\n" the marks are at 0 and
// 18 and the mark is 13 long, so the first piece is 18 - 0 - 13 = 5 characters, "A] x\n".
std::vector<std::string> Boxes(const std::string& err) {
    static const std::string kMark = "message box [";
    std::vector<std::string> boxes;
    size_t at = err.find(kMark);
    while (at != std::string::npos) {
        const size_t next = err.find(kMark, at + kMark.size());
        boxes.push_back(err.substr(at + kMark.size(), next == std::string::npos
                                                          ? std::string::npos
                                                          : next - at - kMark.size()));
        at = next;
    }
    return boxes;
}

// EXPECT is used throughout so that one bad run shows its signal, its code and any sanitizer
// report together.
void ExpectCleanExit(const Outcome& run) {
    EXPECT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(NoSanitizerReport(run.err)) << run.err;
}

// Headless message boxes are answered at once, so a run that showed one can still end with code 0;
// the boxes have to be checked separately.
void ExpectQuietExit(const Outcome& run) {
    ExpectCleanExit(run);
    EXPECT_TRUE(Boxes(run.err).empty()) << run.err;
}

// The second text is needed because UndefinedBehaviorSanitizer prints "runtime error" lines that
// need not contain the word Sanitizer.
bool NoSanitizerReport(const std::string& err) {
    return err.find("Sanitizer") == std::string::npos &&
           err.find("runtime error") == std::string::npos;
}

// A file that cannot be opened reads as empty and does not fail the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// The condition is tested before the first sleep, so one that already holds returns at once.
// Running out of time does not fail the test by itself; the caller must check the result.
bool WaitUntil(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// The result is signed so that -1 can mean absent. Since -1 is below every index, a test that
// compares positions should first make sure the entry was found.
int IndexOf(const std::vector<std::string>& lines, const std::string& value) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == value) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace programtest
