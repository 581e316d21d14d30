// The KML import over real files: the walk by qualified and case-free names, the coordinates
// texts, the outcomes per track, and the GPS log files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "Programs/Components/VLNImport/kml/tests/kml_test_files.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport {
namespace {

namespace fs = std::filesystem;
using kmltest::ReadAll;

// The test's own KML writer: a document of the given namespace declaration around body.
std::string Kml(const std::string& body, const std::string& xmlns = "") {
    std::string root = xmlns.empty() ? "<kml>" : "<kml xmlns=\"" + xmlns + "\">";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "<Document>" + body +
           "</Document></kml>\n";
}
std::string Line(const std::string& coordinates) {
    return "<LineString><tessellate>1</tessellate><coordinates>" + coordinates +
           "</coordinates></LineString>";
}
std::string Mark(const std::string& geometry) {
    return "<Placemark><name>track</name>" + geometry + "</Placemark>";
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class KmlImportTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        return kmltest::WriteFile(source_, name, bytes);
    }
    // Imports the file as the engine base does: into the store folder, under the file's stem.
    int Import(const std::string& path, Counters* counts) {
        const std::string destination =
            store_.Path(fs::path(path).stem().string() + ".dat");
        return ImportKmlTracks(path, destination, counts);
    }
    // The store's files, sorted by name.
    std::vector<std::string> Stored() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(store_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    vln::testing::ScratchFolder source_{"kml-src"};
    vln::testing::ScratchFolder store_{"kml-store"};
};

TEST(KmlConversions, TokyoToWgs84AndTimeText) {
    // 35°40'N 139°45'E in the Tokyo datum, 1/256 arc-seconds.
    double lon = 0, lat = 0;
    ASSERT_TRUE(TokyoToWgs84(139 * 3600 * 256 + 45 * 60 * 256, 35 * 3600 * 256 + 40 * 60 * 256,
                             &lon, &lat));
    const double l = 139.75, p = 35.0 + 40.0 / 60.0;
    EXPECT_NEAR(lon, l - (46038 * p + 83043 * l - 10040000) / 1e9, 1e-12);
    EXPECT_NEAR(lat, p - (106950 * p - 17464 * l - 4601700) / 1e9, 1e-12);
    // A result of -1000 degrees or less fails, with both values 0.
    EXPECT_FALSE(TokyoToWgs84(-1001 * 3600 * 256, 35 * 3600 * 256, &lon, &lat));
    EXPECT_EQ(lon, 0.0);
    EXPECT_EQ(lat, 0.0);
    EXPECT_FALSE(TokyoToWgs84(139 * 3600 * 256, -1001 * 3600 * 256, &lon, &lat));
    EXPECT_TRUE(TokyoToWgs84(-999 * 3600 * 256, 0, &lon, &lat));

    EXPECT_EQ(KmlTimeText("20070412093000"), "2007-04-12T09:30:00+09:00");
    EXPECT_EQ(KmlTimeText(""), "");
    EXPECT_EQ(KmlTimeText("2007041209300"), "");
    EXPECT_EQ(KmlTimeText("200704120930000"), "");
}

TEST(KmlConversions, CoordinatesTexts) {
    struct Case {
        const char16_t* text;
        TrackResult result;
        std::vector<std::string> bodies;  // sentence bodies between '$' and '*'
    };
    const std::string a = "GPRMC,,A,3515.00000,N,13930.00000,E,,,,,,A";
    const std::string b = "GPRMC,,A,3530.00000,N,13945.00000,E,,,,,,A";
    const Case cases[] = {
        {u"139.5,35.25,0", TrackResult::kOk, {a}},
        // White space after the last tuple ends the text (our own export writes tabs there).
        {u"\n139.5,35.25,0\n139.75,35.5,12.5\n\t\t\t\t", TrackResult::kOk, {a, b}},
        // Altitude is optional: two-number tuples are positions.
        {u"139.5,35.25 139.75,35.5\n", TrackResult::kOk, {a, b}},
        {u"139.5,35.25,0 139.75,35.5", TrackResult::kOk, {a, b}},
        // White space around the separators, exponents.
        {u"  139.5 , 35.25 , 3  1.3975e2,3.55E1", TrackResult::kOk, {a, b}},
        // An unreadable item keeps the lines before it.
        {u"139.5,35.25,0 139.75,north,0", TrackResult::kConditional, {a}},
        {u"139.5,35.25,0 139.75", TrackResult::kConditional, {a}},
        {u"139.5,35.25,0 inf,35.5,0", TrackResult::kConditional, {a}},
        {u"139.5,35.25,0 180.5,35.5,0", TrackResult::kConditional, {a}},
        {u"139.5,35.25,0 139.5,1e300,0", TrackResult::kConditional, {a}},
        {u"", TrackResult::kError, {}},
        {u" \n\t", TrackResult::kError, {}},
        {u"x139.5,35.25", TrackResult::kError, {}},
        {u"139.5", TrackResult::kError, {}},
        // Minutes that round to 60 carry into the degrees.
        {u"139.9999999999,35.25", TrackResult::kOk, {"GPRMC,,A,3515.00000,N,14000.00000,E,,,,,,A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        std::string lines;
        EXPECT_EQ(CoordinatesToNmea(c.text, &lines), c.result);
        const std::vector<std::string> got = Split(lines);
        ASSERT_EQ(got.size(), c.bodies.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const std::string& line = got[i];
            ASSERT_GE(line.size(), 5u);
            EXPECT_EQ(line.back(), '\r');
            EXPECT_EQ(line.substr(1, line.size() - 5), c.bodies[i]);
            EXPECT_EQ(vlngps::CheckNmeaChecksum(line), vlngps::NmeaChecksum::kGood) << line;
        }
    }
}

TEST(KmlConversions, NumbersIgnoreTheUsersLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is missing";
    std::string lines;
    const TrackResult result = CoordinatesToNmea(u"139.5,35.25,0", &lines);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(result, TrackResult::kOk);
    EXPECT_EQ(lines, KmlPositionToRmcLine(139.5, 35.25));
    EXPECT_NE(lines.find("3515.00000,N,13930.00000,E"), std::string::npos) << lines;
}

// The lines parse with the GPS module's own parser as fixes at the positions written.
TEST(KmlConversions, LinesAreFixesOfTheGpsParser) {
    const std::string line = KmlPositionToRmcLine(139.7671, 35.6812);
    vlngps::CGpsInfo info;
    ASSERT_EQ(vlngps::ParseRmc(line, 1, nullptr, &info), 1) << line;
    EXPECT_EQ(info.Status, 'A');
    int32_t lon = 0, lat = 0;
    vlngps::NmeaToTokyo(3540.872, 13946.026, &lon, &lat);
    EXPECT_NEAR(info.Longitude, lon, 2);
    EXPECT_NEAR(info.Latitude, lat, 2);
}

// kml and Document are found by qualified name whatever default namespace the file declares.
TEST_F(KmlImportTest, FindsTheTrackUnderEachNamespace) {
    const char* namespaces[] = {"http://www.opengis.net/kml/2.2", "http://earth.google.com/kml/2.2",
                                ""};
    int n = 0;
    for (const char* ns : namespaces) {
        SCOPED_TRACE(ns);
        const std::string name = "ns" + std::to_string(n++) + ".kml";
        Counters counts;
        EXPECT_EQ(Import(Write(name, Kml(Mark(Line("139.5,35.25,0")), ns)), &counts), 0);
        EXPECT_EQ(counts.converted, 1);
        EXPECT_EQ(counts.failed, 0);
        EXPECT_EQ(counts.conditional, 0);
        EXPECT_EQ(ReadAll(store_.Path(fs::path(name).stem().string() + ".dat")),
                  KmlPositionToRmcLine(139.5, 35.25));
    }
}

TEST_F(KmlImportTest, EachPlacemarkWithALineIsALogOfItsOwn) {
    // Two Placemarks in nested containers with names of any case, one without children, one
    // with a point only.
    const std::string body =
        "<Folder><document>" + Mark(Line("139.5,35.25,0")) + "</document></Folder>"
        "<Placemark/><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>"
        "<FOLDER><placemark><linestring><COORDINATES>139.75,35.5,0\n</COORDINATES>"
        "</linestring></placemark></FOLDER>";
    Counters counts;
    EXPECT_EQ(Import(Write("drive.kml", Kml(body, "http://www.opengis.net/kml/2.2")), &counts), 0);
    EXPECT_EQ(counts.converted, 2);
    EXPECT_EQ(counts.failed, 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"drive(1).dat", "drive.dat"}));
    EXPECT_EQ(ReadAll(store_.Path("drive.dat")), KmlPositionToRmcLine(139.5, 35.25));
    EXPECT_EQ(ReadAll(store_.Path("drive(1).dat")), KmlPositionToRmcLine(139.75, 35.5));

    // A second import of the same file never replaces those logs.
    EXPECT_EQ(Import(Write("drive.kml", Kml(Mark(Line("139.5,35.25,0")))), &counts), 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"drive(1).dat", "drive(2).dat", "drive.dat"}));
}

