/*
 * Checks a set of helper functions, from folder paths, unique names, copying and starting programs
 * to addresses, texts and calls on the script frame. The tests that touch files run in a scratch
 * install with its own home, data and install folders, and look at the disk as well as at the
 * return value. The text tests are tables of input and expected output. The last tests give
 * CFrameDispatch a recording frame, whose main window answers what the fixture sets. Outputs are
 * often preset to "kept" to show that a refused call leaves them alone.
 */
#include "core/Utility.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/Dispatch.h"
#include "core/testing/RecordingFrame.h"
#include "core/tests/scratch_install.h"
#include "platform/fs/fs.h"

namespace fs = std::filesystem;

namespace {

using ScratchEnvironment = vln::testing::ScratchInstallTest;

// ---------------------------------------------------------------------------------------------
// Folder family
// ---------------------------------------------------------------------------------------------
using UtilityFolders = ScratchEnvironment;

// One folder function with the place it must name: the expected path is the folder chosen by base,
// a slash, and relative.
struct FolderCase {
    const char* name;
    std::function<bool(std::string*, bool)> get;
    const char* base;  // "install" or "data"
    const char* relative;
};

const std::vector<FolderCase>& FolderCases() {
    // The order of the rows matters to the test that walks them, because it expects a folder to be
    // absent before its own row makes it. Plugins must come before its sub-folder, and ProductData
    // before Settings, as making a sub-folder makes the parent too.
    static const std::vector<FolderCase> cases = {
        {"System", core::GetSystemFolder, "install", "System"},
        {"Defaults", core::GetDefaultsFolder, "install", "Defaults"},
        {"Version", core::GetVersionFolder, "install", "Version"},
        {"Plugins", [](std::string* p, bool c) { return core::GetPluginsFolder("", p, c); },
         "install", "Plugins"},
        {"PluginsSub",
         [](std::string* p, bool c) { return core::GetPluginsFolder("VLNSearch", p, c); },
         "install", "Plugins/VLNSearch"},
        {"Images", core::GetImagesFolder, "install", "Images"},
        {"ProductData", core::GetProductDataFolder, "data", "Norvik Veloranet"},
        {"Settings", core::GetSettingsFolder, "data", "Norvik Veloranet/Settings"},
        {"Bookmark", core::GetBookmarkFolder, "data", "Norvik Veloranet/Bookmark"},
        {"Temp", core::GetTempFolder, "data", "Norvik Veloranet/Temp"},
        {"Route", core::GetRouteFolder, "data", "Norvik Veloranet/Route"},
        {"RegistPoint", core::GetRegistPointFolder, "data", "NVK Velora Common/RegistPoint"},
        {"RegistTrack", core::GetRegistTrackFolder, "data", "NVK Velora Common/RegistTrack"},
    };
    return cases;
}

TEST_F(UtilityFolders, EachFolderIsItsBasePlusItsNameAndIsMadeOnlyWhenAsked) {
    for (const FolderCase& c : FolderCases()) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            (std::string(c.base) == "install" ? install_ : data_) + "/" + c.relative;
        std::string path;
        ASSERT_TRUE(c.get(&path, false));
        EXPECT_EQ(path, expected);
        EXPECT_FALSE(fs::exists(expected));

        path.clear();
        ASSERT_TRUE(c.get(&path, true));
        EXPECT_EQ(path, expected);
        EXPECT_TRUE(fs::is_directory(expected));
        ASSERT_TRUE(c.get(&path, true));  // an existing folder is fine
    }
}

// These three make the product data folder even when the flag is false; their own last level is
// still only named.
TEST_F(UtilityFolders, SubFoldersOfTheProductDataFolderAlwaysMakeIt) {
    const std::string product = data_ + "/Norvik Veloranet";
    for (const char* name : {"Settings", "Bookmark", "Temp"}) {
        SCOPED_TRACE(name);
        // Without this, the folder made in the previous pass would hide a function that does not
        // make it.
        fs::remove_all(product);
        std::string path;
        bool ok = std::string(name) == "Settings"   ? core::GetSettingsFolder(&path, false)
                  : std::string(name) == "Bookmark" ? core::GetBookmarkFolder(&path, false)
                                                    : core::GetTempFolder(&path, false);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(fs::is_directory(product));
        EXPECT_FALSE(fs::exists(path));
    }
    // The other folders of the user make nothing without the flag.
    fs::remove_all(data_);
    std::string path;
    ASSERT_TRUE(core::GetRegistPointFolder(&path, false));
    ASSERT_TRUE(core::GetProductDataFolder(&path, false));
    EXPECT_FALSE(fs::exists(data_));
}

