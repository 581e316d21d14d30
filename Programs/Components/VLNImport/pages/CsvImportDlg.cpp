/*
 * Runs a four-page wizard that takes bookmarks from a CSV file: store folder, file and options,
 * column assignment, result. OpenPages builds the pages around one shared engine. The folder page
 * gives that engine its destination, CImportDlg2 the path and options, and CImportDlg3 reads the
 * first record back from it when shown. Importing passes the column assignment through start_ to
 * the engine's Start, whose end message arrives at the message window of CImportDlg4. Pages change
 * by posting to the main dialog, and the destructor stops and joins the engine before it releases
 * the pages.
 */
#include "Programs/Components/VLNImport/pages/CsvImportDlg.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/chooser.h"
#include "platform/ui/msgbox.h"

namespace vlnimport {

namespace {

// These ids become widget names through NameControl, so an id must be unique within its page:
// FindControl stops at the first match.
constexpr int kIdImport = 1004;
constexpr int kIdSkipFirst = 1017;
constexpr int kIdPrecision = 1018;
constexpr int kIdClearAll = 1019;
constexpr int kIdSourceText = 1020;
constexpr int kIdDestinationText = 1021;
constexpr int kIdSourceList = 1022;
constexpr int kIdDestinationList = 1024;
constexpr int kIdAssign = 1036;
constexpr int kIdRelease = 1037;
constexpr int kIdErrors = 1039;

// Goes through UTF-16 because GTK wants UTF-8 text while the record's fields are kept as CP932
// bytes.
std::string FromCp932(std::string_view bytes) { return text::Utf16ToUtf8(text::FromCp932(bytes)); }

// A missing control counts as not checked.
bool Checked(GtkWidget* root, int id) {
    GtkWidget* w = FindControl(root, id);
    return w && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

// Makes a list whose store has two string columns whatever the number of titles. The n-th title
// shows store column n, so a list with one title leaves store column 1 unused.
GtkWidget* ListView(int id, std::initializer_list<std::pair<const char*, int>> columns) {
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* view = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), id);
    // The view holds its own reference, so dropping this one lets the store die with the view.
    g_object_unref(store);
    int index = 0;
    for (const auto& [title, width] : columns) {
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            title, gtk_cell_renderer_text_new(), "text", index++, nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, width);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    return view;
}

// Answers a borrowed pointer, or nullptr when the control does not exist, for instance before the
// page is built.
GtkListStore* StoreOf(GtkWidget* root, int id) {
    GtkWidget* view = FindControl(root, id);
    return view ? GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view))) : nullptr;
}

// The data is a heap PageClick owned by the signal connection, which frees it through
// FreePageClick.
void OnChanged(GtkTreeSelection*, gpointer data) { (*static_cast<PageClick*>(data))(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dialog 103
// ---------------------------------------------------------------------------------------------

void CImportDlg2::Build(GtkWidget* page) {
    PageLabel(page, kIdText,
              u"CSV（カンマ区切りテキスト）ファイルを Veloranet のブックマークとして取り込みます。");
    GtkWidget* label = PageLabel(page, kIdLabel, u"");
    // PageLabel sets plain text, in which the underscore would be shown. Setting the text again
    // with a mnemonic turns "_E" into an access key, which the label passes on to the entry.
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), "インポートするファイル名(_E)");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* edit = NameControl(gtk_entry_new(), kIdPathEdit);
    // The entry is read-only, so the text shown comes from OnBrowse and stays in step with path_.
    gtk_editable_set_editable(GTK_EDITABLE(edit), FALSE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), edit);
    gtk_box_pack_start(GTK_BOX(row), edit, TRUE, TRUE, 0);
    PageButton(row, kIdBrowse, "参照...", [this] { OnBrowse(); });
    gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
    GtkWidget* frame = gtk_frame_new("オプション");
    GtkWidget* options = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_container_set_border_width(GTK_CONTAINER(options), 6);
    gtk_box_pack_start(GTK_BOX(options),
                       NameControl(gtk_check_button_new_with_label("先頭行を取り込まない"), kIdSkipFirst),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(options),
        NameControl(gtk_check_button_new_with_label("緯度経度を1/256秒単位まで取込む"), kIdPrecision),
        FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), options);
    gtk_box_pack_start(GTK_BOX(page), frame, FALSE, FALSE, 0);
    // The forward button starts disabled; OnBrowse enables it once a file is chosen.
    AddWizardButtons(page, "次へ", [this] { OnNext(); });
}

