// The import tool's main dialog: the top page with its three tabs, the function pages in its
// client area, and the controller that moves between them. Pages post the private messages of
// ImportIds.h to its message window.
#pragma once

#include <memory>
#include <string>

#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "platform/loop/loop.h"

typedef struct _GtkWidget GtkWidget;

namespace vlnimport {

class CTopPageDlg;

inline constexpr char kMainDlgCaption[] = "Veloranet エディタ";
inline constexpr char16_t kExitQuestion[] = u"「Veloranet エディタ」を終了しますか？";
inline constexpr char16_t kExitCaption[] = u"終了確認";

class CMainDlg {
public:
    CMainDlg();
    ~CMainDlg();
    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // Opens the display; false when there is none.
    static bool InitToolkit();
    // Makes and shows the window (centred on the screen's work area).
    void Create();
    // Runs until the dialog ends (the exit question answered "はい").
    void Run();
    // Shows the window normally and brings it to the front.
    void Present();
    // Ends the dialog's run.
    void End();

    GtkWidget* window() const { return window_; }
    loop::WindowId id() const { return messages_ ? messages_->id() : loop::WindowId(); }
    CWizard& wizard() { return wizard_; }
    CTopPageDlg* topPage() const { return top_.get(); }
    bool ended() const { return ended_; }

    // The dialog's message handler (private messages and commands).
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

private:
    void OnCancel();
    void ShowTopPage();

    CWizard wizard_;
    std::unique_ptr<loop::MessageWindow> messages_;
    std::unique_ptr<CTopPageDlg> top_;
    GtkWidget* window_ = nullptr;
    GtkWidget* client_ = nullptr;
    bool ended_ = false;
};

}  // namespace vlnimport
