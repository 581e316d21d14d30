/*
 * Asks whether to upload a bookmark, posts its form over HTTP and reports the outcome in the same
 * dialog. BookmarkUpload builds the form and runs CUploadDlg, whose OK and Cancel responses go to
 * the methods of those names in CUploadModel. They drive the state from kAsking to kFinished, by
 * way of kSending once a request has started, and their result tells whether the dialog stays
 * open. Changes reach the widgets through the SetOnChange callback, which calls Refresh.
 */
#include "Programs/Applications/VLNBookmark/upload/UploadDlg.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "Programs/Applications/VLNBookmark/tree/FolderEditDlg.h"
#include "Programs/Applications/VLNBookmark/upload/UploadForm.h"
#include "core/EnableAppWindows.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnbookmark {
namespace {

constexpr char16_t kAsk[] = u"選択中のブックマークをVelora Webへ転送しますか？";
constexpr char16_t kSendingText[] = u"ブックマークをVelora Webへ転送しています...";
constexpr char16_t kFailed[] = u"サーバー接続に失敗しました。";
constexpr char16_t kCancelled[] = u"転送をキャンセルしました。";
constexpr char16_t kDone[] = u"転送を完了しました。\nVelora Webで確認できます。";

// The leading decimal integer of the answer; false when it has none.
bool LeadingInteger(std::u16string_view text, long* out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' ||
                               text[i] == u'\n')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t digits = i;
    long value = 0;
    // The bound stops reading once the value has nine digits, so it never exceeds 999999999 and
    // fits a 32-bit long. Later digits are ignored, as is other text after the number: " 0\r\n"
    // gives 0 and "-17 x" gives -17.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000) {
        value = value * 10 + (text[i] - u'0');
        ++i;
    }
    // No digit was read, as with "OK" or a lone "-"; out is left untouched.
    if (i == digits) return false;
    *out = negative ? -value : value;
    return true;
}

// A null object or a property that yields nothing gives an empty string, with no error reported to
// the caller.
std::u16string ReadText(IDispatch* object, const char16_t* name) {
    std::u16string out;
    if (object) com::DispPtr(object).GetStr(name, &out);
    return out;
}

}  // namespace

CUploadModel::CUploadModel(std::u16string url, std::string form)
    : url_(std::move(url)), form_(std::move(form)), message_(kAsk) {}

CUploadModel::~CUploadModel() {
    // No completion reaches a model that is gone.
    http_.SetSink(nullptr);
    http_.Close();
}

// Returns true even when the request cannot be started, because the dialog must stay open to show
// the failure. Only kAsking starts a request, so the OK that follows the outcome closes the
// dialog.
bool CUploadModel::Ok() {
    if (state_ != kAsking) return false;
    http_.SetVerb(u"POST");
    http_.SetAsync(TRUE);
    http_.SetSink(this);
    http_.SetAgent(kUploadAgent);
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    http_.SetBody(com::Variant(std::u16string_view(text::Utf8ToUtf16(form_))));
    if (http_.Open(url_.c_str()) && http_.Send()) {
        state_ = kSending;
        message_ = kSendingText;
        okShown_ = false;
        Changed();
    } else {
        http_.Close();
        Finish(kFailed);
    }
    return true;
}

// The state is set after the request has been closed, so the cancelled text is the last one
// written.
bool CUploadModel::Cancel() {
    if (state_ != kSending) return false;
    http_.Close();  // aborts the request and waits for its worker
    Finish(kCancelled);
    return true;
}

// The sink is removed first, so that closing the request cannot report back to the model.
// OnResponse and CUploadDlg::DoModal both call this, so a repeated call has to be harmless.
void CUploadModel::Close() {
    http_.SetSink(nullptr);
    http_.Close();
}

int CUploadModel::OnReadyStateChange() {
    if (state_ != kSending || http_.GetReadyState() != core::kReadyCompleted) return 0;
    // Status and answer are read before Close ends the request. Success needs both HTTP status 200
    // and a leading 0 in the answer: 200 with "0" is done, while 200 with "-3" or 500 with "0" is
    // a failure.
    const LONG status = http_.GetStatus();
    const com::Bstr answer = http_.GetResponseText();
    http_.Close();
    long value = -1;
    const bool done = status == 200 && LeadingInteger(answer.View(), &value) && value == 0;
    Finish(done ? kDone : kFailed);
    return 0;
}

