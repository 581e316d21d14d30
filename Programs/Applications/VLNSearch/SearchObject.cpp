/*
 * Implements the search object that pages script: a search call builds a query, starts it on the
 * single request object and returns a status, and the outcome arrives later through the callback
 * the page has put. exec_ marks a running request and cancelExec_ a cancel in progress; a search
 * started while exec_ is set first cancels the running one. When a request ends, EndRequest reads
 * the answer into the result members, clears exec_ and calls the page, which fetches the results
 * through properties. Hierarchy and count queries answered before are served from caches, with no
 * request and no callback. The Disp methods at the end unpack script arguments for the methods
 * above them.
 */
#include "Programs/Applications/VLNSearch/SearchObject.h"

#include <functional>
#include <memory>
#include <system_error>

#include "Programs/Applications/VLNSearch/Readers.h"
#include "Programs/Applications/VLNSearch/SearchLayer.h"
#include "Programs/Applications/VLNSearch/SearchIds.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnsearch {

namespace {

using core::DispArgs;

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLWSearch";
constexpr char16_t kDefaultHost[] = u"search.norvik.invalid";
constexpr size_t kMaxMethodValue = 259;  // a 260-character value buffer

// A put always has its value: the base answers DISP_E_BADPARAMCOUNT for a put without one.
HRESULT PutCallback(DispArgs& a, com::DispPtr* target) {
    *target = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

HRESULT ResultObject(VARIANT* r, IDispatch* p) { return core::SetResultDispatch(r, p); }

bool HostName(std::u16string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char16_t c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u':';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Reads the settings from the current user's registry key. A value that is missing or fails its
// check leaves the default in place, so the result is usable without the key.
SearchSettings ReadSearchSettings() {
    SearchSettings s;
    std::u16string host = kDefaultHost;
    reg::Key key;
    const bool open =
        reg::OpenKey(reg::Hive::kCurrentUser, kSettingsKey, reg::Access::kRead, &key) ==
        reg::Status::kOk;
    std::u16string value;
    if (open && key.QueryString(u"SearchHost", &value) == reg::Status::kOk && HostName(value))
        host = value;
    // The four addresses are built from the host before the key is needed again, so the early
    // return below still hands back complete addresses.
    const std::u16string root = u"http://" + host;
    s.areaUrl = root + u"/Velora-X/rtc/wraprtc.cgi";
    s.keywordUrl = root + u"/Velora-X/srch-bin/vlxsearch.cgi";
    s.hierarchyUrl = root + u"/Velora/srch-bin/hiersrch.cgi";
    s.genreListUrl = root + u"/Velora-X/srch-bin/VLGenreCode.xml";
    if (!open) return s;
    uint32_t dword = 0;
    // The value 1 turns the reply copy off and another number turns it on; without the value the
    // default of SearchSettings stays.
    if (key.QueryDword(u"DeleteTemporaryFile", &dword) == reg::Status::kOk)
        s.keepReplyCopy = dword != 1;
    auto method = [&](const char16_t* name, std::u16string* url) {
        std::u16string v;
        if (key.QueryString(name, &v) == reg::Status::kOk && !v.empty() &&
            v.size() <= kMaxMethodValue) {
            *url = u"http://" + v;
        }
    };
    method(u"SearchMethod", &s.keywordUrl);
    method(u"HierSearchMethod", &s.hierarchyUrl);
    method(u"DownloadMethod", &s.genreListUrl);
    if (key.QueryDword(u"SearchReturnMaxNo", &dword) == reg::Status::kOk)
        s.returnMaxNo = static_cast<int32_t>(dword);
    if (key.QueryString(u"ServiceUser", &value) == reg::Status::kOk && !value.empty() &&
        value.size() <= 64)
        s.serviceUser = value;
    return s;
}

// The file name is fixed, so a new reply replaces the previous copy. *path is not set when there
// is no temporary folder.
bool ReplyCopyPath(std::string* path) {
    std::error_code ec;
    std::string folder;
    if (!vfs::TempFolder(&folder, ec)) return false;
    *path = folder + "/VLNSearch.xml";
    return true;
}

// ---------------------------------------------------------------------------------------------
// The dispatch table of the dual interface
// ---------------------------------------------------------------------------------------------

std::span<const core::DispRow<CVLNSearchObject>> CVLNSearchObject::DispRows() {
    using O = CVLNSearchObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // The last two columns are the handler for a call or read and the handler for a put.
    // OnCompViewSearch, OnCompViewCount and OnCompDownload have a put handler alone, while
    // OnComplete and OnCompleteCancel have both. The leading numbers are the dispatch IDs, which
    // compiled clients of a dual interface may hold, so a new member needs a new number and the
    // existing ones have to stay.
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 0, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {5, u"SearchResult", P, 0, &O::DispSearchResult, nullptr},
        {6, u"OnComplete", P, 0, &O::DispGetOnComplete, &O::DispOnComplete},
        {7, u"KeywordSearch", M, 0, &O::DispKeywordSearch, nullptr},
        {8, u"Cancel", M, 0, &O::DispCancel, nullptr},
        {9, u"AreaSearch", M, 0, &O::DispAreaSearch, nullptr},
        {10, u"OnCompleteCancel", P, 0, &O::DispGetOnCompleteCancel, &O::DispOnCompleteCancel},
        {11, u"Exec", P, 0, &O::DispExec, nullptr},
        {12, u"CancelExec", P, 0, &O::DispCancelExec, nullptr},
        {13, u"CreateLayer", M, 4, &O::DispCreateLayer, nullptr},
        {14, u"ViewSearch", M, 0, &O::DispViewSearch, nullptr},
        {15, u"GetViewCount", M, 0, &O::DispGetViewCount, nullptr},
        {16, u"OnCompViewSearch", P, 0, nullptr, &O::DispOnCompViewSearch},
        {17, u"OnCompViewCount", P, 0, nullptr, &O::DispOnCompViewCount},
        {18, u"ViewList", P, 0, &O::DispViewList, nullptr},
        {19, u"CountList", P, 0, &O::DispCountList, nullptr},
        {20, u"CodeList", P, 0, &O::DispCodeList, nullptr},
        {21, u"AllCount", P, 0, &O::DispAllCount, nullptr},
        {22, u"XMLLoad", M, 0, &O::DispXMLLoad, nullptr},
        {23, u"GenreList", MemberKind::PropertyWithArguments, 0, &O::DispGenreList, nullptr},
        {24, u"Download", M, 0, &O::DispDownload, nullptr},
        {25, u"OnCompDownload", P, 0, nullptr, &O::DispOnCompDownload},
    };
    return kRows;
}

HRESULT CVLNSearchObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNSearchObject) ? S_OK : E_NOINTERFACE;
}

