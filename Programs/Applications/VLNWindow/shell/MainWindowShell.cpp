#include "Programs/Applications/VLNWindow/shell/MainWindowShell.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/dialogs/InfoDialogs.h"
#include "Programs/Applications/VLNWindow/mapwnd/MapWindow.h"
#include "Programs/Applications/VLNWindow/mapwnd/SubMapWindow.h"
#include "Programs/Applications/VLNWindow/menus/ScriptMenu.h"
#include "Programs/Applications/VLNWindow/object/WindowHandles.h"
#include "Programs/Applications/VLNWindow/panes/HTMLPane.h"
#include "Programs/Applications/VLNWindow/panes/NewsWindow.h"
#include "Programs/Applications/VLNWindow/panes/PageHost.h"
#include "Programs/Applications/VLNWindow/panes/WindowPages.h"
#include "core/Utility.h"
#include "platform/ui/msgbox.h"
#include "platform/web/host.h"
#include "platform/winlock/winlock.h"

namespace vlnwindow {

namespace {

// The controller's page host is found by this name.
constexpr char kControlerHostName[] = "ControlerWindow";

std::unique_ptr<IMainPane> MakePane(MainWindowParts::Pane pane) {
    switch (pane) {
    case MainWindowParts::Pane::kMenu:
        return std::make_unique<CMenuWindow>();
    case MainWindowParts::Pane::kPlugin:
        return std::make_unique<CPluginWindow>();
    case MainWindowParts::Pane::kStatus:
        return std::make_unique<CStatusWindow>();
    }
    return nullptr;
}

void RunVersionDialog(GtkWindow* owner, IDispatch* frame) {
    CVersionInfoDlg dialog(frame);
    dialog.Show(ui::WindowRef(owner));
}

void RunLogoDialog(GtkWindow* owner, winlock::AppWindowLock*, const std::vector<LogoEntry>& entries) {
    CLogoInfoDlg dialog;
    dialog.SetImageSource(&LogoPixelsOfBitmapHandle);
    for (const LogoEntry& e : entries) {
        LogoRecord record;
        record.name = e.name;
        record.address = e.address;
        record.comment = e.description;
        record.tel = e.tel;
        record.genre = e.genreName;
        record.provider = e.author;
        record.image = e.image;
        dialog.AddLogo(record);
    }
    if (dialog.Count() == 0) return;
    dialog.Show(ui::WindowRef(owner));
}

}  // namespace

MainWindowParts MakeMainWindowParts() {
    MainWindowParts parts;
    parts.makePane = &MakePane;
    parts.makeMapWindow = []() -> std::unique_ptr<IMainMapWindow> { return std::make_unique<CMapWindowHolder>(); };
    parts.makeSubMapWindow = []() -> std::unique_ptr<IMainSubMapWindow> {
        return std::make_unique<CSubMapWindowHolder>();
    };
    parts.makeNewsWindow = []() -> std::unique_ptr<IMainNewsWindow> { return std::make_unique<CNewsWindow>(); };
    parts.controlerHost = MakePageHostFactory(kControlerHostName);
    parts.versionDialog = &RunVersionDialog;
    parts.logoDialog = &RunLogoDialog;
    return parts;
}

CShellMainWindow::CShellMainWindow(const MainWindowContext& context)
    : window_(std::make_unique<CMainWindow>(MakeMainWindowParts())) {
    if (context.frame) window_->ConnectFrame(context.frame.Get());
    window_->SetWindowObject(context.windowObject.Get());
    window_->SetExternal(context.external.Get());
}

CShellMainWindow::~CShellMainWindow() = default;

bool CShellMainWindow::CreateMainWindow() {
    // The menu shows the generated plug-in button images of the skin folder and the title
    // picture of the install tree's Images folder: those two folders are served to the pages.
    std::string folder;
    if (core::GetProductDataFolder(&folder, false)) {
        web::RegisterLocalFolder("skin", folder + "/Window/Default");
    }
    if (core::GetImagesFolder(&folder, false)) web::RegisterLocalFolder("images", folder);
    return window_->CreateMainWindow();
}

uint32_t CShellMainWindow::Handle() const { return RegisterWindowHandle(window_->Window()); }

void CShellMainWindow::DestroyWindow() { window_->DestroyMainWindow(); }

void CShellMainWindow::DisconnectFrame() {
    window_->DisconnectFrame();
    // The main window holds the window object and the external item, which in turn hold this
    // object: both go here so neither outlives the disconnection.
    window_->SetWindowObject(nullptr);
    window_->SetExternal(nullptr);
}

CHTMLWindowBase* CShellMainWindow::LivePane(IMainPane* pane) const {
    if (!pane || !window_->Window()) return nullptr;
    // Every pane comes from MakePane.
    return static_cast<CHTMLWindowBase*>(pane);
}

IShellMapWindow* CShellMainWindow::MapWindow() {
    // Every map window comes from the maker above; it counts while its window exists.
    auto* holder = static_cast<CMapWindowHolder*>(window_->mapWindow());
    CMapWindow* map = holder ? holder->window() : nullptr;
    return map && map->EventWidget() ? map : nullptr;
}

IShellMapWindow* CShellMainWindow::SubMapWindow() {
    auto* holder = static_cast<CSubMapWindowHolder*>(window_->subMapWindow());
    CSubMapWindow* sub = holder ? holder->window() : nullptr;
    return sub && sub->IsWindow() ? sub : nullptr;
}

IShellPane* CShellMainWindow::MenuPane() { return LivePane(window_->menuPane()); }
IShellPane* CShellMainWindow::PluginPane() { return LivePane(window_->pluginPane()); }
IShellPane* CShellMainWindow::StatusPane() { return LivePane(window_->statusPane()); }

uint32_t CShellMainWindow::NewsHandle() const {
    IMainNewsWindow* news = window_->newsWindow();
    return news ? RegisterWindowHandle(news->Window()) : 0;
}

void CShellMainWindow::ShowVersionDialog(uint32_t) {
    // The main window owns the dialog by the news window while that is open, as the window
    // object's owner does.
    window_->ShowVersionDialog();
}

HRESULT CShellMainWindow::ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result) {
    CScriptPopupMenu menu;
    return menu.ShowContextMenu(x, y, items, result);
}

bool RegisterWindowShell() {
    const bool pages = RegisterWindowPages();
    SetMainWindowFactory([](const MainWindowContext& context) -> std::unique_ptr<IShellMainWindow> {
        return std::make_unique<CShellMainWindow>(context);
    });
    return pages;
}

}  // namespace vlnwindow