void CImportDlg2::OnBrowse() {
    ui::FileChooser chooser;
    chooser.id = "csv-file";
    chooser.owner = ui::WindowRef(OwnerOf(widget()));
    chooser.mode = ui::FileChooser::Mode::kOpenFile;
    chooser.title = u"インポートするファイルの選択";
    chooser.filters = {{u"カンマ区切りテキスト(*.txt;*.csv)", "*.txt;*.csv"}};
    core::GetPersonalFolder(&chooser.initial_folder);
    std::vector<std::string> paths;
    // Cancelling the chooser keeps the earlier path, the entry text and the state of the forward
    // button.
    if (!ui::RunFileChooser(chooser, &paths)) return;
    path_ = paths.front();
    if (GtkWidget* edit = FindControl(widget(), kIdPathEdit)) {
        gtk_entry_set_text(GTK_ENTRY(edit), path_.c_str());
    }
    EnableControl(widget(), kIdNext, true);
}

// Hands the path and both options to the engine before posting the page change, because the next
// page reads the first record from the engine as soon as it is shown.
void CImportDlg2::OnNext() {
    if (path_.empty()) return;
    engine_->SetSource(path_, Checked(widget(), kIdSkipFirst), Checked(widget(), kIdPrecision));
    Post(kNextPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Dialog 104
// ---------------------------------------------------------------------------------------------

void CImportDlg3::Build(GtkWidget* page) {
    // The array starts zeroed, and 0 is a real column, so without this each kind would look
    // assigned to the first field.
    columns_.fill(-1);
    PageLabel(page, kIdText,
              u"左側のリストから項目（フィールド）を選択し、右側の適切な項目（フィールド）を選択して"
              u"割当てボタンを押してください。");
    GtkWidget* panes = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Builds one framed pane: a caption label above the scrolled list. OnShow fills in the caption
    // later through its id.
    auto group = [&](const char* title, int textId, GtkWidget* list) {
        GtkWidget* frame = gtk_frame_new(title);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_container_set_border_width(GTK_CONTAINER(box), 4);
        GtkWidget* text = PageLabel(box, textId, u"");
        // Cuts long text at its start so that its end stays readable. Ellipsizing needs a single
        // line, hence the wrapping set by PageLabel is switched off.
        gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_START);
        gtk_label_set_line_wrap(GTK_LABEL(text), FALSE);
        gtk_label_set_max_width_chars(GTK_LABEL(text), 20);
        gtk_box_pack_start(GTK_BOX(box), Scrolled(list), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(frame), box);
        return frame;
    };
    GtkWidget* source = ListView(kIdSourceList, {{"フィールド", 202}});
    GtkWidget* destination = ListView(kIdDestinationList, {{"フィールド", 120}, {"元のフィールド", 196}});
    // Both lists report to UpdateButtons, since assigning depends on the two selections together.
    // Each connection gets its own PageClick, because each one frees its data separately.
    for (GtkWidget* list : {source, destination}) {
        g_signal_connect_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), "changed",
                              G_CALLBACK(OnChanged), new PageClick([this] { UpdateButtons(); }),
                              FreePageClick, GConnectFlags(0));
    }
    gtk_box_pack_start(GTK_BOX(panes), group("インポート元：", kIdSourceText, source), TRUE, TRUE, 0);
    GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_valign(middle, GTK_ALIGN_CENTER);
    // Both buttons start disabled as nothing is selected yet; UpdateButtons enables them by id.
    gtk_widget_set_sensitive(PageButton(middle, kIdAssign, "割当て→", [this] { OnAssign(); }, false), FALSE);
    gtk_widget_set_sensitive(PageButton(middle, kIdRelease, "←解除", [this] { OnRelease(); }, false), FALSE);
    PageButton(middle, kIdClearAll, "すべてクリア", [this] { OnClearAll(); }, false);
    gtk_box_pack_start(GTK_BOX(panes), middle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(panes), group("インポート先：", kIdDestinationText, destination), TRUE,
                       TRUE, 0);
    gtk_box_pack_start(GTK_BOX(page), panes, TRUE, TRUE, 0);
    PageLabel(page, 0, u"※コメント欄は住所やメモなどの情報を取込むと便利です。");
    // The forward button takes kIdImport in place of the default id, and that is the id
    // UpdateButtons looks up. OnBack replaces the default back action because this page has state
    // to clear.
    AddWizardButtons(page, "インポート", [this] { OnImport(); }, [this] { OnBack(); }, kIdImport);
}