// ---------------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------------

CVLNSearchObject::CVLNSearchObject() : settings_(ReadSearchSettings()) {
    // From here on the request reports its end to this object, through the ISearchCallback
    // overrides below.
    request_.SetCallback(this);
    request_.SetServiceUser(settings_.serviceUser);
}

// The callback is cleared before the members are destroyed. The request closes its HTTP object in
// its own destructor, and an end reported then must not reach this half-destroyed object.
CVLNSearchObject::~CVLNSearchObject() { request_.SetCallback(nullptr); }

void CVLNSearchObject::SetSettings(const SearchSettings& settings) {
    settings_ = settings;
    // The request keeps its own copy of the user name, so it has to be handed over again. The
    // addresses need no such step, as StartRequest reads them from settings_ for each request.
    request_.SetServiceUser(settings_.serviceUser);
}

void CVLNSearchObject::CallFrame(const char16_t* name) {
    // The local copy keeps the frame alive during the call, even if the frame disconnects itself
    // from this object meanwhile.
    com::DispPtr frame = m_pFrame;
    if (frame) frame.Invoke0(name);
}

// Reads Key from the frame's NetConnect object. Without a frame, or when a step fails, the ID is
// empty; the request is then still sent, with "--" as its password.
std::u16string CVLNSearchObject::ReadMemberId() {
    com::DispPtr frame = m_pFrame;
    if (!frame) return {};
    com::Variant net;
    if (FAILED(frame.GetPropertyByName(u"NetConnect", &net))) return {};
    com::DispPtr netConnect(com::ToDispatch(net));
    if (!netConnect) return {};
    std::u16string key;
    if (FAILED(netConnect.GetStr(u"Key", &key))) return {};
    return key;
}

