/*
 * Handles the map's cache events for the frame: it shows the messages and runs the two long
 * operations, conversion of an old cache layout and reduction of the cache. Both follow one path:
 * lock ExecPlugin on the frame, create the dialog, then start the work by a late-bound call on the
 * frame's Map object. Progress events carry a pressed cancel button back through the continue
 * flag, and the completion unlocks ExecPlugin and closes the dialog. A non-null conv_ or reduce_
 * marks a running operation, so lock and unlock stay paired. The cache check and the conversion
 * also drive the start-up chain by running its next task when they are done.
 */
#include "Programs/Applications/VLNMain/cachedlg/MapCacheDialogs.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/winlock/winlock.h"

namespace vlnmain {
namespace {

constexpr uint32_t kExclamationOk = ui::MB_ICONEXCLAMATION | ui::MB_OK;
constexpr uint32_t kExclamationYesNo = ui::MB_ICONEXCLAMATION | ui::MB_YESNO;

// State bits of the cache check.
constexpr int32_t kStateOldLayout = 1;    // files of the previous layout are there
constexpr int32_t kStateOldInvalid = 2;   // ... and they cannot be used
constexpr int32_t kStateNewInvalidA = 4;  // the current layout's files cannot be used
// Acts only together with kStateNewInvalidA: a state of 12 deletes the current layout's files,
// while 4 or 8 alone changes nothing.
constexpr int32_t kStateNewInvalidB = 8;
constexpr int32_t kStateNoSpace = 16;  // no room to convert

// Digits and the minus sign are ASCII, so widening each char to char16_t gives correct UTF-16.
std::u16string Decimal(int32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// GDK returns null when no display was opened, as in a headless run.
bool HaveDisplay() { return gdk_display_get_default() != nullptr; }

// A modeless dialog window under the lock's window: no system menu of its own, closing it
// does what its cancel button does.
GtkWidget* NewDialogWindow(const char16_t* caption, winlock::AppWindowLock* lock) {
    // A plain top-level window, not a GtkDialog run in a nested loop: the caller adds its content
    // and shows it, and control returns to the main loop while the map works.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), text::Utf16ToUtf8(caption).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    lock->SetDialog(GTK_WINDOW(window));
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    return window;
}

}  // namespace

// The status appears in brackets, so -5 reads as [-5].
std::u16string LogoTableMessage(int32_t status) {
    return u"ロゴマークテーブルの取得に失敗しました。[" + Decimal(status) +
           u"]\n一度オフラインにしてからオンラインにすると再取得されます。";
}

// ---------------------------------------------------------------------------------------------
// The reduction dialog
// ---------------------------------------------------------------------------------------------
CCacheReduceDlg::CCacheReduceDlg() = default;
// The signal handlers hold a raw pointer to this object, so the window must be gone before the
// object is.
CCacheReduceDlg::~CCacheReduceDlg() { Destroy(); }

void CCacheReduceDlg::Create() {
    // Without a display there is no window to show and none to lock.
    if (lock_ || !HaveDisplay()) return;
    // Locks the application's windows (the main window first) before the dialog exists.
    lock_ = std::make_unique<winlock::AppWindowLock>(nullptr);
    window_ = NewDialogWindow(kReduceCaption, lock_.get());
    // Takes a reference of our own, so window_ stays a valid object until Destroy gives the
    // reference back.
    g_object_ref_sink(window_);
    GtkWidget* button = gtk_button_new_with_label(text::Utf16ToUtf8(kCancelLabel).c_str());
    gtk_container_add(GTK_CONTAINER(window_), button);
    g_signal_connect_swapped(button, "clicked",
                             G_CALLBACK(+[](CCacheReduceDlg* self) { self->PressCancel(); }), this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, CCacheReduceDlg* self) -> gboolean {
                         // Closing the window only counts as cancel. Returning TRUE keeps GTK from
                         // destroying it, so it stays open until the reduction ends and Destroy is
                         // called.
                         self->PressCancel();
                         return TRUE;
                     }),
                     this);
    gtk_widget_show_all(window_);
}

