/*
 * Builds the wizard pages of two bookmark functions: correcting stored positions and scales from
 * the map, and registering more icons. A function object creates its pages in OpenPages after
 * resetting its engine, and hands them a pointer to that engine. For the position edit, the first
 * page gives the engine a folder and the second shows the engine's rows and has it change the
 * selected ones. The icon page collects file paths and passes them to its engine in one go. Both
 * lists are views only: after a change they are cleared and refilled from the data behind them.
 */
#include "Programs/Components/VLNImport/pages/BookmarkToolsDlg.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/chooser.h"
#include "platform/ui/msgbox.h"

namespace vlnimport {

namespace {

// FindControl looks widgets up by these numbers, so no two controls of one page may share one.
constexpr int kIdEditTree = 1034;
constexpr int kIdEditFolder = 1035;
constexpr int kIdBookmarkList = 1025;
constexpr int kIdTakePosition = 1026;
constexpr int kIdIconList = 1027;
constexpr int kIdExecute = 1028;
constexpr int kIdAddIcons = 1029;
constexpr int kIdDeleteIcons = 1030;

std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// Passes a selection's "changed" signal on to the PageClick given as its data. The connection owns
// that object and frees it through FreePageClick.
void OnSelection(GtkTreeSelection*, gpointer data) { (*static_cast<PageClick*>(data))(); }

// Answers the row numbers selected in a list, in ascending order, and nothing when the page has no
// such control. Only the first index of each path is used, which is the whole path because these
// lists have no child rows.
std::vector<size_t> SelectedOf(GtkWidget* root, int id) {
    std::vector<size_t> rows;
    GtkWidget* view = FindControl(root, id);
    if (!view) return rows;
    // GTK hands over both the list and the paths in it, so both are freed once the numbers are
    // copied out.
    GList* paths = gtk_tree_selection_get_selected_rows(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), nullptr);
    for (GList* p = paths; p; p = p->next) {
        rows.push_back(static_cast<size_t>(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0]));
    }
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Shows a message box owned by the window that holds the page and answers the button pressed.
int Ask(GtkWidget* page, const std::u16string& text, std::u16string_view caption, uint32_t style) {
    return ui::MessageBox(ui::WindowRef(OwnerOf(page)), text, caption, style);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Position edit
// ---------------------------------------------------------------------------------------------

CEditDlg2::~CEditDlg2() { DestroyWidget(); }

void CEditDlg2::Build(GtkWidget* page) {
    PageLabel(page, kIdText, u"登録位置や縮尺を修正したいブックマークを選択して[位置情報を取得]ボタンを押すと、");
    PageLabel(page, 0, u"Veloranetで表示している位置情報（緯度経度と縮尺）を取り込み、反映します。");
    GtkWidget* frame = gtk_frame_new("選択したフォルダに含まれるブックマーク");
    GtkListStore* store = gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* list = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), kIdBookmarkList);
    // The view holds its own reference to the store. Dropping this one lets the store go together
    // with the view.
    g_object_unref(store);
    // The order is that of the store's columns: name, latitude, longitude, scale are 0 to 3.
    // FillRows writes by the same numbers, so both must change together.
    const std::pair<const char*, int> columns[] = {{"名称", 365}, {"緯度", 100}, {"経度", 100}, {"縮尺", 100}};
    int index = 0;
    for (const auto& [title, width] : columns) {
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            title, gtk_cell_renderer_text_new(), "text", index++, nullptr);
        // Fixed sizing makes the columns keep the widths given here, and lets FillRows set the
        // name column's width exactly.
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, width);
        gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    // The handler is a heap copy that captures this. GTK calls FreePageClick when the connection
    // ends, so nothing else may delete it.
    g_signal_connect_data(selection, "changed", G_CALLBACK(OnSelection),
                          new PageClick([this] { OnSelectionChanged(); }), FreePageClick,
                          GConnectFlags(0));
    GtkWidget* scroll = Scrolled(list);
    gtk_container_set_border_width(GTK_CONTAINER(scroll), 4);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    gtk_box_pack_start(GTK_BOX(page), frame, TRUE, TRUE, 0);
    GtkWidget* buttons = ButtonRow(page);
    PageButton(buttons, kIdCancel, "キャンセル", [this] { Post(kCommandMessage, kIdCancel); });
    PageButton(buttons, kIdMenu, "メニューに戻る", [this] { Post(kMenuMessage); });
    PageButton(buttons, kIdBack, "戻る", [this] { OnBack(); });
    gtk_widget_set_sensitive(
        PageButton(buttons, kIdTakePosition, "位置情報を取得", [this] { OnTakePosition(); }, false), FALSE);
    // A failure here is only reported: the page is already built by then and stays usable for
    // going back or cancelling.
    if (!list_.CreateClient()) {
        Ask(page, kMapProgramMissing, kEditCaption, ui::MB_OK | ui::MB_ICONERROR);
    }
}