// Calls the default member of a script callback, with the status as its argument, or without
// arguments when status is null, as for a cancel. A callback that was not put is skipped.
void CVLNSearchObject::CallBack(const com::DispPtr& callback, const int32_t* status) {
    if (!callback) return;
    com::DispPtr target = callback;  // the callback may replace itself
    if (status) {
        com::Variant arg(*status);
        target.Invoke1(DISPID_VALUE, &arg);
    } else {
        target.Invoke0(DISPID_VALUE);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

int32_t CVLNSearchObject::StartRequest(const std::string& query, int kind) {
    // The ID is read from the frame for each request, so a change there takes effect with the next
    // search.
    request_.SetMemberId(ReadMemberId());
    // Each StartProcess is answered by one StopProcess: below when sending fails, otherwise in
    // EndRequest or OnSearchCancel.
    CallFrame(u"StartProcess");
    switch (kind) {
        case kKindKeyword:
        case kKindKeywordArea: request_.SetURL(settings_.keywordUrl); break;
        case kKindHierarchy:
        case kKindCount: request_.SetURL(settings_.hierarchyUrl); break;
        case kKindGenreList: request_.SetURL(settings_.genreListUrl); break;
        // Fuel and parking requests go to the area program. An area search for spots has the kind
        // kKindKeywordArea and so goes to the keyword program above.
        default: request_.SetURL(settings_.areaUrl); break;
    }
    const int sent = request_.Send(query, kind);
    if (sent == 0) return 0;
    // No request is running, so no end will be reported: exec_ is cleared here and the page learns
    // of the failure from the return value alone. Send's -1 becomes -4 and its -2 becomes -5.
    exec_ = false;
    CallFrame(u"StopProcess");
    return sent == -1 ? -4 : -5;
}

// Returns 0 when the request was sent; the outcome then goes to OnComplete. A negative value means
// that nothing was sent and that no completion callback follows.
int32_t CVLNSearchObject::KeywordSearch(std::u16string_view text, int32_t type, int32_t longitude,
                                        int32_t latitude, int32_t radius, IDispatch* prefectures,
                                        IDispatch* genres) {
    if (exec_) Cancel();
    // The cast turns negative types into large numbers, so one comparison checks both ends of the
    // range.
    if (static_cast<uint32_t>(type) > kKeywordTelevision) return -1;
    exec_ = true;
    query_.SetPrefectures(prefectures);
    query_.SetGenres(genres);
    // A spot name search carries the version of the genre list, which is loaded on first need. If
    // loading fails the version becomes "0", which is not empty, so later searches do not try the
    // load again.
    if (type == kKeywordSpotName && genre_.Version().empty()) {
        if (genre_.XMLLoad() != 0) genre_.SetVersion("0");
    }
    // Query text is CP932, the encoding in which Send takes it.
    const std::string sjis = text::EncodeLenient(text::CodePage::Cp932, text);
    std::string query;
    if (!query_.BuildKeywordQuery(sjis, type, longitude, latitude, radius, settings_.returnMaxNo,
                                  genre_.Version(), &query)) {
        // Without a request nothing else would clear the flag, and the object would report itself
        // busy.
        exec_ = false;
        return -4;
    }
    return StartRequest(query, kKindKeyword);
}

// Types 7 to 10 choose what is searched around a point. The checks run in a fixed order, so with
// several bad arguments the first one decides: -2 for a negative position or radius, -3 for a
// maximum outside 0 to 200, -1 for the type.
int32_t CVLNSearchObject::AreaSearch(int32_t type, int32_t longitude, int32_t latitude,
                                     int32_t radius, int32_t maximum, IDispatch* genres) {
    if (exec_) Cancel();
    if (longitude < 0 || latitude < 0 || radius < 0) return -2;
    // The centre is kept because the fuel reader needs it when the answer arrives, long after this
    // call has returned.
    areaLongitude_ = longitude;
    areaLatitude_ = latitude;
    if (static_cast<uint32_t>(maximum) > 200) return -3;
    if (type < 7 || type > 10) return -1;
    exec_ = true;
    query_.SetGenres(genres);
    std::string query;
    // Types 7 and 10 keep this kind, so their answers go to the spot reader; 8 and 9 replace it
    // and get the fuel reader.
    int kind = kKindKeywordArea;
    bool built = false;
    switch (type) {
        // Types 7 and 10 are keyword searches with an empty keyword, so that the position and
        // radius take the place of the text.
        case 7:
            built = query_.BuildKeywordQuery("", kKeywordSpotName, longitude, latitude, radius,
                                             maximum, genre_.Version(), &query);
            break;
        case 8:
            built = CQueryString::BuildAreaQuery(kAreaFuel, longitude, latitude, radius, maximum,
                                                 &query);
            kind = kKindFuel;
            break;
        case 9:
            built = CQueryString::BuildAreaQuery(kAreaParking, longitude, latitude, radius,
                                                 maximum, &query);
            kind = kKindParking;
            break;
        default:
            built = query_.BuildKeywordQuery("", kKeywordTelevision, longitude, latitude, radius,
                                             maximum, genre_.Version(), &query);
            break;
    }
    if (!built) {
        exec_ = false;
        return -4;
    }
    return StartRequest(query, kind);
}

// Lists one step of a hierarchy. Returns 0 when a request was sent, 4 when the list is already in
// ViewList, and -10 when the stored answer to the same query had no list. In the last two cases no
// callback follows.
int32_t CVLNSearchObject::ViewSearch(int32_t category, int32_t step, IDispatch* levelCodes,
                                     IDispatch* readings) {
    if (exec_) Cancel();
    exec_ = true;
    const std::vector<std::u16string> levels = ReadScriptArray(levelCodes);
    // The first code of step 0 is the region, such as "1Dis", which the hierarchy reader needs
    // when the answer arrives. Later steps leave it as it is.
    if (step == 0) levelCode0_ = levels.empty() ? std::u16string() : levels[0];
    std::vector<std::u16string> yomi;
    if (readings) yomi = ReadScriptArray(readings);
    // Null readings and an empty array are different inputs: the first passes a null pointer, the
    // second a pointer to an empty vector. The query is built in queryBuffer_ because the
    // completion handler uses it as the cache key.
    if (!BuildHierarchyQuery(category, step, levels, readings ? &yomi : nullptr, &queryBuffer_)) {
        exec_ = false;
        return -1;
    }
    // The complete query text is the key, so a different category, step, code or reading that
    // changes the query misses the cache.
    for (const ViewCacheEntry& e : viewCache_) {
        if (e.query == queryBuffer_) {
            exec_ = false;
            viewList_ = e.list;
            return e.list ? 4 : -10;
        }
    }
    return StartRequest(queryBuffer_, kKindHierarchy);
}

// Asks for the counts of one index step. Returns 4 when they come from the cache; the list and the
// total are then both restored and no callback follows.
int32_t CVLNSearchObject::GetViewCount(int32_t step, IDispatch* levelCodes) {
    if (exec_) Cancel();
    exec_ = true;
    const std::vector<std::u16string> levels = ReadScriptArray(levelCodes);
    BuildHierarchyQuery(kHierIndex, step, levels, nullptr, &queryBuffer_);
    for (const CountCacheEntry& e : countCache_) {
        if (e.query == queryBuffer_) {
            exec_ = false;
            countList_ = e.list;
            allCount_ = e.count;
            return 4;
        }
    }
    return StartRequest(queryBuffer_, kKindCount);
}

int32_t CVLNSearchObject::Download() {
    if (exec_) Cancel();
    exec_ = true;
    // The genre list is a plain file fetched with GET, so there is no query text.
    return StartRequest(std::string(), kKindGenreList);
}

// Ends the running request. OnSearchCancel is called from within request_.Cancel, so the page has
// heard of the cancel by the time this returns. Without a running request, or when called again
// from the cancel callback, it does nothing.
void CVLNSearchObject::Cancel() {
    if (!exec_ || cancelExec_) return;
    const com::DispPtr hold(Dispatch());  // a callback may release the object
    // Set before the request is closed: closing waits for the worker, and a completion arriving
    // during that wait has to be dropped by EndRequest.
    cancelExec_ = true;
    request_.Cancel();
}

void CVLNSearchObject::OnSearchCancel() {
    // The page is called while both flags are still set, so Exec and CancelExec read 1 inside the
    // callback and a nested Cancel returns at once.
    CallBack(onCompleteCancel_, nullptr);
    exec_ = false;
    cancelExec_ = false;
    CallFrame(u"StopProcess");
}

void CVLNSearchObject::KeepReplyCopy() {
    if (!settings_.keepReplyCopy) return;
    std::string path;
    if (!ReplyCopyPath(&path)) return;
    // The answer is decoded from CP932 and encoded again, so the file has the encoding of the
    // service. GetResponseText rewinds the stream, which lets the reader that follows start at the
    // beginning.
    const std::string bytes =
        text::EncodeLenient(text::CodePage::Cp932, request_.GetResponseText());
    // Replaced as a whole: a failed write leaves the old copy.
    std::error_code ec;
    // The error code is not looked at, because the copy is an extra and its failure must not
    // change the result of the search.
    vfs::WriteFileAtomic(path, bytes, ec);
}

// The common end of all four completion handlers. An answer is read only when error is 0;
// otherwise the error itself, for example HTTP status 404, becomes the status the page gets.
// stopFirst chooses whether the frame hears StopProcess before or after the page's callback.
void CVLNSearchObject::EndRequest(int error, const com::DispPtr& callback, bool stopFirst,
                                  const std::function<int32_t()>& readAnswer) {
    // A cancel is under way and OnSearchCancel will report the end, so this completion must not
    // report it a second time.
    if (cancelExec_) return;
    const com::DispPtr hold(Dispatch());  // a callback may release the object
    int32_t status = error;
    if (error == 0) status = readAnswer();
    // The request has ended before the page hears of it, so the page may start the next one
    // from its callback.
    exec_ = false;
    if (stopFirst) CallFrame(u"StopProcess");
    CallBack(callback, &status);
    if (!stopFirst) CallFrame(u"StopProcess");
}

void CVLNSearchObject::OnSearchComplete(int error, int kind) {
    EndRequest(error, onComplete_, false, [&] {
        // The copy is made before the answer is read, so a reply that the reader refuses can still
        // be looked at.
        KeepReplyCopy();
        // The previous result is released first, so that it does not pass for the result of this
        // search if reading fails.
        searchResult_ = nullptr;
        com::Ptr<core::CMemoryStream> stream = request_.GetResponseStream();
        // Parking answers have the form of fuel answers and share their reader, which also takes
        // the centre that AreaSearch kept.
        const int result =
            kind == kKindFuel || kind == kKindParking
                ? ReadFuelAnswer(stream.Get(), areaLongitude_, areaLatitude_,
                                 std::addressof(searchResult_))
                : ReadSpotAnswer(stream.Get(), std::addressof(searchResult_));
        return MapReaderResult(result);
    });
}

void CVLNSearchObject::OnViewSearchComplete(int error) {
    EndRequest(error, onCompViewSearch_, false, [&] {
        KeepReplyCopy();
        codeList_ = nullptr;
        viewList_ = nullptr;
        com::Ptr<core::CMemoryStream> stream = request_.GetResponseStream();
        const int result = ReadHierarchyAnswer(stream.Get(), levelCode0_,
                                               std::addressof(codeList_), std::addressof(viewList_));
        // An answer without a list is stored too, so asking again gives -10 without a request.
        // Other failures are not stored, and the same query then goes to the service again.
        if (result == kReadOk || result == kReadNoList)
            viewCache_.push_back({queryBuffer_, viewList_});
        return MapReaderResult(result);
    });
}

void CVLNSearchObject::OnViewCountComplete(int error) {
    // The frame hears of the end before the page.
    EndRequest(error, onCompViewCount_, true, [&] {
        KeepReplyCopy();
        codeList_ = nullptr;
        countList_ = nullptr;
        com::Ptr<core::CMemoryStream> stream = request_.GetResponseStream();
        const int result = ReadCountAnswer(stream.Get(), &allCount_, std::addressof(codeList_),
                                           std::addressof(countList_));
        // The total is stored with the list because a cache hit has to restore both. An answer
        // that was not read successfully is not stored.
        if (result == kReadOk) countCache_.push_back({queryBuffer_, countList_, allCount_});
        return MapReaderResult(result);
    });
}

void CVLNSearchObject::OnDownloadComplete(int error) {
    EndRequest(error, onCompDownload_, false, [&]() -> int32_t {
        com::Ptr<core::CMemoryStream> stream = request_.GetResponseStream();
        // -10 is the status for a missing body and for one over the size limit.
        if (!stream) return -10;
        std::string bytes;
        char buffer[16384];
        ULONG got = 0;
        // At the end of the stream a read succeeds with 0 bytes, so the loop needs both
        // conditions.
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
            // Checked before appending, so the buffer never grows past the limit. A body of
            // exactly 8 MiB, 512 full buffers, passes; one byte more ends the download with -10.
            if (bytes.size() + got > kMaxAnswerBytes) {
                stream->Seek(0, 0, nullptr);
                return -10;
            }
            bytes.append(buffer, got);
        }
        // Rewound, so that a later read of the same body starts at its beginning.
        stream->Seek(0, 0, nullptr);
        return genre_.StoreDownload(bytes);
    });
}

// ---------------------------------------------------------------------------------------------
// Script names
// ---------------------------------------------------------------------------------------------

HRESULT CVLNSearchObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNSearch", "search.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNSearchObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    // A call without a frame object leaves the present connection alone.
    if (!frame) return S_OK;
    // A second frame replaces the first. The old one is unadvised while m_pFrame still refers to
    // it, and the new one is advised after it has been connected. The page's callbacks survive
    // this change.
    if (m_pFrame) {
        UnAdviseFrame();
        CConnectFrameSink::DisconnectFrame();
    }
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    return S_OK;
}

