// The import tool's wizard on the real dialog: the top page and its tabs, opening a function
// and going back from its first page, the store folder tree, the file page, and the close box
// during a run of an engine derived from the real base. Boxes and choosers are answered by the
// headless UI backend, which records them; the windows are real GTK windows.
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
#include "Programs/Components/VLNImport/engine/EngineBase.h"
#include "Programs/Components/VLNImport/engine/ToolSettings.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnimport {
namespace {

// An engine derived from the real bookmark import base that converts by copying, one file at
// a time as the test lets it.
class LatchEngine : public CBookmarkImportBase {
public:
    // Shutdown has to run in this body. Once it ends, mutex_ and cv_ are destroyed and virtual
    // calls no longer reach this class's ConvertOne, so leaving it to the base destructor would be
    // too late for a file still in work.
    ~LatchEngine() override { Shutdown(); }

    // Returns 0 for a converted file and 1 for a failed one. The caller's counts build on that: a
    // missing source makes the copy fail and shows up as "1件エラー" on the result page.
    int ConvertOne(const std::string& source, const std::string& destination) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the wait, so a file held at the latch is already part of started(). After
        // Allow(2), files one and two pass (2 >= 1, 2 >= 2), while the third makes started_ 3 and
        // waits because 2 < 3.
        ++started_;
        cv_.notify_all();
        // Waiting gives up mutex_, which lets the test call started() and Allow() meanwhile. The
        // predicate covers spurious wake-ups and a limit raised before the file got here. On
        // return the lock is held again until the copy is done.
        cv_.wait(lock, [&] { return allowed_ >= started_; });
        std::error_code ec;
        // With overwrite off, a destination that already exists is a failure and is not replaced.
        return vfs::CopyFile(source, destination, ec, /*overwrite=*/false) ? 0 : 1;
    }
    // Sets the total number of files that may pass, counted from the engine's creation; it does
    // not add to the earlier limit. Allow(2) followed by Allow(1000) gives a limit of 1000.
    void Allow(int files) {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ = files;
        cv_.notify_all();
    }
    // Counts the files that entered ConvertOne, including one still held there, so 3 can mean two
    // finished and one waiting.
    int started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

private:
    // Guards started_ and allowed_, which the converting thread and the test both use.
    std::mutex mutex_;
    std::condition_variable cv_;
    int started_ = 0;
    // High enough that a test which never calls Allow is not held up: its few files all find
    // allowed_ >= started_.
    int allowed_ = 1000;
};

// A borrowed pointer to the engine made last by the factory below; the unique_ptr handed to the
// caller owns it. Null until the factory has run, and again after TearDown.
LatchEngine* g_latch = nullptr;

// Export engines derived from the real bases that copy each chosen file to the destination.
template <class Base>
class CopyExport : public Base {
public:
    // extension_ belongs to a base that depends on the template parameter, so it is found only
    // through this->. Shutdown in the destructor needs the same.
    explicit CopyExport(const char* extension) { this->extension_ = extension; }
    // As in LatchEngine, the engine is shut down while this class's ConvertOne can still be
    // reached by a virtual call.
    ~CopyExport() override { this->Shutdown(); }
    int ConvertOne(const std::string& source, const std::string& destination) override {
        std::error_code ec;
        return vfs::CopyFile(source, destination, ec, /*overwrite=*/false) ? 0 : 1;
    }
};

