// QUILLON's my-spot and my-route files through the import: scales and icons, what a my-spot
// file becomes as a bookmark, the search for my-route files (never through a link), and both
// engines' runs over real files on the real bases. Fixtures are written here from the files'
// form.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/quillon/QuillonEngines.h"
#include "Programs/Components/VLNImport/quillon/QuillonImport.h"
#include "Programs/Components/VLNImport/quillon/RouteData.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"
#include "Programs/Components/VLNImport/quillon/tests/quillon_test_files.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using quillontest::Sjis;
// The count is of repeats, not bytes: あ takes two bytes in CP932, so Repeat("あ", 70) becomes 140
// bytes once converted. The size cases below depend on that difference.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A my-spot file: MapShortcut with the given children (UTF-8 texts), in CP932.
using Children = std::vector<std::pair<std::string, std::string>>;
// Values go in unescaped, so a caller must pass text that is already valid inside an XML element.
// The children keep the given order. The conversion runs over the finished document, which makes
// its bytes agree with the Shift_JIS declaration.
std::string SpotFile(const Children& children) {
    std::string body = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<MapShortcut>\r\n";
    for (const auto& [name, value] : children) body += "\t<" + name + ">" + value + "</" + name + ">\r\n";
    return Sjis(body + "</MapShortcut>\r\n");
}

// A my-route file with a start, a goal and the given setting words.
std::string RouteFile(const std::string& start, const std::string& goal,
                      const std::string& words) {
    // Only name and longitude vary; the latitude is fixed at a nonzero value. A caller that wants
    // a route the reader refuses leaves the name out, which makes the point invalid.
    auto point = [](const char* tag, const std::string& name, int lon) {
        return std::string("<") + tag + "><Name>" + name + "</Name><Longitude>" +
               std::to_string(lon) + "</Longitude><Latitude>128304000</Latitude></" + tag + ">";
    };
    return Sjis("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Route>" +
                point("Start", start, 503193600) + point("Goal", goal, 502700000) + "<Setting>" +
                words + "</Setting></Route>");
}

// The path must contain a slash, because the part before the last one is created as the parent
// folder. A failed ASSERT here leaves only this helper, so the calling test carries on and fails
// later at its own checks.
void Put(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const size_t slash = path.rfind('/');
    ASSERT_TRUE(vfs::CreateDirectories(path.substr(0, slash), ec)) << ec.message();
    ASSERT_TRUE(vfs::WriteFileAtomic(path, bytes, ec)) << ec.message();
}

using quillontest::Names;

// The engines with their run's wait open to the test.
template <class Engine>
class Waiting : public Engine {
public:
    using Engine::WaitForRun;
};

TEST(RealScaleToScaleId, MapsEachDenominatorToTheFirstBoundItDoesNotExceed) {
    // Neighbours such as 1171 and 1172 pin the bounds as inclusive: the first still gives 0, the
    // second gives 1. A scale of 25000 lies above 18750 and not above 37500, so it gives 5. Id 3
    // comes from three separate ranges: anything up to 780 including negatives, its own band from
    // 4688 to 9375, and anything above 6400000.
    const std::pair<int32_t, int32_t> rows[] = {
        {-5, 3},          {0, 3},           {700, 3},         {780, 3},         {781, 0},
        {1171, 0},        {1172, 1},        {2343, 1},        {2344, 2},        {4687, 2},
        {4688, 3},        {6250, 3},        {9375, 3},        {9376, 4},        {18750, 4},
        {25000, 5},       {37500, 5},       {75000, 6},       {150000, 7},      {300000, 8},
        {600000, 9},      {1200000, 10},    {2400000, 11},    {4800000, 12},    {4800001, 13},
        {6400000, 13},    {6400001, 3},     {7000000, 3},
    };
    for (const auto& [scale, id] : rows) EXPECT_EQ(RealScaleToScaleId(scale), id) << scale;
}

