/*
 * Implements the map plug-ins: folder settings, display page, map copy and map-correction report.
 * A shared base connects each object to the frame, registers it for events, and calls Run when
 * OnStartPlugin carries the object's own id. Run does the job, reports a failure in a message box
 * and asks the frame to stop the plug-in. The display plug-in differs: it offers a page address
 * through GetURL and has no start entry in its table. Connect must come before a start, since
 * without a frame the start does nothing.
 */
#include "Programs/Applications/VLNMap/plugins/MapPlugins.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"
#include "Programs/Applications/VLNMap/plugins/MapFolderFlow.h"
#include "Programs/Applications/VLNMap/MapIds.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace vlnmap {
namespace {

using core::DispArgs;

constexpr char16_t kMapSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map";
constexpr char16_t kDefaultMapfixHost[] = u"www.norvik.invalid";
constexpr char kMapfixPath[] = "/mapfix/mapfixedit.cgi";
constexpr size_t kAddressBuffer = 1024;

using M = MemberKind;

// Accepts 1 to 255 ASCII letters, digits, dots, hyphens and colons, the colon allowing a port as
// in "host:8080". Slashes, question marks, @ and spaces are refused, so the value cannot alter the
// path that is appended to it.
bool PlainHostName(std::u16string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char16_t c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u':';
        if (!ok) return false;
    }
    return true;
}

bool LaunchDefault(const std::string& url) {
    GError* error = nullptr;
    // GLib fills error on failure and leaves freeing it to the caller; the return value alone
    // decides the result.
    const gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok != FALSE;
}

// Shared by SetUrlOpener and the map-correction plug-in; while it is empty, LaunchDefault is used.
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

void StopSelf(const com::DispPtr& frame, const char16_t* id) {
    const com::Variant arg{std::u16string_view(id)};
    frame.Invoke1(u"StopPlugin", &arg);
}

// Degrees, minutes, seconds and tenths (cut) of a position value's magnitude.
struct DegMinSec {
    long long deg, min, sec, tenths;
};
DegMinSec Split(int32_t value) {
    // Widened before taking the magnitude, because the lowest int32_t has no positive counterpart
    // in 32 bits.
    const long long v = std::llabs(static_cast<long long>(value));
    // A second is 256 units, a minute 15360 and a degree 921600. 128801480 splits into 139
    // degrees, 45 minutes, 30 seconds and a rest of 200, and 200 * 10 / 256 gives 7 tenths.
    return {v / 921600, (v % 921600) / 15360, (v % 15360) / 256, (v % 256) * 10 / 256};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The common part: dispatch, frame connection, OnStartPlugin
// ---------------------------------------------------------------------------------------------
HRESULT CMapPluginObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, iid_) ? S_OK : E_NOINTERFACE;
}

HRESULT CMapPluginObject::ConnectFrameCall(DispArgs& args, VARIANT*) {
    // pbVal is left as it is.
    return Connect(args.Obj(0).Get());
}

HRESULT CMapPluginObject::DisconnectFrameCall(DispArgs&, VARIANT*) { return Disconnect(); }

HRESULT CMapPluginObject::OnStartPluginCall(DispArgs& args, VARIANT*) {
    return OnStartPlugin(args.Str(0));
}

HRESULT CMapPluginObject::GetURLCall(DispArgs&, VARIANT* result) {
    // The caller must supply a place for the address; a failed GetURL returns its own code and
    // leaves the result unset.
    if (!result) return E_POINTER;
    std::u16string url;
    const HRESULT hr = GetURL(&url);
    if (FAILED(hr)) return hr;
    return core::SetResultStr(result, url);
}

