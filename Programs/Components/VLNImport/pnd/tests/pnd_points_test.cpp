// PND point files both ways and the car navigation's point line, on real files: bookmark files
// written by the test's own writer, lines compared byte for byte, bookmarks read back through
// the tool's bookmark reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/pnd/PndEngines.h"
#include "Programs/Components/VLNImport/pnd/PndFiles.h"
#include "Programs/Components/VLNImport/pnd/tests/pnd_fixtures.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/xml/dom.h"

namespace vlnimport::pnd {
namespace {

using testing::BookmarkXml;
using testing::Elements;
using testing::Names;
using testing::ReadBytes;
using testing::Sjis;
using testing::WriteBytes;

// Keeps the sources in "store" or at the top of the scratch folder and the results in "out", so a
// listing of "out" shows exactly what the conversions left behind.
class PndPoints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(In("store"), ec));
        ASSERT_TRUE(vfs::CreateDirectories(In("out"), ec));
    }
    std::string In(const std::string& name) { return scratch_.path() + "/" + name; }
    // Adds ".dat" to the name and returns the full path, ready to be passed to an export.
    std::string Bookmark(const std::string& file, const Elements& elements) {
        const std::string path = In("store/" + file + ".dat");
        WriteBytes(path, BookmarkXml(elements));
        return path;
    }
    std::string Line(const std::string& file, const std::string& bytes) {
        const std::string path = In(file);
        WriteBytes(path, bytes);
        return path;
    }
    // The root is fixed to "out" and only the last part of the path is used, so this works just
    // for files directly in that folder.
    BookmarkRecord ReadBack(const std::string& path) {
        CBookmarkData data;
        data.SetRoot(In("out"));
        BookmarkRecord record;
        EXPECT_EQ(data.ReadBookmark(path.substr(path.rfind('/') + 1), &record), 0) << path;
        return record;
    }
    // The texts of the MapShortcut children named, "<none>" for a missing one.
    static std::vector<std::string> Extras(const std::string& path) {
        // Reads the file as plain XML instead of through the bookmark reader. The values come back
        // in the order PointLat, PointLon, RoadType, PoiFlag, which the expected lists have to
        // follow.
        xml::Document doc;
        EXPECT_TRUE(doc.LoadBytes(ReadBytes(path)));
        std::vector<std::string> out;
        for (const char16_t* name : {u"/MapShortcut/PointLat", u"/MapShortcut/PointLon",
                                     u"/MapShortcut/RoadType", u"/MapShortcut/PoiFlag"}) {
            const xml::Node node = doc.AsNode().SelectSingleNode(name);
            out.push_back(node ? text::Utf16ToUtf8(node.Text()) : "<none>");
        }
        return out;
    }

    vln::testing::ScratchFolder scratch_{"pnd-points"};
};

// Every text rule has something to work on here: a comma in the name, a genre code longer than its
// prefix, and a comment with a comma, a real line feed and a literal backslash followed by n.
const Elements kTower = {
    {"Name", Sjis(u"東京,タワー")}, {"Icon", "Bookmark_Icon003.ico"},
    {"Yomi", Sjis(u"トウキョウタワー")}, {"Longitude", "50312345"}, {"Latitude", "12812345"},
    {"ScaleId", "5"}, {"GenreCode", "VL0901"}, {"Comment", Sjis(u"展望台,入口\n地下\\n")},
    {"PointLat", "12800000"}, {"PointLon", "50300000"}, {"RoadType", "1"}, {"PoiFlag", "2"},
};