// The rows are loaded before they are drawn. The button is switched off explicitly because
// FillRows mutes the selection handler that would otherwise set it; the next change of selection
// decides again.
void CEditDlg2::OnShow() {
    list_.Load();
    FillRows();
    EnableControl(widget(), kIdTakePosition, false);
}

void CEditDlg2::FillRows() {
    GtkWidget* view = FindControl(widget(), kIdBookmarkList);
    if (!view) return;
    // Clearing the store drops the selection, so the row numbers are saved first and selected
    // again after the refill.
    const std::vector<size_t> selected = SelectedRows();
    // Clearing and selecting again both emit "changed". While filling_ is set OnSelectionChanged
    // ignores them, so the list object is not told about half-filled states.
    filling_ = true;
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
    gtk_list_store_clear(store);
    for (const EditRow& row : list_.Rows()) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // The store copies the strings, so the temporaries may end with this statement. The -1
        // closes the list of columns.
        gtk_list_store_set(store, &iter, 0, U8(row.name).c_str(), 1, U8(row.latitude).c_str(), 2,
                           U8(row.longitude).c_str(), 3, U8(row.scale).c_str(), -1);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    for (size_t row : selected) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    filling_ = false;
    // The name column leaves room for the scroll bar once the rows need one.
    if (GtkTreeViewColumn* name = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0)) {
        // Takes the natural width of the scroll bar, the minimum being of no interest. It stays 0
        // when the list's parent is no scrolled window.
        gint bar = 0;
        GtkWidget* scroll = gtk_widget_get_parent(view);
        if (GTK_IS_SCROLLED_WINDOW(scroll)) {
            gtk_widget_get_preferred_width(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)),
                                           nullptr, &bar);
        }
        gtk_tree_view_column_set_fixed_width(name, NameColumnWidth(list_.Rows().size(), bar));
    }
}

std::vector<size_t> CEditDlg2::SelectedRows() const { return SelectedOf(widget(), kIdBookmarkList); }

void CEditDlg2::OnSelectionChanged() {
    if (filling_) return;
    // The list object is told the new selection, and its answer decides whether the position can
    // be taken.
    EnableControl(widget(), kIdTakePosition, list_.OnSelectionChanged(SelectedRows()));
}