// Fixture that gives five of the functions an engine and records the links sent to the browser.
// Radios whose type has no engine here, such as the first one of the bookmark tab, cannot be
// opened, so the tests choose another radio or tab before clicking Next.
class WizardGui : public testing::WizardDialogTest {
protected:
    WizardGui() : WizardDialogTest("import-wizard") {}
    void RegisterTestEngines() override {
        SetEngineFactory(kRovixSpotImport, [] {
            auto engine = std::make_unique<LatchEngine>();
            // Taken before the engine is returned, as ownership then passes to the caller and the
            // test has no other way to reach the latch.
            g_latch = engine.get();
            return engine;
        });
        SetEngineFactory(kNmeaImport, [] { return std::make_unique<CGPSImportBase>(); });
        SetEngineFactory(kQuillonSpotImport, [] { return std::make_unique<CBookmarkImportBase>(); });
        SetEngineFactory(kRovixSpotExport,
                         [] { return std::make_unique<CopyExport<CBookmarkExportBase>>(".txt"); });
        SetEngineFactory(kNaviRouteExport,
                         [] { return std::make_unique<CopyExport<CRouteExportBase>>(".rte"); });
        // Stands in for the browser: it notes the address and reports success. It captures the
        // fixture, so it must not stay set beyond the test.
        SetBrowserLauncher([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    std::vector<int> TestTypes() const override {
        return {kRovixSpotImport, kNmeaImport, kQuillonSpotImport, kRovixSpotExport,
                kNaviRouteExport};
    }
    void TearDown() override {
        WizardDialogTest::TearDown();
        // The next test must not find a pointer to this test's engine; its own factory call sets
        // it anew.
        g_latch = nullptr;
        // Drops the launcher that holds this fixture's address, which is invalid once the fixture
        // is destroyed.
        SetBrowserLauncher({});
    }
    void ChooseTab(int tab) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FindControl(Top(), kIdTab)), tab);
        Pump();
    }
    // GTK signals a change only when the radio was not active yet, so choosing the same id twice
    // in a row does nothing the second time. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void ChooseRadio(int id) {
        GtkWidget* radio = FindControl(Top(), id);
        ASSERT_NE(radio, nullptr) << id;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        Pump();
    }
    // Names of the rows directly below the node that indices lead to, counted from the top: {}
    // gives the top-level rows, {0, 1} the children of the first root's second child. A path that
    // does not exist gives an empty list.
    static std::vector<std::string> TreeChildren(GtkWidget* page, std::vector<int> indices) {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(FindControl(page, kIdFolderTree)));
        GtkTreePath* path = gtk_tree_path_new();
        for (int i : indices) gtk_tree_path_append_index(path, i);
        GtkTreeIter parent, child;
        std::vector<std::string> names;
        const bool top = indices.empty();
        // An empty path has no iterator, so the top level skips that lookup and asks for the
        // children of a null parent, which GTK takes as the top-level rows.
        if ((top || gtk_tree_model_get_iter(model, &parent, path)) &&
            gtk_tree_model_iter_children(model, &child, top ? nullptr : &parent)) {
            do {
                gchar* name = nullptr;
                // The model hands out a copy of the string, to be freed here, and it may be null,
                // which std::string cannot be built from.
                gtk_tree_model_get(model, &child, 0, &name, -1);
                names.push_back(name ? name : "");
                g_free(name);
            } while (gtk_tree_model_iter_next(model, &child));
        }
        gtk_tree_path_free(path);
        return names;
    }
    std::string Store() {
        std::string root;
        core::GetRegistPointFolder(&root, true);
        return root;
    }
    // GTK delivers the delete event from the main loop and not inside gtk_window_close, so nothing
    // has happened before Pump runs.
    void CloseBox() {
        gtk_window_close(GTK_WINDOW(dialog_->window()));
        Pump();
    }

    // The addresses given to the launcher, in the order of the clicks.
    std::vector<std::string> opened_;
};

