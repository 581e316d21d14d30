// The icon adding page and the position edit pages on the real dialog: icons listed once and
// sorted, copied into the DispIcon folder with a question before a replacement; bookmarks of a
// folder listed with their positions, and no position taking without a cooperation client.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
#include "Programs/Components/VLNImport/data/BookmarkData.h"
#include "Programs/Components/VLNImport/engine/Engines.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "Programs/Components/VLNImport/pages/WizardPage.h"
#include "Programs/Components/VLNImport/tests/wizard_test_support.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnimport {
namespace {

// Drives the import dialog's icon page and its position edit pages through their widgets, then
// checks both the screen and the disk. The icon test enters from a radio button on the top page,
// while the position test posts its function type to the dialog. Source icons are written under
// env_. Chooser paths and answers are queued in boxes_ before the click that uses them, because
// the click runs its handler before it returns. Afterwards the recorded boxes and the list columns
// are compared with the expected texts and rows.
class BookmarkToolsGui : public testing::WizardDialogTest {
protected:
    BookmarkToolsGui() : WizardDialogTest("import-tools") {}
    void RegisterTestEngines() override { RegisterEngines(); }
    std::vector<int> TestTypes() const override { return {kCsvImport, kPositionEdit, kAddIcon}; }
    // Returns the full path because the chooser is fed full paths and the icon list shows them
    // unchanged. The write is checked with EXPECT_TRUE, since a fatal assertion needs a function
    // that returns void.
    std::string Icon(const std::string& name, const std::string& bytes) {
        const std::string path = env_.Path("icons/" + name);
        std::error_code ec;
        vfs::CreateDirectories(env_.Path("icons"), ec);
        EXPECT_TRUE(vfs::WriteFileAtomic(path, bytes, ec));
        return path;
    }

};

TEST_F(BookmarkToolsGui, IconsAreListedOnceSortedAndCopiedWithAQuestionBeforeAReplacement) {
    const std::string b = Icon("b.ico", "new b");
    const std::string a = Icon("A.ico", "new A");
    const std::string c = Icon("c.ico", "new c");
    const std::string dispIcon = env_.Path("install/Plugins/Bookmark/DispIcon");

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(dialog_->topPage()->widget(), 1102)), TRUE);
    Pump();
    Click(dialog_->topPage()->widget(), kIdNext);
    GtkWidget* page = Shown();
    ASSERT_NE(page, nullptr);
    // The DispIcon folder has to exist once the page is open: the test later writes b.ico straight
    // into it without creating it.
    EXPECT_TRUE(vfs::IsDirectory(dispIcon));
    // With an empty list there is nothing to copy (1028) and nothing to remove (1030), so both
    // buttons start out disabled.
    EXPECT_FALSE(Sensitive(page, 1028));
    EXPECT_FALSE(Sensitive(page, 1030));

    // One entry is used up by each click on 1029. The second pick contains b.ico again and names
    // A.ico after it, so the expected a, b, c shows both that the repeated path is dropped and
    // that the list is sorted rather than kept in picking order.
    boxes_->QueueChooserPaths("add-icons", {b});
    boxes_->QueueChooserPaths("add-icons", {a, b, c});
    Click(page, 1029);
    Click(page, 1029);
    EXPECT_EQ(Column(page, 1027, 1), (std::vector<std::string>{a, b, c}));
    EXPECT_TRUE(Sensitive(page, 1028));
    // Row 2 is c.ico in the sorted list. Removing it leaves A.ico and b.ico for the copy below.
    SelectRows(page, 1027, {2});
    ASSERT_TRUE(Sensitive(page, 1030));
    Click(page, 1030);
    EXPECT_EQ(Column(page, 1027, 1), (std::vector<std::string>{a, b}));

    // b.ico is there already: "いいえ" keeps the old one.
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(dispIcon + "/b.ico", "old b", ec));
    boxes_->QueueResult(ui::IDNO);
    Click(page, 1028);
    const auto boxes = Boxes();
    // Two files give a single question: A.ico has no counterpart in DispIcon and is copied
    // silently, while b.ico does and is asked about. The second box is the completion message,
    // which one copied file is enough to bring up.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"'" + text::Utf8ToUtf16(b) + u"'は既に存在します。\n上書きしますか？");
    EXPECT_EQ(boxes[0].caption, u"アイコンの追加");
    EXPECT_EQ(boxes[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].text, u"アイコンの追加が完了しました。");
    std::string content;
    ASSERT_TRUE(vfs::ReadFile(dispIcon + "/A.ico", &content, ec));
    EXPECT_EQ(content, "new A");
    ASSERT_TRUE(vfs::ReadFile(dispIcon + "/b.ico", &content, ec));
    EXPECT_EQ(content, "old b");
    EXPECT_TRUE(Column(page, 1027, 1).empty());
    EXPECT_FALSE(Sensitive(page, 1028));

    // Nothing copied (the one file skipped): no completion message, the list emptied anyway.
    boxes_->ClearCalls();
    boxes_->QueueChooserPaths("add-icons", {b});
    Click(page, 1029);
    boxes_->QueueResult(ui::IDNO);
    Click(page, 1028);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].style & ui::MB_ICONMASK, ui::MB_ICONQUESTION);
    EXPECT_TRUE(Column(page, 1027, 1).empty());

    Click(page, kIdMenu);
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
}