HRESULT CVLNSearchObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    if (!m_pFrame) return S_OK;
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    // Releases the script objects of the page. A request that ends later finds the callbacks
    // empty, and CallBack skips them.
    onComplete_ = onCompViewSearch_ = onCompViewCount_ = onCompleteCancel_ = onCompDownload_ =
        nullptr;
    return S_OK;
}

HRESULT CVLNSearchObject::DispOnQuitApplication(DispArgs&, VARIANT*) {
    // The request must not outlive the application, so a running one is cancelled here.
    if (exec_) Cancel();
    return S_OK;
}

HRESULT CVLNSearchObject::DispSearchResult(DispArgs&, VARIANT* r) {
    // Script gets a null object before the first search and after an answer that gave no list.
    return ResultObject(r, searchResult_ ? searchResult_->Dispatch() : nullptr);
}

HRESULT CVLNSearchObject::DispOnComplete(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onComplete_));
}

// The callbacks as they were put, so that a borrower can put them back.
HRESULT CVLNSearchObject::DispGetOnComplete(DispArgs&, VARIANT* r) {
    return ResultObject(r, onComplete_.Get());
}

HRESULT CVLNSearchObject::DispGetOnCompleteCancel(DispArgs&, VARIANT* r) {
    return ResultObject(r, onCompleteCancel_.Get());
}

