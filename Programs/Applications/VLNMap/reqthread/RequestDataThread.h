// The map object's request thread: one worker per map object, at the lowest priority, that
// does all map server traffic, disk-cache work and parsing, and has pictures built. The map
// object, its views and the print view post requests into a priority queue; the thread takes
// them one at a time and posts a result for each, which the hidden window of CInterThreadCom
// delivers on the GUI thread to the map object's CRequestDataThreadCallBack.
//
// Threads: everything here is called on the GUI thread (the thread that made the object) unless
// said otherwise; the handlers run on the request thread. The request queue and the result
// queue have locks of their own and the thread never holds both. The scale-mask and place-name
// stores guard themselves; the picture manager guards its own lists.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "Programs/Applications/VLNMap/LayerStorage.h"
#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "Programs/Applications/VLNMap/logos/LogoDetailItems.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "Programs/Applications/VLNMap/names/MapDataInfo.h"
#include "Programs/Applications/VLNMap/reqthread/InterThreadCom.h"
#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"
#include "Programs/Applications/VLNMap/reqthread/PictureBuilder.h"
#include "Programs/Applications/VLNMap/reqthread/RequestQueue.h"
#include "Programs/Applications/VLNMap/scalemask/ScaleMask.h"

namespace vlnmap {

// Statuses a picture result carries.
inline constexpr int32_t kTileReady = 0;
inline constexpr int32_t kTileLoaded = 1;
inline constexpr int32_t kTileRebuild = 2;
inline constexpr int32_t kTileDrawFailed = -7;
inline constexpr int32_t kTileNothingDone = -10;
// Other statuses of results.
inline constexpr int32_t kLogoTableUnreadable = -11;
inline constexpr int32_t kLogoDetailsUnreadable = -13;

// A loader status of a failed load onto the status a result carries.
int32_t RequestStatusOfLoad(int32_t loaderStatus);

// The map object's side: called on the GUI thread as results are drained, in the order posted.
class CRequestDataThreadCallBack {
public:
    virtual ~CRequestDataThreadCallBack() = default;
    virtual void OnPictureDone(const MapPictureKey& key, int32_t status) = 0;
    virtual void OnPrintPictureDone(int32_t x, int32_t y, int32_t scaleId, int32_t status) = 0;
    virtual void OnLandNameDone(int32_t longitude, int32_t latitude) = 0;
    virtual void OnScaleMaskDone(int32_t longitude, int32_t latitude) = 0;
    // Synchronous; true to go on.
    virtual bool OnReduceProgress() = 0;
    virtual void OnReduceComplete() = 0;
    virtual void OnViewsReset() = 0;
    virtual void OnUpdateInfoDone() = 0;
    virtual void OnLogoTableDone(int32_t status) = 0;
    virtual void OnLabelAnswer(const std::array<int32_t, 5>& words, const std::string& text) = 0;
    virtual void OnWriteError() = 0;
    virtual void OnLastChance() = 0;
    virtual void OnBeforeOverflow() = 0;
    virtual void OnNotEnoughSpace() = 0;
    virtual void OnCheckCacheDataDone(int32_t status, uint32_t flags) = 0;
    // Synchronous; true to go on.
    virtual bool OnConvertProgress(int32_t permille) = 0;
    virtual void OnConvertDone(int32_t status) = 0;
    virtual void OnLogoAnswer(bool near) = 0;
    virtual void OnLogoInfoDone(int32_t status, IDispatch* container) = 0;
    // Every drain period on the GUI thread, after the results (changes that had to wait for the
    // thread's pause try again here).
    virtual void OnDrainTick() {}
};

// Milliseconds on a steady clock and a sleep, for the waits of the GUI thread (Lock, PickNote,
// ExistLogo, GetScaleMask). Tests give their own.
struct WaitClock {
    std::function<int64_t()> nowMs;
    std::function<void(int64_t ms)> sleepMs;
    static WaitClock System();
};

// The conversion of a cache of the previous layout in a folder: answers 0 done, 1 cancelled,
// -1 failed; asks progress (per mille) whether to go on.
using CacheConverter = std::function<int32_t(const std::string& folder,
                                             const std::function<bool(int32_t)>& progress)>;

// Results of SetCacheFolder and LockCache besides the cache statuses.
inline constexpr int kThreadNotPaused = -100;  // the thread did not pause within 3000 ms

class CRequestDataThread : public CInterThreadCom, public CCacheCallBack, public CLoaderCallBack {
public:
    // Waits of the GUI thread.
    static constexpr int64_t kLockWaitMs = 3000;
    static constexpr int64_t kLockStepMs = 250;
    static constexpr int64_t kAnswerWaitMs = 2000;
    static constexpr int64_t kScaleMaskWaitMs = 3000;