TEST_F(UtilityFolders, TempFolderIsTheProductsOwnNotTheSystemTemporaryFolder) {
    std::string temp;
    ASSERT_TRUE(core::GetTempFolder(&temp, true));
    std::string systemTemp;
    std::error_code ec;
    ASSERT_TRUE(vfs::TempFolder(&systemTemp, ec));
    EXPECT_NE(temp, systemTemp);
    // rfind with start 0 can match only at the front, so this asks whether the path begins with
    // the data folder.
    EXPECT_EQ(temp.rfind(data_ + "/", 0), 0u);
}

TEST_F(UtilityFolders, LocationsComeFromTheInstallRootAndTheUsersFolders) {
    std::string path;
    ASSERT_TRUE(core::GetInstallRoot(&path));
    EXPECT_EQ(path, install_);
    ASSERT_TRUE(core::GetAppDataFolder(&path));
    EXPECT_EQ(path, data_);
    ASSERT_TRUE(core::GetSpecialFolderPath(core::kCsidlAppData, &path));
    EXPECT_EQ(path, data_);
    path = "kept";
    EXPECT_FALSE(core::GetSpecialFolderPath(5, &path));
    EXPECT_EQ(path, "kept");

    fs::create_directories(root_ + "/config");
    // The documents folder comes from this file, with $HOME replaced by the home folder. The
    // folder need not exist and is not made.
    WriteBytes(root_ + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/書類\"\n");
    ASSERT_TRUE(core::GetPersonalFolder(&path));
    EXPECT_EQ(path, home_ + "/書類");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(UtilityFolders, PathsThatDoNotFitAPathBufferAreRefusedOnTheirCp932Length) {
    // Two names of 45 kanji: 270 bytes of UTF-8 but 180 of CP932, so the folders below fit.
    std::string kanji;
    for (int i = 0; i < 45; ++i) kanji += "地";
    const std::string kanjiData = root_ + "/" + kanji + "/" + kanji;
    // 26 is the length of "/Norvik Veloranet/Settings". Counted in UTF-8 the full path would be
    // over the limit, so the success below shows that the count is in CP932 bytes.
    ASSERT_GT(kanjiData.size() + 26, 260u);
    // Must take effect at the next call, so the functions cannot keep the data folder they found
    // in an earlier one.
    setenv("XDG_DATA_HOME", kanjiData.c_str(), 1);
    std::string path;
    ASSERT_TRUE(core::GetSettingsFolder(&path, true));
    EXPECT_EQ(path, kanjiData + "/Norvik Veloranet/Settings");
    EXPECT_TRUE(fs::is_directory(path));

    // Plain letters of the same count make the application-data folder itself too long.
    const std::string longData = root_ + "/" + std::string(259 - root_.size(), 'd');
    // One byte too many: a path may have 259 bytes, as the Images case at the end of this test
    // shows, and 260 is refused.
    ASSERT_EQ(longData.size(), 260u);
    setenv("XDG_DATA_HOME", longData.c_str(), 1);
    path = "kept";
    EXPECT_FALSE(core::GetAppDataFolder(&path));
    EXPECT_FALSE(core::GetProductDataFolder(&path, true));
    EXPECT_FALSE(core::GetSettingsFolder(&path, false));
    EXPECT_FALSE(core::GetRegistPointFolder(&path, false));
    EXPECT_FALSE(core::GetRegistTrackFolder(&path, false));
    EXPECT_EQ(path, "kept");
    EXPECT_FALSE(fs::exists(longData));

    // An install root of 252 bytes fits its own buffer; of its folders, those of 260 bytes and
    // more do not fit a path.
    const std::string longInstall = root_ + "/" + std::string(251 - root_.size(), 'i');
    // With 252 bytes in front, the folder's name decides: "/Images" adds 7 and gives 259,
    // "/Version" adds 8 and gives 260.
    ASSERT_EQ(longInstall.size(), 252u);
    vfs::SetInstallFolderOverride(longInstall);
    ASSERT_TRUE(core::GetInstallRoot(&path));
    EXPECT_EQ(path, longInstall);
    path = "kept";
    EXPECT_FALSE(core::GetVersionFolder(&path, false));   // 260 bytes
    EXPECT_FALSE(core::GetDefaultsFolder(&path, false));  // 261 bytes
    EXPECT_EQ(path, "kept");
    EXPECT_TRUE(core::GetImagesFolder(&path, false));  // 259 bytes
    EXPECT_EQ(path, longInstall + "/Images");
}

TEST_F(UtilityFolders, AFolderThatCannotBeMadeIsAFailure) {
    fs::create_directories(data_);
    // A plain file here blocks the folder. GetSettingsFolder fails even without the flag, since it
    // has to make this parent, while GetProductDataFolder without the flag has nothing to make and
    // succeeds.
    WriteBytes(data_ + "/Norvik Veloranet", "a file in the folder's place");
    std::string path = "kept";
    EXPECT_FALSE(core::GetProductDataFolder(&path, true));
    EXPECT_FALSE(core::GetSettingsFolder(&path, false));
    EXPECT_FALSE(core::GetTempFolder(&path, true));
    EXPECT_EQ(path, "kept");
    // Without the flag the product data folder is only named.
    EXPECT_TRUE(core::GetProductDataFolder(&path, false));
}

// ---------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------
using UtilityFiles = ScratchEnvironment;

// The base name itself comes first, then base(1), base(2) and so on, and the answer is the first
// one that is free together with the extension, given without that extension. So a.dat and
// a(1).dat lead to a(2), but b(1).dat alone leaves b free. With an empty extension, a folder takes
// a name as well.
TEST_F(UtilityFiles, MakeUniqueFileNameTakesTheFirstFreeNumber) {
    const std::string folder = root_ + "/names";
    fs::create_directories(folder + "/新しいフォルダ");
    for (const char* f : {"a.dat", "a(1).dat", "b(1).dat", "d.dat"}) WriteBytes(folder + "/" + f, "");
    // The check has to look at the link itself; one that followed it would find no target and take
    // c as free.
    fs::create_symlink(root_ + "/missing", folder + "/c.dat");  // a dangling link takes a name

    struct Case {
        const char* base;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"a", ".dat", "a(2)"},
        {"b", ".dat", "b"},
        {"c", ".dat", "c(1)"},
        {"d", ".txt", "d"},
        {"新しいフォルダ", "", "新しいフォルダ(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        std::string out;
        EXPECT_TRUE(core::MakeUniqueFileName(folder, c.base, c.ext, &out));
        EXPECT_EQ(out, c.expected);
    }
}

// The length check counts folder + base + extension + 6 and allows up to 260. The 6 is room for
// the separator, a number such as (99) and the terminating zero: 1 + 4 + 1.
TEST_F(UtilityFiles, MakeUniqueFileNameRefusesNamesThatDoNotFitAPath) {
    const std::string folder = root_ + "/names";
    fs::create_directories(folder);
    const std::string ext = ".dat";
    // folder + base + ext + 6 is exactly 260: allowed.
    const std::string base(260 - 6 - folder.size() - ext.size(), 'x');
    std::string out;
    EXPECT_TRUE(core::MakeUniqueFileName(folder, base, ext, &out));
    EXPECT_EQ(out, base);
    // One more byte: base unchanged and nothing looked at.
    WriteBytes(folder + "/" + base + "y" + ext, "");
    EXPECT_FALSE(core::MakeUniqueFileName(folder, base + "y", ext, &out));
    EXPECT_EQ(out, base + "y");

    // Numbers up to 99 fit the path; the hundredth candidate would not.
    WriteBytes(folder + "/" + base + ext, "");
    // Each pass takes the name it was just given, so the next one must answer one number higher.
    // With folder, base and extension at 254 bytes, a separator and "(99)" make 259; "(100)" would
    // make 260 and is refused, with the plain base as the answer.
    for (int n = 1; n <= 99; ++n) {
        EXPECT_TRUE(core::MakeUniqueFileName(folder, base, ext, &out));
        EXPECT_EQ(out, base + "(" + std::to_string(n) + ")");
        WriteBytes(folder + "/" + out + ext, "");
    }
    EXPECT_FALSE(core::MakeUniqueFileName(folder, base, ext, &out));
    EXPECT_EQ(out, base);

    // The limit is on CP932 bytes: 90 kanji are 270 bytes of UTF-8 but 180 of CP932.
    std::string kanji;
    for (int i = 0; i < 90; ++i) kanji += "地";
    EXPECT_TRUE(core::MakeUniqueFileName(folder, kanji, ext, &out));
    EXPECT_EQ(out, kanji);
}

// The copy merges into an existing destination: files of the same name are replaced, files that
// only the destination has stay, and empty folders are made too.
TEST_F(UtilityFiles, CopyFolderCopiesTheTreeAndReplacesFiles) {
    const std::string src = root_ + "/src";
    fs::create_directories(src + "/sub/deeper");
    fs::create_directories(src + "/empty");
    WriteBytes(src + "/a.txt", "A");
    WriteBytes(src + "/sub/b.txt", "B");
    WriteBytes(src + "/sub/deeper/c.txt", "C");
    const std::string dst = root_ + "/dst";
    fs::create_directories(dst + "/sub");
    WriteBytes(dst + "/sub/b.txt", "old");
    WriteBytes(dst + "/other.txt", "stays");

    EXPECT_TRUE(core::CopyFolder(src, dst));
    EXPECT_EQ(ReadBytes(dst + "/a.txt"), "A");
    EXPECT_EQ(ReadBytes(dst + "/sub/b.txt"), "B");
    EXPECT_EQ(ReadBytes(dst + "/sub/deeper/c.txt"), "C");
    EXPECT_TRUE(fs::is_directory(dst + "/empty"));
    EXPECT_EQ(ReadBytes(dst + "/other.txt"), "stays");
}

// A link in the source makes the result false but does not stop the copy. Names are taken in
// order, so a.txt comes before both links and z.txt after them, and finding z.txt shows that the
// copy went on.
TEST_F(UtilityFiles, CopyFolderNeverFollowsALinkAndGoesOnAfterAFailure) {
    const std::string outside = root_ + "/outside";
    fs::create_directories(outside);
    WriteBytes(outside + "/secret.txt", "S");
    const std::string src = root_ + "/src";
    fs::create_directories(src + "/sub");
    WriteBytes(src + "/a.txt", "A");
    WriteBytes(src + "/z.txt", "Z");
    WriteBytes(src + "/sub/b.txt", "B");
    fs::create_directory_symlink(outside, src + "/linked-folder");
    fs::create_symlink(outside + "/secret.txt", src + "/linked-file");

    // The destination does not exist yet: its last level is made.
    const std::string dst = root_ + "/dst";
    EXPECT_FALSE(core::CopyFolder(src, dst));  // the links are not copied
    EXPECT_EQ(ReadBytes(dst + "/a.txt"), "A");
    EXPECT_EQ(ReadBytes(dst + "/z.txt"), "Z");  // after the links, in name order
    EXPECT_EQ(ReadBytes(dst + "/sub/b.txt"), "B");
    // symlink_status looks at the entry itself, so even a link to nowhere would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/linked-folder")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/linked-file")));

    // A link where the destination's sub-folder belongs is not written through.
    const std::string src2 = root_ + "/src2";
    fs::create_directories(src2 + "/sub");
    WriteBytes(src2 + "/sub/b.txt", "B");
    WriteBytes(src2 + "/c.txt", "C");
    const std::string dst2 = root_ + "/dst2";
    fs::create_directories(dst2);
    // If the copy went through this link, b.txt would land in outside, a folder the caller never
    // named. The sub-folder is given up, and c.txt is still copied.
    fs::create_directory_symlink(outside, dst2 + "/sub");
    EXPECT_FALSE(core::CopyFolder(src2, dst2));
    EXPECT_FALSE(fs::exists(outside + "/b.txt"));
    EXPECT_EQ(ReadBytes(dst2 + "/c.txt"), "C");
}

TEST_F(UtilityFiles, CopyFolderRefusesWhatItCannotDo) {
    const std::string src = root_ + "/src";
    fs::create_directories(src);
    WriteBytes(src + "/a.txt", "A");

    EXPECT_FALSE(core::CopyFolder(root_ + "/missing", root_ + "/dst1"));
    // Only the last level of the destination is made.
    EXPECT_FALSE(core::CopyFolder(src, root_ + "/no/such/dst"));
    EXPECT_FALSE(fs::exists(root_ + "/no"));
    // Into itself or below itself.
    EXPECT_FALSE(core::CopyFolder(src, src));
    // A destination below the source would make the copy part of what is being copied, so the call
    // is refused and no file arrives in inner.
    EXPECT_FALSE(core::CopyFolder(src, src + "/inner"));
    EXPECT_FALSE(fs::exists(src + "/inner/a.txt"));
    // A read-only target file is not replaced; the rest is still copied.
    WriteBytes(src + "/b.txt", "B");
    const std::string dst = root_ + "/dst";
    fs::create_directories(dst);
    WriteBytes(dst + "/a.txt", "old");
    // permissions replaces the whole mode, so the file is left with the owner's read bit alone. As
    // b.txt comes after a.txt in name order, its arrival shows that the copy went on after the
    // failure.
    fs::permissions(dst + "/a.txt", fs::perms::owner_read);
    EXPECT_FALSE(core::CopyFolder(src, dst));
    EXPECT_EQ(ReadBytes(dst + "/a.txt"), "old");
    EXPECT_EQ(ReadBytes(dst + "/b.txt"), "B");
}

TEST_F(UtilityFiles, SmallFileOperations) {
    // CreateDirectoryTree makes the whole chain, and an existing folder is no problem.
    core::CreateDirectoryTree(root_ + "/t/u/v");
    EXPECT_TRUE(fs::is_directory(root_ + "/t/u/v"));
    core::CreateDirectoryTree(root_ + "/t/u/v");
    EXPECT_TRUE(fs::is_directory(root_ + "/t/u/v"));

    // ClearReadOnlyAttribute gives the owner the write bit back and keeps the others.
    const std::string file = root_ + "/ro.txt";
    WriteBytes(file, "x");
    // Mode 0454 has no write bit anywhere. Only the owner's is added, 4 becoming 6, so group and
    // others stay at 5 and 4 and the result is 0654.
    ASSERT_EQ(chmod(file.c_str(), 0454), 0);
    core::ClearReadOnlyAttribute(file);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0654u);
    core::ClearReadOnlyAttribute(root_ + "/missing.txt");
    EXPECT_FALSE(fs::exists(root_ + "/missing.txt"));

    // MoveFileIfDifferent: equal names are done at once; an existing target is not replaced.
    EXPECT_TRUE(core::MoveFileIfDifferent(root_ + "/none", root_ + "/none"));
    WriteBytes(root_ + "/from.txt", "F");
    EXPECT_TRUE(core::MoveFileIfDifferent(root_ + "/from.txt", root_ + "/to.txt"));
    EXPECT_EQ(ReadBytes(root_ + "/to.txt"), "F");
    EXPECT_FALSE(fs::exists(root_ + "/from.txt"));
    WriteBytes(root_ + "/from.txt", "G");
    EXPECT_FALSE(core::MoveFileIfDifferent(root_ + "/from.txt", root_ + "/to.txt"));
    EXPECT_EQ(ReadBytes(root_ + "/to.txt"), "F");
    EXPECT_EQ(ReadBytes(root_ + "/from.txt"), "G");
}

