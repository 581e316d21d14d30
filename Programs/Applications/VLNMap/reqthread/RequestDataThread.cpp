/*
 * Runs a worker thread that takes map, print, name, mask, logo and cache requests from a queue,
 * fetches their data through the loader, has pictures built from it and posts the outcome back as
 * results. A posted record gets a serial, is queued and wakes the worker; Handle picks the handler
 * by kind, and DispatchResult turns the result into a callback or the answer of a synchronous
 * wait. The worker uses the loader's cache between pauses, so LockCache and SetCacheFolder go
 * through WhilePaused. The map data info, logo colours and symbol flags are shared as copies under
 * infoLock_, the route storage under routeLock_.
 */
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"

namespace vlnmap {
namespace {

constexpr size_t kMaxLabelBytes = 255;

// The two statuses that come with data. kLoadNoSuchData is not among them, so handlers that accept
// a missing tile as an answer test for it separately.
bool Loaded(int32_t status) { return status == kLoadDownloaded || status == kLoadFromCache; }

// The default free-space source. On failure it returns false and leaves *free_bytes untouched, so
// the caller must look at the return value first.
bool SystemFreeSpace(const std::string& folder, uint64_t* free_bytes) {
    vfs::SpaceInfo info;
    std::error_code ec;
    if (!vfs::GetSpace(folder, &info, ec)) return false;
    *free_bytes = info.free;
    return true;
}

// A label's text as the map object keeps it: without line breaks, at most 255 bytes and never
// ending inside a double-byte character.
std::string CleanLabel(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < kMaxLabelBytes;) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead) {
            // Stops the label before a pair that does not fit whole: with 254 bytes kept, a
            // double-byte character would need 256, so the label ends at 254. A lead byte at the
            // very end of the text has no partner and is dropped.
            if (i + 1 >= text.size() || out.size() + 2 > kMaxLabelBytes) break;
            // The second byte is copied unexamined and skipped with the first; looked at alone it
            // could be taken for another lead byte and shift the pairing of the rest.
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        if (c != '\r' && c != '\n') out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

}  // namespace

// Maps a loader status to the status reported with a result: -1 to -6 and 3 stay as they are, -7
// becomes -8, -8 becomes -9 and -9 becomes -12. Anything else gives -1, even the two statuses that
// mean data was loaded, so callers must sort those out with Loaded first.
int32_t RequestStatusOfLoad(int32_t loaderStatus) {
    if (loaderStatus >= -6 && loaderStatus <= -1) return loaderStatus;
    switch (loaderStatus) {
        case -7:
            return -8;
        case -8:
            return -9;
        case -9:
            return -12;
        case 3:
            return 3;
        default:
            return -1;
    }
}

// Uses the steady clock, so a change of the system time neither shortens nor prolongs the waits
// measured with it. The wait loops reach time and sleep only through these two functions, so both
// can be replaced together.
WaitClock WaitClock::System() {
    WaitClock c;
    c.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    c.sleepMs = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return c;
}

// The loader keeps a bare pointer to the transport owned here. Members are initialised in the
// order of their declaration, so transport_ has to be declared before loader_.
CRequestDataThread::CRequestDataThread(CRequestDataThreadCallBack* callback,
                                       IPictureBuilder* pictures,
                                       std::unique_ptr<IMapTransport> transport,
                                       LoaderSettings settings)
    : callback_(callback),
      pictures_(pictures),
      transport_(std::move(transport)),
      loader_(transport_.get(), settings),
      clock_(WaitClock::System()),
      freeSpace_(SystemFreeSpace),
      updateHost_(settings.host),
      updateObject_(ReadUpdateObjectName()) {
    loader_.SetNotifySink(this);
    loader_.Cache().SetCallBack(this);
}

// Stop joins the thread first, so no handler is running when the window is closed and the cache
// loses its callback.
CRequestDataThread::~CRequestDataThread() {
    Stop();
    CloseWindow();
    loader_.Cache().SetCallBack(nullptr);
}

// HandleUpdateInfo reads both strings on the request thread without a lock, so they are to be set
// before Start or while the thread is paused.
void CRequestDataThread::SetUpdateSource(std::string host, std::string objectName) {
    updateHost_ = std::move(host);
    updateObject_ = std::move(objectName);
}

// An empty function brings back the system's own measurement. The choice is kept in freeSpace_ as
// well, because the cache check and the deletion handler pass it on themselves.
void CRequestDataThread::SetFreeSpaceFunction(FreeSpaceFunction f) {
    freeSpace_ = f ? f : FreeSpaceFunction(SystemFreeSpace);
    loader_.Cache().SetFreeSpaceFunction(freeSpace_);
}

void CRequestDataThread::SetRouteStorage(com::Ptr<CRouteLayerStorage> storage) {
    // Declared before the lock guard and therefore destroyed after it: the former storage is
    // released once routeLock_ is free, so its destructor cannot run under the lock.
    com::Ptr<CRouteLayerStorage> old;
    std::lock_guard<std::mutex> lock(routeLock_);
    old = std::move(routes_);
    routes_ = std::move(storage);
}

names::MapDataInfoState CRequestDataThread::MapDataInfo() const {
    std::lock_guard<std::mutex> lock(infoLock_);
    return info_;
}

SymbolFlags CRequestDataThread::MasterSymbolFlags() const {
    std::lock_guard<std::mutex> lock(infoLock_);
    return masterFlags_;
}

std::vector<ColorRef> CRequestDataThread::LogoColours() const {
    std::lock_guard<std::mutex> lock(infoLock_);
    return logoColours_;
}

// --- Thread --------------------------------------------------------------------------------

bool CRequestDataThread::Start() {
    // Refuses a second start, and also a start after Stop, because stop_ stays set from then on.
    if (thread_.joinable() || stop_.load()) return false;
    try {
        thread_ = std::thread(&CRequestDataThread::ThreadBody, this);
    } catch (const std::system_error&) {
        return false;
    }
    // The logo table is the first thing asked for, and only once the thread exists. The request
    // waits in the queue until the start delay in ThreadBody is over.
    PostRequest(std::make_unique<CReqSimple>(kReqGetLogoTableInfo));
    return true;
}

// The order matters. stop_ is set first so the loop ends after the current request; Abort then
// ends a GET in progress and makes later ones fail at once; questions to the GUI thread are
// cancelled because a caller blocked in join cannot answer them. Requests still queued are not
// handled.
void CRequestDataThread::Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    if (transport_) transport_->Abort();
    CancelQuestions();
    Wake();
    thread_.join();
}

