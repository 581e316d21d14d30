// The KML engines against another program's reading and writing of KML (gpsbabel) and against
// xmllint: our export read as waypoints with their times and a track at the positions written,
// and another writer's track file (a MultiGeometry of two-number tuples) imported whole.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"
#include "platform/xml/dom.h"

namespace vlnimport {
namespace {

// One shape for a position in degrees whether it came from a GPX file, a KML text or an NMEA log,
// so the tests can compare the three directly.
struct Point {
    double lat = 0, lon = 0;
    std::string time;  // empty when the point has none
};

// from_chars ignores the locale, stops at the first character that is no part of the number and
// leaves value alone on failure. So "35.25,0" gives 35.25, and an empty or non-numeric text gives
// 0 instead of an error.
double Number(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The points of a GPX file: its waypoints (wpt) or its track points (trk/trkseg/trkpt), each
// with its time.
std::vector<Point> GpxPoints(const std::string& path, bool waypoints) {
    xml::Document doc;
    EXPECT_TRUE(doc.LoadFile(path)) << doc.LastError();
    std::vector<xml::Node> nodes;
    for (const xml::Node& c : doc.Root().ChildNodes()) {
        if (waypoints && c.NodeName() == u"wpt") nodes.push_back(c);
        // With waypoints wanted the walk ends here for each child. Otherwise only trk elements go
        // on, so a file holding both kinds never mixes them in one result.
        if (waypoints || c.NodeName() != u"trk") continue;
        // The segments are run together in document order. Other children of trk, such as name,
        // add nothing because only trkpt elements are kept below.
        for (const xml::Node& segment : c.ChildNodes()) {
            for (const xml::Node& p : segment.ChildNodes())
                if (p.NodeName() == u"trkpt") nodes.push_back(p);
        }
    }
    std::vector<Point> points;
    for (const xml::Node& n : nodes) {
        Point p;
        p.lat = Number(text::Utf16ToUtf8(n.GetAttribute(u"lat")));
        p.lon = Number(text::Utf16ToUtf8(n.GetAttribute(u"lon")));
        // A point without a time element keeps its empty string.
        for (const xml::Node& c : n.ChildNodes())
            if (c.NodeName() == u"time") p.time = text::Utf16ToUtf8(c.Text());
        points.push_back(p);
    }
    return points;
}

// "lon,lat" pairs of the coordinates elements of a KML text, in document order.
std::vector<Point> KmlTuples(const std::string& xml) {
    std::vector<Point> points;
    for (size_t at = xml.find("<coordinates>"); at != std::string::npos;
         at = xml.find("<coordinates>", at + 1)) {
        // The opening tag is 13 characters long. With the tag at 100 and the closing tag at 140,
        // the body starts at 113 and takes 140 - 100 - 13 = 27 characters.
        const size_t end = xml.find("</coordinates>", at);
        std::string body = xml.substr(at + 13, end - at - 13);
        size_t i = 0;
        while (i < body.size()) {
            while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
            // White space after the last tuple ends the loop here. Without this check a trailing
            // line feed would add a point at 0,0.
            if (i >= body.size()) break;
            size_t stop = i;
            while (stop < body.size() && !std::isspace(static_cast<unsigned char>(body[stop])))
                ++stop;
            const std::string tuple = body.substr(i, stop - i);
            // KML puts longitude first. For "139.75,35.5,0" the part before the first comma is the
            // longitude, and the rest, "35.5,0", is read by Number up to its own comma, so an
            // altitude is dropped.
            const size_t comma = tuple.find(',');
            Point p;
            p.lon = Number(tuple.substr(0, comma));
            p.lat = Number(tuple.substr(comma + 1));
            points.push_back(p);
            i = stop;
        }
    }
    return points;
}

// Answers the program's exit code, or -1 when it could not be started, did not end within the wait
// or did not exit normally. Comparing with 0 therefore covers every kind of failure.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::error_code ec;
    pid_t pid = 0;
    if (!proc::Spawn(program, arguments, &pid, ec)) return -1;
    proc::ExitStatus status;
    if (proc::Wait(pid, 60000, &status, ec) != proc::WaitResult::kEnded) return -1;
    return status.exited ? status.code : -1;
}

// A UTC time of the receiver (ddmmyy, hhmmss) as our KML writes it (the UTC date, the local
// hour, "+09:00") and then read by a program that honours the offset: nine hours earlier.
std::string AsReadBack(const std::string& date, const std::string& time) {
    std::tm t{};
    t.tm_mday = std::stoi(date.substr(0, 2));
    t.tm_mon = std::stoi(date.substr(2, 2)) - 1;
    // tm_year counts from 1900, so "07" becomes 107, the year 2007. tm_mon counts from 0, hence
    // the 1 taken off above.
    t.tm_year = 100 + std::stoi(date.substr(4, 2));
    // The hour wraps at midnight but the date stays the UTC one. 120407 at 183000 becomes 12 April
    // 03:30, which reads back as 2007-04-11T18:30:00Z, a day before the fix. 120407 at 003000
    // becomes 09:30 and reads back as 2007-04-12T00:30:00Z.
    t.tm_hour = (std::stoi(time.substr(0, 2)) + 9) % 24;
    t.tm_min = std::stoi(time.substr(2, 2));
    t.tm_sec = std::stoi(time.substr(4, 2));
    // timegm takes the fields as UTC whatever the time zone of the machine, and taking the offset
    // off the seconds lets the date move back across a day, month or year.
    const std::time_t at = timegm(&t) - 9 * 3600;
    std::tm u{};
    gmtime_r(&at, &u);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &u);
    return text;
}

// Each test gets its own fixture object and so its own scratch_ member. ec_ only receives the file
// calls' errors; the checks look at their return values.
class KmlOracleTest : public ::testing::Test {
protected:
    vln::testing::ScratchFolder scratch_{"kml-oracle"};
    std::error_code ec_;
};

TEST_F(KmlOracleTest, AnotherReaderSeesTheMarksAndTheTrackWeWrote) {
    // FaultyLog fills fixes with the entries the export is expected to keep, and the counts and
    // times below are all checked against that list.
    std::vector<gpstest::LogFix> fixes;
    const std::string log = gpstest::FaultyLog(&fixes);
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch_.Path("log.dat"), log, ec_));
    const std::string kml = scratch_.Path("log.kml");
    ASSERT_EQ(ExportKmlTrack(scratch_.Path("log.dat"), kml), 0);
    // With --noout xmllint only parses and prints no document, so exit code 0 means the file is
    // well-formed.
    EXPECT_EQ(RunProgram(VLN_XMLLINT, {"--noout", kml}), 0);

    ASSERT_EQ(RunProgram(VLN_GPSBABEL, {"-i", "kml", "-f", kml, "-o", "gpx", "-F", scratch_.Path("log.gpx")}),
              0);
    std::string ours;
    ASSERT_TRUE(vfs::ReadFile(kml, &ours, ec_));
    // Tuples of our file: start, goal, one mark per fix, then the line.
    const std::vector<Point> written = KmlTuples(ours);
    // With three fixes there are 2 + 2 * 3 = 8 tuples: 0 and 1 are start and goal, 2 to 4 the
    // marks, 5 to 7 the line. The later comparisons index by this layout, so a wrong count has to
    // end the test here.
    ASSERT_EQ(written.size(), 2 + 2 * fixes.size());

    const std::vector<Point> waypoints = GpxPoints(scratch_.Path("log.gpx"), true);
    ASSERT_EQ(waypoints.size(), 2 + fixes.size());
    for (size_t i = 0; i < waypoints.size(); ++i) {
        SCOPED_TRACE(i);
        // Half a unit of the sixth decimal, which leaves room for a coordinate rounded to six
        // places and no more.
        EXPECT_NEAR(waypoints[i].lat, written[i].lat, 5e-7);
        EXPECT_NEAR(waypoints[i].lon, written[i].lon, 5e-7);
        // The first two waypoints are start and goal, whose times are not checked. Waypoint 2
        // belongs to fix 0.
        if (i >= 2) {
            const gpstest::LogFix& f = fixes[i - 2];
            EXPECT_EQ(waypoints[i].time, AsReadBack(f.date, f.time));
        }
    }
    const std::vector<Point> track = GpxPoints(scratch_.Path("log.gpx"), false);
    ASSERT_EQ(track.size(), fixes.size());
    for (size_t i = 0; i < track.size(); ++i) {
        SCOPED_TRACE(i);
        // The line's tuples come after start, goal and all marks, so track point 0 matches tuple 5
        // when there are three fixes.
        EXPECT_NEAR(track[i].lat, written[2 + fixes.size() + i].lat, 5e-7);
        EXPECT_NEAR(track[i].lon, written[2 + fixes.size() + i].lon, 5e-7);
    }
}

