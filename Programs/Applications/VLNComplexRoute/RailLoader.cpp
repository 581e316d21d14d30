/*
 * Fetches rail search answers over HTTP and hands them to a page's callback. Search checks and
 * copies the condition, then either rebuilds a package from the cached answer or encodes a query
 * and starts an asynchronous request. That request later comes back through OnReadyStateChange to
 * OnComplete, which parses the body, caches it and calls the script. exec_ and cancelExec_ hold
 * the state between these steps, and both are settled before a callback runs, so the page may
 * start the next search from inside it.
 */
#include "Programs/Applications/VLNComplexRoute/RailLoader.h"

#include <memory>

#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlncomproute {
namespace {

// First bytes of a double-byte character in code page 932. The gap from 0xA0 to 0xDF holds
// single-byte codes, among them the half-width katakana.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Second bytes overlap ASCII letters and the backslash, so a pair has to be taken together and not
// tested byte by byte.
bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool Plain(unsigned char c) {
    // '+' is missing on purpose of the format: a space is written as '+', so a real plus sign must
    // be escaped. '/' is escaped too.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '@' || c == '*' || c == '-' || c == '.' || c == '_';
}

void Escape(unsigned char c, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    *out += '%';
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
}

}  // namespace

std::u16string ReadRailUrl() {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kComplexRouteKey, reg::Access::kRead, &key) !=
        reg::Status::kOk)
        return kDefaultRailUrl;
    std::u16string value;
    // A value that is empty or too long is treated like a missing one. The stored text holds no
    // scheme; it is added below.
    if (key.QueryString(u"RailMethod", &value) != reg::Status::kOk || value.empty() ||
        value.size() > kRailMethodLimit)
        return kDefaultRailUrl;
    return u"http://" + value;
}

bool EncodeStationBytes(std::string_view cp932, std::string* out) {
    out->clear();
    // Bytes 93 8C become "%93%8c", a space becomes '+', and a single-byte katakana code is escaped
    // alone.
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        if (IsLead(c)) {
            if (i + 1 == cp932.size()) break;  // a lone lead byte at the end is dropped
            const auto t = static_cast<unsigned char>(cp932[i + 1]);
            // Encoding stops here with the part done so far still in out, so callers must not use
            // out after false.
            if (!IsTrail(t)) return false;
            Escape(c, out);
            Escape(t, out);
            ++i;
        } else if (c == ' ') {
            *out += '+';
        } else if (Plain(c)) {
            *out += static_cast<char>(c);
        } else {
            Escape(c, out);
        }
    }
    return true;
}

bool EncodeStationName(std::u16string_view name, std::string* out) {
    bool ok = true;
    const std::string bytes = text::ToCp932(name, &ok);
    if (!ok) {
        out->clear();
        return false;
    }
    return EncodeStationBytes(bytes, out);
}

// Answers 0 with the query filled in, -4 when a station name can't be encoded or is too long, and
// -1 when the finished URL is too long or has no path. On failure query stays empty.
int BuildRailQuery(std::u16string_view url, const CRailCond& cond, std::u16string_view key,
                   std::string* query) {
    query->clear();
    std::string from, to, encodedKey;
    // The limits apply to the encoded text, where one double-byte character takes six bytes.
    if (!EncodeStationName(cond.from, &from) || !EncodeStationName(cond.to, &to) ||
        from.size() > kEncodedNameLimit || to.size() > kEncodedNameLimit)
        return -4;
    // The key is the user's: escaped like a name (a key never holds a double-byte character).
    if (!EncodeStationName(key, &encodedKey)) encodedKey.clear();
    int32_t year = 0, month = 0, day = 0;
    // A day that can't be read gives zeros, and the query is still built with them.
    cond.ReadDay(&year, &month, &day);
    const std::string base = text::ToCp932(url);
    std::string q = base + "?act=search&from=" + from + "&to=" + to +
                    "&ret_num=" + std::to_string(cond.railCount) +
                    "&year=" + std::to_string(year) + "&month=" + std::to_string(month) +
                    "&day=" + std::to_string(day) + "&access_key=" + encodedKey;
    if (q.size() > kRailQueryLimit) return -1;
    // The HTTP object takes at most kUrlMaxObject bytes of path and query: never cut a name.
    const size_t scheme = base.find("://");
    const size_t path = scheme == std::string::npos ? std::string::npos : q.find('/', scheme + 3);
    if (path == std::string::npos || q.size() - path >= core::kUrlMaxObject) return -1;
    *query = std::move(q);
    return 0;
}

// ---- CServiceRequest, CRailInet ----

int CServiceRequest::Send(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    // Repeats the length rule of BuildRailQuery, because Send takes whatever URL it is given. It
    // runs before the HTTP object is touched.
    if (path == std::string::npos || url.size() - path >= core::kUrlMaxObject) return -1;
    http_.SetPriority(-2);
    http_.SetVerb(u"GET");
    http_.SetAsync(TRUE);
    // The sink is set before Send, since the answer arrives through OnReadyStateChange and not as
    // a return value.
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    const std::u16string wide = text::FromCp932(url);
    // Open and Send failures get different codes, which CRailLoader::Search passes on to the page
    // as -2 and -3.
    if (!http_.Open(wide.c_str())) return -1;
    if (!http_.Send()) return -2;
    return 0;
}

