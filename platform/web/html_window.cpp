/*
 * Puts a WebKit view inside a GTK container and steers what reaches it. Signals of the view arrive
 * at static functions of the sink, which judge the event alone or go through the user data to the
 * host and its handler; owners can put a key through the same check. Create has to come before
 * Navigate, because it makes the view and connects the sink. The load and process signals share
 * two flags on the host, which decide whether a page is loaded again after its web process ends.
 */
#include "platform/web/html_window.h"

#include <gdk/gdkkeysyms.h>

#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/web/host.h"
#include "platform/web/host_internal.h"
#include "platform/web/native_bridge.h"

namespace web {

namespace {

constexpr char16_t kDialogCaption[] = u"Norvik Veloranet";

}  // namespace

bool CVLNDocHostUIHandler::TranslateAccelerator(const GdkEventKey* event) const {
    // Releases are judged like presses, so the engine does not get the second half of a key whose
    // first half was swallowed.
    if (!event || (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE)) return false;
    // With Shift or Caps Lock the key value is the capital letter; lowered, Ctrl+Shift+N
    // (GDK_KEY_N) still matches GDK_KEY_n below.
    guint key = gdk_keyval_to_lower(event->keyval);
    switch (key) {
    case GDK_KEY_F5:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_Stop:
    case GDK_KEY_Search:
    case GDK_KEY_Favorites:
    case GDK_KEY_HomePage:
        return true;
    default:
        break;
    }
    if ((event->state & GDK_CONTROL_MASK) && (key == GDK_KEY_n || key == GDK_KEY_p || key == GDK_KEY_f))
        return true;
    // GDK gives the keypad arrows key values of their own, so both pairs have to be listed.
    if ((event->state & GDK_MOD1_MASK) && (key == GDK_KEY_Left || key == GDK_KEY_Right || key == GDK_KEY_KP_Left ||
                                          key == GDK_KEY_KP_Right))
        return true;
    return false;
}

bool CWebBrowserEvents2::FilterButton(const GdkEventButton* event) {
    // Looks at the button alone, not at the event type, so the extra double-press and triple-press
    // events of GDK are swallowed too.
    return event && event->button == 2;
}

bool CWebBrowserEvents2::FilterScroll(const GdkEventScroll* event) {
    return event && (event->state & GDK_SHIFT_MASK);
}

// Every handler gets this sink as its user data, even those that ignore it: the host's destructor
// removes them all with one disconnect by that pointer. A handler connected with other data would
// outlive the sink.
void CWebBrowserEvents2::Connect(WebKitWebView* view) {
    // Connected before the view's own handlers run, so returning TRUE keeps events from it.
    g_signal_connect(view, "button-press-event", G_CALLBACK(&CWebBrowserEvents2::OnButton), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(&CWebBrowserEvents2::OnButton), this);
    g_signal_connect(view, "scroll-event", G_CALLBACK(&CWebBrowserEvents2::OnScroll), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&CWebBrowserEvents2::OnKey), this);
    g_signal_connect(view, "key-release-event", G_CALLBACK(&CWebBrowserEvents2::OnKey), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&CWebBrowserEvents2::OnDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(&CWebBrowserEvents2::OnCreate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&CWebBrowserEvents2::OnLoadChanged), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&CWebBrowserEvents2::OnContextMenu), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&CWebBrowserEvents2::OnLoadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&CWebBrowserEvents2::OnProcessTerminated), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&CWebBrowserEvents2::OnScriptDialog), this);
}

gboolean CWebBrowserEvents2::OnButton(GtkWidget*, GdkEventButton* event, gpointer) {
    return FilterButton(event) ? TRUE : FALSE;
}

gboolean CWebBrowserEvents2::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    return FilterScroll(event) ? TRUE : FALSE;
}

gboolean CWebBrowserEvents2::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* sink = static_cast<CWebBrowserEvents2*>(self);
    return sink->owner_->TranslateAccelerator(event) ? TRUE : FALSE;
}

