/*
 * Puts the bookmark conversion's questions, results and progress on screen with GTK. Each modal
 * dialog goes through Run, which packs text and buttons into a build callback and returns the code
 * of the user's answer. The progress window is different: it is not modal, stays open between
 * OpenProgress and CloseProgress while the work runs, and serves as owner of the overwrite
 * question. progress_ is the only state handled here, and null is a normal value for it.
 */
#include "Programs/Applications/VLNMain/bookconv/BookmarkConverter.h"

#include <gtk/gtk.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"

namespace vlnmain {
namespace {

// 240 x 120 dialog units of a 9-point font.
constexpr int kDialogWidth = 360;
constexpr int kDialogHeight = 195;

// A dialog of the conversion: caption, the text, the buttons (label, result) left to right.
using Buttons = std::vector<std::pair<const char*, int>>;

GtkWidget* BuildDialog(const std::u16string& message, bool centred, const Buttons& buttons) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), text::Utf16ToUtf8(kConvBookmarkCaption).c_str());
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);  // no system menu
    gtk_window_set_default_size(GTK_WINDOW(dialog), kDialogWidth, kDialogHeight);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // gtk_label_new takes plain text, so a folder name holding & or < shows as it is and needs no
    // escaping.
    GtkWidget* label = gtk_label_new(text::Utf16ToUtf8(message).c_str());
    // Both settings are needed: justify lines up the rows of the text with each other, xalign
    // places the whole block in the dialog.
    gtk_label_set_justify(GTK_LABEL(label), centred ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
    gtk_label_set_xalign(GTK_LABEL(label), centred ? 0.5f : 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_set_margin_start(label, 12);
    gtk_widget_set_margin_end(label, 12);
    gtk_widget_set_margin_top(label, 12);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), label, TRUE, TRUE, 0);
    bool first = true;
    for (const auto& [text, result] : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), text, result);
        // The first button in the list answers the Enter key, so the order given by the caller
        // matters: for the overwrite question that is "はい".
        if (first) gtk_dialog_set_default_response(GTK_DIALOG(dialog), result);
        first = false;
    }
    // Only the content area is shown here; the dialog window itself is left to the code that runs
    // it.
    gtk_widget_show_all(area);
    return dialog;
}

int Run(const char* id, ui::WindowRef owner, std::u16string message, bool centred,
        std::initializer_list<std::pair<const char*, int>> buttons) {
    ui::ModalDialog dialog;
    dialog.id = id;
    dialog.owner = owner;
    // The callback owns its data: the message is moved in and the buttons are copied into a
    // vector, since an initializer_list does not own its elements. No widget exists until the
    // callback is called.
    dialog.build = [message = std::move(message), centred, list = Buttons(buttons)] {
        return BuildDialog(message, centred, list);
    };
    return ui::RunModalDialog(dialog);
}

}  // namespace

// Takes the progress window down even when the conversion ended without CloseProgress.
CBookmarkConvDialogs::~CBookmarkConvDialogs() { CloseProgress(); }

// The converter compares the answer with IDCANCEL only; anything else starts the conversion.
int CBookmarkConvDialogs::AskConvert() {
    return Run(kConvDlgQuestion, ui::WindowRef(), kConvBookmarkQuestion, false,
               {{"OK", ui::IDOK}, {"キャンセル", ui::IDCANCEL}});
}

void CBookmarkConvDialogs::ShowNotConverted(const std::string& folder) {
    Run(kConvDlgNotConverted, ui::WindowRef(), NotConvertedText(folder), false, {{"OK", ui::IDOK}});
}

void CBookmarkConvDialogs::ShowResult(uint32_t converted, uint32_t errors,
                                      const std::string& folder) {
    Run(kConvDlgResult, ui::WindowRef(), ResultText(converted, errors, folder), true,
        {{"OK", ui::IDOK}});
}

// With the progress window open the question belongs to it; otherwise it has no owner. "いいえ" is
// mapped to IDCANCEL, the value the converter tests for skipping an item.
int CBookmarkConvDialogs::AskOverwrite(std::u16string_view name, bool isBookmark) {
    ui::WindowRef owner(progress_ ? GTK_WINDOW(progress_) : nullptr);
    return Run(kConvDlgOverwrite, owner, OverwriteText(name, isBookmark), false,
               {{"はい", ui::IDOK}, {"いいえ", ui::IDCANCEL}});
}

void CBookmarkConvDialogs::OpenProgress() {
    // A second call keeps the open window. Without a display, or when headless, progress_ stays
    // null, which CloseProgress and AskOverwrite both accept.
    if (progress_ || gdk_display_get_default() == nullptr || ui::IsHeadless()) return;
    progress_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Our own reference keeps the pointer valid even if GTK destroys the window first;
    // CloseProgress gives it back.
    g_object_ref_sink(progress_);
    gtk_window_set_title(GTK_WINDOW(progress_), text::Utf16ToUtf8(kConvBookmarkCaption).c_str());
    gtk_window_set_deletable(GTK_WINDOW(progress_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(progress_), kDialogWidth, kDialogHeight / 2);
    gtk_window_set_position(GTK_WINDOW(progress_), GTK_WIN_POS_CENTER);
    GtkWidget* label = gtk_label_new(text::Utf16ToUtf8(kConvBookmarkProgress).c_str());
    gtk_container_add(GTK_CONTAINER(progress_), label);
    gtk_widget_show_all(progress_);
    // Let it be drawn before the work starts.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void CBookmarkConvDialogs::CloseProgress() {
    if (!progress_) return;
    GtkWidget* window = progress_;
    // Cleared before the destruction, so a call to CloseProgress from inside it finds nothing left
    // to do.
    progress_ = nullptr;
    gtk_widget_destroy(window);
    g_object_unref(window);
}

}  // namespace vlnmain
