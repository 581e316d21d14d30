// The GUI thread's message loop: message windows, posted and sent messages, window timers,
// nested modal loops and the quit request.
//
// The GUI thread is the thread that called loop::Init(). It owns GLib's default main context
// from Init to Shutdown, and every loop of this layer (Run, RunModal, ModalLoop, Pump)
// iterates that context, so GTK windows and any other GLib source attached to the default
// context are served by the same loops as the message windows.
//
// A message window is an object with a handler, created on the GUI thread and named by a
// WindowId that any thread may hold and post to. Handlers only ever run on the GUI thread.
// Posted messages form one first-in first-out queue for all windows: they are delivered in
// the order they were posted (per window, and across windows). A message whose window is
// destroyed before it is delivered is dropped; an id carries the generation of the window it
// named, so a window created later in the same registry slot never receives messages meant for
// an earlier one.
//
// Every library that links this layer (the program and each module carries its own copy)
// shares one loop state per process, found through GLib's default main context: ids, the
// queue, the quit request and the loop nesting are the same whichever copy calls. The queue's
// GLib source belongs to the copy that called Init, so the program calls Init() itself, before
// it loads any module, and Shutdown() after the last module's windows are gone.
//
// Handlers must not let an exception escape (the process terminates if one does).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace loop {

// The timer message: wParam is the timer id, lParam 0.
inline constexpr uint32_t kTimerMessage = 0x0113;
// First message number free for a program's own messages.
inline constexpr uint32_t kUserMessage = 0x0400;
// Shortest timer period; shorter periods are raised to it.
inline constexpr uint32_t kMinTimerMs = 10;
// Longest timer period; longer periods are lowered to it.
inline constexpr uint32_t kMaxTimerMs = 0x7FFFFFFF;

// Names one message window: a registry slot and the generation of the window in it. A
// default-constructed id names no window. An id stays safe to hold and post to after its
// window is gone.
class WindowId {
public:
    constexpr WindowId() = default;
    constexpr WindowId(uint32_t slot, uint32_t generation)
        : value_((static_cast<uint64_t>(generation) << 32) | slot) {}

    // The id as one number (never 0 for an id that named a window), and back, for carrying
    // it through a message parameter.
    constexpr uint64_t value() const { return value_; }
    static constexpr WindowId FromValue(uint64_t value) {
        WindowId id;
        id.value_ = value;
        return id;
    }

    constexpr uint32_t slot() const { return static_cast<uint32_t>(value_); }
    constexpr uint32_t generation() const { return static_cast<uint32_t>(value_ >> 32); }
    // True when the id is not the empty id (says nothing about the window being alive).
    constexpr bool valid() const { return value_ != 0; }

    friend constexpr bool operator==(WindowId a, WindowId b) { return a.value_ == b.value_; }

private:
    uint64_t value_ = 0;
};

using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

// Base of the data that PostPayload hands to a handler. The payload is owned by the loop: it is
// freed after the handler has returned, or as soon as the message is dropped.
struct Payload {
    virtual ~Payload() = default;
};

// The payload of a message posted with PostPayload, from its lParam; nullptr when the payload
// is not a T (or there was none). Valid only while the handler runs: a handler that keeps the
// data moves it out.
template <class T>
T* PayloadCast(intptr_t lparam) {
    return dynamic_cast<T*>(reinterpret_cast<Payload*>(lparam));
}

// Makes the calling thread the GUI thread. True on the GUI thread (again); false on any other
// thread while a GUI thread exists, or when another thread owns GLib's default main context.
bool Init();

// GUI thread: ends this layer's use of the thread. Every window is destroyed (its timers with
// it), every queued message is dropped (payloads freed, waiting senders answered with 0), a
// pending quit is forgotten and the default main context is released. Until Init is called
// again, posts and sends fail at once. A loop running when Shutdown is called ends.
void Shutdown();

// True on the GUI thread between Init and Shutdown.
bool IsGuiThread();

