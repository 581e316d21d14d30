// PND route lines both ways and the route files as the PND route functions read and write them,
// on real files written by the test's own writers; what is written is checked by the route
// module's own validation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Components/VLNImport/pnd/PndRoute.h"
#include "Programs/Components/VLNImport/pnd/tests/pnd_fixtures.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/xml/dom.h"

namespace vlnimport::pnd {
namespace {

using testing::Elements;
using testing::Names;
using testing::ReadBytes;
using testing::RoutePoint;
using testing::RouteXml;
using testing::Sjis;
using testing::WriteBytes;

// Longitude comes before latitude here, as in the route file, while CNVNRouteRecord::Point takes
// latitude first. The zero defaults for pointLon and pointLat stand for a point without a road
// access point.
std::string Point(const std::string& kind, const std::string& name, int lon, int lat,
                  int pointLon = 0, int pointLat = 0, int road = 0, int poi = 0) {
    return RoutePoint(kind, {{"Name", name}, {"Longitude", std::to_string(lon)},
                             {"Latitude", std::to_string(lat)}, {"PointLon", std::to_string(pointLon)},
                             {"PointLat", std::to_string(pointLat)}, {"RoadType", std::to_string(road)},
                             {"PoiFlag", std::to_string(poi)}});
}

// The arguments run Cond, Hw, Way, Charge, which is not the order of the elements below, so a
// positional call such as Setting("distance", "default", "carfast") sets Way with its third
// argument.
Elements Setting(const std::string& cond = "normal", const std::string& hw = "default",
                 const std::string& way = "car", const std::string& charge = "compact-car") {
    return {{"Calc", "normal"}, {"Cond", cond},     {"Way", way},       {"Hw", hw},
            {"Fr", "default"},  {"Rest", "use"},    {"Charge", charge}, {"TotalTime", "3600"},
            {"Distance", "42000"}, {"Fee", "1500"}};
}

// Sources are written to the scratch folder itself and most results to its "out" subfolder, so a
// listing of "out" shows exactly which calls produced a file and that refused ones left nothing.
class PndRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(scratch_.ok());
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(In("out"), ec));
    }
    std::string In(const std::string& name) { return scratch_.path() + "/" + name; }
    std::string File(const std::string& name, const std::string& bytes) {
        WriteBytes(In(name), bytes);
        return In(name);
    }
    // The names of the points of a route file in document order, with their element names.
    static std::vector<std::string> PointsOf(const std::string& path) {
        xml::Document doc;
        EXPECT_TRUE(doc.LoadBytes(ReadBytes(path)));
        std::vector<std::string> out;
        // The [Name] condition picks only children of Route that have a Name element, which leaves
        // out Setting.
        for (const xml::Node& n : doc.AsNode().SelectNodes(u"/Route/*[Name]")) {
            out.push_back(text::Utf16ToUtf8(n.NodeName() + u":" + n.SelectSingleNode(u"Name").Text()));
        }
        return out;
    }

    vln::testing::ScratchFolder scratch_{"pnd-route"};
};