void CEditDlg2::OnTakePosition() {
    GtkWidget* page = widget();
    EditPrompts prompts;
    // The prompts leave all talking to the user to this page: the list object gets a yes or no for
    // its question and never touches GTK itself.
    prompts.ask = [page](const std::u16string& question) {
        return Ask(page, question, kEditCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
    };
    prompts.showError = [page](const std::u16string& message) {
        Ask(page, message, kEditCaption, ui::MB_OK | ui::MB_ICONERROR);
    };
    list_.TakePosition(SelectedRows(), prompts);
    // The list is redrawn whatever the outcome, with the selection kept. The focus then goes back
    // from the button to the list, so the keyboard works on the rows again.
    FillRows();
    if (GtkWidget* view = FindControl(page, kIdBookmarkList)) gtk_widget_grab_focus(view);
}

void CEditDlg2::OnBack() {
    // The data is emptied before the redraw, otherwise FillRows would show the old rows again. The
    // message to leave the page comes last.
    list_.Clear();
    FillRows();
    EnableControl(widget(), kIdTakePosition, false);
    Post(kPreviousPageMessage);
}

void CEditFunction::OpenPages() {
    // Pages from an earlier run hold a pointer to engine_, so they are destroyed before it is
    // reset.
    ClosePages();
    engine_.Reset();
    std::string root;
    core::GetRegistPointFolder(&root, true);
    CStoreFolderPage::Look look;
    look.text = u"登録している位置や縮尺を修正したいブックマークを含むフォルダを選択してください。";
    look.treeId = kIdEditTree;
    look.editId = kIdEditFolder;
    look.next = "次へ(_N)";
    look.caption = kEditCaption;
    // The two lambdas tie the general folder page to this engine: one asks how a folder ranks
    // below the root, the other hands over the folder picked. The second page gets the same engine
    // and so works on that folder.
    dlg1_ = std::make_unique<CStoreFolderPage>(
        root, u"ブックマーク", CSelectionPage::kBookmarkLevelWarning,
        [this](const std::string& r, const std::string& f) { return engine_.GetFolderLevel(r, f); },
        [this](const std::string& folder) { engine_.SetFolder(folder); }, look);
    dlg2_ = std::make_unique<CEditDlg2>(&engine_);
}

// The order is the order in which the wizard shows the pages. The list is empty until both exist;
// the pointers stay owned here and are valid only until ClosePages.
std::vector<CWizardPage*> CEditFunction::PageList() {
    if (!dlg1_ || !dlg2_) return {};
    return {dlg1_.get(), dlg2_.get()};
}

void CEditFunction::ClosePages() {
    dlg2_.reset();
    dlg1_.reset();
}

// ---------------------------------------------------------------------------------------------
// Icon adding
// ---------------------------------------------------------------------------------------------

CAddIconDlg1::~CAddIconDlg1() {
    // The handlers of the widgets capture this and read paths_, so the widgets are destroyed here,
    // while the members still exist.
    paths_.Clear();
    DestroyWidget();
}

void CAddIconDlg1::Build(GtkWidget* page) {
    PageLabel(page, kIdText, u"ブックマークで使えるアイコンを追加登録します。");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Column 0 holds the small picture and column 1 the full path, as Rebuild fills them.
    GtkListStore* store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    GtkWidget* list = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), kIdIconList);
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    // Both renderers share one column: the picture takes only its own width and the path the rest.
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "pixbuf", 0);
    GtkCellRenderer* name = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(column, name, TRUE);
    gtk_tree_view_column_add_attribute(column, name, "text", 1);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    g_signal_connect_data(selection, "changed", G_CALLBACK(OnSelection),
                          new PageClick([this] { UpdateButtons(); }), FreePageClick,
                          GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(row), Scrolled(list), TRUE, TRUE, 0);
    GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    PageButton(side, kIdAddIcons, "追加...", [this] { OnAdd(); }, false);
    // Both buttons start disabled, as nothing is selected and no path is collected yet.
    // UpdateButtons switches them on.
    gtk_widget_set_sensitive(PageButton(side, kIdDeleteIcons, "削除", [this] { OnDelete(); }, false), FALSE);
    gtk_widget_set_sensitive(PageButton(side, kIdExecute, "追加を実行", [this] { OnExecute(); }, false), FALSE);
    gtk_box_pack_start(GTK_BOX(row), side, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, TRUE, TRUE, 0);
    GtkWidget* buttons = ButtonRow(page);
    PageButton(buttons, kIdCancel, "キャンセル", [this] { Post(kCommandMessage, kIdCancel); });
    PageButton(buttons, kIdMenu, "メニューに戻る", [this] { Post(kMenuMessage); });
}

// Deleting needs a selected row, while registering needs only a collected path and takes all of
// them, selected or not.
void CAddIconDlg1::UpdateButtons() {
    EnableControl(widget(), kIdDeleteIcons, !SelectedOf(widget(), kIdIconList).empty());
    EnableControl(widget(), kIdExecute, paths_.size() > 0);
}