void CServiceRequest::Cancel() {
    // Closed before the owner is told: the owner's cancel callback may start a new search on this
    // same object, and closing afterwards would end that one.
    http_.Close();
    if (owner_) owner_->OnCancel();
}

int32_t CServiceRequest::GetHttpStatus() const {
    const LONG status = http_.GetStatus();
    // Success becomes 0, and other codes go through unchanged, so a page can receive 404 as its
    // status.
    return status == 200 ? 0 : static_cast<int32_t>(status);
}

int CServiceRequest::OnReadyStateChange() {
    // Earlier states are ignored; the owner hears just of completion.
    if (http_.GetReadyState() != core::kReadyCompleted) return 0;
    if (owner_) owner_->OnComplete(GetHttpStatus());
    return 0;
}

int CRailInet::Request(const CRailCond& cond, std::u16string_view key) {
    std::string url;
    const int built = BuildRailQuery(url_, cond, key, &url);
    return built != 0 ? built : Send(url);
}

// ---- CRailCache ----

int32_t CRailCache::Lookup(const CRailCond& cond) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key->IsEqual(cond)) return static_cast<int32_t>(i);
    return -1;
}

bool CRailCache::Add(const CRailCond& cond, IStream* stream) {
    // The key is a copy, so an entry doesn't change when the caller's condition does. Duplicates
    // aren't checked here; Search adds after a failed Lookup.
    com::Ptr<CRailCond> key = cond.Clone();
    if (!key || !stream) return false;
    entries_.push_back({std::move(key), com::Ptr<IStream>(stream)});
    return true;
}

// Despite its name the entry stays in the cache and moves to the end: taking index 0 of A, B, C
// leaves B, C, A. An index from Lookup is therefore stale after this call.
com::Ptr<IStream> CRailCache::Take(int32_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    Entry e = std::move(entries_[static_cast<size_t>(index)]);
    entries_.erase(entries_.begin() + index);
    com::Ptr<IStream> stream = e.stream;
    entries_.push_back(std::move(e));
    return stream;
}

// ---- CRailLoader ----

