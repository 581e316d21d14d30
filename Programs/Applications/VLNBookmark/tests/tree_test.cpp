// The item folder tree on real folders: the name rule, listing, moves, removals, levels,
// script paths and comment links.
#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Utility.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

namespace stdfs = std::filesystem;

// Creates the file or replaces its content. The folder must exist already, because a stream that
// could not open drops the content without an error.
void Touch(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// Missing parents are made as well and an existing folder is no error. Any other failure throws
// and ends the test.
void MakeDir(const std::string& path) { stdfs::create_directories(path); }

// A missing file reads as an empty string, so comparing the result with some content also proves
// that the file is there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An item reader that names the entry after its file (Title without ".dat", Type 1).
bool ReadByName(const std::string& path, com::DispPtr& entry) {
    com::DispPtr item = core::NewItem();
    std::string name = path.substr(path.rfind('/') + 1);
    // Four bytes go whatever the case of the extension, so "b.DAT" becomes "b". The name must
    // therefore have at least four bytes.
    name.resize(name.size() - 4);
    const com::Variant type(int32_t{1});
    const com::Variant title(text::Utf8ToUtf16(name));
    core::PutItemProperty(item, u"Type", &type);
    core::PutItemProperty(item, u"Title", &title);
    // The entry is handed over through the out parameter, and the answer is true for every path. A
    // listing through this reader thus leaves out no item on the reader's account.
    entry = std::move(item);
    return true;
}

// "0:title" or "1:title" for every entry of the list, in order.
std::vector<std::string> Titles(core::CContainer* list) {
    std::vector<std::string> out;
    LONG count = 0;
    list->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
        IDispatch* raw = nullptr;
        list->GetItem(i, &raw);
        com::DispPtr item;
        item.Attach(raw);
        int32_t type = -1;
        std::u16string title;
        item.GetI4(u"Type", &type);
        item.GetStr(u"Title", &title);
        out.push_back(std::to_string(type) + ":" + text::Utf16ToUtf8(title));
    }
    return out;
}

// Googletest builds a new fixture object for each test, so each one starts with its own scratch
// folder and tree object, and leftovers of one test cannot show up in another.
class TreeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on paths below a
    // scratch folder that was not made.
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    std::string P(const std::string& rel) const { return scratch_.Path(rel); }

    vln::testing::ScratchFolder scratch_{"bmtree"};
    CBookmarkFile tree_;
};