// Callers change a flag or the queue first and then call this. Taking and releasing wakeLock_
// before the notification makes sure that a worker which has just tested its condition is already
// waiting; otherwise the notification could fall into that gap and be lost until the time-out.
void CRequestDataThread::Wake() {
    { std::lock_guard<std::mutex> lock(wakeLock_); }
    wake_.notify_all();
}

void CRequestDataThread::ThreadBody() {
    int previous = 0;
    std::error_code ec;
    // A failure is ignored: the thread then simply works at its former priority.
    proc::SetThreadPriorityLowest(&previous, ec);
    // COM is entered for the whole life of the thread, since handlers create and release COM
    // objects; CoUninitialize below is its counterpart on this same thread.
    CoInitialize(nullptr);
    {
        std::unique_lock<std::mutex> lock(wakeLock_);
        // Only stop_ ends the start delay early. Requests posted meanwhile wake the wait, but its
        // condition sends it back to sleep.
        wake_.wait_for(lock, startDelay_, [&] { return stop_.load(); });
    }
    while (!stop_.load()) {
        if (lockFlag_.load()) {
            // Given between two requests only, so whoever sees idleAck_ after raising lockFlag_
            // knows that no handler is running. It is repeated on each round: if Lock(true) clears
            // it while the thread is already paused, the next round, at most about 50 ms later,
            // sets it again.
            idleAck_.store(true);
            std::unique_lock<std::mutex> lock(wakeLock_);
            wake_.wait_for(lock, std::chrono::milliseconds(50),
                           [&] { return stop_.load() || !lockFlag_.load(); });
            continue;
        }
        std::unique_ptr<CReqKeyBase> request = queue_.TakeNext();
        if (!request) {
            std::unique_lock<std::mutex> lock(wakeLock_);
            // The condition covers stop, pause and new work, so a pause asked for while the queue
            // is empty is acknowledged without waiting out the 50 ms.
            wake_.wait_for(lock, std::chrono::milliseconds(50), [&] {
                return stop_.load() || lockFlag_.load() || queue_.Size() > 0;
            });
            continue;
        }
        Handle(*request);
    }
    CoUninitialize();
}

// --- Posting -------------------------------------------------------------------------------

void CRequestDataThread::PostRequest(std::unique_ptr<CReqKeyBase> record) {
    // A null record is ignored and uses up no serial. Otherwise the serial is set before the
    // record enters the queue, because from then on the request thread may take it.
    if (!record) return;
    record->serial = ++serials_;
    queue_.PostRequest(std::move(record));
    Wake();
}

void CRequestDataThread::PostMap(const MapPictureKey& key, int32_t visible,
                                 int32_t picturePriority, ViewToken view) {
    PostRequest(std::make_unique<CReqMap>(key, visible, picturePriority, view));
}

void CRequestDataThread::PostMultiMap(std::span<const MultiMapEntry> entries,
                                      int32_t meanPriority, ViewToken view) {
    PostRequest(std::make_unique<CReqMultiMap>(entries, meanPriority, view));
}

void CRequestDataThread::PostMapPrint(int32_t x, int32_t y, int32_t scaleId) {
    PostRequest(std::make_unique<CReqMapPrint>(x, y, scaleId));
}

