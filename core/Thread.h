// A worker thread tied to a hidden message window of the thread that made it: the end of the
// worker is posted to that window, so its owner learns of it on its own (GUI) thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/com/com.h"
#include "platform/loop/loop.h"

namespace core {

// Posted by the worker to the hidden window when Run has returned: wParam is Run's result.
inline constexpr uint32_t kThreadEndMessage = 0x2B10;  // user message 10000

// Told on the owner's thread that the worker ended.
class CThreadCallback {
public:
    virtual void OnThreadEnd(int result) = 0;

protected:
    ~CThreadCallback() = default;
};

// Make and destroy on the GUI thread that is to receive the end. One worker at a time.
//
// The end message of a worker reaches the callback only while that worker is the current one
// and its end has not been taken by Wait: a Wait (or a newer Start) makes an end message still
// in the queue meaningless, and it is dropped.
//
// Classes that implement Run must Wait in their own destructor (Run must not outlive them).
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts a worker that calls Run, at the priority set before. S_OK; E_FAIL when the
    // thread cannot be created or a worker is still held (not yet waited for).
    virtual HRESULT Start();
    // Waits without a time limit for a held worker and forgets it; answers 0.
    virtual int Wait();
    // What the worker does; its result is posted with the end message.
    virtual int Run() = 0;

    void SetCallback(CThreadCallback* callback) { callback_ = callback; }
    CThreadCallback* GetCallback() const { return callback_; }
    // Priority of the worker in the scale of the system's threads: 0 normal, -1 below normal,
    // -2 lowest, -15 idle (positive values run at normal priority).
    void SetPriority(int priority) { priority_ = priority; }
    int GetPriority() const { return priority_; }
    // Whether a worker is held (started and not yet waited for).
    bool HasThread() const { return thread_.joinable(); }
    // Kernel id of the held worker; 0 when none (or before it began to run).
    DWORD GetThreadId() const { return threadId_.load(); }
    loop::WindowId GetWindow() const { return window_.id(); }

private:
    static void ThreadStartRoutine(CThread* self, loop::WindowId window, uint64_t token,
                                   int priority);
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    loop::MessageWindow window_;
    CThreadCallback* callback_ = nullptr;
    int priority_ = 0;
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    uint64_t token_ = 0;  // token of the worker whose end is awaited; 0 for none
};

}  // namespace core