// May be called repeatedly, and also when Create made no window. The member is cleared before the
// widget is destroyed, so code that runs during the destruction gets null from Window(). The lock
// is released last, once the dialog is gone.
void CCacheReduceDlg::Destroy() {
    if (window_) {
        GtkWidget* window = window_;
        window_ = nullptr;
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
    lock_.reset();
}

GtkWindow* CCacheReduceDlg::Window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

// ---------------------------------------------------------------------------------------------
// The conversion dialog
// ---------------------------------------------------------------------------------------------
CConvCacheDataDlg::CConvCacheDataDlg() = default;
CConvCacheDataDlg::~CConvCacheDataDlg() { Destroy(); }

// Without a display no widget is made, but the object still works: text, stage, bar position and
// the cancel state live in members, and the setters touch a widget only if it exists.
void CConvCacheDataDlg::Create() {
    if (lock_ || !HaveDisplay()) return;
    lock_ = std::make_unique<winlock::AppWindowLock>(nullptr);
    window_ = NewDialogWindow(kConvCaption, lock_.get());
    g_object_ref_sink(window_);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window_), box);
    text_widget_ = gtk_label_new(text::Utf16ToUtf8(text_).c_str());
    gtk_label_set_xalign(GTK_LABEL(text_widget_), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), text_widget_, FALSE, FALSE, 0);
    bar_widget_ = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar_widget_, FALSE, FALSE, 0);
    stage_widget_ = gtk_label_new(text::Utf16ToUtf8(stageText_).c_str());
    gtk_label_set_xalign(GTK_LABEL(stage_widget_), 1.0f);  // right aligned
    gtk_box_pack_start(GTK_BOX(box), stage_widget_, FALSE, FALSE, 0);
    cancel_widget_ = gtk_button_new_with_label(text::Utf16ToUtf8(kCancelLabel).c_str());
    gtk_widget_set_halign(cancel_widget_, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(box), cancel_widget_, FALSE, FALSE, 0);
    g_signal_connect_swapped(cancel_widget_, "clicked",
                             G_CALLBACK(+[](CConvCacheDataDlg* self) { self->PressCancel(); }),
                             this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, CConvCacheDataDlg* self) -> gboolean {
                         // After the first cancel, further attempts to close the window are
                         // swallowed, and it stays until the conversion has completed.
                         if (self->CancelEnabled()) self->PressCancel();
                         return TRUE;
                     }),
                     this);
    // Brings the new progress bar to the position already stored in bar_.
    SetBar(bar_);
    gtk_widget_show_all(window_);
}

void CConvCacheDataDlg::Destroy() {
    if (window_) {
        GtkWidget* window = window_;
        // The child widgets are destroyed along with the window, so their pointers are cleared
        // together with it; a later SetProgress or PressCancel then changes only the members.
        window_ = bar_widget_ = text_widget_ = stage_widget_ = cancel_widget_ = nullptr;
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
    lock_.reset();
}

GtkWindow* CConvCacheDataDlg::Window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

// The progress runs to 1000 in ten stages of 100, and the bar shows the position within a stage.
// For example, 250 gives stage 3, the text (3/10) and the bar at 50. At 1000 the stage would be
// 11, so the label is left as it is. The label is rewritten only when the stage changes.
void CConvCacheDataDlg::SetProgress(int32_t progress) {
    const int32_t stage = progress / 100 + 1;
    if (stage != lastStage_ && progress != 1000) {
        stageText_ = u"(" + Decimal(stage) + u"/10)";
        if (stage_widget_) {
            gtk_label_set_text(GTK_LABEL(stage_widget_), text::Utf16ToUtf8(stageText_).c_str());
        }
        lastStage_ = stage;
    }
    SetBar(progress % 100);
}

// Clamping keeps the fraction between 0 and 1; a negative remainder from a negative progress value
// ends up as 0. The cast is needed because integer division would give 0 for every position below
// the maximum.
void CConvCacheDataDlg::SetBar(int32_t position) {
    if (position < 0) position = 0;
    if (position > kBarMax) position = kBarMax;
    bar_ = position;
    if (bar_widget_) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_widget_),
                                      static_cast<double>(position) / kBarMax);
    }
}