TEST_F(PndPoints, BookmarksBecomeOneLineEachWithEscapedTexts) {
    const std::string tower = Bookmark("tower", kTower);
    // The comma of the name is removed, not escaped, while the comment keeps its own as an escape.
    // "VL0901" gives category 3, the literal backslash is doubled, and Icon and ScaleId do not
    // appear.
    const std::string line = Sjis(u"東京タワー") + ",3,12812345,50312345,12800000,50300000,1,2," +
                             Sjis(u"展望台\\c入口\\n地下\\\\n") + ",\r\n";
    ASSERT_EQ(ExportPndPoint(tower, In("out/tower.txt")), 0);
    EXPECT_EQ(ReadBytes(In("out/tower.txt")), line);

    // The car navigation's line has the reading after the name.
    ASSERT_EQ(ExportNaviPoint(tower, In("out/navi.txt")), 0);
    // The comment has no "<", so the reading is the Yomi. It is all katakana, with the long mark
    // 0x815B at its end, and therefore passes KeepKatakana whole.
    EXPECT_EQ(ReadBytes(In("out/navi.txt")),
              Sjis(u"東京タワー,トウキョウタワー") + ",3,12812345,50312345,12800000,50300000,1,2," +
                  Sjis(u"展望台\\c入口\\n地下\\\\n") + ",\r\n");

    // Without extras the point's own position stands for the road access point; road type and
    // POI flag are "0"; a name of 21 double-byte characters keeps its first 20.
    std::u16string longName(21, u'東');
    // The name takes 42 bytes and is cut to 40. There is no GenreCode, which gives category 7, and
    // the RoadType "12" has two characters, which gives "0".
    const std::string plain = Bookmark("plain", {{"Name", Sjis(longName)}, {"Longitude", "500"},
                                                 {"Latitude", "-128"}, {"ScaleId", "3"},
                                                 {"RoadType", "12"}});
    ASSERT_EQ(ExportPndPoint(plain, In("out/plain.txt")), 0);
    EXPECT_EQ(ReadBytes(In("out/plain.txt")),
              Sjis(longName.substr(0, 20)) + ",7,-128,500,-128,500,0,0,,\r\n");
}

// Covers a zero position, an empty name, a missing ScaleId and files that are no bookmark at all.
// Both exports have to fail without leaving even a partial file.
TEST_F(PndPoints, BookmarksThatCannotBeExportedLeaveNothing) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"latitude 0", BookmarkXml({{"Name", "a"}, {"Longitude", "5"}, {"Latitude", "0"},
                                    {"ScaleId", "3"}})},
        {"empty name", BookmarkXml({{"Name", ""}, {"Longitude", "5"}, {"Latitude", "5"},
                                    {"ScaleId", "3"}})},
        {"no ScaleId", BookmarkXml({{"Name", "a"}, {"Longitude", "5"}, {"Latitude", "5"}})},
        {"not XML", "Name,5,5"},
        {"other root", testing::Document("Route", testing::Children({{"Name", "a"}}))},
    };
    // The cases share one source and one destination name, so a leftover of one case would show up
    // in the listing of the next as well.
    for (const Case& c : cases) {
        const std::string path = In("store/bad.dat");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(ExportPndPoint(path, In("out/bad.txt")), 1) << c.what;
        EXPECT_EQ(ExportNaviPoint(path, In("out/bad.txt")), 1) << c.what;
        EXPECT_TRUE(Names(In("out")).empty()) << c.what;
    }
    // A file that took the name meanwhile is never replaced.
    const std::string tower = Bookmark("tower", kTower);
    // The existing file is checked for its content too: a failed export must neither overwrite nor
    // delete it.
    WriteBytes(In("out/taken.txt"), "mine");
    EXPECT_EQ(ExportPndPoint(tower, In("out/taken.txt")), 1);
    EXPECT_EQ(ReadBytes(In("out/taken.txt")), "mine");
    EXPECT_EQ(Names(In("out")), std::vector<std::string>{"taken.txt"});
}

