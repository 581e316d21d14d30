/*
 * Lets the user pick store folders, source files and a destination, hands the choice to the
 * function the page was made with, and then posts a message that moves the wizard on. The store
 * folder and selection pages share a folder tree that reports selection changes through a
 * callback. The pages with a file list keep the names beside the list rows and read the selection
 * by row index, so the two must always match. The file and destination pages mark themselves
 * started before they start a run, which limits each to one. The result page learns of the end of
 * a run through its own message window and changes from progress texts to counts or a cancel
 * notice. Event methods look their controls up by id, so Build has to come first.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/pages/ConvertPages.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/chooser.h"
#include "platform/ui/msgbox.h"

namespace vlnimport {

namespace {

std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Store folder tree: the folders below a store root, read when a node is expanded, never
// following a symbolic link.
// ---------------------------------------------------------------------------------------------

class CFolderTree {
public:
    enum Column { kName, kPath, kColumns };

    CFolderTree(std::string root, std::u16string label) : root_(std::move(root)), label_(std::move(label)) {}

    // Returns the scrolled window around the view for the caller to pack. The signal handlers
    // carry a raw pointer to this object, so the widgets have to go before it does.
    GtkWidget* Build(std::function<void()> changed, int id = kIdFolderTree) {
        changed_ = std::move(changed);
        store_ = gtk_tree_store_new(kColumns, G_TYPE_STRING, G_TYPE_STRING);
        view_ = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_)), id);
        // The view holds its own reference, so dropping this one leaves the view as the owner.
        // From here on store_ is only borrowed and is valid no longer than the view.
        g_object_unref(store_);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view_), FALSE);
        GtkTreeViewColumn* column = gtk_tree_view_column_new();
        GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
        g_object_set(icon, "icon-name", "folder", nullptr);
        gtk_tree_view_column_pack_start(column, icon, FALSE);
        GtkCellRenderer* name = gtk_cell_renderer_text_new();
        gtk_tree_view_column_pack_start(column, name, TRUE);
        gtk_tree_view_column_add_attribute(column, name, "text", kName);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view_), column);
        g_signal_connect(view_, "test-expand-row", G_CALLBACK(&CFolderTree::OnExpanding), this);
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), "changed",
                         G_CALLBACK(&CFolderTree::OnChanged), this);

        GtkTreeIter top;
        gtk_tree_store_append(store_, &top, nullptr);
        gtk_tree_store_set(store_, &top, kName, U8(label_).c_str(), kPath, root_.c_str(), -1);
        // GTK expands only a row that has children, so the folders below the root are read before
        // the expand call. That call then fires OnExpanding, which reads them once more.
        Fill(&top, root_);
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store_), &top);
        gtk_tree_view_expand_row(GTK_TREE_VIEW(view_), path, FALSE);
        gtk_tree_path_free(path);

        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                       GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scroll), view_);
        return scroll;
    }

    // The selected folder's path; empty when nothing is selected.
    std::string Selected() const {
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        // Without a view, that is before Build, the answer is the same as for no selection.
        if (!view_ || !gtk_tree_selection_get_selected(
                          gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), &model, &iter)) {
            return {};
        }
        // gtk_tree_model_get returns an allocated copy of the string, hence the g_free. A row
        // whose path was not set, such as a placeholder, reads as null and becomes an empty
        // result.
        gchar* path = nullptr;
        gtk_tree_model_get(model, &iter, kPath, &path, -1);
        std::string out = path ? path : "";
        g_free(path);
        return out;
    }

    // Needs Build to have run. Selecting a row that was not yet selected fires "changed" at once,
    // so the page's callback runs before this method returns.
    void SelectRoot() {
        GtkTreePath* path = gtk_tree_path_new_first();
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), path);
        gtk_tree_path_free(path);
        gtk_widget_grab_focus(view_);
    }

private:
    // The subfolders of folder (hidden ones too; links are not folders here), sorted by name.
    static std::vector<std::string> Subfolders(const std::string& folder) {
        std::vector<vfs::DirEntry> entries;
        std::error_code ec;
        std::vector<std::string> names;
        // A folder that cannot be listed gives an empty result and the error code is dropped, so
        // the tree shows it like a folder without subfolders.
        if (!vfs::ListFolder(folder, &entries, ec)) return names;
        for (const vfs::DirEntry& e : entries) {
            if (e.info.type == vfs::EntryType::kDirectory) names.push_back(e.name);
        }
        return names;
    }

    // Replaces the children of node with the subfolders of folder; a child that has subfolders
    // gets a placeholder, so it shows an expansion button.
    void Fill(GtkTreeIter* node, const std::string& folder) {
        GtkTreeIter child;
        // The first child is fetched again in each round until none is left. This also removes the
        // placeholder that an earlier Fill put under the node.
        while (gtk_tree_model_iter_children(GTK_TREE_MODEL(store_), &child, node)) {
            gtk_tree_store_remove(store_, &child);
        }
        for (const std::string& name : Subfolders(folder)) {
            const std::string path = folder + "/" + name;
            gtk_tree_store_append(store_, &child, node);
            gtk_tree_store_set(store_, &child, kName, name.c_str(), kPath, path.c_str(), -1);
            // Looks one level further down only to decide whether the child can be expanded. With
            // root/a/b, filling root adds a with one blank row below it; b gets its own row when a
            // is expanded.
            if (!Subfolders(path).empty()) {
                GtkTreeIter placeholder;
                gtk_tree_store_append(store_, &placeholder, &child);
            }
        }
    }

    // GTK emits this before it opens a row. The children are read again at every expansion, so
    // folders created or deleted since the last one are picked up. Returning TRUE would veto the
    // expansion.
    static gboolean OnExpanding(GtkTreeView*, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
        auto* self = static_cast<CFolderTree*>(data);
        gchar* path = nullptr;
        gtk_tree_model_get(GTK_TREE_MODEL(self->store_), iter, kPath, &path, -1);
        if (path) self->Fill(iter, path);
        g_free(path);
        return FALSE;  // expand
    }

    static void OnChanged(GtkTreeSelection*, gpointer data) {
        auto* self = static_cast<CFolderTree*>(data);
        if (self->changed_) self->changed_();
    }

    std::string root_;
    std::u16string label_;
    std::function<void()> changed_;
    GtkTreeStore* store_ = nullptr;
    GtkWidget* view_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Result page (118)
// ---------------------------------------------------------------------------------------------

CResultPage::Texts CResultPage::ImportTexts() {
    // The strings are assigned by position, so they must stay in the field order of Texts;
    // otherwise a text appears on the wrong line of the page.
    return {u"インポートを実行しています。", u"この操作には数分かかる場合があります。",
            u"途中でキャンセルした場合は、処理が中断されます。", u"完了しました。",
            u"件インポート", u"件エラー", u"", u"キャンセルしました。"};
}

CResultPage::Texts CResultPage::ExportTexts() {
    return {u"エクスポートを実行しています。", u"この操作には数分かかる場合があります。",
            u"途中でキャンセルした場合は、処理が中断されます。", u"完了しました。",
            u"件エクスポート", u"件エラー", u"", u"キャンセルしました。"};
}

CResultPage::CResultPage(Texts texts, std::function<void()> cancel)
    : texts_(std::move(texts)), cancel_(std::move(cancel)) {
    // The window exists from construction on, so window() can give its id to a run before the page
    // is built. The handler ignores other messages and payloads that are not a RunEnded. When the
    // cancelled flag is set, the counters are not shown.
    window_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t, intptr_t lparam) -> intptr_t {
            if (msg != kRunEndedMessage) return 0;
            if (const RunEnded* ended = loop::PayloadCast<RunEnded>(lparam)) {
                if (ended->cancelled) {
                    ShowCancelled();
                } else {
                    ShowResult(ended->counters);
                }
            }
            return 0;
        });
}

// The handler captures this and reads texts_, so the window is released here, while the other
// members still exist.
CResultPage::~CResultPage() { window_.reset(); }

loop::WindowId CResultPage::window() const { return window_ ? window_->id() : loop::WindowId(); }

void CResultPage::Build(GtkWidget* page) {
    PageLabel(page, kIdResult1, texts_.running1);
    PageLabel(page, kIdResult2, texts_.running2);
    PageLabel(page, kIdResult3, texts_.running3);
    PageLabel(page, kIdResult4, u"");
    GtkWidget* row = ButtonRow(page);
    PageButton(row, kIdCancel, "キャンセル", [this] { OnCancelButton(); });
    GtkWidget* menu = PageButton(row, kIdMenu, "メニューに戻る", [this] { Post(kMenuMessage); });
    // The menu button stays disabled during the run; ShowResult and ShowCancelled enable it.
    gtk_widget_set_sensitive(menu, FALSE);
}

// Replaces the progress texts with counts. With the import texts, 12 converted and 3 failed files
// give "完了しました。", "12件インポート" and "3件エラー" on the first three lines.
void CResultPage::ShowResult(const Counters& counters) {
    GtkWidget* page = widget();
    SetControlText(page, kIdResult1, texts_.done);
    SetControlText(page, kIdResult2,
                 text::Utf8ToUtf16(std::to_string(counters.converted)) + texts_.successSuffix);
    const std::u16string failures =
        text::Utf8ToUtf16(std::to_string(counters.failed)) + texts_.failureSuffix;
    if (!texts_.conditionalSuffix.empty() && counters.conditional >= 1) {
        SetControlText(page, kIdResult3, text::Utf8ToUtf16(std::to_string(counters.conditional)) +
                                           texts_.conditionalSuffix);
        SetControlText(page, kIdResult4, failures);
    } else {
        SetControlText(page, kIdResult3, failures);
    }
    EnableControl(page, kIdMenu, true);
    finished_ = true;
}

void CResultPage::ShowCancelled() {
    GtkWidget* page = widget();
    SetControlText(page, kIdResult1, texts_.cancelled);
    SetControlText(page, kIdResult2, u"");
    SetControlText(page, kIdResult3, u"");
    cancelRequested_ = false;
    // Set before the post below, so code that handles the cancel command already sees IsFinished()
    // return true.
    finished_ = true;
    EnableControl(page, kIdMenu, true);
    EnableControl(page, static_cast<int>(kIdCancel), true);
    Post(kCommandMessage, kIdCancel);
}

void CResultPage::RequestCancel() {
    if (!cancelRequested_) {
        // The flag is set before the engine is called, so neither a second request nor one made
        // from inside cancel_ reaches the engine again during the same run.
        cancelRequested_ = true;
        if (cancel_) cancel_();
    }
    EnableControl(widget(), static_cast<int>(kIdCancel), false);
}

// The button has two roles. During the run it only asks the engine to stop, and the page waits for
// the end message; after the end it posts the wizard's cancel command.
void CResultPage::OnCancelButton() {
    if (finished_) {
        Post(kCommandMessage, kIdCancel);
    } else {
        RequestCancel();
    }
}

// ---------------------------------------------------------------------------------------------
// File page (117)
// ---------------------------------------------------------------------------------------------

bool FitsNameBuffer(const std::string& folder, const std::vector<std::string>& names,
                    size_t limit) {
    // The + 1 counts the zero that ends each string. Folder "/a" takes 3 bytes and name "b.dat" 6,
    // which makes 9, and the final zero makes 10: a limit of 10 passes and 9 fails. A kanji counts
    // as 2 bytes here, although it takes 3 in UTF-8.
    size_t bytes = text::ToCp932(text::Utf8ToUtf16(folder)).size() + 1;
    for (const std::string& n : names) {
        bytes += text::ToCp932(text::Utf8ToUtf16(n)).size() + 1;
        // Stops at the first name that goes over the limit, so the rest of a long list is not
        // converted. The + 1 reserves room for the final zero.
        if (bytes + 1 > limit) return false;
    }
    return bytes + 1 <= limit;
}

CFilePage::CFilePage(SourceFn start) : start_(std::move(start)) {}

std::string CFilePage::GetInitialFolder() {
    std::string folder;
    core::GetPersonalFolder(&folder);
    return folder;
}

void CFilePage::Build(GtkWidget* page) {
    PageLabel(page, kIdText, text_);
    GtkWidget* label = PageLabel(page, kIdLabel, u"インポートするファイル名(&E)");
    // GTK marks the access key with an underscore, not an ampersand, so the label text is set
    // again in that form.
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), "インポートするファイル名(_E)");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    GtkWidget* edit = NameControl(gtk_text_view_new(), kIdPathEdit);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(edit), FALSE);
    gtk_container_add(GTK_CONTAINER(scroll), edit);
    gtk_box_pack_start(GTK_BOX(row), scroll, TRUE, TRUE, 0);
    GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    PageButton(side, kIdBrowse, "参照...", [this] { OnBrowse(); }, false);
    gtk_box_pack_start(GTK_BOX(row), side, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(page), row, TRUE, TRUE, 0);
    AddWizardButtons(page, "次へ", [this] { OnNext(); });
}

void CFilePage::OnBrowse() {
    ui::FileChooser chooser;
    chooser.id = "import-files";
    chooser.owner = ui::WindowRef(OwnerOf(widget()));
    chooser.mode = ui::FileChooser::Mode::kOpenFiles;
    chooser.title = u"インポートするファイルの選択";
    chooser.filters = {{filterName_, filterPattern_}};
    chooser.initial_folder = GetInitialFolder();
    std::vector<std::string> paths;
    // Nothing is stored in the page until the size check below has passed, so a dismissed chooser
    // or too large a selection leaves the earlier choice in place.
    if (!ui::RunFileChooser(chooser, &paths)) return;
    // Every file comes from one folder: the chooser lists one folder at a time.
    const std::string folder = paths.front().substr(0, paths.front().rfind('/'));
    std::vector<std::string> names;
    // Splits each path at its last slash: "/home/u/x.dat" gives the folder "/home/u" and the name
    // "x.dat". A path from another folder is skipped, because start_ takes a single folder for all
    // names.
    for (const std::string& p : paths) {
        const size_t slash = p.rfind('/');
        if (p.substr(0, slash) != folder) continue;
        names.push_back(p.substr(slash + 1));
    }
    if (!FitsNameBuffer(folder, names)) {
        ui::MessageBox(chooser.owner,
                       u"選択ファイルパスの合計文字数が20,000バイトを超えています。\n"
                       u"選択するファイルを減らして再度お試しください。",
                       u"インポート", ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    folder_ = folder;
    names_ = std::move(names);
    std::string shown = folder_;
    for (const std::string& n : names_) shown += "\r\n" + n;
    if (GtkWidget* edit = FindControl(widget(), kIdPathEdit)) {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(edit)), shown.c_str(), -1);
    }
    UpdateNextButton();
}

// OnBrowse is the only place that sets folder_, and it does so after its checks, so a folder that
// is not empty stands for an accepted choice.
void CFilePage::UpdateNextButton() { EnableControl(widget(), kIdNext, !folder_.empty()); }

void CFilePage::OnNext() {
    // Nothing clears the started mark, so one page object starts at most one run, and later
    // presses end here. The mark is set before start_ is called, which also covers a press handled
    // during that call.
    if (folder_.empty() || IsStarted()) return;
    MarkStarted();
    EnableControl(widget(), kIdNext, false);
    if (start_) start_(folder_, names_);
    Post(kNextPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Store folder page (116)
// ---------------------------------------------------------------------------------------------

CStoreFolderPage::CStoreFolderPage(std::string root, std::u16string rootLabel,
                                   std::u16string levelWarning, LevelFn level, FolderFn accept,
                                   Look look)
    : root_(std::move(root)),
      rootLabel_(std::move(rootLabel)),
      levelWarning_(std::move(levelWarning)),
      level_(std::move(level)),
      accept_(std::move(accept)),
      look_(std::move(look)) {}

// The tree's signals point to tree_, and its callback captures this page. The widgets are
// therefore destroyed in the destructor body, before the members they call into are gone.
CStoreFolderPage::~CStoreFolderPage() { DestroyWidget(); }

void CStoreFolderPage::Build(GtkWidget* page) {
    PageLabel(page, kIdText, look_.text);
    tree_ = std::make_unique<CFolderTree>(root_, rootLabel_);
    gtk_box_pack_start(GTK_BOX(page), tree_->Build([this] { OnTreeSelChanged(); }, look_.treeId),
                       TRUE, TRUE, 0);
    PageLabel(page, kIdLabel, u"選択したフォルダ");
    GtkWidget* edit = NameControl(gtk_entry_new(), look_.editId);
    gtk_editable_set_editable(GTK_EDITABLE(edit), FALSE);
    gtk_box_pack_start(GTK_BOX(page), edit, FALSE, FALSE, 0);
    AddWizardButtons(page, look_.next, [this] { OnNext(); });
}

// Also runs when the selection is lost. The path is then empty, which clears the entry and
// disables the next button.
void CStoreFolderPage::OnTreeSelChanged() {
    selected_ = tree_ ? tree_->Selected() : std::string();
    if (GtkWidget* edit = FindControl(widget(), look_.editId)) {
        gtk_entry_set_text(GTK_ENTRY(edit), selected_.c_str());
    }
    EnableControl(widget(), kIdNext, !selected_.empty());
}

void CStoreFolderPage::OnNext() {
    if (selected_.empty()) return;
    const int level = level_ ? level_(root_, selected_) : -1;
    // The unsigned comparison rejects both ends of the range at once: a level of -1 becomes
    // 4294967295 and is above the maximum, as is a folder that lies too deep. Without a level
    // function the level is -1, so no folder is accepted.
    if (static_cast<unsigned>(level) > static_cast<unsigned>(kMaxStoreLevel)) {
        ui::MessageBox(ui::WindowRef(OwnerOf(widget())), levelWarning_, look_.caption,
                       ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // The folder is handed over before the next page is requested, so it is already known when
    // that page is shown.
    if (accept_) accept_(selected_);
    Post(kNextPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Selection page (119)
// ---------------------------------------------------------------------------------------------

CSelectionPage::CSelectionPage(std::string root, std::u16string rootLabel,
                               std::u16string levelWarning, LevelFn level, SourceFn setSource,
                               std::string extension)
    : root_(std::move(root)),
      rootLabel_(std::move(rootLabel)),
      levelWarning_(std::move(levelWarning)),
      level_(std::move(level)),
      setSource_(std::move(setSource)),
      extension_(std::move(extension)) {}

CSelectionPage::~CSelectionPage() { DestroyWidget(); }

namespace {

GtkWidget* FileListView() {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* view = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), kIdFileList);
    // As with the folder tree, the view is left as the owner of the store. FillList gets the store
    // back through the view.
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "",
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_MULTIPLE);
    return view;
}

// data is a heap-allocated PageClick, which belongs to the signal connection and is freed by the
// FreePageClick passed when connecting.
void OnSelectionChanged(GtkTreeSelection*, gpointer data) { (*static_cast<PageClick*>(data))(); }

// The names of the list view's selected rows, in list order.
std::vector<std::string> SelectedNames(GtkWidget* root, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    GtkWidget* view = FindControl(root, kIdFileList);
    if (!view) return out;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    // Row i is taken to show names[i], so names must be the vector the list was last filled from.
    // With rows a, b and c and the first and last selected, the result is a and c.
    for (size_t i = 0; i < names.size(); ++i) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(i), -1);
        if (gtk_tree_selection_path_is_selected(selection, path)) out.push_back(names[i]);
        gtk_tree_path_free(path);
    }
    return out;
}

void FillList(GtkWidget* root, const std::vector<std::string>& names) {
    GtkWidget* view = FindControl(root, kIdFileList);
    if (!view) return;
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
    gtk_list_store_clear(store);
    for (const std::string& n : names) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, n.c_str(), -1);
    }
}

bool EndsWithNoCase(const std::string& name, const std::string& ext) {
    // The <= also turns away a name that is nothing but the extension. For "A.DAT" and ".dat" the
    // comparison starts at offset 5 - 4 = 1 and matches. Only ASCII letters are compared without
    // regard to case.
    if (name.size() <= ext.size()) return false;
    return g_ascii_strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0;
}

// Regular files (not links) directly in folder whose extension is ext, in any case.
std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& ext) {
    std::vector<std::string> names;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    // A folder that cannot be read gives an empty list, so there is nothing to select.
    if (!vfs::ListFolder(folder, &entries, ec)) return names;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type == vfs::EntryType::kFile && EndsWithNoCase(e.name, ext)) {
            names.push_back(e.name);
        }
    }
    return names;
}

}  // namespace

void CSelectionPage::Build(GtkWidget* page) {
    PageLabel(page, kIdText, u"エクスポートするファイルを選択してください。");
    GtkWidget* panes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    tree_ = std::make_unique<CFolderTree>(root_, rootLabel_);
    gtk_box_pack_start(GTK_BOX(panes), tree_->Build([this] { OnTreeSelChanged(); }), TRUE, TRUE, 0);
    GtkWidget* list = FileListView();
    // The connection owns the PageClick: GLib calls FreePageClick when the connection goes away,
    // so the page must not delete it.
    g_signal_connect_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), "changed",
                          G_CALLBACK(OnSelectionChanged), new PageClick([this] { UpdateNextButton(); }),
                          FreePageClick, GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(panes), Scrolled(list), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(page), panes, TRUE, TRUE, 0);
    AddWizardButtons(page, "次へ", [this] { OnNext(); }, [this] { OnBack(); });
    // Has to come last. Selecting the root runs OnTreeSelChanged at once, and that looks for the
    // file list and the next button made above.
    tree_->SelectRoot();
}

void CSelectionPage::OnTreeSelChanged() {
    // The names and rows of the old folder go first. A selection change fired while rows are
    // removed then finds no names, so old row positions cannot be matched with files of the new
    // folder.
    names_.clear();
    FillList(widget(), names_);
    UpdateNextButton();
    selected_ = tree_ ? tree_->Selected() : std::string();
    FillFileList();
}

void CSelectionPage::FillFileList() {
    // names_ is replaced before the rows are written, so a selection handler that runs in between
    // reads the new names.
    names_ = selected_.empty() ? std::vector<std::string>() : FilesWithExtension(selected_, extension_);
    FillList(widget(), names_);
}

void CSelectionPage::UpdateNextButton() {
    EnableControl(widget(), kIdNext, !SelectedNames(widget(), names_).empty());
}

void CSelectionPage::OnNext() {
    const std::vector<std::string> chosen = SelectedNames(widget(), names_);
    if (chosen.empty()) return;
    const int level = level_ ? level_(root_, selected_) : -1;
    // The same range check as in CStoreFolderPage::OnNext, so a negative level is refused as well.
    // It tests the folder, not the chosen files, and a refusal keeps the user on this page with
    // the selection unchanged.
    if (static_cast<unsigned>(level) > static_cast<unsigned>(kMaxStoreLevel)) {
        ui::MessageBox(ui::WindowRef(OwnerOf(widget())), levelWarning_, u"インポート",
                       ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (setSource_) setSource_(selected_, chosen);
    Post(kNextPageMessage);
}

void CSelectionPage::OnBack() {
    // Names and rows are emptied together, which keeps SelectedNames consistent and leaves no file
    // chosen.
    names_.clear();
    FillList(widget(), names_);
    Post(kPreviousPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Destination page (120)
// ---------------------------------------------------------------------------------------------

CDestinationPage::CDestinationPage(FolderFn start) : start_(std::move(start)) {}

void CDestinationPage::Build(GtkWidget* page) {
    GtkWidget* text = PageLabel(page, kIdText, text_);
    gtk_label_set_lines(GTK_LABEL(text), 2);
    GtkWidget* label = PageLabel(page, kIdLabel, label_);
    std::string mnemonic = U8(label_);
    // Turns the ampersand form of the label into GTK's underscore form, so "(&E)" becomes "(_E)".
    // Only the first ampersand is replaced, and a label without one is used as it is.
    if (const size_t amp = mnemonic.find('&'); amp != std::string::npos) mnemonic[amp] = '_';
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic.c_str());
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* edit = NameControl(gtk_entry_new(), kIdPathEdit);
    gtk_editable_set_editable(GTK_EDITABLE(edit), FALSE);
    gtk_box_pack_start(GTK_BOX(row), edit, TRUE, TRUE, 0);
    PageButton(row, kIdBrowse, "参照...", [this] { OnBrowse(); });
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
    AddWizardButtons(page, "次へ", [this] { OnNext(); });
}

void CDestinationPage::OnBrowse() {
    ui::FileChooser chooser;
    chooser.id = "export-folder";
    chooser.owner = ui::WindowRef(OwnerOf(widget()));
    chooser.mode = ui::FileChooser::Mode::kSelectFolder;
    chooser.title = u"エクスポート先のフォルダの選択";
    chooser.initial_folder = browseStart_;
    // The personal folder is only the fallback for a page on which SetBrowseStart was not called
    // or was given an empty path.
    if (chooser.initial_folder.empty()) core::GetPersonalFolder(&chooser.initial_folder);
    std::vector<std::string> paths;
    // A dismissed chooser keeps the destination chosen before.
    if (!ui::RunFileChooser(chooser, &paths)) return;
    destination_ = paths.front();
    if (GtkWidget* edit = FindControl(widget(), kIdPathEdit)) {
        gtk_entry_set_text(GTK_ENTRY(edit), destination_.c_str());
    }
    EnableControl(widget(), kIdNext, !destination_.empty());
}

void CDestinationPage::OnNext() {
    // Allows one run per page, as CFilePage::OnNext does. start_ is called before the page change
    // is posted, so the run has been requested by the time the next page is asked for.
    if (destination_.empty() || IsStarted()) return;
    MarkStarted();
    EnableControl(widget(), kIdNext, false);
    if (start_) start_(destination_);
    Post(kNextPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Route selection page (123)
// ---------------------------------------------------------------------------------------------

CRouteSelectionPage::CRouteSelectionPage(std::string folder, SourceFn setSource)
    : folder_(std::move(folder)), setSource_(std::move(setSource)) {}

void CRouteSelectionPage::Build(GtkWidget* page) {
    PageLabel(page, kIdText, u"エクスポートするファイルを選択してください。");
    GtkWidget* list = FileListView();
    g_signal_connect_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), "changed",
                          G_CALLBACK(OnSelectionChanged), new PageClick([this] { UpdateNextButton(); }),
                          FreePageClick, GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(page), Scrolled(list), TRUE, TRUE, 0);
    AddWizardButtons(page, "次へ", [this] { OnNext(); }, [this] { OnBack(); });
    // The list has to be packed into the page before this call, because FillFileList finds it by
    // its id.
    FillFileList();
}

void CRouteSelectionPage::FillFileList() {
    names_ = FilesWithExtension(folder_, ".vlr");
    FillList(widget(), names_);
    // 365 pixels wide, less a vertical scroll bar once there are 14 files or more.
    GtkWidget* view = FindControl(widget(), kIdFileList);
    GtkTreeViewColumn* column = view ? gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0) : nullptr;
    if (!column) return;
    gint bar = 0;
    // With 13 files the column gets the full 365 pixels. From 14 on, the scroll bar's natural
    // width is taken off: a bar of 15 pixels leaves 350. If the list's parent is not a scrolled
    // window, bar stays 0.
    if (names_.size() >= 14) {
        GtkWidget* scroll = gtk_widget_get_parent(view);
        if (GTK_IS_SCROLLED_WINDOW(scroll)) {
            gtk_widget_get_preferred_width(
                gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroll)), nullptr, &bar);
        }
    }
    // With fixed sizing the column keeps the width set below instead of following the length of
    // the file names.
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 365 - bar);
}

void CRouteSelectionPage::UpdateNextButton() {
    EnableControl(widget(), kIdNext, !SelectedNames(widget(), names_).empty());
}

void CRouteSelectionPage::OnNext() {
    const std::vector<std::string> chosen = SelectedNames(widget(), names_);
    // There is no level check as on the selection page, because the folder is fixed when the page
    // is constructed and the user picks only files.
    if (chosen.empty()) return;
    if (setSource_) setSource_(folder_, chosen);
    Post(kNextPageMessage);
}

void CRouteSelectionPage::OnBack() {
    // Clears names_ along with the rows, so the index match that SelectedNames relies on still
    // holds.
    names_.clear();
    FillList(widget(), names_);
    Post(kPreviousPageMessage);
}

}  // namespace vlnimport