TEST_F(PndRoute, RouteFilesAreReadStartGoalThenViasOrRefused) {
    // The goal stands first and the start between two passes, so the slots checked below can only
    // be filled by element name, not by position in the file.
    const std::string goalFirst = RouteXml(Point("Goal", "G", 5, 6) + Point("Pass", "P1", 7, 8) +
                                               Point("Start", "S", 1, 2, 3, 4, 1, 1) +
                                               Point("Pass", "P2", 9, 10),
                                           Setting());
    CNVNRouteRecord record;
    ASSERT_EQ(CNVNRouteRead(File("a.vlr", goalFirst), &record), 1);
    std::vector<std::string> names;
    for (const auto& p : record.points) names.push_back(p.name);
    // The record has seven slots: start in 0, goal in 1, then up to five vias in document order.
    // Unused slots keep an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"S", "G", "P1", "P2", "", "", ""}));
    // The file gives longitude 1, latitude 2 and access point 3, 4; the record holds each pair
    // latitude first, hence 2, 1, 4, 3, followed by road type and POI flag.
    EXPECT_EQ(record.points[0], (CNVNRouteRecord::Point{"S", 2, 1, 4, 3, 1, 1}));
    EXPECT_EQ(record.settings,
              (std::array<std::string, 7>{"normal", "normal", "car", "default", "default", "use",
                                          "compact-car"}));
    EXPECT_EQ(record.totalTime, 3600);
    EXPECT_EQ(record.distance, 42000);
    EXPECT_EQ(record.fee, 1500);

    std::string six;
    // Six passes with start and goal make eight points, one more than the record's seven slots.
    // Their longitudes run from 10 to 15, so a zero position cannot be the cause of the refusal.
    for (int i = 0; i < 6; ++i) six += Point("Pass", "P" + std::to_string(i), 10 + i, 20 + i);
    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"two starts", RouteXml(Point("Start", "S", 1, 2) + Point("Start", "T", 1, 2) +
                                    Point("Goal", "G", 1, 2), Setting())},
        {"eight points", RouteXml(Point("Start", "S", 1, 2) + six + Point("Goal", "G", 1, 2), Setting())},
        {"third pass at longitude 0",
         RouteXml(Point("Start", "S", 1, 2) + Point("Pass", "A", 1, 2) + Point("Pass", "B", 1, 2) +
                      Point("Pass", "C", 0, 2) + Point("Goal", "G", 1, 2), Setting())},
        {"no goal", RouteXml(Point("Start", "S", 1, 2), Setting())},
        {"unnamed point", RouteXml(Point("Start", "", 1, 2) + Point("Goal", "G", 1, 2), Setting())},
        {"other root", testing::Document("Routes", Point("Start", "S", 1, 2))},
        {"not XML", "Route"},
    };
    // The record still holds the values of the earlier successful read, so only the return value
    // tells a caller that a file was refused.
    for (const Case& c : refused) EXPECT_EQ(CNVNRouteRead(File("b.vlr", c.bytes), &record), 0) << c.what;

    // A file of the route module: its car size element is "Carge", so Charge reads empty; a
    // name is cut to 40 bytes without splitting a character.
    const std::u16string longName(21, u'経');
    // These points have no access point, road type or POI flag, and the settings have no totals;
    // the file is still accepted, and TotalTime reads as 0.
    const std::string module = RouteXml(
        RoutePoint("Start", {{"Name", Sjis(longName)}, {"Longitude", "1"}, {"Latitude", "2"}}) +
            RoutePoint("Goal", {{"Name", "G"}, {"Longitude", "3"}, {"Latitude", "4"}}),
        {{"Calc", "normal"}, {"Cond", "normal"}, {"Way", "car"}, {"Hw", "default"},
         {"Fr", "default"}, {"Rest", "use"}, {"Carge", "light-car"}, {"StartTime", "0"}});
    ASSERT_EQ(CNVNRouteRead(File("m.vlr", module), &record), 1);
    // 21 double-byte characters are 42 bytes in Shift_JIS; the 40-byte limit keeps 20 of them.
    EXPECT_EQ(record.points[0].name, Sjis(longName.substr(0, 20)));
    EXPECT_EQ(record.settings[kCharge], "");
    EXPECT_EQ(record.totalTime, 0);
}

