// The KML export over real GPS logs: the track document element by element, the fixes left out,
// the failures, the new-file rule, and the round trip GPS log -> KML -> GPS log.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "Programs/Components/VLNImport/kml/tests/kml_test_files.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {
namespace {

namespace fs = std::filesystem;
using gpstest::Rmc;
using kmltest::ReadAll;

std::string U8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// The texts of the elements at a path of child names below node ("Folder/Placemark/when").
std::vector<std::string> Texts(const xml::Node& node, const std::string& path) {
    std::vector<xml::Node> level{node};
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        std::vector<xml::Node> next;
        for (const xml::Node& n : level) {
            for (const xml::Node& c : n.ChildNodes())
                if (U8(c.NodeName()) == part) next.push_back(c);
        }
        level = next;
    }
    std::vector<std::string> out;
    for (const xml::Node& n : level) out.push_back(U8(n.Text()));
    return out;
}

class KmlExportTest : public ::testing::Test {
protected:
    std::string WriteLog(const std::string& name, const std::string& bytes) {
        return kmltest::WriteFile(scratch_, name, bytes);
    }
    // Loads an exported file; the element of the root's Document.
    xml::Node Load(const std::string& path) {
        EXPECT_TRUE(doc_.LoadFile(path)) << doc_.LastError();
        xml::Node root = doc_.Root();
        EXPECT_EQ(U8(root.NodeName()), "kml");
        return root.FirstChild();
    }

    vln::testing::ScratchFolder scratch_{"kml-export"};
    xml::Document doc_;
};

// Two fixes (the first after three warnings, the second without a date) and the document.
TEST_F(KmlExportTest, TwoFixesGiveTheWholeDocument) {
    const std::string log = Rmc("003000", "V", "", "", "120407") + Rmc("003000", "V", "", "", "120407") +
                            Rmc("003000", "V", "", "", "120407") +
                            Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407") +
                            Rmc("003100.00", "A", "3541.5000", "13946.2500", "");
    const std::string source = WriteLog("log.dat", log);
    const std::string target = scratch_.Path("20070412_0930_1045(1).kml");
    ASSERT_EQ(ExportKmlTrack(source, target), 0);

    const std::string bytes = ReadAll(target);
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"" +
                              U8(kKmlNamespace) + "\">\n  <Document>\n    <name>",
                          0),
              0u)
        << bytes;
    const xml::Node document = Load(target);
    EXPECT_EQ(U8(document.NodeName()), "Document");
    EXPECT_EQ(Texts(document, "name"), std::vector<std::string>{"20070412_0930_1045(1)"});

    // The expected positions: the parser's Tokyo values of the two fixes shifted by the datum
    // formula, "%4.6f".
    vlngps::CGpsInfo a, b;
    ASSERT_EQ(vlngps::ParseRmc(Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407"), 1,
                               nullptr, &a), 1);
    ASSERT_EQ(vlngps::ParseRmc(Rmc("003100.00", "A", "3541.5000", "13946.2500", ""), 1, nullptr,
                               &b), 1);
    auto shifted = [](const vlngps::CGpsInfo& i) {
        double wl = 0, wp = 0;
        EXPECT_TRUE(TokyoToWgs84(i.Longitude, i.Latitude, &wl, &wp));
        char text[64];
        std::snprintf(text, sizeof text, "%4.6f,%4.6f", wl, wp);
        return std::string(text);
    };
    const std::string first = shifted(a), second = shifted(b);

    using Texts_ = std::vector<std::string>;
    const std::pair<const char*, Texts_> elements[] = {
        {"Placemark/name", {"スタート地点", "ゴール地点"}},
        {"Placemark/description", {"2007-04-12T09:30:00+09:00", ""}},
        {"Placemark/Point/coordinates", {first, second}},
        {"Folder/name", {"timestamps"}},
        {"Folder/open", {"1"}},
        {"Folder/Style/ListStyle/listItemType", {"checkHideChildren"}},
        {"Folder/Placemark/TimeStamp/when", {"2007-04-12T09:30:00+09:00", ""}},
        {"Folder/Placemark/Point/coordinates", {first, second}},
        {"Placemark/Style/LineStyle/color", {"ff0000cc"}},
        {"Placemark/Style/LineStyle/width", {"5"}},
        {"Placemark/LineString/tessellate", {"1"}},
        {"Placemark/LineString/coordinates", {"\n" + first + ",0\n" + second + ",0\n\t\t\t\t"}},
    };
    for (const auto& [path, texts] : elements) EXPECT_EQ(Texts(document, path), texts) << path;
    // The marks in order: start, goal, the folder, the track without a name.
    std::vector<std::string> order;
    for (const xml::Node& c : document.ChildNodes()) order.push_back(U8(c.NodeName()));
    EXPECT_EQ(order, (std::vector<std::string>{"name", "Placemark", "Placemark", "Folder",
                                               "Placemark"}));
    EXPECT_TRUE(Texts(document.ChildNodes().back(), "name").empty());
}