// Starts afresh each time the page is shown, because the user may have gone back and picked
// another file. It asks the engine for the first record, splits it into fields_ and fills both
// lists.
void CImportDlg3::OnShow() {
    // Old assignments go first: they are indexes into fields_, which is about to be replaced, and
    // clearing a list can trigger UpdateButtons, which reads them.
    columns_.fill(-1);
    fields_.clear();
    if (GtkListStore* s = StoreOf(widget(), kIdSourceList)) gtk_list_store_clear(s);
    std::string destination;
    std::string source;
    std::string record;
    const int32_t read = engine_->ReadFirstRecord(&destination, &source, &record);
    if (read != kFirstRecordOk) {
        ui::MessageBox(ui::WindowRef(OwnerOf(widget())),
                       read == kFirstRecordNoFile ? kOpenFailed : kFormatError, kImportCaption,
                       ui::MB_OK | ui::MB_ICONERROR);
        // Without a first record there is nothing to assign, so the user returns to the file page
        // after the message. Leaving here keeps the source list empty.
        Post(kPreviousPageMessage);
        return;
    }
    SetControlText(widget(), kIdSourceText, text::Utf8ToUtf16(source));
    SetControlText(widget(), kIdDestinationText, text::Utf8ToUtf16(destination));
    std::string_view rest = record;
    // NextField moves rest past the field it answers, and the loop ends when rest is empty. A
    // field's position in fields_ is its column number, counted from 0, and also its row in the
    // source list.
    while (!rest.empty()) {
        std::string field;
        NextField(&rest, &field);
        fields_.push_back(FromCp932(field));
    }
    if (GtkListStore* s = StoreOf(widget(), kIdSourceList)) {
        for (const std::string& f : fields_) {
            GtkTreeIter iter;
            gtk_list_store_append(s, &iter);
            gtk_list_store_set(s, &iter, 0, f.c_str(), -1);
        }
    }
    FillDestinationRows();
    UpdateButtons();
}

// Rebuilds the list with one row per kind, in order, so that a row number can index columns_
// directly. OnAssign, OnRelease and UpdateButtons rely on this.
void CImportDlg3::FillDestinationRows() {
    GtkListStore* s = StoreOf(widget(), kIdDestinationList);
    if (!s) return;
    gtk_list_store_clear(s);
    for (int kind = 0; kind < kCsvFieldKinds; ++kind) {
        GtkTreeIter iter;
        gtk_list_store_append(s, &iter);
        const std::string label = text::Utf16ToUtf8(kRowTexts[kind]);
        const int column = columns_[kind];
        // With three fields, column 1 shows fields_[1], while -1 or 3 shows an empty cell.
        const std::string shown =
            column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[column] : "";
        gtk_list_store_set(s, &iter, 0, label.c_str(), 1, shown.c_str(), -1);
    }
}