TEST(ConvertIconName, MapsTheThirtyFiveOldIconsAndKeepsOthers) {
    // The bitmap's number can't be computed from the icon's: 00a becomes 010s, while 010 becomes
    // 101s. Several icons also share one bitmap, for example 030 to 037 all give 305s, so the
    // mapping can't be reversed.
    const std::pair<const char*, const char*> rows[] = {
        {"Bookmark_Icon001.ico", "Bookmark_Icon001s.bmp"}, {"Bookmark_Icon002.ico", "Bookmark_Icon002s.bmp"},
        {"Bookmark_Icon003.ico", "Bookmark_Icon003s.bmp"}, {"Bookmark_Icon004.ico", "Bookmark_Icon004s.bmp"},
        {"Bookmark_Icon005.ico", "Bookmark_Icon005s.bmp"}, {"Bookmark_Icon006.ico", "Bookmark_Icon006s.bmp"},
        {"Bookmark_Icon007.ico", "Bookmark_Icon007s.bmp"}, {"Bookmark_Icon008.ico", "Bookmark_Icon008s.bmp"},
        {"Bookmark_Icon009.ico", "Bookmark_Icon009s.bmp"}, {"Bookmark_Icon00a.ico", "Bookmark_Icon010s.bmp"},
        {"Bookmark_Icon00b.ico", "Bookmark_Icon011s.bmp"}, {"Bookmark_Icon040.ico", "Bookmark_Icon012s.bmp"},
        {"Bookmark_Icon010.ico", "Bookmark_Icon101s.bmp"}, {"Bookmark_Icon041.ico", "Bookmark_Icon102s.bmp"},
        {"Bookmark_Icon042.ico", "Bookmark_Icon103s.bmp"}, {"Bookmark_Icon043.ico", "Bookmark_Icon104s.bmp"},
        {"Bookmark_Icon1.ico", "Bookmark_Icon201s.bmp"},   {"Bookmark_Icon044.ico", "Bookmark_Icon202s.bmp"},
        {"Bookmark_Icon045.ico", "Bookmark_Icon203s.bmp"}, {"Bookmark_Icon022.ico", "Bookmark_Icon301s.bmp"},
        {"Bookmark_Icon023.ico", "Bookmark_Icon302s.bmp"}, {"Bookmark_Icon011.ico", "Bookmark_Icon303s.bmp"},
        {"Bookmark_Icon046.ico", "Bookmark_Icon304s.bmp"}, {"Bookmark_Icon031.ico", "Bookmark_Icon305s.bmp"},
        {"Bookmark_Icon020.ico", "Bookmark_Icon001s.bmp"}, {"Bookmark_Icon021.ico", "Bookmark_Icon001s.bmp"},
        {"Bookmark_Icon030.ico", "Bookmark_Icon305s.bmp"}, {"Bookmark_Icon032.ico", "Bookmark_Icon305s.bmp"},
        {"Bookmark_Icon033.ico", "Bookmark_Icon305s.bmp"}, {"Bookmark_Icon034.ico", "Bookmark_Icon305s.bmp"},
        {"Bookmark_Icon035.ico", "Bookmark_Icon305s.bmp"}, {"Bookmark_Icon036.ico", "Bookmark_Icon305s.bmp"},
        {"Bookmark_Icon037.ico", "Bookmark_Icon305s.bmp"}, {"Bookmark_Icon2.ico", "Bookmark_Icon001s.bmp"},
        {"Bookmark_Icon3.ico", "Bookmark_Icon001s.bmp"},
        // Not in the table: kept, compared exactly.
        {"", "Bookmark_Icon001s.bmp"},
        {"Bookmark_Icon099.ico", "Bookmark_Icon099.ico"},
        {"bookmark_icon00a.ico", "bookmark_icon00a.ico"},
        {"Bookmark_Icon305s.bmp", "Bookmark_Icon305s.bmp"},
    };
    for (const auto& [icon, bitmap] : rows) EXPECT_EQ(ConvertIconName(icon), bitmap) << icon;
}

class QuillonSpotTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to a path below
    // a scratch folder that could not be made.
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    vln::testing::ScratchFolder scratch_{"import-quillon"};
};