// Every form of document the export writes is well-formed XML: names with markup characters,
// fixes without times, marks without coordinates.
TEST_F(KmlOracleTest, XmllintAcceptsWhatWeWrite) {
    // The middle sentence has an empty date between two complete ones, which puts a fix without a
    // time inside the track.
    const std::string fix = gpstest::Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407");
    const std::string noDate = gpstest::Rmc("003100.00", "A", "3541.0000", "13946.0000", "");
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch_.Path("log.dat"), fix + noDate + fix, ec_));
    // The file name carries all five characters that XML reserves, since the export takes the
    // document's name from the file name.
    const std::string marked = scratch_.Path("R&D <\"1\"> 'x'.kml");
    ASSERT_EQ(ExportKmlTrack(scratch_.Path("log.dat"), marked), 0);
    EXPECT_EQ(RunProgram(VLN_XMLLINT, {"--noout", marked}), 0);

    GpsLogPointList points;
    // Here the time is empty and the longitude of -1001 degrees is outside any real range, while
    // the second point is an ordinary one. Building the list by hand reaches the document builder
    // without going through a log.
    points.Add({"", -1001 * 3600 * 256, 0, 1});
    points.Add({"20070412093000", 139 * 3600 * 256, 35 * 3600 * 256, 2});
    const std::string built = scratch_.Path("built.kml");
    ASSERT_TRUE(vfs::WriteFileAtomic(
        built, BuildKmlTrackDocument(points, u"名前&<>").SaveBytes(xml::Layout::Indented), ec_));
    EXPECT_EQ(RunProgram(VLN_XMLLINT, {"--noout", built}), 0);
}

