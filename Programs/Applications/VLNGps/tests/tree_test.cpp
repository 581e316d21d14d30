// The log folder tree as the log page calls it: listing, the name dialogs answered without a
// display, removal, moves and folder levels, over a real GPS folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "Programs/Applications/VLNGps/log/GpsLogTree.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"
#include "platform/ui/backend.h"
#include "platform/ui/msgbox.h"
#include "platform/text/codepage.h"

namespace {

using namespace vlngps;
using vln::testing::CallName;

// Each test gets its own user environment with a GPS folder in it, a tree connected to a recording
// frame, and a user interface backend that answers dialogs from a queue.
class GpsLogTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(GetGpsFolder(&folder_, true));
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The plain pointer is taken before ownership moves to the ui layer. Tests queue dialog
        // answers through it, and it must not be used after TearDown replaces the backend.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        tree_ = com::Make<CGpsLogTree>();
        tree_->SetFrame(frame_.Dispatch());
    }
    void TearDown() override {
        // The tree is released while the backend is still installed.
        tree_ = nullptr;
        ui::SetBackend(nullptr);
    }
    // Writes a file below the GPS folder and makes its parent folders. Paths here use "/", while
    // the paths given to the tree's methods use "\".
    void File(const std::string& relative, const std::string& bytes = "x") {
        std::error_code ec;
        const std::string path = folder_ + "/" + relative;
        ASSERT_TRUE(vfs::CreateDirectories(path.substr(0, path.rfind('/')), ec));
        ASSERT_TRUE(vfs::WriteFileAtomic(path, bytes, ec));
    }
    // The call itself must succeed with S_OK even where the tree refuses the request; refusals are
    // reported in the result value.
    com::Variant Call(const char16_t* name, std::vector<com::Variant> args) {
        com::Variant result;
        EXPECT_EQ(CallName(tree_->Dispatch(), name, args, &result), S_OK) << text::Utf16ToUtf8(name);
        return result;
    }
    int32_t Code(const char16_t* name, std::vector<com::Variant> args) {
        return com::ToI4(Call(name, std::move(args)));
    }
    // Title and Status of a dialog operation's item.
    std::pair<std::u16string, int32_t> Item(const com::Variant& v) {
        com::DispPtr item(com::ToDispatch(v));
        com::Variant title, status;
        item.GetPropertyByName(u"Title", &title);
        item.GetPropertyByName(u"Status", &status);
        return {com::ToStr(title), com::ToI4(status)};
    }
    // Wraps a literal as a string argument for Call and Code.
    static com::Variant S(const char16_t* s) { return com::Variant(s); }

    vln::testing::ScratchUserEnv env_;
    vln::testing::RecordingFrame frame_;
    // Borrowed from the ui layer, which owns the backend.
    ui::HeadlessBackend* backend_ = nullptr;
    std::string folder_;
    com::Ptr<CGpsLogTree> tree_;
};