TEST_F(WizardGui, TopPageShowsTabsRadiosDescriptionsAndOpensItsLinks) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog_->window())), "Veloranet エディタ");
    GtkNotebook* tabs = GTK_NOTEBOOK(FindControl(Top(), kIdTab));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(gtk_notebook_get_n_pages(tabs), 3);
    const char* labels[] = {"ブックマーク", "ルート", "GPSログ"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(gtk_notebook_get_tab_label_text(tabs, gtk_notebook_get_nth_page(tabs, i)),
                     labels[i]);
    }
    // The first radio of each tab is chosen, with its description.
    struct Row {
        int tab;
        int firstRadio;
        int type;
    } rows[] = {{0, 1100, kCsvImport}, {1, 1109, kQuillonRouteImport}, {2, 1112, kNmeaImport}};
    // The current type follows the visible tab, not just the last radio clicked. The loop ends on
    // tab 2, so the description, Next button and links checked below are those of the GPS log tab,
    // whose engine is registered.
    for (const Row& row : rows) {
        ChooseTab(row.tab);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindControl(Top(), row.firstRadio))));
        EXPECT_EQ(dialog_->topPage()->currentType(), row.type);
    }
    EXPECT_EQ(ControlText(gtk_notebook_get_nth_page(tabs, 2), kIdDescription),
              "NMEA形式のGPSログファイルを Veloranet のGPSログとして取り込みます。");
    EXPECT_TRUE(Sensitive(Top(), kIdNext));
    // The hidden functions have no radio on the pages.
    for (int id : {1106, 1110, 1116}) EXPECT_EQ(FindControl(Top(), id), nullptr) << id;

    Click(Top(), kIdHelp);
    // The link is driven by a mouse event, not a button click, so a release of the left button is
    // emitted on it directly. A TRUE return shows that its handler took the event.
    GdkEventButton release{};
    release.type = GDK_BUTTON_RELEASE;
    release.button = 1;
    gboolean handled = FALSE;
    g_signal_emit_by_name(FindControl(gtk_notebook_get_nth_page(tabs, 2), kIdModelsLink),
                          "button-release-event", &release, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(opened_, (std::vector<std::string>{
                           "https://www.veloranet.invalid/manual/1000/vlneditor.html",
                           "https://www.veloranet.invalid/manual/p20.html#04"}));
    // Only web addresses go to the browser.
    EXPECT_FALSE(OpenInBrowser("file:///etc/passwd"));
    // Still the two from above: the refused address never reached the launcher, which would have
    // recorded it.
    EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(WizardGui, QuillonFunctionsNeedQuillonInstalled) {
    // The machine scope is the install tree's System/machine.ini: the test writes its own.
    const std::string install = env_.Path("install");
    const std::string quillon = env_.Path("quillon");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(install + "/System", ec));
    // No machine.ini exists in this folder yet, so the first checks below see a machine without
    // the product.
    vfs::SetInstallFolderOverride(install);

    ChooseRadio(1103);
    // Found at position 0: the note opens the description, and more text may follow it.
    EXPECT_EQ(ControlText(Top(), kIdDescription).find("※ Velora QUILLON がインストールされていない"), 0u);
    EXPECT_FALSE(Sensitive(Top(), kIdNext));
    ChooseRadio(1104);
    EXPECT_TRUE(Sensitive(Top(), kIdNext));

    // Each failing row breaks one condition only. The third has both keys and an existing folder,
    // so nothing but the length of its version can refuse it.
    struct Row {
        std::string ini;
        bool installed;
    } rows[] = {
        {"[SOFTWARE\\NORVIK Corporation\\Velora QUILLON]\nVersion=sz:2.0\n"
         "[SOFTWARE\\NORVIK Corporation\\Velora QUILLON\\2.0\\InstallRoot]\nPath=sz:" + quillon + "\n",
         true},
        // Missing folder, a version too long, no InstallRoot key.
        {"[SOFTWARE\\NORVIK Corporation\\Velora QUILLON]\nVersion=sz:2.0\n"
         "[SOFTWARE\\NORVIK Corporation\\Velora QUILLON\\2.0\\InstallRoot]\nPath=sz:" + quillon + "/none\n",
         false},
        {"[SOFTWARE\\NORVIK Corporation\\Velora QUILLON]\nVersion=sz:1234567890\n"
         "[SOFTWARE\\NORVIK Corporation\\Velora QUILLON\\1234567890\\InstallRoot]\nPath=sz:" + quillon + "\n",
         false},
        {"[SOFTWARE\\NORVIK Corporation\\Velora QUILLON]\nVersion=sz:2.0\n", false},
    };
    // Created only now, after the checks without the product. The first row needs the folder to
    // exist, while the second points to a "none" inside it that is never made.
    ASSERT_TRUE(vfs::CreateDirectories(quillon, ec));
    for (const Row& row : rows) {
        ASSERT_TRUE(vfs::WriteFileAtomic(install + "/System/machine.ini", row.ini, ec));
        EXPECT_EQ(IsQuillonInstalled(), row.installed) << row.ini;
        // Radio 1103 is still active from the round before, and choosing it again would signal
        // nothing. Going by way of 1104 makes the page judge the new ini file.
        ChooseRadio(1104);
        ChooseRadio(1103);
        EXPECT_EQ(Sensitive(Top(), kIdNext), row.installed) << row.ini;
        if (row.installed) {
            EXPECT_EQ(ControlText(Top(), kIdDescription),
                      "Velora QUILLON で登録されているマイスポットを Veloranet のブックマークとして取り込みます。");
        }
    }
    // Functions without an engine in this build cannot be opened.
    ChooseRadio(1107);
    EXPECT_FALSE(Sensitive(Top(), kIdNext));
}