TEST_F(QuillonSpotTest, ReadsASpotAsABookmarkWithItsCuts) {
    BookmarkRecord full;
    // The name comes from the file name 東京タワー.qmp. The row also has a Name child with the text
    // "other", which must not win.
    full.Name = Sjis("東京タワー");
    full.Longitude = 503193600;
    full.Latitude = -128304000;
    // RealScale 25000 falls in the band that ends at 37500, hence 5.
    full.ScaleId = 5;
    full.Icon = "Bookmark_Icon010s.bmp";
    // The file has a bare line feed between the two lines; the bookmark holds a carriage return
    // and a line feed.
    full.Comment = Sjis("一行目\r\n二行目");
    // The file gives 71 characters, 142 bytes in CP932, and 70 of them are kept, 140 bytes.
    full.Yomi = Sjis(Repeat("あ", 70));
    // The input is 103 letters and one double-byte character, 105 bytes. The character does not
    // fit and is dropped as a whole, with no half of it left behind.
    full.Address = Sjis(std::string(103, 'a'));
    // The 18 characters of the file are cut to the first 14.
    full.PhoneNo = "03-1234-567890";
    // The file says 1 for ParkFlag, yet the bookmark gets 0: the flag is not taken over from the
    // spot.
    full.ParkFlag = "0";
    full.ExpFlag = "0";
    // What a spot with nothing but its coordinates becomes. ScaleId is not set here, so the
    // record's own default is expected when the file has no RealScale. The records below are
    // copies of this one that differ in the fields under test.
    BookmarkRecord bare;
    bare.Name = Sjis("東京タワー");
    bare.Longitude = 1;
    bare.Latitude = 2;
    bare.Icon = "Bookmark_Icon001s.bmp";
    bare.ParkFlag = "0";
    bare.ExpFlag = "0";
    BookmarkRecord longComment = bare;
    // 1100 characters are 2200 bytes; the cut leaves 1000 characters, 2000 bytes.
    longComment.Comment = Sjis(Repeat("あ", 1000));
    // This case fixes the order of the two steps. The file's 700 short lines are 1400 bytes and
    // would fit uncut, but with carriage returns added they are 2100. The cut must therefore come
    // after the line ends are converted: 666 lines of three bytes make 1998, and two bytes more
    // reach 2000.
    BookmarkRecord lineComment = bare;
    lineComment.Comment = Repeat("a\r\n", 666) + "a\r";  // 2000 bytes: the cut keeps the CR
    BookmarkRecord unknownIcon = bare;
    unknownIcon.Icon = "Bookmark_Icon099.ico";
    // RealScale 700 is below the smallest band and falls back to 3.
    unknownIcon.ScaleId = 3;
    BookmarkRecord emptyIcon = bare;
    // 6400000 is the last scale that still gives 13; one more would give 3.
    emptyIcon.ScaleId = 13;

    // The record counts only where read is true. The refused rows leave it empty, and it is not
    // compared for them.
    struct Row {
        const char* what;
        Children children;
        bool read;
        BookmarkRecord record;
    } rows[] = {
        {"every field",
         {{"Longitude", "503193600"}, {"Latitude", "-128304000"}, {"RealScale", "25000"},
          {"Icon", "Bookmark_Icon00a.ico"}, {"Comment", "一行目\n二行目"},
          {"Yomi", Repeat("あ", 71)}, {"Address", std::string(103, 'a') + "あ"},
          {"PhoneNo", "03-1234-5678901234"}, {"ParkFlag", "1"}, {"Url", "http://x.invalid/"},
          {"Name", "other"}},
         true, full},
        {"no scale, no icon", {{"Latitude", "2"}, {"Longitude", "1"}}, true, bare},
        {"long comment", {{"Longitude", "1"}, {"Latitude", "2"}, {"Comment", Repeat("あ", 1100)}},
         true, longComment},
        {"comment of lines", {{"Longitude", "1"}, {"Latitude", "2"}, {"Comment", Repeat("a\n", 700)}},
         true, lineComment},
        {"unknown icon, small scale",
         {{"Longitude", "1"}, {"Latitude", "2"}, {"RealScale", "700"}, {"Icon", "Bookmark_Icon099.ico"}},
         true, unknownIcon},
        {"empty icon", {{"Longitude", "1"}, {"Latitude", "2"}, {"RealScale", "6400000"}, {"Icon", ""}},
         true, emptyIcon},
        {"no latitude", {{"Longitude", "1"}, {"RealScale", "25000"}}, false, {}},
        {"no longitude", {{"Latitude", "1"}}, false, {}},
    };
    // One path serves for the whole table, since the expected Name depends on it. Put replaces the
    // file before each read.
    const std::string path = scratch_.Path("東京タワー.qmp");
    for (const Row& row : rows) {
        Put(path, SpotFile(row.children));
        BookmarkRecord record;
        // No file here sets Summary and the expected records leave it at its default. The
        // comparison fails if the reader keeps what the caller's record held before.
        record.Summary = "stale";
        ASSERT_EQ(ReadQuillonSpot(path, &record), row.read) << row.what;
        if (row.read) {
            EXPECT_EQ(record, row.record) << row.what;
        }
    }
    BookmarkRecord record;
    // Both coordinates are present, so only the wrong root element can make this file be refused.
    Put(path, Sjis("<Route><Longitude>1</Longitude><Latitude>2</Latitude></Route>"));
    EXPECT_FALSE(ReadQuillonSpot(path, &record));
    Put(path, "<MapShortcut><Longitude>1</Longitude>");
    EXPECT_FALSE(ReadQuillonSpot(path, &record));
    EXPECT_FALSE(ReadQuillonSpot(scratch_.Path("missing.qmp"), &record));
}