// A message window. Created on the GUI thread; created on another thread (or before Init) it
// is born destroyed: its id names no live window and every call on it fails.
// Destroying the object destroys the window. The window may be destroyed from inside its own
// handler (also by destroying the object): the handler being run is kept alive until it
// returns, but it must not touch the MessageWindow object afterwards.
class MessageWindow {
public:
    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    WindowId id() const { return id_; }
    bool IsAlive() const;
    // Destroys the window: its timers stop, its queued messages are dropped, senders waiting
    // for it get 0, and its handler is released (at once, or when its running call returns).
    // False when it was destroyed already. Meant for the GUI thread; from another thread it
    // still destroys the window, but the caller must make sure the handler is not running.
    bool Destroy();

private:
    WindowId id_;
};

// True while id names a live window (any thread).
bool IsWindow(WindowId id);

// Posts a message (any thread). False when id names no live window; true means queued, not
// delivered: the message is still dropped if the window is destroyed first.
bool Post(WindowId id, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Posts a message that owns its data (any thread). The handler receives the payload's address
// as lParam (see PayloadCast); the loop frees the payload after the handler returns, or when
// the message is dropped (at once when id names no live window: then the answer is false).
bool PostPayload(WindowId id, uint32_t msg, uintptr_t wparam, std::unique_ptr<Payload> payload);

// Sends a message and answers the handler's result. On the GUI thread the handler is called
// directly. From another thread the message joins the post queue (behind everything posted
// before it) and the caller waits until the GUI thread has handled it; the answer is 0 when
// the window is dead, or dies, or the layer is shut down before the message is handled.
// *delivered (when given) tells whether the handler ran.
// A thread must not send while the GUI thread waits for that thread: that would never end.
intptr_t Send(WindowId id, uint32_t msg, uintptr_t wparam, intptr_t lparam,
              bool* delivered = nullptr);

// GUI thread: starts (or restarts, replacing the old period) the window's timer timer_id; the
// handler then receives kTimerMessage with wParam timer_id every period (kMinTimerMs to
// kMaxTimerMs), counted from the moment each tick is dispatched. Ticks keep coming inside
// nested loops, also inside the timer's own handler. False when id names no live window.
bool SetTimer(WindowId id, uintptr_t timer_id, uint32_t period_ms);

// GUI thread: stops a timer; false when the window has no such timer.
bool KillTimer(WindowId id, uintptr_t timer_id);

// GUI thread: the outermost loop. Dispatches posts, timers and every GLib source of the
// default context until Quit is called, then answers the quit code and forgets the quit. A
// quit that was requested before Run is called ends it at once. Called while another loop
// runs, it ends at a quit as well but leaves the quit to the loops around it. -1 when not
// called on the GUI thread.
int Run();

// Any thread: asks the loops to end with code (the last code given wins). The innermost loop
// ends first, then each loop around it, up to the outermost Run, which answers code. The
// request is remembered until an outermost Run has taken it. Before Init, or after Shutdown,
// nothing happens.
void Quit(int code);

// GUI thread: a nested loop that dispatches everything Run does until done() answers true
// (checked before every wait; done() runs on the GUI thread after each dispatched event, so
// a state that another thread changes must be followed by a post or a GLib wakeup) or a quit
// is pending. True when done() ended it, false at a quit (which stays pending for the loops
// around it) or when not called on the GUI thread.
bool RunModal(const std::function<bool()>& done);

// A nested loop ended by End(), from any thread or from a handler inside the loop. An End()
// before Run() makes Run() answer at once; the loop is ended for good after that.
class ModalLoop {
public:
    // GUI thread: dispatches as Run does until End() or a quit. True when End() ended it,
    // false at a quit (which stays pending) or when not called on the GUI thread.
    bool Run();
    void End();
    bool ended() const { return ended_.load(); }

private:
    std::atomic<bool> ended_{false};
};

// GUI thread, for tests: dispatches whatever is ready (posts, due timers, other GLib sources)
// until nothing is left to dispatch. A quit does not stop it (it stays pending). Answers
// whether anything was dispatched.
bool Pump();

}  // namespace loop
