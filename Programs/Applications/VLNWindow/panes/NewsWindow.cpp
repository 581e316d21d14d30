/*
 * Runs the skinned news popup: a fixed-size window with a close button it draws itself and one
 * browser host over the page area. Open takes the application lock, creates the window, connects
 * the frame and the external item, loads the page and shows the result; Close undoes this and
 * gives up the lock last. Releasing the mouse on the close button destroys nothing directly:
 * HandleMessage answers kCloseMessage with RequestClose, which asks the script's Window object to
 * close the news.
 */
#include "Programs/Applications/VLNWindow/panes/NewsWindow.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/panes/WindowPages.h"

namespace vlnwindow {

CNewsWindow::CNewsWindow() : skin_(std::make_unique<CNewsSkin>()) {}

CNewsWindow::~CNewsWindow() {
    DestroySkinWindow();
    host_.reset();
    lock_.reset();
}

bool CNewsWindow::Create(GtkWindow* owner) {
    RegisterWindowPages();
    if (!CreateSkinWindow(owner, "Veloranetインフォーメーションウィンドウ", Rect{0, 0, kWidth, kHeight}))
        return false;
    messages_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) { return HandleMessage(msg, wparam, lparam); });
    // WM_CREATE: the close button and the host over the inset page area.
    const Rect client{0, 0, kWidth, kHeight};
    // With the 531 x 253 client area this is (516, 3) to (525, 12), and the page below it is (4,
    // 36) to (527, 249).
    close_.rect = Rect{client.right - 15, client.top + 3, client.right - 6, client.top + 12};
    const Rect page{client.left + 4, client.top + 36, client.right - 4, client.bottom - 4};
    host_ = std::make_unique<web::CHTMLWindow>();
    host_->SetName(kHostName);
    if (!host_->Create(Container(), GdkRectangle{page.left, page.top, page.Width(), page.Height()}, true)) {
        host_.reset();
    } else {
        PrepareWindowPageView(host_->view());
        // Open creates the window before it sets the external item, so on that path this is
        // skipped and ConnectFrame hands the item over.
        if (external_ && m_pFrame) host_->SetExternal(external_);
    }
    // The region is set before the window is first mapped.
    skin_->Paint(Widget(), nullptr);
    return true;
}

void CNewsWindow::Destroy() { DestroySkinWindow(); }

void CNewsWindow::OnDestroy() {
    if (messages_) messages_->Destroy();
    // The view goes with the window; the host forgets it.
    host_.reset();
}

void CNewsWindow::SetExternal(IDispatch* external) { external_ = external; }

bool CNewsWindow::ConnectFrame(IDispatch* pFrame) {
    if (!core::CConnectFrame<CNewsWindow>::ConnectFrame(pFrame)) return false;
    if (host_) host_->SetExternal(external_);
    return true;
}

bool CNewsWindow::DisconnectFrame() {
    if (host_) host_->ReleaseUIHandler();
    return core::CConnectFrame<CNewsWindow>::DisconnectFrame();
}

HRESULT CNewsWindow::Navigate() {
    std::u16string url;
    if (!host_ || !WindowPageUrl(kNewsPage, &url)) return E_FAIL;
    return host_->Navigate(std::u16string_view(url));
}

void CNewsWindow::CenterAndShow(const Rect& onto) {
    if (!IsWindow()) return;
    // On a rectangle of 800 x 600 at the origin this gives x = 269 / 2 = 134 and y = 347 / 2 =
    // 173.
    const int32_t x = onto.left + (onto.Width() - kWidth) / 2;
    const int32_t y = onto.top + (onto.Height() - kHeight) / 2;
    gtk_window_move(GTK_WINDOW(Widget()), x, y);
    ShowSkinWindow();
}

bool CNewsWindow::Open(GtkWindow* mainWindow, IDispatch* frame, IDispatch* external, const std::u16string& url) {
    if (IsWindow()) return false;
    // Taken before Create and dropped when Create fails, so a failed Open leaves mainWindow
    // unlocked. The lock learns its dialog only after the window exists.
    lock_ = std::make_unique<winlock::AppWindowLock>(mainWindow);
    if (!Create(mainWindow)) {
        lock_.reset();
        return false;
    }
    lock_->SetDialog(GTK_WINDOW(Widget()));
    SetExternal(external);
    ConnectFrame(frame);
    if (host_) host_->Navigate(std::u16string_view(url));
    Rect onto{0, 0, 0, 0};
    if (mainWindow) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(mainWindow, &x, &y);
        gtk_window_get_size(mainWindow, &w, &h);
        onto = Rect{x, y, x + w, y + h};
    }
    CenterAndShow(onto);
    return true;
}

void CNewsWindow::Close() {
    // The host goes with the window, so DisconnectFrame finds no host left to release and only
    // lets the frame go.
    Destroy();
    DisconnectFrame();
    external_ = nullptr;
    lock_.reset();
}

GtkWindow* CNewsWindow::Window() const { return IsWindow() ? GTK_WINDOW(Widget()) : nullptr; }

void CNewsWindow::RequestClose() {
    if (!external_) return;
    com::Variant window;
    if (FAILED(external_.GetPropertyByName(u"Window", &window)) || window.vt != VT_DISPATCH || !window.pdispVal)
        return;
    com::DispPtr(window.pdispVal).Invoke0(u"CloseNews");
}

void CNewsWindow::PaintFrame(cairo_t* cr) {
    skin_->Paint(Widget(), cr);
    skin_->DrawButton(cr, close_.rect, close_.state);
}

HitArea CNewsWindow::HitTest(int32_t x, int32_t y) {
    if (close_.rect.Contains(x, y)) return HitArea::kClient;
    // The close button was tested first because it lies in the top band, which otherwise answers
    // kCaption and moves the window.
    if (x >= 5 && x <= kWidth - 5 && y >= 37 && y <= kHeight - 5) return HitArea::kClient;
    return HitArea::kCaption;
}

void CNewsWindow::OnMouseMove(int32_t x, int32_t y) {
    CloseBoxMouseMove(close_, x, y, messages_.get(), kButtonTimer);
}

void CNewsWindow::OnLeftButtonDown(int32_t x, int32_t y) { CloseBoxButtonDown(close_, x, y); }

void CNewsWindow::OnLeftButtonUp(int32_t, int32_t) {
    CloseBoxButtonUp(close_, messages_.get(), kCloseMessage);
}

intptr_t CNewsWindow::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == loop::kTimerMessage && wparam == kButtonTimer) {
        CloseBoxTimer(close_, messages_.get(), kButtonTimer);
        return 0;
    }
    if (msg == kCloseMessage) {
        RequestClose();
        return 0;
    }
    return 0;
}

}  // namespace vlnwindow
