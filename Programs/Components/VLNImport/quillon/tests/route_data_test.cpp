// The tool's route files: reading points and words from route documents (the fixtures are
// written here from the file form), the writer's layout, its refusal to replace a file, and
// the setting words' validation. What the writer makes must be well-formed Shift_JIS XML
// (xmllint, iconv) that the route module's own check accepts.
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Components/VLNImport/quillon/RouteData.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "Programs/Components/VLNImport/quillon/tests/quillon_test_files.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {
namespace {

using quillontest::Sjis;

// A point element as route files hold it (UTF-8 here; the file is converted as a whole).
std::string Point(const std::string& tag, const std::string& name, const std::string& lon,
                  const std::string& lat) {
    // Coordinates are taken as text so that a test can write values no int can hold, such as
    // 4294967297. The name is not escaped.
    return "<" + tag + ">\r\n\t\t<Name>" + name + "</Name>\r\n\t\t<Longitude>" + lon +
           "</Longitude>\r\n\t\t<Latitude>" + lat + "</Latitude>\r\n\t</" + tag + ">\r\n";
}
// For the ordinary cases, where the coordinates fit an int.
std::string Point(const std::string& tag, const std::string& name, int lon, int lat) {
    return Point(tag, name, std::to_string(lon), std::to_string(lat));
}
// The words are ready-made XML elements, so a test can leave some out, misspell them or add
// foreign ones.
std::string Setting(const std::string& words) { return "<Setting>" + words + "</Setting>\r\n"; }
// The whole file in CP932.
std::string RouteFile(const std::string& body, const std::string& root = "Route") {
    // The root's name is a parameter so that a document that is right in its points can still be
    // refused for its root.
    return Sjis("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<" + root + ">\r\n" + body +
                "</" + root + ">\r\n");
}

class RouteDataTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    // Returns the path so that a call can stand directly inside Read. It uses EXPECT because
    // ASSERT can't be used in a function that returns a value; after a failed write the Read that
    // follows fails as well. Writing the same name again replaces the file.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::error_code ec;
        EXPECT_TRUE(vfs::WriteFileAtomic(scratch_.Path(name), bytes, ec)) << ec.message();
        return scratch_.Path(name);
    }
    // Records hold names as CP932 bytes, not UTF-8, so the text is converted here. Without that,
    // comparisons with a read record would fail for any Japanese name.
    static RoutePoint P(const std::string& utf8, int32_t lon, int32_t lat) {
        RoutePoint p;
        p.name = Sjis(utf8);
        p.longitude = lon;
        p.latitude = lat;
        return p;
    }
    // Zero means that the shell ran the tool and the tool found nothing wrong.
    static int Run(const std::string& command) { return std::system(command.c_str()); }

    vln::testing::ScratchFolder scratch_{"import-routedata"};
    CRouteData data_;
};

