// The station searches: stations around a position (act=locatelocate) and stations by name
// (act=stationlocate) through the rail and station service, each with its loader, its request
// and a cache that hands out the same result container for an equal key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "core/Dispatch.h"
#include "core/Http.h"
#include "core/Item.h"

namespace vlncomproute {

// A station of an answer line, position in 1/256 arc-second.
struct StationLine {
    std::u16string name;
    int32_t longitude = 0;
    int32_t latitude = 0;
};

enum class StationAct { kRound, kName };

// Reads an answer: 0 and the stations; for a refusal or a broken answer the status the page
// hears (radius: -1 parameter error, 1 no data, -5 unreadable, -6 empty; name: -1, -7 not
// found, -8 too many, -5, -6).
int32_t ParseStationAnswer(std::string_view bytes, StationAct act, std::vector<StationLine>* out);
// "d.m.s.f" with f in thousandths of 1/256 second; missing fields count 0. False when the
// value leaves the range of a position.
bool ReadStationCoordinate(std::string_view text, int32_t* value);
// The query's position text "d.m.s.t" (tenths of a second, rounded, carried).
std::string StationQueryPosition(int32_t value);

// The key of a radius search.
struct StationRoundKey {
    int32_t longitude = 0, latitude = 0, radius = 0;
    bool operator==(const StationRoundKey&) const = default;
};

// Script names of both loaders (ids 1000 + row): Search, Cancel, OnComplete (put),
// OnCompleteCancel (put), Exec (get, VT_I2), CancelExec (get, VT_I2).
template <class T, class K>
class CStationLoaderBase : public core::IDispatchNoTIImpl<T>, public IRailCallback {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return this->AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<T>* GetDispatchEntries();

    void SetFrame(IDispatch* frame) { frame_ = frame; }
    void Cancel();
    bool Exec() const { return exec_; }
    bool CancelExec() const { return cancelExec_; }
    const std::u16string& Url() const { return url_; }
    int32_t CacheCount() const { return static_cast<int32_t>(cache_.size()); }

    void OnComplete(int32_t status) override;
    void OnCancel() override;

    HRESULT ScriptCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnComplete(DISPPARAMS* p, VARIANT* r);
    HRESULT PutOnCompleteCancel(DISPPARAMS* p, VARIANT* r);
    HRESULT GetExec(DISPPARAMS* p, VARIANT* r);
    HRESULT GetCancelExec(DISPPARAMS* p, VARIANT* r);

protected:
    using Key = K;
    CStationLoaderBase() : url_(ReadRailUrl()) { request_.SetOwner(this); }
    virtual ~CStationLoaderBase() = default;

    // The cache: a hit calls OnComplete(0, the same container) and answers true.
    bool AnswerFromCache(const Key& key);
    // Sends the query of the current key: 0, or the loader's -2 (open) or -3 (send).
    int32_t Send(const std::string& query);
    void CallComplete(int32_t status, IDispatch* result);

    bool exec_ = false;
    bool cancelExec_ = false;
    std::u16string url_;
    com::DispPtr onComplete_;
    com::DispPtr onCompleteCancel_;
    CServiceRequest request_;
    Key key_{};
    std::vector<std::pair<Key, com::Ptr<core::CContainer>>> cache_;
    com::DispPtr frame_;
};

// Stations around a position: Search(longitude, latitude, radius in 100 m).
class CRailStRoundLoader : public CStationLoaderBase<CRailStRoundLoader, StationRoundKey> {
public:
    static constexpr StationAct kAct = StationAct::kRound;
    static com::Ptr<CRailStRoundLoader> Make();

    // 0 started or answered from the cache, -1 a negative value, -2 open failed, -3 not sent.
    int32_t Search(int32_t longitude, int32_t latitude, int32_t radius);
    HRESULT ScriptSearch(DISPPARAMS* p, VARIANT* r);
    // Items of the stations within the radius, with Distance; null when none is left.
    com::Ptr<core::CContainer> MakeResult(const std::vector<StationLine>& stations) const;

protected:
    CRailStRoundLoader() = default;
    template <class, class>
    friend class com::Object;
};

// Stations by name: Search(name).
class CRailStationLoader : public CStationLoaderBase<CRailStationLoader, std::u16string> {
public:
    static constexpr StationAct kAct = StationAct::kName;
    static com::Ptr<CRailStationLoader> Make();

    // 0 started or answered from the cache, -1 no name, -2 open failed, -3 not sent, -9 a name
    // that is not CP932.
    int32_t Search(const std::u16string& name);
    HRESULT ScriptSearch(DISPPARAMS* p, VARIANT* r);
    com::Ptr<core::CContainer> MakeResult(const std::vector<StationLine>& stations) const;

protected:
    CRailStationLoader() = default;
    template <class, class>
    friend class com::Object;
};

inline constexpr size_t kStationNameBytes = 80;
inline constexpr int32_t kStationRetNum = 20;

}  // namespace vlncomproute