// Answers the zero-based row, or -1 when the list is missing or nothing is selected.
int CImportDlg3::SelectedRow(int list) const {
    GtkWidget* view = FindControl(widget(), list);
    if (!view) return -1;
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &model,
                                         &iter)) {
        return -1;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // The list is flat, so the first index of the path is the row. The indices belong to the path
    // and must be read before it is freed.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

// Derives the state of the three buttons from the selections and columns_. It runs on selection
// changes and must also be called after columns_ changes, which sends no signal by itself.
void CImportDlg3::UpdateButtons() {
    const int source = SelectedRow(kIdSourceList);
    const int destination = SelectedRow(kIdDestinationList);
    EnableControl(widget(), kIdAssign, source >= 0 && destination >= 0);
    // The test for a selected row comes first, as -1 must not be used as an index.
    EnableControl(widget(), kIdRelease, destination >= 0 && columns_[destination] >= 0);
    // Kind 0 is the one assignment an import cannot do without; OnImport checks the same
    // condition.
    EnableControl(widget(), kIdImport, columns_[0] >= 0 && !IsStarted());
}

// Keeps the destination row selected across a refill.
static void SelectRow(GtkWidget* root, int list, int row) {
    GtkWidget* view = FindControl(root, list);
    if (!view || row < 0) return;
    // The -1 ends the variable argument list and is not an index.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
    gtk_tree_path_free(path);
}

// Both rows are read before the refill, which clears the destination list and its selection.
void CImportDlg3::OnAssign() {
    const int source = SelectedRow(kIdSourceList);
    const int destination = SelectedRow(kIdDestinationList);
    if (source < 0 || destination < 0) return;
    // One column serves one kind at most.
    for (int32_t& column : columns_) {
        // With kind 0 on column 2, assigning column 2 to kind 1 first sets columns_[0] to -1 and
        // then columns_[1] to 2. Kind 0 is now empty, so UpdateButtons disables importing. A
        // column the target kind held before is simply overwritten.
        if (column == source) column = -1;
    }
    columns_[destination] = source;
    FillDestinationRows();
    SelectRow(widget(), kIdDestinationList, destination);
    UpdateButtons();
}

// Releasing a row that has no column changes nothing, since its entry is already -1.
void CImportDlg3::OnRelease() {
    const int destination = SelectedRow(kIdDestinationList);
    if (destination < 0) return;
    columns_[destination] = -1;
    FillDestinationRows();
    SelectRow(widget(), kIdDestinationList, destination);
    UpdateButtons();
}

// The destination row is not selected again, so assigning and releasing stay disabled until the
// user picks one.
void CImportDlg3::OnClearAll() {
    columns_.fill(-1);
    FillDestinationRows();
    UpdateButtons();
}

// Drops the assignments and both lists before leaving. Coming back runs OnShow, which reads the
// record again.
void CImportDlg3::OnBack() {
    columns_.fill(-1);
    fields_.clear();
    if (GtkListStore* s = StoreOf(widget(), kIdSourceList)) gtk_list_store_clear(s);
    if (GtkListStore* s = StoreOf(widget(), kIdDestinationList)) gtk_list_store_clear(s);
    EnableControl(widget(), kIdImport, false);
    Post(kPreviousPageMessage);
}

// Starts the import at most once while IsStarted holds, even if it is called again before the page
// changes.
void CImportDlg3::OnImport() {
    if (columns_[0] < 0 || IsStarted()) return;
    ColumnAssignment assignment = EmptyAssignment();
    for (int kind = 0; kind < kCsvFieldKinds; ++kind) {
        // Kinds without a column are passed on too, with -1. Each entry carries its kind because
        // the position no longer tells it after sorting.
        assignment[kind] = {static_cast<CsvFieldKind>(kind), columns_[kind]};
    }
    // The end goes to the result page's window, which the function hands over.
    if (start_) start_(SortedByColumn(assignment));
    // CCsvImportFunction::IsBusy reads this mark, so from here the function counts as busy until
    // the result page has finished.
    MarkStarted();
    EnableControl(widget(), kIdImport, false);
    Post(kNextPageMessage);
}

// ---------------------------------------------------------------------------------------------
// Dialog 105
// ---------------------------------------------------------------------------------------------

CImportDlg4::CImportDlg4(CImport* engine) : engine_(engine) {
    // The window is made in the constructor, before any widget exists, so that OpenPages can take
    // its id and name it as the receiver of the end message.
    window_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t, intptr_t lparam) -> intptr_t {
            if (msg != kCsvEndMessage) return 0;
            // The payload is used only if the cast answers a pointer. A cancelled run and a
            // completed one arrive through the same message.
            if (const auto* end = loop::PayloadCast<CsvImportEndMessage>(lparam)) {
                if (end->end.cancelled) {
                    ShowCancelled();
                } else {
                    ShowEnd(end->end);
                }
            }
            return 0;
        });
}