TEST_F(RouteDataTest, ReadsPointsInRouteOrderAndRefusesBrokenRoutes) {
    const std::string s = Point("Start", "東京駅", 503193600, 128304000);
    const std::string g = Point("Goal", "横浜駅", 502700000, 127900000);
    const std::string a = Point("Pass", "品川", 503000000, 128200000);
    const std::string b = Point("Pass", "川崎", 502900000, 128000000);
    // With a start and a goal, six vias make eight points, one more than the slots hold. The five
    // below make exactly seven, the largest route that can be read.
    std::string six;
    for (int i = 0; i < 6; ++i) six += Point("Pass", "v" + std::to_string(i), 500000000 + i, 1);
    std::string five;
    for (int i = 0; i < 5; ++i) five += Point("Pass", "v" + std::to_string(i), 500000000 + i, 1);
    // The names are listed in slot order: start, vias in file order, goal. That order holds
    // wherever Start and Goal stand in the file. Refused rows leave the list empty, and only their
    // result code is checked.
    struct Row {
        const char* what;
        std::string bytes;
        int result;
        std::vector<std::string> names;  // UTF-8, slot order
    } rows[] = {
        {"in order", RouteFile(s + a + b + g + Setting("")), kRouteRead,
         {"東京駅", "品川", "川崎", "横浜駅"}},
        {"goal first, start among the vias", RouteFile(g + a + s + b), kRouteRead,
         {"東京駅", "品川", "川崎", "横浜駅"}},
        {"goal before start", RouteFile(g + s), kRouteRead, {"東京駅", "横浜駅"}},
        {"seven points", RouteFile(s + five + g), kRouteRead,
         {"東京駅", "v0", "v1", "v2", "v3", "v4", "横浜駅"}},
        {"other children skipped", RouteFile("<StartTime>1</StartTime>" + s + "<Result>x</Result>" + g),
         kRouteRead, {"東京駅", "横浜駅"}},
        {"two starts", RouteFile(s + s + g), kRouteBadPoints, {}},
        {"two goals", RouteFile(s + g + g), kRouteBadPoints, {}},
        {"no goal", RouteFile(s + a), kRouteBadPoints, {}},
        {"eight points", RouteFile(s + six + g), kRouteBadPoints, {}},
        {"third pass at longitude 0",
         RouteFile(s + a + b + Point("Pass", "x", 0, 128000000) + g), kRouteBadPoint, {}},
        {"latitude 0", RouteFile(s + Point("Goal", "g", 1, 0)), kRouteBadPoint, {}},
        {"no name", RouteFile(s + Point("Goal", "", 1, 1)), kRouteBadPoint, {}},
        {"no coordinates", RouteFile(s + "<Goal><Name>g</Name></Goal>"), kRouteBadPoint, {}},
        // Beyond 32 bits reads as no number, never as a wrapped one.
        {"latitude beyond 32 bits",
         RouteFile(s + Point("Goal", "g", "1", "4294967297")), kRouteBadPoint, {}},
        {"other root", RouteFile(s + g, "ComplexRoute"), kRouteNoRoot, {}},
        {"not XML", "<Route><Start>", kRouteNotLoaded, {}},
        {"not Shift_JIS", std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Route>\x82</Route>"),
         kRouteNotLoaded, {}},
    };
    for (const Row& row : rows) {
        RouteRecord record;
        // Puts old content into the last slot. A shorter route must clear it, which the loop over
        // the slots checks.
        record.points[6].name = "stale";
        EXPECT_EQ(data_.Read(Put("r.qmr", row.bytes), &record), row.result) << row.what;
        if (row.result != kRouteRead) continue;
        // Runs over the whole array, not just the route's length: slots after the goal must have
        // an empty name.
        for (size_t i = 0; i < kRoutePointSlots; ++i) {
            const std::string expected = i < row.names.size() ? Sjis(row.names[i]) : "";
            EXPECT_EQ(record.points[i].name, expected) << row.what << " slot " << i;
        }
    }
    RouteRecord record;
    // A file that is not there gives the same result as one that is not well-formed.
    EXPECT_EQ(data_.Read(scratch_.Path("missing.qmr"), &record), kRouteNotLoaded);

    // Coordinates and names as the file has them.
    ASSERT_EQ(data_.Read(Put("r.qmr", RouteFile(g + s)), &record), kRouteRead);
    // The file has the goal first, yet the start must land in slot 0 and the goal in the slot
    // after it.
    EXPECT_EQ(record.points[0], P("東京駅", 503193600, 128304000));
    EXPECT_EQ(record.points[1], P("横浜駅", 502700000, 127900000));
}

TEST_F(RouteDataTest, ReadsSettingWordsAndCutsLongTexts) {
    const std::string s = Point("Start", "s", 1, 1);
    // The route module's own file: its car size is Carge, which leaves Charge empty.
    const std::string module = Setting(
        "<Calc>rough</Calc><Cond>width</Cond><Way>walk</Way><Hw>avoid</Hw><Fr>avoid</Fr>"
        "<Rest>unuse</Rest><StartTime>20261219</StartTime><Carge>light-car</Carge>"
        "<SpeedWalk>4</SpeedWalk>");
    RouteRecord record;
    ASSERT_EQ(data_.Read(Put("m.vlr", RouteFile(s + Point("Goal", "g", 2, 2) + module)), &record),
              kRouteRead);
    // The order is that of the RouteWord values: Calc, Cond, Way, Hw, Fr, Rest, Charge. StartTime
    // and SpeedWalk have no slot and are passed over. The last word stays empty because Read does
    // not fill in defaults; ValidateRouteSettings does that.
    EXPECT_EQ(record.words, (std::array<std::string, kRouteWordCount>{
                                "rough", "width", "walk", "avoid", "avoid", "unuse", ""}));

    // A name is cut to 256 bytes without splitting a double-byte character; a word to 11.
    std::string name255(255, 'n');
    std::string name256(256, 'n');
    // The four lengths surround the limit. 256 bytes fit; 257 single bytes lose the last one. 255
    // bytes and a double-byte character would make 257, so the whole character goes and 255
    // remain, while 254 and the same character make exactly 256 and stay whole.
    const struct {
        std::string name;
        std::string read;
    } names[] = {
        {name256, name256},
        {name256 + "x", name256},
        {name255 + "表", name255},  // the character would end at byte 257
        {std::string(254, 'n') + "表", std::string(254, 'n') + "表"},
    };
    for (const auto& n : names) {
        ASSERT_EQ(data_.Read(Put("n.qmr", RouteFile(Point("Start", n.name, 1, 1) +
                                                    Point("Goal", "g", 2, 2) +
                                                    Setting("<Charge>compact-carXY</Charge>"))),
                             &record),
                  kRouteRead);
        EXPECT_EQ(record.points[0].name, Sjis(n.read)) << n.name.size();
        // The 13 bytes of compact-carXY are cut to 11, which happens to leave a known word.
        EXPECT_EQ(record.words[kCharge], "compact-car");
    }
}

