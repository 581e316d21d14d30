// The tool's bookmark files on real files of a scratch store: folder levels, safe names, the
// reader's codes and cuts, the writer's bytes and its never-replace rule, the position update.
#include "Programs/Components/VLNImport/data/BookmarkData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Programs/Components/VLNImport/data/tests/store_files.h"
#include "Programs/Components/VLNImport/data/tests/unprivileged.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using test_support::Sjis;
using test_support::WriteBytes;
using test_support::ReadBytes;
using test_support::Names;

// Plain ASCII, so these bytes are the same in CP932. It serves both as input for the reader and as
// the start of the bytes expected from the writer.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

// A bookmark file of the given body (UTF-8 XML inside the root's markup) in CP932.
std::string BookmarkFile(const std::u16string& body) {
    return kDeclaration + Sjis(u"<MapShortcut>" + body + u"</MapShortcut>");
}

// The root lies one level below the scratch folder, so paths beside and above it can be tried
// without leaving the scratch area. SetRoot points the engine there directly, and the user's real
// store is not involved.
class BookmarkDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        root_ = scratch_.Path("RegistPoint");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(root_, ec));
        data_.SetRoot(root_);
    }

    vln::testing::ScratchFolder scratch_{"importdata"};
    std::string root_;
    CBookmarkData data_;
};

// None of the folders below the root is created: the level follows from the path's text alone.
// Anything outside the root, and the empty path, gives -1.
TEST_F(BookmarkDataTest, FolderLevelCountsComponentsBelowTheRoot) {
    struct Case {
        std::string folder;
        int32_t level;
        bool accepted;
    };
    // Empty and "." components do not count, and ".." is resolved before the comparison, so a path
    // that leaves the root and comes back in is still level 1. The comparison goes by whole
    // components, or RegistPoint2 would pass as a folder inside RegistPoint.
    const std::vector<Case> cases = {
        {root_, 0, true},
        {root_ + "/", 0, true},
        {root_ + "/a", 1, true},
        {root_ + "/a/b/c/d", 4, true},
        {root_ + "/a/b/c/d/e", 5, false},
        {root_ + "/./a//b/", 2, true},
        {root_ + "/a/../b", 1, true},
        {root_ + "/..", -1, false},
        {root_ + "/../RegistPoint/a", 1, true},
        {root_ + "2", -1, false},           // a sibling sharing the root's prefix
        {root_ + "2/a", -1, false},
        {scratch_.Path("Other/a"), -1, false},
        {scratch_.path(), -1, false},       // above the root
        {"", -1, false},
    };
    for (const Case& c : cases) {
        const int32_t level = data_.GetFolderLevel(c.folder);
        EXPECT_EQ(level, c.level) << c.folder;
        // The level and the limit are separate: five levels down is still reported as 5, and only
        // IsAcceptedFolderLevel turns it down. Levels 0 to 4 are accepted.
        EXPECT_EQ(IsAcceptedFolderLevel(level), c.accepted) << c.folder;
    }
}

// The scratch environment has to stand before SetStoreRoot, which takes the user's data folder
// from it.
TEST(BookmarkStore, IsTheSharedRegistPointFolder) {
    vln::testing::ScratchUserEnv env{"importstore"};
    ASSERT_TRUE(env.ok());
    CBookmarkData data;
    ASSERT_TRUE(data.SetStoreRoot());
    EXPECT_EQ(data.Root(), env.data() + "/NVK Velora Common/RegistPoint");
    EXPECT_TRUE(vfs::IsDirectory(data.Root()));
}

// Works on CP932 text character by character: separators, wildcards and a tab each become "_",
// line ends vanish, and a "." is replaced only where it would be the first byte of the result.
TEST(MakeSafeName, KeepsTheNameOneFileOfItsFolder) {
    struct Case {
        std::string in;
        std::string out;
    };
    // In "../x" the first dot becomes "_", the second stays and the slash becomes "_", which gives
    // "_._x". The row of twelve special characters gives twelve underscores, one for each.
    const std::vector<Case> cases = {
        {".abc", "_abc"},
        {"../x", "_._x"},
        {"a/b", "a_b"},
        {"a.b", "a.b"},
        {"\\/:,;*?\"<>|\t", "____________"},
        {"a\r\nb", "ab"},
        {"\r\n.x", "_x"},  // the first byte written is never a "."
        {Sjis(u"ソ表"), Sjis(u"ソ表")},  // trail bytes 0x5C stay with their lead bytes
        {"\x81\x20x", "x"},              // a lead byte with a bad trail byte goes with it
        {"x\x81", "x"},
        {"\xB1\xB2", "\xB1\xB2"},        // single-byte katakana
    };
    for (const Case& c : cases) EXPECT_EQ(MakeSafeName(c.in), c.out) << c.in;
}

