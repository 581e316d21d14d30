// The route dialogs on a real (virtual) display: the name dialog's proposal, OK only with a
// name, a refusal keeping it open; the management dialog's list, its buttons by selection,
// rename through the name dialog, delete from the list's popup menu after a right click, open.
// With VLN_SCREENSHOTS set to a folder, each shown dialog is also saved there as a PNG.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"
#include "core/testing/RecordingFrame.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing/gtk_session.h"

namespace vlnroute {
namespace {

namespace stdfs = std::filesystem;

// The mapped dialog that holds a widget of that name (the name dialog's entry "286", the
// management dialog's list "202").
GtkWidget* Named(const char* name, GtkWidget** dialog) {
    // The list itself belongs to the caller and is freed below; the windows in it do not.
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = all; w && !found; w = w->next) {
        GtkWidget* top = GTK_WIDGET(w->data);
        // A dialog that is built but not yet on screen does not count, so a caller gets one it can
        // click and photograph.
        if (!GTK_IS_DIALOG(top) || !gtk_widget_get_mapped(top)) continue;
        for (GtkWidget* child : ui_test::Descendants(top))
            if (g_strcmp0(gtk_widget_get_name(child), name) == 0) {
                // The dialog is written only together with a found widget; otherwise the caller's
                // pointer keeps its value.
                found = child;
                *dialog = top;
                break;
            }
    }
    g_list_free(all);
    return found;
}

// Runs act once the dialog holding the named widget is mapped (polled from the running loop).
struct WhenNamed {
    const char* name;
    std::function<void(GtkWidget* dialog, GtkWidget* widget)> act;
    guint source = 0;
    bool acted = false;

    // The timer holds a plain pointer to this object, which therefore has to stay in place until
    // the timer has fired for the last time or the destructor has removed it.
    void Start() { source = g_timeout_add(20, &WhenNamed::Poll, this); }
    ~WhenNamed() {
        // Still set only if the dialog did not appear. Without the removal the timer would call
        // into a destroyed object.
        if (source) g_source_remove(source);
    }
    static gboolean Poll(gpointer data) {
        auto* self = static_cast<WhenNamed*>(data);
        GtkWidget* dialog = nullptr;
        GtkWidget* widget = Named(self->name, &dialog);
        if (!widget) return G_SOURCE_CONTINUE;
        while (gtk_events_pending()) gtk_main_iteration();
        // Cleared before act runs: returning G_SOURCE_REMOVE ends the timer, and the destructor
        // must not remove it a second time. act may run further dialogs with loops of their own
        // before it returns.
        self->source = 0;
        self->acted = true;
        self->act(dialog, widget);
        return G_SOURCE_REMOVE;
    }
};

bool Sensitive(GtkWidget* dialog, int response) {
    // The response id must belong to a button of the dialog, as the lookup gives null for an
    // unknown one.
    return gtk_widget_get_sensitive(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response));
}

void Click(GtkWidget* dialog, int response) {
    // The handlers run before this returns. If one of them opens another modal dialog, the call
    // comes back only after that dialog has closed.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

std::vector<std::string> Texts(GtkWidget* list) {
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar* s = nullptr;
        // The model hands out a copy of the string, which is freed after it has been stored.
        gtk_tree_model_get(model, &it, 0, &s, -1);
        out.emplace_back(s ? s : "");
        g_free(s);
    }
    return out;
}

void SelectRows(GtkWidget* list, std::vector<int> rows) {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    // Starting from nothing makes the given rows the whole selection. The dialog's "changed"
    // handler runs during these calls, so the buttons can be checked right after.
    gtk_tree_selection_unselect_all(sel);
    for (int row : rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_path_free(path);
    }
}

