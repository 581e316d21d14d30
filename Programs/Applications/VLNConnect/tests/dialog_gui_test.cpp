// The login dialog on a real (virtual) display: limits, the OK button, the hidden password
// and its confirmation.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Programs/Applications/VLNConnect/InputKeyDlg.h"
#include "platform/loop/loop.h"
#include "platform/ui/backend.h"

namespace {

using vlnconnect::CInputKeyDlg;

// Keeps looking after a match, so if two mapped dialogs share the title, the later one in the list
// is returned. Dialogs that exist but are not mapped yet are skipped, which lets WhenShown::Poll
// read null as "not shown yet".
GtkWidget* FindDialog(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = windows; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (GTK_IS_DIALOG(w) && t && title == t && gtk_widget_get_mapped(GTK_WIDGET(w))) {
            found = GTK_WIDGET(w);
        }
    }
    // The list belongs to the caller but the windows in it do not, so just the list cells are
    // freed.
    g_list_free(windows);
    return found;
}

// Walks depth first and puts each widget before its children. gtk_container_forall also visits
// internal children, which gtk_container_foreach would leave out.
void Collect(GtkWidget* widget, gpointer out) {
    static_cast<std::vector<GtkWidget*>*>(out)->push_back(widget);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), Collect, out);
}

template <class Pred>
std::vector<GtkWidget*> Find(GtkWidget* root, Pred pred) {
    std::vector<GtkWidget*> all;
    Collect(root, &all);
    std::vector<GtkWidget*> out;
    for (GtkWidget* w : all) {
        if (pred(w)) out.push_back(w);
    }
    return out;
}

// A check button is also a GtkButton in GTK's class tree, so toggle buttons are left out before
// labels are compared. Buttons without a label give null from GTK and are skipped too.
GtkWidget* FindButton(GtkWidget* dialog, const std::string& label) {
    auto buttons = Find(dialog, [&](GtkWidget* w) {
        if (!GTK_IS_BUTTON(w) || GTK_IS_TOGGLE_BUTTON(w)) return false;
        const char* l = gtk_button_get_label(GTK_BUTTON(w));
        return l && label == l;
    });
    return buttons.empty() ? nullptr : buttons[0];
}

// Runs act once the dialog titled title is shown (from a source of its own, so it also runs
// inside a nested loop that another source opened).
class WhenShown {
public:
    WhenShown(std::string title, std::function<void(GtkWidget*)> act)
        : title_(std::move(title)), act_(std::move(act)) {
        // The source holds a bare pointer to this object, so the object has to stay in place while
        // the source lives; the destructor removes a source that has not fired.
        source_ = g_timeout_add(10, &WhenShown::Poll, this);
    }
    ~WhenShown() {
        // source_ is 0 once Poll has found the dialog. GLib drops that source itself on
        // G_SOURCE_REMOVE, and removing its ID a second time would raise a GLib warning.
        if (source_) g_source_remove(source_);
    }
    bool acted() const { return acted_; }

private:
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<WhenShown*>(data);
        GtkWidget* dialog = FindDialog(self->title_);
        if (!dialog) return G_SOURCE_CONTINUE;
        // Both members are set before act_ runs. act_ may open nested loops or leave early through
        // an ASSERT, and acted() still reports that the dialog was found.
        self->source_ = 0;
        self->acted_ = true;
        self->act_(dialog);
        return G_SOURCE_REMOVE;
    }
    std::string title_;
    std::function<void(GtkWidget*)> act_;
    guint source_ = 0;
    bool acted_ = false;
};

class Recorder : public vlnconnect::IInputKeyDlgCallback {
public:
    // Keeps a list rather than the last value, so a second OnClose call would show up as an extra
    // element in the tests' comparison.
    void OnClose(int result) override { results.push_back(result); }
    std::vector<int> results;
};

class LoginDialogGui : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables are set before the loop and the backend are created, because GTK reads its
        // environment when it initialises. The X11 backend is forced, and settings stay in memory
        // instead of the user's store.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VLN_UI");
        ASSERT_TRUE(loop::Init());
        std::unique_ptr<ui::Backend> gtk = ui::CreateGtkBackend();
        ASSERT_NE(gtk, nullptr);
        ui::SetBackend(std::move(gtk));
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the backend goes first while the loop still exists, then Pump
        // gets a chance to handle what is still queued before the loop shuts down.
        ui::SetBackend(nullptr);
        loop::Pump();
        loop::Shutdown();
    }

    // Shows the dialog and runs the loop until it has closed.
    void RunDialog(CInputKeyDlg& dlg, Recorder& recorder) {
        dlg.SetCallback(&recorder);
        // A failed ASSERT leaves just this function, not the test. The caller then meets its own
        // check on recorder.results.
        ASSERT_TRUE(dlg.Show());
        bool expired = false;
        // Keeps a stuck dialog from blocking the run. When the timer fires, expired ends the modal
        // loop, and the Cancel response closes the login dialog if it is still mapped.
        loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            if (msg == loop::kTimerMessage) {
                expired = true;
                if (GtkWidget* d = FindDialog("ログイン")) gtk_dialog_response(GTK_DIALOG(d), ui::IDCANCEL);
            }
            return 0;
        });
        loop::SetTimer(guard.id(), 1, 30000);
        loop::RunModal([&] { return expired || !recorder.results.empty(); });
        EXPECT_FALSE(expired) << "the dialog did not close";
    }
};