gboolean CWebBrowserEvents2::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer) {
    // FALSE hands ordinary navigations and responses back to WebKit's own policy.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    // No view opens a window: the address goes to the user's browser.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri) OpenExternally(uri);
    // The decision is answered here as well as claimed with TRUE; left unanswered, it could still
    // fall to the engine's default.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* CWebBrowserEvents2::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A script can ask for a window without an address; there is nothing to hand on then.
    if (uri && *uri) OpenExternally(uri);
    // Null tells WebKit that no view was made, so the request ends here.
    return nullptr;
}

void CWebBrowserEvents2::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    CHTMLWindow* host = static_cast<CWebBrowserEvents2*>(self)->owner_;
    // WebKit reports FINISHED after a failed load too, so this mark, set by OnLoadFailed in
    // between, is what tells the two endings apart. It must be cleared at each start, or one
    // failure would count against later loads.
    if (event == WEBKIT_LOAD_STARTED) host->load_failed_ = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Failed loads count as well, since they also end a navigation.
    ++host->loads_finished_;
    // The page is back after its process ended: a later end may reload it again.
    if (!host->load_failed_) host->reload_pending_ = false;
}

gboolean CWebBrowserEvents2::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<CWebBrowserEvents2*>(self)->owner_->load_failed_ = true;
    return FALSE;  // the engine shows its error page as before
}

void CWebBrowserEvents2::OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
    CHTMLWindow* host = static_cast<CWebBrowserEvents2*>(self)->owner_;
    const char* uri = webkit_web_view_get_uri(view);
    // A view that has not loaded anything has no page to bring back.
    if (!uri || !*uri) return;
    // Stops an endless loop with a page that kills its process. First end: the flag is set and the
    // page reloaded. If that load finishes without failure, OnLoadChanged clears the flag and a
    // later end reloads again; if the process ends first, or the load failed, the flag is still
    // set and we stop here.
    if (host->reload_pending_) {
        g_warning("the web process of %s ended again before its page was back; the page stays empty", uri);
        return;
    }
    g_message("the web process of %s ended (%s); loading the page again", uri,
              reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                   : "stopped");
    host->reload_pending_ = true;
    // A new web process starts for the load; its extension connects to the bridge again.
    ++host->navigations_;
    webkit_web_view_reload(view);
}

gboolean CWebBrowserEvents2::OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // Prompts and leave-page questions get FALSE and so the engine's own dialog.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const char* message = webkit_script_dialog_get_message(dialog);
    std::u16string text = text::Utf8ToUtf16(message ? message : "");
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // For a view that is not inside a window GTK returns the topmost widget instead, hence the
    // check; the box then has no owner.
    ui::WindowRef owner(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    uint32_t style = type == WEBKIT_SCRIPT_DIALOG_ALERT ? (ui::MB_OK | ui::MB_ICONEXCLAMATION)
                                                       : (ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
    // The box runs a nested loop (the bridge and the other views keep being served meanwhile);
    // the page waits for its answer.
    int answer = ui::MessageBox(owner, text, kDialogCaption, style);
    // Only a confirm has an answer to store. Anything but OK, such as Cancel, counts as a refusal.
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, answer == ui::IDOK);
    return TRUE;
}

gboolean CWebBrowserEvents2::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                           gpointer self) {
    auto* sink = static_cast<CWebBrowserEvents2*>(self);
    // The sense is reversed: TRUE from this signal suppresses the menu. With the initial flag word
    // 1, ShowContextMenu is true and FALSE lets the menu appear.
    return sink->owner_->handler_->ShowContextMenu() ? FALSE : TRUE;
}

// The host is listed from its construction, so code that walks the live hosts can meet one without
// a view.
CHTMLWindow::CHTMLWindow() : handler_(new CVLNDocHostUIHandler) { AddHost(this); }

// The order matters. The host leaves the list first, so no look-up finds it half gone. The
// handlers and the weak notification go before the view is destroyed, since destroying it could
// otherwise call back into this object. The last line gives up the reference taken in Create.
CHTMLWindow::~CHTMLWindow() {
    RemoveHost(this);
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, sink_.get());
        g_object_weak_unref(G_OBJECT(view_), &CHTMLWindow::OnViewDestroyed, this);
        GtkWidget* w = GTK_WIDGET(view_);
        view_ = nullptr;
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