TEST_F(WizardGui, BackFromTheFirstPageShowsTheTopPageWithItsTab) {
    ChooseTab(2);
    Click(Top(), kIdNext);
    Pump();
    CWizard& wizard = dialog_->wizard();
    EXPECT_EQ(wizard.currentType(), kNmeaImport);
    // The function's first page lies one above the base index: 30 against 29.
    EXPECT_EQ(wizard.baseIndex(), 29);
    EXPECT_EQ(wizard.shownIndex(), 30);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(Shown()));
    EXPECT_FALSE(gtk_widget_get_visible(Top()));
    EXPECT_EQ(LabelText(Shown(), kIdText), "インポートして保存するフォルダを指定してください。");
    EXPECT_EQ(TreeChildren(Shown(), {}).size(), 1u);  // the root alone

    Click(Shown(), kIdBack);
    Pump();
    EXPECT_EQ(wizard.CurrentPage(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(Top()));
    EXPECT_EQ(dialog_->topPage()->selectedTab(), 2);
    // Going back from the first page empties the engine's page list, so the next opening builds it
    // afresh and lands on index 30 again.
    EXPECT_TRUE(wizard.engine(kNmeaImport)->PageList().empty());
    EXPECT_TRUE(Boxes().empty());

    // Opened again, the function starts from its first page once more.
    Click(Top(), kIdNext);
    Pump();
    EXPECT_EQ(wizard.shownIndex(), 30);
}

TEST_F(WizardGui, StoreFolderTreeShowsFoldersOnlyAndRefusesTooDeepOnes) {
    const std::string store = Store();
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(store + "/a/b/c/d/e", ec));
    ASSERT_TRUE(vfs::CreateDirectories(store + "/.hidden", ec));
    ASSERT_TRUE(vfs::WriteFileAtomic(store + "/x.dat", "", ec));
    // A link to a folder, which must stay out of the tree just as the plain file x.dat does.
    ASSERT_EQ(symlink(env_.root().c_str(), (store + "/link").c_str()), 0);

    ChooseRadio(1104);
    Click(Top(), kIdNext);
    Pump();
    GtkWidget* page = Shown();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(TreeChildren(page, {}), std::vector<std::string>{"ブックマーク"});
    EXPECT_EQ(TreeChildren(page, {0}), (std::vector<std::string>{".hidden", "a"}));
    EXPECT_FALSE(Sensitive(page, kIdNext));
    // Children are read when a node opens: a folder made now shows up then.
    ASSERT_TRUE(vfs::CreateDirectories(store + "/a/new", ec));
    // The path reads root, "a", "b": "a" has index 1 because ".hidden" sorts before it. The new
    // folder sorts after "b", so "b" keeps index 0 in the paths below.
    SelectTreeRow(page, {0, 1, 0});
    EXPECT_EQ(TreeChildren(page, {0, 1}), (std::vector<std::string>{"b", "new"}));
    EXPECT_TRUE(Sensitive(page, kIdNext));

    // Five levels down is refused with the warning and the page stays.
    SelectTreeRow(page, {0, 1, 0, 0, 0, 0});
    GtkWidget* edit = FindControl(page, kIdFolderEdit);
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(edit))), store + "/a/b/c/d/e");
    Click(page, kIdNext);
    Pump();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"アプリケーションで使用できないブックマークフォルダの階層です。");
    EXPECT_EQ(Boxes()[0].caption, u"インポート");
    // Compares the icon bits only; the buttons of the box are left open.
    EXPECT_EQ(Boxes()[0].style & ui::MB_ICONMASK, ui::MB_ICONWARNING);
    EXPECT_EQ(Shown(), page);

    // Four levels is taken.
    SelectTreeRow(page, {0, 1, 0, 0, 0});
    Click(page, kIdNext);
    Pump();
    EXPECT_NE(Shown(), page);
    EXPECT_EQ(g_latch->destinationFolder(), store + "/a/b/c/d");
}

