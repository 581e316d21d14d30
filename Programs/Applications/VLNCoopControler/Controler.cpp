/*
 * Answers request items by looking up their Method text in a table, running the matching handler
 * on the connected frame and wrapping its HRESULT and result list in a result item. A handler
 * converts the request fields it needs to fixed types, then reads frame properties, calls the
 * frame or hands a work item to a plug-in. Code lists for spot searches are checked first and then
 * expanded to the texts the search takes. The address look-up is the one handler that waits: it
 * lends a receiver object to the search plug-in as both callbacks and runs a nested message loop
 * until that receiver is done or the time is up. A frame has to be connected first, since the
 * handlers reach the program through Frame().
 */
#include "Programs/Applications/VLNCoopControler/Controler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "core/Item.h"
#include "core/ScaleTable.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"

namespace coopcontroler {
namespace {

// Scale indexes run from 0 to 13. SnapToMapScale relies on core::ScaleIndexToRealScale rising with
// the index.
constexpr int32_t kScaleCount = 14;

// A region code stands for the prefectures first to last, both included: 103 covers 15 to 24.
struct Region {
    int32_t code;
    int32_t first;
    int32_t last;
};
// At most ten prefectures a region.
constexpr std::array<Region, 6> kRegions = {{
    {101, 1, 7}, {102, 8, 14}, {103, 15, 24}, {104, 25, 30}, {105, 31, 39}, {106, 40, 47}}};
// Also the lower bound of the region range in CheckAreaCodes, although it has no row in kRegions;
// ExpandAreaCodes handles it before it looks for a region.
constexpr int32_t kWholeCountry = 100;

struct Genre {
    int32_t code;
    const char16_t* text;
};
// The codes are not a gapless run: 0xE0000 has no row, so CheckGenreCodes looks codes up here
// instead of testing a range.
constexpr std::array<Genre, 14> kGenres = {{{0x10000, u"VL01"},
                                            {0x20000, u"VL02"},
                                            {0x30000, u"VL03"},
                                            {0x40000, u"VL04"},
                                            {0x50000, u"VL05"},
                                            {0x60000, u"VL06"},
                                            {0x70000, u"VL07"},
                                            {0x80000, u"VL08"},
                                            {0x90000, u"VL09"},
                                            {0xA0000, u"VL0A"},
                                            {0xB0000, u"VL0B"},
                                            {0xC0000, u"VL0C"},
                                            {0xD0000, u"VL0D"},
                                            {0xF0000, u"VLFF"}}};
constexpr int32_t kAllGenres = 0;

// Widens char by char without decoding, so it is right for ASCII alone; the callers here pass
// decimal digits.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

HRESULT Put(const com::DispPtr& item, const char16_t* name, const com::Variant& value) {
    return core::PutItemProperty(item, name, &value);
}

// A request item converted to vt; a missing item reads as empty (0, "" ...).
HRESULT ReadRequestItem(const com::DispPtr& list, const char16_t* name, VARTYPE vt,
                        com::Variant* out) {
    com::Variant value;
    // The outcome of the read is not looked at: on failure value stays empty and is treated like a
    // missing item.
    if (list) list.GetPropertyByName(name, &value);
    if (value.vt == vt) {
        *out = value;
        return S_OK;
    }
    // An empty variant does not convert to an object, so a missing object is answered here with a
    // null one instead of a conversion error.
    if (vt == VT_DISPATCH && value.IsEmpty()) {
        *out = com::Variant(static_cast<IDispatch*>(nullptr));
        return S_OK;
    }
    // Empty becomes 0 for VT_I4 and "" for VT_BSTR. Text that is no number fails for VT_I4, and
    // the handlers return that HRESULT, which ends up as the ResultCode.
    return VariantChangeType(out, &value, 0, vt);
}

// Calls a member by name with the arguments in source order.
HRESULT Call(const com::DispPtr& object, const char16_t* name, std::vector<com::Variant> args,
             VARIANT* result = nullptr) {
    if (!object) return E_FAIL;
    // IDispatch expects its argument array reversed: {"", longitude, latitude} goes out as
    // {latitude, longitude, ""}. args is taken by value, so the caller's own list keeps its order.
    std::reverse(args.begin(), args.end());  // the last argument first
    return object.InvokeN(name, args.data(), static_cast<int>(args.size()), result);
}

// An object-valued property of object; E_FAIL when it holds no object.
HRESULT GetObject(const com::DispPtr& object, const char16_t* name, com::DispPtr* out) {
    if (!object) return E_FAIL;
    com::Variant value;
    HRESULT hr = object.GetPropertyByName(name, &value);
    // A failed read passes on its own HRESULT. On every failure out keeps what it held, since it
    // is assigned last.
    if (FAILED(hr)) return hr;
    com::DispPtr got(com::ToDispatch(value));
    if (!got) return E_FAIL;
    *out = std::move(got);
    return S_OK;
}

// A property that must be readable and not empty; else E_FAIL.
HRESULT GetValue(const com::DispPtr& object, const char16_t* name, com::Variant* out) {
    if (!object) return E_FAIL;
    com::Variant value;
    // Unlike GetObject, this replaces the read's own error with E_FAIL, so callers cannot tell an
    // unreadable property from an empty one.
    if (FAILED(object.GetPropertyByName(name, &value)) || value.IsEmpty()) return E_FAIL;
    *out = std::move(value);
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

int32_t SnapToMapScale(int32_t scale) {
    int32_t previous = core::ScaleIndexToRealScale(0);
    // Zero and negative scales end here too, so a request without RealScale, read as 0, gets the
    // first scale of the table.
    if (scale <= previous) return previous;
    for (int32_t i = 1; i < kScaleCount; ++i) {
        const int32_t value = core::ScaleIndexToRealScale(i);
        if (scale == value) return value;
        // The first entry above scale; previous is the entry below it. With neighbours of 1000 and
        // 2000, say, 1500 is 500 from both, the strict comparison fails and 1000 is returned; 1501
        // is 499 from 2000 and 501 from 1000, so 2000 is returned.
        if (scale < value) {
            // The nearer one; at equal distance the predecessor.
            return static_cast<int64_t>(value) - scale < static_cast<int64_t>(scale) - previous
                       ? value
                       : previous;
        }
        previous = value;
    }
    // Larger than the last entry: the last scale is used, so no input is refused.
    return previous;
}

bool CheckAreaCodes(std::span<const int32_t> codes) {
    // An empty list passes, as all_of is true for no elements; BuildCodeArray has at least one
    // value by the time it calls this. The upper bound 106 has to follow the last row of kRegions.
    return std::all_of(codes.begin(), codes.end(), [](int32_t c) {
        return (c >= 1 && c <= 47) || (c >= kWholeCountry && c <= 106);
    });
}

bool CheckGenreCodes(std::span<const int32_t> codes) {
    return std::all_of(codes.begin(), codes.end(), [](int32_t c) {
        return c == kAllGenres || std::any_of(kGenres.begin(), kGenres.end(),
                                              [c](const Genre& g) { return g.code == c; });
    });
}

// Order matters to the callers: the output texts follow the first appearance of a code, so the
// list is searched for each code instead of being sorted.
std::vector<int32_t> RemoveRepeatedCodes(std::span<const int32_t> codes) {
    std::vector<int32_t> out;
    for (int32_t c : codes) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

// Works in two passes, prefectures first and regions second, then removes repeats over both. {13,
// 101, 2} collects 13, 2 and then 1 to 7; the second 2 is dropped, which gives "13", "02", "01",
// "03" up to "07".
std::vector<std::u16string> ExpandAreaCodes(std::span<const int32_t> codes) {
    std::vector<int32_t> list;
    for (int32_t c : codes) {
        // Wherever 100 stands, this pass reaches it before anything is returned, so it overrides
        // the other codes. The empty result becomes an array of length 0, which sets no area
        // limit.
        if (c == kWholeCountry) return {};
        const auto region = std::find_if(kRegions.begin(), kRegions.end(),
                                         [c](const Region& r) { return r.code == c; });
        if (region == kRegions.end()) list.push_back(c);
    }
    // The regions' prefectures follow the listed ones, in the regions' order.
    for (int32_t c : codes) {
        // Regions are taken in the order of the request, not of kRegions: {102, 101} gives 08 to
        // 14 before 01 to 07.
        const auto region = std::find_if(kRegions.begin(), kRegions.end(),
                                         [c](const Region& r) { return r.code == c; });
        if (region == kRegions.end()) continue;
        for (int32_t p = region->first; p <= region->last; ++p) list.push_back(p);
    }
    std::vector<std::u16string> out;
    // Repeats are removed after the merge, because a listed prefecture may also lie inside a
    // listed region.
    for (int32_t c : RemoveRepeatedCodes(list)) {
        out.push_back(Ascii((c < 10 ? "0" : "") + std::to_string(c)));
    }
    return out;
}

std::vector<std::u16string> MapGenreCodes(std::span<const int32_t> codes) {
    std::vector<std::u16string> out;
    for (int32_t c : RemoveRepeatedCodes(codes)) {
        // Drops the texts gathered so far as well: a 0 at any place means no genre limit.
        if (c == kAllGenres) return {};
        for (const Genre& g : kGenres) {
            // A code without a row would vanish silently here, and a list of such codes would come
            // out empty, like "all genres". BuildCodeArray therefore runs CheckGenreCodes first.
            if (g.code == c) out.push_back(g.text);
        }
    }
    return out;
}

com::DispPtr MakeCodeArray(const std::vector<std::u16string>& entries) {
    com::DispPtr array = core::NewItem();
    // Null tells the caller that no item could be made; callers turn it into E_OUTOFMEMORY.
    if (!array) return array;
    // Written for an empty list too, so "no limit" is still an array, with length 0.
    Put(array, u"length", com::Variant(static_cast<int32_t>(entries.size())));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put(array, Ascii(std::to_string(i)).c_str(), com::Variant(std::u16string_view(entries[i])));
    }
    return array;
}

HRESULT BuildCodeArray(std::u16string_view list, int32_t count, CodeKind kind,
                       com::DispPtr* array) {
    // The length is measured in CP932 bytes, so a double-byte character counts as two. Refusing
    // count <= 0 here also keeps the cast to size_t below from turning a negative count into a
    // huge one.
    if (count <= 0 || list.empty() || text::Cp932Length(list) >= kMaxCodeListBytes) {
        return E_INVALIDARG;
    }
    std::vector<int32_t> values;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(u',', start);
        // For "13,14,101" start is 0, 3 and 6, with commas found at 2 and 5. The last search finds
        // none, so substr gets npos and takes the rest, and the loop ends.
        const std::u16string_view piece =
            list.substr(start, comma == std::u16string_view::npos ? comma : comma - start);
        bool ok = false;
        const com::Variant value = com::ConvertTo(com::Variant(piece), VT_I4, &ok);
        // A piece that is no number is no code either.
        if (!ok) return E_INVALIDARG;
        values.push_back(value.lVal);
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    // Counts the values as written, before repeats are removed or regions expanded: "13,13" needs
    // a count of 2 and "101" a count of 1.
    if (values.size() != static_cast<size_t>(count)) return E_INVALIDARG;
    // A value outside the codes would leave the search without any limit: refused.
    if (!(kind == CodeKind::kArea ? CheckAreaCodes(values) : CheckGenreCodes(values))) {
        return E_INVALIDARG;
    }
    // Expansion has to come after the check, since both expanders assume valid codes. array is
    // assigned once everything has succeeded.
    com::DispPtr made = MakeCodeArray(kind == CodeKind::kArea ? ExpandAreaCodes(values)
                                                              : MapGenreCodes(values));
    if (!made) return E_OUTOFMEMORY;
    *array = std::move(made);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CSearchReceiver
// ---------------------------------------------------------------------------------------------

HRESULT CSearchReceiver::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CSearchReceiver::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

HRESULT CSearchReceiver::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return S_OK;
}

// The receiver has no named members. It is called straight through Invoke, which ignores the
// DISPID, so a call of the object itself gets through.
HRESULT CSearchReceiver::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

HRESULT CSearchReceiver::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*,
                                EXCEPINFO*, UINT*) {
    // rgvarg holds the arguments in reverse, so index 0 is the argument of a one-argument call.
    // RunAddressSearch passes a start status in the same way.
    if (pDispParams && pDispParams->cArgs > 0 && pDispParams->rgvarg) {
        status_ = com::ToI4(pDispParams->rgvarg[0]);
    } else {
        status_ = E_FAIL;
    }
    // Nothing sets this back, so a receiver serves one search; GetLonLatFromAddress makes a new
    // one for each look-up.
    done_ = true;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CControler
// ---------------------------------------------------------------------------------------------

bool CControler::ConnectFrame(IDispatch* frame) {
    return core::CConnectFrame<CControler>::ConnectFrame(frame);
}

bool CControler::DisconnectFrame() { return core::CConnectFrame<CControler>::DisconnectFrame(); }

std::span<const CControler::HandlerRow> CControler::Handlers() {
    using C = CControler;
    // A new handler needs a row here to be reachable. DispatchRequest takes the first row whose
    // name matches exactly.
    static const HandlerRow kRows[] = {
        {u"CallMap", &C::CallMap},
        {u"GetLonLat", &C::GetLonLat},
        {u"GetRealScale", &C::GetRealScale},
        {u"GetLonLatFromAddress", &C::GetLonLatFromAddress},
        {u"SearchFromAddress", &C::SearchFromAddress},
        {u"SearchFromStationName", &C::SearchFromStationName},
        {u"SearchFromZipcode", &C::SearchFromZipcode},
        {u"SearchFromSpotNameByArea", &C::SearchFromSpotNameByArea},
        {u"SearchFromSpotNameByRange", &C::SearchFromSpotNameByRange},
        {u"AddBookmark", &C::AddBookmark},
        {u"AddRoute", &C::AddRoute},
        {u"GetOnlineStatus", &C::GetOnlineStatus},
        {u"GetLandName", &C::GetLandName},
    };
    return kRows;
}

com::DispPtr CControler::MakeResult(HRESULT code, const com::DispPtr& resultList) {
    com::DispPtr result = core::NewItem();
    if (!result) return result;
    Put(result, u"ResultCode", com::Variant(static_cast<int32_t>(code)));
    // Without a list the property is still written, as an empty value, so a result item has the
    // same two properties on success and failure.
    Put(result, u"ResultList", resultList ? com::Variant(resultList.Get()) : com::Variant());
    return result;
}

// Handler failures travel in ResultCode while the call itself returns S_OK. A failing return is
// left for a null result pointer and for a result item that could not be made.
HRESULT CControler::DispatchRequest(IDispatch* request, IDispatch** result) {
    if (!result) return E_FAIL;
    *result = nullptr;
    com::DispPtr answer;
    if (!request) {
        answer = MakeResult(E_INVALIDARG, nullptr);
    } else {
        com::DispPtr item(request);
        com::Variant method, listValue;
        // Failed reads are not looked at here: a missing Method stays empty and is answered as an
        // unknown name, and a missing RequestList gives the handler a null list.
        item.GetPropertyByName(u"Method", &method);
        item.GetPropertyByName(u"RequestList", &listValue);
        const HandlerRow* found = nullptr;
        // Method is not converted: a value of another type than text matches no handler.
        if (method.vt == VT_BSTR) {
            const std::u16string_view name = method.StrView();
            for (const HandlerRow& row : Handlers()) {
                if (name == row.method) {
                    found = &row;
                    break;
                }
            }
        }
        if (!found) {
            answer = MakeResult(DISP_E_UNKNOWNNAME, nullptr);
        } else {
            // May be null. ReadRequestItem accepts that and reads the items as missing, so a
            // handler applies its defaults instead of failing at once.
            const com::DispPtr list(com::ToDispatch(listValue));
            com::DispPtr resultList;
            const HRESULT hr = (this->*found->handler)(list, std::addressof(resultList));
            // A list is dropped when the handler failed. Handlers that just act, such as CallMap,
            // leave it null, and the client gets S_OK with an empty ResultList.
            answer = FAILED(hr) ? MakeResult(hr, nullptr) : MakeResult(S_OK, resultList);
        }
    }
    // Detach gives the item's reference to the caller, who has to release it.
    if (!answer) return E_OUTOFMEMORY;
    *result = answer.Detach();
    return S_OK;
}

HRESULT CControler::CheckOnLine() {
    com::DispPtr connect;
    // GetObject's own error is replaced, so a missing frame, a missing NetConnect and a plain
    // off-line state look the same to the client.
    if (FAILED(GetObject(Frame(), u"NetConnect", std::addressof(connect)))) return VLN_E_NOT_CONNECT_INTERNET;
    com::Variant online;
    if (FAILED(GetValue(connect, u"bOnLine", &online))) return VLN_E_NOT_CONNECT_INTERNET;
    return com::ToBool(online) ? S_OK : VLN_E_NOT_CONNECT_INTERNET;
}

void CControler::ActivateMainWindow() {
    com::DispPtr window;
    if (SUCCEEDED(GetObject(Frame(), u"MainWindow", std::addressof(window)))) Call(window, u"WindowActivate", {});
}

HRESULT CControler::ExecPlugin(const char16_t* name, const com::DispPtr& work) {
    return Call(Frame(), u"ExecPlugin",
                {com::Variant(std::u16string_view(name)), com::Variant(work.Get())});
}

// --- the handlers ----------------------------------------------------------------------------

HRESULT CControler::CallMap(const com::DispPtr& list, com::DispPtr*) {
    com::Variant longitude, latitude, scale;
    HRESULT hr = ReadRequestItem(list, u"Longitude", VT_I4, &longitude);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"Latitude", VT_I4, &latitude);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"RealScale", VT_I4, &scale);
    if (FAILED(hr)) return hr;
    // Snapped before the frame is touched, so SetRealScale receives a scale from the table
    // whatever the request held.
    const int32_t snapped = SnapToMapScale(scale.lVal);
    hr = Call(Frame(), u"SetPosition", {com::Variant(u""), longitude, latitude});
    if (FAILED(hr)) return hr;
    // The position is already set by now: if this call fails, the map stays moved although the
    // request reports an error.
    hr = Call(Frame(), u"SetRealScale", {com::Variant(u"MapWindow"), com::Variant(snapped)});
    if (FAILED(hr)) return hr;
    ActivateMainWindow();
    return S_OK;
}

// The values of Frame.Global by name, each readable and not empty (else E_FAIL), as the
// result list.
HRESULT CControler::ReadGlobal(std::initializer_list<const char16_t*> names,
                               com::DispPtr* resultList) {
    com::DispPtr global;
    if (FAILED(GetObject(Frame(), u"Global", std::addressof(global)))) return E_FAIL;
    // Filled locally and handed over after the last name, so one unreadable value fails the
    // request and no partial list gets out.
    com::DispPtr out = core::NewItem();
    if (!out) return E_OUTOFMEMORY;
    for (const char16_t* name : names) {
        com::Variant value;
        if (FAILED(GetValue(global, name, &value))) return E_FAIL;
        Put(out, name, value);
    }
    *resultList = std::move(out);
    return S_OK;
}

HRESULT CControler::GetLonLat(const com::DispPtr&, com::DispPtr* resultList) {
    return ReadGlobal({u"Longitude", u"Latitude"}, resultList);
}

HRESULT CControler::GetRealScale(const com::DispPtr&, com::DispPtr* resultList) {
    return ReadGlobal({u"RealScale"}, resultList);
}

HRESULT CControler::GetLandName(const com::DispPtr&, com::DispPtr* resultList) {
    com::DispPtr global;
    HRESULT hr = GetObject(Frame(), u"Global", std::addressof(global));
    if (FAILED(hr)) return hr;
    com::Variant name;
    // Unlike ReadGlobal, this accepts an empty value: a readable but empty LandName is still a
    // successful answer.
    hr = global.GetPropertyByName(u"LandName", &name);
    if (FAILED(hr)) return hr;
    com::DispPtr out = core::NewItem();
    if (!out) return E_OUTOFMEMORY;
    Put(out, u"LandName", name);
    *resultList = std::move(out);
    return S_OK;
}

HRESULT CControler::GetOnlineStatus(const com::DispPtr&, com::DispPtr* resultList) {
    com::DispPtr connect;
    HRESULT hr = GetObject(Frame(), u"NetConnect", std::addressof(connect));
    if (FAILED(hr)) return hr;
    com::Variant online, status, key;
    // Being off-line is an answer here, not an error as in CheckOnLine. bOnLine and LoginStatus
    // must be readable but may be empty.
    hr = connect.GetPropertyByName(u"bOnLine", &online);
    if (FAILED(hr)) return hr;
    hr = connect.GetPropertyByName(u"LoginStatus", &status);
    if (FAILED(hr)) return hr;
    // The member's key; no expiry is kept, so the term is 0.
    if (FAILED(connect.GetPropertyByName(u"Key", &key)) || key.vt != VT_BSTR) {
        // A missing key does not fail the request; the client gets "" and KeyTerm is written all
        // the same.
        key = com::Variant(u"");
    }
    com::DispPtr out = core::NewItem();
    if (!out) return E_OUTOFMEMORY;
    Put(out, u"bOnLine", online);
    Put(out, u"Status", status);
    Put(out, u"KeyTerm", com::Variant(0.0));
    Put(out, u"Key", key);
    *resultList = std::move(out);
    return S_OK;
}

HRESULT CControler::HandOverSearch(
    int32_t select, const com::Variant& text,
    std::initializer_list<std::pair<const char16_t*, com::Variant>> limits) {
    // Checked before the job is built, so nothing reaches the plug-in while off-line.
    HRESULT hr = CheckOnLine();
    if (FAILED(hr)) return hr;
    com::DispPtr job = core::NewItem();
    if (!job) return E_OUTOFMEMORY;
    Put(job, u"Search", com::Variant(u"Keyword"));
    Put(job, u"SearchSelect", com::Variant(select));
    Put(job, u"SearchString", text);
    // The limits depend on the kind of search: none for text searches, Pref and Genre for a spot
    // by area, Area and Genre for a spot by range.
    for (const auto& [name, value] : limits) Put(job, name, value);
    // Success means that the frame took the job. The hits are not waited for and do not appear in
    // the answer, unlike in GetLonLatFromAddress.
    hr = ExecPlugin(u"Search", job);
    if (FAILED(hr)) return hr;
    ActivateMainWindow();
    return S_OK;
}

// select tells the plug-in what the text is: 0 address, 1 station name, 2 zipcode; the two spot
// searches pass 3 themselves. The text is converted before the on-line check, so a conversion
// error is reported first.
HRESULT CControler::SearchText(const com::DispPtr& list, const char16_t* name, int32_t select) {
    com::Variant text;
    const HRESULT hr = ReadRequestItem(list, name, VT_BSTR, &text);
    return FAILED(hr) ? hr : HandOverSearch(select, text, {});
}

HRESULT CControler::SearchFromAddress(const com::DispPtr& list, com::DispPtr*) {
    return SearchText(list, u"Address", 0);
}

HRESULT CControler::SearchFromStationName(const com::DispPtr& list, com::DispPtr*) {
    return SearchText(list, u"StationName", 1);
}

HRESULT CControler::SearchFromZipcode(const com::DispPtr& list, com::DispPtr*) {
    return SearchText(list, u"Zipcode", 2);
}

HRESULT CControler::SearchFromSpotNameByArea(const com::DispPtr& list, com::DispPtr*) {
    com::Variant name, areaText, areaCount, genreText, genreCount;
    HRESULT hr = ReadRequestItem(list, u"SpotName", VT_BSTR, &name);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"AreaCode", VT_BSTR, &areaText);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"AreaCodeCount", VT_I4, &areaCount);
    if (FAILED(hr)) return hr;
    com::DispPtr areas, genres;
    // The areas are checked before the genre items are even read, so with errors in both the
    // client sees the one of the area list.
    hr = BuildCodeArray(areaText.StrView(), areaCount.lVal, CodeKind::kArea, std::addressof(areas));
    if (FAILED(hr)) return hr;
    hr = ReadRequestItem(list, u"Genre", VT_BSTR, &genreText);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"GenreCount", VT_I4, &genreCount);
    if (FAILED(hr)) return hr;
    hr = BuildCodeArray(genreText.StrView(), genreCount.lVal, CodeKind::kGenre, std::addressof(genres));
    if (FAILED(hr)) return hr;
    // Pref takes the prefecture array; the range search sends a number as Area instead. The raw
    // pointers stay valid because areas and genres live until the return.
    return HandOverSearch(3, name, {{u"Pref", com::Variant(areas.Get())},
                                    {u"Genre", com::Variant(genres.Get())}});
}