TEST_F(QuillonSpotTest, TheEngineStoresSpotsAsBookmarksUnderFreeNames) {
    const std::string destination = scratch_.Path("store/旅行");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(destination, ec));
    const Children spot = {{"Longitude", "503193600"}, {"Latitude", "128304000"},
                           {"Comment", "a\nb"}};
    // The same file name in two folders makes the second import collide with the first in the
    // store.
    Put(scratch_.Path("one/東京.qmp"), SpotFile(spot));
    Put(scratch_.Path("two/東京.qmp"), SpotFile(spot));
    Put(scratch_.Path("two/broken.qmp"), SpotFile({{"Longitude", "1"}}));

    Waiting<CVLQSpotImport> engine;
    // The destination is set once and holds for both runs. Start takes a folder and file names
    // relative to it, and WaitForRun must come before the counters are read, or the run may still
    // be changing them.
    engine.SetDestination(destination);
    engine.Start(scratch_.Path("one"), {"東京.qmp"});
    engine.WaitForRun();
    EXPECT_EQ(engine.counters().converted, 1);
    engine.Start(scratch_.Path("two"), {"東京.qmp", "broken.qmp", "missing.qmp"});
    engine.WaitForRun();
    // One again, not two: the counters begin afresh with each Start.
    EXPECT_EQ(engine.counters().converted, 1);
    // broken.qmp has no latitude and missing.qmp does not exist. Neither stops the run, and each
    // counts as one failure.
    EXPECT_EQ(engine.counters().failed, 2);
    // The second 東京 gets (1) added instead of replacing the first. It is listed first because the
    // names are sorted and "(" comes before ".".
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"東京(1).dat", "東京.dat"}));

    // The store's reader takes them as the bookmarks the spots were.
    CBookmarkData store;
    store.SetRoot(destination);
    for (const char* file : {"東京.dat", "東京(1).dat"}) {
        BookmarkRecord record;
        ASSERT_EQ(store.ReadBookmark(file, &record), kBookmarkOk) << file;
        EXPECT_EQ(record.Name, Sjis("東京"));
        EXPECT_EQ(record.Longitude, 503193600);
        // The spot has no RealScale, so the stored bookmark carries the default scale.
        EXPECT_EQ(record.ScaleId, 3);
        EXPECT_EQ(record.Icon, "Bookmark_Icon001s.bmp");
        EXPECT_EQ(record.Comment, "a\r\nb");
        EXPECT_EQ(record.ParkFlag, "0");
    }
}

