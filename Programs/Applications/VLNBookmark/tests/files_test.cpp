// Bookmark files on real folders: the reader and its icons, the editors, the new-file writer,
// transfer files and the staged icon folder.
#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNBookmark/tests/icon_fixture.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

namespace stdfs = std::filesystem;

// Each test writes bookmark or transfer files with chosen contents into a scratch folder, calls
// one reader, editor or writer, and checks both the values returned and the bytes left on disk.
// The fixture fills an icon folder first, because reading a bookmark also decides which icon is
// shown and falls back to a default when the named file is absent or unusable. The bookmark
// readers, editors and writers return 1 or 0, while the transfer readers and the icon check return
// 0 for success and a negative code for a failure. The last test looks at the staged icon folder
// instead of scratch files.
void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Reads the raw bytes, so that tests can see the encoding, the element order and whether a refused
// file was left unchanged.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bookmark file of the current form with the given children (CP932 bytes).
std::string Bookmark(const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut>" + children +
           "</MapShortcut>\n";
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        icons_ = scratch_.Path("DispIcon");
        stdfs::create_directories(icons_);
        const std::string icon = testing::MakeIcon(32, 200, 30, 30);
        // Icon001 is the default that unusable names fall back to, and Icon031 is what the stored
        // name Bookmark_Icon305s.bmp stands for. Icons of other table rows are left out on
        // purpose, so that a missing one can be tested.
        Write(icons_ + "/Bookmark_Icon001.ico", icon);
        Write(icons_ + "/Bookmark_Icon031.ico", icon);
        Write(icons_ + "/my.ico", testing::MakeIcon(16, 0, 0, 200));
        // The file exists and begins like a bitmap but can't be read as an icon, which separates
        // the check for existence from the check of the content.
        Write(icons_ + "/my.bmp", "BM not an icon");
        // The tree needs its icon folder before a test makes a reader from it.
        tree_.SetIconFolder(icons_);
    }
    std::string P(const std::string& rel) const { return scratch_.Path(rel); }

    vln::testing::ScratchFolder scratch_{"bmfiles"};
    std::string icons_;
    CBookmarkFile tree_;
};

TEST_F(FilesTest, ReaderTakesTheFileNameAndReadsScalesAndIcons) {
    struct Case {
        const char* children;
        // Index 0 of the scale table is 781. An index that is no number, lies past the table or is
        // missing gives 6250, the scale of index 3.
        int32_t realScale;
        const char* icon;  // the entry's icon file name
    } cases[] = {
        {"<Longitude>1</Longitude><Latitude>2</Latitude><ScaleId>0</ScaleId>", 781,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><ScaleId>x</ScaleId>", 6250,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><ScaleId>20</ScaleId>", 6250,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude>", 6250, "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>Bookmark_Icon305s.bmp</Icon>", 6250,
         "Bookmark_Icon031.ico"},
        // Its row's icon is missing from the icon folder.
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>Bookmark_Icon002s.bmp</Icon>", 6250,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>my.ico</Icon>", 6250, "my.ico"},
        // Only valid icon files are drawn.
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>my.bmp</Icon>", 6250,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>../DispIcon/my.ico</Icon>", 6250,
         "Bookmark_Icon001.ico"},
        {"<Longitude>1</Longitude><Latitude>2</Latitude><Icon>.my.ico</Icon>", 6250,
         "Bookmark_Icon001.ico"},
    };
    for (const Case& c : cases) {
        const std::string path = P("東京駅.dat");
        // The Name element differs from the file name on purpose: the title must come from the
        // file, since users can rename it. The same file is overwritten for each case.
        Write(path, Bookmark(std::string("<Name>Other</Name>") + c.children +
                             "<Comment>a\nb</Comment>"));
        // The reader fills this entry, and its values are then fetched by property name.
        com::DispPtr entry;
        ASSERT_TRUE(ReadBookmarkItem(icons_, path, entry)) << c.children;
        int32_t type = 0, lon = 0, lat = 0, scale = 0;
        std::u16string title, icon, comment;
        entry.GetI4(u"Type", &type);
        entry.GetI4(u"Longitude", &lon);
        entry.GetI4(u"Latitude", &lat);
        entry.GetI4(u"RealScale", &scale);
        entry.GetStr(u"Title", &title);
        entry.GetStr(u"Icon", &icon);
        entry.GetStr(u"Comment", &comment);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(title, u"東京駅");
        EXPECT_EQ(lon, 1);
        EXPECT_EQ(lat, 2);
        EXPECT_EQ(scale, c.realScale) << c.children;
        // The entry holds the full path, so the expected file name is joined to the icon folder. A
        // name with a folder part or a leading dot gives the default, even where
        // ../DispIcon/my.ico would lead to a real icon.
        EXPECT_EQ(text::Utf16ToUtf8(icon), icons_ + "/" + c.icon) << c.children;
        // The line break inside the comment survives the reading.
        EXPECT_EQ(comment, u"a\nb");
    }
}

