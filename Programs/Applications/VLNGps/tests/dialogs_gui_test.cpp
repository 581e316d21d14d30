// The save dialog on a real (virtual) display: its prompt and proposed name, OK only with a
// name, a refused name keeping it open with the frame's message, then a free name taken.
// With VLN_SCREENSHOTS set to a folder, the shown dialog is also saved there as a PNG.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

namespace {

using namespace vlngps;

// Runs act on the dialog titled title once it is shown (polled from the dialog's own loop).
struct WhenShown {
    // Looked up again on each poll with FindDialog, so it must equal the title of the dialog under
    // test exactly.
    std::string title;
    std::function<void(GtkWidget*)> act;
    // GLib id of the pending timeout, 0 when none is pending; the destructor relies on this to
    // know whether there is anything to remove.
    guint source = 0;
    bool acted = false;
    // Call it before DoModal, which does not return until the dialog ends. GLib keeps the bare
    // this pointer, so the object must stay at its address while the timeout is pending.
    void Start() { source = g_timeout_add(20, &WhenShown::Poll, this); }
    ~WhenShown() {
        // Without this, a timeout that never found its dialog would later call Poll on a destroyed
        // object.
        if (source) g_source_remove(source);
    }
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<WhenShown*>(data);
        GtkWidget* dialog = ui_test::FindDialog(self->title);
        // A dialog that exists but is not yet mapped has nothing on screen to capture, so the
        // timeout keeps running and looks again 20 ms later.
        if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
        while (gtk_events_pending()) gtk_main_iteration();
        // Returning G_SOURCE_REMOVE below destroys the source; clearing the id first keeps the
        // destructor from removing it a second time.
        self->source = 0;
        // Set before act, so it records that the dialog was reached even when an ASSERT inside act
        // returns early.
        self->acted = true;
        self->act(dialog);
        return G_SOURCE_REMOVE;
    }
};

std::vector<std::string> Labels(GtkWidget* root) {
    std::vector<std::string> texts;
    for (GtkWidget* w : ui_test::Descendants(root))
        if (GTK_IS_LABEL(w)) texts.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return texts;
}

TEST(GpsDialogsGui, SaveDialogRefusesATakenNameThenTakesAFreeOne) {
    vln::testing::ScratchFolder folder("gpsdlggui");
    ASSERT_TRUE(folder.ok());
    std::error_code ec;
    // Occupies the name the dialog will propose, so accepting the proposal unchanged collides.
    ASSERT_TRUE(vfs::WriteFileAtomic(folder.Path("新しいログファイル.dat"), "x", ec));
    ui_test::PrepareGtk();
    ASSERT_TRUE(ui_test::UseGtkBackend());
    vln::testing::RecordingFrame frame;
    std::vector<std::u16string> messages;
    frame.mainWindow->SetMethod(u"GetHWND", nullptr);
    // Stands in for the frame's message box: keeps argument 1, the text, and answers 1 at once, so
    // no second modal loop starts.
    frame.mainWindow->SetMethod(u"MessageBoxAPI",
                                [&](const std::vector<com::Variant>& a, VARIANT* r) {
                                    messages.push_back(com::ToStr(a[1]));
                                    r->vt = VT_I4;
                                    r->lVal = 1;
                                    return S_OK;
                                });
    CGpsSaveDlg dialog(folder.path(), kNewLogName, u"分割したファイルに名前をつけて保存します。",
                       frame.Dispatch());
    // Runs inside DoModal, from the poll timeout.
    WhenShown shown{"ログファイルの保存", [&](GtkWidget* d) {
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gtk_widget_get_window(d), 0, 0,
                                                   gtk_widget_get_allocated_width(d),
                                                   gtk_widget_get_allocated_height(d));
        ASSERT_NE(pb, nullptr);
        if (const char* dir = std::getenv("VLN_SCREENSHOTS"))
            gdk_pixbuf_save(pb, (std::string(dir) + "/gps-log-save.png").c_str(), "png", nullptr,
                            nullptr);
        g_object_unref(pb);
        const std::vector<std::string> labels = Labels(d);
        EXPECT_NE(std::find(labels.begin(), labels.end(), "分割したファイルに名前をつけて保存します。"),
                  labels.end());
        GtkEntry* name = nullptr;
        for (GtkWidget* w : ui_test::Descendants(d))
            if (GTK_IS_ENTRY(w)) name = GTK_ENTRY(w);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(gtk_entry_get_text(name), "新しいログファイル");
        // GTK counts this limit in characters, not UTF-8 bytes.
        EXPECT_EQ(gtk_entry_get_max_length(name), 60);
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), ui::IDOK);
        // The entry emits its change signal synchronously, so the button's state can be checked on
        // the next line without running the loop.
        gtk_entry_set_text(name, "");
        EXPECT_FALSE(gtk_widget_get_sensitive(ok));
        gtk_entry_set_text(name, "新しいログファイル");
        // The click handler also runs before this call returns, so the message is already recorded
        // below.
        gtk_button_clicked(GTK_BUTTON(ok));
        EXPECT_TRUE(gtk_widget_get_visible(d));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], u"同名のログファイルが既に存在します。\n別の名前を指定してください。");
        // No file has this name, so the second click ends the dialog and DoModal returns 1.
        gtk_entry_set_text(name, "朝の散歩");
        gtk_button_clicked(GTK_BUTTON(ok));
    }};
    shown.Start();
    EXPECT_EQ(dialog.DoModal(), 1);
    // Proves the checks in the callback were reached, since DoModal's result alone would not show
    // it.
    EXPECT_TRUE(shown.acted);
    EXPECT_EQ(dialog.Name(), u"朝の散歩");
    ui_test::DropGtkBackend();
}

}  // namespace
