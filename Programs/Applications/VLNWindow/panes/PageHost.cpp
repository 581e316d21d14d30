/*
 * Wraps one browser host in an invisible event box, so that a skinned window can place a page like
 * an ordinary widget. The view starts at 1 x 1 pixel, and Widget answers null when the view could
 * not be made.
 */
#include "Programs/Applications/VLNWindow/panes/PageHost.h"

#include "Programs/Applications/VLNWindow/panes/WindowPages.h"

namespace vlnwindow {

CHTMLPageHost::CHTMLPageHost(const std::string& name) : host_(std::make_unique<web::CHTMLWindow>()) {
    RegisterWindowPages();
    holder_ = gtk_event_box_new();
    // A new widget's reference is floating; sinking it makes this object an owner, which the
    // destructor's unref balances.
    g_object_ref_sink(holder_);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(holder_), FALSE);
    host_->SetName(name);
    created_ = host_->Create(holder_, GdkRectangle{0, 0, 1, 1}, true) != nullptr;
    if (created_) PrepareWindowPageView(host_->view());
}

CHTMLPageHost::~CHTMLPageHost() {
    host_.reset();
    GtkWidget* w = holder_;
    holder_ = nullptr;
    gtk_widget_destroy(w);
    g_object_unref(w);
}

GtkWidget* CHTMLPageHost::Widget() { return created_ ? holder_ : nullptr; }

bool CHTMLPageHost::Navigate(const std::u16string& url) { return SUCCEEDED(host_->Navigate(std::u16string_view(url))); }

void CHTMLPageHost::SetExternal(IDispatch* external) { host_->SetExternal(external); }

void CHTMLPageHost::ReleaseUIHandler() { host_->ReleaseUIHandler(); }

PageHostFactory MakePageHostFactory(const std::string& name) {
    return [name]() -> std::unique_ptr<IPageHost> { return std::make_unique<CHTMLPageHost>(name); };
}

}  // namespace vlnwindow
