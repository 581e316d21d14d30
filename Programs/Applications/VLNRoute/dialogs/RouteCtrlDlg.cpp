/*
 * Two layers share one state. CRouteCtrlModel holds the rows read from the folder and a selection
 * kept as indexes into them, and it carries out open, delete and rename. View sits on the GTK
 * side: signals from the list, the buttons and the popup menu become model calls, and Refill
 * copies the rows back into the widget when the model has read the folder again. DoModal fills the
 * model first, then builds the widgets inside the modal run and turns the run's answer into Open
 * or Close. Widget row numbers and model indexes must stay equal, so a new listing has to be
 * followed by a Refill.
 */
#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"
#include "core/EnableAppWindows.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnroute {
namespace {

constexpr char16_t kDeleteCaption[] = u"ルートの削除";
constexpr char16_t kRenameCaption[] = u"ルート名の変更";

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

}  // namespace

CRouteCtrlModel::CRouteCtrlModel(std::string folder, std::string extension, std::u16string title,
                                 IDispatch* frame)
    : folder_(std::move(folder)),
      extension_(std::move(extension)),
      title_(std::move(title)),
      frame_(frame) {
    // The model holds its own reference to the frame for its whole life, released in the
    // destructor. A null frame is accepted and skipped in both places.
    if (frame_) frame_->AddRef();
}

CRouteCtrlModel::~CRouteCtrlModel() {
    if (frame_) frame_->Release();
}

void CRouteCtrlModel::Fill() {
    // The selection indexes point into rows_, so both are cleared together, and before the early
    // return: an unreadable folder or an empty extension leaves an empty list, not the previous
    // one.
    rows_.clear();
    selection_.clear();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (extension_.empty() || !vfs::ListFolder(folder_, &entries, ec)) return;
    for (const vfs::DirEntry& e : entries) {
        // Files and links as they are; folders, pipes and devices are no routes.
        if (e.info.type != vfs::EntryType::kFile && e.info.type != vfs::EntryType::kSymlink)
            continue;
        // The extension, its dot included, is compared with what follows from the last dot. With
        // ".vlr", "a.b.vlr" gives the row "a.b", while "a.vlr.bak" and "a.VLR" are passed over. A
        // file named just ".vlr" has its dot at 0 and is skipped, as it would leave an empty name.
        const size_t dot = e.name.rfind('.');
        if (dot == std::string::npos || dot == 0 || e.name.compare(dot, std::string::npos, extension_) != 0)
            continue;
        RouteRow row;
        // The name is kept in the folder's own bytes beside the converted text, so that PathOf
        // names the file exactly even where the conversion to UTF-16 and back would change it.
        row.file = e.name.substr(0, dot);
        row.text = text::Utf8ToUtf16(row.file);
        rows_.push_back(std::move(row));
    }
    // Plain comparison of UTF-16 units, without locale rules: "B" (0x42) comes before "a" (0x61).
    // Rows with equal text keep the order in which the folder gave them.
    std::stable_sort(rows_.begin(), rows_.end(), [](const RouteRow& a, const RouteRow& b) {
        return a.text < b.text;
    });
}

std::string CRouteCtrlModel::PathOf(const RouteRow& row) const {
    return folder_ + "/" + row.file + extension_;
}

void CRouteCtrlModel::Select(std::vector<int> indexes) {
    // Sorting comes first because unique removes neighbouring duplicates only. With three rows,
    // {2, 0, 2, 9} becomes {0, 2}. The range check is what lets the other methods index rows_ with
    // a selection entry without testing it again.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::erase_if(indexes, [this](int i) { return i < 0 || i >= static_cast<int>(rows_.size()); });
    selection_ = std::move(indexes);
}

bool CRouteCtrlModel::Open() {
    if (selection_.empty()) return false;
    // The selection is in ascending order, so front() is the topmost selected row. Without a
    // selection chosen_ keeps its earlier value.
    chosen_ = PathOf(rows_[selection_.front()]);
    return true;
}

int CRouteCtrlModel::DeleteSelected() {
    if (selection_.empty()) return 0;
    const std::u16string question =
        selection_.size() == 1
            ? u"’" + rows_[selection_.front()].text + u"’を削除してもよろしいですか？"
            : std::u16string(u"選択している全てのルートを削除してもよろしいですか？");
    // Any answer other than Yes ends here, before a file has been touched.
    if (Message(question, kDeleteCaption, ui::MB_YESNO) != ui::IDYES) return 0;
    // The indexes stay valid through the loop because Fill, which replaces the rows, runs only
    // after the last removal or just before leaving on a failure. The first failure stops the
    // loop: with rows 0, 1 and 2 selected and 1 failing, 0 is gone and 2 is not tried.
    for (int index : selection_) {
        std::error_code ec;
        if (!vfs::RemoveFile(PathOf(rows_[index]), ec)) {
            Message(u"削除に失敗しました。", kDeleteCaption, ui::MB_ICONEXCLAMATION);
            // Some may be gone already: the list shows what is left.
            Fill();
            return -1;
        }
    }
    Fill();
    return 1;
}

