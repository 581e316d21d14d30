// The GPS log, track and point-memo functions on the real dialog with the engines the program
// registers: the track export that starts from its selection page and writes into the track
// folder, the track import with its conditional count, the NMEA import's two count lines, and
// the point memos both ways. Choosers are answered by the headless backend.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "Programs/Components/VLNImport/gps/tests/gps_test_files.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"

namespace vlnimport {
namespace {

using namespace gpstestfiles;

// The counter becomes one digit of the time and of both coordinates: for 2 the time is 003012 and
// the latitude 3540.0020. A count above ten would give a time of seven digits.
std::string Fixes(int count) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        log += gpstest::Gsa("3");
        log += gpstest::Rmc("00301" + std::to_string(i), "A", "3540.00" + std::to_string(i) + "0",
                            "13945.00" + std::to_string(i) + "0", "120407");
    }
    return log;
}

// A track of count points holding records of them.
std::string Track(int32_t count, int records) {
    // The count in the header and the number of records are separate, so a track can promise more
    // points than it holds.
    std::vector<TrackPoint> points;
    for (int i = 0; i < records; ++i) points.push_back({128796555 + i, 32858183 + i});
    return TrackBytes("VLX100", count, 0, 0, points);
}

// Runs the dialog with the engines RegisterEngines provides and adds no test types, so the results
// on the pages come from real conversions.
class GpsPagesGui : public testing::WizardDialogTest {
protected:
    GpsPagesGui() : WizardDialogTest("import-gps") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override { return {}; }

    // Goes through the start page as a user would: the tab, the radio button on it, then Next. The
    // start page has to be showing when this is called.
    void ChooseFunction(int tab, int radio) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindControl(Top(), kIdTab)), tab);
        Pump();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(Top(), radio)), TRUE);
        Pump();
        Click(Top(), kIdNext);
    }
    // The indices lead from the top of the tree to the row: {0, 0} is the first child of the first
    // row. Each parent is expanded on the way, because GTK does not select a row inside a
    // collapsed one.
    void SelectTreeRow(GtkWidget* page, std::vector<int> indices) {
        GtkTreeView* view = GTK_TREE_VIEW(FindControl(page, kIdFolderTree));
        GtkTreePath* path = gtk_tree_path_new();
        for (size_t i = 0; i < indices.size(); ++i) {
            gtk_tree_path_append_index(path, indices[i]);
            if (i + 1 < indices.size()) gtk_tree_view_expand_row(view, path, FALSE);
        }
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        // Selecting does not take over the path, so it is freed here.
        gtk_tree_path_free(path);
        Pump();
    }
    // Runs an import into the store's root folder of the files the chooser answers and waits
    // for the end; answers the result page.
    GtkWidget* Import(const std::vector<std::string>& files) {
        // Expects the folder page to be showing, which is where ChooseFunction leaves an import.
        SelectTreeRow(Shown(), {0});
        Click(Shown(), kIdNext);
        // The answer has to be queued before Browse is clicked, since that click opens the
        // chooser.
        boxes_->QueueChooserPaths("import-files", files);
        Click(Shown(), kIdBrowse);
        Click(Shown(), kIdNext);
        GtkWidget* result = Shown();
        // The first result label serves as the signal for the end. The count lines are read only
        // after it, when the numbers are final.
        EXPECT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
        return result;
    }
    std::string GpsStore() {
        std::string data;
        core::GetProductDataFolder(&data, true);
        std::error_code ec;
        vfs::CreateDirectories(data + "/GPS", ec);
        return data + "/GPS";
    }
    std::string BookmarkStore() {
        std::string root;
        core::GetRegistPointFolder(&root, true);
        return root;
    }
};

TEST_F(GpsPagesGui, TrackExportStartsFromItsSelectionIntoTheTrackFolder) {
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(GpsStore() + "/trip", ec));
    // Two fixes make the smallest track; the single fix of b.dat is refused, so one run shows both
    // an export and an error.
    WriteAll(GpsStore() + "/trip/a.dat", Fixes(2));
    WriteAll(GpsStore() + "/trip/b.dat", Fixes(1));

    ChooseFunction(2, 1117);
    GtkWidget* selection = Shown();
    ASSERT_NE(selection, nullptr);
    // The trip folder is the first child of the root row, and both of its logs are selected below.
    SelectTreeRow(selection, {0, 0});
    SelectRows(selection, kIdFileList, {0, 1});
    Click(selection, kIdNext);

    GtkWidget* result = Shown();
    // The track folder is fixed, so Next has to lead straight on from the selection without asking
    // for a destination.
    ASSERT_NE(result, selection) << "no destination page";
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件エクスポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー") << "one fix is no track";
    std::string tracks;
    ASSERT_TRUE(core::GetRegistTrackFolder(&tracks, false));
    EXPECT_EQ(tracks, env_.Path("data") + "/NVK Velora Common/RegistTrack");
    const std::string track = ReadAll(tracks + "/a.dat");
    // A header of 32 bytes and two points of 16.
    EXPECT_EQ(track.size(), 64u);
    // The explicit length keeps the two zero bytes in the expected text, which a plain literal
    // would lose.
    EXPECT_EQ(track.substr(0, 8), std::string("VLX100\0\0", 8));
    EXPECT_FALSE(vfs::Exists(tracks + "/b.dat"));
    // The refused log appears in the error count alone and brings up no message box.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(GpsPagesGui, TrackImportShowsItsConditionalCount) {
    const std::string in = env_.Path("in");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(in, ec));
    WriteAll(in + "/whole.dat", Track(2, 2));
    const std::string cut = Track(3, 3);
    // The header promises three points, but 72 bytes hold two whole records and 8 bytes of the
    // third, which makes this the conditional file.
    WriteAll(in + "/cut.dat", cut.substr(0, 32 + 40));
    // Only the third byte differs from a good track, so the file is refused for its magic.
    WriteAll(in + "/other.dat", "VLY" + Track(2, 2).substr(3));

    ChooseFunction(2, 1113);
    SelectTreeRow(Shown(), {0});
    Click(Shown(), kIdNext);
    EXPECT_EQ(LabelText(Shown(), kIdText),
              "Velora Rovix の走行軌跡ファイルを Veloranet のGPSログとして取り込みます。");
    // The step forward was only for reading the next page's text. Import starts by choosing the
    // folder, so the dialog has to be back on that page.
    Click(Shown(), kIdBack);
    GtkWidget* result = Import({in + "/whole.dat", in + "/cut.dat", in + "/other.dat"});
    EXPECT_EQ(LabelText(result, kIdResult2), "1件インポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件条件付インポート");
    EXPECT_EQ(LabelText(result, kIdResult4), "1件エラー");
    EXPECT_TRUE(Sensitive(result, kIdMenu));
    // The display redraws the enabled button before the picture is taken.
    for (int i = 0; i < 20; ++i) {
        Pump();
        g_usleep(20000);
    }
    EXPECT_TRUE(ui_test::Snapshot(GTK_WIDGET(dialog_->window()), "gps-track-import-result"));
    const std::string whole = ReadAll(GpsStore() + "/whole.dat");
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 2);
    // With position 0, rfind can match at the start only, so this asks whether the log begins with
    // the text.
    EXPECT_EQ(whole.rfind("$GPRMC,,A,", 0), 0u);
    const std::string kept = ReadAll(GpsStore() + "/cut.dat");
    // Both whole records of the cut track are kept as lines; the part of the third gives none.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2);
    EXPECT_FALSE(vfs::Exists(GpsStore() + "/other.dat"));
}

