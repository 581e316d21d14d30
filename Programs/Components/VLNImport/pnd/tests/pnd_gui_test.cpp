// The PND functions on the real dialog: the functions without a radio button opened as their
// type is posted, the choosers answered by the headless backend, the real engines converting
// real files into the scratch user's stores.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/pnd/tests/pnd_fixtures.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnimport {
namespace {

using pnd::testing::Names;
using pnd::testing::WriteBytes;

// The announced count and the number of records are separate, so a test can build a file that ends
// too early. Each record takes 9 bytes after a header of 28: Track(100, 40) is 28 + 360 = 388
// bytes long.
std::string Track(int32_t count, int records) {
    std::string out = "NVNtrack";
    auto put = [&](int32_t v) {
        // Writes the low byte first, as the reader expects; the cast to unsigned makes the shifts
        // well defined for negative values too.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put(count);
    out += std::string(16, '\0');
    for (int i = 0; i < records; ++i) {
        // Longitude goes before latitude. The step of 256 is one arc-second in the file's unit of
        // 1/256 arc-second.
        put(50300000 + 256 * i);
        put(12800000 + 256 * i);
        out += '\0';
    }
    return out;
}

class PndGui : public testing::WizardDialogTest {
protected:
    PndGui() : WizardDialogTest("pnd-gui") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override { return {}; }

    // Posts the message by hand because these functions have no radio button to click, then pumps
    // the main loop so that the page is up before the test asks for it.
    void Open(int type) {
        dialog_->OnMessage(kOpenFunctionMessage, static_cast<uintptr_t>(type), 0);
        Pump();
    }
    // The dialog as the display shows it once it has drawn what changed (VLN_SCREENSHOTS).
    bool Look(const std::string& name) {
        // Twenty rounds of at least 10 ms each give the display some 200 ms to draw before the
        // snapshot is taken.
        for (int i = 0; i < 20; ++i) {
            Pump();
            g_usleep(10000);
        }
        return ui_test::Snapshot(dialog_->window(), name);
    }
};

// Runs one good, one truncated and one foreign file through a single import, so that each of the
// three outcomes is counted exactly once.
TEST_F(PndGui, TrackImportShowsTheConditionalCountOnALineOfItsOwn) {
    const std::string sources = env_.Path("device");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(sources, ec));
    WriteBytes(sources + "/whole.trk", Track(3, 3));
    // Announces 100 records but holds 40, so the read of record 41 comes up short and the outcome
    // is conditional.
    WriteBytes(sources + "/short.trk", Track(100, 40));
    // Only the third byte of the magic differs; count and records are intact, so the magic alone
    // makes this file fail.
    WriteBytes(sources + "/broken.trk", "NVX" + Track(3, 3).substr(3));

    Open(kNaviTrackImport);
    GtkWidget* folder = Shown();
    ASSERT_NE(folder, nullptr);
    SelectTreeRoot(folder);
    Click(folder, kIdNext);

    GtkWidget* file = Shown();
    // The click on Next has to lead to another page; the folder page still showing would make the
    // checks below meaningless.
    ASSERT_NE(file, folder);
    EXPECT_EQ(ControlText(file, kIdText),
              "対応するカーナビの走行軌跡ファイルを Veloranet のGPSログとして取り込みます。");
    boxes_->QueueChooserPaths("import-files",
                              {sources + "/whole.trk", sources + "/short.trk", sources + "/broken.trk"});
    // The paths are queued before this click, because the chooser that Browse opens is answered
    // from the queue.
    Click(file, kIdBrowse);
    Click(file, kIdNext);

    GtkWidget* result = Shown();
    // The conversion runs while the main loop is pumped, so the counts are read only after the
    // label reports completion.
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件インポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件条件付インポート");
    EXPECT_EQ(LabelText(result, kIdResult4), "1件エラー");
    EXPECT_TRUE(Look("pnd-track-import"));

    std::string gps;
    ASSERT_TRUE(core::GetProductDataFolder(&gps, false));
    // The truncated track keeps its log, while the broken one leaves no file behind.
    EXPECT_EQ(Names(gps + "/GPS"), (std::vector<std::string>{"short.dat", "whole.dat"}));
    const std::string log = pnd::testing::ReadBytes(gps + "/GPS/short.dat");
    size_t lines = 0;
    // Each line starts with one "$GPRMC", so counting the matches counts the converted records.
    // Searching on from at + 1 keeps the same match from being found twice.
    for (size_t at = log.find("$GPRMC"); at != std::string::npos; at = log.find("$GPRMC", at + 1)) ++lines;
    EXPECT_EQ(lines, 40u);

    Click(result, kIdMenu);
    // Going back to the menu has to close the wizard page and leave no message box open.
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

// The point export from its radio button: the chosen bookmark goes below "veloradata/POI" of the
// chosen folder.
TEST_F(PndGui, PointExportWritesIntoTheDevicesPoiFolder) {
    // The store folder is the one the dialog itself lists, so the bookmark has to be written
    // before the selection page opens.
    std::string store;
    ASSERT_TRUE(core::GetRegistPointFolder(&store, true));
    WriteBytes(store + "/tower.dat",
               pnd::testing::BookmarkXml({{"Name", pnd::testing::Sjis(u"東京タワー")},
                                          {"Longitude", "50312345"}, {"Latitude", "12812345"},
                                          {"ScaleId", "3"}, {"GenreCode", "VL10"}}));
    const std::string device = env_.Path("device");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(device, ec));

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(Top(), 1107)), TRUE);
    Pump();
    Click(Top(), kIdNext);
    GtkWidget* selection = Shown();
    ASSERT_NE(selection, nullptr);
    // The list shows the file name, not the bookmark's Name.
    EXPECT_EQ(Column(selection, kIdFileList, 0), std::vector<std::string>{"tower.dat"});
    SelectRows(selection, kIdFileList, {0});
    Click(selection, kIdNext);

    GtkWidget* destination = Shown();
    EXPECT_EQ(ControlText(destination, kIdText),
              "Veloranet で登録されているブックマークを対応するカーナビの地点データファイルとして書き出します。");
    boxes_->QueueChooserPaths("export-folder", {device});
    Click(destination, kIdBrowse);
    EXPECT_TRUE(Look("pnd-point-export-destination"));
    Click(destination, kIdNext);

    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件エクスポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "0件エラー");
    // "VL10" becomes category 1. The bookmark has no PointLat or PointLon, so its own position
    // appears twice, latitude first. Road type and POI flag fall back to 0, the comment is empty,
    // and the ScaleId has no field in the line.
    EXPECT_EQ(pnd::testing::ReadBytes(device + "/veloradata/POI/tower.txt"),
              pnd::testing::Sjis(u"東京タワー") + ",1,12812345,50312345,12812345,50312345,0,0,,\r\n");
}

