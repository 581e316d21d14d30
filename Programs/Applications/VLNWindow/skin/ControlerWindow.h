// The map controller: a floating skinned window of 146 x 162 pixels with an HTML page of eight
// direction buttons and a home button ("Controler.html"), owned by the main window. It is the
// plug-in "Controler": the window object shows it on OnStartPlugin("Controler") and hides it
// on OnStopPlugin("Controler"); its close button asks the frame to stop that plug-in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/skin/Skin.h"
#include "Programs/Applications/VLNWindow/skin/SkinWindow.h"
#include "core/Dispatch.h"
#include "platform/loop/loop.h"

namespace vlnwindow {

// The browser host a skinned window shows its page in (the browser hosting layer provides
// it): a widget placed in the window, its navigation and the page's window.external.
class IPageHost {
public:
    virtual ~IPageHost() = default;
    virtual GtkWidget* Widget() = 0;
    virtual bool Navigate(const std::u16string& url) = 0;
    virtual void SetExternal(IDispatch* external) = 0;
    virtual void ReleaseUIHandler() = 0;
};
using PageHostFactory = std::function<std::unique_ptr<IPageHost>()>;

class CControlerWindow : public core::CConnectFrame<CControlerWindow>, public CSkinWindowBase {
public:
    static constexpr int32_t kWidth = 146;
    static constexpr int32_t kHeight = 162;
    static constexpr uintptr_t kButtonTimer = 100;

    // hostFactory may be empty: the window then shows no page.
    explicit CControlerWindow(PageHostFactory hostFactory = {});
    ~CControlerWindow() override;

    // Creates the window hidden at rect's left and top (its size is always 146 x 162), owned
    // by owner, with the text "Controler": sets the close button and creates the page host.
    bool Create(GtkWindow* owner, const Rect& rect);
    // Saves the window settings (rectangle and visibility), then destroys the window.
    void Destroy();

    // Keeps the frame and gives the page host the external item.
    bool ConnectFrame(IDispatch* pFrame) override;
    bool DisconnectFrame() override;
    // The script external item the page sees as window.external (a reference is held).
    void SetExternal(IDispatch* external);
    bool Navigate(const std::u16string& url);

    void Show();
    // Writes window/ControlerWindow, hides the window.
    void Hide();
    // What the close button does: Frame.StopPlugin("Controler") (the window object then hides
    // the window).
    void Close();

    bool visible() const { return visible_; }
    const CSkinButton& closeButton() const { return close_; }
    const CCtrlSkin& skin() const { return *skin_; }
    IPageHost* host() const { return host_.get(); }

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
    void SaveRect();

    PageHostFactory hostFactory_;
    CSkinButton close_;
    std::unique_ptr<CCtrlSkin> skin_;
    bool visible_ = false;
    std::unique_ptr<IPageHost> host_;
    com::DispPtr external_;
    std::unique_ptr<loop::MessageWindow> messages_;
};

}  // namespace vlnwindow