// ---------------------------------------------------------------------------------------------
// Starting programs
// ---------------------------------------------------------------------------------------------
using UtilityPrograms = ScratchEnvironment;

// Waits for a file made by a started program, which may appear only after RunProgram has returned.
// It looks up to 1000 times with 10 ms between, so it gives up after about 10 seconds.
bool AppearsSoon(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(UtilityPrograms, RunProgramPassesEachArgumentAsItStands) {
    // Blanks and shell syntax in an argument are just text: no shell sees them.
    const std::string odd = root_ + "/a b;c $(d) 'e' *.txt";
    // touch makes one file per argument, under exactly the name it receives. If a shell or a split
    // at blanks came between, the file odd would not appear.
    ASSERT_TRUE(core::RunProgram("/usr/bin/touch", {odd, root_ + "/second.txt"}));
    EXPECT_TRUE(AppearsSoon(root_ + "/second.txt"));
    EXPECT_TRUE(AppearsSoon(odd));
}

TEST_F(UtilityPrograms, RunProgramRefusesLongCommandLinesAndMissingPrograms) {
    const std::string exe = "/usr/bin/true";                       // "/usr/bin/true " is 14 bytes
    EXPECT_TRUE(core::RunProgram(exe, {std::string(245, 'a')}));   // 259 bytes
    EXPECT_FALSE(core::RunProgram(exe, {std::string(246, 'a')}));  // 260 bytes
    // The blank between the arguments counts: 14 + 122 + 1 + 123 is 260, one more than allowed.
    EXPECT_FALSE(core::RunProgram(exe, {std::string(122, 'a'), std::string(123, 'b')}));
    std::string kanji;  // 100 kanji: 300 bytes of UTF-8, 200 of CP932
    for (int i = 0; i < 100; ++i) kanji += "地";
    EXPECT_TRUE(core::RunProgram(exe, {kanji}));
    // An argument ends at its first zero byte when a program is started, so this one could not
    // arrive whole and is refused.
    EXPECT_FALSE(core::RunProgram(exe, {std::string("a\0b", 3)}));
    EXPECT_FALSE(core::RunProgram("", {}));
    EXPECT_FALSE(core::RunProgram(root_ + "/no-such-program", {}));
}

// ---------------------------------------------------------------------------------------------
// Resource addresses
// ---------------------------------------------------------------------------------------------
TEST(UtilityResourceUrl, ModuleAndPageMakeTheAddress) {
    struct Case {
        const char* module;
        const char* page;
        const char16_t* expected;  // null: refused
    } cases[] = {
        {"VLNMain", "system.html", u"res://app/VLNMain/system.html"},
        {"VLNSearch", "images/icon_1.gif", u"res://app/VLNSearch/images/icon_1.gif"},
        {"", "a.html", nullptr},
        {"VLN/Main", "a.html", nullptr},
        {"..", "a.html", nullptr},
        {"VLNMain", "", nullptr},
        {"VLNMain", "/a.html", nullptr},
        {"VLNMain", "a//b.html", nullptr},
        {"VLNMain", "../VLNMap/a.html", nullptr},
        {"VLNMain", "a.html?x=1", nullptr},
        {"VLNMain", "a b.html", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.page);
        std::u16string url = u"kept";
        EXPECT_EQ(core::GetResourceURL(c.module, c.page, &url), c.expected != nullptr);
        EXPECT_EQ(url, c.expected ? c.expected : u"kept");
    }
}

// ---------------------------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------------------------
TEST(UtilityTexts, LfToCrLfPutsACarriageReturnBeforeEveryLineFeed) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"\x83\x5C\n", "\x83\x5C\r\n"},  // a trail byte 0x5C is not touched
    };
    for (const Case& c : cases) EXPECT_EQ(core::LfToCrLf(c.in), c.out) << c.in;
}