HRESULT CVLNSearchObject::DispKeywordSearch(DispArgs& a, VARIANT* r) {
    const int32_t status = KeywordSearch(a.Str(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4),
                                         a.Obj(5).Get(), a.Obj(6).Get());
    // r is null when the caller does not want the return value; the search has been started all
    // the same.
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispCancel(DispArgs&, VARIANT*) {
    Cancel();
    return S_OK;
}

HRESULT CVLNSearchObject::DispAreaSearch(DispArgs& a, VARIANT* r) {
    const int32_t status =
        AreaSearch(a.Long(0), a.Long(1), a.Long(2), a.Long(3), a.Long(4), a.Obj(5).Get());
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispOnCompleteCancel(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onCompleteCancel_));
}

HRESULT CVLNSearchObject::DispExec(DispArgs&, VARIANT* r) {
    // The flag is given as the number 1 or 0, not as a VARIANT_BOOL, whose true is -1. Scripts
    // that compare with 1 depend on this.
    return core::SetResultI2(r, exec_ ? 1 : 0);
}

HRESULT CVLNSearchObject::DispCancelExec(DispArgs&, VARIANT* r) {
    return core::SetResultI2(r, cancelExec_ ? 1 : 0);
}

HRESULT CVLNSearchObject::DispCreateLayer(DispArgs& a, VARIANT* r) {
    // The end index is exclusive: start 10 and end 20 take the entries 10 to 19, which get the
    // keys 0 to 9. A fourth argument other than 0 shows the titles.
    com::Ptr<CSearchLayerObject> layer = CSearchLayerObject::CreateLayer(
        a.Obj(0).Get(), a.Long(1), a.Long(2), a.Long(3) != 0);
    if (!layer) return E_OUTOFMEMORY;
    return ResultObject(r, layer->Dispatch());
}

