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
// One-letter forms keep the registration column of the table below short.
constexpr RegistrationAction R = RegistrationAction::kRegister;
constexpr RegistrationAction U = RegistrationAction::kUnregister;

// strnlen stops at the field's size, so a field filled to its last byte without a terminating zero
// is still read within its bounds.
std::string Field(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Every byte after the text is zero, so a shorter value never leaves an older one's tail.
bool ZeroAfterText(const char* field, size_t size) {
    // Starts at the terminator itself. A field with no zero at all gives i == size, so the loop
    // does not run and the answer is true.
    for (size_t i = strnlen(field, size); i < size; ++i) {
        if (field[i] != 0) return false;
    }
    return true;
}

// Flags expected set: s start, r restart, o off-line, h hand-over, f file.
struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string cwd;
    std::string flags;
    std::string name, path;  // CP932 bytes
    // Compared as a whole vector, so order and repeats count: /RegServer followed by /unregserver
    // must give {R, U}, not {U, R}.
    std::vector<RegistrationAction> registration;
};

// GoogleTest finds this function by argument-dependent lookup and prints the label for a failing
// case instead of a dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class CommandLineTable : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the table below. Several rows pin the effect of order: /RegServer
// after /VLNStart leaves start false, while /VLNStart after /RegServer leaves it true, and a later
// /OnLine undoes an earlier /OffLine.
TEST_P(CommandLineTable, Parses) {
    const Case& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args, c.cwd);
    auto has = [&](char flag) { return c.flags.find(flag) != std::string::npos; };
    EXPECT_EQ(line.start, has('s'));
    EXPECT_EQ(line.restart, has('r'));
    // The flag is inverted: on line is the state expected without any switch, so only rows that
    // end off-line carry an 'o'.
    EXPECT_EQ(line.onLine, !has('o'));
    EXPECT_EQ(line.handOver, has('h'));
    EXPECT_EQ(line.file, has('f'));
    EXPECT_EQ(Field(line.block.Name, sizeof line.block.Name), c.name);
    EXPECT_EQ(Field(line.block.Path, sizeof line.block.Path), c.path);
    // This matters most for the row later_name_replaces, where a 40-letter name is followed by
    // "B". Field alone would read "B" even if letters of the first name still stood behind its
    // terminator.
    EXPECT_TRUE(ZeroAfterText(line.block.Name, sizeof line.block.Name));
    EXPECT_TRUE(ZeroAfterText(line.block.Path, sizeof line.block.Path));
    EXPECT_EQ(line.registration, c.registration);
}

// Longer than the 31 bytes the table expects to be kept of a name.
const std::string kLongName(40, 'N');
// 300 bytes with the slash, so the table's expected 259 bytes prove a cut of single-byte text at
// the limit.
const std::string kLongPath = "/" + std::string(299, 'p');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTable,
    ::testing::Values(
        Case{"nothing",              {},                            "/w", "",   "", "", {}},
        Case{"start",                {"/VLNStart"},                 "/w", "s",  "", "", {}},
        Case{"lower_case",           {"/vlnstart"},                 "/w", "s",  "", "", {}},
        Case{"dash_form",            {"-VLNSTART", "-offline"},     "/w", "so", "", "", {}},
        Case{"offline",              {"/VLNStart", "/OffLine"},     "/w", "so", "", "", {}},
        Case{"offline_then_online",  {"/OffLine", "/OnLine"},       "/w", "",   "", "", {}},
        Case{"reboot",               {"/VLNReboot"},                "/w", "r",  "", "", {}},
        Case{"start_then_register",  {"/VLNStart", "/RegServer"},   "/w", "",   "", "", {R}},
        Case{"register_then_start",  {"/RegServer", "/VLNStart"},   "/w", "s",  "", "", {R}},
        Case{"register_then_remove", {"/RegServer", "/unregserver"}, "/w", "",  "", "", {R, U}},
        Case{"hand_over_and_file",   {"/VLNStart", "/E=Print", "/data/a b.dat"}, "/w", "shf",
             "Print", "/data/a b.dat", {}},
        Case{"hand_over_lower_case", {"/e=Route"},                  "/w", "h",  "Route", "", {}},
        Case{"hand_over_empty_name", {"/E="},                       "/w", "h",  "", "", {}},
        Case{"later_name_replaces",  {"/E=" + kLongName, "/E=B"},   "/w", "h",  "B", "", {}},
        Case{"later_file_replaces",  {"/x/first.dat", "/y.dat"},    "/w", "f",  "", "/y.dat", {}},
        Case{"relative_file",        {"bm/a.dat"},                  "/home/u", "f", "",
             "/home/u/bm/a.dat", {}},
        Case{"relative_without_folder", {"a.dat"},                  "",   "f",  "", "a.dat", {}},
        // Only known switches are switches: every other argument is the file argument.
        Case{"unknown_switch_is_file", {"/Unknown"},                "/w", "f",  "",
             "/Unknown", {}},
        Case{"switch_name_as_path",  {"/VLNStart/x.dat"},           "/w", "f",  "",
             "/VLNStart/x.dat", {}},
        Case{"long_name_cut",        {"/E=" + kLongName},           "/w", "h",
             std::string(31, 'N'), "", {}},
        Case{"long_path_cut",        {kLongPath},                   "/w", "f",  "",
             kLongPath.substr(0, 259), {}},
        Case{"japanese_path",        {"/地図/東京.dat"},            "/w", "f",  "",
             text::ToCp932(u"/地図/東京.dat"), {}},
        // Text CP932 cannot carry is not handed over at all.
        Case{"path_not_in_cp932",    {"/tmp/\xF0\x9F\x97\xBA.dat"},  "/w", "",   "", "", {}},
        Case{"name_not_in_cp932",    {"/E=\xC3\xA9t\xC3\xA9"},      "/w", "",   "", "", {}},
        Case{"malformed_utf8",       {"/tmp/\xFF.dat"},             "/w", "",   "", "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });
// clang-format on

// A double-byte character that does not fit whole is left out, never cut in half.
TEST(CommandLine, CutsPathBetweenCharacters) {
    // Two ASCII characters put the double-byte ones at even offsets, so the 259-byte limit seen in
    // the table falls inside a character. In CP932 the whole text would take 2 + 200 * 2 = 402
    // bytes.
    std::u16string wide = u"/a";
    for (int i = 0; i < 200; ++i) wide += u'あ';
    const std::string arg = text::Utf16ToUtf8(wide);
    const CommandLine line = ParseCommandLine(std::vector<std::string>{arg}, "/w");
    const std::string path = Field(line.block.Path, sizeof line.block.Path);
    EXPECT_EQ(path.size(), 258u);  // "/a" and 128 characters of two bytes
    // 130 counts UTF-16 units: the two of "/a" and 128 kana. The kept bytes must decode back to
    // exactly this beginning of the text.
    EXPECT_EQ(text::FromCp932(path), wide.substr(0, 130));
    // A 129th character would occupy bytes 258 and 259. A cut by bytes alone would leave its first
    // half here.
    EXPECT_EQ(line.block.Path[258], 0);
}

}  // namespace
