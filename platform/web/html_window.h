// The browser host of one pane: a web view with its UI handler (the page's external object, the
// keys the pages must not see) and its event sink (the mouse actions the pages must not see,
// links that want a new window).
//
// Keys swallowed before the engine sees them: F5; Ctrl+N, Ctrl+P, Ctrl+F (Shift and Alt not
// looked at); the browser keys (back, forward, refresh, stop, search, favourites, home);
// Alt+Left and Alt+Right. Mouse actions swallowed: every middle-button press and release, and
// the wheel with Shift held. The context menu is left to the page (its script cancels it where it
// wants none). No view ever opens a new window: such links go to OpenExternally.
//
// A page's alert() and confirm() are shown as message boxes of the system (platform/ui), owned
// by the view's window; other script dialogs are left to the engine. When the web process
// ends under a view (a crash, or it was stopped), the view loads its page again, once: a page
// that loses its process again before it is back stays empty.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/com/ptr.h"

namespace web {

class CHTMLWindow;

// Holds the page's external object and decides on keys and the context menu.
class CVLNDocHostUIHandler {
public:
    CVLNDocHostUIHandler() = default;
    void SetExternal(IDispatch* external) { external_ = external; }
    const com::Ptr<IDispatch>& GetExternal() const { return external_; }
    // True when the key is swallowed (the engine never sees it).
    bool TranslateAccelerator(const GdkEventKey* event) const;
    // Bit 0 of the flag word: whether the engine shows its context menu.
    bool ShowContextMenu() const { return (flags_ & 1) != 0; }

private:
    com::Ptr<IDispatch> external_;
    unsigned flags_ = 1;
};

// Watches the view: mouse filter, navigation and window policy, load progress.
class CWebBrowserEvents2 {
public:
    explicit CWebBrowserEvents2(CHTMLWindow* owner) : owner_(owner) {}
    void Connect(WebKitWebView* view);
    // True when the mouse event is swallowed.
    static bool FilterButton(const GdkEventButton* event);
    static bool FilterScroll(const GdkEventScroll* event);

private:
    static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self);
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);

    CHTMLWindow* owner_;
};

class CHTMLWindow {
public:
    CHTMLWindow();
    virtual ~CHTMLWindow();
    CHTMLWindow(const CHTMLWindow&) = delete;
    CHTMLWindow& operator=(const CHTMLWindow&) = delete;

    // Creates the view as a child of owner at rect (a GtkFixed or GtkLayout places it there,
    // any other container just adds it) and shows it when visible. Null when it cannot be made
    // (no owner, or one made already).
    GtkWidget* Create(GtkWidget* owner, const GdkRectangle& rect, bool visible = true);
    // Gives the pages of this host their external object from the next access of
    // `window.external` on; a null object does nothing and answers TRUE.
    BOOL SetExternal(IDispatch* external);
    // Takes the external object away again (when the owner is disconnected from the frame).
    void ReleaseUIHandler();
    // Shows url; E_FAIL for an empty url (the page stays) or before Create.
    HRESULT Navigate(std::u16string_view url);
    HRESULT Navigate(const std::string& url);
    // True when the key was swallowed; owners may ask it for any key event they see first.
    BOOL TranslateAccelerator(const GdkEventKey* event) const;
    // Moves and resizes the view inside its owner.
    void Move(const GdkRectangle& rect);

    WebKitWebView* view() const { return view_; }
    const com::Ptr<IDispatch>& external() const { return handler_->GetExternal(); }
    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    uint64_t page_id() const;
    // The pane's name (also the widget name), for tools that look a pane up.
    void SetName(const std::string& name);
    const std::string& name() const { return name_; }
    // Navigations started and loads finished so far (a test waits for them to meet).
    unsigned navigations() const { return navigations_; }
    unsigned loads_finished() const { return loads_finished_; }

private:
    friend class CWebBrowserEvents2;
    static void OnViewDestroyed(gpointer self, GObject* view);

    GtkWidget* owner_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<CVLNDocHostUIHandler> handler_;
    std::unique_ptr<CWebBrowserEvents2> sink_;
    std::string name_;
    unsigned navigations_ = 0;
    unsigned loads_finished_ = 0;
    bool load_failed_ = false;     // the load under way has failed
    bool reload_pending_ = false;  // reloaded after its web process ended; not back yet
};

// Every live host of the process (in creation order), for tools that look panes up.
CHTMLWindow* FindHostByName(const std::string& name);

}  // namespace web
