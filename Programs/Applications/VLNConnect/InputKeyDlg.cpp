/*
 * Shows a modal GTK login dialog that asks for a member ID and a password, run from the message
 * loop and not from inside the caller. Show posts a message to the object's own window; the
 * handler builds and runs the dialog, copies the entries back on OK, and then reports through
 * OnClose. The object, the running dialog and the widget handlers share one State, which a running
 * dialog keeps alive even if the object is deleted. Texts and starting values are read when the
 * dialog is built, so they must be set before that.
 */
#include "Programs/Applications/VLNConnect/InputKeyDlg.h"

#include <gtk/gtk.h>

#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"

namespace vlnconnect {

namespace {

constexpr uint32_t kRunMessage = loop::kUserMessage + 1;

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

}  // namespace

// The widget pointers are non-null only while the dialog is built; UpdateOk and the destructor
// test dialog before using it.
struct CInputKeyDlg::State {
    std::u16string caption;
    std::u16string description;
    std::u16string memberId;
    std::u16string password;
    IInputKeyDlgCallback* callback = nullptr;
    // Cleared by the destructor; the run tests it before it calls back.
    bool alive = true;
    bool pending = false;  // scheduled or running
    GtkWidget* dialog = nullptr;
    GtkWidget* idEntry = nullptr;
    GtkWidget* passwordEntry = nullptr;
    GtkWidget* hideCheck = nullptr;
    gulong toggledHandler = 0;
};

namespace {

using State = CInputKeyDlg::State;

// OK can be pressed only while both entries hold at least one character.
void UpdateOk(State* s) {
    if (!s->dialog) return;
    const bool id = gtk_entry_get_text_length(GTK_ENTRY(s->idEntry)) > 0;
    const bool pw = gtk_entry_get_text_length(GTK_ENTRY(s->passwordEntry)) > 0;
    gtk_dialog_set_response_sensitive(GTK_DIALOG(s->dialog), ui::IDOK, id && pw);
}

void OnEntryChanged(GtkEditable*, gpointer data) { UpdateOk(static_cast<State*>(data)); }

// GTK emits "toggled" after the change, so an active button here means that hiding was just
// switched on.
void OnHideToggled(GtkToggleButton* button, gpointer data) {
    State* s = static_cast<State*>(data);
    GtkEntry* pw = GTK_ENTRY(s->passwordEntry);
    if (gtk_toggle_button_get_active(button)) {
        // Hidden again: what was typed stays, shown as "*".
        const std::string typed = gtk_entry_get_text(pw);
        gtk_entry_set_invisible_char(pw, '*');
        gtk_entry_set_visibility(pw, FALSE);
        // The text was copied first because gtk_entry_get_text returns the entry's own buffer,
        // which this call replaces.
        gtk_entry_set_text(pw, typed.c_str());
        return;
    }
    const int answer = ui::MessageBox(
        ui::WindowRef(GTK_WINDOW(s->dialog)),
        u"以降の入力はパスワードが隠されません。\nまた、セキュリティ保護のため現在入力されている"
        u"パスワードは入力欄から消去されます。\n",
        u"パスワード表示方法の変更", ui::MB_OKCANCEL);
    if (answer != ui::IDOK) {
        // gtk_toggle_button_set_active emits "toggled" at once; unblocked, it would enter this
        // handler again and rewrite the password text.
        g_signal_handler_block(button, s->toggledHandler);
        gtk_toggle_button_set_active(button, TRUE);
        g_signal_handler_unblock(button, s->toggledHandler);
        return;
    }
    // Emptied before the entry becomes visible, so a password typed while hidden is never
    // displayed. The change also disables OK until something new is typed.
    gtk_entry_set_text(pw, "");
    gtk_entry_set_visibility(pw, TRUE);
    g_object_set(pw, "im-module", "gtk-im-context-simple", nullptr);
}

GtkWidget* Build(State* s) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), Utf8(s->caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 10);

    GtkWidget* description = gtk_label_new(Utf8(s->description).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(description), TRUE);
    gtk_label_set_xalign(GTK_LABEL(description), 0.0f);
    gtk_grid_attach(GTK_GRID(grid), description, 0, 0, 2, 1);

