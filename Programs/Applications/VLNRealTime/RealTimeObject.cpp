/*
 * Gives the real-time pages their addresses and passes calls by name on to handlers the page has
 * added. A name outside the fixed table gets an id of its own in GetIDsOfNames; Invoke turns that
 * id back into the name and runs the handler AddHandler stored under it. Because names_ and
 * handlers_ are separate, an id may be asked for before its handler exists. The registry settings
 * are read once, in the constructor, while the contents address may also come from the connected
 * frame.
 */
#include "Programs/Applications/VLNRealTime/RealTimeObject.h"

#include "Programs/Applications/VLNRealTime/RealTimeIds.h"
#include "core/Utility.h"
#include "platform/com/object.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnrealtime {

using core::DispArgs;

namespace {

// A registry value as the 260-byte buffers of the settings hold it: a value of 260 bytes or
// more with its end is ignored whole, never cut.
bool ReadValue(const reg::Key& key, const char16_t* name, std::u16string* out) {
    // Read into a local, so that *out keeps its value when the function returns false.
    std::u16string value;
    if (key.QueryString(name, &value) != reg::Status::kOk) return false;
    // Counted in code page 932 bytes, not characters: 129 double-byte characters take 258 bytes
    // and pass, 130 take 260 and are refused, as no room is left for the end.
    if (text::ToCp932(value).size() >= core::kMaxPath) return false;
    *out = std::move(value);
    return true;
}

}  // namespace

CVLNRealTimeObject::CVLNRealTimeObject() {
    reg::Key key;
    // Without the key the three settings keep their initial values.
    if (reg::OpenKey(reg::Hive::kCurrentUser, kRealTimeKey, reg::Access::kRead, &key) != reg::Status::kOk)
        return;
    // Each value stands alone: one that is absent or too long leaves its own member as it was and
    // does not stop the others.
    ReadValue(key, u"IndexURL", &indexURL_);
    ReadValue(key, u"WeatherURL", &weatherURL_);
    ReadValue(key, u"ContentsURL", &contentsSetting_);
}

std::span<const core::DispRow<CVLNRealTimeObject>> CVLNRealTimeObject::DispRows() {
    using O = CVLNRealTimeObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // These ids must stay below kFirstNameId, because Invoke and GetMemberKind take ids from there
    // upward for handler names.
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"AddHandler", M, 2, &O::DispAddHandler, nullptr},
        {5, u"IndexURL", P, 0, &O::DispIndexURL, nullptr},
        {6, u"WeatherURL", P, 0, &O::DispWeatherURL, nullptr},
        {7, u"ContentsURL", P, 0, &O::DispContentsURL, nullptr},
    };
    return kRows;
}

HRESULT CVLNRealTimeObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNRealTimeObject) ? S_OK : E_NOINTERFACE;
}

// Extends the fixed table with any name asked for. The table is searched first, so a handler
// cannot take the place of a built-in member, and only a single name is added: a request that also
// names arguments gets the base's answer.
HRESULT CVLNRealTimeObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                          LCID lcid, DISPID* rgDispId) {
    const HRESULT hr = Base::GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    if (hr != DISP_E_UNKNOWNNAME || !rgszNames || !rgszNames[0] || cNames != 1) return hr;
    const std::u16string name(rgszNames[0]);
    auto it = names_.find(name);
    // A name seen before keeps its id, so a caller may hold on to it while handlers are replaced
    // or cleared.
    if (it == names_.end()) it = names_.emplace(name, nextId_++).first;
    rgDispId[0] = it->second;
    return S_OK;
}

// Points at the key inside names_ and searches by value, since the table is keyed by name. Null
// means the id was not handed out by GetIDsOfNames.
const std::u16string* CVLNRealTimeObject::NameOf(DISPID id) const {
    for (const auto& [name, dispid] : names_)
        if (dispid == id) return &name;
    return nullptr;
}

HRESULT CVLNRealTimeObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    // Negative ids such as DISPID_VALUE also go to the base here.
    if (id < kFirstNameId)
        return Base::Invoke(id, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    const std::u16string* name = NameOf(id);
    if (!name) return DISP_E_UNKNOWNNAME;
    auto it = handlers_.find(*name);
    // A known name without a handler succeeds and does nothing, so a call that comes before
    // AddHandler or after disconnecting is no error.
    if (it == handlers_.end() || !it->second) return S_OK;
    // Held while it runs: the handler may replace itself, the page may drop this object.
    com::DispPtr handler = it->second;
    com::Ptr<IDispatch> self(static_cast<IDispatch*>(this));
    // Stands in when the caller passes no parameter block, so the handler gets an empty one
    // instead of null.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Calls the function object itself through its default member, with the caller's flags,
    // arguments and result passed straight on.
    return handler->Invoke(DISPID_VALUE, IID_NULL, lcid, wFlags, pDispParams ? pDispParams : &none,
                           pVarResult, pExcepInfo, puArgErr);
}

// A name that has been given an id counts as a method even while it has no handler, matching
// Invoke, which accepts it too.
HRESULT CVLNRealTimeObject::GetMemberKind(DISPID id, MemberKind* kind) {
    if (id < kFirstNameId) return Base::GetMemberKind(id, kind);
    if (!kind) return E_POINTER;
    *kind = NameOf(id) ? MemberKind::Method : MemberKind::Unknown;
    return *kind == MemberKind::Method ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// The registry setting wins, then the frame's own address, then the last answer given. After a
// disconnect or a failed read the page therefore still gets the address it had before.
std::u16string CVLNRealTimeObject::ContentsURL() {
    if (!contentsSetting_.empty()) return contentsAnswered_ = contentsSetting_;
    if (!m_pFrame) return contentsAnswered_;
    com::Variant root;
    // Only a non-null string replaces the earlier answer. The rest is appended as it is, so the
    // frame's value has to end with its own slash.
    if (SUCCEEDED(m_pFrame.GetPropertyByName(u"ContentsURL", &root)) && root.vt == VT_BSTR && root.bstrVal)
        contentsAnswered_ = std::u16string(root.bstrVal) + u"realtime/" + u"contents10.html";
    return contentsAnswered_;
}

HRESULT CVLNRealTimeObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNRealTime", "RealTime.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNRealTimeObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    ConnectAndAdvise(a.Obj(0).Get());
    return S_OK;
}

HRESULT CVLNRealTimeObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    // Only the handlers go, and only when the disconnect reports success; names_ is kept, so ids
    // already handed out still resolve.
    if (UnAdviseAndDisconnect()) handlers_.clear();
    return S_OK;
}

// A second handler under the same name replaces the first. An empty object may be stored too;
// Invoke then treats the name as having no handler.
HRESULT CVLNRealTimeObject::DispAddHandler(DispArgs& a, VARIANT*) {
    const std::u16string name = a.Str(0);
    handlers_.erase(name);
    handlers_[name] = a.Obj(1);
    return S_OK;
}

HRESULT CVLNRealTimeObject::DispIndexURL(DispArgs&, VARIANT* r) {
    return core::SetResultStr(r, indexURL_);
}

HRESULT CVLNRealTimeObject::DispWeatherURL(DispArgs&, VARIANT* r) {
    return core::SetResultStr(r, weatherURL_);
}

HRESULT CVLNRealTimeObject::DispContentsURL(DispArgs&, VARIANT* r) {
    return core::SetResultStr(r, ContentsURL());
}

}  // namespace vlnrealtime
