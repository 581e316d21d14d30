/*
 * Checks the reading and writing of bookmark files in the current .dat form and the older .llx
 * form, and the short reader that takes only the position. The fixture gives the tests a scratch
 * folder and helpers that handle files as raw bytes. A record is written and compared byte for
 * byte with a fixed text, then read back; hand-made documents cover missing, odd and broken input.
 * Scale and icon are stored differently from how a record holds them, so much of the file pins
 * those conversions. The bookmark's name is taken from the file name, which is why the choice of
 * path matters.
 */
#include "core/MapShortcut.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/xml/dom.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// CP932 bytes of the Japanese texts the tests use, spelled out so that the writer's encoding is
// checked against known codes.
constexpr char kNameSjis[] = "\x87\x40\x87\x8A\x93\x8C\x8B\x9E\x89\x77";  // ①㈱東京駅
// とうきょうえき, seven characters of two bytes each.
constexpr char kYomiSjis[] = "\x82\xC6\x82\xA4\x82\xAB\x82\xE5\x82\xA4\x82\xA6\x82\xAB";
constexpr char kAddressSjis[] =  // 東京都千代田区丸の内１丁目
    "\x93\x8C\x8B\x9E\x93\x73\x90\xE7\x91\xE3\x93\x63\x8B\xE6\x8A\xDB\x82\xCC\x93\xE0\x82\x50"
    "\x92\x9A\x96\xDA";
// The CR is stored as &#13; and the LF as it is. An XML parser turns a raw CR LF into a single LF,
// so the character reference is what lets the CR survive reading.
constexpr char kCommentSjis[] =  // 改札口① CR LF 待ち合わせ～
    "\x89\xFC\x8E\x44\x8C\xFB\x87\x40&#13;\n\x91\xD2\x82\xBF\x8D\x87\x82\xED\x82\xB9\x81\x60";

class MapShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When this fails, gtest skips the test body, so no test runs with an empty root_ and
        // writes to paths outside the scratch folder.
        ASSERT_TRUE(scratch_.ok());
        root_ = scratch_.path();
    }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    static std::string ReadBytes(const std::string& path) {
        // Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an
        // empty string, the same as an empty file, so comparisons here are made against contents
        // that are not empty.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        // Replaces the whole content of an existing file, so cases can reuse one path without
        // leftovers from a longer earlier file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A Shift_JIS document with the declaration and the given body.
    static void WriteSjisDocument(const std::string& path, std::u16string_view body) {
        // The body is converted to the encoding that the declaration names. Writing it as UTF-8
        // would make the Japanese cases test wrong decoding instead of the reader's rules.
        WriteBytes(path, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n" + text::ToCp932(body));
    }

    vln::testing::ScratchFolder scratch_{"mapshortcut"};
    std::string root_;
};

// A bookmark with every text filled, Japanese texts among them.
core::CMapShortcutRecord FullRecord() {
    core::CMapShortcutRecord r;
    r.Name = u"①㈱東京駅";
    // An old icon name on purpose: the writer stores it as Bookmark_Icon005s.bmp, so the record
    // that is read back differs from this one in its icon.
    r.Icon = u"Bookmark_Icon005.ico";
    r.Yomi = u"とうきょうえき";
    r.Address = u"東京都千代田区丸の内１丁目";
    r.Longitude = 503854080;
    // Negative, so that the sign is covered in both directions.
    r.Latitude = -128553984;
    // The file holds no RealScale in the current form; 1600000 is stored as ScaleId 11 and has to
    // come back from that number.
    r.RealScale = 1600000;
    r.GenreCode = u"0101";
    r.PhoneNo = u"03-1234-5678";
    r.FaxNo = u"03-1234-5679";
    r.SvTime = u"9:00-18:00";
    r.Holiday = u"Sun";
    r.Zipcode = u"100-0005";
    r.ParkFlag = u"1";
    r.Park = u"P";
    // Contains & and < and >, which must be escaped in the file and come back unchanged.
    r.Url = u"http://example.invalid/?a=1&b=<2>";
    r.Summary = u"C:\\maps\\x";
    r.Comment = u"改札口①\r\n待ち合わせ～";
    r.Eval = u"5";
    r.ExpFlag = u"0";
    r.Img1 = u"a.jpg";
    r.ImgCom1 = u"c1";
    r.Img2 = u"b.jpg";
    r.ImgCom2 = u"c2";
    r.Img3 = u"c.jpg";
    r.ImgCom3 = u"c3";
    return r;
}

// clang-format off
const std::string kFullRecordBytes =
    std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut>\n") +
    "\t<Name>" + kNameSjis + "</Name>\n" +
    "\t<Icon>Bookmark_Icon005s.bmp</Icon>\n"
    "\t<Yomi>" + kYomiSjis + "</Yomi>\n" +
    "\t<Address>" + kAddressSjis + "</Address>\n" +
    "\t<Longitude>503854080</Longitude>\n"
    "\t<Latitude>-128553984</Latitude>\n"
    "\t<ScaleId>11</ScaleId>\n"
    "\t<GenreCode>0101</GenreCode>\n"
    "\t<PhoneNo>03-1234-5678</PhoneNo>\n"
    "\t<FaxNo>03-1234-5679</FaxNo>\n"
    "\t<SvTime>9:00-18:00</SvTime>\n"
    "\t<Holiday>Sun</Holiday>\n"
    "\t<Zipcode>100-0005</Zipcode>\n"
    "\t<ParkFlag>1</ParkFlag>\n"
    "\t<Park>P</Park>\n"
    "\t<Url>http://example.invalid/?a=1&amp;b=&lt;2&gt;</Url>\n"
    "\t<Summary>C:\\maps\\x</Summary>\n"
    "\t<Comment>" + kCommentSjis + "</Comment>\n" +
    "\t<Eval>5</Eval>\n"
    "\t<ExpFlag>0</ExpFlag>\n"
    "\t<Img1>a.jpg</Img1>\n"
    "\t<ImgCom1>c1</ImgCom1>\n"
    "\t<Img2>b.jpg</Img2>\n"
    "\t<ImgCom2>c2</ImgCom2>\n"
    "\t<Img3>c.jpg</Img3>\n"
    "\t<ImgCom3>c3</ImgCom3>\n"
    "</MapShortcut>\n";
// clang-format on

const std::string kNewRecordBytes =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut>\n"
    "\t<Name/>\n\t<Icon>Bookmark_Icon001s.bmp</Icon>\n\t<Yomi/>\n\t<Address/>\n"
    "\t<Longitude>0</Longitude>\n\t<Latitude>0</Latitude>\n\t<ScaleId>3</ScaleId>\n"
    "\t<GenreCode/>\n\t<PhoneNo/>\n\t<FaxNo/>\n\t<SvTime/>\n\t<Holiday/>\n\t<Zipcode/>\n"
    "\t<ParkFlag/>\n\t<Park/>\n\t<Url/>\n\t<Summary/>\n\t<Comment/>\n\t<Eval/>\n\t<ExpFlag/>\n"
    "\t<Img1/>\n\t<ImgCom1/>\n\t<Img2/>\n\t<ImgCom2/>\n\t<Img3/>\n\t<ImgCom3/>\n"
    "</MapShortcut>\n";

// ---------------------------------------------------------------------------------------------
// Writer and reader of the current form
// ---------------------------------------------------------------------------------------------

TEST_F(MapShortcutTest, WritesTheCurrentFormAndReadsItBackByteForByte) {
    struct Case {
        const char* label;
        core::CMapShortcutRecord record;
        // Refers to the constants above, which outlive the table, so the long texts are not
        // copied.
        const std::string& expected;
    };
    const Case cases[] = {
        {"full", FullRecord(), kFullRecordBytes},
        {"new", core::CMapShortcutRecord(), kNewRecordBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The file is named after the bookmark, as the reader names bookmarks by their file.
        const std::string path = Path(text::Utf16ToUtf8(c.record.Name) + ".dat");
        // The new record has an empty Name, so its file is called just ".dat", and the reader must
        // turn that back into an empty name for the comparison to hold.
        ASSERT_TRUE(core::WriteMapShortcut(c.record, path));
        const std::string written = ReadBytes(path);
        EXPECT_EQ(written, c.expected);

        core::CMapShortcutRecord read;
        // Set beforehand so that the new record, whose <Yomi/> is empty, proves that the reader
        // clears old values and does not merely skip empty elements.
        read.Yomi = u"overwritten";
        ASSERT_TRUE(core::ReadMapShortcut(&read, path));
        core::CMapShortcutRecord want = c.record;
        want.Icon = core::ConvertOldBookmarkIcon(c.record.Icon);  // the stored name comes back
        EXPECT_EQ(read, want);

        // The second file has a different name, yet its bytes must be the same, so the Name
        // element comes from the record and not from the path. It also shows that writing an
        // already converted icon name does not change it again.
        const std::string again = Path("again.dat");
        ASSERT_TRUE(core::WriteMapShortcut(read, again));
        EXPECT_EQ(ReadBytes(again), written);
    }
}

TEST_F(MapShortcutTest, ScaleAndIconAreWrittenInTheirStoredForms) {
    struct Case {
        int32_t realScale;
        const char16_t* icon;
        const char16_t* scaleId;
        const char16_t* storedIcon;
    };
    // 6250 is stored as 3, and so are 5000 and 0, which have no number of their own. Icons go
    // through the same conversion as ConvertOldBookmarkIcon: an empty name gets the 001 picture, a
    // current name stays, and the lower-case name is kept as it is because the comparison is
    // case-sensitive. "1" and "001" are different old icons and lead to 201 and 001.
    const Case cases[] = {
        {1600000, u"Bookmark_Icon037.ico", u"11", u"Bookmark_Icon305s.bmp"},
        {5000, u"Bookmark_Icon305s.bmp", u"3", u"Bookmark_Icon305s.bmp"},
        {6250, u"", u"3", u"Bookmark_Icon001s.bmp"},
        {781, u"Bookmark_Icon00a.ico", u"0", u"Bookmark_Icon010s.bmp"},
        {6400000, u"bookmark_icon001.ico", u"13", u"bookmark_icon001.ico"},
        {0, u"Bookmark_Icon1.ico", u"3", u"Bookmark_Icon201s.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.realScale);
        core::CMapShortcutRecord r;
        r.RealScale = c.realScale;
        r.Icon = c.icon;
        const std::string path = Path("scale.dat");
        ASSERT_TRUE(core::WriteMapShortcut(r, path));
        xml::Document doc;
        // Parsed again rather than compared as bytes, so that a case depends on these two elements
        // only.
        ASSERT_TRUE(doc.LoadFile(path));
        EXPECT_EQ(doc.Root().SelectSingleNode(u"ScaleId").Text(), c.scaleId);
        EXPECT_EQ(doc.Root().SelectSingleNode(u"Icon").Text(), c.storedIcon);
    }
}

TEST_F(MapShortcutTest, IconTableMapsEveryOldIcon) {
    // Each current icon "Bookmark_Icon<id>s.bmp" with the old icons "Bookmark_Icon<old>.ico"
    // that stand for it.
    const struct {
        const char16_t* id;
        // Several old icons can share one current icon, so the conversion cannot be undone: after
        // 305 is stored, nothing tells which of its eight old icons it was.
        std::vector<std::u16string> olds;
    } groups[] = {
        {u"001", {u"001", u"020", u"021", u"2", u"3"}},
        {u"002", {u"002"}}, {u"003", {u"003"}}, {u"004", {u"004"}}, {u"005", {u"005"}},
        {u"006", {u"006"}}, {u"007", {u"007"}}, {u"008", {u"008"}}, {u"009", {u"009"}},
        {u"010", {u"00a"}}, {u"011", {u"00b"}}, {u"012", {u"040"}},
        {u"101", {u"010"}}, {u"102", {u"041"}}, {u"103", {u"042"}}, {u"104", {u"043"}},
        {u"201", {u"1"}},   {u"202", {u"044"}}, {u"203", {u"045"}},
        {u"301", {u"022"}}, {u"302", {u"023"}}, {u"303", {u"011"}}, {u"304", {u"046"}},
        {u"305", {u"031", u"030", u"032", u"033", u"034", u"035", u"036", u"037"}},
    };
    size_t mapped = 0;
    for (const auto& g : groups) {
        const std::u16string current = u"Bookmark_Icon" + std::u16string(g.id) + u"s.bmp";
        for (const std::u16string& old : g.olds) {
            const std::u16string name = u"Bookmark_Icon" + old + u".ico";
            EXPECT_EQ(core::ConvertOldBookmarkIcon(name), current) << text::Utf16ToUtf8(name);
            ++mapped;
        }
    }
    // Guards the table above against a lost row: 5 old icons for 001, 8 for 305 and 22 groups with
    // one each make 35.
    EXPECT_EQ(mapped, 35u);
    // Not in the table: empty, current names, near misses.
    const std::pair<const char16_t*, const char16_t*> others[] = {
        {u"", u"Bookmark_Icon001s.bmp"},
        {u"Bookmark_Icon101s.bmp", u"Bookmark_Icon101s.bmp"},
        {u"Bookmark_Icon038.ico", u"Bookmark_Icon038.ico"},
        {u"Bookmark_Icon001.ICO", u"Bookmark_Icon001.ICO"},
        {u"Bookmark_Icon001.ico ", u"Bookmark_Icon001.ico "},
    };
    // Only an empty name gets a default. Anything else that is not in the table passes through
    // unchanged, which is what makes a second conversion harmless. The last two entries show that
    // case and a trailing blank count.
    for (const auto& [old, current] : others) {
        EXPECT_EQ(core::ConvertOldBookmarkIcon(old), current) << text::Utf16ToUtf8(old);
    }
}

TEST_F(MapShortcutTest, WriteFailsWhenTheFileCannotBeSaved) {
    core::CMapShortcutRecord r = FullRecord();
    // The writer does not create missing folders; the check below makes sure that not even the
    // first one was made.
    EXPECT_FALSE(core::WriteMapShortcut(r, Path("missing/folder/a.dat")));
    EXPECT_FALSE(fs::exists(Path("missing")));

    // A folder already has the target's name. The write must fail and the folder must still be a
    // folder afterwards.
    fs::create_directory(Path("dir.dat"));
    EXPECT_FALSE(core::WriteMapShortcut(r, Path("dir.dat")));
    EXPECT_TRUE(fs::is_directory(Path("dir.dat")));

    // A read-only bookmark keeps its content.
    const std::string locked = Path("locked.dat");
    WriteBytes(locked, "old");
    // On POSIX systems, renaming a finished temporary file over the target needs rights on the
    // folder only and would replace a read-only file. A writer that saves that way has to look at
    // the file's own mode to pass here.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    EXPECT_FALSE(core::WriteMapShortcut(r, locked));
    EXPECT_EQ(ReadBytes(locked), "old");
    ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
    // With the write permission back, the same call succeeds, so the earlier failure came from the
    // file mode. The old content is replaced as a whole.
    EXPECT_TRUE(core::WriteMapShortcut(r, locked));
    EXPECT_EQ(ReadBytes(locked), kFullRecordBytes);
}

TEST_F(MapShortcutTest, ReaderOfTheCurrentFormAppliesItsRules) {
    struct Case {
        const char* label;
        const char16_t* body;
        bool ok;
        int32_t realScale;
        const char16_t* icon;
    };
    // Only the two coordinates and the MapShortcut root are required. ScaleId 0 gives 781 and 11
    // gives 1600000, with a leading blank allowed; a missing number, a text or a number beyond the
    // table such as 20 gives 6250. An icon name with folders in it is replaced by the default, so
    // a file cannot point outside the icon folder. In the failing rows the last two values are not
    // looked at.
    const Case cases[] = {
        {"scale 0",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<ScaleId>0</ScaleId></MapShortcut>",
         true, 781, u"Bookmark_Icon001s.bmp"},
        {"scale 11",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<ScaleId> 11</ScaleId><Icon>Bookmark_Icon305s.bmp</Icon></MapShortcut>",
         true, 1600000, u"Bookmark_Icon305s.bmp"},
        {"scale no number",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<ScaleId>x</ScaleId></MapShortcut>",
         true, 6250, u"Bookmark_Icon001s.bmp"},
        {"scale beyond table",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<ScaleId>20</ScaleId></MapShortcut>",
         true, 6250, u"Bookmark_Icon001s.bmp"},
        {"scale missing",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<Icon>../../etc/x.ico</Icon></MapShortcut>",
         true, 6250, u"Bookmark_Icon001s.bmp"},
        {"no longitude", u"<MapShortcut><Latitude>2</Latitude></MapShortcut>", false, 0, u""},
        {"no latitude", u"<MapShortcut><Longitude>1</Longitude></MapShortcut>", false, 0, u""},
        {"other root", u"<Bookmark><Longitude>1</Longitude><Latitude>2</Latitude></Bookmark>",
         false, 0, u""},
        {"not XML", u"<MapShortcut><Longitude>1</Longitude>", false, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Path("駅前.dat");
        WriteSjisDocument(path, c.body);
        core::CMapShortcutRecord r;
        // Has two uses: after a successful read it must be empty, since the file has no Comment,
        // and after a failed one it must still be there.
        r.Comment = u"before";
        ASSERT_EQ(core::ReadMapShortcut(&r, path), c.ok);
        if (!c.ok) {
            // The expected record is built from defaults plus the one preset text, so a reader
            // that fills some members and then fails on a later one is caught.
            EXPECT_EQ(r, [] {
                core::CMapShortcutRecord untouched;
                untouched.Comment = u"before";
                return untouched;
            }());
            continue;
        }
        // The documents have no Name element, so this text can only come from the file name
        // without its extension.
        EXPECT_EQ(r.Name, u"駅前");
        EXPECT_EQ(r.Longitude, 1);
        EXPECT_EQ(r.Latitude, 2);
        EXPECT_EQ(r.RealScale, c.realScale);
        EXPECT_EQ(r.Icon, c.icon);
        EXPECT_EQ(r.Comment, u"");
    }
    core::CMapShortcutRecord r;
    EXPECT_FALSE(core::ReadMapShortcut(&r, Path("absent.dat")));
}

// ---------------------------------------------------------------------------------------------
// Reader of the older form
// ---------------------------------------------------------------------------------------------

TEST_F(MapShortcutTest, OldBookmarkFillsItsSixMembersOnly) {
    struct Case {
        const char* label;
        const char* file;
        const char16_t* body;
        bool ok;
        core::CMapShortcutRecord expected;  // what the record holds afterwards
    };
    // Every case starts from this filled record. Yomi and Address have to stay in all cases, while
    // Comment must be emptied when a good file has none.
    core::CMapShortcutRecord start;
    start.Name = u"start";
    start.Yomi = u"よみ";
    start.Address = u"kept";
    start.Comment = u"old comment";
    start.Longitude = 7;

    // Copies start and applies only the listed changes, so a row names just the members that the
    // reader may touch.
    auto with = [&](auto change) {
        core::CMapShortcutRecord r = start;
        change(r);
        return r;
    };
    // Differences from the current form: RealScale is stored directly, with 6250 when it is
    // missing, and the icon keeps its old .ico name, with Bookmark_Icon001.ico as default. The
    // file's Name and Yomi are ignored. Numbers end at the first character that is no digit, so "
    // -123abc" gives -123.
    const Case cases[] = {
        {"every element", "東京駅.llx",
         u"<MapShortcut><Name>ignored</Name><Longitude> -123abc</Longitude>"
         u"<Latitude>+456</Latitude><RealScale>25000</RealScale>"
         u"<Icon>Bookmark_Icon037.ico</Icon><Comment>①㈱\nです</Comment>"
         u"<Yomi>ignored</Yomi></MapShortcut>",
         true, with([](core::CMapShortcutRecord& r) {
             r.Name = u"東京駅";
             r.Longitude = -123;
             r.Latitude = 456;
             r.RealScale = 25000;
             r.Icon = u"Bookmark_Icon037.ico";
             r.Comment = u"①㈱\nです";
         })},
        {"optional elements missing", "a.b.LLX",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude></MapShortcut>", true,
         with([](core::CMapShortcutRecord& r) {
             // Only the last extension is cut off, in upper or lower case, so "a.b.LLX" leaves
             // "a.b".
             r.Name = u"a.b";
             r.Longitude = 1;
             r.Latitude = 2;
             r.RealScale = 6250;
             r.Icon = u"Bookmark_Icon001.ico";
             r.Comment = u"";
         })},
        {"icon with folders", "p.llx",
         u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
         u"<Icon>..\\secret.ico</Icon></MapShortcut>",
         true, with([](core::CMapShortcutRecord& r) {
             r.Name = u"p";
             r.Longitude = 1;
             r.Latitude = 2;
             r.RealScale = 6250;
             // The backslash counts as a folder separator here although the tests run on a system
             // that uses the slash.
             r.Icon = u"Bookmark_Icon001.ico";
             r.Comment = u"";
         })},
        {"no longitude", "x.llx",
         u"<MapShortcut><Latitude>2</Latitude><RealScale>1</RealScale></MapShortcut>", false,
         start},
        {"no latitude", "x.llx", u"<MapShortcut><Longitude>1</Longitude></MapShortcut>", false,
         start},
        {"other root", "x.llx", u"<Spot><Longitude>1</Longitude><Latitude>2</Latitude></Spot>",
         false, start},
        {"not XML", "x.llx", u"MapShortcut", false, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Path(c.file);
        WriteSjisDocument(path, c.body);
        // A fresh copy for each case. For the failing files the expected record is start itself,
        // so not even the file name may have been put into Name.
        core::CMapShortcutRecord r = start;
        EXPECT_EQ(core::ReadOldBookmark(&r, path), c.ok);
        EXPECT_EQ(r, c.expected);
        fs::remove(path);
    }
    core::CMapShortcutRecord r = start;
    EXPECT_FALSE(core::ReadOldBookmark(&r, Path("absent.llx")));
    // A file that exists but has no content is refused like an absent one, and the record is
    // compared once after both calls.
    WriteBytes(Path("empty.llx"), "");
    EXPECT_FALSE(core::ReadOldBookmark(&r, Path("empty.llx")));
    EXPECT_EQ(r, start);
}

TEST_F(MapShortcutTest, LongOldCommentsGetCrLfAndAreCutWithoutSplittingACharacter) {
    // Each あ is one character but two CP932 bytes, which keeps the two limits apart: the length in
    // characters decides whether a comment is changed at all, and the length in bytes decides
    // where it is cut.
    const std::u16string a998(998, u'あ');
    struct Case {
        const char* label;
        std::u16string comment;
        std::u16string expected;
    };
    const Case cases[] = {
        // 1000 characters: taken as they are, LF line breaks included.
        {"1000", u"a\n" + a998, u"a\n" + a998},
        // 1001 characters: CR LF, and 2001 bytes cut back to 1999 (a double-byte character
        // does not fit the last byte).
        {"1001 cut", u"a\n" + a998 + u"あ", u"a\r\n" + a998},
        // 1001 characters: 2002 bytes with the CR, cut to exactly 2000.
        {"1001 cut to 2000", u"\n" + a998 + u"ああ", u"\r\n" + a998 + u"あ"},
        // 1001 characters that fit 2000 bytes after the CR is added.
        {"1001 fits", std::u16string(1000, u'x') + u"\n", std::u16string(1000, u'x') + u"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Path("long.llx");
        WriteSjisDocument(path,
                          u"<MapShortcut><Longitude>1</Longitude><Latitude>2</Latitude>"
                          u"<Comment>" +
                              c.comment + u"</Comment></MapShortcut>");
        core::CMapShortcutRecord r;
        ASSERT_TRUE(core::ReadOldBookmark(&r, path));
        EXPECT_EQ(r.Comment, c.expected);
        // Holds for the untouched case too: 1000 characters of at most two bytes each cannot pass
        // 2000 bytes. The first row has 2 + 998 * 2 = 1998.
        EXPECT_LE(text::ToCp932(r.Comment).size(), 2000u);
    }
}

TEST_F(MapShortcutTest, OldBookmarkConvertsIntoTheCurrentForm) {
    const std::string old = Path("Station.llx");
    WriteSjisDocument(old,
                      u"<MapShortcut><Longitude>503854080</Longitude>"
                      u"<Latitude>128553984</Latitude><Icon>Bookmark_Icon042.ico</Icon>"
                      u"</MapShortcut>");
    core::CMapShortcutRecord r;
    // The record goes straight from the old reader to the new writer, with no step between them,
    // so the writer has to do the conversion of icon and scale.
    ASSERT_TRUE(core::ReadOldBookmark(&r, old));
    const std::string dat = Path("Station.dat");
    ASSERT_TRUE(core::WriteMapShortcut(r, dat));
    const std::string bytes = ReadBytes(dat);
    // The name is taken from Station.llx, and old icon 042 becomes 103. Searching for neighbouring
    // lines as one text checks their order too.
    EXPECT_NE(bytes.find("\t<Name>Station</Name>\n\t<Icon>Bookmark_Icon103s.bmp</Icon>\n"),
              std::string::npos);
    // The old file has no RealScale, so the reader supplies 6250, which the writer stores as
    // ScaleId 3.
    EXPECT_NE(bytes.find("\t<Longitude>503854080</Longitude>\n\t<Latitude>128553984</Latitude>"
                         "\n\t<ScaleId>3</ScaleId>\n"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Position of a file given to the program
// ---------------------------------------------------------------------------------------------

TEST_F(MapShortcutTest, PositionReaderConvertsLeadingDigits) {
    struct Case {
        // An empty text still writes the three elements, so an element without content and an
        // absent element are two separate cases, though both must give 0.
        std::optional<std::u16string> text;  // nullopt: the elements are missing
        int32_t value;
    };
    // Leading white space is skipped, then one sign and the ASCII digits up to the first other
    // character are used. "12 34" gives 12, and "+-1" gives 0 because no digit follows the first
    // sign. Values out of range stop at the nearest limit instead of wrapping: 2147483648 gives
    // 2147483647.
    const Case cases[] = {
        {u"123", 123},
        {u"  +45", 45},
        {u"-67x", -67},
        {u"\t\n89", 89},
        {u"12 34", 12},
        {u"", 0},
        {std::nullopt, 0},
        {u"abc", 0},
        {u"+-1", 0},
        {u"１２３", 0},  // full-width digits are no digits
        {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX},
        {u"99999999999999999999", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? text::Utf16ToUtf8(*c.text) : "(missing)");
        std::u16string body = u"<MapShortcut>";
        if (c.text) {
            for (const char16_t* name : {u"Longitude", u"Latitude", u"RealScale"}) {
                // The same text goes into all three elements, so one row checks that the rule is
                // equal for each of them.
                body += std::u16string(u"<") + name + u">" + *c.text + u"</" + name + u">";
            }
        }
        body += u"</MapShortcut>";
        const std::string path = Path("position.llx");
        WriteSjisDocument(path, body);
        // Preset to 7, a value that no row expects, so a zero must have been written by the
        // reader.
        int32_t lon = 7, lat = 7, scale = 7;
        // Missing elements are no failure here; the call succeeds with zeros. The full readers
        // differ, as they refuse a bookmark without longitude or latitude.
        ASSERT_TRUE(core::ReadMapShortcutPosition(path, &lon, &lat, &scale));
        EXPECT_EQ(lon, c.value);
        EXPECT_EQ(lat, c.value);
        EXPECT_EQ(scale, c.value);
    }
}

TEST_F(MapShortcutTest, PositionReaderRefusesFilesThatAreNoBookmark) {
    WriteSjisDocument(Path("other.llx"),
                      u"<Spot><Longitude>1</Longitude><Latitude>2</Latitude></Spot>");
    // The root element is never closed, so the value inside must not be used although it could be
    // read.
    WriteBytes(Path("broken.llx"), "<MapShortcut><Longitude>1</Longitude>");
    for (const char* name : {"other.llx", "broken.llx", "absent.llx"}) {
        SCOPED_TRACE(name);
        int32_t lon = 7, lat = 7, scale = 7;
        EXPECT_FALSE(core::ReadMapShortcutPosition(Path(name), &lon, &lat, &scale));
        // The outputs are set to zero on failure as well, unlike the full readers, which leave the
        // record as it was.
        EXPECT_EQ(lon, 0);
        EXPECT_EQ(lat, 0);
        EXPECT_EQ(scale, 0);
    }

    // A bookmark of the current form has a position but no RealScale.
    core::CMapShortcutRecord r = FullRecord();
    ASSERT_TRUE(core::WriteMapShortcut(r, Path("current.dat")));
    int32_t lon = 7, lat = 7, scale = 7;
    ASSERT_TRUE(core::ReadMapShortcutPosition(Path("current.dat"), &lon, &lat, &scale));
    EXPECT_EQ(lon, 503854080);
    EXPECT_EQ(lat, -128553984);
    // The file holds ScaleId 11, but this reader does not translate it into a scale. A caller has
    // to take 0 as "no scale given".
    EXPECT_EQ(scale, 0);
}

}  // namespace
