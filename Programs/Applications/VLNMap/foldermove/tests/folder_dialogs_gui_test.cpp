// The folder-selection and new-folder dialogs on a display, and the move's window lock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace {

// Depth-first search that tests a widget before its children and returns the first match, or null.
// Only the list from gtk_container_get_children is freed; the widgets still belong to their
// containers.
GtkWidget* Find(GtkWidget* w, const std::function<bool(GtkWidget*)>& match) {
    if (match(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = Find(GTK_WIDGET(c->data), match);
    g_list_free(children);
    return found;
}
GtkWindow* WindowTitled(const char* title) {
    GtkWindow* out = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        // A window may have no title, hence the null check. Hidden windows do not count, and if
        // several match, the last one listed wins.
        if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            out = GTK_WINDOW(l->data);
        }
    }
    g_list_free(all);
    return out;
}

// Runs step on the GUI loop while a dialog is open, once the window titled title is shown.
struct Driver {
    // Kept as a bare pointer, so the text must outlive the timer; the tests pass literals.
    const char* title;
    std::function<bool(GtkWindow*)> step;  // true: done
};
// Call this before opening the dialog, since the dialog call does not return until it is answered.
// The timer looks for the window every 20 ms and repeats until step returns true. It holds only
// the raw pointer, so the Driver must live until then; here it sits on the test's stack. The
// callback goes to a C function and cannot capture, so d travels as user data.
void Drive(Driver* d) {
    g_timeout_add(
        20,
        +[](gpointer p) -> gboolean {
            auto* d = static_cast<Driver*>(p);
            GtkWindow* w = WindowTitled(d->title);
            if (!w) return G_SOURCE_CONTINUE;
            return d->step(w) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        d);
}

class FolderDialogsGui : public testing::Test {
protected:
    void SetUp() override {
        // Has to be set before gtk_init, which would otherwise start the accessibility bridge.
        setenv("NO_AT_BRIDGE", "1", 1);
        gtk_init(nullptr, nullptr);
        ui::SetBackend(ui::CreateGtkBackend());
        ASSERT_TRUE(env_.ok());
    }
    void TearDown() override { ui::SetBackend(nullptr); }
    // GoogleTest builds a new fixture for each test, so folders made by one test are not seen by
    // the next.
    vln::testing::ScratchUserEnv env_{"folderdlg"};
};

TEST_F(FolderDialogsGui, NewFolderRefusesBadNamesAndAnswersThePath) {
    int phase = 0;
    Driver d{"フォルダの新規作成", [&](GtkWindow* w) {
                 GtkWidget* entry =
                     Find(GTK_WIDGET(w), [](GtkWidget* x) { return GTK_IS_ENTRY(x); });
                 // Two ticks are needed: the first enters a name with a colon, which
                 // CheckNewFolderName refuses, and the second can find the window only if the
                 // dialog stayed open.
                 if (phase == 0) {
                     gtk_entry_set_text(GTK_ENTRY(entry), "bad:name");
                     gtk_dialog_response(GTK_DIALOG(w), ui::IDOK);
                     phase = 1;  // refused: the dialog is still there at the next tick
                     return false;
                 }
                 gtk_entry_set_text(GTK_ENTRY(entry), "新しい");
                 gtk_dialog_response(GTK_DIALOG(w), ui::IDOK);
                 return true;
             }};
    Drive(&d);
    std::string created;
    EXPECT_EQ(vlnmap::NewFolderDialog(nullptr, nullptr, env_.root(), &created), ui::IDOK);
    // Shows that the refused attempt really took place before the good name was accepted.
    EXPECT_EQ(phase, 1);
    EXPECT_EQ(created, env_.root() + "/新しい");
}

TEST_F(FolderDialogsGui, SelectFolderKeepsTheChoices) {
    const std::string folder = env_.Path("maps/here");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(folder + "/sub1", ec));
    ASSERT_TRUE(vfs::CreateDirectories(folder + "/sub2", ec));
    // -1 marks a count that was never read, so a missing cursor row is not mistaken for a folder
    // without children.
    int children = -1;
    bool expanded = false;
    Driver d{
        "地図データ管理", [&](GtkWindow* w) {
            // Expanding the selected folder reads its two sub-folders.
            GtkWidget* tree = Find(GTK_WIDGET(w), [](GtkWidget* x) { return GTK_IS_TREE_VIEW(x); });
            GtkTreePath* cursor = nullptr;
            gtk_tree_view_get_cursor(GTK_TREE_VIEW(tree), &cursor, nullptr);
            if (cursor) {
                // FALSE opens only this row, not its descendants. The count is taken afterwards
                // because expanding is what reads the sub-folders.
                gtk_tree_view_expand_row(GTK_TREE_VIEW(tree), cursor, FALSE);
                expanded = gtk_tree_view_row_expanded(GTK_TREE_VIEW(tree), cursor);
                GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
                GtkTreeIter it;
                gtk_tree_model_get_iter(model, &it, cursor);
                children = gtk_tree_model_iter_n_children(model, &it);
                // gtk_tree_view_get_cursor hands out a copy of the path that the caller must free.
                gtk_tree_path_free(cursor);
            }
            GtkWidget* check = Find(GTK_WIDGET(w), [](GtkWidget* x) {
                return GTK_IS_CHECK_BUTTON(x) && std::string(gtk_button_get_label(GTK_BUTTON(x))) ==
                                                     "新しい参照先に地図データも移動する。";
            });
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
            gtk_dialog_response(GTK_DIALOG(w), ui::IDOK);
            return true;
        }};
    Drive(&d);
    vlnmap::SelectFolderChoice choice;
    choice.path = folder;
    // Differs from the default of true, so the check at the end shows that the dialog took over
    // the incoming value. moveData goes the other way: it starts false and is switched on in the
    // dialog.
    choice.cache = false;
    EXPECT_EQ(vlnmap::SelectFolderDialog(nullptr, nullptr, &choice), 1);
    EXPECT_EQ(choice.path, folder);
    EXPECT_TRUE(expanded);
    EXPECT_EQ(children, 2);
    EXPECT_TRUE(choice.moveData);
    EXPECT_FALSE(choice.cache);
}