TEST_F(KmlImportTest, MultiGeometryIsOneTrackThatKeepsItsEarlierLines) {
    struct Case {
        std::string lines;
        Counters expected;
        size_t stored;  // lines in the log
    };
    const std::string good = Line("139.5,35.25,0 139.75,35.5,0");
    const std::string half = Line("139.5,35.25,0 oops");
    const std::string bad = Line("oops");
    const Case cases[] = {
        {good + good, {1, 0, 0}, 4},
        {good + bad, {0, 0, 1}, 2},  // the later line yields nothing: the earlier lines stay
        {good + half, {0, 0, 1}, 3},
        {bad + bad, {0, 1, 0}, 0},
        {"<Point><coordinates>1,2</coordinates></Point>", {0, 1, 0}, 0},  // no line: one error
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "multi" + std::to_string(n++);
        Counters counts;
        EXPECT_EQ(Import(Write(name + ".kml", Kml(Mark("<MultiGeometry>" + c.lines +
                                                       "</MultiGeometry>"))),
                         &counts),
                  0);
        EXPECT_EQ(counts.converted, c.expected.converted);
        EXPECT_EQ(counts.failed, c.expected.failed);
        EXPECT_EQ(counts.conditional, c.expected.conditional);
        const std::string log = store_.Path(name + ".dat");
        if (c.stored == 0) {
            EXPECT_FALSE(fs::exists(log));
        } else {
            EXPECT_EQ(Split(ReadAll(log)).size(), c.stored);
        }
    }
    // Line strings directly in a Placemark count one each, into one log.
    Counters counts;
    EXPECT_EQ(Import(Write("two.kml", Kml(Mark(good + half))), &counts), 0);
    EXPECT_EQ(counts.converted, 1);
    EXPECT_EQ(counts.conditional, 1);
    EXPECT_EQ(Split(ReadAll(store_.Path("two.dat"))).size(), 3u);
}