// The result is the UTF-8 name on disk. Unlike MakeSafeName, which drops a lead byte without its
// trail byte, this leaves a "_" in its place: "a\x81" gives "a_", not "a".
TEST(FileNameOf, TurnsWhatIsNoCp932IntoUnderscores) {
    EXPECT_EQ(FileNameOf(Sjis(u"東京駅")), "東京駅");
    EXPECT_EQ(FileNameOf("a\xFF" "b"), "a_b");
    EXPECT_EQ(FileNameOf("a\x81"), "a_");
    EXPECT_EQ(FileNameOf(".x/y"), "_x_y");
}

TEST_F(BookmarkDataTest, UnsafeNamesOfCsvFieldsStayInTheFolder) {
    const std::string sub = root_ + "/sub";
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(sub, ec));
    // The root moves one level down, so a name that climbed out with "../" would put its file into
    // root_, where the last check of this test would find it.
    data_.SetRoot(sub);
    for (std::string name : {"../x", "a/b", "..", "/etc/passwd"}) {
        BookmarkRecord record;
        ASSERT_EQ(data_.SetCsvField(name, CsvFieldKind::kName, &record), kCsvFieldTaken) << name;
        std::string written;
        ASSERT_TRUE(data_.WriteBookmark(record, nullptr, &written)) << name;
        // The last slash must be the one right after the folder: the whole name is a single entry
        // of it. For ".." that entry is "_." plus ".dat".
        EXPECT_EQ(written.rfind('/'), sub.size()) << written;
    }
    EXPECT_EQ(Names(sub), (std::vector<std::string>{"_..dat", "_._x.dat", "_etc_passwd.dat",
                                                    "a_b.dat"}));
    EXPECT_EQ(Names(root_), std::vector<std::string>{"sub"});
}

// The longitude tells the three bookmarks apart: reading N.dat back and finding 100 shows that the
// second and third write did not touch the first file.
TEST_F(BookmarkDataTest, SameNameGivesTheNextFreeNameAndNeverReplaces) {
    BookmarkRecord record;
    record.Name = "N";
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        record.Longitude = 100 + i;
        std::string path;
        ASSERT_TRUE(data_.WriteBookmark(record, nullptr, &path));
        written.push_back(path);
    }
    EXPECT_EQ(written, (std::vector<std::string>{root_ + "/N.dat", root_ + "/N(1).dat",
                                                 root_ + "/N(2).dat"}));
    // No temporary file is left behind, and the first file is still the first bookmark.
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"N(1).dat", "N(2).dat", "N.dat"}));
    BookmarkRecord back;
    ASSERT_EQ(data_.ReadBookmark("N.dat", &back), kBookmarkOk);
    EXPECT_EQ(back.Longitude, 100);

    // A given path that is taken also moves on to the next free name beside it.
    const std::string taken = root_ + "/P.dat";
    WriteBytes(taken, "kept");
    std::string path;
    // With a path given, the file's name comes from that path and not from the record, whose name
    // is still N. The path the file really got comes back through the last argument, so a caller
    // must use that one.
    ASSERT_TRUE(data_.WriteBookmark(record, &taken, &path));
    EXPECT_EQ(path, root_ + "/P(1).dat");
    EXPECT_EQ(ReadBytes(taken), "kept");
}

// The character takes two bytes in CP932 and three in UTF-8, so a name that fits the record can be
// too long for a directory entry. Only the file name is shortened; the Name element keeps all 120
// characters.
TEST_F(BookmarkDataTest, LongJapaneseNameIsCutForItsFileOnly) {
    BookmarkRecord record;
    record.Name = Sjis(std::u16string(120, u'東'));  // 240 bytes, 360 in UTF-8
    std::string written;
    ASSERT_TRUE(data_.WriteBookmark(record, nullptr, &written));
    // One past the root's length skips the slash.
    const std::string file = written.substr(root_.size() + 1);
    // 255 bytes for an entry, less room for "(nnnn)" and ".dat": 81 characters.
    EXPECT_EQ(file, text::Utf16ToUtf8(std::u16string(81, u'東')) + ".dat");
    BookmarkRecord back;
    ASSERT_EQ(data_.ReadBookmark(file, &back), kBookmarkOk);
    EXPECT_EQ(back.Name, record.Name);
    // The room for the suffix was set aside at the first write, so the second name keeps the same
    // 81 characters: 243 + 3 + 4 makes 250 bytes.
    ASSERT_TRUE(data_.WriteBookmark(record, nullptr, &written));
    EXPECT_EQ(written.substr(root_.size() + 1),
              text::Utf16ToUtf8(std::u16string(81, u'東')) + "(1).dat");
}

