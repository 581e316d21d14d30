/*
 * Finds the product site's address, opens web pages in the browser and checks whether Quillon is
 * installed. The site comes from the registry, or from a built-in default when no stored value
 * passes the checks, and the help addresses are built by appending to it. Opening goes through a
 * replaceable launcher, kept with its mutex in function-local statics, or else through GIO.
 */
#include "Programs/Components/VLNImport/engine/ToolSettings.h"

#include <gio/gio.h>

#include <mutex>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnimport {

namespace {

bool IsWebAddress(const std::string& url) {
    return g_ascii_strncasecmp(url.c_str(), "https://", 8) == 0 ||
           g_ascii_strncasecmp(url.c_str(), "http://", 7) == 0;
}

bool ReadSite(reg::Hive hive, std::string* out) {
    reg::Key key;
    const std::u16string path = std::u16string(reg::kProductKey) + u"\\Import";
    if (reg::OpenKey(hive, path, reg::Access::kRead, &key) != reg::Status::kOk) return false;
    std::u16string value;
    if (key.QueryString(u"Site", &value) != reg::Status::kOk) return false;
    const std::string site = text::Utf16ToUtf8(value);
    // The address check comes first, so site holds at least seven characters when back() reads it.
    // The closing slash is required because callers append a relative path directly.
    if (!IsWebAddress(site) || site.back() != '/' || site.size() > 1024) return false;
    *out = site;
    return true;
}

std::mutex& LauncherMutex() {
    static std::mutex m;
    return m;
}

std::function<bool(const std::string&)>& Launcher() {
    static std::function<bool(const std::string&)> launcher;
    return launcher;
}

}  // namespace

std::string ProductSite() {
    std::string site;
    // The user's value wins; the machine's is read only when the user's is absent or rejected.
    if (ReadSite(reg::Hive::kCurrentUser, &site) || ReadSite(reg::Hive::kLocalMachine, &site)) {
        return site;
    }
    return kDefaultSite;
}

std::string HelpAddress() { return ProductSite() + "manual/1000/vlneditor.html"; }
std::string SupportedModelsAddress() { return ProductSite() + "manual/p20.html#04"; }

void SetBrowserLauncher(std::function<bool(const std::string& url)> launcher) {
    std::lock_guard<std::mutex> lock(LauncherMutex());
    Launcher() = std::move(launcher);
}

bool OpenInBrowser(const std::string& url) {
    if (!IsWebAddress(url)) return false;
    std::function<bool(const std::string&)> launcher;
    {
        // The launcher is copied under the lock and called after its release, so one that calls
        // SetBrowserLauncher does not deadlock.
        std::lock_guard<std::mutex> lock(LauncherMutex());
        launcher = Launcher();
    }
    if (launcher) return launcher(url);
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok != FALSE;
}

bool IsQuillonInstalled() {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kLocalMachine, kQuillonKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return false;
    }
    std::u16string version;
    // The limit counts CP932 bytes plus a terminator: nine bytes give 10 and pass, ten give 11 and
    // fail.
    if (key.QueryString(u"Version", &version) != reg::Status::kOk || version.empty() ||
        text::ToCp932(version).size() + 1 > 10) {
        return false;
    }
    reg::Key root;
    if (key.OpenSubKey(version + u"\\InstallRoot", reg::Access::kRead, &root) != reg::Status::kOk) {
        return false;
    }
    std::u16string path;
    if (root.QueryString(u"Path", &path) != reg::Status::kOk || path.empty() ||
        text::ToCp932(path).size() + 1 > 260) {
        return false;
    }
    // The registry entry alone is not enough: the install folder must also exist on disk.
    return vfs::IsDirectory(text::Utf16ToUtf8(path));
}

}  // namespace vlnimport