// A right button press or release on the row, as the pointer gives it.
void RightButton(GtkWidget* list, int row, GdkEventType type) {
    GdkRectangle cell;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    // Without a column the area has x and width 0 but the row's real y and height. The click thus
    // lands 10 pixels in, at half the row's height.
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(list), path, nullptr, &cell);
    gtk_tree_path_free(path);
    GdkWindow* bin = gtk_tree_view_get_bin_window(GTK_TREE_VIEW(list));
    GdkEvent* event = gdk_event_new(type);
    // Freeing the event drops a reference to its window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(bin));
    event->button.button = 3;
    event->button.x = cell.x + 10;
    event->button.y = cell.y + cell.height / 2.0;
    gint ox = 0, oy = 0;
    gdk_window_get_origin(bin, &ox, &oy);
    // Screen position is the window's origin plus the position inside it. A press and a release on
    // the same row get equal values, which the dialog demands before it shows its menu.
    event->button.x_root = ox + event->button.x;
    event->button.y_root = oy + event->button.y;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(list));
    // An event made by hand has no device; the seat's pointer makes it look like a real click.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    // Delivered directly to the list, not through the queue. For a release this includes the whole
    // run of the popup menu.
    gtk_widget_event(list, event);
    gdk_event_free(event);
}

class RouteDialogsGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ui_test::PrepareGtk();
        ASSERT_TRUE(ui_test::UseGtkBackend());
        ASSERT_TRUE(loop::Init());  // the popup menu runs on the GUI thread's loop
        folder_ = env_.root() + "/Route";
        stdfs::create_directories(folder_);
        frame_.mainWindow->SetMethod(u"GetHWND", nullptr);
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         // Argument 1 is the message text, recorded for the tests
                                         // to compare.
                                         messages_.push_back(com::ToStr(a[1]));
                                         r->vt = VT_I4;
                                         // Without a queued answer the box returns OK. That is not
                                         // Yes, so a delete question nobody prepared for leaves
                                         // the files alone.
                                         r->lVal = answers_.empty() ? ui::IDOK : answers_.front();
                                         if (!answers_.empty()) answers_.pop_front();
                                         return S_OK;
                                     });
    }
    void TearDown() override {
        // The hook set by a test refers to that test's locals and must not outlast them.
        vlnwindow::CPopupMenu::SetShownHookForTesting(nullptr);
        ui_test::DropGtkBackend();
    }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    // Declared first and so destroyed last: the folder used by the tests lies under its root.
    vln::testing::ScratchUserEnv env_{"routedialoggui"};
    vln::testing::RecordingFrame frame_;
    std::string folder_;
    std::vector<std::u16string> messages_;
    std::deque<int> answers_;
};

TEST_F(RouteDialogsGuiTest, NameDialogRefusesABadNameThenTakesAGoodOne) {
    // The name is already taken, which forces the "(1)" expected in the entry below.
    std::ofstream(File("20090305_Tokyo.vlr")) << "x";
    CSetNameDlg dlg(folder_, u"20090305_Tokyo", false, ".vlr", kRouteSaveTitle, frame_.Dispatch());
    // Runs from the timer while DoModal is blocking, so the steps work on the live dialog.
    WhenNamed shown{"286", [&](GtkWidget* dialog, GtkWidget* entry) {
        EXPECT_TRUE(ui_test::Snapshot(dialog, "route-name"));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "ルート検索結果の保存");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "20090305_Tokyo(1)");
        EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(entry)), 60);
        EXPECT_NE(ui_test::FindButton(dialog, "ｷｬﾝｾﾙ"), nullptr);
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        EXPECT_FALSE(Sensitive(dialog, ui::IDOK));
        gtk_entry_set_text(GTK_ENTRY(entry), "a:b");
        // OK depends on the name not being empty, nothing more. The forbidden colon is found on
        // the click, which shows the message and keeps the dialog open.
        EXPECT_TRUE(Sensitive(dialog, ui::IDOK));
        Click(dialog, ui::IDOK);
        EXPECT_TRUE(gtk_widget_get_visible(dialog));  // refused: still open
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], u"ルート名には次の文字は使用できません。\n\\ / : , ; * ? \" < > |");
        gtk_entry_set_text(GTK_ENTRY(entry), "Good");
        Click(dialog, ui::IDOK);
    }};
    shown.Start();
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_TRUE(shown.acted);
    // The path is made from the accepted name, not from the proposal or the refused one.
    EXPECT_EQ(dlg.Path(), File("Good.vlr"));
}

