// The QUILLON functions on the real dialog with the tool's own engine table: QUILLON recorded
// in the install tree's machine scope (System/machine.ini), its data folder in the user's
// application-data folder. The my-route import finds the files below the data folder and
// stores them as route files; the my-spot import chooses files (answered by the headless
// backend) starting in the data folder. With VLN_SCREENSHOTS set to a folder, the pages are
// also saved there as PNG files.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/engine/ToolSettings.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "Programs/Components/VLNImport/quillon/QuillonImport.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "Programs/Components/VLNImport/quillon/tests/quillon_test_files.h"
#include "platform/text/codepage.h"

namespace vlnimport {
namespace {

using quillontest::Sjis;

using quillontest::Names;

class QuillonGui : public testing::WizardDialogTest {
protected:
    QuillonGui() : WizardDialogTest("import-quillon-gui") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override {
        return {kQuillonSpotImport, kQuillonRouteImport};
    }

    // Records QUILLON as installed in the machine scope, its install folder made.
    void RecordQuillon() {
        const std::string folder = env_.Path("quillon");
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(folder, ec));
        ASSERT_TRUE(vfs::WriteFileAtomic(
            env_.Path("install/System/machine.ini"),
            "[SOFTWARE\\NORVIK Corporation\\Velora QUILLON]\nVersion=sz:3.1\n"
            "[SOFTWARE\\NORVIK Corporation\\Velora QUILLON\\3.1\\InstallRoot]\nPath=sz:" +
                folder + "\n",
            ec));
        ASSERT_TRUE(IsQuillonInstalled());
    }
    std::string DataFolder() {
        std::string data;
        EXPECT_TRUE(QuillonDataFolder(&data));
        return data;
    }
    void Put(const std::string& relative, const std::string& utf8) {
        const std::string path = DataFolder() + "/" + relative;
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(path.substr(0, path.rfind('/')), ec));
        ASSERT_TRUE(vfs::WriteFileAtomic(path, Sjis(utf8), ec));
    }
    static std::string Route(const std::string& start, const std::string& words) {
        return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Route><Start><Name>" + start +
               "</Name><Longitude>503193600</Longitude><Latitude>128304000</Latitude></Start>"
               "<Goal><Name>会社</Name><Longitude>502700000</Longitude>"
               "<Latitude>127900000</Latitude></Goal><Setting>" + words + "</Setting></Route>";
    }
    void ChooseFunction(int tab, int radio) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindControl(Top(), kIdTab)), tab);
        Pump();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(Top(), radio)), TRUE);
        Pump();
    }
    bool WaitForEnd() {
        return PumpUntil([&] { return Shown() && LabelText(Shown(), kIdResult1) == "完了しました。"; });
    }
    void Shoot(const char* name) {
        const char* dir = std::getenv("VLN_SCREENSHOTS");
        if (!dir) return;
        // Time for the display to show what the page has now.
        for (int i = 0; i < 10; ++i) {
            Pump();
            g_usleep(20000);
        }
        GtkWidget* window = dialog_->window();
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0,
                                                   gtk_widget_get_allocated_width(window),
                                                   gtk_widget_get_allocated_height(window));
        ASSERT_NE(pb, nullptr);
        gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr,
                        nullptr);
        g_object_unref(pb);
    }
};

