// What the main window asks of the windows it lays out and owns: the three HTML panes, the map
// window (children placed in the main window), the overview map window and the news window
// (popups owned by it). The main window calls nothing else of them; the module hands it makers
// for the real classes, tests hand it fakes. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"
#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "platform/com/com.h"
#include "platform/loop/loop.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace winlock {
class AppWindowLock;
}

namespace vlnwindow {

// A child window placed in the main window (window coordinates).
class IMainChild {
public:
    virtual ~IMainChild() = default;
    // Creates the child's widget, shown, at rect inside parent (a GtkFixed of the main window).
    virtual bool Create(GtkWidget* parent, const Rect& rect) = 0;
    // Moves and sizes it; a 0 x 0 rectangle hides it by size.
    virtual void Move(const Rect& rect) = 0;
    // Destroys the widget (the object stays until it is deleted).
    virtual void Destroy() = 0;
};

// The menu, plug-in and status panes.
class IMainPane : public IMainChild {
public:
    // The script external item the page sees as window.external (a reference is held until
    // ReleaseExternal).
    virtual void SetExternal(IDispatch* external) = 0;
    virtual void ReleaseExternal() = 0;
    virtual bool ConnectFrame(IDispatch* frame) = 0;
    virtual bool DisconnectFrame() = 0;
    virtual bool Navigate(const std::u16string& url) = 0;
    // A page function by name (the arguments in source order); queued while the page has not
    // registered it.
    virtual HRESULT CallPage(const char16_t* name, const VARIANT* args, int count,
                             VARIANT* result) = 0;
};

// The main map window.
class IMainMapWindow : public IMainChild {
public:
    // The window object's IDispatch (a reference is held; null lets it go).
    virtual void SetWindowObject(IDispatch* windowObject) = 0;
    virtual bool ConnectFrame(IDispatch* frame) = 0;
    virtual bool DisconnectFrame() = 0;
    // The main window's message window, which the map window posts kMapDrawnMessage to after
    // every drawing.
    virtual void SetOwner(loop::WindowId owner) = 0;
    virtual int32_t Longitude() const = 0;
    virtual int32_t Latitude() const = 0;
    virtual int32_t RealScale() const = 0;
    virtual int32_t ClientWidth() const = 0;
    virtual bool HasFocus() const = 0;
    virtual void Focus() = 0;
};

// The overview map window: a popup owned by the main window.
class IMainSubMapWindow {
public:
    virtual ~IMainSubMapWindow() = default;
    virtual void SetWindowObject(IDispatch* windowObject) = 0;
    virtual bool ConnectFrame(IDispatch* frame) = 0;
    virtual bool DisconnectFrame() = 0;
    // Creates the window hidden at rect (screen coordinates), owned by owner (the main window,
    // whose handle it also learns).
    virtual bool Create(GtkWindow* owner, const Rect& rect) = 0;
    // Shown in its normal state or hidden.
    virtual void ShowNormal(bool show) = 0;
    virtual bool IsVisible() const = 0;
    virtual int32_t RealScale() const = 0;
    virtual void Destroy() = 0;
};

// The news window: made at the news display, gone at CloseNews.
class IMainNewsWindow {
public:
    virtual ~IMainNewsWindow() = default;
    // Creates the 531 x 253 popup for the main window under the application window lock,
    // connects it to the frame with the external item, navigates it to url and shows it next
    // to the main window.
    virtual bool Open(GtkWindow* mainWindow, IDispatch* frame, IDispatch* external,
                      const std::u16string& url) = 0;
    // Closes the window, disconnects it from the frame and lets the external item go.
    virtual void Close() = 0;
    // Its window while it exists (the version dialog's owner), else null.
    virtual GtkWindow* Window() const = 0;
};

// One row of the logo information dialog (a record of fixed fields, texts in the ANSI code
// page without their terminating zero; the description already has CR LF line breaks).
struct LogoEntry {
    std::string name, address, description, tel, genreName, author;
    int32_t image = 0;
};

// The makers and services the main window uses. Missing makers leave their child out.
struct MainWindowParts {
    enum class Pane { kMenu, kPlugin, kStatus };
    std::function<std::unique_ptr<IMainPane>(Pane)> makePane;
    std::function<std::unique_ptr<IMainMapWindow>()> makeMapWindow;
    std::function<std::unique_ptr<IMainSubMapWindow>()> makeSubMapWindow;
    std::function<std::unique_ptr<IMainNewsWindow>()> makeNewsWindow;
    // The controller's page host.
    PageHostFactory controlerHost;
    // The version dialog, modal, with its owner (null: none) and the frame.
    std::function<void(GtkWindow* owner, IDispatch* frame)> versionDialog;
    // The logo information dialog, modal, with its rows, run while the application window
    // lock holds the other windows (the dialog tells the lock it is the lock's dialog).
    std::function<void(GtkWindow* owner, winlock::AppWindowLock* lock, const std::vector<LogoEntry>& entries)>
        logoDialog;
    // Opens an address in the user's web browser (default: the desktop's handler).
    std::function<bool(const std::string& url)> openUrl;
};

// What the map window posts to the main window after every drawing.
inline constexpr uint32_t kMapDrawnMessage = 0x0433;

}  // namespace vlnwindow
