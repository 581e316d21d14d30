#include "Programs/Applications/VLNWindow/panes/WindowPages.h"

#include "core/Utility.h"
#include "platform/web/host.h"
#include "vln_pages_VLNWindow.h"

namespace vlnwindow {

bool RegisterWindowPages() {
    static const bool registered = web::RegisterPages(kWindowPagesModule, vln_pages_VLNWindow_bundle());
    return registered;
}

void PrepareWindowPageView(WebKitWebView* view) {
    if (!view) return;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The engine keeps documents of local schemes apart from each other unless this is set: the
    // news page and its list frame (one module, one origin) must reach each other's scripts.
    // file: addresses stay refused by the web-process extension.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
}

bool WindowPageUrl(std::string_view resource, std::u16string* url) {
    if (!url) return false;
    RegisterWindowPages();
    return core::GetResourceURL(kWindowPagesModule, resource, url);
}

}  // namespace vlnwindow