TEST_F(FilesTest, ReaderRefusesBrokenFilesAndLinks) {
    Write(P("nolat.dat"), Bookmark("<Longitude>1</Longitude>"));
    Write(P("broken.dat"), "<MapShortcut><Longitude>");
    Write(P("other.dat"), "<?xml version=\"1.0\"?><Other><Longitude>1</Longitude></Other>");
    Write(P("real.dat"), Bookmark("<Longitude>1</Longitude><Latitude>2</Latitude>"));
    // The link points to a bookmark that reads well on its own, so its refusal can only come from
    // its being a link.
    ASSERT_EQ(symlink(P("real.dat").c_str(), P("link.dat").c_str()), 0);
    core::CMapShortcutRecord record;
    // In turn: an element missing, markup cut off, another root element, a link, and no file at
    // all. Each gives 0.
    for (const char* name : {"nolat.dat", "broken.dat", "other.dat", "link.dat", "missing.dat"})
        EXPECT_EQ(ReadBookmarkFile(P(name), icons_, &record), 0) << name;
    EXPECT_EQ(ReadBookmarkFile(P("real.dat"), icons_, &record), 1);

    // A listing through the bookmark reader leaves the broken ones out.
    com::Ptr<core::CContainer> list;
    ASSERT_EQ(tree_.LoadList(scratch_.path(), BookmarkItemReader(tree_), list), 1);
    LONG count = 0;
    list->GetCount(&count);
    EXPECT_EQ(count, 2);  // the folder DispIcon and "real"
}

TEST_F(FilesTest, EditorsKeepTheRestAndAppendWhatIsMissing) {
    const std::string path = P("renamed.dat");
    // The name in the file is out of date, an unknown element is present, and both Icon and
    // Comment are missing. This covers replacing, keeping and appending in one edit.
    Write(path, Bookmark("<Name>old</Name><Yomi>" + text::ToCp932(u"よみ") + "</Yomi><Longitude>1</Longitude>"
                         "<Latitude>2</Latitude><ScaleId>0</ScaleId><Extra>kept</Extra>"));
    ASSERT_EQ(EditBookmarkFile(path, u"Bookmark_Icon031.ico", u"新しい\nコメント"), 1);
    core::CMapShortcutRecord record;
    ASSERT_TRUE(core::ReadMapShortcut(&record, path));
    // The editor stores the icon under its old table name and not under the .ico name it was
    // given, so the value differs from the argument.
    EXPECT_EQ(record.Icon, u"Bookmark_Icon305s.bmp");
    EXPECT_EQ(record.Comment, u"新しい\nコメント");
    EXPECT_EQ(record.Yomi, u"よみ");
    // Editing the icon and comment must leave the scale alone: index 0 still reads as 781.
    EXPECT_EQ(record.RealScale, 781);
    const std::string saved = ReadText(path);
    // Saving also brings the Name element in line with the file name.
    EXPECT_NE(saved.find("<Name>renamed</Name>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<Extra>kept</Extra>"), std::string::npos) << saved;
    // The comment came last, after every element that was there.
    EXPECT_LT(saved.find("<Extra>"), saved.find("<Comment>")) << saved;
    EXPECT_NE(saved.find("Shift_JIS"), std::string::npos);

    // Longitude, latitude and scale come first and the path last. Negative positions are allowed.
    ASSERT_EQ(EditBookmarkPos(-5, 7, 12345, path), 1);
    ASSERT_TRUE(core::ReadMapShortcut(&record, path));
    EXPECT_EQ(record.Longitude, -5);
    EXPECT_EQ(record.Latitude, 7);
    EXPECT_EQ(record.RealScale, 6250);  // a scale not in the table is stored as index 3
    ASSERT_EQ(EditBookmarkPos(0, 0, 1562, path), 1);
    ASSERT_TRUE(core::ReadMapShortcut(&record, path));
    // 1562 is in the scale table and so comes back exactly, unlike 12345 above.
    EXPECT_EQ(record.RealScale, 1562);

    Write(P("noroot.dat"), "<?xml version=\"1.0\"?><Other/>");
    // Without the expected root element nothing is written: the result is 0 and the file keeps its
    // bytes.
    EXPECT_EQ(EditBookmarkFile(P("noroot.dat"), u"", u""), 0);
    EXPECT_EQ(ReadText(P("noroot.dat")), "<?xml version=\"1.0\"?><Other/>");
    EXPECT_EQ(EditBookmarkPos(1, 1, 6250, P("missing.dat")), 0);
    // An edit never creates a file, so a bookmark deleted in the meantime doesn't return half
    // filled.
    EXPECT_FALSE(stdfs::exists(P("missing.dat")));
}

