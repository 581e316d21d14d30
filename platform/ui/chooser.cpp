// The GTK file chooser behind ui::RunFileChooser: a GtkFileChooserDialog run by the backend as
// any modal dialog is, local files only.
#include <gtk/gtk.h>

#include <utility>

#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/chooser.h"

namespace ui {

namespace {

// "*.qmp" matched without regard to case: every letter becomes "[qQ]".
std::string CaseFreePattern(const std::string& pattern) {
    // Bytes outside the ASCII letters are copied as they are, so multi-byte UTF-8 characters stay
    // whole.
    std::string out;
    for (const char c : pattern) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            out += '[';
            // Upper case comes first whatever the input, so "q" and "Q" both give "[Qq]".
            out += static_cast<char>(lower ? c - 'a' + 'A' : c);
            out += static_cast<char>(upper ? c - 'A' + 'a' : c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Fills a ModalDialog and leaves the running to the virtual RunModalDialog. Both lambdas borrow
// from the caller (chooser by reference, paths by pointer), so they must not be called after this
// function returns.
bool Backend::RunFileChooser(const FileChooser& chooser, std::vector<std::string>* paths) {
    paths->clear();
    ModalDialog dialog;
    dialog.id = chooser.id;
    dialog.owner = chooser.owner;
    dialog.build = [&chooser]() -> GtkWidget* {
        const bool folder = chooser.mode == FileChooser::Mode::kSelectFolder;
        // The button list ends at nullptr. IDOK is the response that finish and the final check
        // look for.
        GtkWidget* widget = gtk_file_chooser_dialog_new(
            text::Utf16ToUtf8(chooser.title).c_str(), chooser.owner.gtk_window(),
            folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
            "キャンセル", IDCANCEL, folder ? "選択" : "開く", IDOK, nullptr);
        GtkFileChooser* files = GTK_FILE_CHOOSER(widget);
        gtk_file_chooser_set_local_only(files, TRUE);
        gtk_file_chooser_set_select_multiple(files,
                                             chooser.mode == FileChooser::Mode::kOpenFiles);
        gtk_dialog_set_default_response(GTK_DIALOG(widget), IDOK);
        if (!folder) {
            for (const FileFilter& f : chooser.filters) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, text::Utf16ToUtf8(f.name).c_str());
                size_t start = 0;
                // The test is <= so that the last piece is taken too. "*.txt;*.md" has size 10:
                // the pieces start at 0 and 6, then start becomes 11 and the loop ends. A trailing
                // ";" gives an empty piece, which is skipped.
                while (start <= f.pattern.size()) {
                    size_t end = f.pattern.find(';', start);
                    if (end == std::string::npos) end = f.pattern.size();
                    const std::string one = f.pattern.substr(start, end - start);
                    // "*.*" is every file, also those without a full stop.
                    if (!one.empty()) {
                        gtk_file_filter_add_pattern(
                            filter, one == "*.*" ? "*" : CaseFreePattern(one).c_str());
                    }
                    start = end + 1;
                }
                // The chooser takes over the new filter's floating reference, so it is not
                // released here.
                gtk_file_chooser_add_filter(files, filter);
            }
        }
        if (!chooser.initial_folder.empty()) {
            gtk_file_chooser_set_current_folder(files, chooser.initial_folder.c_str());
        }
        return widget;
    };
    dialog.finish = [paths](GtkWidget* widget, int result) {
        if (result != IDOK) return;
        // The caller owns both the list and its strings. Each path is copied before its string is
        // freed, and g_slist_free then releases only the nodes.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget));
        for (GSList* n = names; n; n = n->next) {
            paths->emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    };
    const int result = RunModalDialog(dialog);
    // Makes sure that any result other than IDOK leaves no paths behind, even if finish had stored
    // some. True therefore means IDOK with at least one path.
    if (result != IDOK) paths->clear();
    return !paths->empty();
}

}  // namespace ui