// Goes to the queue through ReplaceKind instead of PostRequest, which is why the serial and the
// wake-up are done here by hand.
void CRequestDataThread::PostLandName(int32_t longitude, int32_t latitude) {
    auto record = std::make_unique<CReqPosition>(kReqLandName, longitude, latitude);
    record->serial = ++serials_;
    queue_.ReplaceKind(std::move(record));
    Wake();
}

void CRequestDataThread::PostScaleMask(int32_t longitude, int32_t latitude) {
    auto record = std::make_unique<CReqPosition>(kReqScaleMask, longitude, latitude);
    record->serial = ++serials_;
    queue_.ReplaceKind(std::move(record));
    Wake();
}

uint64_t CRequestDataThread::PostPickNote(const std::array<int32_t, 5>& words) {
    auto record = std::make_unique<CReqPickNote>(words);
    // The serial is copied out before the record is moved into the queue; afterwards the request
    // thread may already have handled and destroyed it. The caller compares this number with the
    // serial of the answer.
    const uint64_t serial = record->serial = ++serials_;
    queue_.PostRequest(std::move(record));
    Wake();
    return serial;
}

uint64_t CRequestDataThread::PostExistLogo(const std::array<int32_t, 4>& words) {
    auto record = std::make_unique<CReqFourWords>(kReqExistLogo, words);
    const uint64_t serial = record->serial = ++serials_;
    queue_.PostRequest(std::move(record));
    Wake();
    return serial;
}

void CRequestDataThread::PostGetLogoInfo(const std::array<int32_t, 4>& words) {
    PostRequest(std::make_unique<CReqFourWords>(kReqGetLogoInfo, words));
}

void CRequestDataThread::CancelView(ViewToken view) { queue_.CancelView(view); }

// --- Lock handshake ------------------------------------------------------------------------

int CRequestDataThread::Lock(bool lock) {
    // Releasing always answers 1. Locking answers 1 once the thread has paused and 0 if it was
    // still busy after kLockWaitMs; in that case lockFlag_ stays up and the thread pauses after
    // its current request, so the caller still has to release it with Lock(false).
    if (!lock) {
        lockFlag_.store(false);
        idleAck_.store(false);
        Wake();
        return 1;
    }
    // The old acknowledgement is cleared before the flag goes up. In the reverse order the thread
    // could answer in between and have its fresh acknowledgement wiped out.
    idleAck_.store(false);
    lockFlag_.store(true);
    Wake();
    return WaitIdle();
}

// The form of Lock that does not wait: the first call raises the flag, later calls only report
// whether the thread has paused yet. The pause lasts until Lock(false). Without a running thread
// there is nothing to wait for and the answer is true.
bool CRequestDataThread::AskPause() {
    if (!thread_.joinable()) return true;
    if (!lockFlag_.load()) {
        idleAck_.store(false);
        lockFlag_.store(true);
        Wake();
    }
    return idleAck_.load();
}

int CRequestDataThread::WaitIdle() {
    if (!thread_.joinable()) return 1;
    const int64_t start = clock_.nowMs();
    for (;;) {
        // Tested before the time limit, so an acknowledgement that came during the last sleep
        // still counts.
        if (idleAck_.load()) return 1;
        if (clock_.nowMs() - start >= kLockWaitMs) return 0;
        clock_.sleepMs(kLockStepMs);
    }
}

// Runs fn on the calling thread while the request thread stands between two requests. If there is
// no thread, or it is paused already, fn runs at once; otherwise the thread is paused just for
// this call. False means that fn did not run at all.
bool CRequestDataThread::WhilePaused(const std::function<void()>& fn) {
    if (!thread_.joinable() || (lockFlag_.load() && idleAck_.load())) {
        fn();
        return true;
    }
    // Remembers whether someone else had asked for the pause. Such a pause is left standing
    // afterwards, so a call made between Lock(true) and Lock(false) does not set the thread going
    // too early.
    const bool wasLocked = lockFlag_.load();
    if (!wasLocked) {
        idleAck_.store(false);
        lockFlag_.store(true);
        Wake();
    }
    if (!WaitIdle()) {
        // The thread is still at work, maybe inside the cache: nothing is changed.
        if (!wasLocked) Lock(false);
        return false;
    }
    fn();
    if (!wasLocked) Lock(false);
    return true;
}

// kCacheOk says only that the change was made during a pause; kThreadNotPaused means the cache was
// not touched.
int CRequestDataThread::LockCache(bool lock) {
    const bool done = WhilePaused([&] { loader_.Cache().SetLocked(lock); });
    return done ? kCacheOk : kThreadNotPaused;
}