bool CRouteCtrlModel::RenameSelected(std::u16string_view name) {
    if (selection_.size() != 1) return false;
    // The old path comes from the row's stored bytes, the new one from the name as given. The name
    // rule is not applied here; View::Rename passes a name that CSetNameDlg has already accepted.
    const std::string from = PathOf(rows_[selection_.front()]);
    const std::string to = folder_ + "/" + Utf8(name) + extension_;
    std::error_code ec;
    // An unchanged name skips the move and counts as success, so the list is still filled again. A
    // failed move leaves rows and selection as they were.
    if (from != to && !vfs::Move(from, to, ec, /*replace=*/false)) {
        Message(u"ルート名の変更に失敗しました。", kRenameCaption, ui::MB_ICONEXCLAMATION);
        return false;
    }
    Fill();
    return true;
}

int32_t CRouteCtrlModel::Message(std::u16string_view text, std::u16string_view caption,
                                 uint32_t style) const {
    return vlnbookmark::FrameMessageBox(frame_, text, caption, style);
}

// The dialog's widgets while it is shown.
struct CRouteCtrlDlg::View {
    CRouteCtrlModel* model = nullptr;
    GtkWidget* dialog = nullptr;
    GtkWidget* list = nullptr;
    GtkListStore* store = nullptr;
    std::unique_ptr<vlnwindow::CPopupMenu> menu;
    // Set while Refill rebuilds the store. The selection's "changed" signal can fire during that
    // time, and reading it then would give the model indexes of a half-filled list.
    bool refilling = false;
    // Where the right button went down, in screen coordinates, and whether a press is still
    // waiting for its release.
    bool pressed = false;
    double pressX = 0;
    double pressY = 0;

    GtkTreeSelection* Selection() const {
        return gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    }

    // Mirrors the model's selection in the three buttons, so it has to run after each change of
    // that selection.
    void SetButtons() {
        GtkDialog* d = GTK_DIALOG(dialog);
        gtk_dialog_set_response_sensitive(d, kRouteCtrlOpen, model->CanOpen());
        gtk_dialog_set_response_sensitive(d, kRouteCtrlRename, model->CanRename());
        gtk_dialog_set_response_sensitive(d, kRouteCtrlDelete, model->CanDelete());
    }

    // The list shows the model's rows again, nothing selected.
    void Refill() {
        refilling = true;
        gtk_list_store_clear(store);
        for (const RouteRow& row : model->Rows()) {
            GtkTreeIter it;
            // Rows are appended in the model's order and the store is not sorted by itself, so row
            // n of the list is Rows()[n]. The store copies the string, which lets the temporary go
            // at the end of the statement.
            gtk_list_store_append(store, &it);
            gtk_list_store_set(store, &it, 0, Utf8(row.text).c_str(), -1);
        }
        gtk_tree_selection_unselect_all(Selection());
        refilling = false;
        // OnChanged was held back above, so the model's selection is emptied here by hand before
        // the buttons are set from it.
        model->Select({});
        SetButtons();
    }