TEST_F(FilesTest, NewBookmarksNeverReplaceAFile) {
    core::CMapShortcutRecord record;
    record.Name = u"ignored";
    record.Icon = u"Bookmark_Icon031.ico";
    record.Longitude = 100;
    record.Latitude = 200;
    record.RealScale = 25000;
    record.Comment = u"c";
    ASSERT_EQ(WriteBookmark(P("new.dat"), record), 1);
    core::CMapShortcutRecord read;
    ASSERT_EQ(ReadBookmarkFile(P("new.dat"), icons_, &read), 1);
    EXPECT_EQ(read.Icon, u"Bookmark_Icon031.ico");
    EXPECT_EQ(read.Longitude, 100);
    EXPECT_EQ(read.RealScale, 25000);
    // The name comes from the path new.dat, and the one in the record is dropped.
    EXPECT_EQ(read.Name, u"new");

    Write(P("taken.dat"), "mine");
    // A taken path is refused and its content stays, so the caller must pick a free name first.
    EXPECT_EQ(WriteBookmark(P("taken.dat"), record), 0);
    EXPECT_EQ(ReadText(P("taken.dat")), "mine");
    EXPECT_EQ(WriteBookmark(P("nofolder/x.dat"), record), 0);
    // Nothing but the two bookmarks and the icon folder is left behind.
    std::vector<std::string> names;
    // Listing the whole folder would also reveal temporary files left by the refused writes.
    for (const auto& e : stdfs::directory_iterator(scratch_.path()))
        names.push_back(e.path().filename());
    // Directory order isn't defined, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DispIcon", "new.dat", "taken.dat"}));
}

