// The command line of the main program, read as a pure function.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/CommandLine.h"
#include "platform/text/codepage.h"

namespace {

using vlnmain::CommandLine;
using vlnmain::ParseCommandLine;
using vlnmain::RegistrationAction;
constexpr RegistrationAction R = RegistrationAction::kRegister;
constexpr RegistrationAction U = RegistrationAction::kUnregister;

std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Every byte after the text is zero, so a shorter value never leaves an older one's tail.
bool ZeroAfterText(const char* field, size_t size) {
    for (size_t i = strnlen(field, size); i < size; ++i) {
        if (field[i] != 0) return false;
    }
    return true;
}

struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string cwd;
    bool start, restart, onLine, handOver, file;
    std::string name, path;  // CP932 bytes
    std::vector<RegistrationAction> registration;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class CommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, Parses) {
    const Case& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args, c.cwd);
    EXPECT_EQ(line.start, c.start);
    EXPECT_EQ(line.restart, c.restart);
    EXPECT_EQ(line.onLine, c.onLine);
    EXPECT_EQ(line.handOver, c.handOver);
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(Field(line.block.Name, sizeof line.block.Name), c.name);
    EXPECT_EQ(Field(line.block.Path, sizeof line.block.Path), c.path);
    EXPECT_TRUE(ZeroAfterText(line.block.Name, sizeof line.block.Name));
    EXPECT_TRUE(ZeroAfterText(line.block.Path, sizeof line.block.Path));
    EXPECT_EQ(line.registration, c.registration);
}

const std::string kLongName(40, 'N');
const std::string kLongPath = "/" + std::string(299, 'p');

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTable,
    ::testing::Values(
        Case{"nothing", {}, "/w", false, false, true, false, false, "", "", {}},
        Case{"start", {"/VLNStart"}, "/w", true, false, true, false, false, "", "", {}},
        Case{"lower_case", {"/vlnstart"}, "/w", true, false, true, false, false, "", "", {}},
        Case{"dash_form", {"-VLNSTART", "-offline"}, "/w", true, false, false, false, false, "",
             "", {}},
        Case{"offline", {"/VLNStart", "/OffLine"}, "/w", true, false, false, false, false, "", "",
             {}},
        Case{"offline_then_online", {"/OffLine", "/OnLine"}, "/w", false, false, true, false,
             false, "", "", {}},
        Case{"reboot", {"/VLNReboot"}, "/w", false, true, true, false, false, "", "", {}},
        Case{"start_then_register", {"/VLNStart", "/RegServer"}, "/w", false, false, true, false,
             false, "", "", {R}},
        Case{"register_then_start", {"/RegServer", "/VLNStart"}, "/w", true, false, true, false,
             false, "", "", {R}},
        Case{"register_then_remove", {"/RegServer", "/unregserver"}, "/w", false, false, true,
             false, false, "", "", {R, U}},
        Case{"hand_over_and_file", {"/VLNStart", "/E=Print", "/data/a b.dat"}, "/w", true, false,
             true, true, true, "Print", "/data/a b.dat", {}},
        Case{"hand_over_lower_case", {"/e=Route"}, "/w", false, false, true, true, false, "Route",
             "", {}},
        Case{"hand_over_empty_name", {"/E="}, "/w", false, false, true, true, false, "", "", {}},
        Case{"later_name_replaces", {"/E=" + kLongName, "/E=B"}, "/w", false, false, true, true,
             false, "B", "", {}},
        Case{"later_file_replaces", {"/x/first.dat", "/y.dat"}, "/w", false, false, true, false,
             true, "", "/y.dat", {}},
        Case{"relative_file", {"bm/a.dat"}, "/home/u", false, false, true, false, true, "",
             "/home/u/bm/a.dat", {}},
        Case{"relative_without_folder", {"a.dat"}, "", false, false, true, false, true, "", "a.dat",
             {}},
        // Only known switches are switches: every other argument is the file argument.
        Case{"unknown_switch_is_file", {"/Unknown"}, "/w", false, false, true, false, true, "",
             "/Unknown", {}},
        Case{"switch_name_as_path", {"/VLNStart/x.dat"}, "/w", false, false, true, false, true, "",
             "/VLNStart/x.dat", {}},
        Case{"long_name_cut", {"/E=" + kLongName}, "/w", false, false, true, true, false,
             std::string(31, 'N'), "", {}},
        Case{"long_path_cut", {kLongPath}, "/w", false, false, true, false, true, "",
             kLongPath.substr(0, 259), {}},
        Case{"japanese_path", {"/地図/東京.dat"}, "/w", false, false, true, false, true, "",
             text::ToCp932(u"/地図/東京.dat"), {}},
        // Text CP932 cannot carry is not handed over at all.
        Case{"path_not_in_cp932", {"/tmp/\xF0\x9F\x97\xBA.dat"}, "/w", false, false, true, false,
             false, "", "", {}},
        Case{"name_not_in_cp932", {"/E=\xC3\xA9t\xC3\xA9"}, "/w", false, false, true, false, false,
             "", "", {}},
        Case{"malformed_utf8", {"/tmp/\xFF.dat"}, "/w", false, false, true, false, false, "", "",
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// A double-byte character that does not fit whole is left out, never cut in half.
TEST(CommandLine, CutsPathBetweenCharacters) {
    std::u16string wide = u"/a";
    for (int i = 0; i < 200; ++i) wide += u'あ';
    const std::string arg = text::Utf16ToUtf8(wide);
    const CommandLine line = ParseCommandLine(std::vector<std::string>{arg}, "/w");
    const std::string path = Field(line.block.Path, sizeof line.block.Path);
    EXPECT_EQ(path.size(), 258u);  // "/a" and 128 characters of two bytes
    EXPECT_EQ(text::FromCp932(path), wide.substr(0, 130));
    EXPECT_EQ(line.block.Path[258], 0);
}

}  // namespace