TEST_F(PndRoute, RoutesBecomeOneLineStartGoalVias) {
    // The file name supplies the route's title in the line, so its comma must not reach the output
    // as a field separator: "Trip,1" becomes "Trip1". The second via has PointLon 0 but PointLat
    // 999, a half-filled access point.
    const std::string route = File(
        "Trip,1.vlr",
        RouteXml(Point("Start", "S,1", 100, 200, 101, 201, 1, 1) + Point("Pass", "V1", 300, 400) +
                     Point("Pass", "V\\2", 500, 600, 0, 999, 2, 0) + Point("Goal", "G", 700, 800),
                 Setting("distance", "default", "carfast", "midsize-car")));
    ASSERT_EQ(ExportPndRoute(route, In("out/trip.txt")), 0);
    std::string unused;
    // A line has seven point groups of seven fields each. Start, goal and two vias fill four, so
    // three empty groups keep the route group at its fixed place.
    for (int i = 0; i < 3; ++i) unused += ",0,0,0,0,0,0,";
    // Each group puts the access point before the position: S gives 101,201 and then 100,200.
    // Where PointLon is 0 the position fills both pairs, so the 999 of the second via is dropped.
    // In names a comma becomes \c and a backslash is doubled. The tail after the title is
    // condition 1 (distance), the three totals, car size 3 (midsize-car) and vehicle 0 (carfast).
    EXPECT_EQ(ReadBytes(In("out/trip.txt")),
              "S\\c1,101,201,100,200,1,1,G,700,800,700,800,0,0,V1,300,400,300,400,0,0,"
              "V\\\\2,500,600,500,600,2,0," + unused + "Trip1,1,3600,42000,1500,3,0,\r\n");

    // A route on foot or by bicycle is not exported.
    for (const char* way : {"walk", "bicycle"}) {
        const std::string foot = File("foot.vlr", RouteXml(Point("Start", "S", 1, 2) +
                                                               Point("Goal", "G", 3, 4),
                                                           Setting("normal", "default", way)));
        EXPECT_EQ(ExportPndRoute(foot, In("out/foot.txt")), 1) << way;
    }
    // The refused exports left no foot.txt, not even an empty one.
    EXPECT_EQ(Names(In("out")), std::vector<std::string>{"trip.txt"});
}