// Keeps at most one registration, tracked by advised_ and cookie_. Calling it again with the same
// frame, or with null while a frame is held, drops the old registration and makes a new one.
HRESULT CMapPluginObject::Connect(IDispatch* frame) {
    if (frame && frame != m_pFrame.Get()) {
        // A registration on the frame held before goes with it.
        if (advised_ && m_pFrame) {
            // The old cookie belongs to the old frame, so it has to be returned before m_pFrame is
            // replaced.
            const com::Variant cookie(cookie_);
            m_pFrame.Invoke1(u"UnAdvise", &cookie);
            advised_ = false;
        }
        m_pFrame = com::DispPtr(frame);
    }
    if (!m_pFrame) return S_OK;
    if (advised_) {
        const com::Variant old(cookie_);
        m_pFrame.Invoke1(u"UnAdvise", &old);
        advised_ = false;
    }
    com::Variant sink(static_cast<IUnknown*>(Dispatch()));
    // Passed by reference so that the frame writes the cookie straight into cookie_, which the
    // later UnAdvise calls send back.
    com::Variant cookie = com::Variant::ByRef(VT_UI4, &cookie_);
    // When Advise fails, advised_ stays false and no UnAdvise is sent later; the frame is still
    // held and the call returns S_OK.
    if (SUCCEEDED(m_pFrame.Invoke2(u"Advise", &sink, &cookie))) advised_ = true;
    return S_OK;
}

HRESULT CMapPluginObject::Disconnect() {
    // The member is emptied before the frame is called, so a call coming back during UnAdvise
    // already finds the object disconnected.
    com::DispPtr frame = std::move(m_pFrame);
    m_pFrame = nullptr;
    if (frame && advised_) {
        const com::Variant cookie(cookie_);
        frame.Invoke1(u"UnAdvise", &cookie);
    }
    advised_ = false;
    return S_OK;
}