int CRequestDataThread::SetCacheFolder(const std::string& folder) {
    // This value survives only if WhilePaused gives up, so the caller can tell a busy thread from
    // an error of the cache.
    int result = kThreadNotPaused;
    WhilePaused([&] {
        // The constructor merely keeps the default function in freeSpace_; this is where it
        // reaches the cache if SetFreeSpaceFunction was not called.
        loader_.Cache().SetFreeSpaceFunction(freeSpace_);
        result = loader_.Cache().SetFolder(folder);
        // The name is kept only after success, so CacheFolder, and with it the check, conversion
        // and deletion handlers, goes on using the last folder that was accepted.
        if (result == kCacheOk) {
            std::lock_guard<std::mutex> lock(infoLock_);
            cacheFolder_ = folder;
        }
    });
    return result;
}

std::string CRequestDataThread::CacheFolder() const {
    std::lock_guard<std::mutex> lock(infoLock_);
    return cacheFolder_;
}

// --- Synchronous waits ---------------------------------------------------------------------

bool CRequestDataThread::WaitFor(int64_t limitMs, const std::function<bool()>& done,
                                 int64_t stepMs) {
    // Results have to be drained here, because the answer being waited for is delivered by
    // DispatchResult on this thread, which is blocked in the loop. Inside a callback that is
    // itself being drained, no second drain is started. The condition is tested at least once,
    // even with a limit of 0, and the wait can overrun its limit by about one step.
    const int64_t start = clock_.nowMs();
    for (;;) {
        if (!IsDraining()) DrainResults();
        if (done()) return true;
        if (clock_.nowMs() - start >= limitMs) return false;
        clock_.sleepMs(stepMs);
    }
}

// Posts the request and waits for its own answer, recognised by the serial. The reply to an
// earlier call that ran out of time carries another serial and is not mistaken for this one. On
// time-out the text is empty, the same as when no label was found.
std::string CRequestDataThread::PickNote(const std::array<int32_t, 5>& words) {
    labelDone_ = false;
    labelText_.clear();
    awaitedLabel_ = PostPickNote(words);
    const bool answered = WaitFor(kAnswerWaitMs, [&] { return labelDone_; }, 130);
    awaitedLabel_ = 0;
    return answered ? labelText_ : std::string();
}

bool CRequestDataThread::ExistLogo(const std::array<int32_t, 4>& words) {
    logoDone_ = false;
    logoNear_ = false;
    // Setting the serial after posting loses nothing: the answer is handed out by the drain in
    // WaitFor, which starts later.
    awaitedLogo_ = PostExistLogo(words);
    const bool answered = WaitFor(kAnswerWaitMs, [&] { return logoDone_; }, 130);
    awaitedLogo_ = 0;
    // Running out of time counts as no logo.
    return answered && logoNear_;
}

// Waits for the table instead of a result: it looks the position up every 30 ms until its mask is
// loaded. The sleep comes before the first look, so even a mask that is already stored costs one
// step. A load that fails stores nothing, and the wait can then last until the limit and end in
// kMaskUnknown.
uint32_t CRequestDataThread::GetScaleMask(int32_t longitude, int32_t latitude) {
    PostScaleMask(longitude, latitude);
    const int64_t start = clock_.nowMs();
    for (;;) {
        if (!IsDraining()) DrainResults();
        clock_.sleepMs(30);
        const ScaleMaskAnswer a = scaleMasks_.LookupScaleMask(longitude, latitude);
        if (a.loaded) return a.mask;
        if (clock_.nowMs() - start >= kScaleMaskWaitMs) return kMaskUnknown;
    }
}

// --- Hand-back -----------------------------------------------------------------------------

void CRequestDataThread::Notify(int32_t code) {
    // Turns the loader's and the cache's event codes into results. The event is only posted here
    // and reaches the callback later through DispatchResult, so the cache is not held up by what
    // the receiver does.
    switch (code) {
        case kNotifyWriteError:
            return PostResult(kResWriteError);
        case kNotifyLastChance:
            return PostResult(kResLastChance);
        case kNotifyBeforeOverflow:
            return PostResult(kResBeforeOverflow);
        case kNotifyReduceComplete:
            return PostResult(kResReduceComplete);
        case kNotifyDownloadBegins:
            return PostResult(kResDownloadBegins);
        case kNotifyDownloadEnds:
            return PostResult(kResDownloadEnds);
        case kNotifyNotEnoughSpace:
            return PostResult(kResNotEnoughSpace);
        default:
            return PostResult(0);
    }
}

// Asks the GUI thread whether the reduction may go on; the answer comes from DispatchQuestion and
// is 0 when there is no callback.
bool CRequestDataThread::ContinueReduce() { return AskGuiThread(kResReduceProgress, 0, 0); }

// Answers 1 to go on and 0 to stop. An unknown code or a missing callback counts as 0. For a
// conversion arg1 is the progress in thousandths.
intptr_t CRequestDataThread::DispatchQuestion(int32_t code, int32_t arg1, int32_t) {
    if (!callback_) return 0;
    if (code == kResReduceProgress) return callback_->OnReduceProgress() ? 1 : 0;
    if (code == kResConvertProgress) return callback_->OnConvertProgress(arg1) ? 1 : 0;
    return 0;
}