TEST_F(PndRoute, SettingsMapToTheLinesCodes) {
    // In these rows Hw matters only when Cond is "width": default gives 2, avoid gives 3 and an
    // unknown word gives 0. An empty or unknown Charge falls back to 2, the compact car, and an
    // empty or unknown Way to vehicle 0.
    struct Case {
        const char* cond;
        const char* hw;
        const char* charge;
        const char* way;
        bool ok;
        int condition, carSize, vehicle;
    } cases[] = {
        {"normal", "default", "light-car", "car", true, 0, 1, 0},
        {"straight", "prior", "compact-car", "carslow", true, 0, 2, 0},
        {"distance", "prior", "midsize-car", "motorcycle", true, 1, 3, 1},
        {"width", "default", "motorcycle", "carfast", true, 2, 4, 0},
        {"width", "avoid", "", "", true, 3, 2, 0},
        {"width", "other", "truck", "boat", true, 0, 2, 0},
        {"other", "avoid", "light-car", "car", true, 0, 1, 0},
        {"normal", "default", "light-car", "walk", false, 0, 0, 0},
        {"normal", "default", "light-car", "bicycle", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CNVNRouteRecord record;
        record.settings[kCond] = c.cond;
        record.settings[kHw] = c.hw;
        record.settings[kCharge] = c.charge;
        record.settings[kWay] = c.way;
        NvnCodes codes;
        ASSERT_EQ(MapRouteSettingsToNvn(record, &codes), c.ok) << c.cond << c.hw << c.way;
        // For walk and bicycle only the false result counts; the zeros in those rows are never
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(codes.condition, c.condition) << c.cond << " " << c.hw;
        EXPECT_EQ(codes.carSize, c.carSize) << c.charge;
        EXPECT_EQ(codes.vehicle, c.vehicle) << c.way;
    }
    // The way back is not a mirror of the table above. Width with avoid exports as 3, but 3 comes
    // back as Cond normal with both Hw and Fr set to avoid. Vehicle 2 becomes walk, which export
    // refuses. Codes outside the tables, as in the last row, give normal, car and compact-car.
    struct Back {
        int condition, carSize, vehicle;
        std::array<std::string, 7> words;  // Calc, Cond, Way, Hw, Fr, Rest, Charge
    } back[] = {
        {0, 1, 0, {"normal", "normal", "car", "default", "default", "use", "light-car"}},
        {1, 2, 1, {"normal", "distance", "motorcycle", "default", "default", "use", "compact-car"}},
        {2, 3, 2, {"normal", "width", "walk", "prior", "default", "use", "midsize-car"}},
        {3, 4, 3, {"normal", "normal", "car", "avoid", "avoid", "use", "motorcycle"}},
        {9, 0, -1, {"normal", "normal", "car", "default", "default", "use", "compact-car"}},
    };
    for (const Back& b : back) {
        CNVNRouteRecord record;
        MapNvnSettingsToRoute(b.condition, b.carSize, b.vehicle, &record);
        EXPECT_EQ(record.settings, b.words) << b.condition;
    }
}

TEST_F(PndRoute, LinesBecomeRouteFilesInTheRouteModulesLayout) {
    // Group 3 unused and group 4 holding a point: start and goal only. The goal's -1 fields take
    // the first pair; road type 3 and POI flag 2 read as 0.
    const std::string line =
        Sjis(u"出発") + ",11,12,13,14,2,1,G\\c\\\\,21,22,-1,-1,3,2,,0,0,0,0,0,0,V,31,32,33,34,0,0," +
        ",0,0,0,0,0,0,,0,0,0,0,0,0,,0,0,0,0,0,0,R,3,100,200,300,1,2,\r\n";
    // The route group R,3,100,200,300,1,2 reads as condition 3, time 100, distance 200, fee 300,
    // car size 1 and vehicle 2, which gives the avoid, light-car and walk settings expected below.
    ASSERT_EQ(ImportPndRoute(File("in.txt", line), In("out/r.vlr")), 0);
    const std::string expected =
        "<Route>\n"
        "\t<Start>\n\t\t<Name>" + Sjis(u"出発") + "</Name>\n\t\t<Longitude>13</Longitude>\n"
        "\t\t<Latitude>14</Latitude>\n\t\t<PointLon>11</PointLon>\n\t\t<PointLat>12</PointLat>\n"
        "\t\t<RoadType>2</RoadType>\n\t\t<PoiFlag>1</PoiFlag>\n\t</Start>\n"
        "\t<Goal>\n\t\t<Name>G,\\</Name>\n\t\t<Longitude>21</Longitude>\n"
        "\t\t<Latitude>22</Latitude>\n\t\t<PointLon>21</PointLon>\n\t\t<PointLat>22</PointLat>\n"
        "\t\t<RoadType>0</RoadType>\n\t\t<PoiFlag>0</PoiFlag>\n\t</Goal>\n"
        "\t<Setting>\n\t\t<Calc>normal</Calc>\n\t\t<Cond>normal</Cond>\n\t\t<Way>walk</Way>\n"
        "\t\t<Hw>avoid</Hw>\n\t\t<Fr>avoid</Fr>\n\t\t<Rest>use</Rest>\n"
        "\t\t<Charge>light-car</Charge>\n\t\t<TotalTime>100</TotalTime>\n"
        "\t\t<Distance>200</Distance>\n\t\t<Fee>300</Fee>\n\t</Setting>\n"
        "</Route>\n";
    const std::string written = ReadBytes(In("out/r.vlr"));
    ASSERT_NE(written.find("<Route>"), std::string::npos) << written;
    // Comparing from the root element on leaves the bytes between the declaration and the root
    // open; the declaration is checked separately as the very start of the file.
    EXPECT_EQ(written.substr(written.find("<Route>")), expected);
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u) << written;
    xml::Document doc;
    ASSERT_TRUE(doc.LoadBytes(written));
    EXPECT_EQ(vlnroute::ValidateRouteDocument(doc), 1);

    // Numbers of the route group: 32 bytes outside 32 bits and 33 bytes both read as 0.
    std::string groups;
    // Each of these two groups is 14 bytes long, so the start and goal together take the 28 bytes
    // that the refused goal case below cuts off to reuse the five empty groups.
    groups += "S,1,2,3,4,0,0,G,5,6,7,8,0,0,";
    for (int i = 0; i < 5; ++i) groups += ",0,0,0,0,0,0,";
    // The 32 nines stand in the time field and the 33 ones in the distance field. The fee of 77
    // after them shows that an unreadable number is set to 0 without shifting the fields that
    // follow.
    ASSERT_EQ(ImportPndRoute(File("n.txt", groups + "R,0," + std::string(32, '9') + "," +
                                               std::string(33, '1') + ",77,0,0,\r\n"),
                             In("out/n.vlr")),
              0);
    CNVNRouteRecord record;
    ASSERT_EQ(CNVNRouteRead(In("out/n.vlr"), &record), 1);
    EXPECT_EQ(record.totalTime, 0);
    EXPECT_EQ(record.distance, 0);
    EXPECT_EQ(record.fee, 77);

    // No line, too few groups, a goal at position 0, a route group short of a field.
    for (const std::string& bad :
         {std::string(), std::string("S,1,2,3,4,0,0,G,5,6,7,8,0,0,\r\n"),
          "S,1,2,3,4,0,0,G,5,6,0,0,0,0," + groups.substr(28) + "R,0,0,0,0,0,0,\r\n",
          groups + "R,0,0,0,0,0,\r\n",
          // A name XML cannot carry.
          "S\x01," + groups.substr(2) + "R,0,0,0,0,0,0,\r\n"}) {
        // The goal at 0,0 is refused although its first pair is 5,6: that pair replaces -1,-1, as
        // in the line above, but not zeros.
        EXPECT_EQ(ImportPndRoute(File("bad.txt", bad), In("out/bad.vlr")), 1) << bad;
    }
    EXPECT_EQ(Names(In("out")), (std::vector<std::string>{"n.vlr", "r.vlr"}));
}

