// The folder-selection, new-folder and progress dialogs of the map-folder move.
#include <gtk/gtk.h>

#include <string>
#include <system_error>
#include <vector>

#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"

namespace vlnmap {
namespace {

// Shared by the error boxes of the selection dialog and the name warning of the new-folder dialog.
constexpr char16_t kCreateCaption[] = u"フォルダ作成";
// The column numbers must match the types given to gtk_tree_store_new: shown name, full path, and
// whether the children have been read.
constexpr int kColumnName = 0;
constexpr int kColumnPath = 1;
constexpr int kColumnFilled = 2;

// Adds a slash only where one is missing: "/" and "home" give "/home", and "/home" and "a" give
// "/home/a". Rows are found by comparing path strings, so every path in the tree has to be built
// this way.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The sub-folders of path (real folders, hidden ones too; links are not followed).
std::vector<std::string> SubFolders(const std::string& path) {
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    std::vector<std::string> out;
    // A folder that cannot be listed counts as having no sub-folders, so its row simply gets no
    // expand button.
    if (!vfs::ListFolder(path, &entries, ec)) return out;
    for (const auto& e : entries) {
        if (e.info.type == vfs::EntryType::kDirectory) out.push_back(e.name);
    }
    return out;
}

// Shared by the handlers of the selection dialog. The signals carry its bare address, so it must
// outlive the widgets; the widget pointers are borrowed from the dialog.
struct SelectState {
    IDispatch* frame = nullptr;
    GtkTreeStore* store = nullptr;
    GtkWidget* tree = nullptr;
    GtkWidget* pathLabel = nullptr;
    GtkWidget* ok = nullptr;
    GtkWidget* newFolder = nullptr;
    GtkWidget* moveData = nullptr;
    GtkWidget* cache = nullptr;
    GtkWidget* dialog = nullptr;
    // Full path of the selected row in UTF-8, empty when nothing or a placeholder is selected.
    std::string selected;
    // Path to select when the dialog first appears; emptied after use.
    std::string initial;
};

// A row for the folder, with a placeholder child when it has sub-folders (the expand button).
void AddFolderRow(GtkTreeStore* store, GtkTreeIter* parent, const std::string& name,
                  const std::string& path, GtkTreeIter* out) {
    gtk_tree_store_append(store, out, parent);
    gtk_tree_store_set(store, out, kColumnName, name.c_str(), kColumnPath, path.c_str(),
                       kColumnFilled, FALSE, -1);
    // This lists the new folder itself, so adding a row costs one extra folder read. The
    // placeholder is marked as filled and has an empty path, so it is never read as a folder.
    if (!SubFolders(path).empty()) {
        GtkTreeIter placeholder;
        gtk_tree_store_append(store, &placeholder, out);
        gtk_tree_store_set(store, &placeholder, kColumnName, "", kColumnPath, "", kColumnFilled,
                           TRUE, -1);
    }
}

std::string PathOf(GtkTreeModel* model, GtkTreeIter* it) {
    gchar* path = nullptr;
    // The model hands out a copy of the string, which has to be freed here.
    gtk_tree_model_get(model, it, kColumnPath, &path, -1);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

// Rebuilds the row's children from the folder's sub-folders, in listing order.
void FillChildren(SelectState* s, GtkTreeIter* it) {
    GtkTreeModel* model = GTK_TREE_MODEL(s->store);
    const std::string path = PathOf(model, it);
    // The new rows come before the old ones go, so the row never loses its children while
    // the tree view expands it.
    const int old = gtk_tree_model_iter_n_children(model, it);
    // Each new row starts unfilled, so deeper levels are read only when they are needed.
    for (const std::string& name : SubFolders(path)) {
        GtkTreeIter row;
        AddFolderRow(s->store, it, name, Join(path, name), &row);
    }
    // New rows were appended, so the first old children are the outdated ones. With one
    // placeholder and three sub-folders there are four rows, and one removal leaves the three.
    // Without sub-folders the row ends up with no children.
    for (int i = 0; i < old; ++i) {
        GtkTreeIter child;
        if (!gtk_tree_model_iter_children(model, &child, it)) break;
        gtk_tree_store_remove(s->store, &child);
    }
    // Set even when the listing was empty, so that the folder is not read again on the next
    // expansion.
    gtk_tree_store_set(s->store, it, kColumnFilled, TRUE, -1);
}

// Finds the child row of parent (or a top row) whose path is path.
bool FindChild(GtkTreeModel* model, GtkTreeIter* parent, const std::string& path,
               GtkTreeIter* out) {
    // Searches one level, and only rows already in the store, so the caller has to fill the parent
    // first.
    GtkTreeIter it;
    bool more = gtk_tree_model_iter_children(model, &it, parent);
    while (more) {
        if (PathOf(model, &it) == path) {
            *out = it;
            return true;
        }
        more = gtk_tree_model_iter_next(model, &it);
    }
    return false;
}

// Expands the tree down to path and selects it; false when it is not in the tree.
bool SelectPath(SelectState* s, const std::string& path) {
    GtkTreeModel* model = GTK_TREE_MODEL(s->store);
    GtkTreeIter it;
    // The walk starts at the root row, even for a path below the home folder, which also has a top
    // row of its own. For "/home/a" it fills "/", finds "/home", fills that and finds "/home/a".
    if (!FindChild(model, nullptr, "/", &it)) return false;
    std::string at = "/";
    // Skips the leading slash; the path is expected to be absolute.
    size_t pos = 1;
    while (pos < path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        // Empty parts from doubled or trailing slashes are passed over: "/a//b/" visits "/a" and
        // "/a/b".
        if (next > pos) {
            gboolean filled = FALSE;
            gtk_tree_model_get(model, &it, kColumnFilled, &filled, -1);
            // An unfilled row holds at most its placeholder, so the search below would find
            // nothing in it.
            if (!filled) FillChildren(s, &it);
            at = Join(at, path.substr(pos, next - pos));
            GtkTreeIter child;
            // Happens when a part no longer exists or is a link, which SubFolders leaves out. The
            // selection is then unchanged, but rows filled on the way stay.
            if (!FindChild(model, &it, at, &child)) return false;
            it = child;
        }
        pos = next + 1;
    }
    GtkTreePath* tp = gtk_tree_model_get_path(model, &it);
    gtk_tree_view_expand_to_path(GTK_TREE_VIEW(s->tree), tp);
    // The cursor too, so that the tree's focus keeps this row selected.
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(s->tree), tp, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(s->tree), tp, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(tp);
    return true;
}

// Keeps the path label and both buttons in step with the tree. OK and the new-folder button need a
// folder to act on, so they are greyed out without one.
void OnSelectionChanged(GtkTreeSelection* selection, SelectState* s) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    // Cleared first, so that losing the selection leaves an empty path and not the previous one.
    s->selected.clear();
    if (gtk_tree_selection_get_selected(selection, &model, &it)) s->selected = PathOf(model, &it);
    gtk_label_set_text(GTK_LABEL(s->pathLabel), s->selected.c_str());
    const bool has = !s->selected.empty();
    gtk_widget_set_sensitive(s->ok, has);
    gtk_widget_set_sensitive(s->newFolder, has);
}

// A row's children are read when it is first expanded (or refreshed by a new folder).
gboolean OnTestExpand(GtkTreeView*, GtkTreeIter* it, GtkTreePath*, SelectState* s) {
    gboolean filled = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(s->store), it, kColumnFilled, &filled, -1);
    if (!filled) FillChildren(s, it);
    // FALSE lets the expansion go ahead; TRUE would forbid it.
    return FALSE;
}

void OnNewFolder(GtkButton*, SelectState* s) {
    // A copy, since the handler for selection changes rewrites s->selected.
    const std::string parent = s->selected;
    // The tree shows the folders as they were when read, so this one may have gone since.
    if (!FolderExists(parent)) {
        ShowMessage(s->frame, u"現在選択しているフォルダは存在しません。", kCreateCaption,
                    ui::MB_ICONERROR | ui::MB_OK);
        return;
    }
    std::string created;
    if (NewFolderDialog(s->frame, GTK_WINDOW(s->dialog), parent, &created) != ui::IDOK) return;
    CreateFolderPath(created);
    // Success is judged by the folder being there afterwards, not by anything the creation call
    // returns.
    if (!FolderExists(created)) {
        ShowMessage(s->frame, u"フォルダの作成に失敗しました。", kCreateCaption,
                    ui::MB_ICONERROR | ui::MB_OK);
        return;
    }
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(s->tree));
    if (!gtk_tree_selection_get_selected(selection, &model, &it)) return;
    // Called directly because the row may already be marked as filled, in which case expanding it
    // would not read the folder again.
    FillChildren(s, &it);
    GtkTreePath* tp = gtk_tree_model_get_path(model, &it);
    // The row is opened before the cursor moves to the new child inside it.
    gtk_tree_view_expand_row(GTK_TREE_VIEW(s->tree), tp, FALSE);
    gtk_tree_path_free(tp);
    GtkTreeIter child;
    // created was joined from the same parent path as the rows, so the strings match. Moving the
    // cursor selects the new folder, and OnSelectionChanged then updates the path.
    if (FindChild(model, &it, created, &child)) {
        GtkTreePath* cp = gtk_tree_model_get_path(model, &child);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(s->tree), cp, nullptr, FALSE);
        gtk_tree_path_free(cp);
    }
}