void CRequestDataThread::DrainTick() {
    if (callback_) callback_->OnDrainTick();
}

// Serves the synchronous waits before it looks at the callback, so PickNote and ExistLogo work
// without one; an awaited answer is then reported to the callback as well. Each cast is preceded
// by a test of the record's kind. The record stays with the result, so references passed to the
// callback hold for the duration of the call.
void CRequestDataThread::DispatchResult(ThreadResult& r) {
    CReqKeyBase* record = r.record.get();
    // Answers of the synchronous waits first: only the awaited request's answer counts.
    if (r.code == kResLabelAnswer && record && record->kind == kReqPickNote) {
        auto* note = static_cast<CReqPickNote*>(record);
        note->text = CleanLabel(note->text);
        if (awaitedLabel_ != 0 && note->serial == awaitedLabel_) {
            labelText_ = note->text;
            labelDone_ = true;
        }
    }
    if (r.code == kResLogoAnswer && record && record->kind == kReqExistLogo &&
        awaitedLogo_ != 0 && record->serial == awaitedLogo_) {
        logoNear_ = r.value != 0;
        logoDone_ = true;
    }
    CRequestDataThreadCallBack* cb = callback_;
    if (!cb) return;
    switch (r.code) {
        case kResPictureDone:
            if (record && record->kind == kReqMap) {
                cb->OnPictureDone(static_cast<CReqMap*>(record)->key, r.value);
            }
            break;
        case kResPrintPictureDone:
            if (record && record->kind == kReqMapPrint) {
                const auto* p = static_cast<CReqMapPrint*>(record);
                cb->OnPrintPictureDone(p->x, p->y, p->scaleId, r.value);
            }
            break;
        case kResLandNameDone:
        case kResScaleMaskDone:
            if (record && (record->kind == kReqLandName || record->kind == kReqScaleMask)) {
                const auto* p = static_cast<CReqPosition*>(record);
                if (r.code == kResLandNameDone) {
                    cb->OnLandNameDone(p->longitude, p->latitude);
                } else {
                    cb->OnScaleMaskDone(p->longitude, p->latitude);
                }
            }
            break;
        case kResReduceComplete:
            cb->OnReduceComplete();
            break;
        case kResViewsReset:
            cb->OnViewsReset();
            break;
        case kResUpdateInfoDone:
            cb->OnUpdateInfoDone();
            break;
        case kResLogoTableDone:
            cb->OnLogoTableDone(r.value);
            break;
        case kResLabelAnswer:
            if (record && record->kind == kReqPickNote) {
                const auto* note = static_cast<CReqPickNote*>(record);
                cb->OnLabelAnswer(note->words, note->text);
            }
            break;
        case kResWriteError:
            cb->OnWriteError();
            break;
        case kResLastChance:
            cb->OnLastChance();
            break;
        case kResBeforeOverflow:
            cb->OnBeforeOverflow();
            break;
        case kResNotEnoughSpace:
            cb->OnNotEnoughSpace();
            break;
        case kResCheckCacheDone:
            if (record && record->kind == kReqCheckCacheData) {
                cb->OnCheckCacheDataDone(r.value, static_cast<CReqCheckCacheData*>(record)->flags);
            }
            break;
        case kResConvertDone:
            cb->OnConvertDone(r.value);
            break;
        case kResLogoAnswer:
            cb->OnLogoAnswer(r.value != 0);
            break;
        case kResLogoInfoDone:
            // The result keeps its reference to the container. A receiver that wants it longer
            // must take its own, and must expect null when the status is not 0.
            cb->OnLogoInfoDone(r.value, r.container.Get());
            break;
        default:  // download begins and ends, deletion done: no operation
            break;
    }
}

// --- Handlers (request thread) -------------------------------------------------------------