TEST_F(BookmarkDataTest, NameTooLongForAPathFailsInsteadOfReplacing) {
    // A folder whose path leaves room for the bare name but not for "(n)": the unique-name
    // search gives up with the bare name, which is taken.
    std::string folder = root_ + "/";
    // Pads the folder's path to exactly 250 bytes. "/N.dat" then makes 256, and "/N(1).dat" 259.
    folder += std::string(250 - folder.size(), 'f');
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(folder, ec)) << folder.size();
    const std::string existing = folder + "/N.dat";
    WriteBytes(existing, "old bookmark");
    data_.SetRoot(folder);
    BookmarkRecord record;
    record.Name = "N";
    // The search handing back a taken name must not lead to a replacement: the write fails with
    // its own error, and the old bytes are checked below.
    EXPECT_FALSE(data_.WriteBookmark(record, nullptr));
    EXPECT_EQ(data_.LastError(), static_cast<int>(std::errc::filename_too_long));
    EXPECT_EQ(ReadBytes(existing), "old bookmark");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"N.dat"});
}

// The writer does not create the missing folder; it fails and leaves the system's code in
// LastError.
TEST_F(BookmarkDataTest, WriteFailsInAMissingFolderWithItsError) {
    data_.SetRoot(root_ + "/missing");
    BookmarkRecord record;
    record.Name = "N";
    EXPECT_FALSE(data_.WriteBookmark(record, nullptr));
    EXPECT_EQ(data_.LastError(), static_cast<int>(std::errc::no_such_file_or_directory));
    record.Name.clear();
    // The root exists again, so only the empty name can be the reason for the second failure.
    data_.SetRoot(root_);
    EXPECT_FALSE(data_.WriteBookmark(record, nullptr));  // no name, no file
    EXPECT_TRUE(Names(root_).empty());
}

// Compares the file byte for byte, so the order of the elements, the white space and the form of
// empty elements are all fixed here. A change to any of them in the writer has to be made in this
// table too.
TEST_F(BookmarkDataTest, WriterBytesFollowTheElementList) {
    BookmarkRecord record;
    record.Name = Sjis(u"東京タワー");
    record.Longitude = 503314560;
    record.Latitude = 128755200;
    record.ScaleId = 7;
    record.Comment = Sjis(u"展望台 & <夜景>");
    record.Url = "http://example.invalid/";
    record.ImgCom3 = "c3";

    // Every element after a line feed and a tab, in this order, then the ten empty ones.
    const std::vector<std::pair<std::string, std::string>> elements = {
        {"Name", Sjis(u"東京タワー")},
        {"Icon", "Bookmark_Icon001.ico"},  // as the record holds it, no stored-name mapping
        {"Yomi", ""}, {"Address", ""},
        {"Longitude", "503314560"}, {"Latitude", "128755200"}, {"ScaleId", "7"},
        {"GenreCode", ""}, {"PhoneNo", ""}, {"FaxNo", ""}, {"SvTime", ""}, {"Holiday", ""},
        {"Zipcode", ""}, {"ParkFlag", ""}, {"Park", ""}, {"Url", "http://example.invalid/"},
        {"Summary", ""}, {"Comment", Sjis(u"展望台 &amp; &lt;夜景&gt;")}, {"Eval", ""},
        {"ExpFlag", ""}, {"Img1", ""}, {"ImgCom1", ""}, {"Img2", ""}, {"ImgCom2", ""},
        {"Img3", ""}, {"ImgCom3", "c3"},
        {"Accuracy", ""}, {"KindCode", ""}, {"Text", ""}, {"Mail", ""}, {"LineName", ""},
        {"LineYomi", ""}, {"FileId", ""}, {"Child", ""}, {"Mimi", ""}, {"GipCollection", ""},
    };
    std::string expected = std::string(kDeclaration) + "<MapShortcut>";
    for (const auto& [name, value] : elements) {
        expected += "\n\t";
        // An empty value is written as a single self-closing tag. The values in the table are
        // already escaped as they must stand in the file, so nothing is escaped here.
        expected += value.empty() ? "<" + name + "/>" : "<" + name + ">" + value + "</" + name + ">";
    }
    expected += "\n</MapShortcut>\n";
    // Beside the root, not in it, so that the expected bytes do not become a bookmark of the
    // store.
    const std::string path = scratch_.Path("expected.dat");
    WriteBytes(path, expected);

    std::string written;
    ASSERT_TRUE(data_.WriteBookmark(record, nullptr, &written));
    EXPECT_EQ(written, root_ + "/" + "東京タワー.dat");
    EXPECT_EQ(ReadBytes(written), ReadBytes(path));

    BookmarkRecord back;
    ASSERT_EQ(data_.ReadBookmark("東京タワー.dat", &back), kBookmarkOk);
    // The whole record comes back equal, so reading also undoes the escaping of "&", "<" and ">"
    // in the comment.
    EXPECT_EQ(back, record);
    EXPECT_TRUE(CBookmarkData::IsValidBookmarkFile(written));
}