// All fields are set before Changed, since the callback reads the message and both button flags at
// once.
void CUploadModel::Finish(std::u16string message) {
    state_ = kFinished;
    message_ = std::move(message);
    cancelShown_ = false;
    okShown_ = true;  // in the Cancel button's place
    Changed();
}

void CUploadModel::Changed() {
    if (onChange_) onChange_();
}

namespace {

struct UploadRun {
    CUploadModel* model;
    GtkWidget* dialog = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* ok = nullptr;
    GtkWidget* cancel = nullptr;
};

void Refresh(UploadRun* run) {
    // The callback is registered before the widgets are built, so a change may arrive when there
    // is nothing to update.
    if (!run->dialog) return;
    gtk_label_set_text(GTK_LABEL(run->label), text::Utf16ToUtf8(run->model->Message()).c_str());
    // The OK button comes back for the outcome; the focus went with the button hidden while
    // sending, so it takes the focus again and Enter closes the dialog.
    const bool okBack = run->model->OkShown() && !gtk_widget_get_visible(run->ok);
    gtk_widget_set_visible(run->ok, run->model->OkShown());
    gtk_widget_set_visible(run->cancel, run->model->CancelShown());
    if (okBack) gtk_widget_grab_focus(run->ok);
}

// Must be connected before the handler that ends the modal run, or stopping the emission could not
// keep the dialog open. Responses other than OK and Cancel leave stays false and so close it in
// any state.
void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* run = static_cast<UploadRun*>(data);
    bool stays = false;
    if (response == ui::IDOK) {
        stays = run->model->Ok();
    } else if (response == ui::IDCANCEL) {
        stays = run->model->Cancel();
    }
    if (stays) {
        g_signal_stop_emission_by_name(dialog, "response");
        return;
    }
    run->model->Close();
}

}  // namespace

int CUploadDlg::DoModal() {
    UploadRun run{&model_};
    std::unique_ptr<core::CEnableAppWindows2> lock;
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    model_.SetOnChange([&run] { Refresh(&run); });
    ui::ModalDialog dialog;
    dialog.id = kUploadDialogId;
    dialog.build = [&run, &lock]() -> GtkWidget* {
        GtkWidget* d = NewModuleDialog("Velora Web転送", 193, 67);
        GtkWidget* label = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_container_set_border_width(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), 10);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), label, TRUE, TRUE, 0);
        run.ok = AddOkCancel(d);
        run.cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), ui::IDCANCEL);
        run.dialog = d;
        run.label = label;
        g_signal_connect(d, "response", G_CALLBACK(OnResponse), &run);
        // Only the label needs showing, as gtk_dialog_add_button shows its buttons itself; Refresh
        // then sets their visibility from the model.
        gtk_widget_show(label);
        Refresh(&run);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    // The callback refers to the local run, while the model outlives this function, so it is
    // removed before returning.
    model_.SetOnChange(nullptr);
    model_.Close();
    return result;
}

int32_t BookmarkUpload(IDispatch* frame, std::u16string_view title, int32_t longitude,
                       int32_t latitude, int32_t realScale, std::u16string_view comment) {
    com::Variant connect;
    IDispatch* netConnect = nullptr;
    if (frame && SUCCEEDED(com::DispPtr(frame).GetPropertyByName(u"NetConnect", &connect)) &&
        connect.vt == VT_DISPATCH) {
        // Borrowed from connect without a reference of its own, so connect must stay alive until
        // both values have been read.
        netConnect = connect.pdispVal;
    }
    const std::u16string key = ReadText(netConnect, u"AuthKey");
    const std::u16string password = ReadText(netConnect, u"AuthPassword");
    std::optional<std::string> form =
        BuildUploadForm(key, password, title, longitude, latitude, realScale, comment);
    if (!form) return -17;
    CUploadDlg dlg(UploadUrl(), std::move(*form));
    // The dialog's result is dropped: 0 means that the dialog ran, even if the upload was
    // cancelled or failed.
    dlg.DoModal();
    return 0;
}

}  // namespace vlnbookmark