void CAddIconDlg1::Rebuild() {
    GtkWidget* view = FindControl(widget(), kIdIconList);
    if (!view) return;
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
    gtk_list_store_clear(store);
    for (const std::string& path : paths_.Paths()) {
        // The picture is scaled to fit 16 by 16. A file that cannot be read as an image gives
        // null, and its row then shows the path without a picture.
        GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(path.c_str(), 16, 16, nullptr);
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, icon, 1, path.c_str(), -1);
        // The store took its own reference to the picture, so the one from loading is given up
        // here.
        if (icon) g_object_unref(icon);
    }
    // Adding a path need not change the selection, so the buttons are set here and not left to the
    // "changed" signal.
    UpdateButtons();
}

void CAddIconDlg1::OnAdd() {
    ui::FileChooser chooser;
    chooser.id = "add-icons";
    chooser.owner = ui::WindowRef(OwnerOf(widget()));
    chooser.mode = ui::FileChooser::Mode::kOpenFiles;
    chooser.title = kAddIconTitle;
    chooser.filters = {{kAddIconFilter, "*.ico"}};
    core::GetPersonalFolder(&chooser.initial_folder);
    std::vector<std::string> chosen;
    // Cancelling leaves the collected paths as they were. After this the code relies on at least
    // one path being chosen.
    if (!ui::RunFileChooser(chooser, &chosen)) return;
    // The files come from one folder, so the first path supplies it for all. "/data/icons/a.ico"
    // gives the folder "/data/icons" and the name "a.ico".
    const std::string folder = chosen.front().substr(0, chosen.front().rfind('/'));
    std::vector<std::string> names;
    for (const std::string& p : chosen) names.push_back(p.substr(p.rfind('/') + 1));
    if (!FitsNameBuffer(folder, names, kIconNameBufferBytes)) {
        Ask(widget(),
            u"選択ファイルパスの合計文字数が20,000バイトを超えています。\n"
            u"選択するファイルを減らして再度お試しください。",
            kAddIconCaption, ui::MB_OK | ui::MB_ICONWARNING);
        // A selection that is too large is refused as a whole; no part of it is added.
        return;
    }
    for (const std::string& p : chosen) paths_.Add(p);
    Rebuild();
}

void CAddIconDlg1::OnDelete() {
    // The rows are drawn in the order of Paths(), so a row number of the view is also the index of
    // its path. That holds only while each change of paths_ is followed by Rebuild.
    paths_.Remove(SelectedOf(widget(), kIdIconList));
    Rebuild();
}

void CAddIconDlg1::OnExecute() {
    // Switched off first, so the run cannot be started a second time while its message boxes are
    // open.
    EnableControl(widget(), kIdExecute, false);
    GtkWidget* page = widget();
    AddIconPrompts prompts;
    prompts.askOverwrite = [page](const std::u16string& question) {
        return Ask(page, question, kAddIconCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
    };
    prompts.showError = [page](const std::u16string& message) {
        Ask(page, message, kAddIconCaption, ui::MB_OK | ui::MB_ICONERROR);
    };
    prompts.showDone = [page](const std::u16string& message) {
        Ask(page, message, kAddIconCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
    };
    engine_->AddAll(paths_.Paths(), prompts);
    // The paths are dropped after the run whatever became of each icon, so an icon that failed has
    // to be chosen again. Rebuild then finds the list empty and leaves both buttons disabled.
    paths_.Clear();
    Rebuild();
}

void CAddIconFunction::OpenPages() {
    // The old page points at engine_, so it goes before the engine is reset, and the new page
    // starts with no paths.
    dlg1_.reset();
    engine_.Reset();
    dlg1_ = std::make_unique<CAddIconDlg1>(&engine_);
}

std::vector<CWizardPage*> CAddIconFunction::PageList() {
    if (!dlg1_) return {};
    return {dlg1_.get()};
}

}  // namespace vlnimport
