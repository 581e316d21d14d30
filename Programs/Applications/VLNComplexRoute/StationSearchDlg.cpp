/*
 * Runs the modal GTK progress and selection dialogs for script pages without making Show wait.
 * Show closes the previous run, records the texts or stations and queues an idle source; that
 * source later builds the dialog, runs it and passes the result to Finish. Finish or a signal
 * handler turns the answer into a call of the page's OnOK or OnCancel. The dialog object and its
 * idle callback share a Run record, through which Close can drop a waiting start, or end an open
 * dialog and keep Finish from being called. The station list must be loaded before its dialog is
 * scheduled, because Build reads the rows later.
 */
#include "Programs/Applications/VLNComplexRoute/StationSearchDlg.h"

#include <gtk/gtk.h>

#include <string>
#include <memory>
#include <utility>

#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "core/EnableAppWindows.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlncomproute {

std::u16string StationProgressCaption(bool goal, bool keyword) {
    return std::u16string(goal ? u"目的地" : u"出発地") + (keyword ? u"駅検索" : u"周辺検索");
}

// The verb changes with keyword but the object does not: (true, true) gives "目的地の最寄駅をキーワード検索中です。".
std::u16string StationProgressMessage(bool goal, bool keyword) {
    return std::u16string(goal ? u"目的地の最寄駅を" : u"出発地の最寄駅を") +
           (keyword ? u"キーワード検索中です。" : u"周辺検索中です。");
}

// A keyword search lists candidates and a position search lists the nearest stations, so (true,
// false) gives "目的地の最寄駅一覧".
std::u16string StationSelectCaption(bool goal, bool keyword) {
    return std::u16string(goal ? u"目的地の" : u"出発地の") + (keyword ? u"候補駅一覧" : u"最寄駅一覧");
}

// --- the list -----------------------------------------------------------------------------

void CStationSelectModel::Clear() {
    // The three members change together: stations_ and rows_ keep equal length, and selected_ is
    // -1 or an index into both.
    stations_.clear();
    rows_.clear();
    selected_ = -1;
}

// Loading is all or nothing: one item that is not an object, or lacks a readable name or position,
// empties the list again. A Count of 0 succeeds with no rows, while a null result or a negative
// Count fails. The previous list and selection are gone in each case.
bool CStationSelectModel::Load(IDispatch* result) {
    Clear();
    int32_t count = 0;
    if (!result || FAILED(com::DispPtr(result).GetI4(u"Count", &count)) || count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        com::Variant index(i), item;
        if (FAILED(com::DispPtr(result).Invoke1(u"Item", &index, &item)) || item.vt != VT_DISPATCH ||
            !item.pdispVal) {
            Clear();
            return false;
        }
        Station s;
        s.item = com::DispPtr(item.pdispVal);
        if (FAILED(s.item.GetStr(u"Name", &s.name)) || FAILED(s.item.GetI4(u"Longitude", &s.longitude)) ||
            FAILED(s.item.GetI4(u"Latitude", &s.latitude))) {
            Clear();
            return false;
        }
        std::u16string row = s.name;
        com::Variant distance;
        // Distance is optional. A failed read, an empty or null value and an empty string all
        // leave the row as the bare name instead of adding a distance of 0.
        if (SUCCEEDED(s.item.GetPropertyByName(u"Distance", &distance)) && distance.vt != VT_EMPTY &&
            distance.vt != VT_NULL && !(distance.vt == VT_BSTR && com::ToStr(distance).empty())) {
            row += text::Utf8ToUtf16(" ( " + std::to_string(com::ToI4(distance)) + " m )");
        }
        stations_.push_back(std::move(s));
        rows_.push_back(std::move(row));
    }
    return true;
}

