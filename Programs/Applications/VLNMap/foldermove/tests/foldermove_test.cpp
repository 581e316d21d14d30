// The map-folder move without a display: cache file names, the target check, the move on one
// file system and the copy across file systems, each also failing half-way.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"

namespace {

using namespace vlnmap;

// The stream is a temporary that closes at the end of the statement, so the file has its full size
// on disk before the caller looks at it. Binary mode keeps the byte count exact.
void WriteBytes(const std::string& path, size_t n) {
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}
// A fatal assertion returns from this helper alone. The failure is recorded, but the calling test
// runs on.
void MakeDir(const std::string& p) {
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(p, ec)) << p;
}
// The error code is not looked at, so a folder that cannot be listed shows up as missing names in
// the comparison. The set makes the result independent of listing order.
std::set<std::string> Names(const std::string& folder) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    std::set<std::string> out;
    for (const auto& e : entries) out.insert(e.name);
    return out;
}

TEST(MapFolderMove, CacheFileNames) {
    struct Case {
        const char* name;
        bool cache;
    };
    // The accepted names have two digits after Idxs or Raws, then a digit or the letter a, then
    // two digits, with letter case ignored. The refused ones each break one part: a letter in a
    // digit's place, a character too few, another prefix or another extension.
    const Case cases[] = {
        {"Idxs03a17.dat", true},  {"Raws10a99.dat", true},  {"Idxs03017.dat", true},
        {"RAWS00A00.DAT", true},  {"CacheProp.dat", true},  {"cacheprop.DAT", true},
        {"Idxs03ab7.dat", false}, {"Idxs03a17.txt", false}, {"Idxs03a17.dat1", false},
        {"Idxs3a17.dat", false},  {"Data03a17.dat", false}, {"Idxs0a3a7.dat", false},
        {"other.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCacheFileName(c.name), c.cache) << c.name;
}

class FolderMove : public testing::Test {
protected:
    // Source gets five cache files and one foreign file, target one old cache file and one foreign
    // file. The foreign files show that a move leaves other data alone. Tests also call this
    // themselves to rebuild folders they have deleted.
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        source_ = env_.Path("source");
        target_ = env_.Path("target");
        MakeDir(source_);
        MakeDir(target_);
        for (const char* n : {"Idxs00a00.dat", "Raws00a00.dat", "Idxs00a01.dat", "Raws00a01.dat",
                              "CacheProp.dat"}) {
            WriteBytes(source_ + "/" + n, 5000);
        }
        WriteBytes(source_ + "/notes.txt", 10);
        WriteBytes(target_ + "/Idxs05a00.dat", 100);
        WriteBytes(target_ + "/keep.txt", 10);
    }

    vln::testing::ScratchUserEnv env_{"foldermove"};
    std::string source_, target_;
};

TEST_F(FolderMove, ListingSizesAndReadOnly) {
    std::vector<std::string> names;
    ASSERT_TRUE(ListCacheFiles(source_, &names));
    // The folder holds six files, but notes.txt must not be listed.
    EXPECT_EQ(names.size(), 5u);
    // 5000 bytes take two blocks of 4096.
    EXPECT_EQ(SizeOnDisk(source_, names), 5u * 8192u);
    EXPECT_TRUE(NoneReadOnly(source_, names));
    std::error_code ec;
    ASSERT_TRUE(vfs::SetReadOnly(source_ + "/Raws00a00.dat", true, ec));
    EXPECT_FALSE(NoneReadOnly(source_, names));
    // A file that is not there fails the check just as a read-only one does.
    EXPECT_FALSE(NoneReadOnly(source_, {"missing.dat"}));
    // Read-only files are deleted too; missing ones are skipped.
    EXPECT_TRUE(DeleteCacheFiles(source_, {"Raws00a00.dat", "Idxs99a99.dat"}));
    EXPECT_FALSE(vfs::Exists(source_ + "/Raws00a00.dat"));
    EXPECT_FALSE(ListCacheFiles(env_.Path("nowhere"), &names));
}

TEST_F(FolderMove, TargetCheckFlags) {
    MoveTargetInfo info;
    ASSERT_EQ(CheckMoveTarget(target_, source_, &info), 0);
    EXPECT_EQ(info.sourceSize, 5u * 8192u);
    // The 100 bytes of Idxs05a00.dat fill one block; keep.txt adds nothing because it is not a
    // cache file.
    EXPECT_EQ(info.targetSize, 4096u);
    EXPECT_EQ(info.neededSize, info.sourceSize + kMoveReserve);
    // Free space depends on the machine running the test, so the low-space flag is masked out
    // here.
    EXPECT_EQ(info.flags & ~kTargetLowSpace, kTargetHasCache);

    // Source and target being the same folder is reported by a flag, while the call itself still
    // answers 0.
    ASSERT_EQ(CheckMoveTarget(source_, source_, &info), 0);
    EXPECT_TRUE(info.flags & kTargetIsSource);

    std::error_code ec;
    ASSERT_TRUE(vfs::SetReadOnly(target_ + "/Idxs05a00.dat", true, ec));
    const std::string empty = env_.Path("empty");
    MakeDir(empty);
    // The huge fourth argument makes the low-space flag certain on a real disk, so the flags can
    // be compared exactly, without a mask.
    ASSERT_EQ(CheckMoveTarget(target_, empty, &info, UINT64_MAX / 2), 0);
    EXPECT_EQ(info.flags, kTargetLowSpace | kTargetFileReadOnly | kTargetHasCache | kSourceEmpty);

    ASSERT_EQ(CheckMoveTarget(env_.Path("missing"), source_, &info), -1);
    // The same info object was filled by the calls before, so this also shows that no old flags
    // survive a failed check.
    EXPECT_EQ(info.flags, kTargetNoAccess);
}

// Fails the step on one file name.
class FailingOps : public CacheFileOps {
public:
    FailingOps(std::string failOn, bool sameVolume, std::errc error = std::errc::io_error)
        : failOn_(std::move(failOn)), same_(sameVolume), error_(error) {}
    bool Copy(const std::string& from, const std::string& to, std::error_code& ec) override {
        if (Fails(from)) return false;
        return CacheFileOps::Copy(from, to, ec);
    }
    bool Move(const std::string& from, const std::string& to, std::error_code& ec) override {
        if (Fails(from)) {
            ec = std::make_error_code(error_);
            return false;
        }
        return CacheFileOps::Move(from, to, ec);
    }
    // The fixed answer picks the move or the copy route, so both can be tested on one disk.
    bool SameVolume(const std::string&, const std::string&) override { return same_; }
    // Compares the end of the path with failOn_, where an empty failOn_ matches nothing. The
    // length test comes first because the subtraction would wrap for a shorter path. The leading
    // slash that callers put in failOn_ makes it match a whole file name.
    bool Fails(const std::string& from) {
        return !failOn_.empty() && from.size() >= failOn_.size() &&
               from.compare(from.size() - failOn_.size(), failOn_.size(), failOn_) == 0;
    }

private:
    std::string failOn_;
    bool same_;
    std::errc error_;
};

TEST_F(FolderMove, CompleteMoveAndCopy) {
    for (bool same : {true, false}) {
        SCOPED_TRACE(same ? "move" : "copy");
        // Each round needs fresh folders, as the previous one deleted both at its end. In the
        // first round this rewrites the same files that the fixture has just made.
        SetUp();
        FailingOps ops("", same);
        EXPECT_EQ(MoveCacheFiles(nullptr, target_, source_, &ops), kMoveDone);
        EXPECT_EQ(Names(source_), (std::set<std::string>{"notes.txt"}));
        // Idxs05a00.dat is absent: the target's old cache files are replaced as a set, not merged
        // with the new ones.
        EXPECT_EQ(Names(target_),
                  (std::set<std::string>{"CacheProp.dat", "Idxs00a00.dat", "Idxs00a01.dat",
                                         "Raws00a00.dat", "Raws00a01.dat", "keep.txt"}));
        std::error_code ec;
        vfs::DeleteTree(source_, ec);
        vfs::DeleteTree(target_, ec);
    }
}

// A move that fails half-way leaves each index file with its block file.
TEST_F(FolderMove, MoveFailingHalfWayKeepsPairsWhole) {
    FailingOps ops("/Raws00a01.dat", true);
    EXPECT_EQ(MoveCacheFiles(nullptr, target_, source_, &ops), kMoveFailed);
    const auto inSource = Names(source_);
    const auto inTarget = Names(target_);
    for (const char* key : {"00a00", "00a01"}) {
        const std::string idxs = std::string("Idxs") + key + ".dat";
        const std::string raws = std::string("Raws") + key + ".dat";
        EXPECT_EQ(inSource.count(idxs), inSource.count(raws)) << key;
        EXPECT_EQ(inTarget.count(idxs), inTarget.count(raws)) << key;
        // A name occurs at most once in a set, so unequal counts mean that the file is in exactly
        // one of the two folders, neither lost nor doubled.
        EXPECT_NE(inSource.count(idxs), inTarget.count(idxs)) << key;
    }
    // The block file that could not be moved is still in the source. With the pair checks above,
    // its index file must be there too, even if it had been moved before the failure.
    EXPECT_TRUE(inSource.count("Raws00a01.dat"));
    EXPECT_FALSE(inTarget.count("Idxs05a00.dat"));  // the target's old files went first
}

TEST_F(FolderMove, CopyFailingOrCancelledLeavesSourceWhole) {
    struct Case {
        const char* what;
        std::errc error;
        bool cancel;
        int result;
    };
    const Case cases[] = {
        {"disk full", std::errc::no_space_on_device, false, kMoveDiskFull},
        {"other failure", std::errc::io_error, false, kMoveFailed},
        {"cancelled", std::errc::io_error, true, kMoveCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears what the fixture or the previous case left behind, so that the exact name sets
        // below hold.
        vfs::DeleteTree(source_, ec);
        vfs::DeleteTree(target_, ec);
        SetUp();
        // Fails the copy of the fourth file; a cancelled run never gets there.
        class Ops : public FailingOps {
        public:
            using FailingOps::FailingOps;
            bool Copy(const std::string& from, const std::string& to,
                      std::error_code& ec) override {
                if (Fails(from)) {
                    ec = std::make_error_code(err);
                    return false;
                }
                return CacheFileOps::Copy(from, to, ec);
            }
            // The base class keeps its own error code private, and the inherited constructors
            // leave this one at its default, so each case assigns it after construction.
            std::errc err = std::errc::io_error;
        } ops(c.cancel ? "" : "/Raws00a00.dat", false);
        ops.err = c.error;
        // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
        auto cancel = +[](CMoveMapProgressDlg* dlg, void*) { dlg->PressCancel(); };
        EXPECT_EQ(MoveCacheFiles(nullptr, target_, source_, &ops, c.cancel ? cancel : nullptr),
                  c.result);
        // Six names are the five cache files and notes.txt. The target has lost its old cache file
        // and keeps no partial copies, in the cancelled case too.
        EXPECT_EQ(Names(source_).size(), 6u);
        EXPECT_EQ(Names(target_), (std::set<std::string>{"keep.txt"}));
    }
}

TEST(MapFolderMoveNames, NewFolderNames) {
    vln::testing::ScratchUserEnv env("newfolder");
    ASSERT_TRUE(env.ok());
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(env.Path("there"), ec));
    const std::u16string tooLong = u"フォルダ名が長すぎます。\n別の名前を指定してください。";
    struct Case {
        std::u16string name;
        std::u16string message;
    };
    // An empty message means that the name is accepted, which includes the empty name. The name of
    // 260 characters is too long whatever the parent is.
    const Case cases[] = {
        {u"", u""},
        {u"地図", u""},
        {u"a:b", u"フォルダ名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |"},
        {u"a\tb", u"フォルダ名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |"},
        {u".hidden", u"フォルダ名を入力してください。"},
        {std::u16string(260, u'a'), tooLong},
        {u"there", u"同名のフォルダが既に存在します。\n別の名前を指定してください。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckNewFolderName(env.root(), c.name), c.message);
    }
    // Parent and name together under 247 characters.
    const std::string parent = env.root();
    // With a parent of 40 characters, room is 207: a name of 206 makes 246 in all and passes,
    // while one of 207 reaches 247 and is refused.
    const size_t room = 247 - parent.size();
    EXPECT_EQ(CheckNewFolderName(parent, std::u16string(room - 1, u'b')), u"");
    EXPECT_EQ(CheckNewFolderName(parent, std::u16string(room, u'b')), tooLong);
}

TEST(MapFolderMoveNames, DefaultCacheFolder) {
    vln::testing::ScratchUserEnv env("defcache");
    ASSERT_TRUE(env.ok());
    std::string path;
    ASSERT_TRUE(DefaultCacheFolder(&path));
    EXPECT_EQ(path, env.data() + "/Norvik Veloranet/MapCache");
    // The folder must exist once the call has returned, not merely be named by it.
    EXPECT_TRUE(vfs::IsDirectory(path));
}

}  // namespace