HRESULT CControler::SearchFromSpotNameByRange(const com::DispPtr& list, com::DispPtr*) {
    com::Variant name, range, genreText, genreCount;
    HRESULT hr = ReadRequestItem(list, u"SpotName", VT_BSTR, &name);
    // Range is passed on as read, without a bounds check; a missing one reaches the plug-in as 0.
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"Range", VT_I4, &range);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"Genre", VT_BSTR, &genreText);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"GenreCount", VT_I4, &genreCount);
    if (FAILED(hr)) return hr;
    com::DispPtr genres;
    hr = BuildCodeArray(genreText.StrView(), genreCount.lVal, CodeKind::kGenre, std::addressof(genres));
    if (FAILED(hr)) return hr;
    return HandOverSearch(3, name, {{u"Area", range}, {u"Genre", com::Variant(genres.Get())}});
}

HRESULT CControler::AddBookmark(const com::DispPtr& list, com::DispPtr*) {
    com::Variant marks, folder;
    // A request without BookmarkArray is not refused: the plug-in then gets a null object. Neither
    // this handler nor AddRoute asks for an on-line state.
    HRESULT hr = ReadRequestItem(list, u"BookmarkArray", VT_DISPATCH, &marks);
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"Folder", VT_BSTR, &folder);
    if (FAILED(hr)) return hr;
    com::DispPtr work = core::NewItem();
    if (!work) return E_OUTOFMEMORY;
    Put(work, u"BookmarkArray", marks);
    Put(work, u"Folder", folder);
    Put(work, u"Type", com::Variant(u"1"));
    hr = ExecPlugin(u"Bookmark", work);
    if (FAILED(hr)) return hr;
    ActivateMainWindow();
    return S_OK;
}

