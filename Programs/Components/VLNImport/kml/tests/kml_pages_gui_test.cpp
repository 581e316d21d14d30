// The KML functions on the real dialog with the engines of the tool's own table: GPS logs of
// the store out to KML files, and KML track files into the store with their counts. Choosers
// are answered by the headless UI backend; the windows are real GTK windows.
#include <gtk/gtk.h>

#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnimport {
namespace {

using gpstest::Rmc;

// The dialog runs with the engines that RegisterEngines supplies, and the tests cover the KML
// import and export types only. Each test walks the pages as a user would: radio, selection, files
// or destination, result.
class KmlPagesGui : public testing::WizardDialogTest {
protected:
    KmlPagesGui() : WizardDialogTest("kml-pages") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override { return {kKmlTrackImport, kKmlTrackExport}; }

    std::string GpsStore() {
        // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot
        // be used in a function that answers a string.
        std::string base;
        EXPECT_TRUE(core::GetProductDataFolder(&base, true));
        return base + "/GPS";
    }
    // The GPS log tab's radio id.
    void ChooseRadio(int id) {
        // The tab has to be changed and the events handled before the radio is looked up and
        // switched on. Notebook pages count from 0, so 2 is the third tab.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindControl(Top(), kIdTab)), 2);
        Pump();
        GtkWidget* radio = FindControl(Top(), id);
        ASSERT_NE(radio, nullptr) << id;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        Pump();
    }
    GtkWidget* WaitForEnd() {
        GtkWidget* result = Shown();
        // The page shown is taken once, then events are pumped until its first result line reads
        // as completed. The counts in the other lines are read only after that.
        EXPECT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
        return result;
    }
    // The dialog as the display shows it, once it has drawn the page (VLN_SCREENSHOTS).
    void Shot(const std::string& name) {
        // Twenty rounds with a pause of 10 ms each give GTK at least 200 ms to lay out and draw
        // before the picture is taken.
        for (int i = 0; i < 20; ++i) {
            Pump();
            g_usleep(10000);
        }
        ui_test::Snapshot(dialog_->window(), name);
    }
    // Answers xmllint's exit code, or -1 when it could not be started, timed out or did not exit
    // normally.
    static int Xmllint(const std::string& path) {
        std::error_code ec;
        pid_t pid = 0;
        if (!proc::Spawn(VLN_XMLLINT, {"--noout", path}, &pid, ec)) return -1;
        proc::ExitStatus status;
        if (proc::Wait(pid, 60000, &status, ec) != proc::WaitResult::kEnded) return -1;
        return status.exited ? status.code : -1;
    }
    std::error_code ec_;
};

TEST_F(KmlPagesGui, GpsLogsToKmlFiles) {
    const std::string trip = GpsStore() + "/trip";
    const std::string out = env_.Path("out");
    ASSERT_TRUE(vfs::CreateDirectories(trip, ec_));
    ASSERT_TRUE(vfs::CreateDirectories(out, ec_));
    const std::string fix1 = Rmc("003000.00", "A", "3540.0000", "13945.0000", "120407");
    const std::string fix2 = Rmc("003100.00", "A", "3541.0000", "13946.0000", "120407");
    ASSERT_TRUE(vfs::WriteFileAtomic(trip + "/20070412_0930_1045.dat", fix1 + fix2, ec_));
    ASSERT_TRUE(vfs::WriteFileAtomic(trip + "/20070413_0800_0805.dat", fix1, ec_));  // one fix
    // A file of the same name waits in the destination: the export takes the next name.
    ASSERT_TRUE(vfs::WriteFileAtomic(out + "/20070412_0930_1045.kml", "mine", ec_));

    ChooseRadio(1118);
    Click(Top(), kIdNext);
    GtkWidget* selection = Shown();
    ASSERT_NE(selection, nullptr);
    // The path {0, 0} is the first child of the first top row, the trip folder under the store.
    // Its two logs must then be in the file list.
    SelectTreeRow(selection, {0, 0});
    EXPECT_EQ(Column(selection, kIdFileList, 0).size(), 2u);
    SelectRows(selection, kIdFileList, {0, 1});
    Click(selection, kIdNext);

    GtkWidget* destination = Shown();
    EXPECT_EQ(LabelText(destination, kIdText),
              "Veloranet で登録されているGPSログをKML形式のファイルで書き出します。");
    // The answer is queued before the click, because the chooser opened by the button takes its
    // path from the queue.
    boxes_->QueueChooserPaths("export-folder", {out});
    Click(destination, kIdBrowse);
    Shot("kml-export-destination");
    Click(destination, kIdNext);

    GtkWidget* result = WaitForEnd();
    Shot("kml-export-result");
    // The log with two fixes is exported. The one with a single fix is counted as an error, and
    // the end of the test checks that no file is left for it.
    EXPECT_EQ(LabelText(result, kIdResult2), "1件エクスポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー");
    const std::string kml = out + "/20070412_0930_1045(1).kml";
    EXPECT_EQ(Xmllint(kml), 0);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadFile(kml)) << doc.LastError();
    // The name inside the document follows the file name really used, with its (1), and not the
    // name of the log.
    EXPECT_EQ(doc.Root().FirstChild().FirstChild().Text(), u"20070412_0930_1045(1)");
    std::string mine;
    ASSERT_TRUE(vfs::ReadFile(out + "/20070412_0930_1045.kml", &mine, ec_));
    EXPECT_EQ(mine, "mine");
    EXPECT_FALSE(vfs::Exists(out + "/20070413_0800_0805.kml"));
    EXPECT_TRUE(Boxes().empty());
}

