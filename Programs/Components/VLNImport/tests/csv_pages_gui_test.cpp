// A whole CSV import through the real dialog and its four pages: store folder, file with its
// options, the column assignment, and the result with its error lines.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/MainDlg.h"
#include "Programs/Components/VLNImport/TopPageDlg.h"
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

// Runs CSV imports through the dialog's pages, from picking the store folder to the files written
// there. OpenAssignment walks from the top page to the point where the CSV has been handed over;
// the tests then either assign columns and start the import or check the error shown for a bad
// file. CSV text is written in CP932, and store_ holds the destination folder that labels and
// results are compared with. The walk has to start with the top page showing, so a test that
// repeats it must first step back out.
class CsvPagesGui : public testing::WizardDialogTest {
protected:
    CsvPagesGui() : WizardDialogTest("import-csv") {}
    // Besides registering the engines, this hook fills store_, which the tests need for the folder
    // label and for finding the written bookmarks.
    void RegisterTestEngines() override {
        RegisterEngines();
        core::GetRegistPointFolder(&store_, true);
    }
    std::vector<int> TestTypes() const override { return {kCsvImport, kPositionEdit, kAddIcon}; }
    static void SelectRow(GtkWidget* root, int list, int row) { SelectRows(root, list, {row}); }
    // Takes UTF-16 text and stores it as CP932. A failed assertion in here leaves this helper
    // alone; the calling test carries on.
    void WriteCsv(const std::string& path, const std::u16string& text) {
        std::error_code ec;
        ASSERT_TRUE(vfs::WriteFileAtomic(path, text::ToCp932(text), ec));
    }
    // From the top page to the assignment page, with the file and the options given.
    void OpenAssignment(const std::string& csv, bool skipFirst) {
        // No radio button is chosen first, so this relies on CSV import being the top page's
        // current choice.
        Click(dialog_->topPage()->widget(), kIdNext);
        GtkWidget* folder = Shown();
        ASSERT_NE(folder, nullptr);
        SelectTreeRoot(folder);
        Click(folder, kIdNext);
        GtkWidget* file = Shown();
        ASSERT_NE(file, folder);
        // Next stays disabled until a file has been picked. The chooser path queued below is what
        // unlocks the page.
        EXPECT_FALSE(Sensitive(file, kIdNext));
        boxes_->QueueChooserPaths("csv-file", {csv});
        Click(file, kIdBrowse);
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(FindControl(file, kIdPathEdit)))), csv);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindControl(file, 1017)), skipFirst);
        Click(file, kIdNext);
    }

    std::string store_;
};