    // callback and pictures must outlive the object. transport does the GETs (CNetTransport);
    // settings are the map server's (ReadLoaderSettings).
    CRequestDataThread(CRequestDataThreadCallBack* callback, IPictureBuilder* pictures,
                       std::unique_ptr<IMapTransport> transport, LoaderSettings settings);
    // Stops the thread (as Stop), destroys the window, then the stores and the cache.
    ~CRequestDataThread() override;

    // Set-up before Start.
    void SetWaitClock(WaitClock clock) { clock_ = std::move(clock); }
    // The pause at the thread's start (1000 ms).
    void SetStartDelay(std::chrono::milliseconds delay) { startDelay_ = delay; }
    void SetLogoBitmaps(ILogoBitmaps* bitmaps) { bitmaps_ = bitmaps; }
    void SetCacheConverter(CacheConverter converter) { converter_ = std::move(converter); }
    // The host of the map data description and its object name; by default the loader's host
    // and the VLUpdateURI registry value ("VLUpdate2.xml").
    void SetUpdateSource(std::string host, std::string objectName);
    void SetFreeSpaceFunction(FreeSpaceFunction f);

    // Opens the disk cache on a folder: a cache status, or kThreadNotPaused (the cache is then
    // left as it was). The thread is paused while the cache changes.
    int SetCacheFolder(const std::string& folder);
    std::string CacheFolder() const;
    // Whether the disk cache is open (GUI thread; the thread changes it only through the calls
    // above).
    bool CacheIsOpen() { return loader_.Cache().IsOpen(); }

    // Starts the thread and posts the logo table request. False when it cannot be made or
    // runs already.
    bool Start();
    // Sets the stop flag, ends a GET or question in progress, and waits for the thread. A
    // handler that runs completes first (its GETs fail at once).
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Any thread.
    void SetOnLine(bool online) { loader_.SetOnLine(online); }
    void SetCacheEnabled(bool enabled) { loader_.SetStoringEnabled(enabled); }
    // The route layers drawn into pictures (null: none).
    void SetRouteStorage(com::Ptr<CRouteLayerStorage> storage);

    // Posting.
    void PostMap(const MapPictureKey& key, int32_t visible, int32_t picturePriority,
                 ViewToken view);
    void PostMultiMap(std::span<const MultiMapEntry> entries, int32_t meanPriority,
                      ViewToken view);
    void PostMapPrint(int32_t x, int32_t y, int32_t scaleId);
    void PostLandName(int32_t longitude, int32_t latitude);
    void PostScaleMask(int32_t longitude, int32_t latitude);
    uint64_t PostPickNote(const std::array<int32_t, 5>& words);
    uint64_t PostExistLogo(const std::array<int32_t, 4>& words);
    void PostGetLogoInfo(const std::array<int32_t, 4>& words);
    // Kinds the map object builds itself (5, 6, 7, 8, 10, 11, 12).
    void PostRequest(std::unique_ptr<CReqKeyBase> record);
    void CancelView(ViewToken view);
    const CRequestQueue& Queue() const { return queue_; }

    // The map object's Lock: sets or clears the lock flag; locking waits up to 3000 ms in
    // 250 ms steps for the thread to acknowledge. 1 when acknowledged, when unlocking or when no
    // thread runs; 0 on a time-out (the flag stays set, as the caller asked).
    int Lock(bool lock);
    // Waits for the acknowledgement of a lock flag set before: 1, or 0 after 3000 ms.
    int WaitIdle();
    // The map object's LockCache: closes (true) or reopens (false) the disk cache, only while
    // the thread is paused (pausing it for the change when the caller has not). kCacheOk, or
    // kThreadNotPaused when it did not pause in time: the cache is then left as it was.
    int LockCache(bool lock);

