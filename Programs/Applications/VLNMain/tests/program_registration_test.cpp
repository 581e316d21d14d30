// /RegServer and /UnregServer: the file types in the user's MIME database and desktop entry,
// and the modules' class records of the install tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNMain/Registration.h"
#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"

namespace {

using programtest::ExpectQuietExit;
using programtest::DefaultRecords;
using programtest::IndexOf;
using programtest::Outcome;
using programtest::ReadFile;
using programtest::Sandbox;
using programtest::SettingsDocument;

// Runs the program with its registration switches and checks the files and class records it
// leaves, then tests the quoting of the desktop entry directly. UserPaths and PluginClassRecorded
// look from the test process at what the child process wrote, so both processes must resolve the
// same user and install folders. The tests that run the program make their Sandbox before they ask
// for any path.
struct Paths {
    std::string package, entry, globs;
};

Paths UserPaths() {
    std::string data;
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void; after a failure
    // the test goes on and is still marked as failed.
    EXPECT_TRUE(vfs::AppDataFolder(&data));
    return {data + "/mime/packages/norvik-veloranet.xml",
            data + "/applications/norvik-veloranet.desktop", data + "/mime/globs2"};
}

// A module in the install tree's own System folder, as an installed one lies.
std::string InstallModule(const Sandbox& box) {
    // The module is copied in because the class record is expected to belong to the install tree
    // and to name the module by its bare file name.
    const std::string target = box.install() + "/System/VLNTestPlugin.so";
    std::error_code ec;
    EXPECT_TRUE(vfs::CopyFile(VLN_TEST_PLUGIN_MODULE, target, ec)) << ec.message();
    return target;
}

bool PluginClassRecorded() {
    com::ClassRecord record;
    // Starts at the other scope, so the check for kInstall below holds only if the lookup really
    // set it.
    com::ClassScope scope = com::ClassScope::kUser;
    return com::FindClassRecord(vlnmain_test::CLSID_TestPlugin, &record, &scope) &&
           scope == com::ClassScope::kInstall && record.module == "VLNTestPlugin.so";
}

TEST(Registration, RegistersAndRemovesFileTypesAndClasses) {
    Sandbox box;
    InstallModule(box);
    const Paths paths = UserPaths();

    ExpectQuietExit(box.Execute({"/RegServer"}));
    const std::string package = ReadFile(paths.package);
    for (const char* glob :
         {"<glob pattern=\"*.plx\"/>", "<glob pattern=\"*.vlr\"/>", "<glob pattern=\"*.vlc\"/>"}) {
        EXPECT_NE(package.find(glob), std::string::npos) << package;
    }
    EXPECT_NE(package.find("Norvik Veloranet ルートファイル"), std::string::npos);
    const std::string entry = ReadFile(paths.entry);
    const std::string main = VLN_MAIN_EXE;
    // The entry must start VLnet from the folder of the main program, not the main program itself:
    // /opt/vln/System/VLNMain gives /opt/vln/System/VLnet.
    EXPECT_NE(entry.find("Exec=\"" + main.substr(0, main.rfind('/') + 1) + "VLnet\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=application/x-norvik-veloranet-palette;"
                         "application/x-norvik-veloranet-route;"
                         "application/x-norvik-veloranet-railroute;\n"),
              std::string::npos)
        << entry;
    // The globs2 file is made by this system tool, so without it only the package file can be
    // checked.
    if (access("/usr/bin/update-mime-database", X_OK) == 0) {
        EXPECT_NE(ReadFile(paths.globs).find("application/x-norvik-veloranet-route:*.vlr"),
                  std::string::npos);
    }
    EXPECT_TRUE(PluginClassRecorded());
    // Registering runs nothing.
    EXPECT_TRUE(box.Records().empty());
    EXPECT_TRUE(ReadFile(box.SettingsFile()).empty());

    ExpectQuietExit(box.Execute({"/UnregServer"}));
    EXPECT_FALSE(vfs::Exists(paths.package));
    EXPECT_FALSE(vfs::Exists(paths.entry));
    EXPECT_FALSE(PluginClassRecorded());
    if (access("/usr/bin/update-mime-database", X_OK) == 0) {
        // Searches for the part common to all three type names, so a single one left behind fails
        // the test.
        EXPECT_EQ(ReadFile(paths.globs).find("norvik-veloranet"), std::string::npos);
    }
}

TEST(Registration, SwitchesActInOrder) {
    Sandbox box;
    box.Install(DefaultRecords(), SettingsDocument("Window"));
    const Paths paths = UserPaths();

    // Start, then register: registered, not run.
    ExpectQuietExit(box.Execute({"/VLNStart", "/RegServer"}, "quit-at-start=0"));
    EXPECT_TRUE(vfs::Exists(paths.entry));
    EXPECT_TRUE(box.Records().empty());

    // Remove, then start: removed, and run.
    ExpectQuietExit(box.Execute({"/UnregServer", "/VLNStart"}, "quit-at-start=0"));
    // The first run left this entry in place, so its absence shows that the removal took effect
    // before the start.
    EXPECT_FALSE(vfs::Exists(paths.entry));
    EXPECT_NE(IndexOf(box.Records(), "Window.Create"), -1);
}

TEST(Registration, ExecArgumentsReadBackAsThemselves) {
    struct Case {
        std::string in, out;
    };
    // Two layers of escaping apply. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, then the string rules of desktop entries double every backslash. So a quote ends
    // up behind two backslashes, and a single backslash becomes four. A percent sign is doubled
    // because it would otherwise begin a field code.
    const std::vector<Case> cases = {
        {"/opt/vln/System/VLNMain", "\"/opt/vln/System/VLNMain\""},
        {"/opt/my apps/VLNMain", "\"/opt/my apps/VLNMain\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%", "\"/100%%\""},
    };
    for (const Case& c : cases) EXPECT_EQ(vlnmain::QuoteExecArgument(c.in), c.out) << c.in;
    // A line break in the path would end the Exec line early, so no entry is made at all; a space
    // is fine, as the path is quoted.
    EXPECT_TRUE(vlnmain::DesktopEntry("/bad\npath").empty());
    EXPECT_FALSE(vlnmain::DesktopEntry("/good path").empty());
}

}  // namespace