// As the cases show, -1 stands for an empty name, -2 for a refused character, -5 for a leading
// dot, -4 for a name that is taken, -3 for one that is too long and 0 for a usable one. A name
// that breaks two rules gets the code of the earlier test.
TEST_F(TreeTest, NameRuleInOrder) {
    // The extension is part of the name that is looked up. "taken" with ".dat" and "A" without one
    // meet these entries and give -4, while "A.dat" and a plain "B" are still free.
    MakeDir(P("A"));
    Touch(P("B.dat"));
    Touch(P("taken.dat"));
    struct Case {
        std::u16string name;
        const char* ext;
        int expected;
    } cases[] = {
        {u"", ".dat", -1},
        {u"ソ", ".dat", 0},  // CP932 0x83 0x5C: the trail byte is no backslash
        {u"表", ".dat", 0},  // 0x95 0x5C
        {u"a\tb", ".dat", -2},
        {u"a,b", ".dat", -2},
        {u"a;b", "", -2},
        {u"a/b", ".dat", -2},
        {u"a\\b", ".dat", -2},
        {std::u16string(u"a\0b", 3), ".dat", -2},
        {u"\U0001F600", ".dat", -2},  // CP932 lacks it
        {u".x", ".dat", -5},
        {u".", "", -5},
        {u",.x", ".dat", -2},  // the character test comes first
        {u"taken", ".dat", -4},
        {u"A", ".dat", 0},  // an item beside a folder of its base name
        {u"B", "", 0},      // a folder beside an item of its base name
        {u"A", "", -4},
        {std::u16string(252, u'n'), ".dat", -3},  // 256 UTF-8 bytes with ".dat"
        {std::u16string(90, u'あ'), ".dat", -3},  // 180 CP932 but 274 UTF-8 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckItemName(P(""), c.name, c.ext), c.expected) << text::Utf16ToUtf8(c.name);
    // A folder name must keep the folder limit of 247 bytes.
    const std::string root = scratch_.path();
    // What the limit leaves for the name after the root and one slash. A root of 40 bytes, for
    // instance, leaves 247 - 40 - 1 = 206.
    const size_t room = kMaxFolderPath - NarrowLength(root) - 1;
    EXPECT_EQ(CheckItemName(root, std::u16string(room, u'f'), ""), 0);
    // One byte more makes the whole path 248 bytes, although the name alone would still be short
    // enough for the file system.
    EXPECT_EQ(CheckItemName(root, std::u16string(room + 1, u'f'), ""), -3);
}

TEST_F(TreeTest, UniqueDefaultNamesCountUp) {
    std::string name;
    // Nothing has this name yet, so it comes back without a number.
    ASSERT_TRUE(core::MakeUniqueFileName(P(""), "新しいフォルダ", "", &name));
    EXPECT_EQ(name, "新しいフォルダ");
    MakeDir(P("新しいフォルダ"));
    MakeDir(P("新しいフォルダ(1)"));
    ASSERT_TRUE(core::MakeUniqueFileName(scratch_.path(), "新しいフォルダ", "", &name));
    // The plain name and "(1)" are both taken, so the count goes on to 2.
    EXPECT_EQ(name, "新しいフォルダ(2)");
    Touch(P("N.dat"));
    ASSERT_TRUE(core::MakeUniqueFileName(scratch_.path(), "N", ".dat", &name));
    // The extension takes part in the lookup, where "N.dat" is found, but the answer comes without
    // it. A caller has to append it again.
    EXPECT_EQ(name, "N(1)");
}

TEST_F(TreeTest, ListingIsNullWithoutFoldersOrItems) {
    com::Ptr<core::CContainer> list;
    MakeDir(P("empty"));
    EXPECT_EQ(tree_.LoadList(P("empty"), ReadByName, list), 0);
    EXPECT_FALSE(list);
    Touch(P("empty/notes.txt"));
    // This name contains ".dat" but does not end in it, so it is no item.
    Touch(P("empty/x.dat.bak"));
    EXPECT_EQ(tree_.LoadList(P("empty"), ReadByName, list), 0);
    EXPECT_FALSE(list);
    // The counters start at -1 to tell a count of zero from no count at all. With the answer 0,
    // the folder counter keeps its old value.
    int32_t folders = -1, items = -1;
    EXPECT_EQ(tree_.CountEntries(P("empty"), &folders, &items), 0);
    EXPECT_EQ(folders, -1);
    // A folder that does not exist gets the same answer as an empty one.
    EXPECT_EQ(tree_.LoadList(P("missing"), ReadByName, list), 0);
}

TEST_F(TreeTest, ListingPutsFoldersFirstAndSortsTitlesWithoutCase) {
    const std::string root = P("r");
    MakeDir(root + "/zeta");
    MakeDir(root + "/Alpha");
    // The extension counts in any case, so b.DAT and abc.Dat are items like the others. Together
    // with a, ABC and 0 that makes five, and readme.txt is not counted.
    Touch(root + "/b.DAT");
    Touch(root + "/a.dat");
    Touch(root + "/ABC.dat");
    Touch(root + "/abc.Dat");
    Touch(root + "/0.dat");
    Touch(root + "/readme.txt");
    int32_t folders = 0, items = 0;
    ASSERT_EQ(tree_.CountEntries(root, &folders, &items), 1);
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(items, 5);

    com::Ptr<core::CContainer> list;
    ASSERT_EQ(tree_.LoadList(root, ReadByName, list), 1);
    // "ABC" and "abc" compare equal and keep the order of their names.
    EXPECT_EQ(Titles(list.Get()), (std::vector<std::string>{"0:Alpha", "0:zeta", "1:0", "1:a",
                                                             "1:ABC", "1:abc", "1:b"}));
    // Equal titles leave the order to the file names. "ABC.dat" comes before "abc.Dat" because "A"
    // (0x41) is less than "a" (0x61).
    EXPECT_EQ(CompareTitles(u"abc", u"ABC"), 0);
    EXPECT_LT(CompareTitles(u"あ", u"い"), 0);
}

TEST_F(TreeTest, ListingLeavesOutWhatCannotBeAddressedOrIsNoRegularFile) {
    const std::string root = P("r");
    MakeDir(root);
    Touch(root + "/good.dat");
    Touch(P("outside.dat"));
    // Both links lead to things that exist, a file and a folder, so they are left out for being
    // links and not for being broken.
    ASSERT_EQ(symlink(P("outside.dat").c_str(), (root + "/link.dat").c_str()), 0);
    ASSERT_EQ(symlink(P("").c_str(), (root + "/linkdir").c_str()), 0);
    // Opening a pipe for reading blocks until somebody writes to it, so a listing that handed it
    // to a reader could hang.
    ASSERT_EQ(mkfifo((root + "/fifo.dat").c_str(), 0600), 0);
    // A backslash is an ordinary character in a Linux file name, but in script paths it separates
    // folders, so no script path could name this file.
    Touch(root + "/back\\slash.dat");
    // The byte 0xFF does not occur in valid UTF-8, so this name has no UTF-16 form.
    Touch(root + "/bad\xff.dat");
    Touch(root + "/\xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80.dat");  // a character CP932 lacks
    // For a folder the ending means nothing: it is listed as a folder and its title keeps the
    // ".dat".
    MakeDir(root + "/dir.dat");
    bool readerSawOnlyGood = true;
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(tree_.LoadList(root,
                             [&](const std::string& path, com::DispPtr& entry) {
                                 // Checks the order of work too: the unusable entries have to be
                                 // dropped before the reader is called, not after it has tried to
                                 // open them.
                                 if (path != root + "/good.dat") readerSawOnlyGood = false;
                                 return ReadByName(path, entry);
                             },
                             list),
              1);
    EXPECT_TRUE(readerSawOnlyGood);
    EXPECT_EQ(Titles(list.Get()), (std::vector<std::string>{"0:dir.dat", "1:good"}));
}

TEST_F(TreeTest, ASubfolderPastTheFolderLimitIsNotListedRemovedOrMoved) {
    // A test root with a long name, so a subfolder of an ordinary name crosses 247 bytes.
    std::string root = scratch_.path() + "/" + std::string(150, 'r');
    // The longest name that still fits below the root. With a root of 190 bytes it would be 247 -
    // 190 - 1 = 56 bytes, so "fits" ends at exactly 247 and "over" at 248.
    const size_t room = kMaxFolderPath - NarrowLength(root) - 1;
    const std::string fits(room, 'f');
    const std::string over(room + 1, 'o');
    MakeDir(root + "/" + fits);
    MakeDir(root + "/" + over);
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(tree_.LoadList(root, ReadByName, list), 1);
    EXPECT_EQ(Titles(list.Get()), std::vector<std::string>{"0:" + fits});

    // One subfolder past the limit makes the whole removal fail.
    EXPECT_EQ(tree_.RemoveFolder(root), 0);
    EXPECT_TRUE(stdfs::exists(root + "/" + over));
    // Moved under a name as long, the subfolder would stay past the limit.
    const std::string same = scratch_.path() + "/" + std::string(150, 's');
    EXPECT_EQ(tree_.MoveFolder(root, same), 0);
    // Still there after the refused removal and the refused move, so neither call had begun on the
    // entries that fit.
    EXPECT_TRUE(stdfs::exists(root + "/" + fits));
    EXPECT_FALSE(stdfs::exists(same));
    // Under a shorter name the whole tree fits and moves.
    stdfs::remove(root + "/" + over);
    // Forty bytes shorter than before, which makes 208 bytes below the old root, so both the old
    // and the new path are within the limit.
    MakeDir(root + "/" + over.substr(0, over.size() - 40));
    EXPECT_EQ(tree_.MoveFolder(root, P("m")), 1);
}

TEST_F(TreeTest, MovesIntoThemselvesFailOntoThemselvesSucceedAndMergeOtherwise) {
    MakeDir(P("src/sub/deeper"));
    Touch(P("src/a.dat"), "new a");
    Touch(P("src/sub/b.dat"), "new b");
    // A folder cannot go below itself. This holds at any depth, for "src/sub/inner" as for
    // "src/x", and the check below shows that no target folder is left behind.
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("src/sub/inner")), 0);
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("src/x")), 0);
    // Source and target are the same, which counts as done. The content must survive, since a
    // merge that removed its source afterwards would lose everything.
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("src")), 1);
    EXPECT_TRUE(stdfs::exists(P("src/sub/b.dat")));
    EXPECT_FALSE(stdfs::exists(P("src/x")));

    // "srcX" is no folder inside "src".
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("srcX")), 1);
    EXPECT_EQ(ReadText(P("srcX/sub/b.dat")), "new b");
    // Back to the old name, as the merge below needs "src" as its source.
    ASSERT_EQ(tree_.MoveFolder(P("srcX"), P("src")), 1);

    MakeDir(P("dst/src/sub"));
    Touch(P("dst/src/a.dat"), "old a");
    Touch(P("dst/src/keep.dat"), "kept");
    Touch(P("dst/src/sub/b.dat"), "old b");
    // A write-protected target must not stop the move. On POSIX systems replacing a file needs
    // write permission on its folder, not on the file.
    chmod(P("dst/src/a.dat").c_str(), 0444);
    // Both trees have "a.dat" and "sub/b.dat", and there the moved file wins. What only the target
    // has, "keep.dat", stays.
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("dst/src")), 1);
    EXPECT_FALSE(stdfs::exists(P("src")));
    EXPECT_EQ(ReadText(P("dst/src/a.dat")), "new a");
    EXPECT_EQ(ReadText(P("dst/src/sub/b.dat")), "new b");
    EXPECT_EQ(ReadText(P("dst/src/keep.dat")), "kept");
    // This folder is empty, so it would be lost if a merge carried over files alone.
    EXPECT_TRUE(stdfs::is_directory(P("dst/src/sub/deeper")));
}

