// The GTK backend: message boxes and modal dialogs as modal GtkDialogs, each run in a nested
// loop over GLib's default main context until it is answered.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/internal.h"

namespace ui {
namespace {

// Lives on the stack of one Run call and is shared with that call's signal handlers, so a box
// opened from inside another has a state of its own.
struct RunState {
    // What a close (delete event, Escape) or another negative response answers; 0 when the
    // dialog cannot be closed that way and keeps running.
    int close_result = 0;
    int result = 0;
    bool done = false;
    bool destroyed = false;
};

// The first accepted response wins; later ones are dropped even if they arrive before the loop in
// Run looks at done again. GTK's own responses are negative: Escape on an MB_YESNO box arrives as
// GTK_RESPONSE_DELETE_EVENT (-4), finds close_result 0 and leaves the box running, while on an
// MB_OKCANCEL box it becomes IDCANCEL (2).
void OnResponse(GtkDialog*, gint response, gpointer data) {
    auto* run = static_cast<RunState*>(data);
    if (run->done) return;
    if (response < 0) {
        if (run->close_result == 0) return;
        run->result = run->close_result;
    } else {
        run->result = response;
    }
    run->done = true;
}

// The dialog's own delete handler has already turned the close into a response; keep the
// window alive, the run destroys it.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// Ends the loop when other code destroys the dialog; without this Run would wait for a response
// that can no longer come.
void OnDestroy(GtkWidget*, gpointer data) {
    auto* run = static_cast<RunState*>(data);
    run->destroyed = true;
    run->done = true;  // a result already given stays; else 0
}

// Shows the dialog, serves the default main context until a handler sets done, then destroys the
// dialog. The extra reference keeps the object valid for the disconnect and the final unref even
// if a callback destroyed the widget meanwhile.
int Run(GtkWidget* dialog, int close_result, const std::function<void(GtkWidget*, int)>& finish) {
    g_object_ref(dialog);
    RunState run;
    run.close_result = close_result;
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &run);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(OnDeleteEvent), &run);
    g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), &run);

    gtk_window_present(GTK_WINDOW(dialog));
    while (!run.done) g_main_context_iteration(nullptr, TRUE);

    // The handlers point at a local variable, so they must go before Run returns. Going before
    // finish and the destroy also means that neither can change the result any more.
    g_signal_handlers_disconnect_by_data(dialog, &run);
    // A dialog destroyed from outside has lost its child widgets, so finish is skipped, even when
    // a response was accepted just before.
    if (!run.destroyed) {
        if (finish) finish(dialog, run.result);
        gtk_widget_destroy(dialog);
    }
    g_object_unref(dialog);
    return run.result;
}

// An owner that fails the type check costs only the placement: the box is still shown, as if it
// had none.
GtkWindow* CheckedOwner(WindowRef owner) {
    GtkWindow* window = owner.gtk_window();
    if (window && !GTK_IS_WINDOW(window)) {
        g_critical("ui: the owner of a box is not a GTK window; shown without owner");
        return nullptr;
    }
    return window;
}

GtkWidget* BuildMessageBox(GtkWindow* owner, std::u16string_view text, std::u16string_view caption,
                           uint32_t style) {
    const internal::Layout& layout = internal::LayoutOf(style);
    GtkWidget* dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, text::Utf16ToUtf8(caption).c_str());
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_resizable(window, FALSE);
    // This only asks the window manager to leave out the close button; a close that still arrives
    // is turned away in OnResponse.
    gtk_window_set_deletable(window, layout.close_result != 0);
    if (owner) {
        gtk_window_set_transient_for(window, owner);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (style & (MB_SYSTEMMODAL | MB_TOPMOST)) gtk_window_set_keep_above(window, TRUE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    if (const char* icon = internal::IconName(style)) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_widget_set_valign(image, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    }
    GtkWidget* label = gtk_label_new(nullptr);
    // Set as text rather than markup, so "<" and "&" in a message appear as they are.
    gtk_label_set_text(GTK_LABEL(label), internal::DisplayText(text).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Together with wrapping, this breaks long lines at about 60 characters instead of widening
    // the box.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                       0);
    // Shows the row only; the window itself appears when Run presents it.
    gtk_widget_show_all(row);

    // For style 0x103 (MB_YESNOCANCEL with MB_DEFBUTTON2) the index is 1, so "いいえ" gets the
    // default and the focus. Both are set because Enter presses the focused button first.
    const int default_index = internal::DefaultIndex(style);
    for (int i = 0; i < layout.count; ++i) {
        const internal::Button& button = layout.buttons[i];
        GtkWidget* widget = gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.result);
        if (i == default_index) {
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), button.result);
            gtk_widget_grab_focus(widget);
        }
    }
    return dialog;
}

// Holds no state: both methods prepare a dialog and leave the rest to Run, differing in what a
// close answers and in whether a finish callback is passed.
class GtkBackend final : public Backend {
public:
    int MessageBox(WindowRef owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t style) override {
        GtkWidget* dialog = BuildMessageBox(CheckedOwner(owner), text, caption, style);
        return Run(dialog, CloseResult(style), {});
    }

    int RunModalDialog(const ModalDialog& dialog) override {
        GtkWidget* widget = dialog.build ? dialog.build() : nullptr;
        if (!widget) {
            g_critical("ui: the builder of dialog \"%s\" made no dialog", dialog.id.c_str());
            return 0;
        }
        if (!GTK_IS_DIALOG(widget)) {
            g_critical("ui: the builder of dialog \"%s\" made no GtkDialog", dialog.id.c_str());
            // A new widget that is not a window has only a floating reference; sinking it first
            // gives this code a reference of its own, so destroy and unref can release it
            // properly.
            g_object_ref_sink(widget);
            gtk_widget_destroy(widget);
            g_object_unref(widget);
            return 0;
        }
        GtkWindow* window = GTK_WINDOW(widget);
        // A parent set by the builder takes precedence, and its window position is then left alone
        // too.
        if (GtkWindow* owner = CheckedOwner(dialog.owner);
            owner && !gtk_window_get_transient_for(window)) {
            gtk_window_set_transient_for(window, owner);
            gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
        }
        gtk_window_set_modal(window, TRUE);
        return Run(widget, IDCANCEL, dialog.finish);
    }
};

}  // namespace

// Null tells the caller that GTK could not open a display, so that it can fall back to another
// backend.
std::unique_ptr<Backend> CreateGtkBackend() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<GtkBackend>();
}

}  // namespace ui