// Only records the wish and shows it. The map learns of it at its next progress event, where
// OnProgressConvCacheData clears the continue flag, and the dialog stays open until the completion
// arrives.
void CConvCacheDataDlg::PressCancel() {
    cancelled_ = true;
    cancelEnabled_ = false;
    text_ = kConvCancelling;
    if (cancel_widget_) gtk_widget_set_sensitive(cancel_widget_, FALSE);
    if (text_widget_) gtk_label_set_text(GTK_LABEL(text_widget_), text::Utf16ToUtf8(text_).c_str());
}

// ---------------------------------------------------------------------------------------------
// The frame's handlers
// ---------------------------------------------------------------------------------------------
CMapCacheDialogs::CMapCacheDialogs(IDispatch* frame, std::function<void()> runNextTask)
    : frame_(frame), runNextTask_(std::move(runNextTask)) {}

CMapCacheDialogs::~CMapCacheDialogs() {
    // Dialogs still open at the end: their windows and locks go; the ExecPlugin lock goes with
    // the frame.
    conv_.reset();
    reduce_.reset();
}

// Shows the box through the frame and returns the button pressed, which OnLastChance compares with
// IDYES.
int32_t CMapCacheDialogs::Message(const char16_t* text, const char16_t* caption, uint32_t style) {
    return core::CFrameDispatch(frame_).MessageBox(text, caption, style);
}

// Reads the Map property anew on each call and invokes the method by name, with one argument or
// none. A missing frame, a failed property read or a value that is no object comes back as a
// failure code, which the start of a conversion or reduction treats as a refusal.
HRESULT CMapCacheDialogs::CallMap(const char16_t* name, const VARIANT* argument) {
    if (!frame_) return E_FAIL;
    com::DispPtr frame(frame_);
    com::Variant value;
    HRESULT hr = frame.GetPropertyByName(u"Map", &value);
    if (FAILED(hr)) return hr;
    if (value.vt != VT_DISPATCH || !value.pdispVal) return E_FAIL;
    com::DispPtr map(value.pdispVal);
    return argument ? map.Invoke1(name, argument) : map.Invoke0(name);
}

void CMapCacheDialogs::CallFrame(const char16_t* name) {
    if (!frame_) return;
    com::DispPtr frame(frame_);
    com::Variant result;  // the lock count, not needed here
    frame.Invoke0(name, &result);
}

// Calling an empty std::function would throw, so a missing callback is skipped.
void CMapCacheDialogs::RunNextTask() {
    if (runNextTask_) runNextTask_();
}

// The order of the tests decides the outcome. A non-zero invalid overrides the state bits.
// Otherwise state 1 starts a conversion, 3 deletes the old files, 17 reports the lack of space and
// 12 deletes the current layout's files. Each path either runs the next start-up task itself or
// leaves that to the end of the conversion; a path that did neither would stall the start-up.
void CMapCacheDialogs::OnCompleteCheckCacheData(int32_t invalid, int32_t state) {
    if (invalid != 0) {
        Message(kMsgPartlyInvalid, kCaptionMap, kExclamationOk);
        RunNextTask();
        return;
    }
    // Does not return: with state 13 the current layout's files are deleted first and the old ones
    // are then converted.
    if ((state & kStateNewInvalidA) && (state & kStateNewInvalidB)) {
        Message(kMsgDelete1, kCaptionMap, kExclamationOk);
        com::Variant kind(static_cast<int32_t>(1));
        CallMap(u"DeleteCacheData", &kind);
    }
    if (!(state & kStateOldLayout)) {
        RunNextTask();
        return;
    }
    // Checked before the space bit, because files that cannot be used are deleted and need no room
    // for conversion.
    if (state & kStateOldInvalid) {
        Message(kMsgDelete0, kCaptionMap, kExclamationOk);
        com::Variant kind(static_cast<int32_t>(0));
        CallMap(u"DeleteCacheData", &kind);
        RunNextTask();
        return;
    }
    if (state & kStateNoSpace) {
        Message(kMsgNoSpaceToConvert, kCaptionMap, kExclamationOk);
        RunNextTask();
        return;
    }
    StartConversion();
}

