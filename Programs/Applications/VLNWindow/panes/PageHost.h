// The page host of the skinned windows (the controller) over the browser host: a holder widget
// that the window places where its page goes, with the browser view filling it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "Programs/Applications/VLNWindow/skin/ControlerWindow.h"
#include "platform/web/html_window.h"

namespace vlnwindow {

class CHTMLPageHost : public IPageHost {
public:
    // name: the host's name (tools and tests find the page by it).
    explicit CHTMLPageHost(const std::string& name);
    ~CHTMLPageHost() override;
    CHTMLPageHost(const CHTMLPageHost&) = delete;
    CHTMLPageHost& operator=(const CHTMLPageHost&) = delete;

    // The holder; null when the view could not be made.
    GtkWidget* Widget() override;
    bool Navigate(const std::u16string& url) override;
    void SetExternal(IDispatch* external) override;
    void ReleaseUIHandler() override;

    web::CHTMLWindow* host() const { return host_.get(); }

private:
    GtkWidget* holder_ = nullptr;
    std::unique_ptr<web::CHTMLWindow> host_;
    bool created_ = false;
};

// A factory for CControlerWindow: hosts named name.
PageHostFactory MakePageHostFactory(const std::string& name);

}  // namespace vlnwindow