TEST_F(RouteDataTest, WritesTheLayoutAsANewWellFormedShiftJisFile) {
    RouteRecord record;
    record.points[0] = P("東京駅", 503193600, 128304000);
    // This name is chosen to be hard to write. In CP932 the second byte of 表 and of ソ is 0x5C, the
    // code of the backslash, so code that treats bytes as single characters could damage them. The
    // ampersand and angle brackets must be escaped, and the latitude is negative.
    record.points[1] = P("表ソ&<品川>", 503000000, -128200000);
    record.points[2] = P("横浜駅", 502700000, 127900000);
    record.words = {"normal", "distance", "car", "default", "default", "use", "compact-car"};
    const std::string path = scratch_.Path("東京.vlr");
    // Write returns 1 when the file was made and 0 when it was refused.
    ASSERT_EQ(data_.Write(path, record), 1);

    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(path, &bytes, ec));
    // Lines end in a bare line feed and are indented with tabs, unlike the fixtures above, which
    // use carriage returns too. The middle point becomes Pass and the last valid one Goal. The
    // words follow in RouteWord order.
    const std::string expected = Sjis(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
        "<Route>\n"
        "\t<Start>\n\t\t<Name>東京駅</Name>\n\t\t<Longitude>503193600</Longitude>\n"
        "\t\t<Latitude>128304000</Latitude>\n\t</Start>\n"
        "\t<Pass>\n\t\t<Name>表ソ&amp;&lt;品川&gt;</Name>\n\t\t<Longitude>503000000</Longitude>\n"
        "\t\t<Latitude>-128200000</Latitude>\n\t</Pass>\n"
        "\t<Goal>\n\t\t<Name>横浜駅</Name>\n\t\t<Longitude>502700000</Longitude>\n"
        "\t\t<Latitude>127900000</Latitude>\n\t</Goal>\n"
        "\t<Setting>\n\t\t<Calc>normal</Calc>\n\t\t<Cond>distance</Cond>\n\t\t<Way>car</Way>\n"
        "\t\t<Hw>default</Hw>\n\t\t<Fr>default</Fr>\n\t\t<Rest>use</Rest>\n"
        "\t\t<Charge>compact-car</Charge>\n\t</Setting>\n"
        "</Route>\n");
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Run("xmllint --noout '" + path + "'"), 0);
    EXPECT_EQ(Run("iconv -f CP932 -t UTF-8 '" + path + "' > /dev/null"), 0);

    // Read back whole, and accepted by the route module's check of route files.
    RouteRecord back;
    ASSERT_EQ(data_.Read(path, &back), kRouteRead);
    // Equality of the whole record shows that the escaped characters come back as they were and
    // that the unused slots stay empty.
    EXPECT_EQ(back, record);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadFile(path));
    EXPECT_EQ(vlnroute::ValidateRouteDocument(doc), 1);
    EXPECT_NE(vlnroute::LoadRouteFile(path), nullptr);

    // An existing file is never replaced, and nothing is left beside it.
    record.points[0].name = "other";
    EXPECT_EQ(data_.Write(path, record), 0);
    ASSERT_TRUE(vfs::ReadFile(path, &bytes, ec));
    EXPECT_EQ(bytes, expected);
    std::vector<vfs::DirEntry> entries;
    ASSERT_TRUE(vfs::ListFolder(scratch_.path(), &entries, ec));
    // Exactly one entry: neither the successful write nor the refused one may leave a temporary
    // file in the folder.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "東京.vlr");
    // Nor is anything written into a missing folder.
    EXPECT_EQ(data_.Write(scratch_.Path("missing/r.vlr"), record), 0);
}

