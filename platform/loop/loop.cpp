#include "platform/loop/loop.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/loop/internal.h"

// How it works
//
// One State per process holds the window registry and the message queue under one mutex. It
// hangs off GLib's default main context (a GLib dataset entry), so every copy of this library
// in the process (the program's and each module's) finds the same state; each copy caches the
// pointer. The state is made by the first Init and lives as long as the process.
//
// Posted and sent messages share one queue. A GSource of our own (the post source) is ready
// exactly while the queue is not empty: its ready time is set to 0 when a message is queued
// and back to -1 when the queue runs empty, both under the mutex, so no wake-up is lost. The
// post source may recurse, so a loop nested inside a handler goes on with the messages behind
// the one being handled. Each dispatch delivers at most the messages that were queued when it
// began, so a handler that keeps posting cannot starve timers and other sources.
//
// A timer is a GSource per (window, timer id) with a ready time. Its dispatch sets the next
// ready time before it calls the handler, so a nested loop inside the handler sees the timer
// again only a period later, not at once.
//
// Handlers are held by shared_ptr: a delivery takes a reference for the length of the call,
// which keeps the handler alive when it destroys its own window.
//
// Locking: our mutex is taken before GLib's context lock (g_source_set_ready_time,
// g_source_attach under our mutex), never the other way round: GLib calls dispatch functions
// with its lock released, and those take our mutex only briefly. Handlers, payload
// destructors and handler destructors always run with our mutex released.

namespace loop {
namespace {

struct SendRecord {
    std::condition_variable done_cv;
    bool done = false;
    bool delivered = false;
    intptr_t result = 0;
};

struct Entry {
    WindowId window;
    uint32_t msg = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::unique_ptr<Payload> payload;
    std::shared_ptr<SendRecord> send;  // set for a message sent from another thread
};

struct Slot {
    uint32_t generation = 1;  // of the live window, or of the next one
    bool alive = false;
    std::shared_ptr<Handler> handler;
    std::map<uintptr_t, GSource*> timers;  // a reference on each
};

constexpr uint32_t kStateMagic = 0x4C4F4F50;

struct State {
    uint32_t magic = kStateMagic;
    uint32_t size = sizeof(State);

    std::mutex mutex;
    // Guarded by mutex.
    std::deque<Entry> queue;
    std::vector<Slot> slots;
    std::vector<uint32_t> free_slots;
    GSource* post_source = nullptr;

    // Written under mutex by Init and Shutdown, read anywhere.
    std::atomic<bool> ready{false};
    std::atomic<std::thread::id> gui_thread{};

    std::atomic<bool> quit_pending{false};
    std::atomic<int> quit_code{0};
    // Bumped by every Quit and ModalLoop::End, so a dispatch stops delivering and lets the
    // loops look at their end conditions.
    std::atomic<uint64_t> stops{0};

    // GUI thread only: loops running.
    int depth = 0;
};

// This copy's cached pointer to the process's state.
std::atomic<State*> g_state{nullptr};

GQuark StateKey() {
    // g_quark_from_string copies the name, so the quark outlives this copy of the library.
    static const GQuark key = g_quark_from_string("veloranet-loop-state");
    return key;
}

State* FindState() {
    State* s = g_state.load(std::memory_order_acquire);
    if (s) return s;
    s = static_cast<State*>(g_dataset_id_get_data(g_main_context_default(), StateKey()));
    if (!s) return nullptr;
    if (s->magic != kStateMagic || s->size != sizeof(State)) {
        g_error("loop: the process holds a loop state of another build of this library");
    }
    g_state.store(s, std::memory_order_release);
    return s;
}

bool OnGuiThread(const State& s) {
    return s.ready.load() && s.gui_thread.load() == std::this_thread::get_id();
}

// The state when called on the GUI thread; else complains and answers nullptr.
State* GuiState(const char* what) {
    State* s = FindState();
    if (s && OnGuiThread(*s)) return s;
    g_critical("loop: %s needs the GUI thread (the thread that called loop::Init)", what);
    return nullptr;
}

Slot* LiveSlotLocked(State& s, WindowId id) {
    if (!id.valid() || id.slot() >= s.slots.size()) return nullptr;
    Slot& slot = s.slots[id.slot()];
    if (!slot.alive || slot.generation != id.generation()) return nullptr;
    return &slot;
}

void SetPostReadyLocked(State& s) {
    if (s.post_source) g_source_set_ready_time(s.post_source, s.queue.empty() ? -1 : 0);
}

void CompleteSendLocked(SendRecord& record, bool delivered, intptr_t result) {
    record.delivered = delivered;
    record.result = result;
    record.done = true;
    record.done_cv.notify_all();
}

intptr_t CallHandler(const Handler& handler, uint32_t msg, uintptr_t wparam,
                     intptr_t lparam) noexcept {
    return handler(msg, wparam, lparam);
}

// What a destroyed window leaves to release once the mutex is unlocked.
struct Released {
    std::vector<std::shared_ptr<Handler>> handlers;
    std::vector<GSource*> timers;
    std::vector<Entry> entries;