TEST_F(KmlImportTest, FilesThatAreNoKmlTrackAreOneErrorAndWriteNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"not xml", "<kml><Document>"},
        {"empty", ""},
        {"other root", "<gpx><Document>" + Mark(Line("139.5,35.25,0")) + "</Document></gpx>"},
        {"prefixed root", "<k:kml xmlns:k=\"http://www.opengis.net/kml/2.2\"><k:Document>" +
                              Mark(Line("139.5,35.25,0")) + "</k:Document></k:kml>"},
        {"document in other case", "<kml><document>" + Mark(Line("139.5,35.25,0")) +
                                       "</document></kml>"},
        {"entity declared", "<!DOCTYPE kml [<!ENTITY e \"139.5,35.25,0\">]><kml><Document>" +
                                Mark(Line("&e;")) + "</Document></kml>"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Counters counts;
        EXPECT_EQ(Import(Write("bad.kml", bytes), &counts), 1);
        EXPECT_EQ(counts.converted, 0);
        EXPECT_EQ(counts.failed, 1);
        EXPECT_EQ(counts.conditional, 0);
    }
    // Read as KML but without any track: 0, and still one error.
    Counters counts;
    EXPECT_EQ(Import(Write("none.kml", Kml("<Folder><Placemark><name>x</name></Placemark></Folder>")),
                     &counts),
              0);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.converted, 0);
    EXPECT_TRUE(Stored().empty());
}

// A coordinates text beyond libxml2's default 10 MB text limit imports whole.
TEST_F(KmlImportTest, CoordinatesTextOverTenMegabytesImports) {
    std::string coordinates = "\n";
    size_t tuples = 0;
    while (coordinates.size() <= 10u * 1024 * 1024 + 16) {
        coordinates += "139.765432,35.681234,12.5\n";
        ++tuples;
    }
    Counters counts;
    EXPECT_EQ(Import(Write("long.kml", Kml(Mark(Line(coordinates + "\t\t\t\t")))), &counts), 0);
    EXPECT_EQ(counts.converted, 1);
    EXPECT_EQ(counts.failed, 0);
    const std::string log = ReadAll(store_.Path("long.dat"));
    EXPECT_EQ(Split(log).size(), tuples);
    EXPECT_EQ(log.substr(0, log.find('\n') + 1), KmlPositionToRmcLine(139.765432, 35.681234));
}

// A store folder that cannot take the log: the track is an error and nothing is left behind.
TEST_F(KmlImportTest, ATrackThatCannotBeStoredIsAnError) {
    Counters counts;
    const std::string source = Write("lost.kml", Kml(Mark(Line("139.5,35.25,0"))));
    EXPECT_EQ(ImportKmlTracks(source, store_.Path("missing/lost.dat"), &counts), 0);
    EXPECT_EQ(counts.converted, 0);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace vlnimport