    // Synchronous waits of the GUI thread; each drains the results itself while it waits
    // (unless a drain runs) and takes only its own request's answer.
    // The label text (CP932, line breaks removed), empty after 2000 ms without an answer.
    std::string PickNote(const std::array<int32_t, 5>& words);
    // Whether a logo lies near; false after 2000 ms without an answer.
    bool ExistLogo(const std::array<int32_t, 4>& words);
    // The scale mask of a position, kMaskUnknown after 3000 ms without one.
    uint32_t GetScaleMask(int32_t longitude, int32_t latitude);

    // The stores the GUI thread reads.
    ScaleMaskStore& ScaleMasks() { return scaleMasks_; }
    names::LandNameCache& LandNames() { return landNames_; }
    names::MapDataInfoState MapDataInfo() const;
    SymbolFlags MasterSymbolFlags() const;
    // Asks the thread to pause (as Lock(true)) without waiting: true once it is paused.
    bool AskPause();
    // The colour list of the last logo table loaded (empty before one arrived).
    std::vector<ColorRef> LogoColours() const;

protected:
    void DispatchResult(ThreadResult& result) override;
    void DrainTick() override;
    intptr_t DispatchQuestion(int32_t code, int32_t arg1, int32_t arg2) override;
    // CCacheCallBack (request thread): asks the GUI thread whether the reduction goes on.
    bool ContinueReduce() override;
    // CLoaderCallBack (request thread): queues the event's result.
    void Notify(int32_t code) override;

private:
    void ThreadBody();
    void Handle(CReqKeyBase& request);
    void HandleMap(const CReqMap& request);
    void HandleMultiMap(CReqMultiMap& request);
    void HandleMapPrint(const CReqMapPrint& request);
    void HandleScaleMask(const CReqPosition& request);
    void HandleLandName(const CReqPosition& request);
    void HandleUpdateInfo();
    void HandleLogoTable();
    void HandleCheckCache(CReqCheckCacheData& request);
    void HandleConvertCache();
    void HandleDeleteCache(const CReqDeleteCacheData& request);
    void HandleLogoInfo(const CReqFourWords& request);
    // Status of a picture once its data is there: 0 when not visible, else the build's.
    int32_t BuildStatus(const MapPictureKey& key, int32_t visible, int32_t status);
    void Wake();
    // Runs fn with the thread paused (pausing it when the caller has not); false when it did
    // not pause within the wait.
    bool WhilePaused(const std::function<void()>& fn);
    // Waits, draining, until done() or the time is up.
    bool WaitFor(int64_t limitMs, const std::function<bool()>& done, int64_t stepMs);

    CRequestDataThreadCallBack* callback_;
    IPictureBuilder* pictures_;
    std::unique_ptr<IMapTransport> transport_;
    CMapLoader loader_;
    CRequestQueue queue_;
    std::atomic<uint64_t> serials_{0};

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lockFlag_{false};
    std::atomic<bool> idleAck_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::chrono::milliseconds startDelay_{1000};
    WaitClock clock_;

    ILogoBitmaps* bitmaps_ = nullptr;
    CacheConverter converter_;
    FreeSpaceFunction freeSpace_;

    mutable std::mutex routeLock_;
    com::Ptr<CRouteLayerStorage> routes_;

    ScaleMaskStore scaleMasks_;
    names::LandNameCache landNames_;
    CLogoTable logoTable_;  // request thread
    mutable std::mutex infoLock_;
    std::string cacheFolder_;
    SymbolFlags masterFlags_ = CLogoTable().MasterFlags();  // until the logo table arrives
    std::vector<ColorRef> logoColours_;                      // infoLock_
    names::MapDataInfoState info_;
    std::string updateHost_;
    std::string updateObject_;

    // Answers of the synchronous waits (GUI thread).
    uint64_t awaitedLabel_ = 0;
    bool labelDone_ = false;
    std::string labelText_;
    uint64_t awaitedLogo_ = 0;
    bool logoDone_ = false;
    bool logoNear_ = false;
};

}  // namespace vlnmap