TEST_F(QuillonGui, RouteImportStoresEveryMyRouteOfTheDataFolderAsARouteFile) {
    // Not installed: the function cannot be chosen.
    ChooseFunction(1, 1111);
    ChooseFunction(1, 1109);
    EXPECT_FALSE(Sensitive(Top(), kIdNext));

    RecordQuillon();
    Put("通勤.qmr", Route("自宅", "<Way>motorcycle</Way><Charge></Charge>"));
    Put("2026/春/通勤.qmr", Route("駅", "<Way>walk</Way><Charge>light-car</Charge>"));
    Put("2026/broken.QMR", Route("", ""));
    Put("2026/memo.txt", "x");
    ASSERT_EQ(symlink(DataFolder().c_str(), (DataFolder() + "/2026/loop").c_str()), 0);

    ChooseFunction(1, 1111);
    ChooseFunction(1, 1109);
    ASSERT_TRUE(Sensitive(Top(), kIdNext));
    Click(Top(), kIdNext);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(dialog_->wizard().shownIndex(), 23);
    EXPECT_EQ(LabelText(Shown(), kIdText),
              "Velora QUILLON で登録されているマイルートを Veloranet のルートとして取り込みます。");
    EXPECT_TRUE(Sensitive(Shown(), kIdBack));
    EXPECT_EQ(FindControl(Shown(), kIdBrowse), nullptr);  // no file choice
    Shoot("quillon-route-first");

    // "戻る" leaves the function without importing anything; opened again it starts afresh.
    Click(Shown(), kIdBack);
    EXPECT_TRUE(gtk_widget_get_visible(Top()));
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
    std::string routes;
    ASSERT_TRUE(core::GetRouteFolder(&routes, true));
    EXPECT_TRUE(Names(routes).empty());
    Click(Top(), kIdNext);
    ASSERT_NE(Shown(), nullptr);

    Click(Shown(), kIdNext);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dialog_->wizard().shownIndex(), 24);
    EXPECT_EQ(LabelText(Shown(), kIdResult2), "2件インポート");
    EXPECT_EQ(LabelText(Shown(), kIdResult3), "1件エラー");
    EXPECT_TRUE(Sensitive(Shown(), kIdMenu));
    Shoot("quillon-route-result");

    ASSERT_EQ(Names(routes), (std::vector<std::string>{"通勤(1).vlr", "通勤.vlr"}));
    for (const std::string& name : Names(routes)) {
        const std::string path = routes + "/" + name;
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << name;
        EXPECT_EQ(std::system(("iconv -f CP932 -t UTF-8 '" + path + "' >/dev/null").c_str()), 0);
    }
    // The one from the subfolder came first (walk order); its words were valid.
    std::string bytes;
    std::error_code ec;
    ASSERT_TRUE(vfs::ReadFile(routes + "/通勤.vlr", &bytes, ec));
    EXPECT_NE(bytes.find(Sjis("<Name>駅</Name>")), std::string::npos);
    EXPECT_NE(bytes.find("<Way>walk</Way>"), std::string::npos);
    ASSERT_TRUE(vfs::ReadFile(routes + "/通勤(1).vlr", &bytes, ec));
    EXPECT_NE(bytes.find("<Way>car</Way>"), std::string::npos);
    EXPECT_NE(bytes.find("<Charge>compact-car</Charge>"), std::string::npos);

    // Back to the menu; a second run without a data folder imports nothing and fails nothing.
    Click(Shown(), kIdMenu);
    EXPECT_TRUE(gtk_widget_get_visible(Top()));
    ASSERT_TRUE(vfs::DeleteTree(DataFolder(), ec));
    Click(Top(), kIdNext);
    Click(Shown(), kIdNext);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(LabelText(Shown(), kIdResult2), "0件インポート");
    EXPECT_EQ(LabelText(Shown(), kIdResult3), "0件エラー");
    EXPECT_EQ(Names(routes).size(), 2u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QuillonGui, SpotImportChoosesFilesFromTheDataFolderAndStoresBookmarks) {
    RecordQuillon();
    const std::string data = DataFolder();
    ChooseFunction(0, 1103);
    ASSERT_TRUE(Sensitive(Top(), kIdNext));
    Click(Top(), kIdNext);

    // The store folder page: the store's root chosen.
    GtkTreeView* tree = GTK_TREE_VIEW(FindControl(Shown(), kIdFolderTree));
    ASSERT_NE(tree, nullptr);
    GtkTreePath* root = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), root);
    gtk_tree_path_free(root);
    Pump();
    Click(Shown(), kIdNext);

    // The file page proposes the data folder, also before it exists.
    auto* files = dynamic_cast<CFilePage*>(dialog_->wizard().CurrentPage());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetInitialFolder(), data);
    EXPECT_FALSE(vfs::Exists(data));
    EXPECT_EQ(LabelText(Shown(), kIdText),
              "Velora QUILLON で登録されているマイスポットを Veloranet のブックマークとして取り込みます。");

    const std::string spot =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<MapShortcut><Longitude>503193600"
        "</Longitude><Latitude>128304000</Latitude><RealScale>25000</RealScale>"
        "<Icon>Bookmark_Icon00a.ico</Icon><Comment>一行目\n二行目</Comment></MapShortcut>";
    Put("東京タワー.qmp", spot);
    Put("浅草.qmp", "<MapShortcut><Longitude>1</Longitude></MapShortcut>");
    boxes_->QueueChooserPaths("import-files", {data + "/東京タワー.qmp", data + "/浅草.qmp"});
    Click(Shown(), kIdBrowse);
    Shoot("quillon-spot-files");
    Click(Shown(), kIdNext);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(LabelText(Shown(), kIdResult2), "1件インポート");
    EXPECT_EQ(LabelText(Shown(), kIdResult3), "1件エラー");

    CBookmarkData store;
    ASSERT_TRUE(store.SetStoreRoot());
    EXPECT_EQ(Names(store.Root()), (std::vector<std::string>{"東京タワー.dat"}));
    BookmarkRecord record;
    ASSERT_EQ(store.ReadBookmark("東京タワー.dat", &record), kBookmarkOk);
    EXPECT_EQ(record.Name, Sjis("東京タワー"));
    EXPECT_EQ(record.ScaleId, 5);
    EXPECT_EQ(record.Icon, "Bookmark_Icon010s.bmp");
    EXPECT_EQ(record.Comment, Sjis("一行目\r\n二行目"));
}

}  // namespace
}  // namespace vlnimport