void CRequestDataThread::Handle(CReqKeyBase& request) {
    // The casts rely on each kind being used with one record class only; a new kind needs its case
    // here and, if it reports back, one in DispatchResult. Unknown kinds are dropped without a
    // result.
    switch (request.kind) {
        case kReqMap:
            return HandleMap(static_cast<CReqMap&>(request));
        case kReqMultiMap:
            return HandleMultiMap(static_cast<CReqMultiMap&>(request));
        case kReqMapPrint:
            return HandleMapPrint(static_cast<CReqMapPrint&>(request));
        case kReqScaleMask:
            return HandleScaleMask(static_cast<CReqPosition&>(request));
        case kReqLandName:
            return HandleLandName(static_cast<CReqPosition&>(request));
        case kReqReduceCache: {
            uint32_t sizeMb = 0;
            loader_.Cache().Reduce(true, &sizeMb);
            // Reported whether it completed, was refused or failed.
            return Notify(kNotifyReduceComplete);
        }
        case kReqReload:
            if (pictures_) {
                pictures_->MarkPicturesStale();
                pictures_->ClearPrintUnits();
            }
            // Masks and names are dropped along with the pictures, so the next request for a
            // position loads its blocks again through the loader. The reset is posted last, when
            // the old data is already gone.
            scaleMasks_.Clear();
            landNames_.ClearLandNames();
            return PostResult(kResViewsReset);
        case kReqGetUpdateInfo:
            return HandleUpdateInfo();
        case kReqGetLogoTableInfo:
            return HandleLogoTable();
        case kReqPickNote: {
            // The answer travels in a copy, because ThreadBody destroys the request soon after the
            // handler returns.
            auto answer = std::unique_ptr<CReqPickNote>(
                static_cast<CReqPickNote*>(request.Clone().release()));
            answer->text = pictures_ ? CleanLabel(pictures_->FindNearestLabel(answer->words)) : "";
            return PostResult(kResLabelAnswer, std::move(answer));
        }
        case kReqCheckCacheData:
            return HandleCheckCache(static_cast<CReqCheckCacheData&>(request));
        case kReqConvCacheData:
            return HandleConvertCache();
        case kReqDeleteCacheData:
            return HandleDeleteCache(static_cast<CReqDeleteCacheData&>(request));
        case kReqExistLogo: {
            const auto& r = static_cast<CReqFourWords&>(request);
            const bool near = pictures_ && pictures_->FindLogoNear(r.words);
            return PostResult(kResLogoAnswer, request.Clone(), near ? -1 : 0);
        }
        case kReqGetLogoInfo:
            return HandleLogoInfo(static_cast<CReqFourWords&>(request));
        default:
            return;
    }
}

// Builds the picture and gives the status to report. An entry with visible 0 is reported ready
// without being drawn. The status passed in comes back when there is no picture manager or the
// build gives an answer not listed here.
int32_t CRequestDataThread::BuildStatus(const MapPictureKey& key, int32_t visible,
                                        int32_t status) {
    if (visible == 0) return kTileReady;
    if (!pictures_) return status;
    RouteLayerSnapshot routes;
    {
        com::Ptr<CRouteLayerStorage> storage;
        {
            std::lock_guard<std::mutex> lock(routeLock_);
            // Only the pointer is copied under the lock. The extra reference keeps the storage
            // alive while the snapshot is taken, so SetRouteStorage need not wait for it.
            storage = routes_;
        }
        if (storage) routes = storage->Snapshot();
    }
    switch (pictures_->BuildPicture(key, routes)) {
        case kBuildDone:
            return kTileReady;
        case kBuildProvisional:
            return kTileRebuild;
        case kBuildFailed:
        case kBuildNoMemory:
            return kTileDrawFailed;
        default:
            return status;
    }
}

// Loads only what is missing, then builds: a current picture is reported at once, one whose data
// is present is just built, otherwise the tile is fetched first. A failed load skips the build and
// reports the mapped loader status.
void CRequestDataThread::HandleMap(const CReqMap& r) {
    int32_t status = kTileNothingDone;
    const int32_t state = pictures_ ? pictures_->QueryPicture(r.key) : kQueryPictureNoData;
    if (state == kQueryPictureComplete) {
        status = kTileReady;
    } else {
        bool haveData = true;
        if (state == kQueryPictureNoData) {
            std::vector<uint8_t> data;
            const int32_t got = loader_.FetchMapTile(r.data.x, r.data.y, r.data.scaleId, &data);
            // A tile the server does not have is an answer, not an error: the unit is stored with
            // null data and the picture is still built.
            if (Loaded(got) || got == kLoadNoSuchData) {
                status = kTileLoaded;
                if (pictures_) pictures_->StoreDataUnit(r.data, Loaded(got) ? &data : nullptr);
            } else {
                status = RequestStatusOfLoad(got);
                haveData = false;
            }
        }
        if (haveData) status = BuildStatus(r.key, r.visible, status);
    }
    PostResult(kResPictureDone, r.Clone(), status);
}

