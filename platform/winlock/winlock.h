// Makes a modeless dialog behave like a modal one for the whole application.
//
// While a lock lives, the application's windows are insensitive: every top-level GTK window
// that is shown and has a title, found owner first (windows without a transient parent, each
// followed depth first by the windows transient for it), except the lock's dialog. A window
// without a title is neither locked nor searched for windows transient for it. At most
// kWindowsPerScan windows of the application are looked at in each search, and at most
// kMaxLockedWindows are locked; windows beyond are left as they are.
//
// The lock's dialog is kept above the parent (transient for it), and when a locked window
// becomes the active window (a click on it, or on its entry in the task bar), the dialog is
// brought to the front in its place, so the dialog is always within reach.
//
// When the lock goes, every locked window that still exists gets back the sensitivity it had
// when the lock found it (a window that was insensitive already stays so); windows destroyed
// meanwhile are skipped, and windows made while the lock lived are never touched.
//
// GUI thread only (the thread that runs GTK).
#pragma once

#include <cstddef>
#include <memory>

typedef struct _GtkWindow GtkWindow;

namespace winlock {

inline constexpr size_t kWindowsPerScan = 255;
inline constexpr size_t kMaxLockedWindows = 256;

class AppWindowLock {
public:
    // Locks the application's windows. parent is the window the dialog belongs to (none: the
    // first window locked); dialog, when it exists already, is left out of the lock.
    explicit AppWindowLock(GtkWindow* parent, GtkWindow* dialog = nullptr);
    // Gives the locked windows their sensitivity back.
    virtual ~AppWindowLock();
    AppWindowLock(const AppWindowLock&) = delete;
    AppWindowLock& operator=(const AppWindowLock&) = delete;

    // The dialog the lock serves, made transient for the parent. The dialog stays the caller's;
    // the lock only watches it and forgets it when it is destroyed.
    void SetDialog(GtkWindow* dialog);
    // The dialog, or nullptr when none was given or it is gone.
    GtkWindow* GetDialog() const;

    // How many windows the lock holds (those it found, insensitive ones included).
    size_t LockedCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace winlock
