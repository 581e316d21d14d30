// The engines of NMEA files, tracks and point memos, file by file, and their places in the
// engine table.
#include "Programs/Components/VLNImport/gps/GpsEngines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/gps/tests/gps_test_files.h"
#include "platform/testing/scratch_folder.h"

namespace vlnimport {
namespace {

using namespace gpstestfiles;

// A bookmark file as the store keeps it: Shift_JIS XML with a MapShortcut root.
std::string Bookmark(bool withLatitude) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut>\n\t<Name>";
    xml += "\x93\x8c\x8b\x9e";  // 東京
    xml += "</Name>\n\t<Longitude>128796555</Longitude>\n";
    // Without the latitude the file is still well-formed XML, so the memo export has to refuse it
    // for the missing coordinate.
    if (withLatitude) xml += "\t<Latitude>32858183</Latitude>\n";
    return xml + "</MapShortcut>\n";
}

// Google Test builds a new fixture object for each test, so each has its own ScratchFolder, and
// names such as "out.dat" are resolved inside it.
class GpsEnginesTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteAll(scratch_.Path(name), bytes);
        return scratch_.Path(name);
    }
    std::string Path(const std::string& name) { return scratch_.Path(name); }
    vln::testing::ScratchFolder scratch_{"gpsengines"};
};

// Puts the four copying engines through one sequence: a good file is copied byte for byte, an
// occupied destination is refused, and a file of the wrong kind or a missing one gives 1 and
// leaves no output.
TEST_F(GpsEnginesTest, CopyEnginesCopyOnlyWhatTheirFormatAccepts) {
    // The one $GPRMC here has status 'V' and no coordinates. Accepting this log shows that the
    // NMEA engines ask for the sentence, not for a valid fix.
    const std::string log = gpstest::Gsa("3") + gpstest::Rmc("003015", "V", "", "", "120407");
    const std::string gsaOnly = gpstest::Gsa("3") + gpstest::Gsa("2");
    CGPSLogExport nmeaExport;
    CRovixSpotExport memoExport;
    CRovixSpotImport memoImport;
    CGPSLogImport nmeaImport;
    using Convert = std::function<int(const std::string&, const std::string&)>;
    struct Engine {
        const char* name;
        Convert convert;
        std::string good;
        std::string bad;
    };
    const Engine engines[] = {
        {"NMEA export", [&](auto& s, auto& d) { return nmeaExport.ConvertOne(s, d); }, log,
         gsaOnly},
        {"NMEA import",
         [&](auto& s, auto& d) {
             // This engine also reports through counters, so its wrapper checks them on every
             // call: exactly one of converted and failed goes up, and failed equals the return
             // value, 0 or 1.
             Counters outcome;
             const int r = nmeaImport.ConvertOne(s, d, &outcome);
             EXPECT_EQ(outcome.converted + outcome.failed, 1);
             EXPECT_EQ(outcome.failed, r);
             EXPECT_EQ(outcome.conditional, 0);
             return r;
         },
         log, gsaOnly},
        {"memo export", [&](auto& s, auto& d) { return memoExport.ConvertOne(s, d); },
         Bookmark(true), Bookmark(false)},
        {"memo import", [&](auto& s, auto& d) { return memoImport.ConvertOne(s, d); },
         Bookmark(true), "not xml"},
    };
    for (const Engine& e : engines) {
        SCOPED_TRACE(e.name);
        const std::string good = Write("good", e.good);
        const std::string bad = Write("bad", e.bad);
        // The checks after this one need out.dat to exist, so a failure here ends the test.
        ASSERT_EQ(e.convert(good, Path("out.dat")), 0);
        EXPECT_EQ(ReadAll(Path("out.dat")), e.good) << "copied unchanged";
        // Never over an existing file, and nothing for a file of another kind.
        EXPECT_EQ(e.convert(good, Path("out.dat")), 1);
        // After the first refusal the file still equals the source, so a silent overwrite would
        // not show. Different content makes it visible.
        WriteAll(Path("out.dat"), "mine");
        EXPECT_EQ(e.convert(good, Path("out.dat")), 1);
        EXPECT_EQ(ReadAll(Path("out.dat")), "mine");
        EXPECT_EQ(e.convert(bad, Path("bad-out.dat")), 1);
        EXPECT_FALSE(Exists(Path("bad-out.dat")));
        EXPECT_EQ(e.convert(Path("missing"), Path("missing-out.dat")), 1);
        EXPECT_FALSE(Exists(Path("missing-out.dat")));
        // The next engine converts to the same name and would be refused if this file stayed.
        std::remove(Path("out.dat").c_str());
    }
}