TEST_F(PndPoints, LinesBecomeBookmarksWithTheirExtras) {
    const std::string source =
        Line("in.txt", Sjis(u"東京タワー") + ",3,12812345,50312345,12800000,50300000,1,1," +
                           Sjis(u"展望台\\c入口\\n地下\\\\n") + ",\r\n");
    ASSERT_EQ(ImportPndPoint(source, In("out/tower.dat")), 0);
    const BookmarkRecord record = ReadBack(In("out/tower.dat"));
    EXPECT_EQ(record.Name, Sjis(u"東京タワー"));
    EXPECT_EQ(record.Latitude, 12812345);
    EXPECT_EQ(record.Longitude, 50312345);
    // Only the category travels in the line: 3 comes back as the bare prefix "VL09", without any
    // further characters the genre code once had.
    EXPECT_EQ(record.GenreCode, "VL09");
    EXPECT_EQ(record.Comment, Sjis(u"展望台,入口\n地下\\n"));
    // The line has no field for the icon, the scale or the park and exp flags, so these are values
    // the import fills in by itself.
    EXPECT_EQ(record.Icon, "Bookmark_Icon001s.bmp");
    EXPECT_EQ(record.ScaleId, 3);
    EXPECT_EQ(record.ParkFlag, "0");
    EXPECT_EQ(record.ExpFlag, "0");
    EXPECT_EQ(Extras(In("out/tower.dat")),
              (std::vector<std::string>{"12800000", "50300000", "1", "1"}));

    // Categories other than one digit give VLFF; flags of two characters give "0".
    struct Case {
        const char* category;
        const char* genre;
    } categories[] = {{"12", "VLFF"}, {"x", "VLFF"}, {"", "VLFF"}, {"8", "VLFF"}, {"0", "VL00"},
                      {"5", "VL01"}};
    // The remaining fields stay the same: position 10, 20, a road access point of 0, 0, a road
    // type of two characters and an empty POI flag. All four extras therefore read "0".
    for (const Case& c : categories) {
        const std::string in =
            Line("c.txt", std::string("n,") + c.category + ",10,20,0,0,12,,x,\r\n");
        const std::string out = In("out/c.dat");
        ASSERT_EQ(ImportPndPoint(in, out), 0) << c.category;
        // "8" is a single digit but lies outside 0 to 7, so CategoryToGenre answers "VLFF" for it
        // as well.
        EXPECT_EQ(ReadBack(out).GenreCode, c.genre) << c.category;
        EXPECT_EQ(Extras(out), (std::vector<std::string>{"0", "0", "0", "0"}));
        std::error_code ec;
        // Every case writes the same c.dat, so it is cleared before the next import.
        vfs::RemoveFile(out, ec);
    }
}

TEST_F(PndPoints, LinesThatCannotBeImportedLeaveNothing) {
    // Each line breaks one rule. The sixth name decodes to a comma, a slash and a colon, which are
    // all removed from names, so it ends up as empty as the fifth.
    const char* lines[] = {
        "n,1,10,20,10,20,0,0,comment\r\n",      // eight commas
        "n,1,0,20,10,20,0,0,c,\r\n",            // latitude 0
        "n,1,10,x,10,20,0,0,c,\r\n",            // longitude no number
        "n,1,1234567890123456,20,0,0,0,0,c,\r\n",  // 16 digits: 0, not a wrapped number
        ",1,10,20,10,20,0,0,c,\r\n",            // no name
        "\\c/:,1,10,20,10,20,0,0,c,\r\n",       // nothing of the name left
        "",
    };
    for (const char* line : lines) {
        EXPECT_EQ(ImportPndPoint(Line("bad.txt", line), In("out/bad.dat")), 1) << line;
        // Checked after each line, so a file left behind is reported together with the line that
        // caused it.
        EXPECT_TRUE(Names(In("out")).empty()) << line;
    }
    // A file far larger than a line is not read.
    EXPECT_EQ(ImportPndPoint(Line("big.txt", "n,1,10,20,10,20,0,0,c," + std::string(1 << 20, ' ')),
                             In("out/big.dat")),
              1);
    // A source that does not exist fails like a bad line, and the listing below shows that no
    // destination was created for it.
    EXPECT_EQ(ImportPndPoint(In("missing.txt"), In("out/m.dat")), 1);
    EXPECT_TRUE(Names(In("out")).empty());
}