TEST_F(RouteDialogsGuiTest, ManagementDialogRenamesDeletesFromTheMenuAndOpens) {
    // Created out of order and with a foreign extension, so that the expected a, b, c shows both
    // the sorting and the filter.
    for (const char* name : {"c.vlr", "a.vlr", "b.vlr", "x.txt"}) std::ofstream(File(name)) << "x";
    CRouteCtrlDlg dlg(folder_, ".vlr", kRouteCtrlTitle, frame_.Dispatch());
    // Waits for the name dialog's entry, but is started only just before the Rename click further
    // down.
    WhenNamed renamed{"286", [&](GtkWidget* dialog, GtkWidget* entry) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "保存結果の管理");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "b");
        gtk_entry_set_text(GTK_ENTRY(entry), "d");
        Click(dialog, ui::IDOK);
    }};
    std::vector<bool> menuEnabled;
    vlnwindow::CPopupMenu::SetShownHookForTesting([&](vlnwindow::CPopupMenu& menu) {
        // Records the items' state at the moment the menu is shown, after the dialog has enabled
        // them for the current selection.
        menuEnabled = {menu.IsEnabled(kMenuOpen), menu.IsEnabled(kMenuRename),
                       menu.IsEnabled(kMenuDelete)};
        // Activation is put off to an idle call, so the menu can finish showing before Delete is
        // chosen. The plus sign turns the lambda into the plain function pointer GLib takes, which
        // is why the menu travels as data.
        g_idle_add(+[](gpointer data) {
            auto* m = static_cast<vlnwindow::CPopupMenu*>(data);
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(m->Handle()), m->ItemWidget(kMenuDelete), TRUE);
            return G_SOURCE_REMOVE;
        }, &menu);
    });
    WhenNamed shown{"202", [&](GtkWidget* dialog, GtkWidget* list) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "保存結果の管理");
        for (GtkWidget* w : ui_test::Descendants(dialog))
            if (g_strcmp0(gtk_widget_get_name(w), "201") == 0)
                EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(w)), folder_);
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlOpen));
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlRename));
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlDelete));
        // Two rows allow Delete alone; Open and Rename need exactly one.
        SelectRows(list, {0, 2});
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlOpen));
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlRename));
        EXPECT_TRUE(Sensitive(dialog, kRouteCtrlDelete));
        while (gtk_events_pending()) gtk_main_iteration();
        EXPECT_TRUE(ui_test::Snapshot(dialog, "route-ctrl"));

        // Rename b to d through the name dialog.
        SelectRows(list, {1});
        EXPECT_TRUE(Sensitive(dialog, kRouteCtrlRename));
        // Started before the click, because Click does not return until the name dialog has
        // closed. The timer fires in that dialog's loop.
        renamed.Start();
        Click(dialog, kRouteCtrlRename);
        EXPECT_TRUE(renamed.acted);
        // d sorts last, which shows that the list was read again and not just relabelled in place.
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "c", "d"}));
        EXPECT_FALSE(Sensitive(dialog, kRouteCtrlDelete));  // the selection is gone

        // With a selected, a right click on c selects c and offers all three; Delete asks.
        SelectRows(list, {0});
        while (gtk_events_pending()) gtk_main_iteration();  // the list lays its rows out
        // Exactly one Yes, for the delete question to come.
        answers_ = {ui::IDYES};
        // The rows are now a, c and d, so index 1 is c. The press moves the selection from a to c,
        // and the release opens the menu, where the hook picks Delete.
        RightButton(list, 1, GDK_BUTTON_PRESS);
        RightButton(list, 1, GDK_BUTTON_RELEASE);
        EXPECT_EQ(menuEnabled, (std::vector<bool>{true, true, true}));
        // A single message in the whole run so far: the rename went through without one.
        EXPECT_EQ(messages_, (std::vector<std::u16string>{u"’c’を削除してもよろしいですか？"}));
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "d"}));

        // After c is gone, index 1 is d, the file that began as b.
        SelectRows(list, {1});
        Click(dialog, kRouteCtrlOpen);
    }};
    shown.Start();
    EXPECT_EQ(dlg.DoModal(), kRouteCtrlOpen);
    EXPECT_TRUE(shown.acted);
    EXPECT_EQ(dlg.ChosenPath(), File("d.vlr"));
    // a was selected before the right click and survives, so the deletion followed the selection
    // made by the press. b is missing because it was renamed, c because it was deleted.
    EXPECT_TRUE(stdfs::exists(File("a.vlr")));
    EXPECT_FALSE(stdfs::exists(File("b.vlr")));
    EXPECT_FALSE(stdfs::exists(File("c.vlr")));
}

}  // namespace
}  // namespace vlnroute