HRESULT CVLNSearchObject::DispViewSearch(DispArgs& a, VARIANT* r) {
    const int32_t status = ViewSearch(a.Long(0), a.Long(1), a.Obj(2).Get(), a.Obj(3).Get());
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispGetViewCount(DispArgs& a, VARIANT* r) {
    const int32_t status = GetViewCount(a.Long(0), a.Obj(1).Get());
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispOnCompViewSearch(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onCompViewSearch_));
}

HRESULT CVLNSearchObject::DispOnCompViewCount(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onCompViewCount_));
}

HRESULT CVLNSearchObject::DispViewList(DispArgs&, VARIANT* r) {
    return ResultObject(r, viewList_ ? viewList_->Dispatch() : nullptr);
}

HRESULT CVLNSearchObject::DispCountList(DispArgs&, VARIANT* r) {
    return ResultObject(r, countList_ ? countList_->Dispatch() : nullptr);
}

HRESULT CVLNSearchObject::DispCodeList(DispArgs&, VARIANT* r) {
    // Hierarchy and count answers both fill this object, so it belongs to whichever of the two was
    // read last.
    return ResultObject(r, codeList_.Get());
}

HRESULT CVLNSearchObject::DispAllCount(DispArgs&, VARIANT* r) {
    return core::SetResultI4(r, allCount_);
}

HRESULT CVLNSearchObject::DispXMLLoad(DispArgs&, VARIANT* r) {
    const int32_t status = XMLLoad();
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispGenreList(DispArgs& a, VARIANT* r) {
    // The genre object answers this from its own list, so no request is involved and exec_ plays
    // no part.
    com::Ptr<core::CContainer> list = genre_.GenreList(a.Str(0), a.Str(1));
    return ResultObject(r, list ? list->Dispatch() : nullptr);
}

HRESULT CVLNSearchObject::DispDownload(DispArgs&, VARIANT* r) {
    // A status of 0 means that the download has started; whether the list could be stored is told
    // to OnCompDownload.
    const int32_t status = Download();
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNSearchObject::DispOnCompDownload(DispArgs& a, VARIANT*) {
    return PutCallback(a, std::addressof(onCompDownload_));
}

}  // namespace vlnsearch
