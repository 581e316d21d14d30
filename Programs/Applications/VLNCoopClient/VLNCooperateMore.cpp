/*
 * Builds the request items for the bookmark, route, online-status and land-name operations and
 * hands them to the inner cooperation object, which sends them and reads the result code. The
 * second and third classes also answer calls by name through row tables: an entry checks its
 * arguments, then calls the ordinary interface method and drops its result. The fourth class has
 * no such table and reads typed values out of the answer's result list. The operations written
 * here call Begin before they build a request, except GetOnlineStatus, which only looks for the
 * server's presence name.
 */
#include "Programs/Applications/VLNCoopClient/VLNCooperateMore.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/Item.h"
#include "platform/ipc/ipc.h"
#include "platform/text/codepage.h"

namespace coopclient {
namespace {

// AddBookmark copies these fields and no others, in this order; any other property of a script's
// bookmark object never reaches the request.
constexpr const char16_t* kBookmarkFields[] = {u"Name",     u"Longitude", u"Latitude",
                                               u"RealScale", u"Icon",     u"Comment"};
// Longest key in code page 932 bytes, without the terminator. GetOnlineStatus writes the closing
// zero at index 18 for a full key, so strAccessKey needs at least one byte more than this.
constexpr size_t kAccessKeyBytes = 18;

HRESULT Put(const com::DispPtr& item, const char16_t* name, const com::Variant& value) {
    return core::PutItemProperty(item, name, &value);
}

// The script arguments, when there are exactly as many as types and each has its type.
bool ArgumentsAre(const DISPPARAMS* p, std::initializer_list<VARTYPE> types) {
    // Types are compared exactly and nothing is converted, so a double 1.5 is refused where VT_I4
    // is wanted. The count is compared first, so Raw is not asked for an argument that was not
    // passed.
    core::DispArgs a(p);
    if (a.Count() != types.size()) return false;
    UINT i = 0;
    for (VARTYPE type : types) {
        if (a.Raw(i++)->vt != type) return false;
    }
    return true;
}

// Takes the length from SysStringLen, so zeros inside the text are kept. A null BSTR gives empty
// text, like a zero-length one.
std::u16string Text(const VARIANT& v) {
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal))
                                        : std::u16string();
}

// A result item converted to a type: E_INVALIDARG when it is missing or does not convert.
HRESULT ReadAs(const com::DispPtr& list, const char16_t* name, VARTYPE type, com::Variant* out) {
    com::Variant value;
    // An empty value counts as missing, so that it is refused here instead of being converted to
    // some default.
    if (FAILED(list.GetPropertyByName(name, &value)) || value.IsEmpty()) return E_INVALIDARG;
    // *out is assigned even when the conversion fails; callers may use it only after S_OK.
    bool ok = false;
    *out = com::ConvertTo(value, type, &ok);
    return ok ? S_OK : E_INVALIDARG;
}

}  // namespace