// The size is that of the target buffer with the terminating zero counted: 4 leaves room for 3
// bytes. Two-byte characters are taken whole, so after "ab" the one free byte is not enough for
// 0x82 0xA0. A lead byte is 0x81 to 0x9F or 0xE0 to 0xFC, and its trail byte 0x40 to 0xFC except
// 0x7F; a pair with a wrong trail byte is dropped and copying goes on behind it, unless that byte
// is the terminating zero.
TEST(UtilityTexts, CopySjisStringNeverSplitsACharacter) {
    using namespace std::string_literals;
    struct Case {
        // A std::string, as some inputs hold a zero byte; the s suffix in those rows keeps what
        // follows it.
        std::string in;
        size_t size;
        std::string out;
    } cases[] = {
        {"abcde", 4, "abc"},
        {"ab\x82\xA0", 4, "ab"},      // the character at bytes 3 and 4 does not fit
        {"ab\x82\xA0\x63", 4, "ab"},  // and copying stops there ("c" would fit)
        {"ab\x82\xA0", 5, "ab\x82\xA0"},
        {"", 4, ""},
        {"abc", 0, ""},
        {"abc", 1, ""},
        // Invalid trail bytes go with their lead byte ("\x62" is "b").
        {"a\x81\x30\x62", 10, "ab"},
        {"a\x81\x7F\x62", 10, "ab"},
        {"a\x81\xFD\x62", 10, "ab"},
        {"a\x81\x0A\x62", 10, "ab"},
        {"ab\x82", 10, "ab"},     // a lead byte at the end is dropped
        {"a\x82\0cd"s, 10, "a"},  // and before the terminating zero
        {"ab\0cd"s, 10, "ab"},
        {"\x81\x40\x9F\x7E\xE0\x80\xFC\xFC", 9, "\x81\x40\x9F\x7E\xE0\x80\xFC\xFC"},
        {"\xB1\xB2\x80\xA0\xFD", 10, "\xB1\xB2\x80\xA0\xFD"},  // single bytes
        {"\x81\x81\x41", 10, "\x81\x81\x41"},  // 0x81 is a trail byte here, then "A"
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(core::CopySjisString(cases[i].in, cases[i].size), cases[i].out) << "case " << i;
    }
}