TEST_F(TreeTest, AnEntryThatCannotMoveFailsTheMoveButNotTheRest) {
    MakeDir(P("src/sub"));
    Touch(P("src/a.dat"), "a");
    Touch(P("src/b.dat"), "b");
    Touch(P("src/sub/c.dat"), "c");
    MakeDir(P("dst/a.dat"));  // a folder where the item would go
    // The answer is 0 because of one entry, yet the checks below find the others moved. A caller
    // must not take 0 to mean that nothing has changed.
    EXPECT_EQ(tree_.MoveFolder(P("src"), P("dst")), 0);
    EXPECT_EQ(ReadText(P("src/a.dat")), "a");  // still there, so the source stays
    EXPECT_EQ(ReadText(P("dst/b.dat")), "b");
    EXPECT_EQ(ReadText(P("dst/sub/c.dat")), "c");
    // A subfolder that has been emptied goes, even though its parent has to stay.
    EXPECT_FALSE(stdfs::exists(P("src/sub")));
    EXPECT_TRUE(stdfs::is_directory(P("dst/a.dat")));
}

TEST_F(TreeTest, RemovalsNeverFollowLinksAndMissingCountsAsDone) {
    // For a removal, a target that is already gone is the wanted state, so all three calls answer
    // 1.
    EXPECT_EQ(tree_.RemoveFolder(P("missing")), 1);
    EXPECT_EQ(tree_.DeleteItemFile(P("missing.dat")), 1);
    EXPECT_EQ(tree_.RemoveEmptyFolder(P("missing")), 1);

    MakeDir(P("outside"));
    Touch(P("outside/precious.dat"));
    MakeDir(P("gone/sub"));
    Touch(P("gone/sub/x.dat"));
    chmod(P("gone/sub/x.dat").c_str(), 0444);
    // The link sits deep inside the tree. The removal has to unlink it as an entry and not descend
    // into its target, or the file outside would be lost.
    ASSERT_EQ(symlink(P("outside").c_str(), P("gone/sub/link").c_str()), 0);
    EXPECT_EQ(tree_.RemoveFolder(P("gone")), 1);
    EXPECT_FALSE(stdfs::exists(P("gone")));
    EXPECT_TRUE(stdfs::exists(P("outside/precious.dat")));

    // A link in a folder's place is no folder: it is neither removed through nor moved.
    ASSERT_EQ(symlink(P("outside").c_str(), P("alias").c_str()), 0);
    // Unlike a missing path, a link in this place is a failure: 0, not 1.
    EXPECT_EQ(tree_.RemoveFolder(P("alias")), 0);
    EXPECT_EQ(tree_.MoveFolder(P("alias"), P("elsewhere")), 0);
    EXPECT_TRUE(stdfs::exists(P("outside/precious.dat")));

    Touch(P("ro.dat"));
    chmod(P("ro.dat").c_str(), 0444);
    EXPECT_EQ(tree_.DeleteItemFile(P("ro.dat")), 1);
    EXPECT_FALSE(stdfs::exists(P("ro.dat")));
}