// A fix whose position cannot be shifted stays out of the folder and the line; the start mark
// keeps its time and empty coordinates.
TEST(KmlTrackDocument, FixesOutsideTheConverterAreLeftOut) {
    GpsLogPointList points;
    points.Add({"20070412093000", -1001 * 3600 * 256, 35 * 3600 * 256, 1});
    points.Add({"20070412093100", 139 * 3600 * 256, 35 * 3600 * 256, 2});
    points.Add({"", 139 * 3600 * 256 + 256, 35 * 3600 * 256, 3});
    const xml::Document doc = BuildKmlTrackDocument(points, u"名前");
    const xml::Node document = doc.Root().FirstChild();
    EXPECT_EQ(Texts(document, "name"), std::vector<std::string>{"名前"});
    const std::vector<std::string> marks = Texts(document, "Placemark/Point/coordinates");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0], "");
    EXPECT_EQ(Texts(document, "Placemark/description"),
              (std::vector<std::string>{"2007-04-12T09:30:00+09:00", ""}));
    EXPECT_EQ(Texts(document, "Folder/Placemark/TimeStamp/when"),
              (std::vector<std::string>{"2007-04-12T09:31:00+09:00", ""}));
    const std::vector<std::string> line = Texts(document, "Placemark/LineString/coordinates");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(std::count(line[0].begin(), line[0].end(), '\n'), 3);
    EXPECT_EQ(line[0].find("-"), std::string::npos);
}

TEST_F(KmlExportTest, LogsThatCannotBeExportedFailAndWriteNothing) {
    const std::string fix = Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407");
    const std::pair<const char*, std::string> cases[] = {
        {"one fix", fix},
        {"no $GPRMC", gpstest::Gsa("3") + gpstest::Gsa("3")},
        {"warnings only", Rmc("003000", "V", "", "", "120407") + Rmc("003000", "V", "", "", "120407")},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const std::string target = scratch_.Path("out.kml");
        EXPECT_EQ(ExportKmlTrack(WriteLog("bad.dat", bytes), target), 1);
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(ExportKmlTrack(scratch_.Path("missing.dat"), scratch_.Path("out.kml")), 1);
    // A folder that cannot take the file.
    EXPECT_EQ(ExportKmlTrack(WriteLog("good.dat", fix + fix), scratch_.Path("no/out.kml")), 1);
    // A taken name is never replaced; no temporary file stays.
    std::ofstream(scratch_.Path("taken.kml")) << "mine";
    EXPECT_EQ(ExportKmlTrack(scratch_.Path("good.dat"), scratch_.Path("taken.kml")), 1);
    EXPECT_EQ(ReadAll(scratch_.Path("taken.kml")), "mine");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(scratch_.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 3u);  // bad.dat, good.dat, taken.kml
}

TEST_F(KmlExportTest, PositionsUseAFullStopWhateverTheLocale) {
    const std::string fix = Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407");
    const std::string source = WriteLog("log.dat", fix + fix);
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is missing";
    const int result = ExportKmlTrack(source, scratch_.Path("de.kml"));
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(result, 0);
    const std::vector<std::string> marks = Texts(Load(scratch_.Path("de.kml")), "Placemark/Point/coordinates");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].find(','), 10u) << marks[0];  // "139.xxxxxx,35.xxxxxx"
    EXPECT_EQ(marks[0][3], '.');
}

// GPS log -> KML -> GPS log: the import of our own export is one whole track whose fixes are
// the log's positions, within the rounding of six decimals and the two datum formulas.
TEST_F(KmlExportTest, RoundTripGivesBackThePositions) {
    std::vector<gpstest::LogFix> fixes;
    const std::string log = gpstest::FaultyLog(&fixes);
    ASSERT_GE(fixes.size(), 2u);
    const std::string source = WriteLog("20240228_2359_0000.dat", log);
    const std::string kml = scratch_.Path("20240228_2359_0000.kml");
    ASSERT_EQ(ExportKmlTrack(source, kml), 0);

    fs::create_directory(scratch_.Path("store"));
    Counters counts;
    ASSERT_EQ(ImportKmlTracks(kml, scratch_.Path("store/20240228_2359_0000.dat"), &counts), 0);
    EXPECT_EQ(counts.converted, 1);
    EXPECT_EQ(counts.conditional, 0);
    EXPECT_EQ(counts.failed, 0);

    const std::string back = ReadAll(scratch_.Path("store/20240228_2359_0000.dat"));
    std::vector<vlngps::CGpsInfo> got;
    for (size_t at = 0; (at = back.find("$GPRMC", at)) != std::string::npos; ++at) {
        vlngps::CGpsInfo info;
        ASSERT_EQ(vlngps::ParseRmc(std::string_view(back).substr(at), 1, nullptr, &info), 1);
        got.push_back(info);
    }
    ASSERT_EQ(got.size(), fixes.size());
    for (size_t i = 0; i < fixes.size(); ++i) {
        vlngps::CGpsInfo want;
        ASSERT_EQ(vlngps::ParseRmc(Rmc(fixes[i].time, "A", fixes[i].lat, fixes[i].lon,
                                       fixes[i].date), 1, nullptr, &want), 1);
        EXPECT_NEAR(got[i].Longitude, want.Longitude, 8) << i;
        EXPECT_NEAR(got[i].Latitude, want.Latitude, 8) << i;
    }
}

}  // namespace
}  // namespace vlnimport