// Cancelling 10 files by the close box after the third has started leaves three converted and
// asks nothing; the result page shows the cancel and the exit question follows; the close box
// then asks again.
TEST_F(WizardGui, CloseBoxDuringARunCancelsWithoutAskingThenAsks) {
    const std::string sources = env_.Path("sources");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(sources, ec));
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        const std::string path = sources + "/s" + std::to_string(i) + ".dat";
        ASSERT_TRUE(vfs::WriteFileAtomic(path, "spot " + std::to_string(i), ec));
        paths.push_back(path);
    }
    ChooseRadio(1104);
    Click(Top(), kIdNext);
    Pump();
    ASSERT_NE(g_latch, nullptr);
    // Set before the run starts, otherwise all ten files could pass under the default limit before
    // the test gets to cancel.
    g_latch->Allow(2);
    SelectTreeRow(Shown(), {0});
    Click(Shown(), kIdNext);
    Pump();

    // The file page: one folder and its names, each on a line of its own.
    GtkWidget* files = Shown();
    EXPECT_FALSE(Sensitive(files, kIdNext));
    boxes_->QueueChooserPaths("import-files", paths);
    Click(files, kIdBrowse);
    Pump();
    std::string expected = sources;
    // The lines are parted by CR LF with none at the end: the folder, then "s0.dat" up to
    // "s9.dat".
    for (int i = 0; i < 10; ++i) expected += "\r\ns" + std::to_string(i) + ".dat";
    EXPECT_EQ(ControlText(files, kIdPathEdit), expected);
    ASSERT_TRUE(Sensitive(files, kIdNext));
    EXPECT_FALSE(dialog_->wizard().IsBusy());
    Click(files, kIdNext);
    Pump();

    GtkWidget* result = Shown();
    EXPECT_EQ(LabelText(result, kIdResult1), "インポートを実行しています。");
    // A fixed point in the run: two files are converted and the third is held in ConvertOne, so
    // the close box surely comes in the middle.
    ASSERT_TRUE(PumpUntil([&] { return g_latch->started() == 3; }));
    EXPECT_TRUE(dialog_->wizard().IsBusy());
    CloseBox();
    EXPECT_TRUE(Boxes().empty());
    // The cancel is already under way, so the page's own Cancel button no longer offers it.
    EXPECT_FALSE(Sensitive(result, static_cast<int>(kIdCancel)));
    // Queued before the latch opens, because the exit question can come up while the loops below
    // are pumping.
    boxes_->QueueResult(ui::IDNO);
    g_latch->Allow(1000);
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "キャンセルしました。"; }));
    PumpUntil([&] { return !Boxes().empty(); });
    EXPECT_EQ(LabelText(result, kIdResult2), "");
    EXPECT_EQ(LabelText(result, kIdResult3), "");
    EXPECT_TRUE(Sensitive(result, kIdMenu));
    // The limit is now 1000, so only the cancel can have kept files four to ten from starting. The
    // held file was still finished, which is why s2.dat is in the store.
    EXPECT_EQ(g_latch->started(), 3);
    std::vector<vfs::DirEntry> stored;
    ASSERT_TRUE(vfs::ListFolder(Store(), &stored, ec));
    std::vector<std::string> names;
    for (const auto& e : stored) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"s0.dat", "s1.dat", "s2.dat"}));

    // The cancelled page asks whether to end (answered "いいえ").
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"「Veloranet エディタ」を終了しますか？");
    EXPECT_EQ(Boxes()[0].caption, u"終了確認");
    EXPECT_EQ(Boxes()[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_FALSE(dialog_->ended());
    EXPECT_FALSE(dialog_->wizard().IsBusy());

    // The close box now asks; "はい" ends the dialog.
    boxes_->QueueResult(ui::IDYES);
    CloseBox();
    // The recorded calls were not cleared, so the second box is the one from this close.
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(dialog_->ended());
}

TEST_F(WizardGui, AFinishedRunShowsItsCountsAndReturnsToTheMenu) {
    const std::string sources = env_.Path("sources");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(sources, ec));
    ASSERT_TRUE(vfs::WriteFileAtomic(sources + "/a.dat", "a", ec));
    // Occupies the plain name, so the first import has to become a(1).dat and the second a(2).dat,
    // with this content left as it is.
    ASSERT_TRUE(vfs::WriteFileAtomic(Store() + "/a.dat", "old", ec));
    ChooseRadio(1104);
    Click(Top(), kIdNext);
    Pump();
    SelectTreeRow(Shown(), {0});
    Click(Shown(), kIdNext);
    Pump();
    // The same file twice and one that is missing: a(1), a(2) and one failure.
    boxes_->QueueChooserPaths("import-files", {sources + "/a.dat", sources + "/a.dat", sources + "/b.dat"});
    Click(Shown(), kIdBrowse);
    Click(Shown(), kIdNext);
    Pump();
    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "2件インポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "1件エラー");
    std::string content;
    ASSERT_TRUE(vfs::ReadFile(Store() + "/a.dat", &content, ec));
    EXPECT_EQ(content, "old");
    EXPECT_TRUE(vfs::Exists(Store() + "/a(1).dat"));
    EXPECT_TRUE(vfs::Exists(Store() + "/a(2).dat"));
    ASSERT_TRUE(Sensitive(result, kIdMenu));
    Click(result, kIdMenu);
    Pump();
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(Top()));
    // A finished run asks nothing about ending, unlike a cancelled one.
    EXPECT_TRUE(Boxes().empty());
}

