// The backends that show message boxes and modal dialogs.
//
// ui::MessageBox and ui::RunModalDialog hand each box and dialog to the active backend, after
// they have checked the thread and called the modal enter hook (and before the leave hook).
// Until a backend is set, the first box (or IsHeadless) chooses one: the headless backend when
// the environment variable VLN_UI is "headless" or when GTK cannot open a display, else the
// GTK backend. A headless backend chosen this way also writes each box to standard error, so a
// program started without a display still tells why it stopped.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/chooser.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"

namespace ui {

class Backend {
public:
    virtual ~Backend() = default;

    // Shows the box and answers the button that closed it (0 when nothing was shown).
    virtual int MessageBox(WindowRef owner, std::u16string_view text, std::u16string_view caption,
                           uint32_t style) = 0;
    // Runs the dialog and answers its result, as ui::RunModalDialog describes.
    virtual int RunModalDialog(const ModalDialog& dialog) = 0;
    // Runs the chooser, as ui::RunFileChooser describes. The default shows a GTK file chooser
    // through RunModalDialog.
    virtual bool RunFileChooser(const FileChooser& chooser, std::vector<std::string>* paths);
    // True when the backend answers without a display.
    virtual bool IsHeadless() const { return false; }
};

// Makes the backend the active one (GUI thread); the one before it is destroyed once no box
// of it is running any more. nullptr goes back to choosing a backend at the next box. A library
// that sets a backend must set another (or nullptr) before it is unloaded; one still set then
// is dropped for it.
void SetBackend(std::unique_ptr<Backend> backend);

// The GTK backend: a modal GTK dialog with a nested loop on GLib's default main context.
// Initialises GTK when the program has not done so; nullptr when GTK cannot open a display.
std::unique_ptr<Backend> CreateGtkBackend();

// Answers every box and dialog at once, without a display, and records each call in order.
// Message boxes answer the queued results in order, and the default button's result
// (DefaultResult) once the queue is empty; a queued result is answered as it is, even one the
// box has no button for, so a test can hand the caller any value. Dialogs answer the results
// queued for their id in order, and IDCANCEL when none is queued; their builders are never
// called. Choosers answer the path lists queued for their id in order (an empty list cancels),
// and cancel when none is queued.
class HeadlessBackend final : public Backend {
public:
    struct Call {
        enum class Kind { kMessageBox, kDialog, kChooser };
        Kind kind = Kind::kMessageBox;
        WindowRef owner;
        std::u16string text;     // message boxes
        std::u16string caption;  // message boxes
        uint32_t style = 0;      // message boxes
        std::string dialog;      // dialogs and choosers: the id
        std::vector<std::string> paths;  // choosers: what was answered
        int result = 0;          // what the call answered
    };

    // echo: also write each call to standard error.
    explicit HeadlessBackend(bool echo = false) : echo_(echo) {}

    // Queues the answer of the next message box without an answer yet.
    void QueueResult(int result) { results_.push_back(result); }
    // Queues the answer of the next run of the dialog named dialog.
    void QueueDialogResult(std::string_view dialog, int result) {
        dialog_results_[std::string(dialog)].push_back(result);
    }

    // Queues the answer of the next run of the chooser named chooser.
    void QueueChooserPaths(std::string_view chooser, std::vector<std::string> paths) {
        chooser_results_[std::string(chooser)].push_back(std::move(paths));
    }

    const std::vector<Call>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    int MessageBox(WindowRef owner, std::u16string_view text, std::u16string_view caption,
                   uint32_t style) override;
    int RunModalDialog(const ModalDialog& dialog) override;
    bool RunFileChooser(const FileChooser& chooser, std::vector<std::string>* paths) override;
    bool IsHeadless() const override { return true; }

private:
    bool echo_;
    std::deque<int> results_;
    std::map<std::string, std::deque<int>, std::less<>> dialog_results_;
    std::map<std::string, std::deque<std::vector<std::string>>, std::less<>> chooser_results_;
    std::vector<Call> calls_;
};

}  // namespace ui