// --- CVLNCooperateObject2 ----------------------------------------------------------------------
HRESULT CVLNCooperateObject2::InternalQueryInterface(REFIID riid, void** ppv) {
    // The class reaches IUnknown through two bases, so the cast picks one of them. IUnknown must
    // give the same pointer on each query, because COM compares objects by it.
    if (riid == IID_IUnknown || riid == IID_IVLNCooperate2) {
        *ppv = static_cast<IVLNCooperate2*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CVLNCooperateObject2>* CVLNCooperateObject2::GetDispatchEntries() {
    using O = CVLNCooperateObject2;
    // The null row ends the table and has to stay last. DISPIDs follow from the row's position, so
    // a row inserted in the middle changes the DISPIDs of those after it.
    static const core::DispatchEntry<O> kRows[] = {
        {&O::ScriptCallMap, nullptr, core::kDispatchMethod, u"CallMap"},
        {&O::ScriptAddBookmark, nullptr, core::kDispatchMethod, u"AddBookmark"},
        {&O::ScriptAddRoute, nullptr, core::kDispatchMethod, u"AddRoute"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// Copies the caller's array into a container of new items and sends it with the folder name. The
// program is made to run first, so a null or malformed array is reported only after that
// succeeded.
HRESULT CVLNCooperateObject2::AddBookmark(IDispatch* pdispBookmarkArray, BSTR bstrFolder) {
    HRESULT hr = inner_->Begin(false);
    if (FAILED(hr)) return hr;
    if (!pdispBookmarkArray) return E_INVALIDARG;
    // Read the way a script array is read: its length, then the elements "0", "1", ...
    com::DispPtr array(pdispBookmarkArray);
    com::Variant length;
    if (FAILED(array.GetPropertyByName(u"length", &length))) return E_INVALIDARG;
    bool ok = false;
    const com::Variant count = com::ConvertTo(length, VT_I4, &ok);
    // A length of 0 is accepted here and sends an empty container; the bounds of 1 to 150 apply
    // only to ScriptAddBookmark.
    if (!ok || count.lVal < 0) return E_INVALIDARG;
    com::Ptr<core::CContainer> container = core::NewContainer();
    if (!container) return E_OUTOFMEMORY;
    for (int32_t i = 0; i < count.lVal; ++i) {
        const std::string index = std::to_string(i);
        // The index consists of ASCII digits, so widening it character by character gives the
        // right property name, such as "12" for i = 12.
        const std::u16string name(index.begin(), index.end());
        com::Variant element;
        if (FAILED(array.GetPropertyByName(name.c_str(), &element))) return E_INVALIDARG;
        com::DispPtr source = com::ToDispatch(element);
        // One element that is not an object ends the whole call. Nothing has been sent by then,
        // since the request goes out after the loop.
        if (!source) return E_INVALIDARG;
        com::DispPtr copy = core::NewItem();
        if (!copy) return E_OUTOFMEMORY;
        for (const char16_t* field : kBookmarkFields) {
            com::Variant value;
            // The result is not checked on purpose of the loop's rule: a bookmark that lacks a
            // field, for example Icon, is still accepted.
            source.GetPropertyByName(field, &value);
            Put(copy, field, value);
        }
        if (!container->Add(copy)) return E_OUTOFMEMORY;
    }
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"BookmarkArray", com::Variant(container->Dispatch()));
    // SysStringLen gives 0 for a null BSTR, so a null folder is sent as empty text; the literal
    // only supplies a valid pointer for the view.
    Put(list, u"Folder", com::Variant(std::u16string_view(bstrFolder ? bstrFolder : u"",
                                                          SysStringLen(bstrFolder))));
    return inner_->Forward(u"AddBookmark", list, nullptr);
}

// Sends both texts as they are, the first under the item name RouteName. Null texts become empty
// ones and are not refused.
HRESULT CVLNCooperateObject2::AddRoute(BSTR bstrFileName, BSTR bstrBlob) {
    HRESULT hr = inner_->Begin(false);
    if (FAILED(hr)) return hr;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"RouteName", com::Variant(std::u16string_view(bstrFileName ? bstrFileName : u"",
                                                             SysStringLen(bstrFileName))));
    Put(list, u"Blob",
        com::Variant(std::u16string_view(bstrBlob ? bstrBlob : u"", SysStringLen(bstrBlob))));
    return inner_->Forward(u"AddRoute", list, nullptr);
}

HRESULT CVLNCooperateObject2::ScriptCallMap(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_I4, VT_I4, VT_I4})) return E_INVALIDARG;
    core::DispArgs a(p);
    // Raw(0) is the first argument as the script wrote it, although DISPPARAMS stores the last one
    // first.
    CallMap(a.Raw(0)->lVal, a.Raw(1)->lVal, a.Raw(2)->lVal);
    return S_OK;
}

HRESULT CVLNCooperateObject2::ScriptAddBookmark(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_DISPATCH, VT_BSTR})) return E_INVALIDARG;
    core::DispArgs a(p);
    IDispatch* array = a.Raw(0)->pdispVal;
    // ArgumentsAre looked at the type only, and a null object still has the type VT_DISPATCH.
    if (!array) return E_INVALIDARG;
    com::Variant length;
    bool ok = false;
    if (FAILED(com::DispPtr(array).GetPropertyByName(u"length", &length))) return E_INVALIDARG;
    const com::Variant count = com::ConvertTo(length, VT_I4, &ok);
    // Checked before AddBookmark is called, so an array of 0 or 151 elements neither starts the
    // program nor sends anything. AddBookmark reads the length again for itself.
    if (!ok || count.lVal < 1 || count.lVal > kMaxScriptBookmarks) return E_INVALIDARG;
    AddBookmark(array, a.Raw(1)->bstrVal);
    return S_OK;
}

HRESULT CVLNCooperateObject2::ScriptAddRoute(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_BSTR, VT_BSTR})) return E_INVALIDARG;
    core::DispArgs a(p);
    AddRoute(a.Raw(0)->bstrVal, a.Raw(1)->bstrVal);
    return S_OK;
}