bool CStationSelectModel::Select(int i, IDispatch* frame) {
    if (i < 0 || static_cast<size_t>(i) >= stations_.size()) return false;
    // The selection is recorded before the map call and does not depend on it: without a frame, or
    // when SetActiveSpot fails, the row still counts as selected.
    selected_ = i;
    const Station& s = stations_[static_cast<size_t>(i)];
    if (frame) {
        // IDispatch takes arguments in reverse order, so the name, which is the fourth parameter,
        // stands first in the array and the empty first parameter stands last.
        com::Variant args[4] = {com::Variant(std::u16string_view(s.name)), com::Variant(s.latitude),
                                com::Variant(s.longitude), com::Variant(u"")};  // last first
        com::DispPtr(frame).InvokeN(u"SetActiveSpot", args, 4);
    }
    return true;
}

// The pointer is borrowed from the list without an added reference, so it is good only until the
// next Clear or Load unless the caller takes its own.
IDispatch* CStationSelectModel::SelectedItem() const {
    return selected_ < 0 ? nullptr : stations_[static_cast<size_t>(selected_)].item.Get();
}

// --- the run of a dialog ------------------------------------------------------------------

struct CStationDlgBase::Run {
    // A plain pointer, usable in StartRun because Pending holds a reference on the script object
    // until the idle source is destroyed.
    CStationDlgBase* owner = nullptr;
    const char* id = "";
    // The idle source id while the start is still waiting, otherwise 0. Close relies on this so
    // that it does not remove a source that is already running.
    guint source = 0;
    bool started = false;
    // Set by Close. StartRun tests it before building the dialog and again after the modal loop,
    // since a page can call Hide while that loop runs.
    bool closed = false;
    GtkWidget* dialog = nullptr;
    GtkWidget* ok = nullptr;  // the selection dialog's "設定"
    std::unique_ptr<core::CEnableAppWindows2> lock;
};

namespace {

// What the idle source holds: the run and a reference on the script object.
struct Pending {
    std::shared_ptr<CStationDlgBase::Run> run;
    IDispatch* self;
    ~Pending() { self->Release(); }
};

// GLib calls this when the source is destroyed, whether StartRun returned or Close removed it, so
// the reference from Schedule is released once on either path.
void DropPending(gpointer data) { delete static_cast<Pending*>(data); }

}  // namespace

// The derived part is already destroyed here, so Close must not call the virtual functions. A
// waiting or running dialog holds a reference on the object, so the destructor normally meets a
// finished run or none.
CStationDlgBase::~CStationDlgBase() { Close(); }

// Replaces run_ without ending the old run, so callers must call Close first. The reference taken
// here keeps the dialog object alive even if the page drops its own before the idle source runs.
void CStationDlgBase::Schedule(const char* id) {
    IDispatch* self = Script();
    run_ = std::make_shared<Run>();
    run_->owner = this;
    run_->id = id;
    self->AddRef();
    auto* pending = new Pending{run_, self};
    run_->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reinterpret_cast<GSourceFunc>(&StartRun),
                                   pending, &DropPending);
}