TEST_F(GpsLogTreeTest, ListsFoldersThenLogsByTitle) {
    // Made out of order, with one extension in capitals and one file that is not a log, so that
    // sorting and filtering both show in the listing.
    File("b.dat");
    File("A.DAT");
    File("note.txt");
    File("z/c.dat");
    const com::Variant list = Call(u"Load", {S(u"")});
    com::DispPtr container(com::ToDispatch(list));
    ASSERT_TRUE(container);
    com::Variant count;
    ASSERT_EQ(CallName(container.Get(), u"Count", {}, &count, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(com::ToI4(count), 3);
    // Type 0 is a folder and 1 a log. Folder z comes before log A despite its title, titles lose
    // their extension, and note.txt is left out.
    const std::pair<std::u16string, int32_t> expected[] = {{u"z", 0}, {u"A", 1}, {u"b", 1}};
    for (int i = 0; i < 3; ++i) {
        com::Variant entry, title, type;
        ASSERT_EQ(CallName(container.Get(), u"Item", {com::Variant(int32_t{i})}, &entry), S_OK);
        com::DispPtr e(com::ToDispatch(entry));
        e.GetPropertyByName(u"Title", &title);
        e.GetPropertyByName(u"Type", &type);
        EXPECT_EQ(com::ToStr(title), expected[i].first);
        EXPECT_EQ(com::ToI4(type), expected[i].second);
    }
    // A path with ".." is refused even where it would lead back to an existing folder, as z\..\z
    // does. So is one that starts with a backslash.
    for (const char16_t* empty : {u"missing", u"..", u"z\\..\\z", u"\\z"})
        EXPECT_EQ(Call(u"Load", {S(empty)}).vt, VT_EMPTY) << text::Utf16ToUtf8(empty);
    // A folder that holds neither logs nor folders gives an empty variant, the same answer as a
    // missing one, and not a container with count 0.
    File("e/keep.txt");
    EXPECT_EQ(Call(u"Load", {S(u"e")}).vt, VT_EMPTY);
}

TEST_F(GpsLogTreeTest, NameDialogsCreateAndRename) {
    File("z/c.dat");
    // One queued answer serves one dialog. The first AddFolder is confirmed with the suggested
    // name; the second finds nothing queued, which counts as not confirmed and gives status 1.
    backend_->QueueDialogResult(vlnbookmark::kFolderDialogId, ui::IDOK);
    EXPECT_EQ(Item(Call(u"AddFolder", {S(u"z")})), std::make_pair(std::u16string(u"新しいフォルダ"), 0));
    EXPECT_TRUE(vfs::IsDirectory(folder_ + "/z/新しいフォルダ"));
    EXPECT_EQ(Item(Call(u"AddFolder", {S(u"z")})), std::make_pair(std::u16string(), 1));

    // An empty name gives -1 and a missing folder -2. With no answer queued a dialog would give 1,
    // so these are refused before one is shown.
    EXPECT_EQ(Item(Call(u"EditFolder", {S(u""), S(u"")})).second, -1);
    EXPECT_EQ(Item(Call(u"EditFolder", {S(u""), S(u"missing")})).second, -2);
    // Confirming with the name unchanged succeeds and keeps the folder.
    backend_->QueueDialogResult(vlnbookmark::kFolderDialogId, ui::IDOK);
    EXPECT_EQ(Item(Call(u"EditFolder", {S(u""), S(u"z")})), std::make_pair(std::u16string(u"z"), 0));

    EXPECT_EQ(Item(Call(u"EditGps", {S(u"z"), S(u"")})).second, -1);
    EXPECT_EQ(Item(Call(u"EditGps", {S(u"z"), S(u"d")})).second, -2);
    backend_->QueueDialogResult(kGpsEditDialogId, ui::IDOK);
    EXPECT_EQ(Item(Call(u"EditGps", {S(u"z"), S(u"c")})), std::make_pair(std::u16string(u"c"), 0));
    // Nothing is queued this time, so the edit is not confirmed and the log stays in place.
    EXPECT_EQ(Item(Call(u"EditGps", {S(u"z"), S(u"c")})).second, 1);
    EXPECT_TRUE(vfs::Exists(folder_ + "/z/c.dat"));
}

TEST_F(GpsLogTreeTest, RemovesWithoutFollowingLinks) {
    vln::testing::ScratchFolder outside("gpsoutside");
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(outside.Path("keep.dat"), "keep", ec));
    File("trip/a.dat");
    // One link leads to a folder outside and lies inside the folder to be removed; the other poses
    // as a log and leads to a file outside. Removal must delete the links and leave their targets.
    ASSERT_EQ(symlink(outside.path().c_str(), (folder_ + "/trip/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path("keep.dat").c_str(), (folder_ + "/b.dat").c_str()), 0);

    // The empty path would mean the GPS folder itself and is refused with -1, as is "..". A folder
    // that does not exist gives 0, since nothing is left to remove.
    EXPECT_EQ(Code(u"RemoveFolder", {S(u"")}), -1);
    EXPECT_EQ(Code(u"RemoveFolder", {S(u"missing")}), 0);
    EXPECT_EQ(Code(u"RemoveFolder", {S(u"..")}), -1);
    EXPECT_EQ(Code(u"RemoveFolder", {S(u"trip")}), 0);
    EXPECT_FALSE(vfs::Exists(folder_ + "/trip"));
    EXPECT_EQ(Code(u"RemoveGps", {S(u"b")}), 0);
    // The link's target still exists, so this can be false only if the link itself is gone.
    EXPECT_FALSE(vfs::Exists(folder_ + "/b.dat"));
    EXPECT_EQ(Code(u"RemoveGps", {S(u"")}), -1);
    std::string kept;
    ASSERT_TRUE(vfs::ReadFile(outside.Path("keep.dat"), &kept, ec));
    EXPECT_EQ(kept, "keep");
}

TEST_F(GpsLogTreeTest, ChecksMovesAndLevels) {
    File("a/b/c.dat", "c");
    File("d.dat", "d");
    File("x/d.dat", "old");
    // The variant type differs as well as the value: a checked path answers with VT_I2, a refused
    // one with VT_I4.
    EXPECT_EQ(Call(u"CheckFolderExist", {S(u"a\\b")}).vt, VT_I2);
    EXPECT_EQ(Code(u"CheckFolderExist", {S(u"a\\b")}), 1);
    EXPECT_EQ(Code(u"CheckFolderExist", {S(u"a\\q")}), 0);
    EXPECT_EQ(Call(u"CheckFolderExist", {S(u"..")}).vt, VT_I4);
    EXPECT_EQ(Code(u"CheckGpsExist", {S(u"a\\b\\c")}), 1);
    // a\b is a folder, and there is no log b.dat in a, so the log check says 0.
    EXPECT_EQ(Code(u"CheckGpsExist", {S(u"a\\b")}), 0);

    EXPECT_EQ(Code(u"GetFolderLevel", {S(u"")}), 0);
    EXPECT_EQ(Code(u"GetFolderLevel", {S(u"a\\b")}), 2);
    EXPECT_EQ(Code(u"GetFolderLevel", {S(u"q")}), -2);
    // Folder a is two levels deep with its subfolder b, and x lies at level 1. Moved under x, the
    // deepest folder would be x\a\b at level 3.
    EXPECT_EQ(Code(u"CheckFolderLevel", {S(u"a"), S(u"x")}), 2 + 1);
    EXPECT_EQ(Code(u"CheckFolderLevel", {S(u""), S(u"x")}), -1);
    EXPECT_EQ(Code(u"CheckFolderLevel", {S(u"a"), S(u"q")}), -2);

    // Both arguments are whole paths including the log's title, without its extension. An empty
    // source gives -1, a missing one -2, and a target outside the GPS folder -8.
    EXPECT_EQ(Code(u"MoveGps", {S(u""), S(u"x\\d")}), -1);
    EXPECT_EQ(Code(u"MoveGps", {S(u"q"), S(u"x\\q")}), -2);
    EXPECT_EQ(Code(u"MoveGps", {S(u"d"), S(u"..\\d")}), -8);
    EXPECT_EQ(Code(u"MoveGps", {S(u"d"), S(u"x\\d")}), 0);  // over the older log
    std::string moved;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(folder_ + "/x/d.dat", &moved, ec));
    EXPECT_EQ(moved, "d");
    // Moving a log onto itself counts as done.
    EXPECT_EQ(Code(u"MoveGps", {S(u"x\\d"), S(u"x\\d")}), 0);

    EXPECT_EQ(Code(u"MoveFolder", {S(u""), S(u"x\\a")}), -1);
    EXPECT_EQ(Code(u"MoveFolder", {S(u"q"), S(u"x\\q")}), -2);
    EXPECT_EQ(Code(u"MoveFolder", {S(u"a"), S(u"a\\b\\a")}), -7);  // into itself
    EXPECT_EQ(Code(u"MoveFolder", {S(u"a"), S(u"x\\a")}), 0);
    // The whole subtree moved along, and nothing stays behind at the old place.
    EXPECT_TRUE(vfs::Exists(folder_ + "/x/a/b/c.dat"));
    EXPECT_FALSE(vfs::Exists(folder_ + "/a"));
}

}  // namespace