GtkWidget* Label(const char* text) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
    return l;
}

}  // namespace

// choice supplies the starting values and is overwritten only on OK. Returns 1 for OK and 2 for
// any other way of closing.
int SelectFolderDialog(IDispatch* frame, GtkWindow* owner, SelectFolderChoice* choice) {
    SelectState state;
    state.frame = frame;
    ui::ModalDialog dialog;
    dialog.id = kSelectFolderDialog;
    dialog.owner = ui::WindowRef(owner);
    dialog.build = [&state, choice]() -> GtkWidget* {
        SelectState* s = &state;
        GtkWidget* d = gtk_dialog_new();
        s->dialog = d;
        gtk_window_set_title(GTK_WINDOW(d), "地図データ管理");
        gtk_window_set_default_size(GTK_WINDOW(d), 460, 520);
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
        gtk_container_set_border_width(GTK_CONTAINER(area), 8);
        for (const char* t :
             {"■保存先の変更", "地図データを任意の場所、フォルダへ移動することができます。",
              "新しい参照先を指定し、[OK]ボタンを押すとデータの保存先が", "変更されます。"}) {
            gtk_box_pack_start(GTK_BOX(area), Label(t), FALSE, FALSE, 0);
        }
        s->store = gtk_tree_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_BOOLEAN);
        GtkTreeIter row;
        std::string home;
        // The home folder is a shortcut above the root row; it is left out when it is "/" itself,
        // which would list the root twice.
        if (vfs::HomeFolder(&home) && home != "/") {
            AddFolderRow(s->store, nullptr, home, home, &row);
        }
        AddFolderRow(s->store, nullptr, "/", "/", &row);
        s->tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(s->store));
        // The view holds its own reference, so the store now lives as long as the view, and
        // s->store stays usable until then.
        g_object_unref(s->store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(s->tree), FALSE);
        gtk_tree_view_append_column(
            GTK_TREE_VIEW(s->tree),
            gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text",
                                                     kColumnName, nullptr));
        g_signal_connect(s->tree, "test-expand-row", G_CALLBACK(OnTestExpand), s);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scroll), s->tree);
        gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 4);
        GtkWidget* pathRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_box_pack_start(GTK_BOX(pathRow), Label("現在のフォルダ："), FALSE, FALSE, 0);
        s->pathLabel = Label("");
        gtk_label_set_ellipsize(GTK_LABEL(s->pathLabel), PANGO_ELLIPSIZE_START);
        gtk_box_pack_start(GTK_BOX(pathRow), s->pathLabel, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(area), pathRow, FALSE, FALSE, 0);
        s->moveData = gtk_check_button_new_with_label("新しい参照先に地図データも移動する。");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s->moveData), choice->moveData);
        gtk_box_pack_start(GTK_BOX(area), s->moveData, FALSE, FALSE, 0);
        s->newFolder = gtk_button_new_with_label("フォルダの新規作成");
        gtk_widget_set_halign(s->newFolder, GTK_ALIGN_END);
        g_signal_connect(s->newFolder, "clicked", G_CALLBACK(OnNewFolder), s);
        gtk_box_pack_start(GTK_BOX(area), s->newFolder, FALSE, FALSE, 0);
        for (const char* t : {"■キャッシュ設定", "表示した地図データをハードディスクへ保存します。",
                              "一度表示した地図は、次回からオフラインでも表示できます。"}) {
            gtk_box_pack_start(GTK_BOX(area), Label(t), FALSE, FALSE, 0);
        }
        s->cache = gtk_check_button_new_with_label("地図データのキャッシュを行う");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s->cache), choice->cache);
        gtk_box_pack_start(GTK_BOX(area), s->cache, FALSE, FALSE, 0);
        s->ok = gtk_dialog_add_button(GTK_DIALOG(d), "OK", ui::IDOK);
        gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(s->tree));
        // Connected only now because the handler uses the label and both buttons, which must exist
        // by then.
        g_signal_connect(selection, "changed", G_CALLBACK(OnSelectionChanged), s);
        gtk_widget_show_all(area);
        // No signal has come yet, so this call sets the starting state of the label and the
        // buttons.
        OnSelectionChanged(selection, s);
        // The current folder is selected once the tree is on screen (an unmapped tree view
        // moves its cursor to the first row when it gets the focus).
        s->initial = choice->path;
        // Connected after the default handler, so the window is already mapped when the row is
        // selected.
        g_signal_connect_after(d, "map", G_CALLBACK(+[](GtkWidget*, SelectState* st) {
                                   if (st->initial.empty()) return;
                                   SelectPath(st, st->initial);
                                   // Emptied so that a later mapping does not move the user's
                                   // selection back.
                                   st->initial.clear();
                               }),
                               s);
        return d;
    };
    // Reads the check boxes, so it has to run while the widgets still exist.
    dialog.finish = [&state, choice](GtkWidget*, int result) {
        if (result == ui::IDOK) {
            choice->path = state.selected;
            choice->moveData = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state.moveData));
            choice->cache = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state.cache));
        }
    };
    const int result = ui::RunModalDialog(dialog);
    return result == ui::IDOK ? 1 : 2;
}