TEST_F(GpsPagesGui, NmeaImportCopiesLogsAndShowsTwoCountLines) {
    const std::string in = env_.Path("in");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(in, ec));
    WriteAll(in + "/log.nmea", Fixes(3));
    WriteAll(in + "/gsa.nmea", gpstest::Gsa("3"));
    // This file already has the name that log.nmea would get in the store, which forces the import
    // to choose another.
    WriteAll(GpsStore() + "/log.dat", "mine");

    ChooseFunction(2, 1112);
    EXPECT_EQ(LabelText(Shown(), kIdText), "インポートして保存するフォルダを指定してください。");
    GtkWidget* result = Import({in + "/log.nmea", in + "/gsa.nmea"});
    EXPECT_EQ(LabelText(result, kIdResult2), "1件インポート");
    // Errors stand in the third line here, where the track import shows its conditional count.
    // With only two counts to show, the fourth line stays empty.
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー");
    EXPECT_EQ(LabelText(result, kIdResult4), "");
    EXPECT_EQ(ReadAll(GpsStore() + "/log.dat"), "mine");
    // The copy gets a number before the new extension, and the log that was there keeps its
    // content.
    EXPECT_EQ(ReadAll(GpsStore() + "/log(1).dat"), Fixes(3));
    EXPECT_FALSE(vfs::Exists(GpsStore() + "/gsa.dat"));
}

TEST_F(GpsPagesGui, PointMemosGoOutAndComeBackUnchanged) {
    const std::string memo =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut>\n\t<Name>\x93\x8c\x8b\x9e"
        "</Name>\n\t<Longitude>128796555</Longitude>\n\t<Latitude>32858183</Latitude>\n"
        "</MapShortcut>\n";
    WriteAll(BookmarkStore() + "/tokyo.dat", memo);
    // Well-formed but without coordinates, so the export has to count it as an error beside the
    // good memo.
    WriteAll(BookmarkStore() + "/broken.dat", "<MapShortcut><Name>x</Name></MapShortcut>");
    const std::string out = env_.Path("memos");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(out, ec));

    // Out: the destination page with its text, into the chosen folder.
    ChooseFunction(0, 1105);
    GtkWidget* selection = Shown();
    SelectTreeRow(selection, {0});
    SelectRows(selection, kIdFileList, {0, 1});
    Click(selection, kIdNext);
    EXPECT_EQ(LabelText(Shown(), kIdText),
              "Veloranet で登録されているブックマークを Velora Rovix "
              "の地点メモファイルとして書き出します。");
    boxes_->QueueChooserPaths("export-folder", {out});
    Click(Shown(), kIdBrowse);
    Click(Shown(), kIdNext);
    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件エクスポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー");
    EXPECT_EQ(ReadAll(out + "/tokyo.dat"), memo);
    // Returns to the start page, which ChooseFunction below needs for its tab and radio button.
    Click(result, kIdMenu);

    // In again, twice: beside the bookmark of that name the copies take (1) and (2).
    ChooseFunction(0, 1104);
    // The same file is given twice in one run, so the second copy has to see the name the first
    // has just taken.
    result = Import({out + "/tokyo.dat", out + "/tokyo.dat"});
    EXPECT_EQ(LabelText(result, kIdResult2), "2件インポート");
    EXPECT_EQ(ReadAll(BookmarkStore() + "/tokyo(1).dat"), memo);
    EXPECT_EQ(ReadAll(BookmarkStore() + "/tokyo(2).dat"), memo);
    // The bookmark that was there before must survive both imports unchanged.
    EXPECT_EQ(ReadAll(BookmarkStore() + "/tokyo.dat"), memo);
}

}  // namespace
}  // namespace vlnimport
