// Test support for GUI tests of boxes and dialogs: the UI service on its GTK backend over the
// test's own display (tests labelled gui get the display from display_env.cpp), and look-ups of
// the widgets a test clicks or reads.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include <string>
#include <vector>

namespace ui_test {

// Points GTK at the test's display alone: X11 only (no Wayland), no accessibility bus, settings
// in memory, no GL. Call it before GTK opens the display; processes the test starts inherit it.
void PrepareGtk();

// Makes GTK's backend the UI service's backend (after PrepareGtk, with no VLN_UI choice left in
// the environment). False when GTK cannot open the display.
bool UseGtkBackend();

// Leaves the UI service without a backend and without modal hooks, and lets GTK finish what the
// closed windows left in the default main context.
void DropGtkBackend();

// The visible dialog titled title (the last one when there are several), or nullptr.
GtkWidget* FindDialog(const std::string& title);

// root and every widget inside it, internal children included, parents before children.
std::vector<GtkWidget*> Descendants(GtkWidget* root);

// The first button inside root whose label is label, or nullptr.
GtkWidget* FindButton(GtkWidget* root, const std::string& label);

// The dialog's picture as the display shows it, saved as <name>.png in the folder
// VLN_SCREENSHOTS names (nothing without it); true when it holds dark (text) pixels.
bool Snapshot(GtkWidget* dialog, const std::string& name);

// From inside the loop of a box or dialog about to open: waits for the dialog titled title to
// be mapped, then runs act on it once. A dialog still open 20 seconds after act ran fails the
// test and is destroyed, so a dialog that ignores its answer fails instead of hanging.
class WhenShown {
public:
    WhenShown(std::string title, std::function<void(GtkWidget*)> act);
    ~WhenShown();
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool acted() const { return acted_; }

private:
    static gboolean Poll(gpointer data);
    static gboolean Guard(gpointer data);

    std::string title_;
    std::function<void(GtkWidget*)> act_;
    guint poll_ = 0;
    guint guard_ = 0;
    bool acted_ = false;
};

}  // namespace ui_test