CImportDlg4::~CImportDlg4() {
    // The message window goes first, so no end message can reach the handler while the widgets are
    // being destroyed. DestroyWidget clears the pointer, so the base destructor's own call then
    // does nothing.
    window_.reset();
    DestroyWidget();
}

void CImportDlg4::Build(GtkWidget* page) {
    PageLabel(page, kIdResult1, u"インポートを実行しています。");
    PageLabel(page, kIdResult2, u"この操作には数分かかる場合があります。");
    PageLabel(page, kIdResult3, u"途中でキャンセルした場合は、処理が中断されます。");
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* list = NameControl(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store)), kIdErrors);
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, "",
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    GtkWidget* scroll = Scrolled(list);
    // The frame's name differs from the plain number, so FindControl with kIdErrors passes over it
    // and reaches the list inside.
    gtk_widget_set_name(scroll, "1039-frame");
    // Keeps the empty error list out of the gtk_widget_show_all call in CWizardPage::Create.
    // ShowEnd lifts this when there are errors.
    gtk_widget_set_no_show_all(scroll, TRUE);
    gtk_box_pack_start(GTK_BOX(page), scroll, TRUE, TRUE, 0);
    GtkWidget* buttons = ButtonRow(page);
    PageButton(buttons, kIdCancel, "キャンセル", [this] { OnCancelButton(); });
    gtk_widget_set_sensitive(PageButton(buttons, kIdMenu, "メニューに戻る", [this] { Post(kMenuMessage); }),
                             FALSE);
}

// Turns the progress page into the result page after a run that was not cancelled. Setting
// finished_ ends IsBusy and makes the cancel button close at once instead of asking the engine to
// stop.
void CImportDlg4::ShowEnd(const CsvImportEnd& end) {
    GtkWidget* page = widget();
    SetControlText(page, kIdResult1, kImportDone);
    SetControlText(page, kIdResult2, u"");
    SetControlText(page, kIdResult3, u"");
    EnableControl(page, kIdMenu, true);
    finished_ = true;
    // Without errors the list stays hidden.
    if (end.errors.empty()) return;
    GtkWidget* list = FindControl(page, kIdErrors);
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    for (const std::u16string& line : end.errors) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, text::Utf16ToUtf8(line).c_str(), -1);
    }
    // gtk_widget_show_all skips a widget with this flag, so it must be cleared first. The list's
    // parent is the scrolled window itself, because a tree view scrolls natively and gets no
    // viewport in between.
    gtk_widget_set_no_show_all(gtk_widget_get_parent(list), FALSE);
    gtk_widget_show_all(gtk_widget_get_parent(list));
}

