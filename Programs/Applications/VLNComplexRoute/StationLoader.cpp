/*
 * Searches the rail service for stations, around a point or by name, and gives a page's script the
 * matches as a container of items. A Search checks its arguments, notes them in key_ and asks the
 * cache; only on a miss does it send a request, which ends in OnComplete or OnCancel. OnComplete
 * parses the answer, has the concrete loader build the container and caches it under key_, so key_
 * must last until then. State is reset before the script is called, which lets the script search
 * again from its function.
 */
#include "Programs/Applications/VLNComplexRoute/StationLoader.h"

#include <limits>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNComplexRoute/RailPackage.h"
#include "core/Distance.h"
#include "platform/text/codepage.h"

namespace vlncomproute {
namespace {

// The largest position: 180 degrees at 921600 units each, 165888000, which fits an int32_t. One
// second is 256 units, a minute 15360.
constexpr int64_t kMaxPosition = 180LL * 921600;

bool StartsWith(std::string_view line, std::string_view head) {
    return line.substr(0, head.size()) == head;
}

size_t SkipBlanks(std::string_view s, size_t at) {
    while (at < s.size() && s[at] == ' ') ++at;
    return at;
}
size_t SkipWord(std::string_view s, size_t at) {
    while (at < s.size() && s[at] != ' ') ++at;
    return at;
}
// The text from at up to the first byte 0x81 or 0x6A.
std::string_view Coordinate(std::string_view s, size_t at, size_t* end) {
    // A blank does not end the coordinate; without either stop byte it runs to the end of the
    // line.
    size_t e = at;
    while (e < s.size() && s[e] != '\x81' && s[e] != '\x6a') ++e;
    *end = e;
    return s.substr(std::min(at, s.size()), e - std::min(at, s.size()));
}

bool ReadLine(std::string_view line, StationLine* out) {
    const size_t nameEnd = SkipWord(line, 0);
    size_t at = SkipBlanks(line, nameEnd);
    at = SkipBlanks(line, SkipWord(line, at));  // the word before the latitude
    size_t end = 0;
    const std::string_view lat = Coordinate(line, at, &end);
    at = SkipBlanks(line, SkipWord(line, end));  // the rest of the latitude's word
    at = SkipBlanks(line, SkipWord(line, at));   // the word before the longitude
    const std::string_view lon = Coordinate(line, at, &end);
    out->name = text::FromCp932(line.substr(0, nameEnd));
    return ReadStationCoordinate(lat, &out->latitude) && ReadStationCoordinate(lon, &out->longitude);
}

}  // namespace

bool ReadStationCoordinate(std::string_view text, int32_t* value) {
    int64_t f[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4 && at <= text.size(); ++i) {
        const size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        f[i] = ReadAnswerNumber(part);
        if (f[i] < 0 || f[i] > std::numeric_limits<int32_t>::max()) return false;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    const int64_t v = f[0] * 921600 + f[1] * 15360 + f[2] * 256 + f[3] / 1000;
    if (f[0] > 180 || v > kMaxPosition) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

std::string StationQueryPosition(int32_t value) {
    int64_t v = value < 0 ? 0 : value;
    int64_t deg = v / 921600, min = v % 921600 / 15360, sec = v % 15360 / 256;
    int64_t tenths = (v % 256 * 100 / 256 + 5) / 10;
    if (tenths == 10) {
        tenths = 0;
        if (++sec == 60) {
            sec = 0;
            if (++min == 60) {
                min = 0;
                ++deg;
            }
        }
    }
    return std::to_string(deg) + "." + std::to_string(min) + "." + std::to_string(sec) + "." +
           std::to_string(tenths);
}

// The first line is not looked at; the second must start with OK or ERROR, and stations begin on
// the third. One unreadable station line fails the whole answer with -5 and leaves out empty.
int32_t ParseStationAnswer(std::string_view bytes, StationAct act, std::vector<StationLine>* out) {
    out->clear();
    if (bytes.empty()) return -6;
    std::vector<std::string_view> lines;
    std::vector<bool> complete;
    for (size_t at = 0; at < bytes.size();) {
        const size_t nl = bytes.find('\n', at);
        std::string_view line = bytes.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Remembers whether the line had its newline: a last line without one may be cut short,
        // and the station loop skips it.
        complete.push_back(nl != std::string_view::npos);
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    const std::string_view second = lines.size() > 1 ? lines[1] : std::string_view();
    if (StartsWith(second, "ERROR")) {
        const std::string_view reason = lines.size() > 2 ? lines[2] : std::string_view();
        if (StartsWith(reason, "Parameter")) return -1;
        if (act == StationAct::kRound) return StartsWith(reason, "Data No") ? 1 : -5;
        if (StartsWith(reason, "station name")) return -7;
        if (StartsWith(reason, "station count")) return -8;
        return -5;
    }
    if (!StartsWith(second, "OK")) return -5;
    std::vector<StationLine> stations;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (!complete[i] || lines[i].find('<') != std::string_view::npos || lines[i].empty()) continue;
        StationLine s;
        if (!ReadLine(lines[i], &s)) return -5;
        stations.push_back(std::move(s));
    }
    *out = std::move(stations);
    return 0;
}

// ---- the loaders' common part ----

template <class T, class K>
const core::DispatchEntry<T>* CStationLoaderBase<T, K>::GetDispatchEntries() {
    static const core::DispatchEntry<T> rows[] = {
        {&T::ScriptSearch, nullptr, core::kDispatchMethod, u"Search", 0},
        {&T::ScriptCancel, nullptr, core::kDispatchMethod, u"Cancel", 0},
        {nullptr, &T::PutOnComplete, core::kDispatchProperty, u"OnComplete", 0},
        {nullptr, &T::PutOnCompleteCancel, core::kDispatchProperty, u"OnCompleteCancel", 0},
        {&T::GetExec, nullptr, core::kDispatchProperty, u"Exec", 0},
        {&T::GetCancelExec, nullptr, core::kDispatchProperty, u"CancelExec", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

template <class T, class K>
void CStationLoaderBase<T, K>::Cancel() {
    if (!exec_ || cancelExec_) return;
    // Set before the request is cancelled, since CServiceRequest::Cancel tells the owner at once
    // and OnCancel clears the flag again.
    cancelExec_ = true;
    request_.Cancel();
}

template <class T, class K>
void CStationLoaderBase<T, K>::CallComplete(int32_t status, IDispatch* result) {
    if (!onComplete_) return;
    // A copy, since the called function may put another function in onComplete_ while it runs.
    com::DispPtr target = onComplete_;
    com::Variant args[2];  // last argument first
    if (result) {
        args[0] = com::Variant(result);
    } else {
        args[0].vt = VT_NULL;
    }
    args[1] = com::Variant(status);
    target.InvokeN(DISPID_VALUE, args, 2);
}

// On a hit the script is called before Search returns, and it gets the cached container itself,
// not a copy.
template <class T, class K>
bool CStationLoaderBase<T, K>::AnswerFromCache(const Key& key) {
    for (size_t i = 0; i < cache_.size(); ++i) {
        if (!(cache_[i].first == key)) continue;
        auto entry = std::move(cache_[i]);
        cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
        com::Ptr<core::CContainer> result = entry.second;
        // The entry is back in place and result held separately before the script runs, because
        // the script may search again and change cache_.
        cache_.push_back(std::move(entry));
        ScriptHold hold(this);
        exec_ = false;
        // key refers to key_ when Search calls this, so it must not be read after this line.
        key_ = K{};
        CallComplete(0, result->Dispatch());
        return true;
    }
    return false;
}

// Shifts the request's codes for the script: -2 (not sent) becomes -3, and any other failure, such
// as -1, becomes -2.
template <class T, class K>
int32_t CStationLoaderBase<T, K>::Send(const std::string& query) {
    const int sent = request_.Send(query);
    if (sent == 0) return 0;
    exec_ = false;
    key_ = K{};
    return sent == -2 ? -3 : -2;
}

template <class T, class K>
void CStationLoaderBase<T, K>::OnComplete(int32_t status) {
    // An end that arrives while a cancel is under way is dropped; OnCancel reports that search.
    if (cancelExec_) return;
    ScriptHold hold(this);
    com::Ptr<core::CContainer> result;
    if (status == 0) {
        std::string bytes;
        com::Ptr<core::CMemoryStream> body = request_.GetResponseStream();
        std::vector<StationLine> stations;
        status = body && ReadWholeStream(body.Get(), &bytes) ? ParseStationAnswer(bytes, T::kAct, &stations)
                                                             : -6;
        if (status == 0) {
            result = static_cast<T*>(this)->MakeResult(stations);
            if (!result) {
                // The round loader gives null when no station is in range, which becomes 1 like
                // the service's own no-data answer; nothing is cached then.
                status = T::kAct == StationAct::kRound ? 1 : -5;
            } else {
                cache_.emplace_back(key_, result);
            }
        }
    }
    exec_ = false;
    key_ = K{};
    CallComplete(status, status == 0 && result ? result->Dispatch() : nullptr);
}

template <class T, class K>
void CStationLoaderBase<T, K>::OnCancel() {
    ScriptHold hold(this);
    exec_ = false;
    cancelExec_ = false;
    key_ = K{};
    if (onCompleteCancel_) {
        com::DispPtr target = onCompleteCancel_;
        target.Invoke0(DISPID_VALUE);
    }
}

template <class T, class K>
HRESULT CStationLoaderBase<T, K>::ScriptCancel(DISPPARAMS*, VARIANT*) {
    Cancel();
    return S_OK;
}
template <class T, class K>
HRESULT CStationLoaderBase<T, K>::PutOnComplete(DISPPARAMS* p, VARIANT*) {
    return PutScriptFunction(p, std::addressof(onComplete_));
}
template <class T, class K>
HRESULT CStationLoaderBase<T, K>::PutOnCompleteCancel(DISPPARAMS* p, VARIANT*) {
    return PutScriptFunction(p, std::addressof(onCompleteCancel_));
}
template <class T, class K>
HRESULT CStationLoaderBase<T, K>::GetExec(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI2(r, exec_ ? -1 : 0);
}
template <class T, class K>
HRESULT CStationLoaderBase<T, K>::GetCancelExec(DISPPARAMS*, VARIANT* r) {
    return core::SetResultI2(r, cancelExec_ ? -1 : 0);
}

// The template's members are defined in this .cpp, so other files link against these
// instantiations; a further loader type needs its own line here.
template class CStationLoaderBase<CRailStRoundLoader, StationRoundKey>;
template class CStationLoaderBase<CRailStationLoader, std::u16string>;

namespace {

com::DispPtr StationItem(const StationLine& s, const int32_t* distance) {
    com::DispPtr item = core::NewItem();
    if (!item) return nullptr;
    const com::Variant name(std::u16string_view(s.name)), lon(s.longitude), lat(s.latitude);
    if (FAILED(core::PutItemProperty(item.Get(), u"Name", &name)) ||
        FAILED(core::PutItemProperty(item.Get(), u"Longitude", &lon)) ||
        FAILED(core::PutItemProperty(item.Get(), u"Latitude", &lat)))
        return nullptr;
    if (distance) {
        const com::Variant d(*distance);
        if (FAILED(core::PutItemProperty(item.Get(), u"Distance", &d))) return nullptr;
    }
    return item;
}

std::string EncodedKey(const com::DispPtr& frame) {
    std::string key;
    if (!EncodeStationName(FrameAccessKey(frame), &key)) key.clear();
    return key;
}

}  // namespace

// ---- CRailStRoundLoader ----

com::Ptr<CRailStRoundLoader> CRailStRoundLoader::Make() { return com::Make<CRailStRoundLoader>(); }

int32_t CRailStRoundLoader::Search(int32_t longitude, int32_t latitude, int32_t radius) {
    if (longitude < 0 || latitude < 0 || radius < 0) return -1;
    exec_ = true;
    key_ = {longitude, latitude, radius};
    if (AnswerFromCache(key_)) return 0;
    const std::string query = text::ToCp932(url_) + "?act=locatelocate&east=" +
                              StationQueryPosition(longitude) + "&north=" +
                              StationQueryPosition(latitude) + "&radius=" + std::to_string(radius) +
                              "&ret_num=" + std::to_string(kStationRetNum) +
                              "&access_key=" + EncodedKey(frame_);
    return Send(query);
}

// Filters the service's list by distance: radius 15 keeps stations up to 1500. The radius is made
// a double before the multiplication, so a large one cannot overflow.
com::Ptr<core::CContainer> CRailStRoundLoader::MakeResult(const std::vector<StationLine>& stations) const {
    com::Ptr<core::CContainer> c = core::NewContainer();
    if (!c) return nullptr;
    const double limit = static_cast<double>(key_.radius) * 100.0;
    LONG kept = 0;
    for (const StationLine& s : stations) {
        const double d = core::MeasureDistance(key_.longitude, key_.latitude, s.longitude, s.latitude);
        if (d > limit) continue;
        const int32_t metres = static_cast<int32_t>(d);
        com::DispPtr item = StationItem(s, &metres);
        if (!item || !c->Add(item.Get())) return nullptr;
        ++kept;
    }
    return kept ? c : nullptr;
}

HRESULT CRailStRoundLoader::ScriptSearch(DISPPARAMS* p, VARIANT* r) {
    // Too few arguments give -1 as the script's result, not a failed HRESULT.
    const core::DispArgs a(p);
    const int32_t status = a.Count() < 3 ? -1 : Search(a.Long(0), a.Long(1), a.Long(2));
    return r ? core::SetResultI4(r, status) : S_OK;
}

// ---- CRailStationLoader ----

com::Ptr<CRailStationLoader> CRailStationLoader::Make() { return com::Make<CRailStationLoader>(); }

int32_t CRailStationLoader::Search(const std::u16string& name) {
    if (name.empty()) return -1;
    exec_ = true;
    // The whole name is the key, while the query carries at most kStationNameBytes of it.
    key_ = name;
    if (AnswerFromCache(key_)) return 0;
    bool ok = true;
    std::string bytes = text::ToCp932(name, &ok);
    std::string encoded;
    // The cut counts bytes and may split a double-byte character; EncodeStationBytes drops a lead
    // byte left at the very end.
    if (bytes.size() > kStationNameBytes) bytes.resize(kStationNameBytes);
    if (!ok || !EncodeStationBytes(bytes, &encoded)) {
        exec_ = false;
        key_.clear();
        return -9;
    }
    const std::string query = text::ToCp932(url_) + "?act=stationlocate&from=" + encoded +
                              "&ret_num=" + std::to_string(kStationRetNum) +
                              "&access_key=" + EncodedKey(frame_);
    return Send(query);
}

com::Ptr<core::CContainer> CRailStationLoader::MakeResult(const std::vector<StationLine>& stations) const {
    com::Ptr<core::CContainer> c = core::NewContainer();
    if (!c) return nullptr;
    for (const StationLine& s : stations) {
        com::DispPtr item = StationItem(s, nullptr);
        if (!item || !c->Add(item.Get())) return nullptr;
    }
    // An answer without stations gives an empty container here, which counts as success and is
    // cached.
    return c;
}

HRESULT CRailStationLoader::ScriptSearch(DISPPARAMS* p, VARIANT* r) {
    const core::DispArgs a(p);
    const int32_t status = a.Count() < 1 ? -1 : Search(a.Str(0));
    return r ? core::SetResultI4(r, status) : S_OK;
}

}  // namespace vlncomproute