void CRequestDataThread::HandleMultiMap(CReqMultiMap& r) {
    // Limits the count to what the entry array can hold; a negative count becomes 0 and then
    // nothing is loaded or reported.
    const size_t n = static_cast<size_t>(std::clamp<int32_t>(r.count, 0, kMaxMultiMapEntries));
    std::vector<BatchLoad> loads(n);
    for (size_t i = 0; i < n; ++i) {
        MultiMapEntry& e = r.entries[i];
        const int32_t state = pictures_ ? pictures_->QueryPicture(e.key) : kQueryPictureNoData;
        // With visible 0 BuildStatus reports the picture ready without drawing it again.
        if (state == kQueryPictureComplete) e.visible = 0;
        // The flag is only ever raised here. An entry that was posted with it set is loaded even
        // if its data is present.
        if (state == kQueryPictureNoData) e.loadNeeded = 1;
        loads[i].x = e.data.x;
        loads[i].y = e.data.y;
        loads[i].scaleId = e.data.scaleId;
        loads[i].loadNeeded = e.loadNeeded != 0;
    }
    loader_.FetchTileBatch(loads);
    // Several pictures can share one data tile. If entries 0 and 3 have the same key, entry 0
    // stores the unit and entry 3 skips that step, but both are built and reported.
    std::vector<TileDataKey> stored;
    for (size_t i = 0; i < n; ++i) {
        const MultiMapEntry& e = r.entries[i];
        int32_t status = kTileNothingDone;
        bool haveData = true;
        if (e.loadNeeded) {
            const int32_t got = loads[i].status;
            if (Loaded(got) || got == kLoadNoSuchData) {
                status = kTileLoaded;
                if (pictures_ &&
                    std::find(stored.begin(), stored.end(), e.data) == stored.end()) {
                    pictures_->StoreDataUnit(e.data, Loaded(got) ? &loads[i].data : nullptr);
                    stored.push_back(e.data);
                }
            } else {
                status = RequestStatusOfLoad(got);
                haveData = false;
            }
        }
        if (haveData) status = BuildStatus(e.key, e.visible, status);
        // Each entry is reported as a map request of its own, with the serial and view of the
        // batch, so receivers need not tell a batch from single requests.
        auto record = std::make_unique<CReqMap>(e.key, e.visible, e.picturePriority, r.view);
        record->serial = r.serial;
        PostResult(kResPictureDone, std::move(record), status);
    }
}

void CRequestDataThread::HandleMapPrint(const CReqMapPrint& r) {
    int32_t status = kTileNothingDone;
    // A unit already held is not loaded again. That case and a successful load both report
    // kTileNothingDone; only a load without data changes the status.
    if (pictures_ && !pictures_->HasPrintUnit(r.x, r.y, r.scaleId)) {
        std::vector<uint8_t> data;
        const int32_t got = loader_.FetchMapTile(r.data.x, r.data.y, r.data.scaleId, &data);
        if (Loaded(got)) {
            pictures_->StorePrintUnit(r.x, r.y, r.scaleId, r.data, data);
        } else {
            status = RequestStatusOfLoad(got);
        }
    }
    PostResult(kResPrintPictureDone, r.Clone(), status);
}

void CRequestDataThread::HandleScaleMask(const CReqPosition& r) {
    // The state has one bit for each level. A level whose bit is set is skipped, so a position
    // with its coarse block stored costs one fetch at most.
    const uint32_t state = scaleMasks_.BlockState(r.longitude, r.latitude);
    const int32_t x = r.longitude / kLonUnit;
    const int32_t y = r.latitude / kLatUnit;
    for (const int32_t level : {kMaskCoarseScale, kMaskFineScale}) {
        const uint32_t bit = level == kMaskCoarseScale ? kCoarseBlockStored : kFineBlockStored;
        if (state & bit) continue;
        MeshTile tile{};
        if (!MaskTileOf(x, y, level, &tile)) continue;
        std::vector<uint8_t> data;
        const int32_t got = loader_.FetchScaleMask(tile, &data);
        if (Loaded(got)) {
            const std::span<const uint8_t> bytes(data);
            scaleMasks_.StoreBlock(tile, &bytes);
        } else if (got == kLoadNoSuchData) {
            // Records that the server has no such block. After any other failure nothing is
            // stored, so a later request for the position tries again.
            scaleMasks_.StoreBlock(tile, nullptr);
        }
    }
    // Sent without a status, even after a failure; the receiver finds out from the mask table what
    // is known.
    PostResult(kResScaleMaskDone, r.Clone());
}

void CRequestDataThread::HandleLandName(const CReqPosition& r) {
    const names::LandNameAnswer answer = landNames_.LookUpLandName(r.longitude, r.latitude);
    MeshTile key{};
    // The server is asked only when the table lacks the block and a key can be formed for the
    // position. As with the masks, a missing block is stored as null and other failures leave the
    // table as it was.
    if (answer.status == names::kLandNameNeedBlock &&
        names::LandNameBlockKey(r.longitude, r.latitude, &key)) {
        std::vector<uint8_t> data;
        const int32_t got = loader_.FetchLandNames(key, &data);
        if (Loaded(got)) {
            const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
            landNames_.StoreLandNameBlock(&bytes, r.longitude, r.latitude);
        } else if (got == kLoadNoSuchData) {
            landNames_.StoreLandNameBlock(nullptr, r.longitude, r.latitude);
        }
    }
    PostResult(kResLandNameDone, r.Clone());
}

void CRequestDataThread::HandleUpdateInfo() {
    std::vector<uint8_t> body;
    const bool fetched =
        transport_ && transport_->HttpGet(updateHost_, updateObject_, 0, &body) == kGetOk;
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Works on a copy, so infoLock_ is not held while the answer is read. The loader gets a new
    // date only if the answer supplied one, and from then on revalidates entries stored before it.
    names::MapDataInfoState state = MapDataInfo();
    double date = loader_.MapDataDate();
    if (names::ApplyMapDataInfoAnswer(fetched, text, &state, &date)) loader_.SetMapDataDate(date);
    {
        std::lock_guard<std::mutex> lock(infoLock_);
        info_ = state;
    }
    PostResult(kResUpdateInfoDone);
}