// An export: the selection page lists the chosen folder's ".dat" files (any case, no links, no
// other files), goes on once a file is selected; the destination page takes the folder the
// browser answers; the run writes each chosen file in the format's extension and counts it.
TEST_F(WizardGui, ExportFromASelectedStoreFolderIntoAChosenFolder) {
    const std::string store = Store();
    const std::string out = env_.Path("out");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(store + "/trip", ec));
    ASSERT_TRUE(vfs::CreateDirectories(out, ec));
    for (const char* name : {"x.dat", "Y.DAT", "z.txt"}) {
        ASSERT_TRUE(vfs::WriteFileAtomic(store + "/trip/" + name, name, ec));
    }
    ASSERT_EQ(symlink((store + "/trip/x.dat").c_str(), (store + "/trip/link.dat").c_str()), 0);
    // Takes the name that Y.DAT would be exported to, which forces the result to Y(1).txt.
    ASSERT_TRUE(vfs::WriteFileAtomic(out + "/Y.txt", "taken", ec));

    ChooseRadio(1105);
    Click(Top(), kIdNext);
    GtkWidget* selection = Shown();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(LabelText(selection, kIdText), "エクスポートするファイルを選択してください。");
    // The root is selected at first: it holds no files.
    EXPECT_TRUE(Column(selection, kIdFileList, 0).empty());
    SelectTreeRow(selection, {0, 0});
    // Capitals sort before small letters, so "Y.DAT" is row 0, the row selected below.
    EXPECT_EQ(Column(selection, kIdFileList, 0), (std::vector<std::string>{"Y.DAT", "x.dat"}));
    EXPECT_FALSE(Sensitive(selection, kIdNext));
    SelectRows(selection, kIdFileList, {0});
    Click(selection, kIdNext);

    GtkWidget* destination = Shown();
    ASSERT_NE(destination, selection);
    EXPECT_FALSE(Sensitive(destination, kIdNext));
    boxes_->QueueChooserPaths("export-folder", {out});
    Click(destination, kIdBrowse);
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(FindControl(destination, kIdPathEdit)))), out);
    Click(destination, kIdNext);

    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "1件エクスポート");
    EXPECT_EQ(LabelText(result, kIdResult3), "0件エラー");
    std::string content;
    // Each source file holds its own name, so the content tells which file was exported.
    ASSERT_TRUE(vfs::ReadFile(out + "/Y(1).txt", &content, ec));
    EXPECT_EQ(content, "Y.DAT");
    ASSERT_TRUE(vfs::ReadFile(out + "/Y.txt", &content, ec));
    EXPECT_EQ(content, "taken");

    // Back from the selection page of a new opening clears its list.
    Click(result, kIdMenu);
    Click(Top(), kIdNext);
    Click(Shown(), kIdBack);
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
}

