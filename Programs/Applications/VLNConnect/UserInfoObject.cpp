/*
 * Gives a page's script the means to open the service's account page in the web browser and to
 * follow on-line and off-line changes. The dispatch table maps script names to the methods. The
 * page connects the object to a frame and stores its two handlers, which OnChangedOnLine and
 * OnChangedOffLine call; disconnecting drops them again. The account page's address is read from
 * the registry at each request, so a changed setting applies at once.
 */
#include "Programs/Applications/VLNConnect/UserInfoObject.h"

#include <gio/gio.h>

#include "Programs/Applications/VLNConnect/Authentic.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnconnect {

namespace {

using core::DispArgs;


bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return text::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool LaunchDefault(const std::string& url) {
    // GLib fills the error only on failure and hands it to the caller, who has to free it.
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok != FALSE;
}

// A static inside the function is built at first use, so the launcher can be set from other static
// initialisers. While it is empty, OpenInBrowser takes the desktop's default.
BrowserLauncher& Launcher() {
    static BrowserLauncher launcher;
    return launcher;
}

}  // namespace

void SetBrowserLauncher(BrowserLauncher launcher) { Launcher() = std::move(launcher); }

bool OpenInBrowser(std::u16string_view url) {
    if (!StartsWithNoCase(url, u"https://") && !StartsWithNoCase(url, u"http://")) return false;
    const std::string utf8 = text::Utf16ToUtf8(url);
    return Launcher() ? Launcher()(utf8) : LaunchDefault(utf8);
}

// The output is assigned only on success. The length is measured in CP932 bytes, so 1023 is the
// most accepted, and 600 double-byte characters (1200 bytes) are too long although they are fewer
// than 1024.
bool ReadAccountPageUrl(std::u16string* url) {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kLocalMachine, kProductKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return false;
    }
    std::u16string value;
    if (key.QueryString(u"Url2", &value) != reg::Status::kOk) return false;
    // The account page receives the session key: only over HTTPS.
    if (text::ToCp932(value).size() >= 1024 || !StartsWithNoCase(value, u"https://")) {
        return false;
    }
    *url = std::move(value);
    return true;
}

const core::DispatchEntry<CVLNUserInfoObject>* CVLNUserInfoObject::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CVLNUserInfoObject;
    // A row carries no number of its own: its place gives the dispatch ID noted beside it. The two
    // empty rows therefore hold 1005 and 1006; taking them out would move GoUserInfo from 1007 to
    // 1005. A property row with one null pointer can only be read or only be written, and the last
    // row ends the table.
    static const core::DispatchEntry<O> kRows[] = {
        {&O::GetURL, nullptr, M, u"GetURL"},                        // 1000
        {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},            // 1001
        {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},      // 1002
        {&O::OnChangedOnLine, nullptr, M, u"OnChangedOnLine"},      // 1003
        {&O::OnChangedOffLine, nullptr, M, u"OnChangedOffLine"},    // 1004
        {nullptr, nullptr, M, u""},                                 // 1005
        {nullptr, nullptr, M, u""},                                 // 1006
        {&O::GoUserInfo, nullptr, M, u"GoUserInfo"},                // 1007
        {&O::GetUserInfoURL, nullptr, P, u"UserInfoURL"},           // 1008
        {nullptr, &O::PutOnLineHandler, P, u"OnLineHandler"},       // 1009
        {nullptr, &O::PutOffLineHandler, P, u"OffLineHandler"},     // 1010
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

HRESULT CVLNUserInfoObject::GetURL(DISPPARAMS*, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNConnect", "UserInfo.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNUserInfoObject::ConnectFrame(DISPPARAMS* p, VARIANT* r) {
    com::DispPtr frame = DispArgs(p).Obj(0);
    // A missing frame is answered with the value false and not with an error code, so the script
    // can test the result.
    if (!frame) return core::SetResult(r, com::Variant(false));
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    return core::SetResult(r, com::Variant(true));
}

HRESULT CVLNUserInfoObject::DisconnectFrame(DISPPARAMS*, VARIANT* r) {
    // The event subscription ends while the frame is still connected, the reverse of the order in
    // ConnectFrame. Clearing the handlers releases the page's script functions, which would
    // otherwise be held as long as this object lives.
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    onLineHandler_ = nullptr;
    offLineHandler_ = nullptr;
    return core::SetResult(r, com::Variant(true));
}

HRESULT CVLNUserInfoObject::OnChangedOnLine(DISPPARAMS*, VARIANT*) {
    com::DispPtr handler = onLineHandler_;  // the handler may replace itself
    // DISPID_VALUE calls the function object itself. Its result is dropped, so an error in the
    // handler does not reach whoever raised the event.
    if (handler) handler.Invoke0(DISPID_VALUE);
    return S_OK;
}

HRESULT CVLNUserInfoObject::OnChangedOffLine(DISPPARAMS*, VARIANT*) {
    // The local copy keeps the handler alive during the call, even if the script sets another one
    // or disconnects meanwhile.
    com::DispPtr handler = offLineHandler_;
    if (handler) handler.Invoke0(DISPID_VALUE);
    return S_OK;
}

HRESULT CVLNUserInfoObject::GoUserInfo(DISPPARAMS* p, VARIANT*) {
    const std::u16string key = DispArgs(p).Str(0);
    std::u16string base;
    // A missing address and a browser that does not start both end in S_OK, so the script cannot
    // tell them from success.
    if (!ReadAccountPageUrl(&base)) return S_OK;
    // Joined with "&", so the stored address must already contain a query: one ending in "?a=1"
    // becomes "?a=1&applikey=" and the key.
    OpenInBrowser(base + u"&applikey=" + key);
    return S_OK;
}

HRESULT CVLNUserInfoObject::GetUserInfoURL(DISPPARAMS*, VARIANT* r) {
    std::u16string url;
    // Here the script does get an error when there is no usable address, unlike in GoUserInfo.
    if (!ReadAccountPageUrl(&url)) return E_FAIL;
    return core::SetResultStr(r, url);
}

HRESULT CVLNUserInfoObject::PutHandler(DISPPARAMS* p, com::DispPtr& target) {
    // A put always has its value (the name table answers a put without one).
    bool ok = false;
    com::Variant converted = com::ConvertTo(*DispArgs(p).PutValue(), VT_DISPATCH, &ok);
    // A value that is not an object leaves the earlier handler in place.
    if (!ok) return DISP_E_TYPEMISMATCH;
    target = com::DispPtr(converted.pdispVal);
    return S_OK;
}

HRESULT CVLNUserInfoObject::PutOnLineHandler(DISPPARAMS* p, VARIANT*) {
    return PutHandler(p, onLineHandler_);
}

HRESULT CVLNUserInfoObject::PutOffLineHandler(DISPPARAMS* p, VARIANT*) {
    return PutHandler(p, offLineHandler_);
}

}  // namespace vlnconnect