TEST_F(TreeTest, RenameNeverReplacesAndMoveReplacesInOneStep) {
    Touch(P("a.dat"), "a");
    Touch(P("b.dat"), "b");
    // The rename takes a path and a bare new name. A name in use is refused and both files keep
    // their content.
    EXPECT_EQ(tree_.RenameItem(P("a.dat"), "b.dat"), 0);
    EXPECT_EQ(ReadText(P("b.dat")), "b");
    // An item may be renamed to the name it has already; its own file does not count as a name in
    // use.
    EXPECT_EQ(tree_.RenameItem(P("a.dat"), "a.dat"), 1);
    EXPECT_EQ(tree_.RenameItem(P("a.dat"), "c.dat"), 1);
    EXPECT_EQ(ReadText(P("c.dat")), "a");
    // 304 bytes are more than the 255 that common Linux file systems allow for one name.
    EXPECT_EQ(tree_.RenameItem(P("c.dat"), std::string(300, 'l') + ".dat"), 0);

    chmod(P("b.dat").c_str(), 0444);
    EXPECT_EQ(tree_.MoveItemFile(P("c.dat"), P("b.dat")), 1);
    EXPECT_EQ(ReadText(P("b.dat")), "a");
    EXPECT_FALSE(stdfs::exists(P("c.dat")));

    EXPECT_EQ(tree_.CreateFolder(P("x/y/z")), 1);
    // Missing parents are created on the way, and a second call on the finished path succeeds too.
    EXPECT_EQ(tree_.CreateFolder(P("x/y/z")), 1);
    // The depth includes the folder itself: x, y and z make 3, and z alone makes 1.
    EXPECT_EQ(tree_.GetFolderDepth(P("x")), 3);
    EXPECT_EQ(tree_.GetFolderDepth(P("x/y/z")), 1);
}