HRESULT CMapPluginObject::OnStartPlugin(std::u16string_view id) {
    // A start meant for another plug-in is not an error and is ignored.
    if (id != pluginId_) return S_OK;
    com::DispPtr frame = m_pFrame;  // held for the whole run
    if (!frame) return S_OK;
    // Run is given the local pointer: it ends by asking for StopPlugin, which may lead to
    // Disconnect and empty m_pFrame while Run is still going.
    Run(frame);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The four plug-ins
// ---------------------------------------------------------------------------------------------
namespace {

using P = CMapPluginObject;
constexpr P::Row kControlRows[] = {
    {1, u"ConnectFrame", M::Method, 0, &P::ConnectFrameCall, nullptr},
    {2, u"DisconnectFrame", M::Method, 0, &P::DisconnectFrameCall, nullptr},
    {3, u"OnStartPlugin", M::Method, 0, &P::OnStartPluginCall, nullptr},
};
// GetURL takes id 1 here, so ConnectFrame and DisconnectFrame have ids 2 and 3 instead of 1 and 2
// as in the table above.
constexpr P::Row kDisplayRows[] = {
    {1, u"GetURL", M::Method, 0, &P::GetURLCall, nullptr},
    {2, u"ConnectFrame", M::Method, 0, &P::ConnectFrameCall, nullptr},
    {3, u"DisconnectFrame", M::Method, 0, &P::DisconnectFrameCall, nullptr},
};

}  // namespace

CVLNMapControlObject::CVLNMapControlObject()
    : CMapPluginObject(IID_IVLNMapControlObject, kControlRows, kMapControlPluginId) {}

void CVLNMapControlObject::Run(const com::DispPtr& frame) { RunMapFolderControl(frame.Get()); }

CVLNMapDisplayObject::CVLNMapDisplayObject()
    : CMapPluginObject(IID_IVLNMapDisplayObject, kDisplayRows, kMapDisplayPluginId) {}

HRESULT CVLNMapDisplayObject::GetURL(std::u16string* url) {
    return core::GetResourceURL("VLNMap", "MapDisplay.html", url) ? S_OK : E_FAIL;
}

CVLNMapCopyObject::CVLNMapCopyObject()
    : CMapPluginObject(IID_IVLNMapCopyObject, kControlRows, kMapCopyPluginId) {}

void CVLNMapCopyObject::Run(const com::DispPtr& frame) {
    com::Variant windowValue;
    com::DispPtr window;
    if (SUCCEEDED(frame.GetPropertyByName(u"MainWindow", &windowValue)))
        window = com::ToDispatch(windowValue);
    com::Variant copied;
    // A missing window, a failed call and a false answer from CopyMap all lead to the same
    // message.
    if (!window || FAILED(window.Invoke0(u"CopyMap", &copied)) || !com::ToBool(copied)) {
        ShowMessage(frame.Get(), u"地図のコピーに失敗しました。", u"地図コピー",
                    ui::MB_OK | ui::MB_ICONERROR);
    }
    // Reached after success and failure alike, so the plug-in does not stay started.
    StopSelf(frame, kMapCopyPluginId);
}

CVLNMapMapfixObject::CVLNMapMapfixObject()
    : CMapPluginObject(IID_IVLNMapMapfixObject, kControlRows, kMapfixPluginId) {}

void CVLNMapMapfixObject::Run(const com::DispPtr& frame) {
    // A value that cannot be read keeps its zero, and the page is still opened; scale 0 then
    // becomes zoom 0.
    int32_t longitude = 0, latitude = 0, scale = 0;
    com::Variant globalValue;
    if (SUCCEEDED(frame.GetPropertyByName(u"Global", &globalValue))) {
        if (com::DispPtr global = com::ToDispatch(globalValue)) {
            global.GetI4(u"Longitude", &longitude);
            global.GetI4(u"Latitude", &latitude);
            global.GetI4(u"RealScale", &scale);
        }
    }
    std::string address;
    bool opened = BuildMapfixAddress(MapfixPageAddress(), longitude, latitude, scale, &address);
    // Skipped when no address could be built, so that case shows the same message as a failed
    // launch.
    if (opened) opened = Opener() ? Opener()(address) : LaunchDefault(address);
    if (!opened) {
        ShowMessage(frame.Get(), u"投稿に失敗しました。", u"地図間違い投稿",
                    ui::MB_OK | ui::MB_ICONERROR);
    }
    StopSelf(frame, kMapfixPluginId);
}

// ---------------------------------------------------------------------------------------------
// The map-correction page
// ---------------------------------------------------------------------------------------------
int32_t RealScaleToZoom(int32_t realScale) {
    // Only exact scales match. Each doubling from 1562 lowers the zoom by one, 781 shares 12 with
    // 1562, and any other value, such as 3000, gives 0.
    switch (realScale) {
        case 781:
        case 1562: return 12;
        case 3125: return 11;
        case 6250: return 10;
        case 12500: return 9;
        case 25000: return 8;
        case 50000: return 7;
        case 100000: return 6;
        case 200000: return 5;
        case 400000: return 4;
        case 800000: return 3;
        case 1600000: return 2;
        case 3200000: return 1;
        default: return 0;
    }
}

bool BuildMapfixAddress(std::string_view page, int32_t longitude, int32_t latitude,
                        int32_t realScale, std::string* out) {
    const DegMinSec lon = Split(longitude);
    const DegMinSec lat = Split(latitude);
    char buffer[kAddressBuffer];
    const int n = std::snprintf(buffer, sizeof buffer,
                                "%.*s?CVMAP=E%lld.%lld.%lld.%lldN%lld.%lld.%lld.%lld&CVZM=%d",
                                static_cast<int>(page.size()), page.data(), lon.deg, lon.min,
                                lon.sec, lon.tenths, lat.deg, lat.min, lat.sec, lat.tenths,
                                static_cast<int>(RealScaleToZoom(realScale)));
    // A cut address would be a wrong one.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    // out is written only on success; the longest address that fits is 1023 characters plus the
    // closing null.
    out->assign(buffer, static_cast<size_t>(n));
    return true;
}

std::string MapfixPageAddress() {
    // The default stands unless the user's registry key opens, holds MapfixHost and the value
    // passes PlainHostName.
    std::u16string host = kDefaultMapfixHost;
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kMapSettingsKey, reg::Access::kRead, &key) ==
        reg::Status::kOk) {
        std::u16string value;
        if (key.QueryString(u"MapfixHost", &value) == reg::Status::kOk && PlainHostName(value))
            host = value;
    }
    return "http://" + text::Utf16ToUtf8(host) + kMapfixPath;
}

// Replaces the opener for the whole process; passing an empty one brings back the system's default
// launcher.
void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

}  // namespace vlnmap