// Only asks for a name and checks it; creating the folder is left to the caller. created is
// written only when the result is IDOK.
int NewFolderDialog(IDispatch* frame, GtkWindow* owner, const std::string& parent,
                    std::string* created) {
    struct State {
        IDispatch* frame = nullptr;
        std::string parent;
        GtkWidget* entry = nullptr;
        GtkWidget* ok = nullptr;
        std::string result;
    } state;
    state.frame = frame;
    state.parent = parent;
    ui::ModalDialog dialog;
    dialog.id = kNewFolderDialog;
    dialog.owner = ui::WindowRef(owner);
    dialog.build = [&state]() -> GtkWidget* {
        GtkWidget* d = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(d), "フォルダの新規作成");
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
        gtk_container_set_border_width(GTK_CONTAINER(area), 8);
        gtk_box_pack_start(GTK_BOX(area), Label("新しいフォルダ名："), FALSE, FALSE, 0);
        state.entry = gtk_entry_new();
        gtk_entry_set_max_length(GTK_ENTRY(state.entry), kNewFolderNameLimit);
        // Enter in the entry presses OK, which also needs the default response set below.
        gtk_entry_set_activates_default(GTK_ENTRY(state.entry), TRUE);
        gtk_box_pack_start(GTK_BOX(area), state.entry, FALSE, FALSE, 0);
        state.ok = gtk_dialog_add_button(GTK_DIALOG(d), "OK", ui::IDOK);
        gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
        gtk_dialog_set_default_response(GTK_DIALOG(d), ui::IDOK);
        // The entry starts empty and "changed" comes only with an edit, so OK has to be greyed out
        // here first.
        gtk_widget_set_sensitive(state.ok, FALSE);
        g_signal_connect(state.entry, "changed", G_CALLBACK(+[](GtkEditable* e, State* st) {
                             gtk_widget_set_sensitive(st->ok,
                                                      gtk_entry_get_text_length(GTK_ENTRY(e)) > 0);
                         }),
                         &state);
        // OK checks the name first; a refused name keeps the dialog open.
        g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, State* st) {
                             // Cancelling or closing goes through without any check of the name.
                             if (response != ui::IDOK) return;
                             const std::u16string name =
                                 text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(st->entry)));
                             // An empty message means that the name is accepted; otherwise it is
                             // the text to show.
                             std::u16string message = CheckNewFolderName(st->parent, name);
                             if (name.empty() || !message.empty()) {
                                 // Handlers connected after this one do not see the OK, so
                                 // state.result stays empty and the user can try again.
                                 g_signal_stop_emission_by_name(dlg, "response");
                                 if (message.empty()) return;
                                 ShowMessageOwned(st->frame, 0, message, kCreateCaption,
                                                  ui::MB_ICONWARNING | ui::MB_OK);
                                 gtk_widget_grab_focus(st->entry);
                                 // The whole name is selected so that typing replaces it.
                                 gtk_editable_select_region(GTK_EDITABLE(st->entry), 0, -1);
                                 return;
                             }
                             st->result = Join(st->parent, text::Utf16ToUtf8(name));
                         }),
                         &state);
        gtk_widget_show_all(area);
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    // An OK without a stored path counts as cancelled.
    if (result == ui::IDOK && !state.result.empty()) {
        *created = state.result;
        return ui::IDOK;
    }
    return ui::IDCANCEL;
}