TEST_F(LoginDialogGui, TypingLimitsAndHiddenPassword) {
    CInputKeyDlg dlg(u"", u"");
    dlg.SetTexts(u"ログイン", u"IDとパスワードを入力してください。");
    Recorder recorder;
    // Must exist before RunDialog, because the action runs from inside the loop that RunDialog
    // starts.
    WhenShown shown("ログイン", [](GtkWidget* dialog) {
        auto entries = Find(dialog, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
        auto checks = Find(dialog, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); });
        // A failed ASSERT ends the lambda alone and leaves the dialog open; the guard timer in
        // RunDialog then cancels it.
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_EQ(checks.size(), 1u);
        // The ID edit is the one that is not hidden at first.
        if (!gtk_entry_get_visibility(GTK_ENTRY(entries[0]))) std::swap(entries[0], entries[1]);
        GtkEntry* id = GTK_ENTRY(entries[0]);
        GtkEntry* pw = GTK_ENTRY(entries[1]);
        EXPECT_TRUE(gtk_entry_get_visibility(id));
        GtkToggleButton* hide = GTK_TOGGLE_BUTTON(checks[0]);
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK);
        ASSERT_NE(ok, nullptr);

        EXPECT_EQ(gtk_entry_get_max_length(id), 80);
        EXPECT_EQ(gtk_entry_get_max_length(pw), 16);
        EXPECT_FALSE(gtk_entry_get_visibility(pw));
        EXPECT_TRUE(gtk_toggle_button_get_active(hide));
        EXPECT_FALSE(gtk_widget_get_sensitive(ok)) << "nothing typed yet";

        // The length limit also applies to text set by code: 90 characters go in and 80 remain. OK
        // stays disabled because the password is still empty.
        gtk_entry_set_text(id, std::string(90, 'i').c_str());
        EXPECT_EQ(std::string(gtk_entry_get_text(id)), std::string(80, 'i'));
        EXPECT_FALSE(gtk_widget_get_sensitive(ok));
        gtk_entry_set_text(pw, "0123456789abcdefXYZ");
        EXPECT_TRUE(gtk_widget_get_sensitive(ok));
        gtk_entry_set_text(pw, "");
        EXPECT_FALSE(gtk_widget_get_sensitive(ok)) << "clearing the password disables OK";
        gtk_entry_set_text(pw, "secret");

        // Showing the password asks first; Cancel changes nothing.
        {
            // box has to be armed before the toggle. gtk_toggle_button_set_active returns after
            // the confirmation has been answered in a nested loop, so acted() can be checked on
            // the very next line.
            WhenShown box("パスワード表示方法の変更", [](GtkWidget* b) {
                gtk_button_clicked(GTK_BUTTON(FindButton(b, "キャンセル")));
            });
            gtk_toggle_button_set_active(hide, FALSE);
            EXPECT_TRUE(box.acted());
        }
        EXPECT_TRUE(gtk_toggle_button_get_active(hide));
        EXPECT_EQ(std::string(gtk_entry_get_text(pw)), "secret");
        EXPECT_FALSE(gtk_entry_get_visibility(pw));
        // OK shows typed characters from now on and empties the field.
        {
            WhenShown box("パスワード表示方法の変更", [](GtkWidget* b) {
                gtk_button_clicked(GTK_BUTTON(FindButton(b, "OK")));
            });
            gtk_toggle_button_set_active(hide, FALSE);
            EXPECT_TRUE(box.acted());
        }
        EXPECT_FALSE(gtk_toggle_button_get_active(hide));
        EXPECT_EQ(std::string(gtk_entry_get_text(pw)), "");
        EXPECT_TRUE(gtk_entry_get_visibility(pw));
        // Hiding again keeps what was typed.
        gtk_entry_set_text(pw, "pass");
        // No WhenShown is armed here, since going back to hidden is expected to take effect
        // without a confirmation.
        gtk_toggle_button_set_active(hide, TRUE);
        EXPECT_FALSE(gtk_entry_get_visibility(pw));
        EXPECT_EQ(std::string(gtk_entry_get_text(pw)), "pass");
        EXPECT_EQ(gtk_entry_get_invisible_char(pw), static_cast<gunichar>('*'));

        gtk_button_clicked(GTK_BUTTON(ok));
    });
    RunDialog(dlg, recorder);
    EXPECT_TRUE(shown.acted());
    // 1 is the result for OK. Comparing with a one-element vector also proves that OnClose was
    // called exactly once.
    ASSERT_EQ(recorder.results, std::vector<int>{1});
    // The ID comes back as the 80 characters the edit kept, and the password as the last text
    // typed, not the earlier "secret".
    EXPECT_EQ(dlg.GetMemberID(), std::u16string(80, u'i'));
    EXPECT_EQ(dlg.GetPassword(), u"pass");
}

// Values given to the constructor fill the edits, so OK is enabled without any typing.
TEST_F(LoginDialogGui, StoredValuesAndCancel) {
    CInputKeyDlg dlg(u"member", u"pw");
    dlg.SetTexts(u"ログイン", u"説明");
    Recorder recorder;
    WhenShown shown("ログイン", [](GtkWidget* dialog) {
        auto entries = Find(dialog, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
        ASSERT_EQ(entries.size(), 2u);
        if (!gtk_entry_get_visibility(GTK_ENTRY(entries[0]))) std::swap(entries[0], entries[1]);
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entries[0]))), "member");
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entries[1]))), "pw");
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), ui::IDOK);
        EXPECT_TRUE(gtk_widget_get_sensitive(ok)) << "both stored values are there";
        // Changes the edit before cancelling, so that the final check can tell a discarded edit
        // from one that was copied back.
        gtk_entry_set_text(GTK_ENTRY(entries[0]), "changed");
        gtk_button_clicked(GTK_BUTTON(FindButton(dialog, "キャンセル")));
    });
    RunDialog(dlg, recorder);
    ASSERT_EQ(recorder.results, std::vector<int>{2});
    EXPECT_EQ(dlg.GetMemberID(), u"member") << "Cancel takes nothing";
}

}  // namespace
