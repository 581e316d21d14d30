// The loader: the one place where the map engine talks to the map server. It builds the query
// of each request, decides between the disk cache and the server (the cache alone while
// off-line; on-line the cache first, revalidated with If-Modified-Since when the server's map
// data is newer than the entry), checks every answer's structure before it is stored or used,
// stores it under its URL and hands it back. Only the request thread uses a loader.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "Programs/Applications/VLNMap/requests/MapRequests.h"
#include "platform/net/http.h"

namespace vlnmap {

// Results of one GET.
inline constexpr int32_t kGetOk = 0;
inline constexpr int32_t kGetOtherStatus = -1;
inline constexpr int32_t kGetNotFound = -2;     // 404
inline constexpr int32_t kGetBadRequest = -3;   // 400
inline constexpr int32_t kGetNotModified = -5;  // 304
inline constexpr int32_t kGetSendFailed = -6;   // no connection, nothing sent, no answer
inline constexpr int32_t kGetOpenFailed = -7;   // the request could not be made
inline constexpr int32_t kGetNoInternet = -9;   // the network layer cannot be used
inline constexpr int32_t kGetReadFailed = -10;  // the body did not arrive whole
inline constexpr int32_t kGetStatusFailed = -14;

// The user agent of every map server request.
inline constexpr char16_t kLoaderAgent[] = u"Veloranet 10.0";

// The HTTP side of the loader.
class IMapTransport {
public:
    virtual ~IMapTransport() = default;
    // GET "http://" host object (host may carry ":port"); a date above 0 is sent as
    // If-Modified-Since. Answers a GET result; *body holds the body of a 200 answer.
    virtual int32_t HttpGet(const std::string& host, const std::string& object,
                            double ifModifiedSince, std::vector<uint8_t>* body) = 0;
    // Any thread: ends a GET in progress at once and makes every later GET fail at once
    // (the thread is being stopped).
    virtual void Abort() = 0;
};

// The transport over the platform's HTTP layer (the library core::CHttp is built on; CHttp
// itself belongs to a GUI thread, while the loader runs on the request thread). Every GET has a
// connect time-out and a low-speed time-out (a server that stops sending ends the request), the
// body is capped, and Abort ends a GET in progress at once. A body cut short, or one that does
// not match its Content-Length, counts as a failed read.
class CNetTransport : public IMapTransport {
public:
    // Connect 20 s; fewer than 1 byte a second for 30 s ends the request; bodies up to 16 MiB.
    static net::Settings DefaultSettings();
    // totalLimit bounds a whole GET, however slowly the answer trickles in.
    explicit CNetTransport(net::Settings settings = DefaultSettings(),
                           std::chrono::milliseconds totalLimit = std::chrono::seconds(120));
    ~CNetTransport() override;
    CNetTransport(const CNetTransport&) = delete;
    CNetTransport& operator=(const CNetTransport&) = delete;

    int32_t HttpGet(const std::string& host, const std::string& object, double ifModifiedSince,
                    std::vector<uint8_t>* body) override;
    void Abort() override;

private:
    // The watchdog: ends the running GET at its deadline.
    void Watch();

