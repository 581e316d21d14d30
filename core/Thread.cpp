#include "core/Thread.h"

#include <system_error>

#include "platform/proc/proc.h"

namespace core {

namespace {

// The nice value added for a thread priority (lower priorities only: raising one needs
// privileges the program does not have).
// Tokens are unique in the process, so no end message can be taken for another worker's.
std::atomic<uint64_t> g_lastToken{0};

int NiceIncrement(int priority) {
    if (priority <= -15) return 19;
    if (priority <= -2) return 10;
    if (priority == -1) return 5;
    return 0;
}

}  // namespace

CThread::CThread()
    : window_([this](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
          return OnMessage(msg, wparam, lparam);
      }) {}

CThread::~CThread() {
    Wait();
    window_.Destroy();
}

HRESULT CThread::Start() {
    if (thread_.joinable()) return E_FAIL;
    const uint64_t token = ++g_lastToken;
    try {
        thread_ = std::thread(&CThread::ThreadStartRoutine, this, window_.id(), token, priority_);
    } catch (const std::system_error&) {
        return E_FAIL;
    }
    token_ = token;
    return S_OK;
}

int CThread::Wait() {
    if (thread_.joinable()) {
        thread_.join();
        threadId_.store(0);
    }
    token_ = 0;
    return 0;
}

void CThread::ThreadStartRoutine(CThread* self, loop::WindowId window, uint64_t token,
                                 int priority) {
    self->threadId_.store(static_cast<DWORD>(proc::CurrentThreadId()));
    // A worker whose priority cannot be lowered runs at its creator's.
    std::error_code ignored;
    proc::LowerThreadPriority(NiceIncrement(priority), ignored);
    const int result = self->Run();
    loop::Post(window, kThreadEndMessage, static_cast<uintptr_t>(static_cast<uint32_t>(result)),
               static_cast<intptr_t>(token));
}

intptr_t CThread::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg != kThreadEndMessage) return 0;
    // Only the end of the worker being awaited counts; a stale end is dropped.
    if (token_ == 0 || static_cast<uint64_t>(lparam) != token_) return 0;
    Wait();
    if (CThreadCallback* callback = callback_) {
        // The callback may destroy this object: nothing of it is touched afterwards.
        callback->OnThreadEnd(static_cast<int>(static_cast<uint32_t>(wparam)));
    }
    return 0;
}

}  // namespace core