TEST_F(PndRoute, WritingTakesTheValidPointsFromTheFirstSlot) {
    CNVNRouteRecord record;
    // The two numbers are latitude and longitude; the remaining members keep their defaults.
    record.points[0] = {"A", 1, 2};
    record.points[1] = {"B", 3, 4};
    record.points[3] = {"D", 5, 6};  // after the empty third slot: not written
    // Codes 0, 2, 0 fill all seven setting words, so that the points alone decide how the writes
    // below turn out.
    MapNvnSettingsToRoute(0, 2, 0, &record);
    ASSERT_EQ(CNVNRouteWrite(In("out/two.vlr"), record), 1);
    // The first valid point becomes the start and the second the goal. Counting ends at the first
    // empty slot, so D is left out even though it is valid.
    EXPECT_EQ(PointsOf(In("out/two.vlr")), (std::vector<std::string>{"Start:A", "Goal:B"}));

    record.points[1] = {};
    // With slot 1 empty only one valid point remains, and a route needs both a start and a goal.
    EXPECT_EQ(CNVNRouteWrite(In("out/one.vlr"), record), 0);
    // An existing file is never replaced.
    record.points[1] = {"B", 3, 4};
    // The record is complete again, so the file already at this path is the only reason for the 0.
    EXPECT_EQ(CNVNRouteWrite(In("out/two.vlr"), record), 0);
    EXPECT_EQ(Names(In("out")), std::vector<std::string>{"two.vlr"});
}