    ~Released() {
        for (GSource* timer : timers) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        // entries (payloads) and handlers are freed by their own destructors.
    }
};

void KillSlotLocked(State& s, uint32_t index, Released& out) {
    Slot& slot = s.slots[index];
    slot.alive = false;
    out.handlers.push_back(std::move(slot.handler));
    slot.handler.reset();
    for (auto& [timer_id, timer] : slot.timers) out.timers.push_back(timer);
    slot.timers.clear();
    // A slot whose generations are used up is retired, so no old id can ever match again.
    if (++slot.generation != 0) s.free_slots.push_back(index);
}

// Takes the window's queued messages out of the queue (keeping the others in order) and
// answers its waiting senders.
void DropQueuedLocked(State& s, WindowId id, Released& out) {
    bool any = false;
    for (const Entry& e : s.queue) {
        if (e.window == id) {
            any = true;
            break;
        }
    }
    if (!any) return;
    std::deque<Entry> kept;
    for (Entry& e : s.queue) {
        if (e.window == id) {
            if (e.send) CompleteSendLocked(*e.send, false, 0);
            out.entries.push_back(std::move(e));
        } else {
            kept.push_back(std::move(e));
        }
    }
    s.queue.swap(kept);
    SetPostReadyLocked(s);
}

bool DestroyWindow(WindowId id) {
    State* s = FindState();
    if (!s) return false;
    Released released;  // released after the lock below
    std::lock_guard lock(s->mutex);
    if (!LiveSlotLocked(*s, id)) return false;
    KillSlotLocked(*s, id.slot(), released);
    DropQueuedLocked(*s, id, released);
    return true;
}

gboolean PostDispatch(GSource*, GSourceFunc, gpointer) {
    State* s = FindState();
    if (!s) return G_SOURCE_CONTINUE;
    const uint64_t stops = s->stops.load();
    size_t budget;
    {
        std::lock_guard lock(s->mutex);
        budget = s->queue.size();
    }
    while (budget-- > 0) {
        Entry entry;
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(s->mutex);
            if (s->queue.empty()) break;
            entry = std::move(s->queue.front());
            s->queue.pop_front();
            SetPostReadyLocked(*s);
            if (Slot* slot = LiveSlotLocked(*s, entry.window)) handler = slot->handler;
        }
        intptr_t result = 0;
        if (handler) {
            const intptr_t lparam =
                entry.payload ? reinterpret_cast<intptr_t>(entry.payload.get()) : entry.lparam;
            result = CallHandler(*handler, entry.msg, entry.wparam, lparam);
        }
        if (entry.send) {
            std::lock_guard lock(s->mutex);
            CompleteSendLocked(*entry.send, handler != nullptr, result);
        }
        // entry (its payload) and the handler reference go here, with the mutex unlocked.
        if (s->stops.load() != stops || !s->ready.load()) break;
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_post_funcs = {nullptr, nullptr, PostDispatch, nullptr, nullptr, nullptr};

struct TimerSource {
    GSource base;
    uint64_t window;
    uintptr_t timer_id;
    gint64 period_us;
};

gboolean TimerDispatch(GSource* source, GSourceFunc, gpointer) {
    auto* timer = reinterpret_cast<TimerSource*>(source);
    g_source_set_ready_time(source, g_get_monotonic_time() + timer->period_us);
    State* s = FindState();
    if (!s) return G_SOURCE_CONTINUE;
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(s->mutex);
        if (Slot* slot = LiveSlotLocked(*s, WindowId::FromValue(timer->window))) {
            auto it = slot->timers.find(timer->timer_id);
            if (it != slot->timers.end() && it->second == source) handler = slot->handler;
        }
    }
    if (handler) CallHandler(*handler, kTimerMessage, timer->timer_id, 0);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_timer_funcs = {nullptr, nullptr, TimerDispatch, nullptr, nullptr, nullptr};

void WakeLoops(State& s) {
    s.stops.fetch_add(1);
    g_main_context_wakeup(g_main_context_default());
}

// Runs the default context until done() answers true (true), a quit is pending or the layer
// is shut down (false).
template <class Done>
bool RunLoop(State& s, Done&& done) {
    ++s.depth;
    bool ended = false;
    while (s.ready.load() && !s.quit_pending.load()) {
        if (done()) {
            ended = true;
            break;
        }
        g_main_context_iteration(g_main_context_default(), TRUE);
    }
    --s.depth;
    return ended;
}

}  // namespace

bool Init() {
    GMainContext* context = g_main_context_default();
    State* s = FindState();
    if (s && s->ready.load()) return OnGuiThread(*s);
    if (!g_main_context_acquire(context)) return false;
    if (!s) {
        // Only the thread that now owns the default context gets here, so no other thread can
        // be making a state at the same time.
        s = new State;
        g_dataset_id_set_data(context, StateKey(), s);
        g_state.store(s, std::memory_order_release);
    }
    GSource* post = g_source_new(&g_post_funcs, sizeof(GSource));
    g_source_set_name(post, "loop messages");
    g_source_set_priority(post, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(post, TRUE);
    std::lock_guard lock(s->mutex);
    s->post_source = post;
    SetPostReadyLocked(*s);
    g_source_attach(post, context);
    s->gui_thread.store(std::this_thread::get_id());
    s->ready.store(true);
    return true;
}

void Shutdown() {
    State* s = GuiState("Shutdown");
    if (!s) return;
    Released released;
    GSource* post = nullptr;
    {
        std::lock_guard lock(s->mutex);
        s->ready.store(false);
        s->gui_thread.store(std::thread::id());
        for (uint32_t i = 0; i < s->slots.size(); ++i) {
            if (s->slots[i].alive) KillSlotLocked(*s, i, released);
        }
        for (Entry& e : s->queue) {
            if (e.send) CompleteSendLocked(*e.send, false, 0);
            released.entries.push_back(std::move(e));
        }
        s->queue.clear();
        post = std::exchange(s->post_source, nullptr);
        s->quit_pending.store(false);
    }
    g_source_destroy(post);
    g_source_unref(post);
    WakeLoops(*s);
    g_main_context_release(g_main_context_default());
}

bool IsGuiThread() {
    State* s = FindState();
    return s && OnGuiThread(*s);
}

MessageWindow::MessageWindow(Handler handler) {
    State* s = GuiState("creating a message window");
    if (!s) return;
    if (!handler) {
        g_critical("loop: a message window needs a handler");
        return;
    }
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::lock_guard lock(s->mutex);
    uint32_t index;
    if (!s->free_slots.empty()) {
        index = s->free_slots.back();
        s->free_slots.pop_back();
    } else {
        if (s->slots.size() >= UINT32_MAX) {
            g_critical("loop: no message window slot left");
            return;
        }
        index = static_cast<uint32_t>(s->slots.size());
        s->slots.emplace_back();
    }
    Slot& slot = s->slots[index];
    slot.alive = true;
    slot.handler = std::move(shared);
    id_ = WindowId(index, slot.generation);
}

MessageWindow::~MessageWindow() { DestroyWindow(id_); }

bool MessageWindow::IsAlive() const { return IsWindow(id_); }

bool MessageWindow::Destroy() { return DestroyWindow(id_); }

bool IsWindow(WindowId id) {
    State* s = FindState();
    if (!s) return false;
    std::lock_guard lock(s->mutex);
    return LiveSlotLocked(*s, id) != nullptr;
}

bool Post(WindowId id, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    State* s = FindState();
    if (!s) return false;
    std::lock_guard lock(s->mutex);
    if (!s->ready.load() || !LiveSlotLocked(*s, id)) return false;
    s->queue.push_back(Entry{id, msg, wparam, lparam, nullptr, nullptr});
    SetPostReadyLocked(*s);
    return true;
}

bool PostPayload(WindowId id, uint32_t msg, uintptr_t wparam, std::unique_ptr<Payload> payload) {
    State* s = FindState();
    if (!s) return false;  // payload freed on return
    std::unique_lock lock(s->mutex);
    if (!s->ready.load() || !LiveSlotLocked(*s, id)) {
        lock.unlock();
        return false;  // payload freed here, with the mutex unlocked
    }
    s->queue.push_back(Entry{id, msg, wparam, 0, std::move(payload), nullptr});
    SetPostReadyLocked(*s);
    return true;
}

intptr_t Send(WindowId id, uint32_t msg, uintptr_t wparam, intptr_t lparam, bool* delivered) {
    if (delivered) *delivered = false;
    State* s = FindState();
    if (!s) return 0;
    if (OnGuiThread(*s)) {
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(s->mutex);
            if (Slot* slot = LiveSlotLocked(*s, id)) handler = slot->handler;
        }
        if (!handler) return 0;
        const intptr_t result = CallHandler(*handler, msg, wparam, lparam);
        if (delivered) *delivered = true;
        return result;
    }
    auto record = std::make_shared<SendRecord>();
    std::unique_lock lock(s->mutex);
    if (!s->ready.load() || !LiveSlotLocked(*s, id)) return 0;
    s->queue.push_back(Entry{id, msg, wparam, lparam, nullptr, record});
    SetPostReadyLocked(*s);
    record->done_cv.wait(lock, [&] { return record->done; });
    if (delivered) *delivered = record->delivered;
    return record->result;
}

bool SetTimer(WindowId id, uintptr_t timer_id, uint32_t period_ms) {
    State* s = GuiState("SetTimer");
    if (!s) return false;
    if (period_ms < kMinTimerMs) period_ms = kMinTimerMs;
    if (period_ms > kMaxTimerMs) period_ms = kMaxTimerMs;
    GSource* source = g_source_new(&g_timer_funcs, sizeof(TimerSource));
    auto* timer = reinterpret_cast<TimerSource*>(source);
    timer->window = id.value();
    timer->timer_id = timer_id;
    timer->period_us = static_cast<gint64>(period_ms) * 1000;
    g_source_set_name(source, "loop timer");
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_ready_time(source, g_get_monotonic_time() + timer->period_us);
    Released released;  // the replaced timer, stopped after the lock below
    std::lock_guard lock(s->mutex);
    Slot* slot = LiveSlotLocked(*s, id);
    if (!slot) {
        released.timers.push_back(source);
        return false;
    }
    GSource*& entry = slot->timers[timer_id];
    if (entry) released.timers.push_back(entry);
    entry = source;
    g_source_attach(source, g_main_context_default());
    return true;
}

bool KillTimer(WindowId id, uintptr_t timer_id) {
    State* s = GuiState("KillTimer");
    if (!s) return false;
    Released released;
    std::lock_guard lock(s->mutex);
    Slot* slot = LiveSlotLocked(*s, id);
    if (!slot) return false;
    auto it = slot->timers.find(timer_id);
    if (it == slot->timers.end()) return false;
    released.timers.push_back(it->second);
    slot->timers.erase(it);
    return true;
}

int Run() {
    State* s = GuiState("Run");
    if (!s) return -1;
    const bool outermost = s->depth == 0;
    RunLoop(*s, [] { return false; });
    if (!s->quit_pending.load()) return 0;  // ended by Shutdown
    const int code = s->quit_code.load();
    if (outermost) s->quit_pending.store(false);
    return code;
}

void Quit(int code) {
    State* s = FindState();
    if (!s || !s->ready.load()) return;
    s->quit_code.store(code);
    s->quit_pending.store(true);
    WakeLoops(*s);
}

bool RunModal(const std::function<bool()>& done) {
    State* s = GuiState("RunModal");
    if (!s) return false;
    if (!done) {
        g_critical("loop: RunModal needs an end condition");
        return false;
    }
    return RunLoop(*s, [&] { return done(); });
}

bool ModalLoop::Run() {
    State* s = GuiState("ModalLoop::Run");
    if (!s) return false;
    return RunLoop(*s, [this] { return ended_.load(); });
}

void ModalLoop::End() {
    ended_.store(true);
    if (State* s = FindState()) WakeLoops(*s);
}

bool Pump() {
    if (!GuiState("Pump")) return false;
    bool any = false;
    while (g_main_context_iteration(g_main_context_default(), FALSE)) any = true;
    return any;
}

namespace internal {

size_t QueuedMessages() {
    State* s = FindState();
    if (!s) return 0;
    std::lock_guard lock(s->mutex);
    return s->queue.size();
}

}  // namespace internal
}  // namespace loop