int CStationDlgBase::StartRun(void* data) {
    // A copy of the shared pointer, because Close may move run_ away during the modal loop while
    // the code below still needs the record.
    std::shared_ptr<Run> run = static_cast<Pending*>(data)->run;
    run->source = 0;
    run->started = true;
    if (run->closed) return G_SOURCE_REMOVE;
    CStationDlgBase* owner = run->owner;
    ui::ModalDialog dialog;
    dialog.id = run->id;
    dialog.build = [run, owner]() -> GtkWidget* {
        // The lock is taken before the dialog exists, so the dialog has to be handed to it
        // afterwards with SetDialog. Without a display there is no lock.
        if (ui::HasDisplay()) run->lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
        GtkWidget* d = owner->Build(run.get());
        run->dialog = d;
        if (run->lock && d) run->lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    // Clears the widget pointer once the dialog is over, so that a later Close does not send a
    // response to it.
    dialog.finish = [run](GtkWidget*, int) { run->dialog = nullptr; };
    const int result = ui::RunModalDialog(dialog);
    run->dialog = nullptr;
    // A run ended by Close reports nothing: hiding a dialog from script must not look like a press
    // of its buttons.
    if (!run->closed) owner->Finish(run.get(), result);
    return G_SOURCE_REMOVE;
}

void CStationDlgBase::Close() {
    if (!run_) return;
    // Moving run_ out first makes a nested Close return at once. It also keeps the record alive if
    // g_source_remove releases the last reference on this object; from there on the function
    // touches only the local run.
    std::shared_ptr<Run> run = std::move(run_);
    run->closed = true;
    if (run->source) {
        const guint source = run->source;
        run->source = 0;
        g_source_remove(source);
    }
    if (run->dialog) {
        GtkWidget* d = run->dialog;
        // Hidden first so that it vanishes at once; the response then ends the modal loop. IDOK is
        // used because OnProgressResponse lets it through, whereas IDCANCEL would be stopped and
        // reported to the page.
        gtk_widget_hide(d);
        gtk_dialog_response(GTK_DIALOG(d), ui::IDOK);
    }
    run->lock.reset();
}

void CStationDlgBase::PressCancel() {
    if (!onCancel_) return;
    ScriptHold hold(Script());
    // The call goes through a local copy, so a handler that assigns OnCancel anew does not change
    // the pointer in use.
    com::DispPtr target = onCancel_;
    target.Invoke0(DISPID_VALUE);
}

HRESULT CStationDlgBase::HideFromScript() {
    Hide();
    return S_OK;
}

HRESULT CStationDlgBase::PutCancelFunction(DISPPARAMS* p) {
    // std::addressof yields the address of the member itself even if its pointer class overloads
    // operator&.
    return PutScriptFunction(p, std::addressof(onCancel_));
}

namespace {

GtkWidget* NewDialog(const std::u16string& caption) {
    GtkWidget* d = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d), text::Utf16ToUtf8(caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), 10);
    return d;
}

}  // namespace

// --- the progress dialog ------------------------------------------------------------------

com::Ptr<CProgressDlg> CProgressDlg::Make() { return com::Make<CProgressDlg>(); }

const core::DispatchEntry<CProgressDlg>* CProgressDlg::GetDispatchEntries() {
    using C = CProgressDlg;
    // The script ids follow the row order, starting at 1000, so inserting or moving a row changes
    // the ids of those after it. The kDispatchEnd row closes the table.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptShow, nullptr, core::kDispatchMethod, u"Show", 0},
        {&C::ScriptHide, nullptr, core::kDispatchMethod, u"Hide", 0},
        {nullptr, &C::PutOnCancel, core::kDispatchProperty, u"OnCancel", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

// Close comes first because Schedule overwrites run_. The texts are stored as members since Build
// reads them later, after this call has returned.
void CProgressDlg::Show(bool goal, bool keyword) {
    Close();
    caption_ = StationProgressCaption(goal, keyword);
    message_ = StationProgressMessage(goal, keyword);
    Schedule(kStationProgressDialogId);
}

namespace {

// Connected in Build, so it runs before handlers connected later, and stopping the emission keeps
// a Cancel press from reaching them and ending the modal loop.
void OnProgressResponse(GtkDialog* dialog, gint response, gpointer data) {
    if (response == ui::IDOK) return;  // Hide ends the dialog
    // Cancel (or closing the window) tells the page; the dialog stays until Hide.
    g_signal_stop_emission_by_name(dialog, "response");
    static_cast<CProgressDlg*>(data)->PressCancel();
}

}  // namespace

GtkWidget* CProgressDlg::Build(Run*) {
    GtkWidget* d = NewDialog(caption_);
    gtk_window_set_deletable(GTK_WINDOW(d), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(d), 260, -1);
    GtkWidget* label = gtk_label_new(text::Utf16ToUtf8(message_).c_str());
    gtk_widget_set_name(label, "202");
    gtk_widget_set_margin_bottom(label, 8);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), label, TRUE, TRUE, 0);
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
    gtk_widget_set_name(cancel, "2");
    g_signal_connect(d, "response", G_CALLBACK(OnProgressResponse), this);
    // gtk_dialog_add_button shows its own button, but a packed label stays invisible until it is
    // shown.
    gtk_widget_show(label);
    return d;
}