TEST_F(RouteDataTest, WritesTheLeadingValidPointsOnly) {
    RouteRecord record;
    // Slots 0 and 1 are valid and slot 2 is left empty. The writer stops at the first invalid
    // slot, so the route is just these two, although slots 3 and 4 hold valid points.
    record.points[0] = P("a", 1, 1);
    record.points[1] = P("b", 2, 2);
    record.points[3] = P("d", 4, 4);  // after the empty third slot: not part of the route
    record.points[4] = P("e", 5, 5);
    ASSERT_EQ(data_.Write(scratch_.Path("gap.vlr"), record), 1);
    RouteRecord back;
    ASSERT_EQ(data_.Read(scratch_.Path("gap.vlr"), &back), kRouteRead);
    EXPECT_EQ(back.points[0], record.points[0]);
    EXPECT_EQ(back.points[1], record.points[1]);  // written as the goal
    // The points after the gap are dropped; they do not move up to fill it.
    EXPECT_EQ(back.points[2], RoutePoint());
    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(scratch_.Path("gap.vlr"), &bytes, ec));
    // With only two points there is no via: the second is the last of the leading run and is
    // written as Goal.
    EXPECT_EQ(bytes.find("<Pass>"), std::string::npos);
    EXPECT_NE(bytes.find("<Goal>\n\t\t<Name>b</Name>"), std::string::npos);

    // Fewer than two leading points write nothing.
    const struct {
        const char* what;
        RouteRecord record;
    } none[] = {
        {"empty", RouteRecord()},
        {"one point", [] {
             RouteRecord r;
             r.points[0] = P("a", 1, 1);
             return r;
         }()},
        {"second without latitude", [] {
             RouteRecord r;
             r.points[0] = P("a", 1, 1);
             r.points[1] = P("b", 2, 0);
             r.points[2] = P("c", 3, 3);
             return r;
         }()},
        {"first without name", [] {
             RouteRecord r;
             r.points[0] = P("", 1, 1);
             r.points[1] = P("b", 2, 2);
             r.points[2] = P("c", 3, 3);
             return r;
         }()},
    };
    for (const auto& n : none) {
        // No file of this name exists beforehand, so the refusal comes from the points and not
        // from the rule against replacing. The check that follows makes sure that not even an
        // empty file was created.
        EXPECT_EQ(data_.Write(scratch_.Path("none.vlr"), n.record), 0) << n.what;
        EXPECT_FALSE(vfs::Exists(scratch_.Path("none.vlr"))) << n.what;
    }
}

TEST(ValidateRouteSettings, ReplacesUnknownAndEmptyWordsByTheFirstOfTheirList) {
    // Each word has its own list: prior is known for Hw but not for Fr, where it becomes default.
    // The match is exact, including case, so Rough becomes normal, and it covers the whole word,
    // so carslow is kept and not taken for car.
    struct Row {
        RouteWord word;
        const char* given;
        const char* kept;
    } rows[] = {
        {kCalc, "detailed", "detailed"}, {kCalc, "", "normal"},         {kCalc, "Rough", "normal"},
        {kCond, "straight", "straight"}, {kCond, "fast", "normal"},      {kWay, "walk", "walk"},
        {kWay, "motorcycle", "car"},     {kWay, "carslow", "carslow"},   {kHw, "prior", "prior"},
        {kHw, "none", "default"},        {kFr, "avoid", "avoid"},        {kFr, "prior", "default"},
        {kRest, "unuse", "unuse"},       {kRest, "", "use"},             {kCharge, "", "compact-car"},
        {kCharge, "light-car", "light-car"}, {kCharge, "midsize-car", "midsize-car"},
        {kCharge, "truck", "compact-car"},
    };
    for (const Row& row : rows) {
        RouteRecord record;
        // Only the word under test is set; the others start empty, which the validation must also
        // cope with.
        record.words[row.word] = row.given;
        ValidateRouteSettings(&record);
        EXPECT_EQ(record.words[row.word], row.kept) << row.given;
    }
    RouteRecord record;
    // A record with no words set gets the complete set of defaults, the state a route without a
    // Setting element ends up in.
    ValidateRouteSettings(&record);
    EXPECT_EQ(record.words, (std::array<std::string, kRouteWordCount>{
                                "normal", "normal", "car", "default", "default", "use",
                                "compact-car"}));
}

}  // namespace
}  // namespace vlnimport