TEST_F(WizardGui, RouteExportListsTheRouteStoresFiles) {
    std::string routes;
    ASSERT_TRUE(core::GetRouteFolder(&routes, true));
    std::error_code ec;
    for (const char* name : {"a.vlr", "B.VLR", "c.dat"}) {
        ASSERT_TRUE(vfs::WriteFileAtomic(routes + "/" + name, name, ec));
    }
    ChooseTab(1);
    ChooseRadio(1111);
    Click(Top(), kIdNext);
    GtkWidget* selection = Shown();
    ASSERT_NE(selection, nullptr);
    // Only the route extension counts here, in any case: c.dat is left out although the bookmark
    // export would list it.
    EXPECT_EQ(Column(selection, kIdFileList, 0), (std::vector<std::string>{"B.VLR", "a.vlr"}));
    GtkTreeViewColumn* column =
        gtk_tree_view_get_column(GTK_TREE_VIEW(FindControl(selection, kIdFileList)), 0);
    EXPECT_EQ(gtk_tree_view_column_get_fixed_width(column), 365);
    EXPECT_FALSE(Sensitive(selection, kIdNext));
    SelectRows(selection, kIdFileList, {0, 1});
    Click(selection, kIdNext);
    GtkWidget* destination = Shown();
    EXPECT_EQ(LabelText(destination, kIdLabel), "エクスポート先を指定");
    boxes_->QueueChooserPaths("export-folder", {env_.root()});
    Click(destination, kIdBrowse);
    Click(destination, kIdNext);
    GtkWidget* result = Shown();
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "完了しました。"; }));
    EXPECT_EQ(LabelText(result, kIdResult2), "2件エクスポート");
    // The extension is replaced and the rest of the name keeps its case, so B.VLR becomes B.rte.
    EXPECT_TRUE(vfs::Exists(env_.Path("a.rte")));
    EXPECT_TRUE(vfs::Exists(env_.Path("B.rte")));

    // With 14 files the column leaves room for the scroll bar.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(vfs::WriteFileAtomic(routes + "/r" + std::to_string(i) + ".vlr", "r", ec));
    }
    Click(result, kIdMenu);
    Click(Top(), kIdNext);
    selection = Shown();
    ASSERT_EQ(Column(selection, kIdFileList, 0).size(), 14u);
    column = gtk_tree_view_get_column(GTK_TREE_VIEW(FindControl(selection, kIdFileList)), 0);
    // The scroll bar's width depends on the GTK theme, so the column is held between two bounds,
    // 301 to 364, and not to one value.
    EXPECT_LT(gtk_tree_view_column_get_fixed_width(column), 365);
    EXPECT_GT(gtk_tree_view_column_get_fixed_width(column), 300);
}

}  // namespace
}  // namespace vlnimport