// Type 1 has no radio button: it is reached by posting its type. Without a cooperation client
// the page says so, lists the folder's bookmarks and never offers to take a position.
TEST_F(BookmarkToolsGui, PositionEditListsTheFoldersBookmarksAndNeedsAClient) {
    std::string store;
    ASSERT_TRUE(core::GetRegistPointFolder(&store, true));
    CBookmarkData data;
    data.SetRoot(store);
    BookmarkRecord shown;
    // Record names are held in CP932, while the list is read back as UTF-8. The expected column
    // below therefore uses the plain literal.
    shown.Name = text::ToCp932(u"東京");
    shown.Latitude = 32862489;
    shown.Longitude = 128755200;
    shown.ScaleId = 5;
    ASSERT_TRUE(data.WriteBookmark(shown, nullptr));
    // The position is left at its default, which the list has to show as "-" and not as a
    // coordinate.
    BookmarkRecord zero;
    zero.Name = "zero";
    ASSERT_TRUE(data.WriteBookmark(zero, nullptr));
    std::error_code ec;
    // A .dat file that is no bookmark must be left out: the exact two-row comparison below would
    // fail if it added a row.
    ASSERT_TRUE(vfs::WriteFileAtomic(store + "/broken.dat", "not a bookmark", ec));

    loop::Post(dialog_->id(), kOpenFunctionMessage, kPositionEdit, 0);
    Pump();
    GtkWidget* folder = Shown();
    ASSERT_NE(folder, nullptr);
    EXPECT_NE(FindControl(folder, 1034), nullptr);
    GtkTreePath* root = gtk_tree_path_new_first();
    gtk_tree_selection_select_path(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(FindControl(folder, 1034))), root);
    gtk_tree_path_free(root);
    Pump();
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(FindControl(folder, 1035)))), store);
    Click(folder, kIdNext);

    GtkWidget* list = Shown();
    ASSERT_NE(list, folder);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"Veloranetがインストールされていません。");
    EXPECT_EQ(Boxes()[0].caption, u"位置編集");
    EXPECT_EQ(Column(list, 1025, 0), (std::vector<std::string>{"zero", "東京"}));
    // Positions are stored in 1/256 of an arc second. 35°39'29.1" is 128369.1 seconds, and times
    // 256 that is 32862489.6, stored as 32862489; dividing back gives 29.098 seconds, shown as
    // 29.1.
    EXPECT_EQ(Column(list, 1025, 1), (std::vector<std::string>{"-", "N35.39.29.1"}));
    EXPECT_EQ(Column(list, 1025, 3)[1], "1/25,000");
    SelectRows(list, 1025, {0, 1});
    EXPECT_FALSE(Sensitive(list, 1026));

    Click(list, kIdBack);
    EXPECT_EQ(Shown(), folder);
    Click(folder, kIdNext);
    // The page is filled again when it is entered a second time. Two rows, not four, show that the
    // old ones were cleared first. The same widget pointer is used, so the page must survive going
    // back.
    EXPECT_EQ(Column(list, 1025, 0).size(), 2u);
}

}  // namespace
}  // namespace vlnimport
