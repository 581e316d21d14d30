// The news window: a skinned popup of 531 x 253 pixels (CNewsSkin) with one page,
// "NewsWindow.html", which shows the frame's news (Frame.News) in its list frame. The 4-pixel
// frame and the 36-pixel top band move the window; the close button, and WM_CLOSE, ask the window
// object to close it (external.Window.CloseNews()), which destroys it.
#pragma once

#include <memory>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"
#include "core/Dispatch.h"
#include "platform/loop/loop.h"
#include "platform/web/html_window.h"
#include "platform/winlock/winlock.h"

namespace vlnwindow {

class CNewsWindow : public core::CConnectFrame<CNewsWindow>, public CSkinWindowBase, public IMainNewsWindow {
public:
    static constexpr int32_t kWidth = 531;
    static constexpr int32_t kHeight = 253;
    static constexpr uintptr_t kButtonTimer = 100;
    // The host's name.
    static constexpr char kHostName[] = "NewsWindow";

    CNewsWindow();
    ~CNewsWindow() override;

    // Creates the window hidden, kept above owner: the close button and the browser host over
    // the page area. False when it exists already.
    bool Create(GtkWindow* owner);
    // Destroys the window (the skin stays until the object goes).
    void Destroy();

    // The script external item (a reference is held); set before ConnectFrame.
    void SetExternal(IDispatch* external);
    bool ConnectFrame(IDispatch* pFrame) override;
    bool DisconnectFrame() override;
    // Shows "NewsWindow.html".
    HRESULT Navigate();
    // Centres the window on a rectangle (screen coordinates: the main window's) and shows it.
    void CenterAndShow(const Rect& onto);
    // WM_CLOSE: external.Window.CloseNews() (the window object destroys this window).
    void RequestClose();

    // IMainNewsWindow. Open: under the application window lock (the main window's other
    // windows are disabled while the news shows) creates the window, connects it to the frame
    // with the external item, shows url centred on mainWindow. Close: destroys the window, lets
    // the frame and the external item go, then ends the lock.
    bool Open(GtkWindow* mainWindow, IDispatch* frame, IDispatch* external, const std::u16string& url) override;
    void Close() override;
    GtkWindow* Window() const override;

    const CSkinButton& closeButton() const { return close_; }
    const CNewsSkin& skin() const { return *skin_; }
    web::CHTMLWindow* host() const { return host_.get(); }
    // The hit test of the window (window coordinates), as the window answers it.
    HitArea HitTestAt(int32_t x, int32_t y) { return HitTest(x, y); }

protected:
    void PaintFrame(cairo_t* cr) override;
    HitArea HitTest(int32_t x, int32_t y) override;
    void OnMouseMove(int32_t x, int32_t y) override;
    void OnLeftButtonDown(int32_t x, int32_t y) override;
    void OnLeftButtonUp(int32_t x, int32_t y) override;
    void OnDestroy() override;

private:
    static constexpr uint32_t kCloseMessage = 0x0010;
    intptr_t HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    std::unique_ptr<web::CHTMLWindow> host_;
    com::DispPtr external_;
    CSkinButton close_;
    std::unique_ptr<CNewsSkin> skin_;
    std::unique_ptr<loop::MessageWindow> messages_;
    std::unique_ptr<winlock::AppWindowLock> lock_;
};

}  // namespace vlnwindow