void CRequestDataThread::HandleLogoTable() {
    std::vector<uint8_t> data;
    const int32_t got = loader_.FetchLogoTable(&data);
    int32_t status;
    if (got == kLoadNotModifiedUnread || Loaded(got)) {
        SymbolFlags flags{};
        if (logoTable_.LoadLogoTable(data.data(), data.size(), &flags) == kLogoTableOk) {
            {
                // Only the colours and flags are published under the lock, as copies; the table
                // itself stays with the request thread, where HandleLogoInfo uses it too.
                std::lock_guard<std::mutex> lock(infoLock_);
                masterFlags_ = flags;
                logoColours_ = logoTable_.Colours();
            }
            // The pictures drawn before the table came showed its logos without their colours
            // and the symbols it turns off: they are built again.
            if (pictures_) {
                pictures_->SetLogoTable(logoTable_, flags);
                if (pictures_->RebuildPictures()) PostResult(kResViewsReset);
            }
            status = 0;
        } else {
            status = kLogoTableUnreadable;
        }
    } else if (got == kLoadNotCached || got == kLoadCacheClosed) {
        status = 0;
    } else {
        status = RequestStatusOfLoad(got);
    }
    PostResult(kResLogoTableDone, nullptr, status);
}

void CRequestDataThread::HandleCheckCache(CReqCheckCacheData& r) {
    // CheckCacheData works on the folder directly, not through the loader's cache, so that cache
    // is closed first. The conversion and deletion handlers do the same.
    loader_.Cache().CloseAll();
    CacheDataCheck check;
    const int result = CheckCacheData(CacheFolder(), freeSpace_, &check);
    auto answer = std::make_unique<CReqCheckCacheData>(r);
    answer->result = result == 0 ? 0 : -1;
    answer->flags = check.flags;
    // Read before the call, since answer is moved from in the same argument list and the order of
    // evaluating arguments is not fixed.
    const int32_t status = answer->result;
    PostResult(kResCheckCacheDone, std::move(answer), status);
}

void CRequestDataThread::HandleConvertCache() {
    loader_.Cache().CloseAll();
    // Stays -1 when no converter is set. A converter's result of 0 or more is reported as 0, a
    // negative one as -1.
    int32_t status = -1;
    if (converter_) {
        // Called with the progress; the converter gets the GUI thread's answer back and so learns
        // whether to go on.
        const int32_t result = converter_(CacheFolder(), [this](int32_t permille) {
            return AskGuiThread(kResConvertProgress, permille, 0);
        });
        status = result >= 0 ? 0 : -1;
    }
    PostResult(kResConvertDone, nullptr, status);
}

void CRequestDataThread::HandleDeleteCache(const CReqDeleteCacheData& r) {
    loader_.Cache().CloseAll();
    // Mode 0 empties the folder through a separate CCache, which needs its own free-space function
    // and folder and deletes nothing if the folder is refused. Mode 1 empties the loader's cache.
    // Other modes delete nothing, yet completion is posted too.
    if (r.mode == 0) {
        CCache old;
        old.SetFreeSpaceFunction(freeSpace_);
        if (old.SetFolder(CacheFolder()) == kCacheOk) old.DeleteAll();
    } else if (r.mode == 1) {
        loader_.Cache().DeleteAll();
    }
    PostResult(kResDeleteCacheDone, r.Clone());
}

void CRequestDataThread::HandleLogoInfo(const CReqFourWords& r) {
    std::vector<uint8_t> data;
    const int32_t got =
        loader_.FetchLogoDetails(r.words[0], r.words[1], r.words[2], r.words[3], &data);
    int32_t status;
    com::Ptr<IDispatch> container;
    // Only negative statuses end here: an answer that fails its check gives -9, which is reported
    // as -12. The status 3 for an empty answer goes on to the reader.
    if (got < 0) {
        status = RequestStatusOfLoad(got);
    } else {
        core::CContainer* made = nullptr;
        const int read = ReadLogoDetails(data.data(), data.size(), logoTable_, bitmaps_, &made);
        if (read == kLogoDetailsOk && made) {
            // Attach takes over the reference that came with the new container without adding one,
            // so the pointer releases it exactly once.
            container.Attach(static_cast<IDispatch*>(made));
            status = 0;
        } else if (read == kLogoDetailsEmpty) {
            status = 3;
        } else if (read == kLogoDetailsNoBitmap) {
            status = kLogoDetailsUnreadable;
        } else {
            status = -1;
        }
    }
    // The container moves into the result and stays null unless the status is 0.
    PostResult(kResLogoInfoDone, r.Clone(), status, std::move(container));
}

}  // namespace vlnmap
