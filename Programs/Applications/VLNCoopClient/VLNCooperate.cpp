/*
 * Turns the operations of the cooperation object into requests to the running map program; the
 * registry queries and the callback accessors stay local. A forwarded operation calls Begin, then
 * checks its arguments, fills a list item and gives it to Forward, which wraps it in a request,
 * sends it through CCoopClient and unpacks the answer. Because Begin comes first, a call with bad
 * arguments can still start the map program, and a failed start is reported ahead of E_INVALIDARG.
 * The object is its own cancel source: the waits ask QueryCancel, which asks the stored callback.
 */
#include "Programs/Applications/VLNCoopClient/VLNCooperate.h"

#include <memory>
#include <string>

#include "core/Item.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace coopclient {
namespace {

constexpr size_t kMaxSearchText = 256;
constexpr LONG kMaxAreaCodes = 100;
constexpr char16_t kProductKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet";
constexpr size_t kMaxProductValueBytes = 260;

// The length is in UTF-16 units: 1 to 256 pass, 0 and 257 do not. SysStringLen gives 0 for a null
// BSTR, so it may run before the null test.
bool TextFits(BSTR text) {
    const UINT length = SysStringLen(text);
    return text && length >= 1 && length <= kMaxSearchText;
}

HRESULT Put(const com::DispPtr& item, const char16_t* name, const com::Variant& value) {
    return core::PutItemProperty(item, name, &value);
}

// A result item converted to VT_I4: E_INVALIDARG when it is missing or does not convert.
HRESULT ReadI4(const com::DispPtr& list, const char16_t* name, LONG* out) {
    // On failure *out is not touched, so the 0 that the operations store beforehand remains.
    com::Variant value;
    if (FAILED(list.GetPropertyByName(name, &value)) || value.IsEmpty()) return E_INVALIDARG;
    bool ok = false;
    com::Variant converted = com::ConvertTo(value, VT_I4, &ok);
    if (!ok) return E_INVALIDARG;
    *out = converted.lVal;
    return S_OK;
}

// The values joined by "," ("%ld" each).
template <class T>
std::u16string CodeList(const T* values, LONG count) {
    // The codes 13 and 14 give "13,14". Only digits, commas and minus signs occur, so each char
    // can be widened by itself at the end.
    std::string joined;
    for (LONG i = 0; i < count; ++i) {
        if (i > 0) joined += ',';
        joined += std::to_string(static_cast<long>(values[i]));
    }
    return std::u16string(joined.begin(), joined.end());
}

}  // namespace

