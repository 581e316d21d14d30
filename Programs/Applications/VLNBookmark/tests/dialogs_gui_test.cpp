// The bookmark and folder dialogs on a real (virtual) display: what they show, a refused name
// keeping the dialog open with the frame's message, OK enabled only with a name, Cancel.
// With VLN_SCREENSHOTS set to a folder, each shown dialog is also saved there as a PNG.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNBookmark/dialogs/BookmarkEditDlg.h"
#include "Programs/Applications/VLNBookmark/tests/icon_fixture.h"
#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "core/testing/RecordingFrame.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnbookmark {
namespace {

namespace stdfs = std::filesystem;

// Runs act on the dialog titled title once it is shown (polled from the dialog's own loop).
struct WhenShown {
    std::string title;
    std::function<void(GtkWidget*)> act;
    // The pending timer's id, or 0 when there is none. The destructor removes only a nonzero one.
    guint source = 0;
    // Tests check this after DoModal, because the expectations inside act prove nothing if act
    // never ran.
    bool acted = false;

    // The timer holds a plain pointer to this object, so the object must stay where it is until
    // the timer has fired or the destructor has removed it.
    void Start() { source = g_timeout_add(20, &WhenShown::Poll, this); }
    ~WhenShown() {
        if (source) g_source_remove(source);
    }
    // Until the dialog exists and is mapped, the poll asks to be called again. It then lets GTK
    // finish its waiting events, so that act sees a drawn dialog, and runs act once.
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<WhenShown*>(data);
        GtkWidget* dialog = ui_test::FindDialog(self->title);
        if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
        while (gtk_events_pending()) gtk_main_iteration();
        // Cleared because returning G_SOURCE_REMOVE ends the timer, and the destructor must not
        // remove it a second time.
        self->source = 0;
        // Set before the call, so it stays true even if a failed ASSERT leaves act early.
        self->acted = true;
        self->act(dialog);
        return G_SOURCE_REMOVE;
    }
};

// Gives the first widget of the wanted type in the order of Descendants, or null. The cast itself
// checks nothing, so type must be the GType that belongs to T.
template <class T>
T* First(GtkWidget* root, GType type) {
    for (GtkWidget* w : ui_test::Descendants(root))
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return reinterpret_cast<T*>(w);
    return nullptr;
}

class DialogsGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ui_test::PrepareGtk();
        ASSERT_TRUE(ui_test::UseGtkBackend());
        folder_ = env_.root() + "/RegistPoint";
        icons_ = env_.root() + "/DispIcon";
        stdfs::create_directories(folder_);
        stdfs::create_directories(icons_);
        frame_.mainWindow->SetMethod(u"GetHWND", nullptr);
        // Stands in for the main window's message box: it stores the text and answers 1 at once. A
        // real box would wait for a click and hold up the test.
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         messages_.push_back(com::ToStr(a[1]));
                                         r->vt = VT_I4;
                                         r->lVal = 1;
                                         return S_OK;
                                     });
    }
    void TearDown() override { ui_test::DropGtkBackend(); }

    vln::testing::ScratchUserEnv env_{"bmdialoggui"};
    vln::testing::RecordingFrame frame_;
    std::string folder_;
    std::string icons_;
    std::vector<std::u16string> messages_;
};

TEST_F(DialogsGuiTest, BookmarkDialogRefusesATakenNameThenTakesAFreeOne) {
    std::ofstream(folder_ + "/Kobe.dat") << "x";
    // The icon list is sorted by name, so a.ico gets index 0 and b.ico, the one handed to the
    // dialog, index 1.
    std::ofstream(icons_ + "/a.ico", std::ios::binary) << testing::MakeIcon(32, 200, 0, 0);
    std::ofstream(icons_ + "/b.ico", std::ios::binary) << testing::MakeIcon(32, 0, 0, 200);
    CBookmarkEditDlg dlg(folder_, u"Osaka", icons_ + "/b.ico", u"line one\nline two", true,
                         frame_.Dispatch(), icons_);
    // Plays the user while DoModal runs its loop: it checks what is shown, tries an empty name and
    // a taken one, then leaves with a free one.
    WhenShown shown{"ブックマークの編集", [&](GtkWidget* dialog) {
        EXPECT_TRUE(ui_test::Snapshot(dialog, "bookmark-edit"));
        GtkEntry* name = First<GtkEntry>(dialog, GTK_TYPE_ENTRY);
        GtkComboBox* icons = First<GtkComboBox>(dialog, GTK_TYPE_COMBO_BOX);
        ASSERT_TRUE(name && icons);
        EXPECT_STREQ(gtk_entry_get_text(name), "Osaka");
        EXPECT_EQ(gtk_combo_box_get_active(icons), 1);
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK);
        gtk_entry_set_text(name, "");
        EXPECT_FALSE(gtk_widget_get_sensitive(ok));
        gtk_entry_set_text(name, "Kobe");
        EXPECT_TRUE(gtk_widget_get_sensitive(ok));
        // The click is handled before this call returns, so the refusal can be checked on the next
        // lines.
        gtk_button_clicked(GTK_BUTTON(ok));
        // Refused: still open, the message shown through the frame.
        EXPECT_TRUE(gtk_widget_get_visible(dialog));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], u"同名のブックマークが既に存在します。\n別の名前を指定してください。");
        gtk_entry_set_text(name, "Sakai");
        // Choosing the other icon shows that OK takes the current selection and not the icon
        // passed in.
        gtk_combo_box_set_active(icons, 0);
        gtk_button_clicked(GTK_BUTTON(ok));
    }};
    shown.Start();
    // DoModal returns 1 after OK and 2 after Cancel.
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(shown.acted);
    EXPECT_EQ(dlg.Model().Name(), u"Sakai");
    EXPECT_EQ(dlg.Model().IconFileName(), u"a.ico");
    EXPECT_EQ(dlg.Model().Comment(), u"line one\nline two");
}

TEST_F(DialogsGuiTest, FolderDialogProposesANewNameAndCancels) {
    // With the default name taken, the dialog has to propose the same name with (1) added.
    stdfs::create_directories(folder_ + "/新しいフォルダ");
    CFolderEditDlg dlg(folder_, u"", frame_.Dispatch());
    WhenShown shown{"フォルダ名の編集", [&](GtkWidget* dialog) {
        EXPECT_TRUE(ui_test::Snapshot(dialog, "folder-edit"));
        GtkEntry* name = First<GtkEntry>(dialog, GTK_TYPE_ENTRY);
        ASSERT_TRUE(name);
        EXPECT_STREQ(gtk_entry_get_text(name), "新しいフォルダ(1)");
        // A leading dot is refused with the message that asks for a name, as if nothing had been
        // typed.
        gtk_entry_set_text(name, ".hidden");
        gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK)));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], u"フォルダ名を入力してください。");
        // The refusal left the dialog open, so it takes Cancel to end DoModal.
        gtk_button_clicked(
            GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDCANCEL)));
    }};
    shown.Start();
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(shown.acted);
}

}  // namespace
}  // namespace vlnbookmark