TEST_F(FolderDialogsGui, MoveLocksTheOwnerWhileItRuns) {
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(owner), "Main");
    gtk_widget_show(owner);
    const std::string source = env_.Path("s"), target = env_.Path("t");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(source, ec));
    ASSERT_TRUE(vfs::CreateDirectories(target, ec));
    // The two names share the key "00A00.DAT", so they form one pair.
    std::ofstream(source + "/Idxs00a00.dat") << "i";
    std::ofstream(source + "/Raws00a00.dat") << "r";
    struct Ctx {
        GtkWidget* owner;
        bool lockedDuring = false;
    } ctx{owner};
    // Called after the lock and dialog are set up but before any file moves. It only records what
    // it sees; the expectations follow once the move has returned.
    auto shown = +[](vlnmap::CMoveMapProgressDlg* dlg, void* p) {
        auto* c = static_cast<Ctx*>(p);
        c->lockedDuring = !gtk_widget_get_sensitive(c->owner) && dlg->Window() != nullptr;
    };
    EXPECT_EQ(vlnmap::MoveCacheFiles(GTK_WINDOW(owner), target, source, nullptr, shown, &ctx),
              vlnmap::kMoveDone);
    EXPECT_TRUE(ctx.lockedDuring);
    // The lock must be gone by the time the call returns, and the progress window with it.
    EXPECT_TRUE(gtk_widget_get_sensitive(owner));
    EXPECT_EQ(WindowTitled("地図移動中"), nullptr);
    EXPECT_TRUE(vfs::Exists(target + "/Raws00a00.dat"));
    gtk_widget_destroy(owner);
}

}  // namespace
