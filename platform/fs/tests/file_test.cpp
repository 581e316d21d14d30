// Open files with their locks and mappings, and the path helpers that follow links.
#include "platform/fs/file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

namespace stdfs = std::filesystem;

// A failed assertion in SetUp keeps GoogleTest from running the test body, so no test works
// without its scratch folder. Each test gets a new fixture object, hence a new env_ and ec_.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env_.ok()); }
    vln::testing::ScratchUserEnv env_{"fs-file"};
    std::error_code ec_;
};

TEST_F(FileTest, ReadsWritesCutsAndSizesAtOffsets) {
    const std::string path = env_.Path("data.bin");
    vfs::File f;
    ASSERT_TRUE(f.Open(path, vfs::File::Mode::kCreateNew, ec_)) << ec_.message();
    // Writing 4 bytes at offset 4 of an empty file makes it 4 + 4 = 8 bytes long and leaves bytes
    // 0 to 3 as a gap.
    EXPECT_TRUE(f.WriteAt(4, "abcd", 4));
    uint64_t size = 0;
    ASSERT_TRUE(f.Size(&size));
    EXPECT_EQ(size, 8u);
    char got[4] = {};
    ASSERT_TRUE(f.ReadAt(4, got, 4));
    EXPECT_EQ(std::string(got, 4), "abcd");
    ASSERT_TRUE(f.ReadAt(0, got, 4));
    EXPECT_EQ(std::string(got, 4), std::string(4, '\0')) << "the gap reads as zeros";
    // Only bytes 6 and 7 exist, so 2 of the 4 bytes asked for could be had.
    EXPECT_FALSE(f.ReadAt(6, got, 4)) << "a short read is a failure";
    EXPECT_TRUE(f.Truncate(2));
    ASSERT_TRUE(f.Size(&size));
    EXPECT_EQ(size, 2u);
    EXPECT_TRUE(f.Sync());
    f.Close();
    // Close is followed by calls on the same object: a closed File has to answer false to them.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.ReadAt(0, got, 1));
    EXPECT_FALSE(f.WriteAt(0, "x", 1));
    EXPECT_FALSE(f.Size(&size));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. The
    // expected mode follows from it: a mask of 022 gives 0644, a mask of 077 gives 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask) << "a new file's default mode";
}

