// The real-time information module's object (plug-in "RealTime"): the addresses of the
// weather and seasonal pages (defaults, overridden per user in the registry), and script
// handlers registered by name that receive the frame's events, so the page can follow the
// on-line state.
//
// Names that are not the interface's get DISPIDs from 2000 on, kept from then on; calling one
// calls the handler stored under that name (held while it runs, so it may replace itself),
// or does nothing without one.
#pragma once

#include <map>
#include <span>
#include <string>

#include "core/Dispatch.h"

namespace vlnrealtime {

// The defaults: the product site's index page and the maker's weather CGI.
inline constexpr char16_t kDefaultIndexURL[] = u"http://www.veloranet.invalid/realtime/index10.html";
inline constexpr char16_t kDefaultWeatherURL[] =
    u"http://www.norvik.invalid/Velora/wetr-bin/dayweather.cgi";
inline constexpr char16_t kRealTimeKey[] =
    u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLNRealTime";
inline constexpr DISPID kFirstNameId = 2000;

class CVLNRealTimeObject : public core::CConnectFrameSink<CVLNRealTimeObject>,
                           public core::CDispatchImpl<CVLNRealTimeObject> {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static std::span<const core::DispRow<CVLNRealTimeObject>> DispRows();

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) override;
    HRESULT GetMemberKind(DISPID dispid, MemberKind* pKind) override;

    const std::u16string& IndexURL() const { return indexURL_; }
    const std::u16string& WeatherURL() const { return weatherURL_; }
    std::u16string ContentsURL();

protected:
    CVLNRealTimeObject();
    virtual ~CVLNRealTimeObject() = default;
    template <class, class>
    friend class com::Object;

private:
    using Base = core::CDispatchImpl<CVLNRealTimeObject>;
    HRESULT DispGetURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispConnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispDisconnectFrame(core::DispArgs& a, VARIANT* r);
    HRESULT DispAddHandler(core::DispArgs& a, VARIANT* r);
    HRESULT DispIndexURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispWeatherURL(core::DispArgs& a, VARIANT* r);
    HRESULT DispContentsURL(core::DispArgs& a, VARIANT* r);
    const std::u16string* NameOf(DISPID id) const;

    std::u16string indexURL_ = kDefaultIndexURL;
    std::u16string weatherURL_ = kDefaultWeatherURL;
    std::u16string contentsSetting_;
    std::u16string contentsAnswered_;
    std::map<std::u16string, com::DispPtr> handlers_;
    std::map<std::u16string, DISPID> names_;
    DISPID nextId_ = kFirstNameId;
};

}  // namespace vlnrealtime
