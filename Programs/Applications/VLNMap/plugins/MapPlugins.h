// The map module's four small plug-ins, each a COM class with a dual interface of the module's
// type library (names without case, member ids fixed):
//   VLNMapControlObject  "MCtrl"   move or change the map data folder, switch caching
//   VLNMapDisplayObject  "MDisp"   the display-settings page
//   VLNMapCopyObject     "MCopy"   the current map to the clipboard
//   VLNMapMapfixObject   "Mapfix"  the map-correction page of the maker's site in the browser
// The three without a page do their work on the frame's OnStartPlugin with their own
// identifier and stop themselves when done. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmap {

// The plug-ins answer as one dual interface does: names without case; a call other than a
// method call answers DISP_E_MEMBERNOTFOUND.
inline constexpr core::DispatchRules kPluginDispatchRules{core::NameRule::kNoCase,
                                                          DISP_E_MEMBERNOTFOUND, true};

class CMapPluginObject
    : public core::CConnectFrame<CMapPluginObject>,
      public core::CDispatchImpl<CMapPluginObject, kPluginDispatchRules> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    using Row = core::DispRow<CMapPluginObject>;
    // The members of this class's interface.
    std::span<const Row> DispRows() const { return rows_; }

    // Keeps a new frame (a null one keeps the held frame) and registers with its Advise.
    HRESULT Connect(IDispatch* frame);
    // Unregisters from the frame and lets it go.
    HRESULT Disconnect();
    // The work of the plug-in when id is its own identifier (with case); else nothing.
    HRESULT OnStartPlugin(std::u16string_view id);

    uint32_t Cookie() const { return cookie_; }
    const char16_t* PluginId() const { return pluginId_; }

    // Script members.
    HRESULT ConnectFrameCall(core::DispArgs& args, VARIANT* result);
    HRESULT DisconnectFrameCall(core::DispArgs& args, VARIANT* result);
    HRESULT OnStartPluginCall(core::DispArgs& args, VARIANT* result);
    HRESULT GetURLCall(core::DispArgs& args, VARIANT* result);

protected:
    CMapPluginObject(const IID& iid, std::span<const Row> rows, const char16_t* pluginId)
        : iid_(iid), rows_(rows), pluginId_(pluginId) {}
    virtual ~CMapPluginObject() = default;

    // What the plug-in does when it is started; frame is held for the whole run.
    virtual void Run(const com::DispPtr& /*frame*/) {}
    // The start page's address; E_NOTIMPL for the plug-ins without a page.
    virtual HRESULT GetURL(std::u16string* /*url*/) { return E_NOTIMPL; }

private:
    const IID& iid_;
    std::span<const Row> rows_;
    const char16_t* pluginId_;
    uint32_t cookie_ = 0;
    bool advised_ = false;
};

class CVLNMapControlObject : public CMapPluginObject {
protected:
    CVLNMapControlObject();
    template <class, class>
    friend class com::Object;
    void Run(const com::DispPtr& frame) override;
};

class CVLNMapDisplayObject : public CMapPluginObject {
protected:
    CVLNMapDisplayObject();
    template <class, class>
    friend class com::Object;
    HRESULT GetURL(std::u16string* url) override;
};

class CVLNMapCopyObject : public CMapPluginObject {
protected:
    CVLNMapCopyObject();
    template <class, class>
    friend class com::Object;
    void Run(const com::DispPtr& frame) override;
};

class CVLNMapMapfixObject : public CMapPluginObject {
protected:
    CVLNMapMapfixObject();
    template <class, class>
    friend class com::Object;
    void Run(const com::DispPtr& frame) override;
};

// --- The map-correction page ---------------------------------------------------------------

// The zoom value of the correction page for a RealScale: 781 and 1562 give 12, 3125 11, down
// to 3200000 1; every other value (6400000 too) 0.
int32_t RealScaleToZoom(int32_t realScale);

// "<page>?CVMAP=E<d>.<m>.<s>.<t>N<d>.<m>.<s>.<t>&CVZM=<zoom>" of the absolute longitude and
// latitude (1/256 arc-second; tenths of a second cut, never rounded). False when the address
// would not fit 1023 bytes.
bool BuildMapfixAddress(std::string_view page, int32_t longitude, int32_t latitude,
                        int32_t realScale, std::string* out);

// The correction page: "http://<host>/mapfix/mapfixedit.cgi", the host from the value
// "MapfixHost" of the map's settings key (HKCU), "www.norvik.invalid" when it is missing or
// not a plain host name.
std::string MapfixPageAddress();

// Opens an address in the user's web browser; replaced in tests (null: the desktop's handler).
using UrlOpener = std::function<bool(const std::string& url)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace vlnmap