// The 14 scales of the table have a text, with a comma between groups of three digits. Other
// values answer false but still set the output, to a full-width question mark, so the output
// changes on a refusal here.
TEST(UtilityTexts, RealScaleTexts) {
    struct Case {
        int32_t scale;
        const char16_t* text;
    } known[] = {
        {781, u"1/781"},           {1562, u"1/1,562"},        {3125, u"1/3,125"},
        {6250, u"1/6,250"},        {12500, u"1/12,500"},      {25000, u"1/25,000"},
        {50000, u"1/50,000"},      {100000, u"1/100,000"},    {200000, u"1/200,000"},
        {400000, u"1/400,000"},    {800000, u"1/800,000"},    {1600000, u"1/1,600,000"},
        {3200000, u"1/3,200,000"}, {6400000, u"1/6,400,000"},
    };
    for (const Case& c : known) {
        std::u16string out;
        EXPECT_TRUE(core::FormatRealScaleText(c.scale, &out)) << c.scale;
        EXPECT_EQ(out, c.text) << c.scale;
    }
    for (int32_t scale : {1000, 5000, 0, -781, 782, 12800000, INT32_MIN}) {
        std::u16string out;
        EXPECT_FALSE(core::FormatRealScaleText(scale, &out)) << scale;
        EXPECT_EQ(out, u"\uFF1F") << scale;
    }
    EXPECT_FALSE(core::FormatRealScaleText(781, nullptr));
}

