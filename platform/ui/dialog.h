// Modal dialogs: every modal dialog of the system (login, cache maintenance, progress, ...) runs
// through RunModalDialog, so the same backend that shows message boxes runs it, and tests
// answer it by name without a display.
//
// The dialog is made by its builder only when a display shows it: the headless backend never
// calls the builder (no GTK widget can be made without a display) and answers from its script.
// A dialog's buttons use the result identifiers of platform/ui/msgbox.h (IDOK, IDCANCEL, ...)
// as their GTK response ids; code that ends the dialog itself (a progress dialog whose work is
// done) emits a response on it (gtk_dialog_response) from the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/msgbox.h"

typedef struct _GtkWidget GtkWidget;

namespace ui {

struct ModalDialog {
    // Names the dialog to scripts ("login", "cache-reduce", ...).
    std::string id;
    // The dialog's owner, or none. When the built dialog has no transient parent yet, it gets
    // the owner as one.
    WindowRef owner;
    // Makes the dialog: a GtkDialog whose children are shown (the run shows the dialog
    // itself). The run owns it from here on and destroys it when it ends.
    std::function<GtkWidget*()> build;
    // Optional: called with the dialog and the result just before the dialog is destroyed, so
    // the caller can read the dialog's widgets. Not called when the dialog was destroyed by
    // someone else, nor by the headless backend.
    std::function<void(GtkWidget* dialog, int result)> finish;
};

// Runs the dialog modally and answers its result: the response id of the button that ended
// it (ids of 0 and above as they are); closing it (close button, Escape) or any negative GTK
// response answers IDCANCEL. The modal hooks (SetModalHooks) are called around the run, the
// builder after the enter hook. 0 when the builder is missing or makes no GtkDialog, when the
// dialog is destroyed by someone else before it ends, or when called off the GUI thread.
int RunModalDialog(const ModalDialog& dialog);

}  // namespace ui