void CMapCacheDialogs::StartConversion() {
    // Returning before the lock call matters: a second LockExecPlugin would have no matching
    // unlock, since only one EndConversion follows.
    if (conv_) return;  // one conversion at a time: its completion closes the dialog
    CallFrame(u"LockExecPlugin");
    // The dialog exists before the map starts, so a completion from inside the call finds it.
    conv_ = std::make_unique<CConvCacheDataDlg>();
    conv_->Create();
    // The map may complete from inside this call, and EndConversion has then already emptied
    // conv_. The check of conv_ after a failure keeps the unlock and the next task from running
    // twice.
    const HRESULT hr = CallMap(u"ConvertCacheData");
    // A refused call never completes: close the dialog and go on with the start-up.
    if (FAILED(hr) && conv_) EndConversion(0);
    // The next start-up task runs at the completion.
}

// Clearing the flag is how the map is told to stop. A null flag pointer is tolerated, and the
// progress is still shown after a cancel.
void CMapCacheDialogs::OnProgressConvCacheData(LONG* continueFlag, int32_t progress) {
    if (!conv_) return;
    if (conv_->Cancelled() && continueFlag) *continueFlag = 0;
    conv_->SetProgress(progress);
}

void CMapCacheDialogs::OnCompleteConvCacheData(int32_t status) {
    // A completion without a conversion of ours changes nothing.
    if (!conv_) return;
    // The message comes before EndConversion, so the dialog and the ExecPlugin lock are still in
    // place while the user reads it.
    if (status < 0) Message(kMsgConversionWriteError, kCaptionMap, kExclamationOk);
    EndConversion(status);
}

// Needs a non-null conv_; both callers check that. Only status 0 moves the bar to its end.
void CMapCacheDialogs::EndConversion(int32_t status) {
    CallFrame(u"UnlockExecPlugin");
    if (status == 0) conv_->SetBarToEnd();
    // Window first, then its lock; the object goes last. The dialog is forgotten before the
    // next task runs, so a check that task starts can convert again.
    std::unique_ptr<CConvCacheDataDlg> dialog = std::move(conv_);
    dialog->Destroy();
    dialog.reset();
    RunNextTask();
}

// The question is asked even while a reduction runs; a yes is then ignored, so there is still one
// lock and one dialog.
void CMapCacheDialogs::OnLastChance() {
    if (Message(kMsgLastChance, kCaptionDiskSpace, kExclamationYesNo) != ui::IDYES) return;
    if (reduce_) return;  // a reduction runs already
    CallFrame(u"LockExecPlugin");
    reduce_ = std::make_unique<CCacheReduceDlg>();
    reduce_->Create();
    const HRESULT hr = CallMap(u"Reduce");
    // A refused call gets no completion event, so the dialog and the lock are removed here. If the
    // reduction already completed inside the call, reduce_ is null and nothing is left to do.
    if (FAILED(hr) && reduce_) EndReduction();
}

void CMapCacheDialogs::OnProgressReduce(LONG* continueFlag) {
    if (!reduce_) return;
    if (reduce_->Cancelled() && continueFlag) *continueFlag = 0;
}

void CMapCacheDialogs::OnCompleteReduce() { EndReduction(); }

// A completion without a running reduction returns at once, so the unlock matches the lock taken
// in OnLastChance. Unlike EndConversion it runs no next task, because the reduction is not a step
// of the start-up chain.
void CMapCacheDialogs::EndReduction() {
    if (!reduce_) return;
    CallFrame(u"UnlockExecPlugin");
    std::unique_ptr<CCacheReduceDlg> dialog = std::move(reduce_);
    dialog->Destroy();
}

void CMapCacheDialogs::OnWriteError() { Message(kMsgWriteError, kCaptionMap, kExclamationOk); }

void CMapCacheDialogs::OnBeforeOverflow() {
    Message(kMsgSpaceLow, kCaptionDiskSpace, kExclamationOk);
}

void CMapCacheDialogs::OnNotEnoughSpace() {
    Message(kMsgNoSpace, kCaptionDiskSpace, kExclamationOk);
}

// Zero and positive values mean success and stay silent. The temporary message string lives until
// the call has returned, so its c_str() is valid while the box is open.
void CMapCacheDialogs::OnGetLogoTable(int32_t status) {
    if (status >= 0) return;
    Message(LogoTableMessage(status).c_str(), kCaptionMap, kExclamationOk);
}

}  // namespace vlnmain