TEST_F(PndRoute, RoutesComeBackFromTheirPndLines) {
    // The name mixes characters whose second byte is 0x5C with a comma and a literal backslash
    // followed by n, which must not come back as a line break. Width goes with prior because
    // condition 2 always comes back as prior; with default the settings would differ after the
    // trip.
    const std::string source = File(
        "orig.vlr",
        RouteXml(Point("Start", Sjis(u"ソ表,\\n"), 100, 200, 101, 201, 1, 1) +
                     Point("Pass", "V1", 300, 400, 0, 0, 2, 0) + Point("Pass", "V2", -500, 600) +
                     Point("Goal", "G", 700, 800, 701, 801, 0, 1),
                 Setting("width", "prior", "motorcycle", "light-car")));
    CNVNRouteRecord original;
    ASSERT_EQ(CNVNRouteRead(source, &original), 1);
    ASSERT_EQ(ExportPndRoute(source, In("orig.txt")), 0);
    ASSERT_EQ(ImportPndRoute(In("orig.txt"), In("out/back.vlr")), 0);
    // The goal is second in the record and in the line, but the written file puts the passes
    // between start and goal.
    EXPECT_EQ(PointsOf(In("out/back.vlr")),
              (std::vector<std::string>{"Start:ソ表,\\n", "Pass:V1", "Pass:V2", "Goal:G"}));
    CNVNRouteRecord back;
    ASSERT_EQ(CNVNRouteRead(In("out/back.vlr"), &back), 1);
    // A point without a road access point comes back with its own position there.
    original.points[2].pointLon = 300;
    original.points[2].pointLat = 400;
    original.points[3].pointLon = -500;
    original.points[3].pointLat = 600;
    // This compares whole records, so totals, settings, road types and POI flags must survive as
    // well as the points.
    EXPECT_EQ(back, original);
}

// A route the route module saved goes to the device and back, and the route module opens what
// comes back with the same points in the same order and the same conditions.
TEST_F(PndRoute, TheRouteModulesRouteComesBackFromTheDevice) {
    com::Ptr<vlnroute::CRouteCond> condition = vlnroute::CRouteCond::Make();
    ASSERT_TRUE(condition);
    condition->AddPoint(u"自宅", 50312345, 12812345);
    condition->AddPoint(u"ソ表,駅", 50313345, 12813345);
    condition->AddPoint(u"港", 50314345, 12814345);
    condition->AddPoint(u"公園", 50315345, 12815345);
    // These three words map to codes that map back to the same words, which the comparison of the
    // options at the end relies on.
    condition->Options().cond = u"width";
    condition->Options().hw = u"prior";
    condition->Options().way = u"motorcycle";
    xml::Document doc;
    // An XML declaration has to come first in a document, so it is added before the route is
    // written.
    doc.AsNode().AppendChild(
        doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\""));
    ASSERT_TRUE(vlnroute::WriteRouteFile(doc, doc.AsNode(), *condition, nullptr));
    const std::string saved = File("saved.vlr", doc.SaveBytes());

    ASSERT_EQ(ExportPndRoute(saved, In("saved.txt")), 0);
    ASSERT_EQ(ImportPndRoute(In("saved.txt"), In("out/saved.vlr")), 0);
    xml::Document back;
    ASSERT_TRUE(back.LoadBytes(ReadBytes(In("out/saved.vlr"))));
    ASSERT_EQ(vlnroute::ValidateRouteDocument(back), 1);
    com::Ptr<vlnroute::CRouteCond> opened;
    com::Ptr<IStream> answer;
    // Success is 0 here but 1 for ValidateRouteDocument just above.
    ASSERT_EQ(vlnroute::ReadRouteFile(back.AsNode().SelectSingleNode(u"/Route"), opened, answer), 0);
    ASSERT_EQ(opened->Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        // Comparing by index checks the order too: a goal left in second place, as the PND line
        // holds it, would fail here.
        EXPECT_TRUE(opened->Point(i)->IsEqual(*condition->Point(i))) << i;
    }
    EXPECT_EQ(opened->Options(), condition->Options());
}

}  // namespace
}  // namespace vlnimport::pnd
