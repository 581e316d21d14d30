/*
 * Runs route searches for page script: it turns a condition into an HTTP query, loads the answer
 * into a package and reports to the script's OnComplete function. RouteSearch first looks in the
 * cache, and a hit is reported before it returns. Otherwise CRouteInet sends the request
 * asynchronously and its ready-state callback leads to CRouteLoader::OnComplete, which also fills
 * the cache. exec_, cancelExec_ and condition_ describe the running search and are settled before
 * script is called, so that script sees the finished state and may start the next search.
 */
#include "Programs/Applications/VLNRoute/RouteLoader.h"

#include <memory>

#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnroute {
namespace {

// Start, goal and up to five points between them.
constexpr int32_t kMaxSearchPoints = 7;

// Judges single CP932 bytes, not characters: both bytes of a Japanese character are tested on
// their own, and a second byte in the ASCII range may stay as it is.
bool NeedsEncoding(unsigned char c) {
    return c == '&' || c == '#' || c == '%' || c == ' ' || c < 0x20 || c >= 0x7F;
}

// Keeps the object alive while a page's function runs (it may drop the last reference).
class Hold {
public:
    // The pointer must not be null. Copying is disabled because a copy would release the same
    // reference twice.
    explicit Hold(IDispatch* p) : p_(p) { p_->AddRef(); }
    ~Hold() { p_->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    IDispatch* p_;
};

}  // namespace

// The stored value is used if the key opens, the value reads as text and it passes IsHostName; any
// failure gives the fallback.
std::u16string ReadRouteHostSetting(const char16_t* valueName, std::u16string_view fallback) {
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kRouteSettingsKey, reg::Access::kRead, &key) ==
            reg::Status::kOk &&
        key.QueryString(valueName, &value) == reg::Status::kOk && core::IsHostName(value))
        return value;
    return std::u16string(fallback);
}

std::u16string ReadRouteUrl() {
    reg::Key key;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kRouteSettingsKey, reg::Access::kRead, &key) !=
        reg::Status::kOk)
        return kDefaultRouteUrl;
    std::u16string value;
    // Only a text value that fits its 260-byte buffer with the terminating zero is used.
    if (key.QueryString(u"RouteMethod", &value) != reg::Status::kOk ||
        text::Cp932Length(value) + 1 > kRouteMethodBuffer)
        return kDefaultRouteUrl;
    // The setting holds the address without its scheme.
    return u"http://" + value;
}

