// The plug-in "User": the page on which the user enters the member ID, opens the service's
// account page in the web browser and chooses the connection type.
#pragma once

#include <functional>
#include <string>

#include "core/Dispatch.h"

namespace vlnconnect {

// Opens an address in the user's web browser; true when a browser was started.
using BrowserLauncher = std::function<bool(const std::string& url)>;
// The launcher in use: the desktop's default handler of the address (no shell). Tests set
// their own; an empty function restores the default.
void SetBrowserLauncher(BrowserLauncher launcher);
// Opens the address with the launcher; only http:// and https:// addresses are opened.
bool OpenInBrowser(std::u16string_view url);

// The account page's address: value "Url2" of the HKEY_LOCAL_MACHINE key
// "SOFTWARE\NORVIK CORPORATION\Veloranet\10.0\VLnet"; false when it is missing, too long for its 1024-byte buffer, or
// not an https:// address.
bool ReadAccountPageUrl(std::u16string* url);

class CVLNUserInfoObject : public core::CConnectFrameSink<CVLNUserInfoObject>,
                           public core::IDispatchNoTIImpl<CVLNUserInfoObject> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CVLNUserInfoObject>* GetDispatchEntries();

    HRESULT GetURL(DISPPARAMS* p, VARIANT* r);
    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT DisconnectFrame(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOnLine(DISPPARAMS* p, VARIANT* r);
    HRESULT OnChangedOffLine(DISPPARAMS* p, VARIANT* r);
    HRESULT GoUserInfo(DISPPARAMS* p, VARIANT* r);
    HRESULT GetUserInfoURL(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnLineHandler(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOffLineHandler(DISPPARAMS* p, VARIANT* r);

protected:
    CVLNUserInfoObject() = default;
    virtual ~CVLNUserInfoObject() = default;
    template <class, class>
    friend class com::Object;

private:
    static HRESULT PutHandler(DISPPARAMS* p, com::DispPtr& target);

    com::DispPtr onLineHandler_;
    com::DispPtr offLineHandler_;
};

}  // namespace vlnconnect