// Each of the element cases lacks just one required element, so the code can name only that one.
TEST_F(BookmarkDataTest, ReaderCodes) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"broken", "<MapShortcut><Name>", kNotXml},
        {"other-root", std::string(kDeclaration) + "<Other><Longitude>1</Longitude></Other>",
         kNoMapShortcut},
        {"no-longitude", BookmarkFile(u"<Latitude>1</Latitude><ScaleId>1</ScaleId>"), kNoLongitude},
        {"no-latitude", BookmarkFile(u"<Longitude>1</Longitude><ScaleId>1</ScaleId>"), kNoLatitude},
        {"no-scale", BookmarkFile(u"<Longitude>1</Longitude><Latitude>1</Latitude>"), kNoScaleId},
        {"ok", BookmarkFile(u"<Longitude>1</Longitude><Latitude>2</Latitude><ScaleId>3</ScaleId>"),
         kBookmarkOk},
    };
    for (const Case& c : cases) {
        WriteBytes(root_ + "/" + c.name + ".dat", c.bytes);
        BookmarkRecord record;
        EXPECT_EQ(data_.ReadBookmark(std::string(c.name) + ".dat", &record), c.code) << c.name;
        // No case has a Name element, and the file's name is filled in even when the read fails,
        // so a caller can still say which bookmark was at fault.
        EXPECT_EQ(record.Name, c.name);
    }
    BookmarkRecord record;
    // A file that is not there gives the same code as one that is no XML.
    EXPECT_EQ(data_.ReadBookmark("missing.dat", &record), kNotXml);
    // A link in the store is not followed.
    ASSERT_EQ(symlink((root_ + "/ok.dat").c_str(), (root_ + "/link.dat").c_str()), 0);
    EXPECT_EQ(data_.ReadBookmark("link.dat", &record), kNotXml);
    EXPECT_FALSE(CBookmarkData::IsValidBookmarkFile(root_ + "/link.dat"));
    // Valid needs Name, Longitude and Latitude, not ScaleId.
    EXPECT_FALSE(CBookmarkData::IsValidBookmarkFile(root_ + "/ok.dat"));
    WriteBytes(root_ + "/valid.dat",
               BookmarkFile(u"<Name>v</Name><Longitude>1</Longitude><Latitude>2</Latitude>"));
    EXPECT_TRUE(CBookmarkData::IsValidBookmarkFile(root_ + "/valid.dat"));
}

TEST_F(BookmarkDataTest, ReaderCutsNameAndCommentAndSkipsOtherLongTexts) {
    const std::u16string numbers = u"<Longitude>1</Longitude><Latitude>2</Latitude><ScaleId>4</ScaleId>";
    // 150 double-byte characters are 300 bytes: 255 would split the 128th.
    const std::u16string name(150, u'あ');
    // The single-byte "x" puts the double-byte characters at odd offsets. The cut leaves 1 + 2 *
    // 999 = 1999 bytes, as one more character would end at 2001.
    const std::u16string comment = u"x" + std::u16string(1000, u'い');  // 2001 bytes
    WriteBytes(root_ + "/long.dat",
               BookmarkFile(numbers + u"<Name>" + name + u"</Name><Yomi>" +
                            std::u16string(141, u'y') + u"</Yomi><Address>" +
                            std::u16string(104, u'a') + u"</Address><Comment>" + comment +
                            u"</Comment><Icon>" + std::u16string(256, u'i') + u"</Icon>"));
    BookmarkRecord record;
    // Set beforehand to show that a text too long for its field leaves the caller's value as it
    // was, instead of cutting or clearing it.
    record.Yomi = "earlier";
    ASSERT_EQ(data_.ReadBookmark("long.dat", &record), kBookmarkOk);
    EXPECT_EQ(record.Name, Sjis(std::u16string(127, u'あ')));
    EXPECT_EQ(record.Comment, Sjis(u"x" + std::u16string(999, u'い')));
    EXPECT_EQ(record.Yomi, "earlier");  // 141 bytes do not fit: skipped
    EXPECT_EQ(record.Address, std::string(104, 'a'));
    // 256 bytes are too many for the icon, which is skipped like Yomi, so the record still has its
    // default.
    EXPECT_EQ(record.Icon, kDefaultIcon);
    EXPECT_EQ(record.ScaleId, 4);

    WriteBytes(root_ + "/ascii.dat",
               BookmarkFile(numbers + u"<Name>" + std::u16string(300, u'n') + u"</Name>"));
    ASSERT_EQ(data_.ReadBookmark("ascii.dat", &record), kBookmarkOk);
    EXPECT_EQ(record.Name, std::string(255, 'n'));

    // Without a Name element the file's own name is the name.
    WriteBytes(root_ + "/" + "駅前.dat", BookmarkFile(numbers));
    // The file name is UTF-8 on disk while the record's name is CP932, so the fallback has to
    // convert it.
    ASSERT_EQ(data_.ReadBookmark("駅前.dat", &record), kBookmarkOk);
    EXPECT_EQ(record.Name, Sjis(u"駅前"));
}

