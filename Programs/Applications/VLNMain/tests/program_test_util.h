// What the tests that start the real program share: a throw-away user (home and XDG folders)
// and install tree per test, the test modules' class records, starting and waiting for
// VLNMain processes, and reading what they left behind.
//
// The program runs with VLN_UI=headless and without a display, so its message boxes are
// answered at once and written to its standard error, which the tests read.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/scratch_env.h"

namespace programtest {

// A plug-in record of the test install tree's CurrentVersion.xml.
struct VersionRecord {
    std::string id;
    std::string progId;
    int type = 0;
};

// The records of a complete test installation: the three core stand-ins, a test plug-in
// ("TestPlugin", Type 1) and the system page ("System", Type 3).
std::vector<VersionRecord> DefaultRecords();
// The same without the record of that ID.
std::vector<VersionRecord> RecordsWithout(const std::string& id);

std::string VersionDocument(const std::vector<VersionRecord>& records);
// A settings document with the section Main (Skin) and HomePosition.
std::string SettingsDocument(const std::string& skin, const std::string& homeLongitude = "0",
                             const std::string& homeLatitude = "0",
                             const std::string& homeScale = "0",
                             const std::string& startPosition = "0");
// A bookmark file of the older form.
std::string MapShortcutDocument(const std::string& longitude, const std::string& latitude,
                                const std::string& realScale);

struct Outcome {
    bool exited = false;  // ended by exit() (else killed or not collected)
    int code = -1;
    int signal = 0;
    std::string err;  // standard error
};

class Sandbox {
public:
    // A scratch user (HOME and the XDG folders point into it) with an install tree that
    // VLN_INSTALL_ROOT names, so that the named objects and class records the tests use are
    // the sandbox's.
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Writes the install tree: Version/CurrentVersion.xml, the Defaults settings document, the
    // test modules' class records and, with a starter, System/VLnet (the recording stand-in).
    void Install(const std::vector<VersionRecord>& records, const std::string& defaults,
                 bool withStarter = true);

    // Starts VLNMain with the arguments; options go to the test modules (VLN_TEST_OPTIONS),
    // extraEnv ("NAME=value" ...) is added to the sandbox's environment.
    pid_t Start(const std::vector<std::string>& args, const std::string& options = "",
                const std::vector<std::string>& extraEnv = {});
    // Waits for a started process (a hang guard ends one that never does, and fails the test).
    Outcome Wait(pid_t pid, const std::string& errFile);
    // Start and Wait.
    Outcome Execute(const std::vector<std::string>& args, const std::string& options = "");
    // Standard error of the last process Start made.
    const std::string& LastErrFile() const { return lastErr_; }

    // The test modules' record, one entry per line.
    std::vector<std::string> Records() const;
    std::vector<std::string> StarterRecords() const;

    const std::string& root() const { return root_; }
    const std::string& install() const { return install_; }
    std::string SettingsFile() const;
    // The user's registry file.
    std::string RegistryFile() const { return config_ + "/Norvik Veloranet/registry.ini"; }
    std::string ProductDataFolder() const;
    const std::string& releaseFile() const { return release_; }

private:
    std::vector<std::string> Environment(const std::string& options) const;

    vln::testing::ScratchUserEnv env_{"vlnmain-test"};
    std::string root_, home_, config_, data_, cache_, runtime_, install_;
    std::string record_, starterRecord_, release_;
    std::string lastErr_;
    int runs_ = 0;
};

// This process's environment without the entries that start with one of the prefixes.
std::vector<std::string> InheritedEnvironment(std::initializer_list<std::string_view> dropped);

// Starts a program (argv[0], looked up on PATH when it has no slash) with an argument vector
// and an environment, never through a shell. Its standard input is /dev/null, its standard
// error goes to errFile and its output to outFile (/dev/null when empty). With ownGroup it
// leads a process group of its own, as a shell's job does. The process id, or -1 (and the
// test fails).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& errFile = "", const std::string& outFile = "",
            bool ownGroup = false);

// The run ended by exit() with code 0 and without a sanitizer report.
void ExpectCleanExit(const Outcome& run);
// ExpectCleanExit, and the run showed no message box.
void ExpectQuietExit(const Outcome& run);

// The message boxes the headless program wrote to its standard error, each from its caption on.
std::vector<std::string> Boxes(const std::string& err);
// True when standard error holds no sanitizer report.
bool NoSanitizerReport(const std::string& err);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Polls cond until it holds; false when the hang guard runs out first.
bool WaitUntil(const std::function<bool()>& cond);

// The index of the first entry equal to value, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& value);

}  // namespace programtest