void CHTMLWindow::OnViewDestroyed(gpointer self, GObject*) {
    auto* host = static_cast<CHTMLWindow*>(self);
    // From here on the other methods act as they do before Create: Navigate answers E_FAIL and
    // Move does nothing.
    host->view_ = nullptr;
}

GtkWidget* CHTMLWindow::Create(GtkWidget* owner, const GdkRectangle& rect, bool visible) {
    if (!owner || view_ || !GTK_IS_CONTAINER(owner)) return nullptr;
    // The result is not needed: without the bridge the view still works, only `window.external` is
    // absent.
    InitHost();
    view_ = CreateView();
    if (!view_) return nullptr;
    // A new widget has a floating reference; sinking it gives the host one of its own beside the
    // container's, so the destructor can still use the pointer after gtk_widget_destroy.
    g_object_ref_sink(view_);
    g_object_weak_ref(G_OBJECT(view_), &CHTMLWindow::OnViewDestroyed, this);
    owner_ = owner;
    sink_ = std::make_unique<CWebBrowserEvents2>(this);
    sink_->Connect(view_);
    // Applies a name that was set before there was a view to carry it.
    if (!name_.empty()) gtk_widget_set_name(GTK_WIDGET(view_), name_.c_str());
    // A size request is a minimum in GTK; a container that is neither GtkFixed nor GtkLayout may
    // give the view more room, and ignores rect.x and rect.y.
    gtk_widget_set_size_request(GTK_WIDGET(view_), rect.width, rect.height);
    if (GTK_IS_FIXED(owner))
        gtk_fixed_put(GTK_FIXED(owner), GTK_WIDGET(view_), rect.x, rect.y);
    else if (GTK_IS_LAYOUT(owner))
        gtk_layout_put(GTK_LAYOUT(owner), GTK_WIDGET(view_), rect.x, rect.y);
    else
        gtk_container_add(GTK_CONTAINER(owner), GTK_WIDGET(view_));
    if (visible) gtk_widget_show(GTK_WIDGET(view_));
    return GTK_WIDGET(view_);
}

void CHTMLWindow::Move(const GdkRectangle& rect) {
    if (!view_) return;
    gtk_widget_set_size_request(GTK_WIDGET(view_), rect.width, rect.height);
    if (owner_ && GTK_IS_FIXED(owner_))
        gtk_fixed_move(GTK_FIXED(owner_), GTK_WIDGET(view_), rect.x, rect.y);
    else if (owner_ && GTK_IS_LAYOUT(owner_))
        gtk_layout_move(GTK_LAYOUT(owner_), GTK_WIDGET(view_), rect.x, rect.y);
    gtk_widget_queue_draw(GTK_WIDGET(view_));
}

// 0 stands for a host without a view.
uint64_t CHTMLWindow::page_id() const { return view_ ? webkit_web_view_get_page_id(view_) : 0; }

void CHTMLWindow::SetName(const std::string& name) {
    name_ = name;
    if (view_) gtk_widget_set_name(GTK_WIDGET(view_), name.c_str());
}

BOOL CHTMLWindow::SetExternal(IDispatch* external) {
    // Null leaves the present object in place; taking it away is the job of ReleaseUIHandler,
    // which therefore goes to the handler directly.
    if (!external) return TRUE;
    handler_->SetExternal(external);
    return TRUE;
}

void CHTMLWindow::ReleaseUIHandler() {
    handler_->SetExternal(nullptr);
}

HRESULT CHTMLWindow::Navigate(const std::string& url) {
    // Checked before the counter is raised, so a refused call does not leave a navigation that no
    // load will match.
    if (url.empty() || !view_) return E_FAIL;
    ++navigations_;
    webkit_web_view_load_uri(view_, url.c_str());
    return S_OK;
}

HRESULT CHTMLWindow::Navigate(std::u16string_view url) { return Navigate(text::Utf16ToUtf8(url)); }

BOOL CHTMLWindow::TranslateAccelerator(const GdkEventKey* event) const {
    return handler_->TranslateAccelerator(event) ? TRUE : FALSE;
}

}  // namespace web