TEST_F(FileTest, OpensRefuseLinksMissingFilesAndExistingNewOnes) {
    const std::string path = env_.Path("real");
    const std::string link = env_.Path("link");
    {
        // The inner block closes the file again, so the cases below meet an existing file that
        // nobody holds open.
        vfs::File f;
        ASSERT_TRUE(f.Open(path, vfs::File::Mode::kCreateNew, ec_));
    }
    stdfs::create_symlink(path, link);
    // Each row is one refused open. The link points at a file that exists, so its refusal comes
    // from the link itself and not from a missing target.
    struct Case {
        std::string path;
        vfs::File::Mode mode;
        std::errc expect;
    } cases[] = {
        {path, vfs::File::Mode::kCreateNew, std::errc::file_exists},
        {link, vfs::File::Mode::kRead, std::errc::too_many_symbolic_link_levels},
        {link, vfs::File::Mode::kReadWrite, std::errc::too_many_symbolic_link_levels},
        {env_.Path("missing"), vfs::File::Mode::kRead, std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        vfs::File f;
        std::error_code ec;
        EXPECT_FALSE(f.Open(c.path, c.mode, ec)) << c.path;
        EXPECT_EQ(ec, std::make_error_code(c.expect)) << c.path;
        EXPECT_FALSE(f.IsOpen());
    }
}

TEST_F(FileTest, AnExclusiveLockHoldsUntilClose) {
    const std::string path = env_.Path("locked");
    // Two opens of one file in one process must conflict, so the lock has to belong to the open
    // and not to the process: classic POSIX record locks would let the second request succeed. The
    // second open is for reading only and must still be able to take an exclusive lock.
    vfs::File first, second;
    ASSERT_TRUE(first.Open(path, vfs::File::Mode::kCreateNew, ec_));
    ASSERT_TRUE(second.Open(path, vfs::File::Mode::kRead, ec_));
    EXPECT_TRUE(first.TryLockExclusive());
    EXPECT_FALSE(second.TryLockExclusive()) << "another open of the file is refused";
    vfs::File moved = std::move(first);  // the lock moves with the descriptor
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(second.TryLockExclusive());
    moved.Close();
    // The same object that was refused twice now gets the lock, so nothing but the close of the
    // moved-to File stood in its way.
    EXPECT_TRUE(second.TryLockExclusive());
    vfs::File closed;
    EXPECT_FALSE(closed.TryLockExclusive());
}

TEST_F(FileTest, AMappedViewWritesThroughToTheFile) {
    const std::string path = env_.Path("mapped");
    vfs::File f;
    ASSERT_TRUE(f.Open(path, vfs::File::Mode::kCreateNew, ec_));
    // The file gets its length before it is mapped: touching a mapped page that lies wholly past
    // the end of the file raises SIGBUS.
    ASSERT_TRUE(f.Truncate(4096));
    vfs::MappedView view;
    EXPECT_FALSE(view.Sync()) << "nothing mapped yet";
    ASSERT_TRUE(view.Map(f, 4096));
    EXPECT_EQ(view.size(), 4096u);
    std::memcpy(view.data() + 100, "map", 3);
    f.Close();  // the view stays usable
    std::memcpy(view.data() + 200, "ped", 3);
    EXPECT_TRUE(view.Sync());
    vfs::MappedView moved = std::move(view);
    EXPECT_FALSE(view.IsMapped());
    EXPECT_TRUE(moved.IsMapped());
    moved.Unmap();
    EXPECT_FALSE(moved.IsMapped());

    // A separate open reads both pieces back, the one stored at 100 before the file was closed and
    // the one stored at 200 after it.
    vfs::File again;
    ASSERT_TRUE(again.Open(path, vfs::File::Mode::kRead, ec_));
    char got[3];
    ASSERT_TRUE(again.ReadAt(100, got, 3));
    EXPECT_EQ(std::string(got, 3), "map");
    ASSERT_TRUE(again.ReadAt(200, got, 3));
    EXPECT_EQ(std::string(got, 3), "ped");
    vfs::File closed;
    // The view was moved from and holds no mapping, so these refusals come from the arguments: a
    // closed file first, then a length of zero.
    EXPECT_FALSE(view.Map(closed, 16));
    EXPECT_FALSE(view.Map(again, 0));
}

TEST_F(FileTest, TargetInfoFollowsLinks) {
    const std::string file = env_.Path("file");
    {
        vfs::File f;
        ASSERT_TRUE(f.Open(file, vfs::File::Mode::kCreateNew, ec_));
        ASSERT_TRUE(f.Truncate(10));
    }
    stdfs::create_symlink(file, env_.Path("to-file"));
    // The target is the scratch root, a folder, so following this link must report a folder and
    // not a link.
    stdfs::create_symlink(env_.root(), env_.Path("to-folder"));
    stdfs::create_symlink(env_.Path("gone"), env_.Path("dangling"));
    struct Case {
        const char* name;
        bool found;
        vfs::EntryType type;
        uint64_t size;
    } cases[] = {
        {"file", true, vfs::EntryType::kFile, 10},
        {"to-file", true, vfs::EntryType::kFile, 10},
        {"to-folder", true, vfs::EntryType::kDirectory, 0},
        {"dangling", false, vfs::EntryType::kOther, 0},
    };
    for (const Case& c : cases) {
        vfs::FileInfo info;
        std::error_code ec;
        ASSERT_EQ(vfs::GetTargetInfo(env_.Path(c.name), &info, ec), c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << c.name;
            continue;
        }
        EXPECT_EQ(info.type, c.type) << c.name;
        // The size is compared for files only; what a folder reports as its size depends on the
        // file system.
        if (c.type == vfs::EntryType::kFile) {
            EXPECT_EQ(info.size, c.size) << c.name;
        }
    }
}

TEST_F(FileTest, FullAccessNeedsReadWriteAndExecute) {
    // The folder has all three owner bits (0700), the file lacks execute (0600), so the two differ
    // in the one right the test is about.
    const std::string open = env_.Path("open"), shut = env_.Path("shut");
    ASSERT_TRUE(vfs::CreateDirectories(open, ec_, 0700));
    {
        vfs::File f;
        ASSERT_TRUE(f.Open(shut, vfs::File::Mode::kCreateNew, ec_, 0600));
    }
    // A file without any execute bit cannot be searched (run) by anyone, root included.
    std::error_code ec;
    EXPECT_TRUE(vfs::HasFullAccess(open, ec)) << ec.message();
    EXPECT_FALSE(vfs::HasFullAccess(shut, ec));
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_FALSE(vfs::HasFullAccess(env_.Path("missing"), ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(FileTest, SameFileSystemComparesWhereThePathsLie) {
    ASSERT_TRUE(vfs::CreateDirectories(env_.Path("a/b"), ec_));
    EXPECT_TRUE(vfs::SameFileSystem(env_.root(), env_.Path("a/b")));
    EXPECT_FALSE(vfs::SameFileSystem(env_.root(), "/proc")) << "proc is a file system of its own";
    // The missing path is tried on either side, since a lookup that failed for just one argument
    // must not count as a match.
    EXPECT_FALSE(vfs::SameFileSystem(env_.root(), env_.Path("missing")));
    EXPECT_FALSE(vfs::SameFileSystem(env_.Path("missing"), env_.root()));
}

TEST_F(FileTest, UniqueFoldersArePrivateAndNew) {
    std::string one, two;
    ASSERT_TRUE(vfs::CreateUniqueFolder(env_.root(), "pre-", &one, ec_)) << ec_.message();
    ASSERT_TRUE(vfs::CreateUniqueFolder(env_.root(), "pre-", &two, ec_));
    EXPECT_NE(one, two);
    for (const std::string& path : {one, two}) {
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // prefix test. The next check leaves exactly six characters after the prefix.
        EXPECT_EQ(path.rfind(env_.Path("pre-"), 0), 0u) << path;
        EXPECT_EQ(path.size(), env_.Path("pre-").size() + 6) << path;
        EXPECT_TRUE(vfs::IsDirectory(path)) << path;
        // Masking with perms::all drops the set-id and sticky bits, so the comparison is with the
        // plain permission bits 0700.
        EXPECT_EQ(stdfs::status(path).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    }
    // A marker text shows that a failed call does not write to its output.
    std::string none = "untouched";
    EXPECT_FALSE(vfs::CreateUniqueFolder(env_.Path("missing"), "pre-", &none, ec_));
    EXPECT_EQ(ec_, std::errc::no_such_file_or_directory);
    EXPECT_EQ(none, "untouched");
}

}  // namespace
