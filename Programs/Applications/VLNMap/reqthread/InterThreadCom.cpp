#include "Programs/Applications/VLNMap/reqthread/InterThreadCom.h"

#include <chrono>

namespace vlnmap {

namespace {
std::atomic<bool> g_wakeOnPost{true};
}  // namespace

void CInterThreadCom::SetWakeOnPost(bool wake) { g_wakeOnPost.store(wake); }

CInterThreadCom::CInterThreadCom()
    : window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {
    loop::SetTimer(window_.id(), kDrainTimerId, kDrainPeriodMs);
}

CInterThreadCom::~CInterThreadCom() { window_.Destroy(); }

void CInterThreadCom::PostResult(int32_t code, std::unique_ptr<CReqKeyBase> record, int32_t value,
                                 com::Ptr<IDispatch> container) {
    ThreadResult r;
    r.code = code;
    r.record = std::move(record);
    r.value = value;
    r.container = std::move(container);
    {
        std::lock_guard<std::mutex> lock(resultLock_);
        results_.push_back(std::move(r));
    }
    WakeGuiThread();
}

void CInterThreadCom::WakeGuiThread() {
    // At most one wake-up waits in the GUI loop; the handler clears the flag before it drains,
    // so a result posted during a drain brings the next one.
    if (g_wakeOnPost.load(std::memory_order_relaxed) && !wakePending_.exchange(true)) {
        if (!loop::Post(window_.id(), kWakeMessage, 0, 0)) wakePending_.store(false);
    }
}

size_t CInterThreadCom::PendingResults() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return results_.size();
}

bool CInterThreadCom::DrainResults() {
    if (draining_) return false;
    draining_ = true;
    std::vector<ThreadResult> taken;
    {
        std::lock_guard<std::mutex> lock(resultLock_);
        taken.swap(results_);
    }
    for (ThreadResult& r : taken) {
        DispatchResult(r);
        r.record.reset();
        r.container = nullptr;
    }
    draining_ = false;
    // Results that came while a callback ran (its wake-ups found the drain busy) go at the
    // next turn of the loop rather than at the next tick.
    if (PendingResults() > 0) WakeGuiThread();
    return true;
}

intptr_t CInterThreadCom::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t) {
    if (msg == loop::kTimerMessage) {
        if (DrainResults()) DrainTick();
        return 0;
    }
    if (msg == kWakeMessage) {
        wakePending_.store(false);
        DrainResults();
        return 0;
    }
    if (msg == kQuestionMessage) {
        int32_t a1, a2;
        uint64_t serial;
        {
            std::lock_guard<std::mutex> lock(questionLock_);
            a1 = arg1_;
            a2 = arg2_;
            serial = questionSerial_;
        }
        const intptr_t answer = DispatchQuestion(static_cast<int32_t>(wparam), a1, a2);
        {
            std::lock_guard<std::mutex> lock(questionLock_);
            if (serial == questionSerial_) {
                answer_ = answer;
                answeredSerial_ = serial;
            }
        }
        questionWake_.notify_all();
        return answer;
    }
    return 0;
}

bool CInterThreadCom::AskGuiThread(int32_t code, int32_t arg1, int32_t arg2) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(questionLock_);
        if (questionsCancelled_) return false;
        arg1_ = arg1;
        arg2_ = arg2;
        serial = ++questionSerial_;
    }
    bool yes = false;
    if (loop::Post(window_.id(), kQuestionMessage, static_cast<uintptr_t>(code), 0)) {
        std::unique_lock<std::mutex> lock(questionLock_);
        while (answeredSerial_ != serial && !questionsCancelled_) {
            // Woken by the answer or a cancel; the period only guards against a window that
            // dies with the question queued.
            questionWake_.wait_for(lock, std::chrono::milliseconds(200));
            if (answeredSerial_ != serial && !loop::IsWindow(window_.id())) break;
        }
        yes = answeredSerial_ == serial && answer_ == 1;
    }
    std::lock_guard<std::mutex> lock(questionLock_);
    arg1_ = -1;
    arg2_ = -1;
    return yes;
}

void CInterThreadCom::CancelQuestions() {
    {
        std::lock_guard<std::mutex> lock(questionLock_);
        questionsCancelled_ = true;
    }
    questionWake_.notify_all();
}

}  // namespace vlnmap