// The progress dialog of a move.
bool CMoveMapProgressDlg::CanShow() { return gdk_display_get_default() != nullptr; }

// Without a display no window is made, and the other methods check for that, so a move can report
// its progress all the same.
CMoveMapProgressDlg::CMoveMapProgressDlg(GtkWindow* owner) {
    if (!CanShow()) return;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference of its own, so window_ stays a valid pointer until the destructor gives it
    // up.
    g_object_ref_sink(window);
    gtk_window_set_title(GTK_WINDOW(window), text::Utf16ToUtf8(u"地図移動中").c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_size_request(bar, 260, -1);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    GtkWidget* cancel = gtk_button_new_with_label("キャンセル");
    gtk_widget_set_halign(cancel, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
    g_signal_connect_swapped(cancel, "clicked",
                             G_CALLBACK(+[](CMoveMapProgressDlg* self) { self->PressCancel(); }),
                             this);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, CMoveMapProgressDlg* self) -> gboolean {
                         // Closing the window counts as cancelling. TRUE stops GTK from destroying
                         // it, so it stays until this object goes.
                         self->PressCancel();
                         return TRUE;
                     }),
                     this);
    gtk_widget_show_all(window);
    window_ = window;
    bar_ = bar;
}

CMoveMapProgressDlg::~CMoveMapProgressDlg() {
    if (!window_) return;
    GtkWidget* window = static_cast<GtkWidget*>(window_);
    // Cleared before the window is destroyed, so that nothing called meanwhile uses the dying
    // widgets.
    window_ = bar_ = nullptr;
    gtk_widget_destroy(window);
    g_object_unref(window);
}

GtkWindow* CMoveMapProgressDlg::Window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

void CMoveMapProgressDlg::OnStart() { OnProgress(0); }

void CMoveMapProgressDlg::OnProgress(int percent) {
    // Limits the value to 0 to 100, so -5 is kept as 0 and 130 as 100; 45 sets the bar to 0.45.
    // The position is kept even without a window.
    position_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (bar_) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), position_ / 100.0);
}

// Only records the wish and closes nothing. The code doing the move has to look at cancel_ and
// stop by itself.
void CMoveMapProgressDlg::PressCancel() {
    cancel_.store(true);
    result_ = 2;
}

}  // namespace vlnmap