TEST_F(QuillonSpotTest, RouteSearchFindsEveryMyRouteFileAndNeverFollowsALinkNorOpensAFifo) {
    const std::string data = scratch_.Path("Data");
    // The ending is matched without regard to case, so b.QMR and sub/c.Qmr count. The last three
    // must not be found: one has another ending, one has .qmr only in its middle, and one is the
    // bare word with no dot.
    for (const char* file : {"a.qmr", "b.QMR", "sub/c.Qmr", "sub/deep/d.qmr", "sub/e.qmp",
                             "sub/notes.qmr.txt", "qmr"}) {
        Put(data + "/" + file, "x");
    }
    std::error_code ec;
    // A folder may have the ending too; it must not be reported as a route file.
    ASSERT_TRUE(vfs::CreateDirectories(data + "/folder.qmr", ec));
    // Lies outside the data folder and can be reached only through the two links made below.
    // Following them would add outside/o.qmr or linked.qmr to the result.
    Put(scratch_.Path("outside/o.qmr"), "x");
    // A loop back to the data folder, a link to a folder elsewhere, a link to a file.
    ASSERT_EQ(symlink(data.c_str(), (data + "/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(scratch_.Path("outside").c_str(), (data + "/outside").c_str()), 0);
    ASSERT_EQ(symlink(scratch_.Path("outside/o.qmr").c_str(), (data + "/linked.qmr").c_str()), 0);
    // A FIFO is no file to read.
    ASSERT_EQ(mkfifo((data + "/sub/pipe.qmr").c_str(), 0600), 0);

    // Paths are relative to the data folder, which is the form the engine's Start takes together
    // with that folder. The loop link would otherwise bring the same files back under sub/loop.
    EXPECT_EQ(FindQuillonRoutes(data),
              (std::vector<std::string>{"a.qmr", "b.QMR", "sub/c.Qmr", "sub/deep/d.qmr"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(FindQuillonRoutes(scratch_.Path("none")).empty());
}

TEST(QuillonRouteEngine, ImportsMyRoutesFromTheDataFolderIntoTheRouteFolder) {
    // The data folder and the route folder are looked up through the user's environment, so this
    // must exist before either is asked for.
    vln::testing::ScratchUserEnv env("import-quillon-route");
    ASSERT_TRUE(env.ok());
    std::string data;
    ASSERT_TRUE(QuillonDataFolder(&data));
    EXPECT_EQ(data, env.data() + "/Norvik Velora QUILLON/Data");
    // Both good files are called 通勤.qmr. The walk reaches the 2026 folder first, so its route gets
    // the plain name and this one becomes 通勤(1).vlr.
    Put(data + "/通勤.qmr", RouteFile("自宅", "会社", "<Way>motorcycle</Way><Charge></Charge>"));
    Put(data + "/2026/通勤.qmr", RouteFile("駅", "会社", "<Way>walk</Way><Charge>light-car</Charge>"));
    // A start without a name is not a valid point, so this file is the one failure expected below.
    Put(data + "/2026/bad.qmr", RouteFile("", "会社", ""));

    Waiting<CVLQRouteImport> engine;
    engine.Start(data, FindQuillonRoutes(data));
    engine.WaitForRun();
    EXPECT_EQ(engine.counters().converted, 2);
    EXPECT_EQ(engine.counters().failed, 1);

    std::string routes;
    ASSERT_TRUE(core::GetRouteFolder(&routes, false));
    // Named after the file names alone, the second made unique.
    ASSERT_EQ(Names(routes), (std::vector<std::string>{"通勤(1).vlr", "通勤.vlr"}));
    CRouteData reader;
    // The first row shows words being validated before they are stored: motorcycle is not a known
    // way and becomes car, and the missing charge becomes compact-car. The second row's words are
    // known and stay.
    const struct {
        const char* file;
        const char* start;
        const char* way;
        const char* charge;
    } rows[] = {{"通勤(1).vlr", "自宅", "car", "compact-car"}, {"通勤.vlr", "駅", "walk", "light-car"}};
    for (const auto& row : rows) {
        const std::string path = routes + "/" + row.file;
        RouteRecord record;
        ASSERT_EQ(reader.Read(path, &record), kRouteRead) << row.file;
        EXPECT_EQ(record.points[0].name, Sjis(row.start));
        EXPECT_EQ(record.points[1].name, Sjis("会社"));
        EXPECT_EQ(record.words[kWay], row.way);
        EXPECT_EQ(record.words[kCharge], row.charge);
        // Neither source file has a Calc element, so this word was filled in by the validation.
        EXPECT_EQ(record.words[kCalc], "normal");
        // The quotes around the path are needed: the shell would otherwise try to interpret the
        // parentheses in 通勤(1).vlr. Both tools must be installed, or the command returns nonzero
        // and the check fails.
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
        EXPECT_EQ(std::system(("iconv -f CP932 -t UTF-8 '" + path + "' >/dev/null").c_str()), 0);
    }

    // Without a data folder the search finds nothing and the run ends with zero counts.
    std::error_code ec;
    ASSERT_TRUE(vfs::DeleteTree(data, ec));
    // The same engine runs again, so the zeros also show that the earlier 2 and 1 were cleared.
    engine.Start(data, FindQuillonRoutes(data));
    engine.WaitForRun();
    EXPECT_EQ(engine.counters().converted, 0);
    EXPECT_EQ(engine.counters().failed, 0);
}

}  // namespace
}  // namespace vlnimport
