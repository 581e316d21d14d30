// The window object's main window: the skinned CMainWindow assembled from the module's real
// children (the three HTML panes, the news window, the controller's page host, the version and
// logo information dialogs, the map window and the overview map window) and driven through
// IShellMainWindow. The map windows' getters answer the live windows while they exist.
//
// RegisterWindowShell (called once when the module is loaded) registers the module's page
// bundle and makes this the window object's main window factory. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindow.h"
#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/object/ShellPorts.h"

namespace vlnwindow {

class CHTMLWindowBase;

// The makers and services of the module's main window.
MainWindowParts MakeMainWindowParts();

class CShellMainWindow : public IShellMainWindow {
public:
    // Makes the main window object (no window yet), connected to the context's frame, with the
    // window object and the external item.
    explicit CShellMainWindow(const MainWindowContext& context);
    ~CShellMainWindow() override;
    CShellMainWindow(const CShellMainWindow&) = delete;
    CShellMainWindow& operator=(const CShellMainWindow&) = delete;

    bool CreateMainWindow() override;
    uint32_t Handle() const override;
    void DestroyWindow() override;
    void DisconnectFrame() override;

    IShellMapWindow* MapWindow() override;
    IShellMapWindow* SubMapWindow() override;
    IShellPane* MenuPane() override;
    IShellPane* PluginPane() override;
    IShellPane* StatusPane() override;

    bool IsFunctionOpen() const override { return window_->IsFunctionOpen(); }
    std::u16string OpenFunctionName() const override { return window_->OpenFunctionName(); }
    void OpenFunction(std::u16string_view name) override { window_->OpenFunction(std::u16string(name)); }
    void CloseFunction() override { window_->CloseFunction(); }

    void ShowControler(bool show) override { window_->ShowControler(show); }

    int32_t CurrentDisplayState() const override { return window_->CurrentDisplayState(); }
    int32_t PreviousDisplayState() const override { return window_->PreviousDisplayState(); }
    void SetDisplayState(int32_t showCommand) override { window_->SetDisplayState(showCommand); }
    void SetMaximizedFlag(bool on) override { window_->SetMaximizedFlag(on); }
    void SetMinimizedFlag(bool on) override { window_->SetMinimizedFlag(on); }
    bool IsPlacementMaximized() const override { return window_->IsPlacementMaximized(); }
    void Activate(bool maximized) override { window_->Activate(maximized); }

    std::u16string MenuSizeName() const override { return window_->MenuSizeName(); }
    void SetMenuSize(bool normal) override { window_->SetMenuSize(normal); }

    void ShowNews() override { window_->ShowNews(); }
    void CloseNews() override { window_->CloseNews(); }
    uint32_t NewsHandle() const override;
    void ShowVersionDialog(uint32_t owner) override;
    void ShowLogoInfo(IDispatch* container) override { window_->ShowLogoInfo(container); }
    HRESULT ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result) override;

    CMainWindow* window() const { return window_.get(); }

private:
    // The pane while the window exists, else null.
    CHTMLWindowBase* LivePane(IMainPane* pane) const;

    std::unique_ptr<CMainWindow> window_;
};

// Registers the module's pages and installs the main window factory; true when the pages are
// reachable.
bool RegisterWindowShell();

}  // namespace vlnwindow