TEST_F(KmlOracleTest, AnotherWritersTrackImportsWhole) {
    // Two segments: the other writer makes them one MultiGeometry of two line strings, with
    // longitude and latitude only and a line feed after the last tuple.
    const double points[][2] = {{35.681234, 139.765432}, {35.682234, 139.766432},
                                {35.683234, 139.767432}, {35.690001, 139.770009},
                                {35.700002, 139.780008}};
    std::string gpx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        "<trk><name>drive</name><trkseg>";
    for (int i = 0; i < 5; ++i) {
        // The segment changes before the fourth point, so the segments hold three and two points.
        if (i == 3) gpx += "</trkseg><trkseg>";
        char pt[128];
        // Six decimals are written, the precision the comparison at the end of the test relies on.
        // The seconds are a fixed 0 and one digit, which fits indexes 0 to 4.
        std::snprintf(pt, sizeof pt,
                      "<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>2007-04-12T00:30:0%dZ</time></trkpt>",
                      points[i][0], points[i][1], i);
        gpx += pt;
    }
    gpx += "</trkseg></trk></gpx>\n";
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch_.Path("drive.gpx"), gpx, ec_));
    const std::string kml = scratch_.Path("drive.kml");
    ASSERT_EQ(RunProgram(VLN_GPSBABEL, {"-i", "gpx", "-f", scratch_.Path("drive.gpx"), "-o", "kml", "-F", kml}),
              0);
    std::string theirs;
    ASSERT_TRUE(vfs::ReadFile(kml, &theirs, ec_));
    // This guards the premise of the test: if the other program wrote a different form, the import
    // would no longer be tried on a MultiGeometry.
    ASSERT_NE(theirs.find("<MultiGeometry>"), std::string::npos) << theirs;

    ASSERT_TRUE(vfs::CreateDirectories(scratch_.Path("store"), ec_));
    Counters counts;
    ASSERT_EQ(ImportKmlTracks(kml, scratch_.Path("store/drive.dat"), &counts), 0);
    // The two line strings count as one converted track, and both end up in the single log read
    // below.
    EXPECT_EQ(counts.converted, 1);
    EXPECT_EQ(counts.conditional, 0);
    EXPECT_EQ(counts.failed, 0);
    std::string log;
    ASSERT_TRUE(vfs::ReadFile(scratch_.Path("store/drive.dat"), &log, ec_));
    std::vector<Point> read;
    // Each NMEA sentence starts with a dollar sign, so every one found is read as a position. The
    // count of five below also shows that the log holds no further sentences.
    for (size_t at = log.find('$'); at != std::string::npos; at = log.find('$', at + 1)) {
        char field[vlngps::kNmeaFieldCapacity + 1];
        const std::string_view sentence = std::string_view(log).substr(at);
        Point p;
        // Fields 3 and 5 are latitude and longitude as degrees and minutes run together: 3540.0000
        // is 35 degrees 40 minutes, or 35.666667. The hemisphere fields are not looked at, as all
        // the points lie north and east.
        ASSERT_EQ(vlngps::GetNmeaField(sentence, 3, field, vlngps::kNmeaFieldCapacity), 1);
        p.lat = vlngps::NmeaDegrees(Number(field));
        ASSERT_EQ(vlngps::GetNmeaField(sentence, 5, field, vlngps::kNmeaFieldCapacity), 1);
        p.lon = vlngps::NmeaDegrees(Number(field));
        read.push_back(p);
    }
    ASSERT_EQ(read.size(), 5u);
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(read[i].lat, points[i][0], 5e-7);
        EXPECT_NEAR(read[i].lon, points[i][1], 5e-7);
    }
}

}  // namespace
}  // namespace vlnimport