    void ReadSelection() {
        std::vector<int> indexes;
        // The returned list and its paths belong to the caller, hence the full free below. The
        // list is flat, so the first index of a path is the row number.
        GList* paths = gtk_tree_selection_get_selected_rows(Selection(), nullptr);
        for (GList* p = paths; p; p = p->next) {
            const gint* idx = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data));
            if (idx) indexes.push_back(idx[0]);
        }
        g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        model->Select(std::move(indexes));
        SetButtons();
    }

    void Delete() {
        if (!model->CanDelete()) return;
        // Both 1 and -1 mean that the model has read the folder again, so the widget must follow.
        // On 0 nothing has changed and the selection stays as it is.
        if (model->DeleteSelected() != 0) Refill();
        gtk_widget_grab_focus(list);
    }

    void Rename() {
        if (!model->CanRename()) return;
        const RouteRow row = model->Rows()[model->Selection().front()];
        CSetNameDlg name(model->Folder(), row.text, /*keep=*/true, model->Extension(),
                         model->Title(), model->Frame());
        // The name dialog's 1 is OK. If the move then fails, the model has shown its message and
        // neither the list nor the selection changes.
        if (name.DoModal() == 1 && model->RenameSelected(name.Name())) Refill();
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void Command(int command) {
        switch (command) {
            // Open goes through the dialog's response, so the menu takes the same path as the
            // button and can end the run. Rename and Delete leave the dialog open and are called
            // directly; another value does nothing.
            case kMenuOpen: gtk_dialog_response(GTK_DIALOG(dialog), kRouteCtrlOpen); break;
            case kMenuRename: Rename(); break;
            case kMenuDelete: Delete(); break;
            default: break;
        }
    }

    static void OnChanged(GtkTreeSelection*, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (!self->refilling) self->ReadSelection();
    }

    static void OnActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
        auto* self = static_cast<View*>(data);
        // Enter on the cursor's row with nothing selected opens that row.
        if (self->model->Selection().empty()) {
            gtk_tree_selection_select_path(self->Selection(), path);
            self->ReadSelection();
        }
        gtk_dialog_response(GTK_DIALOG(self->dialog), kRouteCtrlOpen);
    }

    // Returning lets the emission go on to the run's own handler, which ends the dialog. Breaking
    // out of the switch leads to the stop below instead. Open stores the chosen path before the
    // run ends, which is where DoModal finds it afterwards.
    static void OnResponse(GtkDialog* d, gint response, gpointer data) {
        auto* self = static_cast<View*>(data);
        switch (response) {
            case kRouteCtrlOpen:
                if (self->model->Open()) return;
                break;
            case kRouteCtrlRename: self->Rename(); break;
            case kRouteCtrlDelete: self->Delete(); break;
            default: return;  // Close, Escape: the run ends
        }
        // Rename, Delete and an Open without a selection keep the dialog open.
        g_signal_stop_emission_by_name(d, "response");
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        // The main and the keypad Delete key both count. The key is consumed even with nothing
        // selected, when Delete returns at once.
        if (event->keyval != GDK_KEY_Delete && event->keyval != GDK_KEY_KP_Delete) return FALSE;
        static_cast<View*>(data)->Delete();
        return TRUE;
    }

    static gboolean OnPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<View*>(data);
        // A double click also sends GDK_2BUTTON_PRESS, which is left alone here together with the
        // other buttons; those go on to the tree view's own handling.
        if (event->button != 3 || event->type != GDK_BUTTON_PRESS) return FALSE;
        self->pressed = true;
        self->pressX = event->x_root;
        self->pressY = event->y_root;
        // With at most one row selected, the row under the pointer becomes the selection; a
        // larger selection stays as it is for the menu.
        if (gtk_tree_selection_count_selected_rows(self->Selection()) <= 1) {
            GtkTreePath* path = nullptr;
            // A press below the last row finds no path and leaves the selection alone.
            if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<gint>(event->x),
                                              static_cast<gint>(event->y), &path, nullptr,
                                              nullptr, nullptr)) {
                gtk_tree_selection_unselect_all(self->Selection());
                // Moving the cursor too makes the keyboard go on from the clicked row. The
                // selection change reaches the model through OnChanged, so the model already knows
                // the row when the button is released.
                gtk_tree_view_set_cursor(GTK_TREE_VIEW(widget), path, nullptr, FALSE);
                gtk_tree_selection_select_path(self->Selection(), path);
                gtk_tree_path_free(path);
            }
        }
        // TRUE keeps the click from the tree view's default handling, which would reduce a
        // multiple selection to the row under the pointer. That handling would also have taken the
        // focus, so it is taken here.
        gtk_widget_grab_focus(widget);
        return TRUE;
    }

    static gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<View*>(data);
        if (event->button != 3) return FALSE;
        // The menu needs a release at exactly the point of the press: down at (100, 50) and up at
        // (101, 50) shows nothing. The flag is cleared next, so one press serves one release at
        // most.
        const bool same = self->pressed && event->x_root == self->pressX && event->y_root == self->pressY;
        self->pressed = false;
        if (!same || !self->model->CanDelete()) return TRUE;
        // The selection is not empty at this point, so fewer than two means exactly one, the
        // condition of CanOpen and CanRename.
        const bool one = self->model->Selection().size() < 2;
        self->menu->EnableItem(kMenuOpen, one);
        self->menu->EnableItem(kMenuRename, one);
        self->menu->EnableItem(kMenuDelete, true);
        // The chosen command comes back as a value and is carried out after the menu call has
        // returned, so a rename dialog or a question does not open from inside the menu.
        const int command = self->menu->TrackReturnCommand(static_cast<int32_t>(event->x_root),
                                                           static_cast<int32_t>(event->y_root));
        self->Command(command);
        return TRUE;
    }
};

CRouteCtrlDlg::CRouteCtrlDlg(std::string folder, std::string extension, std::u16string title,
                             IDispatch* frame)
    : model_(std::move(folder), std::move(extension), std::move(title), frame) {}

CRouteCtrlDlg::~CRouteCtrlDlg() = default;