    GtkWidget* idLabel = gtk_label_new("Velora 会員ID：");
    gtk_label_set_xalign(GTK_LABEL(idLabel), 0.0f);
    GtkWidget* idEntry = gtk_entry_new();
    // GTK counts characters here, while the stored value is limited in CP932 bytes, so the text is
    // cut again on OK.
    gtk_entry_set_max_length(GTK_ENTRY(idEntry), static_cast<gint>(kMaxMemberId));
    gtk_entry_set_width_chars(GTK_ENTRY(idEntry), 32);
    gtk_entry_set_activates_default(GTK_ENTRY(idEntry), TRUE);
    // The ID is typed in direct input, without an input method.
    g_object_set(idEntry, "im-module", "gtk-im-context-simple", nullptr);
    gtk_entry_set_text(GTK_ENTRY(idEntry), Utf8(s->memberId).c_str());
    gtk_grid_attach(GTK_GRID(grid), idLabel, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), idEntry, 1, 1, 1, 1);

    GtkWidget* pwLabel = gtk_label_new("パスワード：");
    gtk_label_set_xalign(GTK_LABEL(pwLabel), 0.0f);
    GtkWidget* pwEntry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(pwEntry), static_cast<gint>(kMaxPassword));
    gtk_entry_set_visibility(GTK_ENTRY(pwEntry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(pwEntry), '*');
    gtk_entry_set_input_purpose(GTK_ENTRY(pwEntry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(pwEntry), TRUE);
    gtk_entry_set_text(GTK_ENTRY(pwEntry), Utf8(s->password).c_str());
    gtk_grid_attach(GTK_GRID(grid), pwLabel, 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), pwEntry, 1, 2, 1, 1);

    GtkWidget* hide = gtk_check_button_new_with_label("入力時にパスワードを隠す");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hide), TRUE);
    gtk_grid_attach(GTK_GRID(grid), hide, 1, 3, 1, 1);

    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", ui::IDOK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "キャンセル", ui::IDCANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), ui::IDOK);

    s->dialog = dialog;
    s->idEntry = idEntry;
    s->passwordEntry = pwEntry;
    s->hideCheck = hide;
    // Connected only after the starting values are set and the pointers stored, so filling the
    // widgets runs no handler; the first OK state therefore needs the direct UpdateOk call below.
    g_signal_connect(idEntry, "changed", G_CALLBACK(OnEntryChanged), s);
    g_signal_connect(pwEntry, "changed", G_CALLBACK(OnEntryChanged), s);
    s->toggledHandler = g_signal_connect(hide, "toggled", G_CALLBACK(OnHideToggled), s);
    UpdateOk(s);
    gtk_widget_show_all(grid);
    gtk_widget_grab_focus(idEntry);
    return dialog;
}

}  // namespace

// Returns the longest run of whole characters from the start that fits in maxBytes of CP932. With
// a limit of 5 and three kana of 2 bytes each, the sum goes 2, 4, and the third would make 6, so
// two kana (4 bytes) are kept.
std::u16string CInputKeyDlg::CutCp932(std::u16string_view value, size_t maxBytes) {
    std::u16string out;
    size_t bytes = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        size_t len = 1;
        // A high surrogate takes the next unit with it, so a pair is measured and kept or dropped
        // as one.
        if (value[i] >= 0xD800 && value[i] <= 0xDBFF && i + 1 < value.size()) len = 2;
        const std::u16string_view ch = value.substr(i, len);
        const size_t chBytes = text::ToCp932(ch).size();
        // Stops at the first character that does not fit, even if a later, shorter one would.
        if (bytes + chBytes > maxBytes) break;
        bytes += chBytes;
        out.append(ch);
        i += len - 1;
    }
    return out;
}

CInputKeyDlg::CInputKeyDlg(std::u16string_view memberId, std::u16string_view password)
    : state_(std::make_shared<State>()),
      window_([this](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
          if (msg != kRunMessage) return 0;
          // Held for the run: deleting this object while the dialog is open must not free
          // what the dialog's handlers use.
          std::shared_ptr<State> s = state_;
          ui::ModalDialog dialog;
          dialog.id = kLoginDialogId;
          dialog.build = [s] { return Build(s.get()); };
          dialog.finish = [s](GtkWidget*, int result) {
              // The entries are read only on OK; any other result leaves the earlier ID and
              // password in place.
              if (result == ui::IDOK && s->idEntry) {
                  s->memberId = CutCp932(
                      text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(s->idEntry))), kMaxMemberId);
                  s->password =
                      CutCp932(text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(s->passwordEntry))),
                               kMaxPassword);
              }
              s->dialog = s->idEntry = s->passwordEntry = s->hideCheck = nullptr;
          };
          const int result = ui::RunModalDialog(dialog);
          s->dialog = s->idEntry = s->passwordEntry = s->hideCheck = nullptr;
          // Cleared before the callback, so OnClose may call Show again.
          s->pending = false;
          if (!s->alive) return 0;  // deleted while open: no callback, this is gone
          // The callback gets 1 for OK and 2 for every other way of closing.
          if (s->callback) s->callback->OnClose(result == ui::IDOK ? 1 : 2);
          return 0;
      }) {
    state_->memberId = CutCp932(memberId, kMaxMemberId);
    state_->password = CutCp932(password, kMaxPassword);
}

// The flag and callback are cleared before the response ends an open dialog as cancelled, so the
// run finds the object gone and reports nothing.
CInputKeyDlg::~CInputKeyDlg() {
    state_->alive = false;
    state_->callback = nullptr;
    if (state_->dialog) gtk_dialog_response(GTK_DIALOG(state_->dialog), ui::IDCANCEL);
}

void CInputKeyDlg::SetTexts(std::u16string_view caption, std::u16string_view description) {
    state_->caption = CutCp932(caption, 255);
    state_->description = CutCp932(description, 255);
}

// The pointer is not owned and must stay valid until replaced or until this object is deleted;
// with null, closing is not reported.
void CInputKeyDlg::SetCallback(IInputKeyDlgCallback* callback) { state_->callback = callback; }

// Returns without waiting for the user. A call while a run is pending succeeds without posting a
// second one; a failed post leaves pending false, so Show can be tried again.
bool CInputKeyDlg::Show() {
    if (state_->pending) return true;
    if (!loop::Post(window_.id(), kRunMessage, 0, 0)) return false;
    state_->pending = true;
    return true;
}

// True from a successful Show, before the dialog appears, until its run ends.
bool CInputKeyDlg::IsOpen() const { return state_->pending; }

// Until the user presses OK, both getters return the values given to the constructor, as cut
// there.
std::u16string CInputKeyDlg::GetMemberID() const { return state_->memberId; }
std::u16string CInputKeyDlg::GetPassword() const { return state_->password; }

}  // namespace vlnconnect