// The route import, opened by its type: the line's route lands in the route folder under the
// file's name.
TEST_F(PndGui, RouteImportStoresTheRouteInTheRouteFolder) {
    const std::string device = env_.Path("device");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(device, ec));
    // A group gives the name, the first longitude and latitude, then the point's own: the start
    // lies at longitude 3, latitude 4 and its road access point at 1, 2.
    std::string line = "S,1,2,3,4,0,0,G,5,6,7,8,0,0,";
    // Five empty groups bring the line to the seven it must have.
    for (int i = 0; i < 5; ++i) line += ",0,0,0,0,0,0,";
    // The route group reads: name R, condition 0, total time 60, distance 1000, fee 0, car size 2,
    // vehicle 0.
    WriteBytes(device + "/drive.txt", line + "R,0,60,1000,0,2,0,\r\n");
    // The same seven point groups without the route group, so the line lacks fields and the file
    // counts as the one error.
    WriteBytes(device + "/broken.txt", line);

    Open(kNaviRouteImport);
    GtkWidget* file = Shown();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ControlText(file, kIdText),
              "対応するカーナビのルートデータファイルを Veloranet のルートとして取り込みます。");
    boxes_->QueueChooserPaths("import-files", {device + "/drive.txt", device + "/broken.txt"});
    Click(file, kIdBrowse);
    Click(file, kIdNext);
    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件インポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー");
    std::string routes;
    ASSERT_TRUE(core::GetRouteFolder(&routes, false));
    // The name comes from the text file, not from the route name "R" inside the line, and the
    // failed file leaves nothing.
    EXPECT_EQ(Names(routes), std::vector<std::string>{"drive.vlr"});
}

}  // namespace
}  // namespace vlnimport
