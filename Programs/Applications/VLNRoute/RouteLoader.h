// The route search: the loader the route pages search through, its request to the route
// service (one GET on the core's CHttp) and the cache that answers a repeated search without
// the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "core/Dispatch.h"
#include "core/Http.h"

namespace vlnroute {

class CRoutePackage;

// The route service's address without a RouteMethod setting.
inline constexpr char16_t kDefaultRouteUrl[] =
    u"http://route.velora.invalid/cgi-bin/velora/calcroute.cgi";
// The per-user key whose "RouteMethod" value (host and path) replaces the host and path.
inline constexpr char16_t kRouteSettingsKey[] =
    u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Route";
// The value must stay below this many CP932 bytes (its terminating zero included).
inline constexpr size_t kRouteMethodBuffer = 260;
// Limits of the query: the option part and the whole query (and the URL) in bytes.
inline constexpr size_t kQueryOptionLimit = 255;
inline constexpr size_t kQueryLimit = 1023;

// The route service's URL as the settings give it.
std::u16string ReadRouteUrl();
// A host of the route settings key (value name), when it is a plain host name (optionally with a
// port); fallback otherwise.
std::u16string ReadRouteHostSetting(const char16_t* valueName, std::u16string_view fallback);

// Told by the request when it ends.
class IRouteCallback {
public:
    virtual void OnComplete(int32_t status) = 0;
    virtual void OnCancel() = 0;

protected:
    ~IRouteCallback() = default;
};

// The query text of a condition: START=, PASS= ..., GOAL= with the positions, then CALC, COND,
// HW, FR, REST and TIME. In the words and the start time &, #, %, space, control characters and
// bytes outside ASCII are percent-encoded (CP932 bytes). False when a position text cannot be
// made or a part would pass its limit (nothing is cut).
bool BuildRouteQuery(const CRouteCond& cond, std::string* query);
// The same percent-encoding (for the access key too).
std::string EncodeQueryWord(std::u16string_view word);

class CRouteInet : public core::IHttpReadyStateSink {
public:
    CRouteInet() = default;
    virtual ~CRouteInet() = default;

    void SetUrl(std::u16string url) { url_ = std::move(url); }
    void SetOwner(IRouteCallback* owner) { owner_ = owner; }
    // 0 started, -4 the query cannot be built, -1 the URL cannot be opened, -2 the request
    // cannot be started.
    int Send(const CRouteCond& cond, std::u16string_view key);
    // Closes the request and tells the owner at once.
    void Cancel();
    com::Ptr<core::CMemoryStream> GetResponseStream() const { return http_.GetResponseStream(); }
    // The request's status with 200 answered as 0.
    int32_t GetHttpStatus() const;
    int OnReadyStateChange() override;

private:
    std::u16string url_;
    IRouteCallback* owner_ = nullptr;
    core::CHttp http_;
};

// Answers of earlier searches, keyed by clones of their conditions; the most recently used
// entry is last. Nothing is evicted.
class CRouteCache {
public:
    virtual ~CRouteCache() = default;
    int32_t Lookup(const CRouteCond& cond) const;
    bool Add(const CRouteCond& cond, IStream* stream);
    com::Ptr<IStream> MoveToEnd(int32_t index);
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const CRouteCond* Key(int32_t index) const { return entries_[static_cast<size_t>(index)].key.Get(); }

private:
    struct Entry {
        com::Ptr<CRouteCond> key;
        com::Ptr<IStream> stream;
    };
    std::vector<Entry> entries_;
};

// Script names (ids 1000 + row): RouteSearch(condition), Cancel, OnComplete (put),
// OnCompleteCancel (put), Exec (get, VT_I2), CancelExec (get, VT_I2).
class CRouteLoader : public core::IDispatchNoTIImpl<CRouteLoader>, public IRouteCallback {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRouteLoader>* GetDispatchEntries();

    // A loader with the URL of the settings.
    static com::Ptr<CRouteLoader> Make();

    void SetFrame(IDispatch* frame) { frame_ = frame; }
    // Statuses of RouteSearch: 0 started or answered from the cache, -1 no condition of ours
    // or no query, -2 fewer than 2 or more than 7 points, -3 the cached answer cannot be
    // loaded, -4 the request cannot be opened, -5 not started, -7 another failure.
    int32_t RouteSearch(IDispatch* condition);
    void Cancel();
    bool Exec() const { return exec_; }
    bool CancelExec() const { return cancelExec_; }
    const std::u16string& Url() const { return url_; }
    const CRouteCache& Cache() const { return cache_; }
    // The door-to-door search takes the answers of its road legs from here.
    CRouteCache& MutableCache() { return cache_; }

    // IRouteCallback
    void OnComplete(int32_t status) override;
    void OnCancel() override;

    HRESULT ScriptRouteSearch(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnComplete(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnCompleteCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT GetExec(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCancelExec(DISPPARAMS* p, VARIANT* r);

protected:
    CRouteLoader();
    virtual ~CRouteLoader() = default;
    template <class, class>
    friend class com::Object;

private:
    std::u16string AccessKey() const;
    void CallComplete(int32_t status, int32_t code, IDispatch* package);

    bool exec_ = false;
    bool cancelExec_ = false;
    std::u16string url_;
    com::DispPtr onComplete_;
    com::DispPtr onCompleteCancel_;
    std::unique_ptr<CRouteInet> request_;
    com::DispPtr condition_;
    CRouteCache cache_;
    com::DispPtr frame_;
};

}  // namespace vlnroute
