// The main window's HTML panes: the menu pane ("Menu.html"), the plug-in pane (a plug-in's start
// page, or the empty page "Function.html") and the status pane ("Status.html"). Each pane is a
// GTK container holding one browser host over its whole area. The window object hands a pane
// the frame's events that its page wants (IShellPane::CallPage); the pane calls the function the
// page registered under that name on its item of the script external item
// (window.external.MenuWindow, .PluginWindow, .StatusWindow). A call that arrives before the page
// has registered the function is queued and delivered when the page reports it has loaded
// (IShellPane::PageLoaded, from Window.CompleteOnLoad).
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/mainwnd/MainWindowParts.h"
#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "Programs/Applications/VLNWindow/dib/Geometry.h"
#include "core/Dispatch.h"
#include "core/WindowObject.h"
#include "platform/web/html_window.h"

namespace vlnwindow {

// Names of the panes' items in the script external item.
inline constexpr char16_t kMenuPaneName[] = u"MenuWindow";
inline constexpr char16_t kPluginPaneName[] = u"PluginWindow";
inline constexpr char16_t kStatusPaneName[] = u"StatusWindow";

// Calls external[pane][function](args...) with DISPID 0. args are in source order.
//   S_OK       the function ran; its answer is in result (when given)
//   S_OK       the name holds null (the page took its handler away): nothing is called
//   E_POINTER  the page never assigned the name (an empty value)
//   E_FAIL     the pane's item or the name cannot be read, the value is not a function, or the
//              call failed
HRESULT CallPageFunction(IDispatch* external, const char16_t* pane, const char16_t* function,
                         const VARIANT* args, int count, VARIANT* result);

// One queued call: the page function's name and copies of its arguments.
struct CPageCall {
    std::u16string name;
    std::vector<com::Variant> args;
};

// What the three panes share: the browser host, the external item and the call queue. A pane is
// both the main window's child (IMainPane) and the window object's port to its page
// (IShellPane).
class CHTMLWindowBase : public core::CConnectFrame<CHTMLWindowBase>, public IShellPane, public IMainPane {
public:
    explicit CHTMLWindowBase(const char16_t* paneName);
    ~CHTMLWindowBase() override;
    CHTMLWindowBase(const CHTMLWindowBase&) = delete;
    CHTMLWindowBase& operator=(const CHTMLWindowBase&) = delete;

    // Makes the pane's container at rect inside parent (placed there when parent is a GtkFixed
    // or GtkLayout, else added) with the browser host over its whole area. False when it exists
    // already or the container cannot be made; the pane then shows no page.
    bool Create(GtkWidget* parent, const Rect& rect) override;
    // The pane's new place and size; the host follows.
    void Move(const Rect& rect) override;
    // Destroys the container and the host (the pane object stays until it is deleted).
    void Destroy() override;
    // The script external item (set by the main window before ConnectFrame); ReleaseExternal
    // lets it go.
    void SetExternal(IDispatch* external) override;
    void ReleaseExternal() override { external_ = nullptr; }
    // Keeps the frame and gives the host the external item; DisconnectFrame takes it away.
    bool ConnectFrame(IDispatch* pFrame) override;
    bool DisconnectFrame() override;
    // Shows a page of the window module ("Menu.html", "Status.html").
    HRESULT NavigatePage(const char* resource);

    // A key or mouse event the main loop offers the pane before dispatching it (the pane's
    // container takes part in the pre-translation chain): true when the browser host swallowed
    // it.
    virtual bool PreTranslateMessage(const GdkEvent* event);

    // IShellPane
    HRESULT CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) override;
    void PageLoaded() override;
    void PageUnloading() override {}
    HRESULT Navigate(std::u16string_view url) override;
    HRESULT NavigateIdle() override { return E_NOTIMPL; }
    // IMainPane: Navigate as above, true for S_OK.
    bool Navigate(const std::u16string& url) override { return Navigate(std::u16string_view(url)) == S_OK; }

    // Each queued call in arrival order, through CallPageFunction; the queue is empty afterwards,
    // so a call whose function is still not registered is lost.
    void DeliverQueuedCalls();

    const std::u16string& paneName() const { return paneName_; }
    GtkWidget* Widget() const { return container_; }
    web::CHTMLWindow* host() const { return host_.get(); }
    const com::DispPtr& external() const { return external_; }
    size_t QueuedCallCount() const { return queue_.size(); }

protected:
    // The call as the page function receives it (the status pane turns numbers into texts).
    virtual HRESULT CallPageFunctionOf(const char16_t* name, const VARIANT* args, int count,
                                       VARIANT* result);
    void QueuePageCall(const char16_t* name, const VARIANT* args, int count);
    void FreeQueue() { queue_.clear(); }

private:
    static void OnContainerDestroyed(GtkWidget* widget, gpointer self);
    static intptr_t PreTranslate(void* data, GtkWidget* widget, uint32_t message, GdkEvent* event);

    core::PreTranslateHandler preTranslate_{};

    std::u16string paneName_;
    GtkWidget* container_ = nullptr;
    std::unique_ptr<web::CHTMLWindow> host_;
    com::DispPtr external_;
    std::vector<CPageCall> queue_;
};

class CMenuWindow : public CHTMLWindowBase {
public:
    CMenuWindow() : CHTMLWindowBase(kMenuPaneName) {}
};

// The plug-in pane forwards nothing before its page has loaded and nothing after it unloads;
// its queue is dropped at unload, so calls kept for one plug-in page never reach the next.
class CPluginWindow : public CHTMLWindowBase {
public:
    CPluginWindow() : CHTMLWindowBase(kPluginPaneName) {}
    using CHTMLWindowBase::Navigate;

    HRESULT CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) override;
    void PageLoaded() override;
    void PageUnloading() override;
    // A plug-in's start page (the plug-in-page-shown flag is set).
    HRESULT Navigate(std::u16string_view url) override;
    // The module's empty page "Function.html" (the flag is cleared).
    HRESULT NavigateIdle() override;
    // Answers false for every event while no plug-in page is shown.
    bool PreTranslateMessage(const GdkEvent* event) override;

    bool pageLoaded() const { return pageLoaded_; }
    bool pluginPageShown() const { return pluginPageShown_; }

private:
    void SetPluginPageShown(bool shown);

    bool pageLoaded_ = false;
    bool pluginPageShown_ = false;
};

// The status pane turns positions into position texts ("E139.45.30.0") and scales into scale
// texts ("1/25,000") before its page sees them.
class CStatusWindow : public CHTMLWindowBase {
public:
    CStatusWindow() : CHTMLWindowBase(kStatusPaneName) {}

protected:
    HRESULT CallPageFunctionOf(const char16_t* name, const VARIANT* args, int count,
                               VARIANT* result) override;
};

}  // namespace vlnwindow
