// Message boxes: the one entry through which every message box of the system is shown.
//
// A box is described by the style bits the rest of the system already uses (button set, icon,
// default button, modality) and answers the identifier of the button that closed it. It runs
// modally on the GUI thread, in a nested loop over GLib's default main context, so message
// windows, timers and other GLib sources keep being served while it is open.
//
// The box is shown by the active backend (see platform/ui/backend.h): on a display a GTK dialog,
// without one (tests, or a program started with no display) the headless backend, which
// records the box and answers from a script or with the box's default button.
//
// Threads: every function here belongs to the GUI thread, the thread that owns GLib's default
// main context (any thread may call while no thread owns it). Called on another thread, a box
// is refused: it answers 0 and nothing is shown.
//
// Every library that links this layer (the program and each module carries its own copy)
// shares one backend and one pair of modal hooks per process.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace ui {

// Button sets (the low four bits).
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
inline constexpr uint32_t MB_TYPEMASK = 0x0000000F;

// Icons.
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x00000040;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0x000000F0;

// Default button (a default beyond the box's buttons falls back to the first one).
inline constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
inline constexpr uint32_t MB_DEFMASK = 0x00000F00;

// Modality and placement. Every box is modal for the application; a system-modal or topmost
// box is also kept above other windows.
inline constexpr uint32_t MB_APPLMODAL = 0x00000000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x00001000;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr uint32_t MB_MODEMASK = 0x00003000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
inline constexpr uint32_t MB_TOPMOST = 0x00040000;

// Results: the button that closed the box. 0 means no box was shown (or it was destroyed by
// someone else before it was answered).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The owner window of a box or dialog: a GTK window, or none. The owner only places the box
// and stays in the caller's hands.
class WindowRef {
public:
    constexpr WindowRef() = default;
    constexpr explicit WindowRef(GtkWindow* window) : window_(window) {}

    constexpr GtkWindow* gtk_window() const { return window_; }
    constexpr bool empty() const { return window_ == nullptr; }

    friend constexpr bool operator==(WindowRef a, WindowRef b) { return a.window_ == b.window_; }

private:
    GtkWindow* window_ = nullptr;
};

// Shows a message box and answers the button that closed it.
//
// Buttons by the low four bits, left to right: MB_OK "OK"; MB_OKCANCEL "OK", "キャンセル";
// MB_ABORTRETRYIGNORE "中止", "再試行", "無視"; MB_YESNOCANCEL "はい", "いいえ", "キャンセル";
// MB_YESNO "はい", "いいえ"; MB_RETRYCANCEL "再試行", "キャンセル". Any other value shows the
// OK button alone, so the message is never lost.
// Closing the box (its close button or Escape) answers IDCANCEL when the box has a
// "キャンセル" button and IDOK for an OK-only box; a YES/NO or ABORT/RETRY/IGNORE box cannot
// be closed without an answer.
// Text and caption are shown as plain text ("\r\n" and "\r" break lines as "\n" does).
// The modal hooks (SetModalHooks) are called around the box. 0 when called off the GUI thread.
int MessageBox(WindowRef owner, std::u16string_view text, std::u16string_view caption,
               uint32_t style);

// The result of the default button of a box of this style (what pressing Enter answers).
int DefaultResult(uint32_t style);
// The result of closing a box of this style without pressing a button; 0 when such a box
// cannot be closed that way.
int CloseResult(uint32_t style);

// Called with the owner just before a message box or modal dialog is shown and just after it
// has gone. The window module uses them to disable the application's other windows while the
// box is open. Nested boxes call them again, nested. Empty functions call nothing. A library
// that sets the hooks must clear them before it is unloaded (they are cleared for it when it
// is unloaded with them still set). Hooks must not throw.
using ModalHook = std::function<void(WindowRef owner)>;
void SetModalHooks(ModalHook on_enter, ModalHook on_leave);

// True when boxes and dialogs are answered without a display (the headless backend is in use).
// Chooses the backend when none has been chosen yet. False off the GUI thread.
bool IsHeadless();

}  // namespace ui
