// The window module's own pages (the shared page scripts, the controller, the status and news
// pages, the empty plug-in page), compiled into the module and served as
// res://app/VLNWindow/<resource>.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace vlnwindow {

// The module name of the window module's page addresses.
inline constexpr char kWindowPagesModule[] = "VLNWindow";
// The plug-in pane's page while no plug-in page is shown.
inline constexpr char kEmptyPage[] = "Function.html";
inline constexpr char kStatusPage[] = "Status.html";
inline constexpr char kMenuPage[] = "Menu.html";
inline constexpr char kNewsPage[] = "NewsWindow.html";
inline constexpr char kControlerPage[] = "Controler.html";

// Our pages report their unload to the window object (and write settings back then), so a
// page that is left must really unload: the engine's back-forward cache would keep it alive
// without an unload event. Frames of one module's pages reach each other's scripts (one origin).
// Every view that shows the module's pages is set up this way.
void PrepareWindowPageView(WebKitWebView* view);

// Makes the pages reachable (once per process; later calls answer the first call's result).
bool RegisterWindowPages();
// "res://app/VLNWindow/<resource>"; false for a resource name that is not a plain page path.
bool WindowPageUrl(std::string_view resource, std::u16string* url);

}  // namespace vlnwindow