// One KML file can yield several logs, each line string being a track of its own with its own
// count. The figures at the end therefore count tracks, plus one error for the file that cannot be
// read at all.
TEST_F(KmlPagesGui, KmlTrackFilesIntoTheStoreWithTheirCounts) {
    const std::string sources = env_.Path("sources");
    ASSERT_TRUE(vfs::CreateDirectories(sources, ec_));
    ASSERT_TRUE(vfs::CreateDirectories(GpsStore(), ec_));
    auto kml = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" +
               body + "</Document></kml>";
    };
    auto mark = [](const std::string& coordinates) {
        return "<Placemark><LineString><coordinates>" + coordinates +
               "</coordinates></LineString></Placemark>";
    };
    // Two whole tracks, one cut short, and a file that is no KML.
    ASSERT_TRUE(vfs::WriteFileAtomic(
        sources + "/drive.kml",
        kml(mark("139.5,35.25,0 139.6,35.3,0\n") + mark("139.7,35.4") +
            mark("139.5,35.25,0 139.6,north,0")),
        ec_));
    // The elements are never closed, so the file cannot be parsed and counts as the one error.
    ASSERT_TRUE(vfs::WriteFileAtomic(sources + "/broken.kml", "<kml><Document>", ec_));

    ChooseRadio(1114);
    Click(Top(), kIdNext);
    SelectTreeRow(Shown(), {0});
    Click(Shown(), kIdNext);
    GtkWidget* files = Shown();
    EXPECT_EQ(LabelText(files, kIdText),
              "VeloraVoxtra の走行軌跡ファイル（KML形式）を Veloranet のGPSログとして取り込みます。");
    boxes_->QueueChooserPaths("import-files", {sources + "/drive.kml", sources + "/broken.kml"});
    Click(files, kIdBrowse);
    Click(files, kIdNext);

    GtkWidget* result = WaitForEnd();
    Shot("kml-import-result");
    EXPECT_EQ(LabelText(result, kIdResult2), "2件インポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件条件付インポート");
    EXPECT_EQ(LabelText(result, kIdResult4), "1件エラー");
    // Three tracks from one source share its base name, so the second and third take (1) and (2).
    // The conditional track is stored as well.
    for (const char* name : {"drive.dat", "drive(1).dat", "drive(2).dat"})
        EXPECT_TRUE(vfs::Exists(GpsStore() + "/" + name)) << name;
    EXPECT_FALSE(vfs::Exists(GpsStore() + "/broken.dat"));
}

}  // namespace
}  // namespace vlnimport