std::string EncodeQueryWord(std::u16string_view word) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would give a negative
    // index into kHex. A space becomes %20.
    for (unsigned char c : text::ToCp932(word)) {
        if (NeedsEncoding(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Builds the text in a local string, so after a failure *query is empty, not half written.
bool BuildRouteQuery(const CRouteCond& cond, std::string* query) {
    query->clear();
    std::string q;
    const int32_t n = cond.Count();
    for (int32_t i = 0; i < n; ++i) {
        const CDispSpotData* p = cond.Point(i);
        std::u16string lon, lat;
        if (!core::FormatLongitudeDegMinSec(p->Longitude(), &lon) ||
            !core::FormatLatitudeDegMinSec(p->Latitude(), &lat))
            return false;
        // Three points give START=, &PASS= and &GOAL=, in that order. Longitude and latitude
        // follow each other without a separator.
        q += i == 0 ? "START=" : (i == n - 1 ? "&GOAL=" : "&PASS=");
        q += text::ToCp932(lon) + text::ToCp932(lat);
    }
    const RouteOptions& o = cond.Options();
    const std::string options = "&CALC=" + EncodeQueryWord(o.calc) +
                                "&COND=" + EncodeQueryWord(o.cond) +
                                "&HW=" + EncodeQueryWord(o.hw) + "&FR=" + EncodeQueryWord(o.fr) +
                                "&REST=" + EncodeQueryWord(o.rest) +
                                (o.roadLeg ? std::string() : "&TIME=" + EncodeQueryWord(o.startTime));
    // The options have a limit of their own, checked before the one for the whole query.
    if (options.size() > kQueryOptionLimit) return false;
    q += options;
    if (q.size() > kQueryLimit) return false;
    *query = std::move(q);
    return true;
}

// ---- CRouteInet ----

int CRouteInet::Send(const CRouteCond& cond, std::u16string_view key) {
    http_.SetPriority(-2);
    http_.SetVerb(u"GET");
    http_.SetAsync(TRUE);
    http_.SetSink(this);
    http_.SetAgent(u"Veloranet 10.0");
    http_.SetRequestHeader(u"Accept", u"*/*");
    http_.SetRequestHeader(u"Accept-Language", u"ja");
    http_.SetRequestHeader(u"Cache-Control", u"no-cache");
    http_.SetRequestHeader(u"Pragma", u"no-cache");
    std::string query;
    if (!BuildRouteQuery(cond, &query)) return -4;
    const std::string url =
        text::ToCp932(url_) + "?" + query + "&access_key=" + EncodeQueryWord(key);
    // Checked again because the host address and the access key have been added since
    // BuildRouteQuery tested the query alone.
    if (url.size() > kQueryLimit) return -4;
    const std::u16string wide = text::FromCp932(url);
    if (!http_.Open(wide.c_str())) return -1;
    if (!http_.Send()) return -2;
    return 0;
}

// The connection is closed before the owner hears of it, so a search started from the owner's
// callback does not get closed by this call.
void CRouteInet::Cancel() {
    http_.Close();
    if (owner_) owner_->OnCancel();
}

// Maps 200 to 0 and passes other values on, so a 404 reaches script as 404; the loader's own
// errors are negative and stay distinct from HTTP codes.
int32_t CRouteInet::GetHttpStatus() const {
    const LONG status = http_.GetStatus();
    return status == 200 ? 0 : static_cast<int32_t>(status);
}

int CRouteInet::OnReadyStateChange() {
    // Called for each state change; the intermediate ones are ignored.
    if (http_.GetReadyState() != core::kReadyCompleted) return 0;
    if (owner_) owner_->OnComplete(GetHttpStatus());
    return 0;
}

// ---- CRouteCache ----

int32_t CRouteCache::Lookup(const CRouteCond& cond) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key->IsEqual(cond)) return static_cast<int32_t>(i);
    return -1;
}

bool CRouteCache::Add(const CRouteCond& cond, IStream* stream) {
    // The key is a clone, so editing the caller's condition later does not change what this entry
    // matches.
    com::Ptr<CRouteCond> key = cond.Clone();
    if (!key || !stream) return false;
    entries_.push_back({std::move(key), com::Ptr<IStream>(stream)});
    return true;
}

// Moves an entry to the back and returns its stream: index 0 of A, B, C leaves B, C, A. Indexes
// from an earlier Lookup are no longer valid afterwards.
com::Ptr<IStream> CRouteCache::MoveToEnd(int32_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    Entry e = std::move(entries_[static_cast<size_t>(index)]);
    entries_.erase(entries_.begin() + index);
    com::Ptr<IStream> stream = e.stream;
    entries_.push_back(std::move(e));
    return stream;
}

// ---- CRouteLoader ----

const core::DispatchEntry<CRouteLoader>* CRouteLoader::GetDispatchEntries() {
    using C = CRouteLoader;
    // The first column reads or calls, the second writes: the two callbacks can only be set, and
    // Exec and CancelExec can only be read.
    static const core::DispatchEntry<C> rows[] = {
        {&C::ScriptRouteSearch, nullptr, core::kDispatchMethod, u"RouteSearch", 0},
        {&C::ScriptCancel, nullptr, core::kDispatchMethod, u"Cancel", 0},
        {nullptr, &C::PutOnComplete, core::kDispatchProperty, u"OnComplete", 0},
        {nullptr, &C::PutOnCompleteCancel, core::kDispatchProperty, u"OnCompleteCancel", 0},
        {&C::GetExec, nullptr, core::kDispatchProperty, u"Exec", 0},
        {&C::GetCancelExec, nullptr, core::kDispatchProperty, u"CancelExec", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

CRouteLoader::CRouteLoader() : url_(ReadRouteUrl()), request_(std::make_unique<CRouteInet>()) {}

com::Ptr<CRouteLoader> CRouteLoader::Make() { return com::Make<CRouteLoader>(); }

// Reads the Key property of the frame's NetConnect object. If a step fails the key is empty, and
// RouteSearch still sends the request with it.
std::u16string CRouteLoader::AccessKey() const {
    if (!frame_) return {};
    com::Variant net;
    if (FAILED(frame_.GetPropertyByName(u"NetConnect", &net))) return {};
    com::DispPtr connect(com::ToDispatch(net));
    if (!connect) return {};
    com::Variant key;
    if (FAILED(connect.GetPropertyByName(u"Key", &key)) || key.vt != VT_BSTR) return {};
    return com::ToStr(key);
}

void CRouteLoader::CallComplete(int32_t status, int32_t code, IDispatch* package) {
    if (!onComplete_) return;
    com::DispPtr target = onComplete_;  // the function may replace itself
    // rgvarg holds the arguments last first.
    com::Variant args[3];
    if (package) {
        args[0] = com::Variant(package);
    } else {
        args[0].vt = VT_NULL;
    }
    args[1] = com::Variant(code);
    args[2] = com::Variant(status);
    target.InvokeN(DISPID_VALUE, args, 3);
}

// Returns 0 when the answer was delivered from the cache or the request was sent. Negative results
// are returned without calling OnComplete.
int32_t CRouteLoader::RouteSearch(IDispatch* condition) {
    CRouteCond* cond = CRouteCond::From(condition);
    if (!cond) return -1;
    exec_ = true;
    // Kept for the length of the request, because OnComplete needs the condition again to load the
    // answer and to key the cache.
    condition_ = condition;
    const int32_t hit = cache_.Lookup(*cond);
    if (hit >= 0) {
        com::Ptr<IStream> stream = cache_.MoveToEnd(hit);
        com::Ptr<CRoutePackage> package = CRoutePackage::Make();
        int32_t code = 0;
        // The cache stores the answer stream, not the package, so each hit builds a package of its
        // own.
        if (!package || package->LoadAnswer(condition, stream.Get(), &code) != kAnswerOk) {
            exec_ = false;
            condition_ = nullptr;
            return -3;
        }
        exec_ = false;
        condition_ = nullptr;
        // The state is already reset here, since the function called next may start another search
        // or release the loader.
        Hold hold(this);
        CallComplete(0, code, package.Get());
        return 0;
    }
    if (cond->Count() < 2 || cond->Count() > kMaxSearchPoints) {
        exec_ = false;
        condition_ = nullptr;
        return -2;
    }
    const std::u16string key = AccessKey();
    request_->SetUrl(url_);
    request_->SetOwner(this);
    const int sent = request_->Send(*cond, key);
    if (sent == 0) return 0;
    exec_ = false;
    condition_ = nullptr;
    // Send's codes are renumbered for script: -4 becomes -1, the same as for an unusable
    // condition, -2 becomes -5 and -1 becomes -4.
    switch (sent) {
        case -4: return -1;
        case -2: return -5;
        case -1: return -4;
        default: return -7;
    }
}

void CRouteLoader::Cancel() {
    if (!request_ || !exec_ || cancelExec_) return;
    // Set before the request is closed, so that a completion arriving during the close is dropped
    // by OnComplete. OnCancel clears it again.
    cancelExec_ = true;
    request_->Cancel();
}

void CRouteLoader::OnComplete(int32_t status) {
    if (cancelExec_) return;
    Hold hold(this);
    // Moving the condition out empties the member before script runs, while the local reference
    // keeps the object alive until the end.
    com::DispPtr condition = std::move(condition_);
    com::Ptr<CRoutePackage> package;
    int32_t code = 0;
    if (status == 0) {
        package = CRoutePackage::Make();
        com::Ptr<core::CMemoryStream> body = request_->GetResponseStream();
        if (!package) {
            status = -7;
        } else if (!body) {
            status = -10;  // a 200 answer without a body
        } else {
            const int loaded = package->LoadAnswer(condition.Get(), body.Get(), &code);
            switch (loaded) {
                case kAnswerOk: {
                    const CRouteCond* cond = CRouteCond::From(condition.Get());
                    // Only answers that loaded properly are kept, so a failed search is sent again
                    // next time.
                    if (cond) cache_.Add(*cond, body.Get());
                    break;
                }
                case kAnswerNoPoints: status = -8; break;
                case kAnswerRefused: status = -6; break;
                case kAnswerEmpty: status = -10; break;
                default: status = -7; break;
            }
            // The code has a meaning for script only with a refusal: a refusal with code 5 is
            // reported as (-6, 5, null).
            if (loaded != kAnswerRefused) code = 0;
        }
        // A package that failed to load is not handed to script.
        if (status != 0) package = nullptr;
    }
    exec_ = false;
    CallComplete(status, code, package ? package.Get() : nullptr);
}

void CRouteLoader::OnCancel() {
    Hold hold(this);
    exec_ = false;
    // Has to be cleared too; left set, it would make OnComplete drop later answers and Cancel
    // return at once.
    cancelExec_ = false;
    condition_ = nullptr;
    if (onCompleteCancel_) {
        com::DispPtr target = onCompleteCancel_;
        target.Invoke0(DISPID_VALUE);
    }
}

HRESULT CRouteLoader::ScriptRouteSearch(DISPPARAMS* p, VARIANT* r) {
    core::DispArgs args(p);
    IDispatch* condition = nullptr;
    // A missing or wrong argument is reported as the result value -1, not as a script error. The
    // result pointer may be null when the caller ignores it.
    if (args.Count() < 1 || FAILED(args.ExactObject(0, &condition)) || !condition) {
        if (r) core::SetResultI4(r, -1);
        return S_OK;
    }
    const int32_t status = RouteSearch(condition);
    if (r) core::SetResultI4(r, status);
    return S_OK;
}

HRESULT CRouteLoader::ScriptCancel(DISPPARAMS*, VARIANT*) {
    Cancel();
    return S_OK;
}

namespace {
// Null or empty removes the function; any other value that is not an object is rejected and leaves
// the current function in place.
HRESULT PutFunction(DISPPARAMS* p, com::DispPtr* target) {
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
}  // namespace

HRESULT CRouteLoader::PutOnComplete(DISPPARAMS* p, VARIANT*) {
    // std::addressof gives the address of the pointer object itself, even if its class overloads
    // the & operator.
    return PutFunction(p, std::addressof(onComplete_));
}
HRESULT CRouteLoader::PutOnCompleteCancel(DISPPARAMS* p, VARIANT*) {
    return PutFunction(p, std::addressof(onCompleteCancel_));
}
HRESULT CRouteLoader::GetExec(DISPPARAMS*, VARIANT* r) {
    // True is given as -1, the value of a COM VARIANT_TRUE.
    return core::SetResultI2(r, exec_ ? -1 : 0);
}
HRESULT CRouteLoader::GetCancelExec(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI2(r, cancelExec_ ? -1 : 0);
}

}  // namespace vlnroute
