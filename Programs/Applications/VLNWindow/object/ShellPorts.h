// What the window object asks of the windows it drives: the main window with its panes, the
// map window, the overview map window, the controller and the news window. The window classes
// implement these; the window object calls nothing else of them. Everything here runs on the
// GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace vlnwindow {

// Display states of the main window (show commands).
inline constexpr int32_t kShowMaximized = 3;
inline constexpr int32_t kShowMinimized = 6;
inline constexpr int32_t kShowRestore = 9;

// The map window and the overview map window.
class IShellMapWindow {
public:
    virtual ~IShellMapWindow() = default;
    // Keeps the centre and writes it into the view (the main map also into Frame.Global).
    virtual HRESULT SetPosition(int32_t longitude, int32_t latitude) = 0;
    // Keeps the scale and writes it into the view (the main map also into Frame.Global);
    // E_FAIL when the view refuses it.
    virtual HRESULT SetRealScale(int32_t realScale) = 0;
    // Draws the view into the window at once (the overview only while it is visible).
    virtual void RepaintNow() = 0;
    // Scrolls the centre by a pixel distance (Frame.SetPosition follows); E_FAIL when a view
    // conversion failed.
    virtual HRESULT MoveMap(int32_t xPixel, int32_t yPixel) = 0;
    // The view's layer operations.
    virtual HRESULT SetObject(std::u16string_view id, IDispatch* layer) = 0;
    virtual HRESULT ActivateObject(std::u16string_view id) = 0;
    virtual HRESULT SetRouteDrawer(std::u16string_view id, IDispatch* layer) = 0;
    virtual HRESULT ActivateRouteDrawer(std::u16string_view id) = 0;
    // The client pixel of a position; E_FAIL when the view call failed.
    virtual HRESULT GetViewPoint(int32_t longitude, int32_t latitude, int32_t* x, int32_t* y) = 0;
    // Client coordinates of this window to screen coordinates.
    virtual void ClientToScreen(int32_t* x, int32_t* y) = 0;
    // The view's picture onto the clipboard: true when the view answered true.
    virtual bool CopyToClipboard() = 0;
    // The view object, for calls by name (GetMapRange).
    virtual com::DispPtr View() = 0;
    // The overview: shows it and reloads its view / saves its place and hides it.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    // Gives the keyboard focus to the window.
    virtual void Focus() = 0;
};

// One HTML pane (menu, plug-in, status).
class IShellPane {
public:
    virtual ~IShellPane() = default;
    // Calls the page function registered under name on the pane's item, with the arguments in
    // source order; queues the call while the page has not registered it. The plug-in pane
    // drops calls while its page has not loaded.
    virtual HRESULT CallPage(const char16_t* name, const VARIANT* args, int count,
                             VARIANT* result) = 0;
    // The pane's page finished loading: queued calls are delivered, calls are forwarded from now
    // on.
    virtual void PageLoaded() = 0;
    // The pane's page is unloading (the plug-in pane queues nothing and drops calls again).
    virtual void PageUnloading() = 0;
    // The plug-in pane: shows a plug-in's start page, or the empty page of the module.
    virtual HRESULT Navigate(std::u16string_view url) = 0;
    virtual HRESULT NavigateIdle() = 0;
};

// The main window object. Its children exist from CreateMainWindow until it is destroyed;
// their getters answer null before and after.
class IShellMainWindow {
public:
    virtual ~IShellMainWindow() = default;

    // Creates the window with all its children; false when it could not be made.
    virtual bool CreateMainWindow() = 0;
    // The window's id in the window handle table (0 when there is no window).
    virtual uint32_t Handle() const = 0;
    virtual void DestroyWindow() = 0;
    // Children lose their external items and the frame; then the main window drops the frame
    // and its references on the window object and the external item.
    virtual void DisconnectFrame() = 0;

    virtual IShellMapWindow* MapWindow() = 0;
    virtual IShellMapWindow* SubMapWindow() = 0;
    virtual IShellPane* MenuPane() = 0;
    virtual IShellPane* PluginPane() = 0;
    virtual IShellPane* StatusPane() = 0;

    // The function plug-in whose page the plug-in pane shows.
    virtual bool IsFunctionOpen() const = 0;
    virtual std::u16string OpenFunctionName() const = 0;
    virtual void OpenFunction(std::u16string_view name) = 0;
    virtual void CloseFunction() = 0;

    // The controller window.
    virtual void ShowControler(bool show) = 0;

    // Display states: the current and the previous show command, the maximised and minimised
    // flags, and SetDisplayState (the placement takes the command).
    virtual int32_t CurrentDisplayState() const = 0;
    virtual int32_t PreviousDisplayState() const = 0;
    virtual void SetDisplayState(int32_t showCommand) = 0;
    virtual void SetMaximizedFlag(bool on) = 0;
    virtual void SetMinimizedFlag(bool on) = 0;
    // True when the window's placement says maximised.
    virtual bool IsPlacementMaximized() const = 0;
    // Brings the window to the front and shows it maximised or normal.
    virtual void Activate(bool maximized) = 0;

    // "Normal" or "Minimize"; SetMenuSize lays the window out again.
    virtual std::u16string MenuSizeName() const = 0;
    virtual void SetMenuSize(bool normal) = 0;

    // The news window: shown / closed; its handle (0 when it has no window).
    virtual void ShowNews() = 0;
    virtual void CloseNews() = 0;
    virtual uint32_t NewsHandle() const = 0;
    // The version dialog, modal, owned by the window of that handle (0: no owner).
    virtual void ShowVersionDialog(uint32_t owner) = 0;
    // The logo information dialog for a container of logo items.
    virtual void ShowLogoInfo(IDispatch* container) = 0;
    // The script popup menu: S_FALSE for an empty array; else shows it at the screen point,
    // calls the chosen entry's Click and puts the entry into result; S_OK.
    virtual HRESULT ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result) = 0;
};

// What the main window is made with: the frame, the window object's IDispatch and the script
// external item (the main window keeps a reference on both).
struct MainWindowContext {
    com::DispPtr frame;
    com::DispPtr windowObject;
    com::DispPtr external;
};

using MainWindowFactory = std::function<std::unique_ptr<IShellMainWindow>(const MainWindowContext&)>;

// The factory the window object makes its main window with (set once by the main window's
// code in the module, or by a test); an empty function takes it away again.
void SetMainWindowFactory(MainWindowFactory factory);
const MainWindowFactory& GetMainWindowFactory();

}  // namespace vlnwindow
