/*
 * Checks the vfs functions against real files, links and processes in a scratch folder made for
 * each test. A test sets the scene with standard streams, std::filesystem or plain system calls,
 * calls the function, and mostly reads the outcome back by those same independent means rather
 * than through vfs. Where leftovers matter, the complete list of names in the folder is compared,
 * so a stray temporary file fails the test. Environment variables and the install folder override
 * belong to the whole process, so the order of the steps that change them matters within a test.
 */
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The unnamed stream closes at the end of the statement, so the text is in the file before the
// next line of a test runs. An existing file is cut to the new text and keeps its mode.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty text, so comparing with a non-empty text also
// proves that the file is there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat describes the entry itself, so a link would show its own mode and not its target's. The
// mask removes the file type bits, which share st_mode with the permissions.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // The iterator gives names in no fixed order and leaves out "." and ".."; hidden names and
    // dangling links are included, which the checks for leftover temporary files depend on.
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets a scratch folder and points the user's folders into it.
class FsTest : public ::testing::Test {
protected:
    // Both paths are copied here for short use in the tests; if the environment could not be set
    // up, the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        root_ = env_.root();
        home_ = env_.home();
    }
    std::string P(const std::string& rel) const { return root_ + "/" + rel; }
    // The names a test made in the scratch folder and the user's folders beside them, sorted.
    static std::vector<std::string> WithUserFolders(std::vector<std::string> names) {
        // Sorting again after the insert makes the list comparable with Names: {"folder",
        // "store.xml"} becomes cache, config, data, folder, home, runtime, store.xml.
        names.insert(names.end(), {"cache", "config", "data", "home", "runtime"});
        std::sort(names.begin(), names.end());
        return names;
    }

    vln::testing::ScratchUserEnv env_{"fs"};
    std::string root_;
    std::string home_;
};

// ---------------------------------------------------------------------------------------------
// Known folders
// ---------------------------------------------------------------------------------------------