TEST_F(GpsEnginesTest, TrackEnginesConvertAndCountTheirOutcomes) {
    std::string log;
    log += gpstest::Rmc("003015", "A", "3540.0000", "13945.0000", "120407");
    const std::string oneFix = Write("one.dat", log);
    // The log grows after one.dat has been written, so the two files differ by exactly one fix.
    log += gpstest::Rmc("003016", "A", "3540.0100", "13945.0100", "120407");
    const std::string twoFixes = Write("two.dat", log);

    CRovixGPSExport trackExport;
    // One fix is below the two points WriteRovixTrack asks for, so the export fails and no track
    // may appear.
    EXPECT_EQ(trackExport.ConvertOne(oneFix, Path("one-track.dat")), 1);
    EXPECT_FALSE(Exists(Path("one-track.dat")));
    EXPECT_EQ(trackExport.ConvertOne(Path("missing.dat"), Path("missing-track.dat")), 1);
    ASSERT_EQ(trackExport.ConvertOne(twoFixes, Path("track.dat")), 0);
    const std::string track = ReadAll(Path("track.dat"));
    // A header of 32 bytes and two records of 16 make 64. The cases below cut this string at fixed
    // places, so the size has to be right first.
    ASSERT_EQ(track.size(), 64u);

    CRovixGPSImport trackImport;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        Counters counts;
    };
    // The cut track keeps 50 bytes: the header, one whole record and 2 bytes of the second. Its
    // header still promises two points, which makes the result conditional. The last case changes
    // the third byte, so the "VLX" comparison fails.
    const Case cases[] = {
        {"whole", track, 0, {1, 0, 0}},
        {"cut", track.substr(0, 50), 2, {0, 0, 1}},
        {"not a track", "VLY" + track.substr(3), 1, {0, 1, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string source = Write("in" + std::to_string(n) + ".dat", c.bytes);
        Counters outcome;
        // The source was named in an earlier statement, so n++ here still gives the log the same
        // number. Each case needs a name of its own because an existing destination is refused.
        EXPECT_EQ(
            trackImport.ConvertOne(source, Path("log" + std::to_string(n++) + ".dat"), &outcome),
            c.result)
            << c.what;
        EXPECT_EQ(outcome.converted, c.counts.converted) << c.what;
        EXPECT_EQ(outcome.failed, c.counts.failed) << c.what;
        EXPECT_EQ(outcome.conditional, c.counts.conditional) << c.what;
    }
}

TEST(GpsEngineTable, EachTypeMakesItsEngine) {
    RegisterEngines();
    struct Row {
        int type;
        std::function<bool(IWizardFunction*)> is;
    };
    // A dynamic_cast to a pointer gives null when the object is of another class, which becomes
    // false. A type bound to the wrong engine therefore fails its row.
    const Row rows[] = {
        {kNmeaExport, [](IWizardFunction* f) { return dynamic_cast<CGPSLogExport*>(f); }},
        {kNmeaImport, [](IWizardFunction* f) { return dynamic_cast<CGPSLogImport*>(f); }},
        {kRovixTrackExport, [](IWizardFunction* f) { return dynamic_cast<CRovixGPSExport*>(f); }},
        {kRovixTrackImport, [](IWizardFunction* f) { return dynamic_cast<CRovixGPSImport*>(f); }},
        {kRovixSpotExport, [](IWizardFunction* f) { return dynamic_cast<CRovixSpotExport*>(f); }},
        {kRovixSpotImport, [](IWizardFunction* f) { return dynamic_cast<CRovixSpotImport*>(f); }},
    };
    for (const Row& row : rows) {
        const EngineFactory factory = GetEngineFactory(row.type);
        // The factory is called on the next line, so an empty one has to end the test here.
        ASSERT_TRUE(factory) << row.type;
        const std::unique_ptr<IWizardFunction> engine = factory();
        // A factory that answers a null pointer fails this check as well, since a dynamic_cast of
        // null is null.
        EXPECT_TRUE(row.is(engine.get())) << row.type;
    }
}

}  // namespace
}  // namespace vlnimport