// The fraction is cut to hundredths and then rounded to one decimal: 13/256 is 5 hundredths and
// gives 1, while 12/256 is 4 and gives 0. 244/256 is 95 hundredths, which rounds to a full second,
// and the carry can run on through minutes and degrees. The sign stands after the letter and the
// magnitude is what gets rounded, so -128 mirrors 128. The magnitude of INT32_MIN does not fit in
// 32 signed bits and needs a wider type.
TEST(UtilityTexts, PositionTextsRoundAndCarry) {
    // Positions count 1/256 of a second: 60 times 256 is 15360 for a minute, and 60 times that is
    // 921600 for a degree.
    constexpr int32_t kDeg = 921600, kMin = 15360, kSec = 256;
    struct Case {
        int32_t value;
        char16_t letter;
        const char16_t* text;
    } cases[] = {
        {139 * kDeg + 45 * kMin + 30 * kSec + 128, u'E', u"E139.45.30.5"},
        {0, u'E', u"E0.0.0.0"},
        {12, u'N', u"N0.0.0.0"},   // 4 hundredths
        {13, u'N', u"N0.0.0.1"},   // 5 hundredths round up
        {243, u'N', u"N0.0.0.9"},  // 94 hundredths
        {244, u'N', u"N0.0.1.0"},  // 95: the second is carried
        {30 * kSec + 244, u'N', u"N0.0.31.0"},
        {15359, u'N', u"N0.1.0.0"},  // 59 s carries into the minute
        {35 * kDeg + 59 * kMin + 59 * kSec + 250, u'N', u"N36.0.0.0"},  // and into the degree
        {kDeg - 1, u'E', u"E1.0.0.0"},
        {-128, u'E', u"E-0.0.0.5"},
        {-(139 * kDeg + 45 * kMin + 30 * kSec + 128), u'E', u"E-139.45.30.5"},
        {INT32_MAX, u'E', u"E2330.10.8.0"},
        {INT32_MIN, u'N', u"N-2330.10.8.0"},
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_TRUE(core::FormatDegMinSec(c.value, c.letter, &out)) << c.value;
        EXPECT_EQ(out, c.text) << c.value;
    }

    std::u16string lon, lat;
    EXPECT_TRUE(core::FormatLongitudeDegMinSec(139 * kDeg + 45 * kMin + 30 * kSec + 128, &lon));
    // 51/256 is 19 hundredths and rounds to 2 tenths.
    EXPECT_TRUE(core::FormatLatitudeDegMinSec(35 * kDeg + 40 * kMin + 10 * kSec + 51, &lat));
    EXPECT_EQ(lon + lat, u"E139.45.30.5N35.40.10.2");
    EXPECT_FALSE(core::FormatDegMinSec(0, u'E', nullptr));
    EXPECT_FALSE(core::FormatLongitudeDegMinSec(0, nullptr));
    EXPECT_FALSE(core::FormatLatitudeDegMinSec(0, nullptr));
}