HRESULT CVLNCooperateObject::InternalQueryInterface(REFIID riid, void** ppv) {
    // Both ids get the same pointer: COM compares objects by their IUnknown, which must not vary
    // between queries.
    if (riid == IID_IUnknown || riid == IID_IVLNCooperate) {
        *ppv = static_cast<IVLNCooperate*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Called from the start wait as well as the answer wait. What OnProgress returns is ignored; only
// the value it writes counts, and with no callback set nothing cancels.
void CVLNCooperateObject::QueryCancel(LONG* cancel) {
    *cancel = 0;
    if (callback_) callback_->OnProgress(cancel);
}

// Sends one request and reduces the answer to an HRESULT and, if asked for, its ResultList.
// *resultList is set only when S_OK is returned, so callers must not read it after any other
// result.
HRESULT CVLNCooperateObject::Forward(const char16_t* method, IDispatch* requestList,
                                     com::DispPtr* resultList) {
    com::DispPtr request = core::NewItem();
    if (!request) return E_OUTOFMEMORY;
    // Must be the first property: WriteRequest takes the method for the request line from position
    // 0.
    Put(request, u"Method", com::Variant(std::u16string_view(method)));
    Put(request, u"RequestList", com::Variant(requestList));

    CCoopClient client;
    // A plain pointer to this object, valid because client ends with this call.
    client.SetOwner(this);
    client.SetTiming(timing_);
    com::DispPtr answer;
    HRESULT hr = client.SendRequest(request, answer.Out());
    if (FAILED(hr)) return hr;

    com::Variant code;
    hr = answer.GetPropertyByName(u"ResultCode", &code);
    if (FAILED(hr)) return hr;
    hr = VariantChangeType(&code, &code, 0, VT_I4);
    if (FAILED(hr)) return hr;
    // Any other code is returned as it is, even a positive one that counts as success: a
    // ResultCode of 1 comes back as S_FALSE, with no result list.
    if (code.lVal != 0) return code.lVal;
    // Callers that pass null need only the code, so their answers may lack a ResultList.
    if (!resultList) return S_OK;
    com::Variant list;
    if (FAILED(answer.GetPropertyByName(u"ResultList", &list))) return E_FAIL;
    bool ok = false;
    com::Variant dispatch = com::ConvertTo(list, VT_DISPATCH, &ok);
    if (!ok || !dispatch.pdispVal) return E_FAIL;
    *resultList = com::DispPtr(dispatch.pdispVal);
    return S_OK;
}

// First step of each forwarded operation. A cancel during the start wait also ends as
// VLN_E_RUN_APPLICATION, because EnsureMainProgram returns 0 for it too.
HRESULT CVLNCooperateObject::Begin(bool needsInternet) {
    if (!EnsureMainProgram(this, timing_)) return VLN_E_RUN_APPLICATION;
    // Tested only once the map program is there, so being offline does not keep it from starting.
    if (needsInternet && !HasInternetConnection()) return VLN_E_NOT_CONNECT_INTERNET;
    return S_OK;
}

// Works without a network. No result list is asked for, so the ResultCode alone decides the
// outcome.
HRESULT CVLNCooperateObject::CallMap(LONG Longitude, LONG Latitude, LONG RealScale) {
    HRESULT hr = Begin(false);
    if (FAILED(hr)) return hr;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"Longitude", com::Variant(static_cast<int32_t>(Longitude)));
    Put(list, u"Latitude", com::Variant(static_cast<int32_t>(Latitude)));
    Put(list, u"RealScale", com::Variant(static_cast<int32_t>(RealScale)));
    return Forward(u"CallMap", list, nullptr);
}

HRESULT CVLNCooperateObject::GetLonLat(LONG* Longitude, LONG* Latitude) {
    // Zeroed before anything can fail, each behind its own test, because null pointers are refused
    // only after Begin.
    if (Longitude) *Longitude = 0;
    if (Latitude) *Latitude = 0;
    HRESULT hr = Begin(false);
    if (FAILED(hr)) return hr;
    if (!Longitude || !Latitude) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    com::DispPtr result;
    hr = Forward(u"GetLonLat", list, std::addressof(result));
    // FAILED alone would let a positive ResultCode through, and result would then be empty.
    if (FAILED(hr) || hr != S_OK) return hr;
    ReadI4(result, u"Longitude", Longitude);
    return ReadI4(result, u"Latitude", Latitude);
}

HRESULT CVLNCooperateObject::GetRealScale(LONG* RealScale) {
    if (RealScale) *RealScale = 0;
    HRESULT hr = Begin(false);
    if (FAILED(hr)) return hr;
    if (!RealScale) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    com::DispPtr result;
    hr = Forward(u"GetRealScale", list, std::addressof(result));
    if (FAILED(hr) || hr != S_OK) return hr;
    return ReadI4(result, u"RealScale", RealScale);
}

HRESULT CVLNCooperateObject::GetLonLatFromAddress(BSTR Address, LONG* Longitude, LONG* Latitude,
                                                  LONG* Status) {
    if (Longitude) *Longitude = 0;
    if (Latitude) *Latitude = 0;
    if (Status) *Status = 0;
    // Unlike GetLonLat, the address lookup is refused without a network.
    HRESULT hr = Begin(true);
    if (FAILED(hr)) return hr;
    if (!TextFits(Address) || !Longitude || !Latitude || !Status) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"Address", com::Variant(static_cast<LPCOLESTR>(Address)));
    com::DispPtr result;
    hr = Forward(u"GetLonLatFromAddress", list, std::addressof(result));
    if (FAILED(hr) || hr != S_OK) return hr;
    ReadI4(result, u"Longitude", Longitude);
    ReadI4(result, u"Latitude", Latitude);
    return ReadI4(result, u"Status", Status);
}

HRESULT CVLNCooperateObject::SearchFromAddress(BSTR Address) {
    return ForwardText(u"SearchFromAddress", u"Address", Address);
}

HRESULT CVLNCooperateObject::SearchFromStationName(BSTR StationName) {
    return ForwardText(u"SearchFromStationName", u"StationName", StationName);
}

HRESULT CVLNCooperateObject::SearchFromZipcode(BSTR Zipcode) {
    return ForwardText(u"SearchFromZipcode", u"Zipcode", Zipcode);
}

// Shared path of the three searches that take a single text; name is the property the text travels
// under, as the map program is to find it in the list.
HRESULT CVLNCooperateObject::ForwardText(const char16_t* method, const char16_t* name,
                                         BSTR value) {
    HRESULT hr = Begin(true);
    if (FAILED(hr)) return hr;
    if (!TextFits(value)) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    // The length comes from the BSTR, so a zero character inside the text is kept and
    // WriteRequest's text check gets to see it.
    Put(list, name, com::Variant(std::u16string_view(value, SysStringLen(value))));
    return Forward(method, list, nullptr);
}