TEST_F(FilesTest, TransferFiles) {
    // Builds a transfer file whose first instruction has a selectable target, since the reader
    // accepts llt there as well as xml.
    auto transfer = [](const std::string& children, const char* pi = "xml") {
        return std::string("<?") + pi + " version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapTransport>" +
               children + "</MapTransport>";
    };
    const std::string good = "<Name>Billtown</Name><Longitude>503000</Longitude>"
                             "<Latitude>128000</Latitude><RealScale>6250</RealScale>"
                             "<Icon>Bookmark_Icon031.ico</Icon><Comment>c</Comment>";
    TransferBookmark out;
    EXPECT_EQ(ReadTransferData(transfer(good, "llt"), &out), 0);
    EXPECT_EQ(out.name, u"Billtown");  // only the leading instruction's target is rewritten
    EXPECT_EQ(out.longitude, 503000);
    EXPECT_EQ(out.latitude, 128000);
    EXPECT_EQ(out.realScale, 6250);
    EXPECT_EQ(out.icon, u"Bookmark_Icon031.ico");
    EXPECT_EQ(out.comment, u"c");
    EXPECT_EQ(ReadTransferData(transfer(good), &out), 0);

    const std::string pos = "<Longitude>1</Longitude><Latitude>2</Latitude><RealScale>3</RealScale>";
    // The code tells which value was refused: -12 the name, -13 the icon, -14 the scale and -15
    // the position. In the case with 99999999999 the longitude is a number but doesn't fit in 32
    // bits.
    struct Case {
        std::string children;
        int expected;
    } cases[] = {
        {"<Name>a</Name>" + pos + "<Icon>i.ico</Icon>", 0},
        {"<Name>a</Name>" + pos, -13},
        {"<Name>a</Name>" + pos + "<Icon>../i.ico</Icon>", -13},
        {"<Name>a</Name>" + pos + "<Icon>.i.ico</Icon>", -13},
        {pos + "<Icon>i.ico</Icon>", -12},
        {"<Name>a/b</Name>" + pos + "<Icon>i.ico</Icon>", -12},
        {"<Name>..</Name>" + pos + "<Icon>i.ico</Icon>", -12},
        {"<Name>a</Name><Longitude>1</Longitude><Latitude>N35</Latitude><RealScale>3</RealScale>"
         "<Icon>i.ico</Icon>", -15},
        {"<Name>a</Name><Longitude>99999999999</Longitude><Latitude>1</Latitude>"
         "<RealScale>3</RealScale><Icon>i.ico</Icon>", -15},
        {"<Name>a</Name><Longitude>1</Longitude><Latitude>2</Latitude><RealScale>x</RealScale>"
         "<Icon>i.ico</Icon>", -14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadTransferData(transfer(c.children), &out), c.expected) << c.children;
    // Empty input and unclosed markup give -1, apart from the codes for single values.
    EXPECT_EQ(ReadTransferData("", &out), -1);
    EXPECT_EQ(ReadTransferData("<MapTransport>", &out), -1);

    // The comment is cut at 2000 bytes without splitting a character.
    std::u16string longComment(1001, u'あ');
    const std::string markup = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MapTransport><Name>a</Name>" +
                               pos + "<Icon>i.ico</Icon><Comment>" +
                               text::Utf16ToUtf8(u"x" + longComment) + "</Comment></MapTransport>";
    ASSERT_EQ(ReadTransferData(markup, &out), 0);
    // The limit counts CP932 bytes although this file is UTF-8: x takes 1 byte and 999 characters
    // take 1998, in all 1999. One more would make 2001.
    EXPECT_EQ(out.comment, u"x" + std::u16string(999, u'あ'));

    Write(P("t.xml"), transfer(good, "llt"));
    EXPECT_EQ(ReadTransferFile(P("t.xml"), &out), 0);
    // Spaces after the root element are legal, so the size alone is why this otherwise good file
    // is refused.
    Write(P("big.xml"), transfer(good) + std::string(kMaxBookmarkFileBytes, ' '));
    EXPECT_EQ(ReadTransferFile(P("big.xml"), &out), -1);
    EXPECT_EQ(ReadTransferFile(P("missing.xml"), &out), -1);
}

TEST_F(FilesTest, IconChecksAndStoredNames) {
    EXPECT_EQ(CheckIconFile(icons_ + "/my.ico"), 0);
    EXPECT_EQ(CheckIconFile(icons_ + "/my.bmp"), -1);
    EXPECT_EQ(CheckIconFile(icons_ + "/missing.ico"), -1);
    // An empty stored name, and a name whose file is gone, give the default icon.
    EXPECT_EQ(IconNameFromStored(u"", icons_), u"Bookmark_Icon001.ico");
    EXPECT_EQ(IconNameFromStored(u"Bookmark_Icon001s.bmp", icons_), u"Bookmark_Icon001.ico");
    EXPECT_EQ(IconNameFromStored(u"Bookmark_Icon305s.bmp", icons_), u"Bookmark_Icon031.ico");
    // Only the file's existence counts here. The check above refuses my.bmp as an icon, yet its
    // name is returned unchanged.
    EXPECT_EQ(IconNameFromStored(u"my.bmp", icons_), u"my.bmp");
    EXPECT_EQ(IconNameFromStored(u"gone.ico", icons_), u"Bookmark_Icon001.ico");
}

TEST_F(FilesTest, StoredIconNamesOutsideTheIconFolderReadAsTheDefault) {
    // Hidden names, both kinds of path separator and the two dot names are covered, because a
    // stored name is later joined to the icon folder.
    for (const char* icon : {".hidden.bmp", "../x.bmp", "a/b.bmp", "a\\b.bmp", "..", "."}) {
        Write(P("i.dat"), Bookmark(std::string("<Longitude>1</Longitude><Latitude>2</Latitude><Icon>") +
                                   icon + "</Icon>"));
        core::CMapShortcutRecord record;
        ASSERT_TRUE(core::ReadMapShortcut(&record, P("i.dat")));
        // The record holds the default under its old stored name; the .ico name appears only after
        // a later conversion.
        EXPECT_EQ(record.Icon, u"Bookmark_Icon001s.bmp") << icon;
    }
}

TEST(StagedIcons, EveryRowOfTheIconTableHasAValidIcon) {
    const std::string folder = std::string(VLN_STAGE_DIR) + "/Plugins/Bookmark/DispIcon";
    size_t files = 0;
    for (const auto& e : stdfs::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(CheckIconFile(e.path()), 0) << e.path();
    }
    // The exact count notices an icon added to or lost from the stage, which the check of each
    // file alone would miss.
    EXPECT_EQ(files, 35u);
    // Goes from the table to the folder: each listed icon must exist there and still give a name
    // after being turned into its stored form and back.
    for (std::u16string_view icon : core::BookmarkIconFiles()) {
        EXPECT_EQ(IconNameFromStored(core::ConvertOldBookmarkIcon(icon), folder).empty(), false);
        EXPECT_TRUE(stdfs::exists(folder + "/" + text::Utf16ToUtf8(icon)))
            << text::Utf16ToUtf8(icon);
    }
}

}  // namespace
}  // namespace vlnbookmark