int CRouteCtrlDlg::DoModal() {
    // Filled before the run, because the answer without a display needs the rows as well and
    // View::Refill copies them while building.
    model_.Fill();
    View view;
    view.model = &model_;
    std::unique_ptr<core::CEnableAppWindows2> lock;
    // Held until DoModal returns, so the lock also covers the name dialog and the messages opened
    // from this one.
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    ui::ModalDialog dialog;
    dialog.id = kRouteCtrlDialogId;
    // The builder and the signal handlers refer to locals of DoModal, which stay alive because the
    // run is over before the function returns.
    dialog.build = [&view, &lock, this]() -> GtkWidget* {
        GtkWidget* d = vlnbookmark::NewModuleDialog(Utf8(model_.Title()).c_str(), 250, 244);
        // Also the mark that the dialog was really built: DoModal tests this pointer after the
        // run.
        view.dialog = d;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(box), 8);
        GtkWidget* folder = gtk_entry_new();
        gtk_widget_set_name(folder, "201");
        gtk_entry_set_text(GTK_ENTRY(folder), model_.Folder().c_str());
        gtk_editable_set_editable(GTK_EDITABLE(folder), FALSE);
        gtk_widget_set_can_focus(folder, FALSE);
        view.store = gtk_list_store_new(1, G_TYPE_STRING);
        view.list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(view.store));
        g_object_unref(view.store);  // the list holds it
        gtk_widget_set_name(view.list, "202");
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view.list), FALSE);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view.list), -1, "",
                                                    gtk_cell_renderer_text_new(), "text", 0,
                                                    nullptr);
        gtk_tree_selection_set_mode(view.Selection(), GTK_SELECTION_MULTIPLE);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                       GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scroll), view.list);
        gtk_box_pack_start(GTK_BOX(box), folder, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), box, TRUE, TRUE, 0);
        gtk_dialog_add_button(GTK_DIALOG(d), "開く", kRouteCtrlOpen);
        gtk_dialog_add_button(GTK_DIALOG(d), "ルート名変更", kRouteCtrlRename);
        gtk_dialog_add_button(GTK_DIALOG(d), "削除", kRouteCtrlDelete);
        gtk_dialog_add_button(GTK_DIALOG(d), "閉じる", kRouteCtrlClose);

        view.menu = std::make_unique<vlnwindow::CPopupMenu>();
        const std::pair<uint32_t, const char16_t*> items[] = {
            {kMenuOpen, u"開く"}, {kMenuRename, u"ルート名変更"}, {kMenuDelete, u"削除"}};
        for (const auto& [command, label] : items) {
            vlnwindow::MenuItemInfo info;
            // The mask names the fields filled in below. The ids are the ones View::Command
            // switches on when the menu returns its choice.
            info.fMask = vlnwindow::MIIM_ID | vlnwindow::MIIM_TYPE;
            info.fType = vlnwindow::MFT_STRING;
            info.wID = command;
            info.text = label;
            view.menu->InsertItem(info);
        }

        // Connected before the run's own handler, so Rename and Delete keep the dialog open.
        g_signal_connect(d, "response", G_CALLBACK(&View::OnResponse), &view);
        g_signal_connect(view.Selection(), "changed", G_CALLBACK(&View::OnChanged), &view);
        g_signal_connect(view.list, "row-activated", G_CALLBACK(&View::OnActivated), &view);
        g_signal_connect(view.list, "key-press-event", G_CALLBACK(&View::OnKey), &view);
        g_signal_connect(view.list, "button-press-event", G_CALLBACK(&View::OnPress), &view);
        g_signal_connect(view.list, "button-release-event", G_CALLBACK(&View::OnRelease), &view);
        // Comes after the buttons were added, since Refill ends by setting their sensitivity: with
        // nothing selected, Open, Rename and Delete start greyed out.
        view.Refill();
        gtk_widget_show_all(box);
        gtk_widget_grab_focus(view.list);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    const bool shown = view.dialog != nullptr;
    // The menu goes before the dialog's widgets are gone for good.
    view.menu.reset();
    if (!shown) {
        // Answered without a display: an Open takes the first route listed.
        if (result != kRouteCtrlOpen || model_.Rows().empty()) return kRouteCtrlClose;
        // Index 0 passes Select's range check because the rows are not empty. For a folder with c,
        // a and b this opens a, the first after sorting.
        model_.Select({0});
        model_.Open();
        return kRouteCtrlOpen;
    }
    // Open is reported only together with a path. Closing the window, Escape or another response
    // becomes kRouteCtrlClose, so callers see just two values.
    return result == kRouteCtrlOpen && !model_.ChosenPath().empty() ? kRouteCtrlOpen
                                                                      : kRouteCtrlClose;
}

}  // namespace vlnroute