TEST_F(FsTest, BaseFoldersFollowXdgVariablesAndFallBackToHome) {
    // The getters share one signature, so a plain function pointer lets a single loop run the same
    // steps for each variable.
    struct Case {
        const char* variable;
        bool (*get)(std::string*);
        const char* fallback;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", vfs::ConfigHome, "/.config"},
        {"XDG_DATA_HOME", vfs::AppDataFolder, "/.local/share"},
        {"XDG_CACHE_HOME", vfs::CacheHome, "/.cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        std::string out;
        // The value ends in a slash and the expected answer does not. The folder was never
        // created, so the answer cannot depend on its existence.
        setenv(c.variable, (root_ + "/elsewhere/").c_str(), 1);
        ASSERT_TRUE(c.get(&out));
        EXPECT_EQ(out, root_ + "/elsewhere");
        // A relative value is not a base folder; nor is an empty one.
        setenv(c.variable, "relative/dir", 1);
        ASSERT_TRUE(c.get(&out));
        EXPECT_EQ(out, home_ + c.fallback);
        unsetenv(c.variable);
        ASSERT_TRUE(c.get(&out));
        EXPECT_EQ(out, home_ + c.fallback);
    }
    // Without HOME the password entry's folder is used.
    unsetenv("HOME");
    std::string home;
    ASSERT_TRUE(vfs::HomeFolder(&home));
    // The password entry differs from machine to machine, so only what must hold is checked: an
    // absolute path that is not the scratch home.
    EXPECT_EQ(home.front(), '/');
    EXPECT_NE(home, home_);
}

TEST_F(FsTest, PersonalFolderReadsUserDirsFile) {
    struct Case {
        const char* file;  // nullptr: no user-dirs.dirs at all
        std::string expected;
    };
    // The rows cover the syntax one rule at a time: spaces around the name and "=", a trailing
    // slash, $HOME alone, escaped quotes, and two assignments of which the last wins. A relative
    // value, a missing closing quote and a commented-out line all lead back to ~/Documents. In the
    // escaped row the file holds "$HOME/My \"Docs\"" and the answer is the home folder followed by
    // /My "Docs".
    const Case cases[] = {
        {nullptr, home_ + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home_ + "/Papers"},
        {"# comment\n  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home_},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home_ + "/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/New\"\n", home_ + "/New"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home_ + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Unclosed\n", home_ + "/Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n#XDG_DOCUMENTS_DIR=\"$HOME/X\"\n", home_ + "/Documents"},
    };
    std::string config = P("config");
    stdfs::create_directories(config);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        // The file of the previous row goes first, so the nullptr row really runs without one;
        // removing a missing file is no error here.
        stdfs::remove(config + "/user-dirs.dirs");
        if (c.file) WriteText(config + "/user-dirs.dirs", c.file);
        std::string out;
        ASSERT_TRUE(vfs::PersonalFolder(&out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(FsTest, TempFolderIsPrivateAndNeverALink) {
    std::string expected = P("cache/Norvik Veloranet/Temp");
    std::string out;
    std::error_code ec;
    // Neither the product folder nor Temp was made by this test, so the call has to create the
    // missing levels itself.
    ASSERT_TRUE(vfs::TempFolder(&out, ec)) << ec.message();
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(stdfs::is_directory(expected));
    EXPECT_EQ(ModeOf(expected), 0700u);

    // An existing folder open to others is closed.
    chmod(expected.c_str(), 0777);
    ASSERT_TRUE(vfs::TempFolder(&out, ec)) << ec.message();
    EXPECT_EQ(ModeOf(expected), 0700u);

    // A link in its place is refused and its target left alone.
    stdfs::remove(expected);
    stdfs::create_directories(P("outside"));
    // chmod sets 0755 whatever the umask is. Had TempFolder tightened the mode through the link,
    // the last check would find 0700 here.
    chmod(P("outside").c_str(), 0755);
    stdfs::create_directory_symlink(P("outside"), expected);
    EXPECT_FALSE(vfs::TempFolder(&out, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(ModeOf(P("outside")), 0755u);
}

TEST_F(FsTest, InstallFolderOverrideThenEnvironmentThenProgramPath) {
    std::string exe;
    ASSERT_TRUE(vfs::ExecutablePath(&exe));
    // The test relies on the program being built under the name fs_test. The next line compares
    // file identity and not text, so a different spelling of the same path would still pass.
    EXPECT_EQ(stdfs::path(exe).filename(), "fs_test");
    EXPECT_TRUE(stdfs::equivalent(exe, "/proc/self/exe"));

    std::string out;
    ASSERT_TRUE(vfs::InstallFolder(&out));
    // Two steps up from the program: /x/System/fs_test gives /x/System, then /x.
    EXPECT_EQ(out, stdfs::path(exe).parent_path().parent_path().string());

    // The sources are added from the weakest to the strongest, so each step shows the new one
    // winning over those already present.
    setenv("VLN_INSTALL_ROOT", "relative", 1);  // ignored
    ASSERT_TRUE(vfs::InstallFolder(&out));
    EXPECT_EQ(out, stdfs::path(exe).parent_path().parent_path().string());

    setenv("VLN_INSTALL_ROOT", "/opt/from-env/", 1);
    ASSERT_TRUE(vfs::InstallFolder(&out));
    EXPECT_EQ(out, "/opt/from-env");

    vfs::SetInstallFolderOverride("/opt/from-call");
    ASSERT_TRUE(vfs::InstallFolder(&out));
    EXPECT_EQ(out, "/opt/from-call");

    // Clearing the override uncovers the variable, which was set all along. It also matters for
    // later tests, since the override lasts as long as the process.
    vfs::SetInstallFolderOverride("");
    ASSERT_TRUE(vfs::InstallFolder(&out));
    EXPECT_EQ(out, "/opt/from-env");
}

// The install folder of a piece of code: the given folders first, then the tree of the file the
// code lies in (here a shared library of the system, then this program).
TEST_F(FsTest, InstallFolderOfCodeIsThatOfItsOwnFile) {
    // The variable comes first even for code in another file, so it has to be unset before the
    // file's own path can show.
    setenv("VLN_INSTALL_ROOT", "/opt/from-env", 1);
    std::string out;
    ASSERT_TRUE(vfs::InstallFolderOf(reinterpret_cast<const void*>(&std::strlen), &out));
    EXPECT_EQ(out, "/opt/from-env");
    unsetenv("VLN_INSTALL_ROOT");
    ASSERT_TRUE(vfs::InstallFolderOf(reinterpret_cast<const void*>(&std::strlen), &out));
    std::string program;
    ASSERT_TRUE(vfs::InstallFolder(&program));
    // This needs the C library to be a shared library; linked into the program, strlen would lie
    // in the program's own file and both answers would agree.
    EXPECT_NE(out, program);  // the C library's tree, not this program's
    ASSERT_TRUE(vfs::InstallFolderOf(reinterpret_cast<const void*>(&vfs::InstallFolder), &out));
    EXPECT_EQ(out, program);
    // A null address lies in no loaded file, and with the variable unset nothing else can supply
    // an answer.
    EXPECT_FALSE(vfs::InstallFolderOf(nullptr, &out));
}

// ---------------------------------------------------------------------------------------------
// Trees
// ---------------------------------------------------------------------------------------------

TEST_F(FsTest, DeleteTreeRemovesLinksButNeverTheirTargets) {
    // The outside folder has a file at two depths, so a deletion that went through the link would
    // be noticed whether it emptied one level or the whole tree.
    stdfs::create_directories(P("outside/deep"));
    WriteText(P("outside/keep.txt"), "keep");
    WriteText(P("outside/deep/keep2.txt"), "keep2");
    WriteText(P("outside-file.txt"), "file");

    stdfs::create_directories(P("tree/a/b/c"));
    WriteText(P("tree/a/b/c/x.txt"), "x");
    WriteText(P("tree/top.txt"), "t");
    chmod(P("tree/top.txt").c_str(), 0444);  // read-only files go too
    stdfs::create_directory_symlink(P("outside"), P("tree/a/link-to-dir"));
    stdfs::create_symlink(P("outside-file.txt"), P("tree/a/b/link-to-file"));
    // The target does not exist, so a deletion that looked through links would find nothing here
    // and could then fail to empty its folder.
    stdfs::create_symlink(P("missing"), P("tree/dangling"));

    std::error_code ec;
    ASSERT_TRUE(vfs::DeleteTree(P("tree"), ec)) << ec.message();
    EXPECT_FALSE(vfs::Exists(P("tree")));
    EXPECT_EQ(ReadText(P("outside/keep.txt")), "keep");
    EXPECT_EQ(ReadText(P("outside/deep/keep2.txt")), "keep2");
    EXPECT_EQ(ReadText(P("outside-file.txt")), "file");

    // A root that is itself a link: only the link goes.
    stdfs::create_directory_symlink(P("outside"), P("root-link"));
    ASSERT_TRUE(vfs::DeleteTree(P("root-link"), ec)) << ec.message();
    EXPECT_FALSE(vfs::Exists(P("root-link")));
    EXPECT_EQ(ReadText(P("outside/deep/keep2.txt")), "keep2");

    EXPECT_FALSE(vfs::DeleteTree(P("no-such"), ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(FsTest, ListAndWalkShowLinksWithoutEnteringThem) {
    // The names sort as a-link, b, c.txt but are created in another order and are of three
    // different types, so neither creation order nor grouping by type would pass for name order.
    stdfs::create_directories(P("tree/b/inner"));
    stdfs::create_directories(P("outside"));
    WriteText(P("outside/secret.txt"), "s");
    WriteText(P("tree/c.txt"), "12345");
    WriteText(P("tree/b/inner/d.txt"), "d");
    stdfs::create_directory_symlink(P("outside"), P("tree/a-link"));

    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(P("tree"), &entries, ec)) << ec.message();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a-link");
    EXPECT_EQ(entries[0].info.type, vfs::EntryType::kSymlink);
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[1].info.type, vfs::EntryType::kDirectory);
    EXPECT_EQ(entries[2].name, "c.txt");
    EXPECT_EQ(entries[2].info.type, vfs::EntryType::kFile);
    EXPECT_EQ(entries[2].info.size, 5u);

    std::vector<std::string> seen;
    ASSERT_TRUE(vfs::WalkTree(
        P("tree"),
        [&](const std::string& rel, const vfs::FileInfo&) {
            seen.push_back(rel);
            return true;
        },
        ec))
        << ec.message();
    // Parents come before their entries, and b is finished before c.txt begins. There is no
    // a-link/secret.txt, which shows that the link was listed and not entered.
    EXPECT_EQ(seen, (std::vector<std::string>{"a-link", "b", "b/inner", "b/inner/d.txt", "c.txt"}));

    // The visitor can stop the walk.
    seen.clear();
    ASSERT_TRUE(vfs::WalkTree(
        P("tree"),
        [&](const std::string& rel, const vfs::FileInfo&) {
            seen.push_back(rel);
            // The name is stored before the answer is given, so b/inner is in the list, while its
            // entry d.txt and the later c.txt are not. Stopping this way still counts as success.
            return rel != "b/inner";
        },
        ec));
    EXPECT_EQ(seen, (std::vector<std::string>{"a-link", "b", "b/inner"}));

    EXPECT_FALSE(vfs::ListFolder(P("tree/c.txt"), &entries, ec));
    EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST_F(FsTest, CreateDirectoriesMakesEveryLevel) {
    std::error_code ec;
    // Three levels are missing and the path ends in a slash, which must not be taken for a fourth,
    // empty level.
    ASSERT_TRUE(vfs::CreateDirectories(P("x/y/z/"), ec, 0750)) << ec.message();
    EXPECT_TRUE(vfs::IsDirectory(P("x/y/z")));
    EXPECT_TRUE(vfs::CreateDirectories(P("x/y/z"), ec)) << "an existing folder is success";

    WriteText(P("x/file"), "f");
    // A file stands where a parent folder is needed. The call must fail there and leave the file
    // in place, as the last two checks confirm.
    EXPECT_FALSE(vfs::CreateDirectories(P("x/file/sub"), ec));
    EXPECT_EQ(ec, std::errc::not_a_directory);
    EXPECT_FALSE(vfs::IsDirectory(P("x/file")));
    EXPECT_TRUE(vfs::Exists(P("x/file")));
}

TEST_F(FsTest, CreateDirectoryMakesOneLevelOnly) {
    WriteText(P("file"), "f");
    stdfs::create_directories(P("existing"));
    // A value-initialised errc is zero and stands for no error, so one field tells both whether a
    // row should succeed and which error it should give.
    const struct {
        const char* path;
        std::errc error;  // {} for success
    } cases[] = {
        {"one", {}},
        {"missing/two", std::errc::no_such_file_or_directory},
        {"existing", std::errc::file_exists},
        {"file", std::errc::file_exists},
        {"file/sub", std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code ec;
        const bool made = vfs::CreateDirectory(P(c.path), ec, 0750);
        EXPECT_EQ(made, c.error == std::errc{});
        if (made) {
            EXPECT_FALSE(ec);
            EXPECT_TRUE(stdfs::is_directory(P(c.path)));
            // The umask may take bits away from 0750 but cannot add any, so the test only asks
            // that no other bit is set. It holds under any umask.
            EXPECT_EQ(ModeOf(P(c.path)) & ~0750u, 0u);
        } else {
            EXPECT_EQ(ec, c.error);
        }
    }
    // The row "missing/two" failed, and it must not have made the parent on the way.
    EXPECT_FALSE(stdfs::exists(P("missing")));
    std::error_code ec;
    EXPECT_FALSE(vfs::CreateDirectory("", ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST_F(FsTest, CanonicalPathResolvesDotsAndLinks) {
    stdfs::create_directories(P("a/b"));
    stdfs::create_directory_symlink(P("a/b"), P("link"));
    std::string real;
    std::error_code ec;
    // The scratch path may itself run through a link, so the expected texts are built on its
    // canonical form and not on root_.
    ASSERT_TRUE(vfs::CanonicalPath(root_, &real, ec)) << ec.message();
    // The row "link/.." is the telling one: link leads to a/b, whose parent is a. Dropping ".."
    // from the text before resolving the link would give the root instead.
    const struct {
        const char* path;
        const char* expected;  // relative to the canonical root; nullptr: fails
    } cases[] = {
        {"a/b", "/a/b"},
        {"a/./b/../b/", "/a/b"},
        {"link", "/a/b"},
        {"link/..", "/a"},
        {"nothing", nullptr},
        {"link/nothing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A marker in place of an empty text shows that failure leaves the output unchanged, and
        // that success replaces it whole.
        std::string out = "stale";
        const bool ok = vfs::CanonicalPath(P(c.path), &out, ec);
        if (c.expected) {
            ASSERT_TRUE(ok) << ec.message();
            EXPECT_EQ(out, real + c.expected);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
            EXPECT_EQ(out, "stale");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Copy, move, delete, attributes
// ---------------------------------------------------------------------------------------------

TEST_F(FsTest, CopyKeepsDataModeAndTimeAndNeverFollowsTheSourceLink) {
    // The explicit length 4 keeps the zero byte, at which a C string would end. With the 200000
    // letters the file has 200004 bytes, more than a small buffer holds.
    WriteText(P("src.bin"), std::string("a\0b\xff", 4) + std::string(200000, 'z'));
    chmod(P("src.bin").c_str(), 0640);
    // utimensat takes the access time first and the modification time second, so the copy must
    // show 1234567890. Two distinct values reveal a mix-up of the two.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, P("src.bin").c_str(), times, 0), 0);

    std::error_code ec;
    ASSERT_TRUE(vfs::CopyFile(P("src.bin"), P("dst.bin"), ec)) << ec.message();
    EXPECT_EQ(ReadText(P("dst.bin")), ReadText(P("src.bin")));
    vfs::FileInfo info;
    ASSERT_TRUE(vfs::GetInfo(P("dst.bin"), &info, ec));
    EXPECT_EQ(info.mode, 0640u);
    EXPECT_EQ(info.mtime.tv_sec, 1234567890);
    EXPECT_EQ(info.size, 200004u);

    // Not overwriting: the existing target stays.
    WriteText(P("src2.txt"), "new");
    EXPECT_FALSE(vfs::CopyFile(P("src2.txt"), P("dst.bin"), ec, /*overwrite=*/false));
    EXPECT_EQ(ec, std::errc::file_exists);
    // The refused source holds 3 bytes, so the old length shows that nothing was written over the
    // target.
    EXPECT_EQ(ReadText(P("dst.bin")).size(), 200004u);

    // A read-only target is refused.
    WriteText(P("ro.txt"), "old");
    // The refusal follows from the write bits alone. It has to come from the library, since a
    // rename over the file would need write permission on the folder only.
    chmod(P("ro.txt").c_str(), 0444);
    EXPECT_FALSE(vfs::CopyFile(P("src2.txt"), P("ro.txt"), ec));
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_EQ(ReadText(P("ro.txt")), "old");

    // A link at the source is refused.
    stdfs::create_symlink(P("src2.txt"), P("src-link"));
    EXPECT_FALSE(vfs::CopyFile(P("src-link"), P("from-link.txt"), ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(vfs::Exists(P("from-link.txt")));

    // A link at the target is replaced by the copy; the file it named is untouched.
    WriteText(P("victim.txt"), "victim");
    stdfs::create_symlink(P("victim.txt"), P("dst-link"));
    // Opening the target for writing would have gone through the link and changed victim.txt;
    // renaming a finished copy over the name replaces the link itself.
    ASSERT_TRUE(vfs::CopyFile(P("src2.txt"), P("dst-link"), ec)) << ec.message();
    EXPECT_FALSE(stdfs::is_symlink(P("dst-link")));
    EXPECT_EQ(ReadText(P("dst-link")), "new");
    EXPECT_EQ(ReadText(P("victim.txt")), "victim");

    // Folders are not files; nothing is left behind by the failed copies.
    stdfs::create_directories(P("dir"));
    EXPECT_FALSE(vfs::CopyFile(P("dir"), P("dir-copy"), ec));
    // This is the full list after the successful and the refused copies. Neither dir-copy nor
    // from-link.txt is in it, nor a temporary name.
    EXPECT_EQ(Names(root_), WithUserFolders({"dir", "dst-link", "dst.bin", "ro.txt", "src-link",
                                             "src.bin", "src2.txt", "victim.txt"}));
}

TEST_F(FsTest, MoveRenamesAndRespectsExistingTargets) {
    WriteText(P("a.txt"), "a");
    WriteText(P("b.txt"), "b");
    std::error_code ec;
    // The call leaves replace at its default of false, so the taken name alone is enough to
    // refuse.
    EXPECT_FALSE(vfs::Move(P("a.txt"), P("b.txt"), ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(ReadText(P("b.txt")), "b");

    ASSERT_TRUE(vfs::Move(P("a.txt"), P("b.txt"), ec, /*replace=*/true)) << ec.message();
    EXPECT_FALSE(vfs::Exists(P("a.txt")));
    EXPECT_EQ(ReadText(P("b.txt")), "a");

    // Even with replace set, the cleared write bits of the target have the last word.
    chmod(P("b.txt").c_str(), 0444);
    WriteText(P("c.txt"), "c");
    EXPECT_FALSE(vfs::Move(P("c.txt"), P("b.txt"), ec, true));
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_EQ(ReadText(P("b.txt")), "a");

    // Folders and links move as themselves.
    stdfs::create_directories(P("d1/sub"));
    ASSERT_TRUE(vfs::Move(P("d1"), P("d2"), ec)) << ec.message();
    EXPECT_TRUE(vfs::IsDirectory(P("d2/sub")));
    stdfs::create_symlink(P("c.txt"), P("l1"));
    // The link goes to a new name and stays a link; c.txt, which it names, is neither moved nor
    // changed.
    ASSERT_TRUE(vfs::Move(P("l1"), P("l2"), ec)) << ec.message();
    EXPECT_TRUE(stdfs::is_symlink(P("l2")));
    EXPECT_EQ(ReadText(P("c.txt")), "c");
}

TEST_F(FsTest, MoveAcrossFileSystemsCopiesThenDeletes) {
    struct stat here {
    }, there{};
    ASSERT_EQ(stat(root_.c_str(), &here), 0);
    // Differing device numbers prove that a rename between the two folders must fail, which is
    // what forces the copy. On one file system the test would pass without touching that path, so
    // it is skipped.
    if (stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    vln::testing::ScratchFolder scratch("fs", "/dev/shm");
    ASSERT_TRUE(scratch.ok());
    const std::string other = scratch.path();

    WriteText(P("big.bin"), std::string(300000, 'q'));
    // The last step of such a move deletes the source, and that deletion must not be refused as
    // RemoveFile would refuse it. The target also has to end up with 0444, although its data were
    // written first.
    chmod(P("big.bin").c_str(), 0444);  // a read-only source still moves
    std::error_code ec;
    bool moved = vfs::Move(P("big.bin"), other + "/big.bin", ec);
    EXPECT_TRUE(moved) << ec.message();
    EXPECT_FALSE(vfs::Exists(P("big.bin")));
    EXPECT_EQ(ReadText(other + "/big.bin"), std::string(300000, 'q'));
    EXPECT_EQ(ModeOf(other + "/big.bin"), 0444u);

    stdfs::create_directories(P("folder/sub"));
    // A folder is refused before anything is done: the source keeps its subfolder and nothing
    // appears on the other side.
    EXPECT_FALSE(vfs::Move(P("folder"), other + "/folder", ec));
    EXPECT_EQ(ec, std::errc::cross_device_link);
    EXPECT_TRUE(vfs::IsDirectory(P("folder/sub")));
    EXPECT_FALSE(vfs::Exists(other + "/folder"));
}

TEST_F(FsTest, ReadOnlyAttributeIsTheWriteBits) {
    WriteText(P("f.txt"), "f");
    chmod(P("f.txt").c_str(), 0664);
    std::error_code ec;
    // Starting from true means the expected false can only come from the call.
    bool ro = true;
    ASSERT_TRUE(vfs::IsReadOnly(P("f.txt"), &ro, ec));
    EXPECT_FALSE(ro);

    ASSERT_TRUE(vfs::SetReadOnly(P("f.txt"), true, ec)) << ec.message();
    // All three write bits go: 0664 without 0222 is 0444.
    EXPECT_EQ(ModeOf(P("f.txt")), 0444u);
    ASSERT_TRUE(vfs::IsReadOnly(P("f.txt"), &ro, ec));
    EXPECT_TRUE(ro);
    EXPECT_FALSE(vfs::RemoveFile(P("f.txt"), ec));
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_TRUE(vfs::Exists(P("f.txt")));

    ASSERT_TRUE(vfs::SetReadOnly(P("f.txt"), false, ec)) << ec.message();
    // Only the owner's bit comes back: 0444 with 0200 is 0644. The group's write bit, present in
    // the first mode 0664, is not remembered.
    EXPECT_EQ(ModeOf(P("f.txt")), 0644u);
    ASSERT_TRUE(vfs::RemoveFile(P("f.txt"), ec)) << ec.message();
    EXPECT_FALSE(vfs::Exists(P("f.txt")));

    // Only some write bits left: not read-only.
    WriteText(P("g.txt"), "g");
    // In 0424 only the group may write. 0424 & 0222 is 0020, not zero, so the file is not
    // read-only although its owner cannot write to it.
    chmod(P("g.txt").c_str(), 0424);
    ASSERT_TRUE(vfs::IsReadOnly(P("g.txt"), &ro, ec));
    EXPECT_FALSE(ro);

    // Through a link nothing changes.
    stdfs::create_symlink(P("g.txt"), P("g-link"));
    EXPECT_FALSE(vfs::SetReadOnly(P("g-link"), true, ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    // chmod by path follows links, so a changed mode here would mean the call had reached the
    // target.
    EXPECT_EQ(ModeOf(P("g.txt")), 0424u);
    // Removing the link leaves the file.
    ASSERT_TRUE(vfs::RemoveFile(P("g-link"), ec));
    EXPECT_TRUE(vfs::Exists(P("g.txt")));
    stdfs::create_directories(P("dir"));
    EXPECT_FALSE(vfs::RemoveFile(P("dir"), ec));
    EXPECT_EQ(ec, std::errc::is_a_directory);
}

TEST_F(FsTest, FreeSpaceOfTmpIsNonZero) {
    vfs::SpaceInfo space;
    std::error_code ec;
    ASSERT_TRUE(vfs::GetSpace("/tmp", &space, ec)) << ec.message();
    EXPECT_GT(space.available, 0u);
    // Free blocks include those kept for the administrator, so free cannot be less than available,
    // nor total less than free.
    EXPECT_GE(space.free, space.available);
    EXPECT_GE(space.total, space.free);
    EXPECT_FALSE(vfs::GetSpace(P("no-such"), &space, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// ---------------------------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------------------------

TEST_F(FsTest, AtomicWriteReplacesWholeOrNotAtAll) {
    std::error_code ec;
    // The modes are compared exactly, so the umask must not cut them. The second save also shows
    // that the new file takes the mode asked for and not that of the file it replaces.
    ASSERT_TRUE(vfs::WriteFileAtomic(P("store.xml"), "first", ec, 0600)) << ec.message();
    EXPECT_EQ(ReadText(P("store.xml")), "first");
    EXPECT_EQ(ModeOf(P("store.xml")), 0600u);
    ASSERT_TRUE(vfs::WriteFileAtomic(P("store.xml"), "second", ec)) << ec.message();
    EXPECT_EQ(ReadText(P("store.xml")), "second");
    EXPECT_EQ(ModeOf(P("store.xml")), 0644u);

    // A write that runs out of room (here: the file-size limit) keeps the old file whole and
    // leaves no temporary file behind. Run in a child so the limit stays there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which would end the child. Once it is ignored, the
        // write fails with EFBIG instead, the value of file_too_large.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 4096 bytes lies well below the 100000 to be written, so the save fails
        // partway through its data and not at the start.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::error_code cec;
        bool ok = vfs::WriteFileAtomic(P("store.xml"), std::string(100000, 'x'), cec);
        // _exit ends the child without running destructors or exit handlers, so the copied fixture
        // and GoogleTest state do nothing a second time. The exit status is the only way the
        // result reaches the parent.
        _exit(!ok && cec == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadText(P("store.xml")), "second");

    // A target that cannot be replaced (a folder) fails the same way.
    stdfs::create_directories(P("folder/inside"));
    // The target is a folder that is not empty, so no rename of a file can take its place.
    EXPECT_FALSE(vfs::WriteFileAtomic(P("folder"), "data", ec));
    EXPECT_TRUE(vfs::IsDirectory(P("folder/inside")));

    // A read-only store is not replaced.
    chmod(P("store.xml").c_str(), 0444);
    EXPECT_FALSE(vfs::WriteFileAtomic(P("store.xml"), "third", ec));
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_EQ(ReadText(P("store.xml")), "second");

    // After a full disk, a folder and a read-only target in turn, the two names left prove that
    // none of the failures kept its temporary file.
    EXPECT_EQ(Names(root_), WithUserFolders({"folder", "store.xml"}));
}

TEST_F(FsTest, SavingRemovesTheLeftoversOfDeadWritersOfThatFileOnly) {
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(P("store.xml"), "first", ec)) << ec.message();
    // A writer killed mid-save, again and again: its temporary file stays behind.
    std::string leftover;
    // Whether a kill lands in the middle of a save is a matter of timing, so up to 20 writers are
    // tried until one leaves its file behind.
    for (int attempt = 0; attempt < 20 && leftover.empty(); ++attempt) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::error_code cec;
            // Writing 8 MiB takes long enough for the temporary file to be seen from outside. The
            // child saves without end and leaves only by being killed.
            const std::string big(8 << 20, 'x');
            for (;;) vfs::WriteFileAtomic(P("store.xml"), big, cec);
        }
        // The folder is polled up to 2000 times with half a millisecond between looks, roughly a
        // second or more for each writer.
        for (int i = 0; i < 2000 && leftover.empty(); ++i) {
            for (const std::string& name : Names(root_)) {
                if (name.starts_with(".store.xml.")) leftover = name;
            }
            if (leftover.empty()) usleep(500);
        }
        // SIGKILL cannot be caught, so the writer gets no chance to clean up. Waiting for it
        // ensures that it is gone, along with its locks, before the folder is read again.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        bool stays = false;
        // The name seen during polling may have been renamed into place before the kill arrived,
        // so it counts only if it is still there now.
        for (const std::string& name : Names(root_)) stays |= name == leftover;
        if (!stays) leftover.clear();  // killed between two saves
    }
    ASSERT_FALSE(leftover.empty());

    // Look-alikes that are no leftover of this file, and a live writer's file (its lock held
    // here through a descriptor of its own).
    WriteText(P(".store.xml.Ab12Cd"), "dead");
    WriteText(P(".store.xml.bak"), "not ours");
    WriteText(P(".store.xml.Ab12C"), "not ours");
    WriteText(P(".other.xml.Ab12Cd"), "another file's");
    WriteText(P(".store.xml.Live01"), "live");
    WriteText(P("target.txt"), "kept");
    ASSERT_EQ(symlink(P("target.txt").c_str(), P(".store.xml.Link01").c_str()), 0);
    const int live = open(P(".store.xml.Live01").c_str(), O_RDWR);
    ASSERT_GE(live, 0);
    // A zeroed flock has l_len 0, which covers the file to its end, and l_pid 0, which F_OFD_SETLK
    // requires. This kind of lock belongs to the open file description, so it stands against the
    // library even though both run in one process.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(live, F_OFD_SETLK, &lock), 0);

    ASSERT_TRUE(vfs::WriteFileAtomic(P("store.xml"), "second", ec)) << ec.message();
    EXPECT_EQ(ReadText(P("store.xml")), "second");
    // Two names have gone: the killed writer's file and .store.xml.Ab12Cd. The link is kept
    // although its name has the right form, and so is its target.
    EXPECT_EQ(Names(root_),
              WithUserFolders({".other.xml.Ab12Cd", ".store.xml.Ab12C", ".store.xml.Link01",
                               ".store.xml.Live01", ".store.xml.bak", "store.xml", "target.txt"}));
    EXPECT_EQ(ReadText(P("target.txt")), "kept");

    // A copy onto the file cleans up the same way once the writer is gone.
    close(live);
    WriteText(P("source.txt"), "copied");
    ASSERT_TRUE(vfs::CopyFile(P("source.txt"), P("store.xml"), ec)) << ec.message();
    EXPECT_EQ(ReadText(P("store.xml")), "copied");
    EXPECT_EQ(Names(root_),
              WithUserFolders({".other.xml.Ab12Cd", ".store.xml.Ab12C", ".store.xml.Link01",
                               ".store.xml.bak", "source.txt", "store.xml", "target.txt"}));
}

TEST_F(FsTest, ReadFileHonoursTheSizeCap) {
    WriteText(P("ten.txt"), "0123456789");
    std::string out;
    std::error_code ec;
    // The cap is inclusive: ten bytes pass with a cap of 10 and fail with 9. The text of the first
    // read is still in out before the second, so the empty result shows that it is cleared.
    ASSERT_TRUE(vfs::ReadFile(P("ten.txt"), &out, ec, 10)) << ec.message();
    EXPECT_EQ(out, "0123456789");
    EXPECT_FALSE(vfs::ReadFile(P("ten.txt"), &out, ec, 9));
    EXPECT_EQ(ec, std::errc::file_too_large);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(vfs::ReadFile(P("missing.txt"), &out, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // A stream without a size is capped as it is read.
    EXPECT_FALSE(vfs::ReadFile("/dev/zero", &out, ec, 100000));
    EXPECT_EQ(ec, std::errc::file_too_large);
    EXPECT_TRUE(out.empty());
}

}  // namespace

namespace {

TEST_F(FsTest, LinkNewFileNeverReplacesAndRefusesLinks) {
    WriteText(P("new"), "fresh");
    WriteText(P("taken"), "old");
    // The target "nowhere" does not exist. A check that followed the link would call the name
    // free, though an entry stands there.
    ASSERT_EQ(symlink("nowhere", P("dangling").c_str()), 0);
    ASSERT_EQ(symlink(P("new").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
    std::error_code ec;

    // Afterwards both names stand for the same file; "new" is not removed, and the refusals below
    // use it as their source.
    EXPECT_TRUE(vfs::LinkNewFile(P("new"), P("placed"), ec)) << ec.message();
    EXPECT_EQ(ReadText(P("placed")), "fresh");

    // A taken name, even by a dangling link, is never replaced.
    for (const char* target : {"taken", "dangling", "dir"}) {
        EXPECT_FALSE(vfs::LinkNewFile(P("new"), P(target), ec)) << target;
        EXPECT_EQ(ec, std::errc::file_exists) << target;
    }
    // The content is checked as well as the error, since a refusal reported after the entry was
    // replaced would look the same.
    EXPECT_EQ(ReadText(P("taken")), "old");

    EXPECT_FALSE(vfs::LinkNewFile(P("link"), P("other"), ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(vfs::LinkNewFile(P("dir"), P("other"), ec));
    EXPECT_FALSE(vfs::LinkNewFile(P("missing"), P("other"), ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // Each refused source above was aimed at this same free name, so a single look at the end
    // covers them all.
    EXPECT_FALSE(vfs::Exists(P("other")));
}

TEST_F(FsTest, ReadRegularFileRefusesLinksAndFifosAndKeepsTheCap) {
    WriteText(P("plain"), "abc");
    ASSERT_EQ(symlink(P("plain").c_str(), P("link").c_str()), 0);
    // Nobody has the FIFO open for writing, so an ordinary open for reading would wait for a
    // writer and hang the test.
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    std::string out;
    std::error_code ec;
    EXPECT_TRUE(vfs::ReadRegularFile(P("plain"), &out, ec));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(vfs::ReadRegularFile(P("link"), &out, ec));
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(vfs::ReadRegularFile(P("fifo"), &out, ec));  // answers at once, never blocks
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // The file holds 3 bytes and the cap is 2, so the size reported on the open descriptor is
    // already enough to refuse it.
    EXPECT_FALSE(vfs::ReadRegularFile(P("plain"), &out, ec, 2));
    EXPECT_EQ(ec, std::errc::file_too_large);
    EXPECT_TRUE(out.empty());
}

}  // namespace