const core::DispatchEntry<CRailLoader>* CRailLoader::GetDispatchEntries() {
    using C = CRailLoader;
    // The two callbacks can be set but not read, and Exec and CancelExec can be read but not set.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptSearch, nullptr, core::kDispatchMethod, u"Search", 0},
        {&C::ScriptCancel, nullptr, core::kDispatchMethod, u"Cancel", 0},
        {nullptr, &C::PutOnComplete, core::kDispatchProperty, u"OnComplete", 0},
        {nullptr, &C::PutOnCompleteCancel, core::kDispatchProperty, u"OnCompleteCancel", 0},
        {&C::GetExec, nullptr, core::kDispatchProperty, u"Exec", 0},
        {&C::GetCancelExec, nullptr, core::kDispatchProperty, u"CancelExec", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

CRailLoader::CRailLoader() : url_(ReadRailUrl()), request_(std::make_unique<CRailInet>()) {}

com::Ptr<CRailLoader> CRailLoader::Make() { return com::Make<CRailLoader>(); }

std::u16string FrameAccessKey(const com::DispPtr& frame) {
    // Any missing link on the way from the frame to its key gives an empty key, and the search
    // goes on without one.
    if (!frame) return {};
    com::Variant net;
    if (FAILED(frame.GetPropertyByName(u"NetConnect", &net))) return {};
    com::DispPtr connect(com::ToDispatch(net));
    if (!connect) return {};
    com::Variant key;
    if (FAILED(connect.GetPropertyByName(u"Key", &key)) || key.vt != VT_BSTR) return {};
    return com::ToStr(key);
}

std::u16string CRailLoader::AccessKey() const { return FrameAccessKey(frame_); }

void CRailLoader::CallComplete(int32_t status, IDispatch* package) {
    if (!onComplete_) return;
    // Holding the function in a local keeps it alive for the whole call.
    com::DispPtr target = onComplete_;  // the function may replace itself
    com::Variant args[2];  // last argument first
    if (package) {
        args[0] = com::Variant(package);
    } else {
        // The script gets a real null as its second argument when there is no package.
        args[0].vt = VT_NULL;
    }
    args[1] = com::Variant(status);
    target.InvokeN(DISPID_VALUE, args, 2);
}

// Answers 0 when the search was started or served from the cache, -1 for an unusable condition,
// -2, -3 or -8 when the request couldn't be started, and -5 when a cached answer can't be built.
int32_t CRailLoader::Search(IDispatch* condition) {
    const CRailCond* cond = CRailCond::From(condition);
    if (!cond || cond->from.empty() || cond->to.empty() || cond->day.empty() ||
        cond->railCount <= 0)
        return -1;
    // The answer is cached under what was asked, whatever the page changes afterwards.
    com::Ptr<CRailCond> asked = cond->Clone();
    if (!asked) return -1;
    exec_ = true;
    condition_ = asked;
    const int32_t hit = cache_.Lookup(*asked);
    // On a hit the completion function runs before Search returns, so a page must set OnComplete
    // first.
    if (hit >= 0) {
        com::Ptr<IStream> stream = cache_.Take(hit);
        com::Ptr<CRailPackage> package = CRailPackage::Make();
        if (!package || package->Build(*asked, stream.Get()) != kRailOk) {
            exec_ = false;
            condition_ = nullptr;
            // This failure is reported by the return value alone; the completion function isn't
            // called.
            return -5;
        }
        ScriptHold hold(this);
        // Cleared before the callback, so the page's function sees the search as finished and can
        // start another.
        exec_ = false;
        condition_ = nullptr;
        CallComplete(0, package.Get());
        return 0;
    }
    request_->SetUrl(url_);
    // Set before the request starts, because completion and cancellation are reported through the
    // owner.
    request_->SetOwner(this);
    const int sent = request_->Request(*asked, AccessKey());
    if (sent == 0) return 0;
    exec_ = false;
    condition_ = nullptr;
    // The request's own codes are translated so that they don't clash with the page's: -1 would
    // otherwise look like an unusable condition.
    switch (sent) {
        case -4: return -8;
        case -2: return -3;
        default: return -2;
    }
}

void CRailLoader::Cancel() {
    // Nothing happens when no search runs or a cancel is already under way.
    if (!request_ || !exec_ || cancelExec_) return;
    // Set before the request is closed, so that a completion raised by closing is ignored in
    // OnComplete. OnCancel resets it.
    cancelExec_ = true;
    request_->Cancel();
}

void CRailLoader::OnComplete(int32_t status) {
    if (cancelExec_) return;
    ScriptHold hold(this);
    // Taken out of the member first, since a new search from the callback stores its own condition
    // there.
    com::Ptr<CRailCond> asked = std::move(condition_);
    com::Ptr<CRailPackage> package;
    if (status == 0) {
        com::Ptr<core::CMemoryStream> body = request_->GetResponseStream();
        package = CRailPackage::Make();
        // A missing body counts as a broken answer, and a missing package or condition as lack of
        // memory; both end as -5.
        const int built = !package || !asked ? kRailNoMemory
                          : body             ? package->Build(*asked, body.Get())
                                             : kRailBroken;
        switch (built) {
            // Just answers that could be built are cached, so a failed search is sent again next
            // time. A failed Add costs no more than the cache entry.
            case kRailOk: cache_.Add(*asked, body.Get()); break;
            case kRailNotFound: status = -7; break;
            case kRailNotStation: status = -1; break;
            default: status = -5; break;
        }
        if (status != 0) package = nullptr;
    }
    exec_ = false;
    // A status other than 200 skips the parsing and reaches the page as it is, with a null
    // package.
    CallComplete(status, package ? package.Get() : nullptr);
}

void CRailLoader::OnCancel() {
    ScriptHold hold(this);
    exec_ = false;
    // Both flags are down before the script runs, so it can search again at once. A cancelled
    // search calls this function instead of OnComplete's.
    cancelExec_ = false;
    condition_ = nullptr;
    if (onCompleteCancel_) {
        com::DispPtr target = onCompleteCancel_;
        target.Invoke0(DISPID_VALUE);
    }
}

HRESULT CRailLoader::ScriptSearch(DISPPARAMS* p, VARIANT* r) {
    const int32_t status = Search(core::DispArgs(p).Obj(0).Get());
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CRailLoader::ScriptCancel(DISPPARAMS*, VARIANT*) {
    Cancel();
    return S_OK;
}

HRESULT PutScriptFunction(DISPPARAMS* p, com::DispPtr* target) {
    // Shared by both callback properties: null or empty removes the function, while a value of
    // another type is refused and leaves the old one in place.
    const VARIANT* v = core::DispArgs(p).PutValue();
    if (!v) return DISP_E_BADPARAMCOUNT;
    if (v->vt == VT_NULL || v->vt == VT_EMPTY) {
        *target = nullptr;
        return S_OK;
    }
    if (v->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    *target = v->pdispVal;
    return S_OK;
}

HRESULT CRailLoader::PutOnComplete(DISPPARAMS* p, VARIANT*) {
    return PutScriptFunction(p, std::addressof(onComplete_));
}
HRESULT CRailLoader::PutOnCompleteCancel(DISPPARAMS* p, VARIANT*) {
    return PutScriptFunction(p, std::addressof(onCompleteCancel_));
}
HRESULT CRailLoader::GetExec(DISPPARAMS*, VARIANT* r) {
    // -1 is COM's numeric form of true.
    return core::SetResultI2(r, exec_ ? -1 : 0);
}
HRESULT CRailLoader::GetCancelExec(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI2(r, cancelExec_ ? -1 : 0);
}

}  // namespace vlncomproute