    net::Settings settings_;
    std::chrono::milliseconds totalLimit_;
    std::mutex mutex_;
    std::condition_variable watch_;
    std::thread watchdog_;
    bool stopWatch_ = false;
    bool aborted_ = false;
    std::shared_ptr<net::AbortHandle> running_;
    uint64_t runSerial_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// Events of the loader and the disk cache: 1 write error, 2 last chance, 3 before overflow,
// 4 reduction complete, 5 download begins, 6 download ends, 8 not enough space.
class CLoaderCallBack {
public:
    virtual ~CLoaderCallBack() = default;
    virtual void Notify(int32_t /*code*/) {}
};
inline constexpr int32_t kNotifyWriteError = 1;
inline constexpr int32_t kNotifyLastChance = 2;
inline constexpr int32_t kNotifyBeforeOverflow = 3;
inline constexpr int32_t kNotifyReduceComplete = 4;
inline constexpr int32_t kNotifyDownloadBegins = 5;
inline constexpr int32_t kNotifyDownloadEnds = 6;
inline constexpr int32_t kNotifyNotEnoughSpace = 8;

// The registry key of the map server's settings (HKCU).
inline constexpr char16_t kMapSettingsKey[] =
    u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map";
// Host and the seven object paths from the key; a value that is missing, empty or longer than
// 260 bytes keeps its default.
LoaderSettings ReadLoaderSettings();
// The map data description's object name (VLUpdateURI, default "VLUpdate2.xml").
std::string ReadUpdateObjectName();

// One tile of a batch: its grid corner and ScaleID, whether it is to be loaded, and what the
// load gave (a loader status and, on success, the data).
struct BatchLoad {
    int32_t x = 0;
    int32_t y = 0;
    int32_t scaleId = 0;
    bool loadNeeded = false;
    int32_t status = kLoadOtherError;
    std::vector<uint8_t> data;
};

class CMapLoader : public CLoaderCallBack {
public:
    CMapLoader(IMapTransport* transport, LoaderSettings settings);

    CCacheNew& Cache() { return cache_; }
    const LoaderSettings& Settings() const { return settings_; }
    // The sink of the loader's and the cache's events; the loader itself (which ignores them)
    // when none is given.
    void SetNotifySink(CLoaderCallBack* sink) { sink_ = sink ? sink : this; }

    void SetOnLine(bool online) { online_.store(online); }
    bool OnLine() const { return online_.load(); }
    // The map data date of the server (OLE date, 0 while unknown): entries stored earlier are
    // revalidated.
    void SetMapDataDate(double date) { mapDataDate_ = date; }
    double MapDataDate() const { return mapDataDate_; }
    // The map object's Cache setting; applied to the cache before each store.
    void SetStoringEnabled(bool enabled) { storing_.store(enabled); }

    // Loader statuses (MapRequests.h); *out holds the data on 1 and 2.
    int32_t FetchMapTile(int32_t x, int32_t y, int32_t scaleId, std::vector<uint8_t>* out);
    void FetchTileBatch(std::span<BatchLoad> entries);
    int32_t FetchScaleMask(const MeshTile& tile, std::vector<uint8_t>* out);
    int32_t FetchLandNames(const MeshTile& tile, std::vector<uint8_t>* out);
    int32_t FetchLogoTable(std::vector<uint8_t>* out);
    // Never cached, asked of the server whatever the on-line flag says; 3 for an empty answer,
    // -9 for one that fails its check.
    int32_t FetchLogoDetails(int32_t word1, int32_t word2, int32_t scaleId, int32_t range,
                             std::vector<uint8_t>* out);
    // A plain GET from the map server's host (no cache, no check).
    int32_t HttpGet(const std::string& object, double ifModifiedSince, std::vector<uint8_t>* out);

private:
    int32_t FetchData(const MapRequest& request, const CDtCheck& check, std::vector<uint8_t>* out);
    // Reads a cached entry and checks it; a damaged entry is deleted. Cache status.
    int ReadChecked(const std::string& key, const CDtCheck& check, std::vector<uint8_t>* out);
    // GET with the download notifications around it.
    int32_t Download(const std::string& object, double ifModifiedSince, std::vector<uint8_t>* out);
    // Stores an answer and raises the cache's notifications; 0 or a loader status.
    int32_t StoreAnswer(const std::string& key, const std::vector<uint8_t>& data);

    IMapTransport* transport_;
    LoaderSettings settings_;
    CCacheNew cache_;
    CLoaderCallBack* sink_ = this;
    std::atomic<bool> online_{false};
    std::atomic<bool> storing_{true};
    double mapDataDate_ = 0;
};

}  // namespace vlnmap