// Exports a bookmark and imports the line again, so that an error in either direction, or a
// disagreement between the two, shows up as a difference.
TEST_F(PndPoints, BookmarksComeBackFromTheirPndLines) {
    // Mixes real line breaks with literal backslash sequences, which must not be confused after
    // decoding. The characters ソ and 表 have the trail byte 0x5C, so a byte-wise escape would
    // damage them, and the last character is a lone backslash.
    const std::string comment = Sjis(u"一,二\n三\r\n\\n\\\\c ソ表,") + "\\";
    const std::string source = Bookmark(
        "round", {{"Name", Sjis(u"ソ表ソ")}, {"Longitude", "-5"}, {"Latitude", "7"},
                  {"ScaleId", "9"}, {"GenreCode", "VL0A12"}, {"Comment", comment},
                  {"PointLat", "-9"}, {"PointLon", "11"}, {"RoadType", "2"}, {"PoiFlag", "1"}});
    // The line goes to the top of the scratch folder, not to "out", which holds just the bookmark
    // read back.
    ASSERT_EQ(ExportPndPoint(source, In("round.txt")), 0);
    ASSERT_EQ(ImportPndPoint(In("round.txt"), In("out/round.dat")), 0);
    const BookmarkRecord back = ReadBack(In("out/round.dat"));
    // The name also has 0x5C as a trail byte; removing backslashes from names must not tear these
    // characters apart.
    EXPECT_EQ(back.Name, Sjis(u"ソ表ソ"));
    EXPECT_EQ(back.Longitude, -5);
    EXPECT_EQ(back.Latitude, 7);
    // "VL0A12" becomes category 4 and returns as "VL0A". The ScaleId of 9 is not compared, because
    // the line does not carry it.
    EXPECT_EQ(back.GenreCode, "VL0A");
    EXPECT_EQ(back.Comment, comment);
    EXPECT_EQ(Extras(In("out/round.dat")), (std::vector<std::string>{"-9", "11", "2", "1"}));
}

// Waits until the engine's run has counted files files, then for its worker.
void WaitForFiles(CEngineState& engine, int files) {
    // Polls for at most 2000 times 10 ms, about 20 seconds. When the time runs out the loop just
    // ends, and the caller's checks of the counters report the failure.
    for (int i = 0; i < 2000; ++i) {
        const Counters c = engine.counters();
        // Failed and conditional files count as well, so a run with a bad source still finishes
        // the wait.
        if (c.converted + c.failed + c.conditional >= files) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    engine.Shutdown();
}

// The export engine writes below "veloradata/POI" of the chosen folder, one file per bookmark.
TEST_F(PndPoints, TheExportEngineWritesBelowTheDevicesPoiFolder) {
    Bookmark("tower", kTower);
    // A longitude of 0 is no valid position, so this bookmark is the one failure counted below.
    Bookmark("zero", {{"Name", "z"}, {"Longitude", "0"}, {"Latitude", "1"}, {"ScaleId", "3"}});
    CNVNSpotExport engine;
    engine.SetSource(In("store"), {"tower.dat", "zero.dat"});
    engine.Start(In("out"));
    // The engine works on its own thread, so counters and folders are looked at only after it has
    // been waited for.
    WaitForFiles(engine, 2);
    EXPECT_EQ(engine.counters().converted, 1);
    EXPECT_EQ(engine.counters().failed, 1);
    // The test creates only "out"; the two folders below it come from the engine. The failed
    // bookmark leaves no file there.
    EXPECT_EQ(Names(In("out/veloradata/POI")), std::vector<std::string>{"tower.txt"});

    CNVNGDSpotExport navi;
    navi.SetSource(In("store"), {"tower.dat"});
    navi.Start(In("out"));
    WaitForFiles(navi, 1);
    EXPECT_EQ(navi.counters().converted, 1);
    // The car navigation's export writes straight into the chosen folder, without the
    // "veloradata/POI" part.
    EXPECT_TRUE(vfs::Exists(In("out/tower.txt")));
}

}  // namespace
}  // namespace vlnimport::pnd