// ---------------------------------------------------------------------------------------------
// CFrameDispatch
// ---------------------------------------------------------------------------------------------

// The recording frame, its main window answering GetHWND and MessageBox with what the test
// sets and keeping the arguments each call brought.
class UtilityFrameDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(recording_.frame && recording_.mainWindow);
        for (const char16_t* name : {u"GetHWND", u"MessageBox"}) {
            recording_.mainWindow->SetMethod(
                name, [this](const std::vector<com::Variant>& args, VARIANT* result) {
                    // Recorded before a failure is returned, so calls that fail are counted too.
                    argCounts_.push_back(static_cast<UINT>(args.size()));
                    received_ = args;
                    if (FAILED(answerHr_)) return answerHr_;
                    return core::SetResult(result, answer_);
                });
        }
    }

    vln::testing::RecordingFrame recording_;
    com::Variant answer_;
    HRESULT answerHr_ = S_OK;
    // One entry for each call that reached the window: the size is the number of calls, the values
    // are their argument counts.
    std::vector<UINT> argCounts_;
    std::vector<com::Variant> received_;  // arguments of the last call, in source order
};

// The answer is converted to a 32-bit integer, so a short and the text "77" work as well; a text
// that is no number and an empty answer give 0.
TEST_F(UtilityFrameDispatch, GetMainWindowHWNDAsksTheMainWindowAndConvertsTheAnswer) {
    core::CFrameDispatch frame(recording_.Dispatch());
    struct Case {
        com::Variant answer;
        int32_t expected;
    } cases[] = {
        {com::Variant(int32_t{0x10002}), 0x10002},
        {com::Variant(int16_t{42}), 42},
        {com::Variant(std::u16string_view(u"77")), 77},
        {com::Variant(std::u16string_view(u"not a number")), 0},
        {com::Variant(), 0},
    };
    for (const Case& c : cases) {
        answer_ = c.answer;
        EXPECT_EQ(frame.GetMainWindowHWND(), c.expected);
    }
    EXPECT_EQ(argCounts_, std::vector<UINT>(std::size(cases), 0u));
}