void CProgressDlg::Finish(Run*, int result) {
    // Without a display the run has answered at once: Cancel is the only button it can press.
    if (result == ui::IDCANCEL) PressCancel();
}

HRESULT CProgressDlg::ScriptShow(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    Show(a.Bool(0), a.Bool(1));
    return S_OK;
}


// --- the selection dialog -----------------------------------------------------------------

com::Ptr<CSelectDlg> CSelectDlg::Make() { return com::Make<CSelectDlg>(); }

const core::DispatchEntry<CSelectDlg>* CSelectDlg::GetDispatchEntries() {
    using C = CSelectDlg;
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptShow, nullptr, core::kDispatchMethod, u"Show", 0},
        {&C::ScriptHide, nullptr, core::kDispatchMethod, u"Hide", 0},
        {nullptr, &C::PutOnOK, core::kDispatchProperty, u"OnOK", 0},
        {nullptr, &C::PutOnCancel, core::kDispatchProperty, u"OnCancel", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

bool CSelectDlg::Show(bool goal, bool keyword, IDispatch* result, int32_t left, int32_t top) {
    Close();
    // The load follows Close, because the rows of an open dialog are indices into this same model.
    // If it fails, the old dialog is already gone and the list is empty.
    if (!model_.Load(result)) return false;
    caption_ = StationSelectCaption(goal, keyword);
    // Only stored here; Build applies it later. A page at (100, 50) puts the dialog's corner at
    // (112, 162).
    left_ = left;
    top_ = top;
    Schedule(kStationSelectDialogId);
    return true;
}

bool CSelectDlg::SelectRow(int i) { return model_.Select(i, frame_.Get()); }

// Does nothing unless a row is selected and OnOK is set, so "設定" without a selection makes no
// call.
void CSelectDlg::Choose() {
    IDispatch* item = model_.SelectedItem();
    if (!item || !onOK_) return;
    ScriptHold hold(this);
    com::DispPtr target = onOK_;
    com::Variant arg(item);
    target.Invoke1(DISPID_VALUE, &arg);
}

namespace {

struct SelectWidgets {
    CSelectDlg* dlg;
    CStationDlgBase::Run* run;
};

}  // namespace

GtkWidget* CSelectDlg::Build(Run* run) {
    GtkWidget* d = NewDialog(caption_);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    GtkWidget* text = gtk_label_new("使用する駅を以下の近い順に並んだリストから指定してください。");
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 24);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_box_pack_start(GTK_BOX(area), text, FALSE, FALSE, 0);

    GtkWidget* list = gtk_list_box_new();
    gtk_widget_set_name(list, "204");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
    // A single click only selects, which shows the station on the map; choosing it takes a
    // double-click or the button.
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
    for (const std::u16string& row : model_.Rows()) {
        GtkWidget* label = gtk_label_new(text::Utf16ToUtf8(row).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_widget_set_margin_start(label, 4);
        // Appends in model order and the list is not sorted, so a row's index in the widget is
        // also its index in the model.
        gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
    }
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    gtk_widget_set_size_request(scroll, 240, 160);
    gtk_widget_set_margin_top(scroll, 8);
    gtk_container_add(GTK_CONTAINER(scroll), list);
    gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);

    run->ok = gtk_dialog_add_button(GTK_DIALOG(d), "設定", ui::IDOK);
    gtk_widget_set_name(run->ok, "1");
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", ui::IDCANCEL);
    gtk_widget_set_name(cancel, "2");
    // Enabled by the first successful selection in the handler below, which keeps the button in
    // step with the model's CanChoose.
    gtk_widget_set_sensitive(run->ok, FALSE);

    auto* widgets = new SelectWidgets{this, run};
    // The handlers' context belongs to the dialog widget and is deleted with it, so the handlers
    // can use it as long as the list exists.
    g_object_set_data_full(G_OBJECT(d), "vln-select", widgets,
                           [](gpointer p) { delete static_cast<SelectWidgets*>(p); });
    g_signal_connect(list, "row-selected",
                     G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer p) {
                         auto* w = static_cast<SelectWidgets*>(p);
                         // GTK also sends this signal with a null row when the selection is
                         // cleared; the model then keeps its last station.
                         if (!row || !w->dlg->SelectRow(gtk_list_box_row_get_index(row))) return;
                         if (w->run->ok) gtk_widget_set_sensitive(w->run->ok, TRUE);
                     }),
                     widgets);
    g_signal_connect(list, "row-activated",
                     G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer p) {
                         auto* w = static_cast<SelectWidgets*>(p);
                         // Ends the dialog with the row encoded in the response: a double-click on
                         // row 2 answers 102, and Finish subtracts 100 to get 2 again. The offset
                         // keeps row 1 or 2 from being taken for a button.
                         if (w->run->dialog)
                             gtk_dialog_response(GTK_DIALOG(w->run->dialog),
                                                 kStationRowBase + gtk_list_box_row_get_index(row));
                     }),
                     widgets);
    gtk_widget_show_all(area);
    // The list would select its first row when it took the focus at the start: nothing is
    // selected (nor shown on the map) until the user picks a station.
    gtk_window_set_focus(GTK_WINDOW(d), cancel);
    // Centred first, then its corner at the page's position.
    gtk_window_move(GTK_WINDOW(d), left_ + 12, top_ + 112);
    return d;
}