TEST_F(BookmarkDataTest, PositionUpdateRewritesOnlyThePosition) {
    BookmarkRecord record;
    record.Name = "Shown";
    record.Comment = "keep me";
    record.Longitude = 1;
    record.Latitude = 2;
    ASSERT_TRUE(data_.WriteBookmark(record, nullptr));
    // The file's own name differs from the stored one.
    std::error_code ec;
    // With the two names apart, the update must find the bookmark by its file name and must leave
    // the stored name "Shown" alone.
    ASSERT_TRUE(vfs::Move(root_ + "/Shown.dat", root_ + "/file.dat", ec));

    BookmarkRecord moved = record;
    moved.Longitude = 503314560;
    moved.Latitude = 128755200;
    moved.ScaleId = 9;
    // Only longitude, latitude and scale may be taken from the record passed in; this text would
    // show up in the file if more were.
    moved.Comment = "not written";
    // Takes the name without ".dat", while ReadBookmark wants it with the extension.
    EXPECT_EQ(data_.UpdateBookmarkPosition("file", moved), kBookmarkOk);
    BookmarkRecord back;
    ASSERT_EQ(data_.ReadBookmark("file.dat", &back), kBookmarkOk);
    BookmarkRecord expected = record;
    expected.Longitude = 503314560;
    expected.Latitude = 128755200;
    expected.ScaleId = 9;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(Names(root_), std::vector<std::string>{"file.dat"});

    // The update reads the file before it writes, so the reader's codes come back unchanged and no
    // file appears under the missing name.
    EXPECT_EQ(data_.UpdateBookmarkPosition("missing", moved), kNotXml);
    WriteBytes(root_ + "/bad.dat", BookmarkFile(u"<Longitude>1</Longitude><Latitude>1</Latitude>"));
    EXPECT_EQ(data_.UpdateBookmarkPosition("bad", moved), kNoScaleId);

    // A file that cannot be replaced (read-only, whoever runs the test) stays whole.
    const std::string before = ReadBytes(root_ + "/file.dat");
    ASSERT_EQ(chmod((root_ + "/file.dat").c_str(), 0444), 0);
    // A new value, so that a write that went through would change the bytes compared below.
    moved.Longitude = 7;
    // kNotSaved tells a failed write from the reader's codes; the system's reason for it is in
    // LastError.
    EXPECT_EQ(data_.UpdateBookmarkPosition("file", moved), kNotSaved);
    EXPECT_NE(data_.LastError(), 0);
    EXPECT_EQ(ReadBytes(root_ + "/file.dat"), before);
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"bad.dat", "file.dat"}));

    // A store folder the user may not write to: the same, as an unprivileged user.
    ASSERT_EQ(chmod((root_ + "/file.dat").c_str(), 0644), 0);
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0555), 0);
    // The code leaves the lambda negated, and the check below negates kNotSaved to match; the two
    // have to change together.
    const int code = test_support::RunUnprivileged(
        [&] { return -data_.UpdateBookmarkPosition("file", moved); });
    // Restored before the checks, since the scratch folder's files cannot be removed from a folder
    // without write permission.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    EXPECT_EQ(code, -kNotSaved);
    EXPECT_EQ(ReadBytes(root_ + "/file.dat"), before);
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"bad.dat", "file.dat"}));
}

}  // namespace
}  // namespace vlnimport
