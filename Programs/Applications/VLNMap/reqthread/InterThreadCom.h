// The hand-back of the request thread's results to the GUI thread: a result queue under a lock
// of its own, drained in the order of posting by a hidden message window (every 300 ms, at the
// next turn of the GUI loop after a result arrives, or by a waiting caller), and the synchronous
// questions the thread asks the GUI thread (whether a
// cache reduction or conversion may go on).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Programs/Applications/VLNMap/reqthread/RequestQueue.h"
#include "platform/com/com.h"
#include "platform/com/ptr.h"
#include "platform/loop/loop.h"

namespace vlnmap {

// Result codes.
inline constexpr int32_t kResWriteError = 4650;
inline constexpr int32_t kResLastChance = 4651;
inline constexpr int32_t kResBeforeOverflow = 4652;
inline constexpr int32_t kResReduceComplete = 4653;
inline constexpr int32_t kResViewsReset = 4654;
inline constexpr int32_t kResDownloadBegins = 4655;
inline constexpr int32_t kResDownloadEnds = 4656;
inline constexpr int32_t kResReduceProgress = 4657;
inline constexpr int32_t kResPictureDone = 4658;
inline constexpr int32_t kResScaleMaskDone = 4659;
inline constexpr int32_t kResLandNameDone = 4660;
inline constexpr int32_t kResPrintPictureDone = 4661;
inline constexpr int32_t kResUpdateInfoDone = 4662;
inline constexpr int32_t kResLogoTableDone = 4663;
inline constexpr int32_t kResLabelAnswer = 4664;
inline constexpr int32_t kResCheckCacheDone = 4665;
inline constexpr int32_t kResConvertProgress = 4666;
inline constexpr int32_t kResConvertDone = 4667;
inline constexpr int32_t kResNotEnoughSpace = 4668;
inline constexpr int32_t kResDeleteCacheDone = 4669;
inline constexpr int32_t kResLogoAnswer = 4670;
inline constexpr int32_t kResLogoInfoDone = 4671;

// The hidden window's drain timer and the synchronous question message.
inline constexpr uintptr_t kDrainTimerId = 1000;
inline constexpr uint32_t kDrainPeriodMs = 300;
inline constexpr uint32_t kQuestionMessage = 2024;
// Posted to the hidden window when a result arrives and no such wake-up is pending yet.
inline constexpr uint32_t kWakeMessage = 2025;

struct ThreadResult {
    int32_t code = 0;
    std::unique_ptr<CReqKeyBase> record;
    int32_t value = 0;
    com::Ptr<IDispatch> container;  // logo details
};

class CInterThreadCom {
public:
    // GUI thread: makes the hidden window and starts its drain timer.
    CInterThreadCom();
    virtual ~CInterThreadCom();
    CInterThreadCom(const CInterThreadCom&) = delete;
    CInterThreadCom& operator=(const CInterThreadCom&) = delete;

    // Any thread: appends a result and, unless one is pending already, posts a wake-up that
    // drains the queue at the next turn of the GUI loop.
    void PostResult(int32_t code, std::unique_ptr<CReqKeyBase> record = nullptr, int32_t value = 0,
                    com::Ptr<IDispatch> container = {});

    // GUI thread: delivers every queued result in order (DispatchResult). Results are taken out
    // under the lock and delivered outside it, so a callback may wait for the request thread
    // (which may be posting). False, doing nothing, while a drain runs already (also when a
    // callback's nested loop brings a timer tick).
    bool DrainResults();
    bool IsDraining() const { return draining_; }
    size_t PendingResults() const;

    loop::WindowId Window() const { return window_.id(); }

    // Measurement only (benchmarks compare against the timer alone): false leaves results to
    // the 300 ms drains and waiting callers. Process-wide; true unless a benchmark says so.
    static void SetWakeOnPost(bool wake);

protected:
    // GUI thread: one result; the record goes when it returns.
    virtual void DispatchResult(ThreadResult& result) = 0;
    // GUI thread: after the results of each drain period.
    virtual void DrainTick() {}
    // GUI thread: a synchronous question (4657 reduce progress, 4666 conversion progress);
    // answers 1 to go on.
    virtual intptr_t DispatchQuestion(int32_t code, int32_t arg1, int32_t arg2) = 0;

    // Request thread: asks the GUI thread and waits for its answer. False (do not go on) when
    // the answer is not 1, when the window is gone, or once CancelQuestions was called.
    bool AskGuiThread(int32_t code, int32_t arg1, int32_t arg2);
    // Any thread: ends a waiting question with "do not go on", and every later one (stop).
    void CancelQuestions();
    // Destroys the window (the derived class's destructor, before its parts go).
    void CloseWindow() { window_.Destroy(); }

private:
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    void WakeGuiThread();

    mutable std::mutex resultLock_;
    std::vector<ThreadResult> results_;
    bool draining_ = false;  // GUI thread only
    std::atomic<bool> wakePending_{false};

    // The question in flight: its argument words (-1 when idle) and its answer.
    std::mutex questionLock_;
    std::condition_variable questionWake_;
    int32_t arg1_ = -1;
    int32_t arg2_ = -1;
    uint64_t questionSerial_ = 0;
    uint64_t answeredSerial_ = 0;
    intptr_t answer_ = 0;
    bool questionsCancelled_ = false;

    loop::MessageWindow window_;
};

}  // namespace vlnmap