HRESULT CControler::AddRoute(const com::DispPtr& list, com::DispPtr*) {
    com::Variant name, blob;
    HRESULT hr = ReadRequestItem(list, u"RouteName", VT_BSTR, &name);
    // The route data is handed over as text, without being parsed here.
    if (SUCCEEDED(hr)) hr = ReadRequestItem(list, u"Blob", VT_BSTR, &blob);
    if (FAILED(hr)) return hr;
    com::DispPtr work = core::NewItem();
    if (!work) return E_OUTOFMEMORY;
    Put(work, u"RouteName", name);
    Put(work, u"Blob", blob);
    hr = ExecPlugin(u"Route", work);
    if (FAILED(hr)) return hr;
    ActivateMainWindow();
    return S_OK;
}

// --- the address look-up ---------------------------------------------------------------------

bool CControler::GetFirstResultPosition(const com::DispPtr& search, com::Variant* longitude,
                                        com::Variant* latitude) {
    com::DispPtr results;
    if (FAILED(GetObject(search, u"SearchResult", std::addressof(results)))) return false;
    com::Variant count;
    // An empty result list counts as "no position", so Item is not asked for index 0 then.
    if (FAILED(GetValue(results, u"Count", &count)) || com::ToI4(count) <= 0) return false;
    com::Variant first;
    if (FAILED(Call(results, u"Item", {com::Variant(int32_t{0})}, &first))) return false;
    com::DispPtr item(com::ToDispatch(first));
    // Longitude may already be written when latitude fails, so after false the caller must not use
    // either value.
    return item && SUCCEEDED(GetValue(item, u"Longitude", longitude)) &&
           SUCCEEDED(GetValue(item, u"Latitude", latitude));
}

