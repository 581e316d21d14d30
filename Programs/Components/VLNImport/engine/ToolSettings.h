// The import tool's settings and the look-ups of other installed programs.
#pragma once

#include <functional>
#include <string>

namespace vlnimport {

// The product web site, the base of the help and supported-models pages: the value "Site" of
// the user's key SOFTWARE\NORVIK CORPORATION\Veloranet\10.0\Import, else of the machine's key,
// else kDefaultSite. Only http and https addresses ending in "/" are taken.
inline constexpr char kDefaultSite[] = "https://www.veloranet.invalid/";
std::string ProductSite();
std::string HelpAddress();          // the site's "manual/1000/vlneditor.html"
std::string SupportedModelsAddress();  // the site's "manual/p20.html#04"

// Opens an http or https address in the user's browser (never through a shell); false for any
// other address or when no browser could be started.
bool OpenInBrowser(const std::string& url);
// Tests: opens addresses through launcher in place of the browser (empty: the browser again).
void SetBrowserLauncher(std::function<bool(const std::string& url)> launcher);

// True when QUILLON is installed: the machine key SOFTWARE\NORVIK Corporation\Velora QUILLON has
// a text "Version" of at most 9 bytes, the key <that key>\<version>\InstallRoot a text "Path"
// of at most 259 bytes (CP932), and that folder exists.
bool IsQuillonInstalled();
inline constexpr char16_t kQuillonKey[] = u"SOFTWARE\\NORVIK Corporation\\Velora QUILLON";

}  // namespace vlnimport
