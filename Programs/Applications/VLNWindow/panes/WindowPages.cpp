#include "Programs/Applications/VLNWindow/panes/WindowPages.h"

#include "core/Utility.h"
#include "platform/web/host.h"
#include "vln_pages_VLNWindow.h"

namespace vlnwindow {

bool RegisterWindowPages() {
    static const bool registered = web::RegisterPages(kWindowPagesModule, vln_pages_VLNWindow_bundle());
    return registered;
}

void PrepareWindowPageView(WebKitWebView*) {
    // Nothing left to do here: the browser host gives every view it makes these settings (no
    // back-forward cache, frames of one module reach each other's scripts).
}

bool WindowPageUrl(std::string_view resource, std::u16string* url) {
    if (!url) return false;
    RegisterWindowPages();
    return core::GetResourceURL(kWindowPagesModule, resource, url);
}

}  // namespace vlnwindow
