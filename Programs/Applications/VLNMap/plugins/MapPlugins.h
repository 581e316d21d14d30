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
#include <string>
#include <string_view>

#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnmap {

class CMapPluginObject : public core::CConnectFrame<CMapPluginObject>,
                         public IDispatch,
                         public IDispatchMemberKind {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    IDispatch* Dispatch() { return static_cast<IDispatch*>(this); }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    // Keeps a new frame (a null one keeps the held frame) and registers with its Advise.
    HRESULT Connect(IDispatch* frame);
    // Unregisters from the frame and lets it go.
    HRESULT Disconnect();
    // The work of the plug-in when id is its own identifier (with case); else nothing.
    HRESULT OnStartPlugin(std::u16string_view id);

    uint32_t Cookie() const { return cookie_; }
    const char16_t* PluginId() const { return pluginId_; }

    // One row of a class's dual interface.
    enum class Member { kConnectFrame, kDisconnectFrame, kOnStartPlugin, kGetURL };
    struct Row {
        DISPID id;
        const char16_t* name;  // null ends the table
        Member member;
    };

protected:
    CMapPluginObject(const IID& iid, const Row* rows, const char16_t* pluginId)
        : iid_(iid), rows_(rows), pluginId_(pluginId) {}
    virtual ~CMapPluginObject() = default;

    // What the plug-in does when it is started; frame is held for the whole run.
    virtual void Run(const com::DispPtr& /*frame*/) {}
    // The start page's address; E_NOTIMPL for the plug-ins without a page.
    virtual HRESULT GetURL(std::u16string* /*url*/) { return E_NOTIMPL; }

private:
    const Row* FindRow(DISPID id) const;

    const IID& iid_;
    const Row* rows_;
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

// Registers the module's page bundle (res://app/VLNMap/...); the module calls it once.
bool RegisterMapPages();

}  // namespace vlnmap
