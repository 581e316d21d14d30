/*
 * Runs the floating controller window: it places the page and the close button in a skinned frame
 * and stores rectangle and visibility through the connected frame. Mouse input on the button works
 * through the CloseBox helpers and the message window, and ends in HandleMessage, which calls
 * Close. That only asks the frame to stop the plug-in; the window disappears when Hide is called.
 */
#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/util/WindowUtil.h"

namespace vlnwindow {

CControlerWindow::CControlerWindow(PageHostFactory hostFactory)
    : hostFactory_(std::move(hostFactory)), skin_(std::make_unique<CCtrlSkin>()) {}

CControlerWindow::~CControlerWindow() {
    // Done here, while OnDestroy still reaches this class and host_ is alive for it; a base
    // destructor would no longer call the override.
    DestroySkinWindow();
    host_.reset();
}

bool CControlerWindow::Create(GtkWindow* owner, const Rect& rect) {
    // Only the position of rect counts: left 100 and top 50 give 100, 50, 246, 212.
    const Rect r{rect.left, rect.top, rect.left + kWidth, rect.top + kHeight};
    if (!CreateSkinWindow(owner, "Controler", r)) return false;
    messages_ = std::make_unique<loop::MessageWindow>(
        [this](uint32_t msg, uintptr_t wparam, intptr_t lparam) { return HandleMessage(msg, wparam, lparam); });
    // WM_CREATE: the close button and the page host.
    const Rect client{0, 0, kWidth, kHeight};
    // Gives 131, 3, 140, 12, a 9 x 9 box.
    close_.rect = Rect{client.right - 15, client.top + 3, client.right - 6, client.top + 12};
    if (hostFactory_) {
        host_ = hostFactory_();
        if (host_ && host_->Widget()) {
            // Gives 9, 21, 137, 149, so the page is 128 x 128.
            const Rect page{client.left + 9, client.top + 21, client.right - 9, client.bottom - 13};
            GtkWidget* widget = host_->Widget();
            gtk_widget_set_size_request(widget, page.Width(), page.Height());
            gtk_fixed_put(GTK_FIXED(Container()), widget, page.left, page.top);
            gtk_widget_show(widget);
            // SetExternal may have been called before there was a host; the kept item is handed
            // over now.
            if (external_) host_->SetExternal(external_);
        }
    }
    // The region is built before the window is first mapped.
    skin_->Paint(Widget(), nullptr);
    return true;
}

void CControlerWindow::Destroy() { DestroySkinWindow(); }

void CControlerWindow::OnDestroy() {
    // WM_DESTROY: the window still exists here.
    SaveRect();
    ProfileWrite(m_pFrame, u"window", u"ControlerVisible", visible_ ? u"-1" : u"0");
    if (messages_) {
        messages_->Destroy();
    }
    // Destroying a GTK container destroys its children, so the page widget is taken out first, as
    // host_ outlives the window.
    if (host_ && host_->Widget() && Container())
        gtk_container_remove(GTK_CONTAINER(Container()), host_->Widget());
}

bool CControlerWindow::ConnectFrame(IDispatch* pFrame) {
    if (!core::CConnectFrame<CControlerWindow>::ConnectFrame(pFrame)) return false;
    if (host_ && external_) host_->SetExternal(external_);
    return true;
}

bool CControlerWindow::DisconnectFrame() {
    if (host_) host_->ReleaseUIHandler();
    return core::CConnectFrame<CControlerWindow>::DisconnectFrame();
}

void CControlerWindow::SetExternal(IDispatch* external) {
    external_ = external;
    if (host_) host_->SetExternal(external);
}

bool CControlerWindow::Navigate(const std::u16string& url) { return host_ && host_->Navigate(url); }

void CControlerWindow::Show() {
    ShowSkinWindow();
    visible_ = true;
}

void CControlerWindow::Hide() {
    // The rectangle is read while the window is still shown.
    SaveRect();
    HideSkinWindow();
    visible_ = false;
}

void CControlerWindow::Close() { CallFrameStopPlugin(m_pFrame, u"Controler"); }

void CControlerWindow::SaveRect() {
    // Without a window there is no rectangle to read, and the stored one is kept.
    if (!IsWindow()) return;
    const Rect r = NormalRect();
    ProfileWriteRect(m_pFrame, u"ControlerWindow", r.left, r.top, r.right, r.bottom);
}

void CControlerWindow::PaintFrame(cairo_t* cr) {
    skin_->Paint(Widget(), cr);
    skin_->DrawButton(cr, close_.rect, close_.state);
}

HitArea CControlerWindow::HitTest(int32_t x, int32_t y) {
    // Tested first because the button reaches above the client area: (135, 5) would otherwise
    // count as caption and drag the window.
    if (close_.rect.Contains(x, y)) return HitArea::kClient;
    const int32_t right = kWidth, bottom = kHeight;
    if (x >= 9 && x <= right - 9 && y >= 9 && y <= bottom - 9) return HitArea::kClient;
    return HitArea::kCaption;
}

void CControlerWindow::OnMouseMove(int32_t x, int32_t y) {
    CloseBoxMouseMove(close_, x, y, messages_.get(), kButtonTimer);
}

void CControlerWindow::OnLeftButtonDown(int32_t x, int32_t y) { CloseBoxButtonDown(close_, x, y); }

// The position is not needed: the state kept in close_ by the earlier mouse calls decides whether
// this is a click.
void CControlerWindow::OnLeftButtonUp(int32_t, int32_t) {
    CloseBoxButtonUp(close_, messages_.get(), kCloseMessage);
}

intptr_t CControlerWindow::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == loop::kTimerMessage && wparam == kButtonTimer) {
        CloseBoxTimer(close_, messages_.get(), kButtonTimer);
        return 0;
    }
    if (msg == kCloseMessage) {
        Close();
        return 0;
    }
    return 0;
}

}  // namespace vlnwindow