HRESULT CVLNCooperateObject::SearchFromSpotNameByArea(BSTR SpotName, USHORT* AreaCode,
                                                      LONG AreaCodeCount, LONG* Genre,
                                                      LONG GenreCount) {
    HRESULT hr = Begin(true);
    if (FAILED(hr)) return hr;
    // Up to 100 area codes pass, 101 are refused. Both lists are required; there is no null or
    // empty form meaning all areas or genres.
    if (!TextFits(SpotName) || !AreaCode || !Genre || AreaCodeCount == 0 || GenreCount == 0 ||
        AreaCodeCount > kMaxAreaCodes) {
        return E_INVALIDARG;
    }
    // A negative count lists nothing to read: refused as well.
    if (AreaCodeCount < 0 || GenreCount < 0) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"SpotName", com::Variant(std::u16string_view(SpotName, SysStringLen(SpotName))));
    // The joined string is a temporary that lives to the end of this statement, so the view into
    // it holds until Put has returned.
    Put(list, u"AreaCode", com::Variant(std::u16string_view(CodeList(AreaCode, AreaCodeCount))));
    Put(list, u"AreaCodeCount", com::Variant(static_cast<int32_t>(AreaCodeCount)));
    Put(list, u"Genre", com::Variant(std::u16string_view(CodeList(Genre, GenreCount))));
    Put(list, u"GenreCount", com::Variant(static_cast<int32_t>(GenreCount)));
    return Forward(u"SearchFromSpotNameByArea", list, nullptr);
}

HRESULT CVLNCooperateObject::SearchFromSpotNameByRange(BSTR SpotName, LONG Range, LONG* Genre,
                                                       LONG GenreCount) {
    HRESULT hr = Begin(true);
    if (FAILED(hr)) return hr;
    // Only these five values are taken; 2000, for example, is refused and not rounded to a
    // neighbour.
    const bool rangeOk =
        Range == 500 || Range == 1000 || Range == 3000 || Range == 5000 || Range == 10000;
    if (!TextFits(SpotName) || !Genre || GenreCount <= 0 || !rangeOk) return E_INVALIDARG;
    com::DispPtr list = core::NewItem();
    if (!list) return E_OUTOFMEMORY;
    Put(list, u"SpotName", com::Variant(std::u16string_view(SpotName, SysStringLen(SpotName))));
    Put(list, u"Range", com::Variant(static_cast<int32_t>(Range)));
    Put(list, u"Genre", com::Variant(std::u16string_view(CodeList(Genre, GenreCount))));
    Put(list, u"GenreCount", com::Variant(static_cast<int32_t>(GenreCount)));
    return Forward(u"SearchFromSpotNameByRange", list, nullptr);
}

// Answers from the registry alone, without starting the map program. A missing key or value is no
// error: *Status becomes 0 and the call still returns S_OK.
HRESULT CVLNCooperateObject::CheckInstalled(LONG* Status) {
    if (!Status) return E_POINTER;
    reg::Key key;
    std::u16string path;
    *Status = reg::OpenKey(reg::Hive::kLocalMachine, reg::kInstallRootKey, reg::Access::kRead,
                           &key) == reg::Status::kOk &&
                      key.QueryString(reg::kInstallRootValue, &path) == reg::Status::kOk
                  ? 1
                  : 0;
    return S_OK;
}

// Also works from the registry only. Both values must exist and be non-empty, otherwise both
// outputs stay null. On S_OK the caller owns the two strings and frees them with SysFreeString.
HRESULT CVLNCooperateObject::GetProductInfo(BSTR* AppName, BSTR* Version) {
    if (!AppName || !Version) return E_POINTER;
    *AppName = nullptr;
    *Version = nullptr;
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kLocalMachine, kProductKey, reg::Access::kRead, &key) !=
        reg::Status::kOk) {
        return E_FAIL;
    }
    std::u16string name, version;
    if (key.QueryString(u"Name", &name) != reg::Status::kOk ||
        key.QueryString(u"Version", &version) != reg::Status::kOk || name.empty() ||
        version.empty()) {
        return E_FAIL;
    }
    // The values are read into buffers of 260 bytes.
    name = text::FromCp932(text::TruncateCp932(text::ToCp932(name), kMaxProductValueBytes - 1));
    // The limit counts CP932 bytes, hence the way there and back: one byte is kept for the
    // terminating zero, so 300 ASCII letters are cut to 259.
    version =
        text::FromCp932(text::TruncateCp932(text::ToCp932(version), kMaxProductValueBytes - 1));
    *AppName = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    *Version = SysAllocStringLen(version.data(), static_cast<UINT>(version.size()));
    // One allocation may have succeeded. SysFreeString accepts null, so both are freed without a
    // test, and the outputs are cleared so that the caller holds no freed string.
    if (!*AppName || !*Version) {
        SysFreeString(*AppName);
        SysFreeString(*Version);
        *AppName = *Version = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Replaces the callback for later waits; null removes it, and calls can then no longer be
// cancelled.
HRESULT CVLNCooperateObject::put_CallBack(IVLNCooperateCallBack* CallBack) {
    callback_ = CallBack;
    return S_OK;
}

HRESULT CVLNCooperateObject::get_CallBack(IVLNCooperateCallBack** CallBack) {
    if (!CallBack) return E_POINTER;
    return callback_.CopyTo(CallBack);
}

}  // namespace coopclient