TEST_F(CsvPagesGui, ImportsTheAssignedColumnsIntoTheChosenFolder) {
    const std::string csv = env_.Path("spots.csv");
    // One header and three data records: two share a name, and the last has none. The quoted
    // "港区,芝" contains the separator, so a plain split at commas would cut the comment in two. The
    // header still supplies the column names on the assignment page, although it is skipped as
    // data.
    WriteCsv(csv, u"名前,緯度,経度,メモ\r\n"
                  u"東京,N35.39.29.1,E139.44.28.8,\"港区,芝\"\r\n"
                  u"東京,N35.39.29.1,E139.44.28.8,二つ目\r\n"
                  u",N34.41.0,E135.30.0,名前なし\r\n");
    OpenAssignment(csv, /*skipFirst=*/true);
    GtkWidget* assign = Shown();
    ASSERT_NE(assign, nullptr);
    // The first record's fields on the left, the six kinds on the right.
    EXPECT_EQ(Column(assign, 1022, 0), (std::vector<std::string>{"名前", "緯度", "経度", "メモ"}));
    EXPECT_EQ(Column(assign, 1024, 0),
              (std::vector<std::string>{"名称（必須）", "緯度", "経度", "縮尺", "アイコンファイル",
                                        "コメント"}));
    EXPECT_EQ(LabelText(assign, 1020), csv);
    EXPECT_EQ(LabelText(assign, 1021), store_);
    // Assigning (1036) needs a selected row in both lists. Starting the import (1004) needs a
    // column for the name, the one kind marked as required.
    EXPECT_FALSE(Sensitive(assign, 1036));
    EXPECT_FALSE(Sensitive(assign, 1004));

    // Pairs a CSV column with a bookmark kind, both counted from 0. For example, assignPair(3, 5)
    // gives the fourth column, メモ, to the sixth kind, the comment.
    auto assignPair = [&](int source, int kind) {
        SelectRow(assign, 1022, source);
        SelectRow(assign, 1024, kind);
        Click(assign, 1036);
    };
    assignPair(0, 0);
    EXPECT_TRUE(Sensitive(assign, 1004));
    // One column serves one kind: giving column 0 to the comment takes it from the name.
    assignPair(0, 5);
    // The name has lost its column to the comment, so the import can no longer be started.
    EXPECT_FALSE(Sensitive(assign, 1004));
    EXPECT_EQ(Column(assign, 1024, 1), (std::vector<std::string>{"", "", "", "", "", "名前"}));
    Click(assign, 1037);  // the comment row is still selected
    EXPECT_EQ(Column(assign, 1024, 1), (std::vector<std::string>(6, "")));
    assignPair(0, 0);
    assignPair(1, 1);
    assignPair(2, 2);
    assignPair(3, 5);
    EXPECT_EQ(Column(assign, 1024, 1),
              (std::vector<std::string>{"名前", "緯度", "経度", "", "", "メモ"}));
    Click(assign, 1004);

    GtkWidget* result = Shown();
    ASSERT_NE(result, assign);
    // The end of the import reaches the page through the message loop. Looking at the files before
    // this text appears could catch a run that is still writing.
    ASSERT_TRUE(PumpUntil([&] { return LabelText(result, kIdResult1) == "インポートが完了しました。"; }));
    EXPECT_TRUE(Sensitive(result, kIdMenu));
    EXPECT_FALSE(dialog_->wizard().IsBusy());
    // Two bookmarks of one name; the record without a name is skipped without a message.
    EXPECT_TRUE(vfs::Exists(store_ + "/東京.dat"));
    EXPECT_TRUE(vfs::Exists(store_ + "/東京(1).dat"));
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(store_, &entries, ec));
    // Three data records leave two files: the second 東京 gets a numbered name instead of replacing
    // the first, and the nameless record writes nothing.
    EXPECT_EQ(entries.size(), 2u);
    std::string content;
    ASSERT_TRUE(vfs::ReadFile(store_ + "/東京.dat", &content, ec));
    EXPECT_NE(content.find("32862489"), std::string::npos);
    EXPECT_NE(content.find(text::ToCp932(u"港区,芝")), std::string::npos);
    EXPECT_TRUE(Column(result, 1039, 0).empty());
    // The record may also hold other kinds of calls, such as the file chooser, so the kind is
    // checked instead of expecting an empty list.
    for (const auto& call : boxes_->calls()) EXPECT_NE(call.kind, testing::BoxKind::kMessageBox);

    Click(result, kIdMenu);
    EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(dialog_->topPage()->widget()));
}

TEST_F(CsvPagesGui, AFileThatCannotBeReadGoesBackToTheFilePage) {
    // With create false the file is never written, so opening it fails. empty.csv does exist, but
    // its first line is blank; that counts as a format error even though a name follows on the
    // second line.
    struct Row {
        std::string name;
        bool create;
        std::u16string text;
        std::u16string message;
    } rows[] = {
        {"missing.csv", false, u"", u"インポート元ファイルのオープンに失敗しました。"},
        {"empty.csv", true, u"\n名前\n", u"インポート元ファイルの形式エラーです。"},
    };
    for (const Row& row : rows) {
        const std::string csv = env_.Path(row.name);
        if (row.create) WriteCsv(csv, row.text);
        boxes_->ClearCalls();
        OpenAssignment(csv, false);
        Pump();
        ASSERT_FALSE(boxes_->calls().empty()) << row.name;
        // The last call is taken because the file chooser may have been recorded before the error.
        const auto& box = boxes_->calls().back();
        EXPECT_EQ(box.text, row.message) << row.name;
        EXPECT_EQ(box.caption, u"インポート");
        EXPECT_EQ(box.style & ui::MB_ICONMASK, ui::MB_ICONERROR);
        // Back on the file page, the function still open.
        EXPECT_EQ(dialog_->wizard().shownIndex(), 2) << row.name;
        // Two steps back, from the file page to the folder page and then out of the function,
        // bring the top page back, where the next row's OpenAssignment has to start.
        Click(Shown(), kIdBack);
        Click(Shown(), kIdBack);
        EXPECT_EQ(dialog_->wizard().CurrentPage(), nullptr);
    }
}

}  // namespace
}  // namespace vlnimport