TEST_F(UtilityFrameDispatch, MessageBoxPassesTextCaptionAndStyleInOrder) {
    core::CFrameDispatch frame(recording_.Dispatch());
    answer_ = com::Variant(int32_t{6});
    EXPECT_EQ(frame.MessageBox(u"地図を保存しますか？", u"Veloranet", 0x24), 6);
    ASSERT_EQ(received_.size(), 3u);
    EXPECT_EQ(received_[0].vt, VT_BSTR);
    EXPECT_EQ(received_[0].StrView(), u"地図を保存しますか？");
    EXPECT_EQ(received_[1].vt, VT_BSTR);
    EXPECT_EQ(received_[1].StrView(), u"Veloranet");
    EXPECT_EQ(received_[2].vt, VT_I4);
    EXPECT_EQ(received_[2].lVal, 0x24);
    EXPECT_EQ(recording_.Calls("MainWindow."),
              std::vector<std::string>{"MainWindow.MessageBox(地図を保存しますか？,Veloranet,36)"});
}

// Breaks the chain at each link in turn: no frame, a frame without the names, a window that fails,
// an unreadable MainWindow and a null one. Each ends in 0, the same as a window that answers 0, so
// a caller cannot tell them apart.
TEST_F(UtilityFrameDispatch, AnyFailureAnswersZero) {
    {
        core::CFrameDispatch none;
        EXPECT_EQ(none.GetMainWindowHWND(), 0);
        EXPECT_EQ(none.MessageBox(u"t", u"c", 0), 0);
    }
    {
        // A frame that knows no name at all.
        com::Ptr<vln::testing::CScriptObject> mute = vln::testing::MakeObject("Mute", recording_.log);
        core::CFrameDispatch frame(mute->Dispatch());
        EXPECT_EQ(frame.GetMainWindowHWND(), 0);
        EXPECT_EQ(frame.MessageBox(u"t", u"c", 0), 0);
    }
    core::CFrameDispatch frame(recording_.Dispatch());
    answer_ = com::Variant(int32_t{1});
    answerHr_ = E_FAIL;
    EXPECT_EQ(frame.GetMainWindowHWND(), 0);
    EXPECT_EQ(frame.MessageBox(u"t", u"c", 0), 0);

    answerHr_ = S_OK;
    const com::Variant window = recording_.frame->Property(u"MainWindow");
    recording_.frame->SetMethod(u"MainWindow");  // reading MainWindow fails
    EXPECT_EQ(frame.GetMainWindowHWND(), 0);
    recording_.frame->SetProperty(u"MainWindow", window);
    // Going back to 1 shows that MainWindow is read again for a call and not remembered from an
    // earlier one.
    ASSERT_EQ(frame.GetMainWindowHWND(), 1) << "the window answers again";
    recording_.frame->SetProperty(u"MainWindow", com::Variant(static_cast<IDispatch*>(nullptr)));
    EXPECT_EQ(frame.GetMainWindowHWND(), 0);  // MainWindow answers a null object
    EXPECT_EQ(frame.MessageBox(u"t", u"c", 0), 0);
    // The window was reached only by the two calls it failed itself and the one it answered.
    EXPECT_EQ(argCounts_.size(), 3u);
}

// AddRef followed by Release leaves the count as it was and returns it, which is how the count is
// read here. The holder adds one while it lives and gives it back when its block ends.
TEST_F(UtilityFrameDispatch, HoldsOneReferenceToTheFrame) {
    IDispatch* frame = recording_.Dispatch();
    frame->AddRef();
    const ULONG before = frame->Release();
    {
        core::CFrameDispatch holder(frame);
        frame->AddRef();
        EXPECT_EQ(frame->Release(), before + 1);
    }
    frame->AddRef();
    EXPECT_EQ(frame->Release(), before);
}

}  // namespace