void CSelectDlg::Finish(Run* run, int result) {
    run->ok = nullptr;
    if (result >= kStationRowBase) {
        // Selects again before choosing, because a headless answer arrives without a prior
        // row-selected signal. With a display this repeats SetActiveSpot for the same station. An
        // index outside the list chooses nothing.
        if (SelectRow(result - kStationRowBase)) Choose();
    } else if (result == ui::IDOK) {
        Choose();
    } else if (result == ui::IDCANCEL) {
        PressCancel();
    }
}

HRESULT CSelectDlg::ScriptShow(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!a.Has(3)) return DISP_E_BADPARAMCOUNT;
    // An unreadable result becomes E_INVALIDARG, with the earlier dialog already closed.
    if (!Show(a.Bool(0), a.Bool(1), a.Obj(2).Get(), a.Long(3), a.Long(4))) return E_INVALIDARG;
    return S_OK;
}

HRESULT CSelectDlg::PutOnOK(DISPPARAMS* p, VARIANT*) { return PutScriptFunction(p, std::addressof(onOK_)); }

// --- the dialogs object -------------------------------------------------------------------

com::Ptr<CStationSearchUI> CStationSearchUI::Make(IDispatch* frame) {
    com::Ptr<CStationSearchUI> ui = com::Make<CStationSearchUI>();
    if (!ui) return ui;
    ui->progress_ = CProgressDlg::Make();
    ui->select_ = CSelectDlg::Make();
    // Both dialogs or nothing: if either cannot be made, returning null releases the half-built
    // object.
    if (!ui->progress_ || !ui->select_) return nullptr;
    ui->progress_->SetFrame(frame);
    ui->select_->SetFrame(frame);
    return ui;
}

const core::DispatchEntry<CStationSearchUI>* CStationSearchUI::GetDispatchEntries() {
    using C = CStationSearchUI;
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetProgressDlg, nullptr, core::kDispatchProperty, u"ProgressDlg", 0},
        {&C::GetSelectDlg, nullptr, core::kDispatchProperty, u"SelectDlg", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

// The null checks cover an object whose dialogs were not set, since Make fills them in after
// construction.
void CStationSearchUI::HideAll() {
    if (progress_) progress_->Hide();
    if (select_) select_->Hide();
}

HRESULT CStationSearchUI::GetProgressDlg(DISPPARAMS*, VARIANT* r) {
    // A caller that passes no result slot gets S_OK and nothing is written.
    return r ? core::SetResultDispatch(r, progress_.Get()) : S_OK;
}

HRESULT CStationSearchUI::GetSelectDlg(DISPPARAMS*, VARIANT* r) {
    return r ? core::SetResultDispatch(r, select_.Get()) : S_OK;
}

}  // namespace vlncomproute
