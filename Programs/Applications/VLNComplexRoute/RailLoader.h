// The rail search: the loader the door-to-door pages search through, its request to the rail
// service (act=search, one GET on the core's CHttp) and the cache that answers a repeated
// search without the service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailCond.h"
#include "core/Dispatch.h"
#include "core/Http.h"

namespace vlncomproute {

class CRailPackage;

// The rail and station service's address without a RailMethod setting.
inline constexpr char16_t kDefaultRailUrl[] =
    u"http://rail.velora.invalid/cgi-bin/expwww/wraprail.cgi";
// The per-user key whose "RailMethod" value (host and path) replaces the address.
inline constexpr char16_t kComplexRouteKey[] =
    u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\ComplexRoute";
inline constexpr size_t kRailMethodLimit = 260;  // characters
// Longest encoded station name and query (characters).
inline constexpr size_t kEncodedNameLimit = 771;
inline constexpr size_t kRailQueryLimit = 1799;

// The service's URL as the settings give it.
std::u16string ReadRailUrl();

// The station-name encoding of the service's queries, over CP932 bytes: letters, digits and
// "@*-._" stay, a blank becomes "+", a double-byte character is two escapes (its trailing byte
// must be 0x40-0x7E or 0x80-0xFC), every other byte one escape, in lower-case hexadecimal; a
// lead byte at the very end is dropped. False for a bad trailing byte.
bool EncodeStationBytes(std::string_view cp932, std::string* out);
// The same for a wide name; false also when the name has a character CP932 lacks.
bool EncodeStationName(std::u16string_view name, std::string* out);

// The whole request URL for a condition: 0, -4 a name cannot be encoded or is too long, -1 the
// URL's path and query are longer than the HTTP object takes.
int BuildRailQuery(std::u16string_view url, const CRailCond& cond, std::u16string_view key,
                   std::string* query);

// Told by the request when it ends.
class IRailCallback {
public:
    virtual void OnComplete(int32_t status) = 0;
    virtual void OnCancel() = 0;

protected:
    ~IRailCallback() = default;
};

// One GET of the rail and station service on a CHttp, asynchronous at the lowest priority with
// the service's agent and headers; its end goes to the owner.
class CServiceRequest : public core::IHttpReadyStateSink {
public:
    virtual ~CServiceRequest() = default;
    void SetOwner(IRailCallback* owner) { owner_ = owner; }
    // 0 sent, -1 the URL's path and query are longer than the HTTP object takes or it cannot
    // be opened, -2 send failed.
    int Send(const std::string& url);
    // Closes the request and tells the owner at once.
    void Cancel();
    com::Ptr<core::CMemoryStream> GetResponseStream() const { return http_.GetResponseStream(); }
    // The request's status with 200 answered as 0.
    int32_t GetHttpStatus() const;
    int OnReadyStateChange() override;

private:
    IRailCallback* owner_ = nullptr;
    core::CHttp http_;
};

// The rail search's request.
class CRailInet : public CServiceRequest {
public:
    void SetUrl(std::u16string url) { url_ = std::move(url); }
    // 0 sent, -1 open failed, -2 send failed, -4 a station name could not be encoded.
    int Request(const CRailCond& cond, std::u16string_view key);

private:
    std::u16string url_;
};

// Keeps a script object alive while a page's function runs (it may drop the last reference).
class ScriptHold {
public:
    explicit ScriptHold(IDispatch* p) : p_(p) { p_->AddRef(); }
    ~ScriptHold() { p_->Release(); }
    ScriptHold(const ScriptHold&) = delete;
    ScriptHold& operator=(const ScriptHold&) = delete;

private:
    IDispatch* p_;
};

// Answers of earlier searches, keyed by copies of their conditions; the most recently used
// entry is last. Nothing is evicted.
class CRailCache {
public:
    int32_t Lookup(const CRailCond& cond) const;
    bool Add(const CRailCond& cond, IStream* stream);
    // Moves the entry to the end and hands out its stream.
    com::Ptr<IStream> Take(int32_t index);
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct Entry {
        com::Ptr<CRailCond> key;
        com::Ptr<IStream> stream;
    };
    std::vector<Entry> entries_;
};

// Script names (ids 1000 + row): Search(condition), Cancel, OnComplete (put),
// OnCompleteCancel (put), Exec (get, VT_I2), CancelExec (get, VT_I2).
class CRailLoader : public core::IDispatchNoTIImpl<CRailLoader>, public IRailCallback {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CRailLoader>* GetDispatchEntries();

    // A loader with the URL of the settings.
    static com::Ptr<CRailLoader> Make();

    void SetFrame(IDispatch* frame) { frame_ = frame; }
    // 0 started or answered from the cache, -1 no usable condition, -2 the request cannot be
    // opened, -3 not sent, -5 the cached answer cannot be read, -8 a name that is not CP932.
    int32_t Search(IDispatch* condition);
    void Cancel();
    bool Exec() const { return exec_; }
    bool CancelExec() const { return cancelExec_; }
    const std::u16string& Url() const { return url_; }
    const CRailCache& Cache() const { return cache_; }
    // The door-to-door search takes the rail answer from here.
    CRailCache& MutableCache() { return cache_; }

    // IRailCallback
    void OnComplete(int32_t status) override;
    void OnCancel() override;

    HRESULT ScriptSearch(DISPPARAMS* p, VARIANT* r);
    HRESULT ScriptCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnComplete(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnCompleteCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT GetExec(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCancelExec(DISPPARAMS* p, VARIANT* r);

protected:
    CRailLoader();
    virtual ~CRailLoader() = default;
    template <class, class>
    friend class com::Object;

private:
    std::u16string AccessKey() const;
    void CallComplete(int32_t status, IDispatch* package);

    bool exec_ = false;
    bool cancelExec_ = false;
    std::u16string url_;
    com::DispPtr onComplete_;
    com::DispPtr onCompleteCancel_;
    std::unique_ptr<CRailInet> request_;
    com::Ptr<CRailCond> condition_;  // a copy of what was asked
    CRailCache cache_;
    com::DispPtr frame_;
};

// Reads a script function put into a loader: a function, or null and empty to clear it.
HRESULT PutScriptFunction(DISPPARAMS* p, com::DispPtr* target);
// The user's key from the frame's NetConnect.Key (empty when there is none).
std::u16string FrameAccessKey(const com::DispPtr& frame);

}  // namespace vlncomproute