TEST(TreeLevels, FolderLevelCountsWholeComponents) {
    struct Case {
        const char* path;
        int level;
    } cases[] = {
        {"/d/RegistPoint", 0},         {"/d/RegistPoint/a", 1}, {"/d/RegistPoint/a/b", 2},
        {"/d/RegistPointX", -1},       {"/d/RegistPointX/a", -1}, {"/d/Regist", -1},
        {"/d", -1},
    };
    // The root itself has level 0 and each further component adds one. Everything outside gives
    // -1, including "/d/RegistPointX", which begins with the same characters but goes on without a
    // slash.
    for (const Case& c : cases)
        EXPECT_EQ(CBookmarkFile::GetFolderLevel("/d/RegistPoint", c.path), c.level) << c.path;
}

TEST(TreeScriptPaths, RelativePathsStayUnderTheRoot) {
    // The root has 17 bytes, which sets the two length cases: 260 - 17 - 2 = 241 letters give a
    // path of 17 + 1 + 241 = 259 bytes, which is accepted, and 242 letters give 260, which is
    // refused.
    const std::string root = "/data/RegistPoint";
    struct Case {
        std::u16string relative;
        const char* expanded;  // null: refused
    } cases[] = {
        {u"", "/data/RegistPoint"},
        {u"a", "/data/RegistPoint/a"},
        {u"a\\b c\\d.dat", "/data/RegistPoint/a/b c/d.dat"},
        {u"表\\ソ", "/data/RegistPoint/表/ソ"},
        {u"..", nullptr},
        {u"a\\..\\..\\etc", nullptr},
        {u".", nullptr},
        {u"a\\\\b", nullptr},
        {u"\\a", nullptr},
        {u"a\\", nullptr},
        {u"a/b", nullptr},
        {u"../x", nullptr},
        {std::u16string(u"a\0b", 3), nullptr},
        {u"\U0001F600", nullptr},
        {std::u16string(260 - root.size() - 2, u'p'), "ok"},
        {std::u16string(260 - root.size() - 1, u'p'), nullptr},
    };
    for (const Case& c : cases) {
        // A refused path must leave the output as it was, so the old text has to be still there
        // afterwards.
        std::string out = "unchanged";
        const bool ok = ExpandScriptPath(root, c.relative, &out);
        EXPECT_EQ(ok, c.expanded != nullptr) << text::Utf16ToUtf8(c.relative);
        // "ok" marks the case whose long result is not spelled out in the table; for it the
        // acceptance alone is checked.
        if (ok && std::string(c.expanded) != "ok") {
            EXPECT_EQ(out, c.expanded);
        } else if (!ok) {
            EXPECT_EQ(out, "unchanged");
        }
    }
}