HRESULT CControler::RunAddressSearch(const com::DispPtr& search, const std::u16string& address,
                                     CSearchReceiver* receiver) {
    // The page's own callbacks, put back whatever happens below.
    com::Variant pageComplete, pageCancel;
    // A callback that cannot be read stays empty and is put back as empty.
    search.GetPropertyByName(u"OnComplete", &pageComplete);
    search.GetPropertyByName(u"OnCompleteCancel", &pageCancel);
    // The destructor runs on every return below, including the early failures. It holds
    // references, so it must stay declared after the variants it restores; it is then destroyed
    // before them.
    struct Restore {
        const com::DispPtr& search;
        com::Variant& complete;
        com::Variant& cancel;
        ~Restore() {
            search.PutPropertyByName(u"OnComplete", &complete);
            search.PutPropertyByName(u"OnCompleteCancel", &cancel);
        }
    } restore{search, pageComplete, pageCancel};

    // One object serves both callbacks, so completion and cancelling both end the wait through
    // Done(); the status argument tells them apart.
    const com::Variant function(static_cast<IDispatch*>(receiver));
    if (FAILED(search.PutPropertyByName(u"OnComplete", &function)) ||
        FAILED(search.PutPropertyByName(u"OnCompleteCancel", &function))) {
        return E_FAIL;
    }
    // Two arrays of length 0, the same form that ExpandAreaCodes and MapGenreCodes lead to for "no
    // limit".
    const com::DispPtr prefectures = MakeCodeArray({});
    const com::DispPtr genres = MakeCodeArray({});
    if (!prefectures || !genres) return E_OUTOFMEMORY;
    com::Variant started;
    if (FAILED(Call(search, u"KeywordSearch",
                    {com::Variant(std::u16string_view(address)), com::Variant(int32_t{0}),
                     com::Variant(int32_t{0}), com::Variant(int32_t{0}), com::Variant(int32_t{0}),
                     com::Variant(prefectures.Get()), com::Variant(genres.Get())},
                    &started))) {
        return E_FAIL;
    }
    // A search that did not start calls nothing back: its status is the completion.
    if (!receiver->Done() && com::ToI4(started) != 0) {
        // Reached when no callback has come yet, so a status already delivered during
        // KeywordSearch is not overwritten. Passing the start status through Invoke leaves the
        // receiver as a callback would.
        com::Variant status(com::ToI4(started));
        DISPPARAMS params{&status, nullptr, 1, 0};
        receiver->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    // The plug-in may have answered inside KeywordSearch; the nested loop is then skipped. S_OK
    // means that the search completed, not that it found something: CompletionStatus() tells that.
    if (receiver->Done()) return S_OK;

    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(searchWaitMs_);
    // Wakes the loop now and then, so the limit is seen while nothing else happens.
    loop::MessageWindow ticks([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    // A tenth of the wait, held between 10 and 1000 ms: 60000 gives 6000 and is cut to 1000, while
    // 50 gives 5 and is raised to 10. The wait may therefore overrun by about one tick.
    loop::SetTimer(ticks.id(), 1, std::clamp(searchWaitMs_ / 10, 10, 1000));
    bool timedOut = false;
    const bool ended = loop::RunModal([&] {
        // Tested before the clock, so an answer that arrives right at the deadline still counts.
        if (receiver->Done()) return true;
        timedOut = Clock::now() >= deadline;
        return timedOut;
    });
    // Asked again because the loop can also end without its condition, and an answer that came in
    // by then is still good.
    if (receiver->Done()) return S_OK;
    // Not answered in time, or the program is closing: the search is given up.
    Call(search, u"Cancel", {});
    // Both flags are needed for a timeout; a loop that ended for another reason gives E_ABORT. The
    // page's callbacks are put back after Cancel, so a callback made during Cancel still goes to
    // the receiver.
    return ended && timedOut ? VLN_E_TIMEOUT : E_ABORT;
}

HRESULT CControler::GetLonLatFromAddress(const com::DispPtr& list, com::DispPtr* resultList) {
    com::Variant address;
    HRESULT hr = ReadRequestItem(list, u"Address", VT_BSTR, &address);
    if (FAILED(hr)) return hr;
    hr = CheckOnLine();
    if (FAILED(hr)) return hr;
    com::DispPtr manager, search;
    com::Variant plugin;
    if (FAILED(GetObject(Frame(), u"PluginManager", std::addressof(manager))) ||
        FAILED(Call(manager, u"GetPlugin", {com::Variant(u"Search")}, &plugin))) {
        return E_FAIL;
    }
    search = com::DispPtr(com::ToDispatch(plugin));
    com::Variant exec;
    // A true Exec refuses the look-up before the plug-in's callbacks are touched. This matters
    // because the nested loop can let another request in while a search is running.
    if (!search || FAILED(GetValue(search, u"Exec", &exec)) || com::ToBool(exec)) return E_FAIL;

    // This reference keeps the receiver alive through the wait and for the status read after it.
    com::Ptr<CSearchReceiver> receiver = com::Make<CSearchReceiver>();
    if (!receiver) return E_OUTOFMEMORY;
    hr = RunAddressSearch(search, std::u16string(address.StrView()), receiver.Get());
    if (FAILED(hr)) return hr;

    // Three outcomes share ResultCode S_OK: a non-zero completion status gives 0, 0 and Status 1;
    // a found position gives its values and Status 0; a completed search without a position gives
    // two empty values and Status 1.
    com::Variant longitude(int32_t{0}), latitude(int32_t{0});
    int32_t status = 1;
    if (receiver->CompletionStatus() == 0) {
        if (GetFirstResultPosition(search, &longitude, &latitude)) {
            status = 0;
        } else {
            // Both are reset, as GetFirstResultPosition may have filled longitude before it
            // failed.
            longitude = com::Variant();
            latitude = com::Variant();
        }
    }
    com::DispPtr out = core::NewItem();
    if (!out) return E_OUTOFMEMORY;
    Put(out, u"Longitude", longitude);
    Put(out, u"Latitude", latitude);
    Put(out, u"Status", com::Variant(status));
    *resultList = std::move(out);
    return S_OK;
}

}  // namespace coopcontroler