// Finishes a cancelled run and then posts the cancel command by itself, so the user need not press
// the button a second time.
void CImportDlg4::ShowCancelled() {
    GtkWidget* page = widget();
    SetControlText(page, kIdResult1, kImportCancelled);
    SetControlText(page, kIdResult2, u"");
    SetControlText(page, kIdResult3, u"");
    cancelRequested_ = false;
    // Set before the command is posted, so IsBusy already answers false when the main dialog
    // handles it.
    finished_ = true;
    EnableControl(page, kIdMenu, true);
    EnableControl(page, static_cast<int>(kIdCancel), true);
    Post(kCommandMessage, kIdCancel);
}

// Asks the engine to stop, once per run however often it is called, and disables the button. The
// page is not finished yet: that happens when the end message arrives.
void CImportDlg4::RequestCancel() {
    if (!cancelRequested_) {
        cancelRequested_ = true;
        engine_->Cancel();
    }
    EnableControl(widget(), static_cast<int>(kIdCancel), false);
}

// While the import runs, the button only requests a stop; after the end it sends the cancel
// command to the main dialog.
void CImportDlg4::OnCancelButton() {
    if (finished_) {
        Post(kCommandMessage, kIdCancel);
    } else {
        RequestCancel();
    }
}

// ---------------------------------------------------------------------------------------------
// The function
// ---------------------------------------------------------------------------------------------

CCsvImportFunction::~CCsvImportFunction() {
    // The engine is stopped and joined first, as the pages hold pointers to it and its end is
    // posted to a page's window.
    Shutdown();
    ClosePages();
}

// Replaces any earlier pages and resets the engine, so a new run starts without the last one's
// state.
void CCsvImportFunction::OpenPages() {
    ClosePages();
    engine_.Reset();
    std::string root;
    core::GetRegistPointFolder(&root, true);
    dlg1_ = std::make_unique<CStoreFolderPage>(
        root, u"ブックマーク", CSelectionPage::kBookmarkLevelWarning,
        [this](const std::string& r, const std::string& f) { return engine_.GetFolderLevel(r, f); },
        [this](const std::string& folder) { engine_.SetDestination(folder); });
    dlg2_ = std::make_unique<CImportDlg2>(&engine_);
    dlg4_ = std::make_unique<CImportDlg4>(&engine_);
    dlg3_ = std::make_unique<CImportDlg3>(&engine_);
    // The id is copied into the closure, so starting the import does not have to go through dlg4_.
    const loop::WindowId end = dlg4_->window();
    dlg3_->SetStart([this, end](const ColumnAssignment& assignment) {
        engine_.Start(assignment, PostEndTo(end, kCsvEndMessage));
    });
}

// Answers the pages in wizard order. The pointers are borrowed and end with ClosePages; after that
// the list is empty.
std::vector<CWizardPage*> CCsvImportFunction::PageList() {
    std::vector<CWizardPage*> pages;
    for (CWizardPage* p : std::initializer_list<CWizardPage*>{dlg1_.get(), dlg2_.get(), dlg3_.get(), dlg4_.get()}) {
        if (p) pages.push_back(p);
    }
    return pages;
}

void CCsvImportFunction::ClosePages() {
    dlg4_.reset();
    dlg3_.reset();
    dlg2_.reset();
    dlg1_.reset();
}

// True from the start of an import until its end message has been handled; false when no pages are
// open.
bool CCsvImportFunction::IsBusy() {
    return dlg3_ && dlg4_ && dlg3_->IsStarted() && !dlg4_->IsFinished();
}

// Goes through the result page rather than straight to the engine, so the cancel button is
// disabled as well and a repeated request is ignored.
void CCsvImportFunction::CancelRunning() {
    if (dlg4_) dlg4_->RequestCancel();
}

// Cancelling comes before joining; the other way round, the wait would last for the whole import.
void CCsvImportFunction::Shutdown() {
    engine_.Cancel();
    engine_.Join();
}

}  // namespace vlnimport