// An address ends at a space, a "<" or a double quote, and needs at least one character after the
// "//" to become a link. The scheme is matched in any case and the link repeats it as typed.
TEST(TreeComments, CommentsBecomeHtmlWithLinks) {
    const std::string kDo = text::ToCp932(u"ド");  // 0x83 0x68: its trail byte is an "h"
    struct Case {
        std::string comment;
        std::string html;
    } cases[] = {
        {"a\nb & <c>", "a<br>b &amp; &lt;c&gt;"},
        {"see http://x.jp/a?b=1<end",
         "see <a href=\"http://x.jp/a?b=1\" target=\"http://x.jp/a?b=1\">http://x.jp/a?b=1</a>&lt;end"},
        {"HTTPS://X.JP", "<a href=\"HTTPS://X.JP\" target=\"HTTPS://X.JP\">HTTPS://X.JP</a>"},
        {"hTtP://a b", "<a href=\"hTtP://a\" target=\"hTtP://a\">hTtP://a</a> b"},
        {"end http://", "end http://"},
        {"end https://", "end https://"},
        {"http://\"q", "http://\"q"},
        {"httpx://a", "httpx://a"},
        {"xhttp:/", "xhttp:/"},
        {kDo + "ttp://a", kDo + "ttp://a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CBookmarkFile::CommentToHtml(c.comment), c.html) << c.comment;
}

}  // namespace
}  // namespace vlnbookmark
