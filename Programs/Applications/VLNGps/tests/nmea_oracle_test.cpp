// The log reader against another program's reading of the same faulty log (gpsbabel's NMEA
// reader): the same fixes in the same order, WGS 84 degrees within 1e-6 before the datum
// shift, and the same UTC dates and times.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/testing/scratch_folder.h"

namespace {

using namespace vlngps;

// Writes one faulty log to disk, has gpsbabel convert it to GPX, and compares the track points
// with the fixes ScanGpsLogFile finds in the same file. Both readings are brought into this one
// form, degrees and a UTC time text, and then compared pairwise in order.
struct Point {
    double lat = 0, lon = 0;
    std::string time;  // "2024-02-28T23:59:50Z"
};

// Text that does not start with a number leaves the value at 0. The decimal point is a full stop
// whatever the locale.
double Number(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Searches from at onwards and expects the attribute to be there. The 2 skips the equals sign and
// the opening quote: for lat, the value starts 5 characters after the match.
std::string Attribute(const std::string& xml, size_t at, const std::string& name) {
    const size_t start = xml.find(name + "=\"", at) + name.size() + 2;
    return xml.substr(start, xml.find('"', start) - start);
}

std::vector<Point> ReadGpx(const std::string& xml) {
    std::vector<Point> points;
    for (size_t at = xml.find("<trkpt "); at != std::string::npos; at = xml.find("<trkpt ", at + 1)) {
        Point p;
        p.lat = Number(Attribute(xml, at, "lat"));
        p.lon = Number(Attribute(xml, at, "lon"));
        // The search runs on from the point's own tag, so each point must carry a time; 6 is the
        // length of the tag.
        const size_t time = xml.find("<time>", at) + 6;
        p.time = xml.substr(time, xml.find('<', time) - time);
        points.push_back(p);
    }
    return points;
}

TEST(NmeaOracle, SameFixesAsAnotherReader) {
    vln::testing::ScratchFolder scratch("gpsoracle");
    ASSERT_TRUE(scratch.ok());
    const std::string log = gpstest::FaultyLog(nullptr, false);
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(scratch.Path("faulty.dat"), log, ec));

    pid_t pid = 0;
    ASSERT_TRUE(proc::Spawn(VLN_GPSBABEL,
                            {"-t", "-i", "nmea", "-f", scratch.Path("faulty.dat"), "-o", "gpx", "-F",
                             scratch.Path("faulty.gpx")},
                            &pid, ec))
        << ec.message();
    proc::ExitStatus status;
    ASSERT_EQ(proc::Wait(pid, 60000, &status, ec), proc::WaitResult::kEnded);
    ASSERT_TRUE(status.exited && status.code == 0);
    std::string gpx;
    ASSERT_TRUE(vfs::ReadFile(scratch.Path("faulty.gpx"), &gpx, ec));
    const std::vector<Point> expected = ReadGpx(gpx);
    // Guards against an empty conversion, with which the comparison would prove little.
    ASSERT_GT(expected.size(), 10u);

    std::vector<Point> ours;
    ASSERT_TRUE(ScanGpsLogFile(scratch.Path("faulty.dat"), [&](const GpsLogSentence& s) {
        if (!s.IsFix()) return true;
        // The log in memory holds the same bytes as the file, so the sentence's offset serves as
        // an index into it. Latitude and longitude are read again from the raw fields because the
        // scanner's own values are already datum-shifted.
        const std::string_view sentence = std::string_view(log).substr(s.offset);
        char field[kNmeaFieldCapacity + 1];
        Point p;
        EXPECT_EQ(GetNmeaField(sentence, 3, field, kNmeaFieldCapacity), 1);
        // Degrees and minutes become plain degrees: 3540.0 is 35 degrees 40 minutes, or about
        // 35.666667.
        p.lat = NmeaDegrees(Number(field));
        EXPECT_EQ(GetNmeaField(sentence, 5, field, kNmeaFieldCapacity), 1);
        p.lon = NmeaDegrees(Number(field));
        // Rewrites the date to the GPX form, so 2024/02/28 with 23:59:50 becomes
        // 2024-02-28T23:59:50Z.
        std::string date(s.info.Date);
        for (char& c : date)
            if (c == '/') c = '-';
        p.time = date + "T" + s.info.UtcTime + "Z";
        ours.push_back(p);
        return true;
    }, ec, 64));

    // Must stop the test on a mismatch, because the loop indexes both lists by the length of ours.
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ours[i].lat, expected[i].lat, 1e-6);
        EXPECT_NEAR(ours[i].lon, expected[i].lon, 1e-6);
        EXPECT_EQ(ours[i].time, expected[i].time);
    }
}

}  // namespace