// --- CVLNCooperateObject3 ----------------------------------------------------------------------
HRESULT CVLNCooperateObject3::InternalQueryInterface(REFIID riid, void** ppv) {
    // As in the second class, one fixed base answers IUnknown to keep the object's identity.
    if (riid == IID_IUnknown || riid == IID_IVLNCooperate3) {
        *ppv = static_cast<IVLNCooperate3*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CVLNCooperateObject3>* CVLNCooperateObject3::GetDispatchEntries() {
    using O = CVLNCooperateObject3;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::ScriptSearchFromAddress, nullptr, core::kDispatchMethod, u"SearchFromAddress"},
        {&O::ScriptSearchFromStationName, nullptr, core::kDispatchMethod,
         u"SearchFromStationName"},
        {&O::ScriptSearchFromZipcode, nullptr, core::kDispatchMethod, u"SearchFromZipcode"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

HRESULT CVLNCooperateObject3::ScriptSearchFromAddress(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_BSTR})) return E_INVALIDARG;
    SearchFromAddress(core::DispArgs(p).Raw(0)->bstrVal);
    return S_OK;
}

HRESULT CVLNCooperateObject3::ScriptSearchFromStationName(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_BSTR})) return E_INVALIDARG;
    SearchFromStationName(core::DispArgs(p).Raw(0)->bstrVal);
    return S_OK;
}

HRESULT CVLNCooperateObject3::ScriptSearchFromZipcode(DISPPARAMS* p, VARIANT*) {
    if (!ArgumentsAre(p, {VT_BSTR})) return E_INVALIDARG;
    SearchFromZipcode(core::DispArgs(p).Raw(0)->bstrVal);
    return S_OK;
}

// --- CVLNCooperateObject4 ----------------------------------------------------------------------
HRESULT CVLNCooperateObject4::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IVLNCooperate4) {
        *ppv = static_cast<IVLNCooperate4*>(this);
        return S_OK;
    }
    // There is no dispatch part in this class, so a query for IDispatch fails and scripts cannot
    // call it by name.
    return E_NOINTERFACE;
}

HRESULT CVLNCooperateObject4::GetOnlineStatus(ONLINE_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    // The defaults go in before anything can fail, so the later returns leave a defined structure:
    // off-line, status 2, no expiry and an empty key.
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->cbSize = sizeof(ONLINE_INFO);
    pInfo->bOnline = 0;
    pInfo->lStatus = 2;
    pInfo->Expire = 0;
    // Asked without starting the map program: not running is an answer of its own.
    if (!ipc::Find(kSocketServerName)) return S_OK;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    com::DispPtr result;
    HRESULT hr = inner_->Forward(u"GetOnlineStatus", list, std::addressof(result));
    // A success code other than S_OK ends the call too, with the defaults kept; the result list is
    // read only after plain S_OK.
    if (FAILED(hr) || hr != S_OK) return hr;
    com::Variant value;
    // These three items are optional: one that is missing or does not convert leaves its default
    // standing.
    if (SUCCEEDED(ReadAs(result, u"bOnLine", VT_BOOL, &value))) {
        pInfo->bOnline = value.boolVal != VARIANT_FALSE ? 1 : 0;
    }
    if (SUCCEEDED(ReadAs(result, u"Status", VT_I4, &value))) pInfo->lStatus = value.lVal;
    if (SUCCEEDED(ReadAs(result, u"KeyTerm", VT_R8, &value))) pInfo->Expire = value.dblVal;
    // Key is required, unlike the items above. Without it the call fails although the other fields
    // have been filled already; an empty Key is accepted.
    hr = ReadAs(result, u"Key", VT_BSTR, &value);
    if (FAILED(hr)) return hr;
    const std::u16string key = Text(value);
    // The key is cut after it is encoded, as the limit counts bytes: the 23 letters and digits
    // ABCDEFGHIJ0123456789XYZ become ABCDEFGHIJ01234567.
    if (!key.empty()) {
        const std::string narrow =
            text::TruncateCp932(text::EncodeLenient(text::CodePage::Cp932, key), kAccessKeyBytes);
        std::memcpy(pInfo->strAccessKey, narrow.data(), narrow.size());
        pInfo->strAccessKey[narrow.size()] = '\0';
    }
    return S_OK;
}

// The output is set to null before the first request, so failures after that leave nothing to
// free. On success the caller owns the string and releases it with SysFreeString.
HRESULT CVLNCooperateObject4::GetLandName(BSTR* pbstrLandName) {
    if (!pbstrLandName) return E_POINTER;
    *pbstrLandName = nullptr;
    HRESULT hr = inner_->Begin(false);
    if (FAILED(hr)) return hr;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    com::DispPtr result;
    hr = inner_->Forward(u"GetLandName", list, std::addressof(result));
    if (FAILED(hr) || hr != S_OK) return hr;
    com::Variant value;
    hr = ReadAs(result, u"LandName", VT_BSTR, &value);
    if (FAILED(hr)) return hr;
    const std::u16string name = Text(value);
    *pbstrLandName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    // An empty name still yields an allocated, zero-length string; null from the allocation means
    // that memory ran out.
    return *pbstrLandName ? S_OK : E_OUTOFMEMORY;
}

}  // namespace coopclient
