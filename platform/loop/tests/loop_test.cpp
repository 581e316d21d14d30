/*
 * Exercises the loop layer through its public calls, with the test's own thread as the GUI thread.
 * The fixture calls Init before each test and drains the queue afterwards, so tests share a
 * process-wide loop but no leftover messages. Other threads post, send or quit while RunUntil, Run
 * or Pump dispatches on the GUI thread, and handlers record what they saw in locals that the test
 * checks later. Those locals must outlive the windows whose handlers refer to them. RunUntil,
 * OnWorker and WaitQueued limit their waits to about ten seconds.
 */
#include "platform/loop/loop.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/internal.h"
#include "platform/loop/tests/copy_module.h"

namespace {

using namespace std::chrono_literals;

// These equal loop_copy's kRecord, kText and kAddOne, for example kMsgA and kRecord are both
// 0x0401. That is no clash, since a message number means only what the receiving window's handler
// makes of it.
constexpr uint32_t kMsgA = loop::kUserMessage + 1;
constexpr uint32_t kMsgB = loop::kUserMessage + 2;
constexpr uint32_t kMsgC = loop::kUserMessage + 3;

// Hang guard: a window whose 10-second timer calls on_expiry once, so a fault fails a test
// instead of hanging it.
class Guard {
public:
    explicit Guard(std::function<void()> on_expiry = {})
        : window_([this, on_expiry = std::move(on_expiry)](uint32_t msg, uintptr_t, intptr_t) {
              // The timer keeps repeating, so the flag is what limits on_expiry to one call.
              if (msg == loop::kTimerMessage && !expired_) {
                  expired_ = true;
                  if (on_expiry) on_expiry();
              }
              return intptr_t{0};
          }) {
        loop::SetTimer(window_.id(), 1, 10000);
    }
    bool expired() const { return expired_; }

private:
    // Declared before window_, so the window is destroyed first and its handler cannot touch a
    // dead flag.
    bool expired_ = false;
    loop::MessageWindow window_;
};

// Runs a nested loop until done() holds or the guard expires; answers done().
bool RunUntil(const std::function<bool()>& done) {
    Guard guard;
    // The guard's tick is itself a dispatched event, so the predicate is checked again after it
    // even when nothing else arrives.
    loop::RunModal([&] { return guard.expired() || done(); });
    // RunModal answers true on expiry too, and false at a quit, so its result would not tell
    // whether the condition was met. Asking done() once more does, which means done() must be
    // repeatable without side effects.
    return done();
}

// Runs work on another thread while the GUI thread keeps dispatching, until the work is done.
void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    // Exists only to be posted to: a change to an atomic does not wake a loop, a dispatched
    // message does.
    loop::MessageWindow wake([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    std::thread worker([&] {
        work();
        // Set before the post, so that the check after the wake message is sure to see it. In the
        // other order the loop could check too early and then sleep until the guard expires.
        finished = true;
        loop::Post(wake.id(), kMsgA, 0, 0);
    });
    // A blocked thread can be neither joined nor abandoned: join would hang, and destroying a
    // joinable std::thread terminates without a message. Hence the explicit message and abort.
    if (!RunUntil([&] { return finished.load(); })) {
        std::fprintf(stderr, "a worker thread is still blocked after 10 s\n");
        std::abort();
    }
    // The loop may see the flag before the worker has made its post. Joining here keeps wake and
    // the captured locals alive until the worker is done with them, and makes its results visible
    // to the caller.
    worker.join();
}

// Waits without dispatching until n messages are queued (at most 10 s).
bool WaitQueued(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls rather than runs a loop, because a loop would deliver the very messages the test wants
    // to find still queued.
    while (loop::internal::QueuedMessages() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A payload that counts live instances and holds heap memory; its destructor can post a
// message of its own.
struct Tracked : loop::Payload {
    Tracked(std::atomic<int>* live, std::string text, loop::WindowId notify = {})
        : live(live), text(std::move(text)), notify(notify) {
        ++*live;
    }
    ~Tracked() override {
        // Counted down before the post, so live is already correct when the notified handler runs.
        --*live;
        // This post would deadlock if the loop freed payloads while holding a lock that Post
        // needs. With the default notify id nothing is posted.
        if (notify.valid()) loop::Post(notify, kMsgC, 0, 0);
    }
    std::atomic<int>* live;
    std::string text;
    loop::WindowId notify;
};

class LoopTest : public ::testing::Test {
protected:
    // Answers true again when an earlier test left the loop initialised, and starts it anew after
    // a test that shut it down.
    void SetUp() override { ASSERT_TRUE(loop::Init()); }
    void TearDown() override {
        // Delivers what the test left behind, so that the next one starts with an empty queue.
        // Skipped after a test that ended with Shutdown, where there is no GUI thread to pump on.
        if (loop::IsGuiThread()) loop::Pump();
    }
};

TEST_F(LoopTest, PostsFromSeveralThreadsArriveInPostOrderOnTheGuiThread) {
    struct Received {
        int window;
        uintptr_t value;
    };
    std::vector<Received> log;
    bool off_thread = false;
    const auto gui = std::this_thread::get_id();
    auto handler_for = [&](int window) {
        // The window number is captured by value because the parameter is gone once handler_for
        // returns; the log and the flag are shared by reference.
        return [&, window](uint32_t msg, uintptr_t wparam, intptr_t) -> intptr_t {
            if (!loop::IsGuiThread() || std::this_thread::get_id() != gui) off_thread = true;
            if (msg == kMsgA) log.push_back({window, wparam});
            return 0;
        };
    };
    loop::MessageWindow a(handler_for(0));
    loop::MessageWindow b(handler_for(1));

    // Each thread posts to a and b in turn; a thread's messages must come out in its order
    // across both windows.
    constexpr int kThreads = 4;
    // Must stay below 65536, as the message index travels in the low 16 bits of wParam.
    constexpr int kPerThread = 400;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const loop::WindowId to = (i % 2 == 0) ? a.id() : b.id();
                // Thread 2's message 5 carries (2 << 16) | 5 = 131077 and goes to b, as 5 is odd.
                // The check below splits it back into 2 and 5.
                if (!loop::Post(to, kMsgA, (static_cast<uintptr_t>(t) << 16) | i, 0)) ++refused;
            }
        });
    }
    // Joining blocks the GUI thread without dispatching, which works because Post does not wait
    // for delivery. All 1600 messages are queued before the first is handled.
    for (auto& th : threads) th.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return log.size() == kThreads * kPerThread; }));
    EXPECT_FALSE(off_thread);

    // The next index expected from each thread. Threads may interleave freely, but within one
    // thread a gap, a repeat or a swap between the two windows breaks the count.
    std::vector<int> next(kThreads, 0);
    for (const Received& r : log) {
        const int t = static_cast<int>(r.value >> 16);
        const int i = static_cast<int>(r.value & 0xFFFF);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ASSERT_EQ(r.window, i % 2) << "thread " << t << " message " << i;
        ++next[t];
    }
}

TEST_F(LoopTest, DroppedAndDeliveredPayloadsAreFreed) {
    std::atomic<int> live{0};
    int echoes = 0;
    // Counts the posts made by payload destructors; it outlives the target windows, so those posts
    // have a live window to go to.
    loop::MessageWindow echo([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == kMsgC) ++echoes;
        return 0;
    });
    std::vector<std::string> seen;
    std::unique_ptr<loop::MessageWindow> target;
    auto make_target = [&] {
        target = std::make_unique<loop::MessageWindow>(
            [&](uint32_t msg, uintptr_t, intptr_t lparam) -> intptr_t {
                // Destroys the window whose handler is running. The code after it still uses the
                // captures, which holds because the loop keeps a running handler alive.
                if (msg == kMsgA) target.reset();  // dies on this message
                if (msg == kMsgB) {
                    auto* p = loop::PayloadCast<Tracked>(lparam);
                    seen.push_back(p ? p->text : "(no payload)");
                }
                return 0;
            });
    };
    auto payload = [&] {
        return std::make_unique<Tracked>(&live, std::string(100, 'x'), echo.id());
    };

    {
        SCOPED_TRACE("posted after the window was destroyed");
        make_target();
        const loop::WindowId id = target->id();
        target.reset();
        EXPECT_FALSE(loop::PostPayload(id, kMsgB, 0, payload()));
        EXPECT_EQ(live.load(), 0);
        // The same refusal from another thread, where the payload must likewise be freed before
        // the call returns.
        std::thread([&] { EXPECT_FALSE(loop::PostPayload(id, kMsgB, 0, payload())); }).join();
        EXPECT_EQ(live.load(), 0);
    }
    {
        SCOPED_TRACE("queued, then the window was destroyed");
        make_target();
        EXPECT_TRUE(loop::PostPayload(target->id(), kMsgB, 0, payload()));
        EXPECT_EQ(live.load(), 1);
        // The count is checked without a Pump in between: destroying the window frees the queued
        // payload at once, not when its turn in the queue comes.
        target.reset();
        EXPECT_EQ(live.load(), 0);
    }
    {
        SCOPED_TRACE("queued behind a message on which the window destroys itself");
        make_target();
        EXPECT_TRUE(loop::Post(target->id(), kMsgA, 0, 0));
        EXPECT_TRUE(loop::PostPayload(target->id(), kMsgB, 0, payload()));
        // The first message destroys the window, so the second, already queued behind it, must be
        // dropped within the same Pump.
        loop::Pump();
        EXPECT_EQ(target, nullptr);
        EXPECT_EQ(live.load(), 0);
    }
    EXPECT_TRUE(seen.empty());
    {
        SCOPED_TRACE("delivered");
        make_target();
        std::thread([&] {
            // No notify id here, so this payload adds nothing to the echo count.
            EXPECT_TRUE(loop::PostPayload(target->id(), kMsgB, 0,
                                          std::make_unique<Tracked>(&live, "delivered text")));
        }).join();
        loop::Pump();
        EXPECT_EQ(seen, std::vector<std::string>{"delivered text"});
        EXPECT_EQ(live.load(), 0);
    }
    // Delivers the destructors' posts: two from the refused posts, one from the window destroyed
    // with a message queued, one from the window that destroyed itself, which makes 4.
    loop::Pump();
    // Every dropped payload's destructor could post (the loop was not locked while it ran).
    EXPECT_EQ(echoes, 4);
}

TEST_F(LoopTest, ANewWindowInARecycledSlotNeverGetsTheOldWindowsMessages) {
    int old_got = 0;
    std::vector<uint32_t> new_got;
    // A handler that must never run: its only message is still queued when the window is
    // destroyed.
    auto old_window = std::make_unique<loop::MessageWindow>([&](uint32_t, uintptr_t, intptr_t) {
        ++old_got;
        return intptr_t{0};
    });
    const loop::WindowId old_id = old_window->id();
    EXPECT_TRUE(loop::Post(old_id, kMsgA, 0, 0));  // still queued when the window goes
    old_window.reset();

    loop::MessageWindow fresh([&](uint32_t msg, uintptr_t, intptr_t) {
        new_got.push_back(msg);
        return intptr_t{7};
    });
    // The test proves nothing unless the slot really is reused, so this is asserted. Only the
    // generation then tells the two ids apart.
    ASSERT_EQ(fresh.id().slot(), old_id.slot());
    EXPECT_NE(fresh.id(), old_id);
    EXPECT_FALSE(loop::IsWindow(old_id));
    EXPECT_TRUE(loop::IsWindow(fresh.id()));

    // A worker's late completion for the old window.
    std::atomic<int> live{0};
    OnWorker([&] {
        EXPECT_FALSE(loop::Post(old_id, kMsgB, 0, 0));
        EXPECT_FALSE(loop::PostPayload(old_id, kMsgB, 0, std::make_unique<Tracked>(&live, "t")));
        // Starts as true, so that false afterwards shows Send wrote the answer.
        bool delivered = true;
        EXPECT_EQ(loop::Send(old_id, kMsgB, 0, 0, &delivered), 0);
        EXPECT_FALSE(delivered);
    });
    // On the GUI thread Send calls the handler directly, a separate path that must check the
    // generation as well.
    EXPECT_EQ(loop::Send(old_id, kMsgB, 0, 0), 0);
    EXPECT_EQ(live.load(), 0);
    loop::Pump();
    EXPECT_EQ(old_got, 0);
    EXPECT_TRUE(new_got.empty());

    EXPECT_TRUE(loop::Post(fresh.id(), kMsgC, 0, 0));
    loop::Pump();
    EXPECT_EQ(new_got, std::vector<uint32_t>{kMsgC});
}

TEST_F(LoopTest, SendAnswersTheHandlersResult) {
    std::vector<uint32_t> order;
    bool off_thread = false;
    std::unique_ptr<loop::MessageWindow> window;
    window = std::make_unique<loop::MessageWindow>(
        [&](uint32_t msg, uintptr_t wparam, intptr_t lparam) -> intptr_t {
            if (!loop::IsGuiThread()) off_thread = true;
            order.push_back(msg);
            if (msg == kMsgC) window.reset();  // answers after destroying itself
            // With wParam i and lParam -10i this gives 3i - 10i = -7i, so the sends 1 to 5 answer
            // -7 to -35. Distinct results would reveal an answer handed to the wrong send.
            return static_cast<intptr_t>(wparam) * 3 + lparam;
        });
    const loop::WindowId id = window->id();

    // From a worker: posted behind earlier messages, answered with the handler's value.
    std::vector<intptr_t> results;
    // The GUI thread has to keep dispatching while the worker sends, or each Send would wait
    // forever; OnWorker sees to that.
    OnWorker([&] {
        loop::Post(id, kMsgA, 0, 0);
        for (int i = 1; i <= 5; ++i) {
            bool delivered = false;
            results.push_back(loop::Send(id, kMsgB, i, -i * 10, &delivered));
            EXPECT_TRUE(delivered);
        }
    });
    EXPECT_EQ(results, (std::vector<intptr_t>{-7, -14, -21, -28, -35}));
    EXPECT_EQ(order, (std::vector<uint32_t>{kMsgA, kMsgB, kMsgB, kMsgB, kMsgB, kMsgB}));
    EXPECT_FALSE(off_thread);
    loop::Pump();

    // On the GUI thread: the handler is called at once, ahead of queued posts.
    order.clear();
    EXPECT_TRUE(loop::Post(id, kMsgA, 0, 0));
    bool delivered = false;
    // 4 * 3 + 1 = 13. The order list then holds kMsgB alone, as the earlier post is still queued.
    EXPECT_EQ(loop::Send(id, kMsgB, 4, 1, &delivered), 13);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(order, std::vector<uint32_t>{kMsgB});
    // 2 * 3 + 0 = 6, computed after the handler has destroyed its own window: the result still
    // reaches the sender and the message counts as delivered.
    EXPECT_EQ(loop::Send(id, kMsgC, 2, 0, &delivered), 6);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(loop::Send(id, kMsgB, 1, 0, &delivered), 0);
    EXPECT_FALSE(delivered);
}

TEST_F(LoopTest, SendReturnsWhenTheWindowDiesWhileTheSenderWaits) {
    enum class Ending { kDestroyed, kDestroyedByAnEarlierMessage, kShutDown };
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {
        {"window destroyed", Ending::kDestroyed},
        {"window destroyed by the handler of an earlier message",
         Ending::kDestroyedByAnEarlierMessage},
        {"loop shut down", Ending::kShutDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a running loop, whatever the one before it did.
        ASSERT_TRUE(loop::Init());
        int handled = 0;
        std::unique_ptr<loop::MessageWindow> window;
        window = std::make_unique<loop::MessageWindow>([&](uint32_t msg, uintptr_t, intptr_t) {
            // Runs only in the second case. The call goes on to count itself, so handled is 1
            // there and 0 in the others.
            if (msg == kMsgA) window.reset();
            ++handled;
            return intptr_t{99};
        });
        const loop::WindowId id = window->id();
        const bool earlier = c.ending == Ending::kDestroyedByAnEarlierMessage;

        // A future can be waited on with a time limit, which std::thread::join cannot.
        std::promise<std::pair<intptr_t, bool>> answer;
        auto answered = answer.get_future();
        std::thread worker([&] {
            if (earlier) loop::Post(id, kMsgA, 0, 0);
            bool delivered = true;
            const intptr_t result = loop::Send(id, kMsgB, 0, 0, &delivered);
            answer.set_value({result, delivered});
        });
        // Makes sure the send is waiting in the queue before the window goes. Otherwise Send might
        // find a dead window and return at once, and the wait would go untested. In the second
        // case the post and the send make 2.
        ASSERT_TRUE(WaitQueued(earlier ? 2 : 1));
        switch (c.ending) {
            case Ending::kDestroyed:
                window.reset();
                break;
            case Ending::kDestroyedByAnEarlierMessage:
                loop::Pump();
                break;
            case Ending::kShutDown:
                loop::Shutdown();
                EXPECT_FALSE(loop::IsGuiThread());
                EXPECT_FALSE(loop::IsWindow(id));
                break;
        }
        if (answered.wait_for(10s) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the sender still waits after 10 s\n", c.name);
            std::abort();
        }
        worker.join();
        // The handler would have answered 99, so 0 with delivered false shows the sender was
        // released without a call.
        EXPECT_EQ(answered.get(), std::make_pair(intptr_t{0}, false));
        EXPECT_EQ(handled, earlier ? 1 : 0);
    }
    // After a shut-down nothing can be posted or sent until Init.
    std::thread([] {
        // The last case left the loop shut down. The id is made by hand and not empty (its value
        // is 1 << 32), so it is not refused merely for being the empty id.
        EXPECT_FALSE(loop::Post(loop::WindowId(0, 1), kMsgA, 0, 0));
        EXPECT_EQ(loop::Send(loop::WindowId(0, 1), kMsgA, 0, 0), 0);
    }).join();
}

TEST_F(LoopTest, TimersRepeatUntilReplacedKilledOrTheirWindowDies) {
    std::map<uintptr_t, int> ticks;
    bool bad_message = false;
    auto handler = [&](uint32_t msg, uintptr_t wparam, intptr_t lparam) -> intptr_t {
        if (msg != loop::kTimerMessage || lparam != 0) bad_message = true;
        ++ticks[wparam];
        return 0;
    };
    auto window = std::make_unique<loop::MessageWindow>(handler);
    const loop::WindowId id = window->id();

    // A reference timer on another window: once it has ticked five times (every 20 ms),
    // a 10 ms timer that were still running would have ticked too.
    int reference = 0;
    loop::MessageWindow clock([&](uint32_t, uintptr_t, intptr_t) {
        ++reference;
        return intptr_t{0};
    });
    auto expect_silent = [&](const char* what) {
        SCOPED_TRACE(what);
        ticks.clear();
        reference = 0;
        // Restarting the clock gives a full new measure: five ticks of 20 ms take about 100 ms,
        // enough for some ten ticks of a 10 ms timer.
        ASSERT_TRUE(loop::SetTimer(clock.id(), 1, 20));
        ASSERT_TRUE(RunUntil([&] { return reference >= 5; }));
        // The map was cleared, so this lookup creates a 0 entry unless timer 7 has ticked.
        EXPECT_EQ(ticks[7], 0);
    };

    ASSERT_TRUE(loop::SetTimer(id, 7, 10));
    EXPECT_TRUE(RunUntil([&] { return ticks[7] >= 3; }));

    ASSERT_TRUE(loop::SetTimer(id, 7, 60000));  // same id: replaces the 10 ms timer
    expect_silent("replaced by a long period");

    ASSERT_TRUE(loop::SetTimer(id, 7, 10));
    ASSERT_TRUE(RunUntil([&] { return ticks[7] >= 1; }));
    EXPECT_TRUE(loop::KillTimer(id, 7));
    // The second kill finds no timer and says so, which shows the first really removed it.
    EXPECT_FALSE(loop::KillTimer(id, 7));
    expect_silent("killed");

    ASSERT_TRUE(loop::SetTimer(id, 7, 10));
    ASSERT_TRUE(RunUntil([&] { return ticks[7] >= 1; }));
    window.reset();
    expect_silent("window destroyed");
    EXPECT_FALSE(loop::SetTimer(id, 7, 10));
    EXPECT_FALSE(loop::KillTimer(id, 7));
    EXPECT_FALSE(bad_message);

    // A one-shot timer that kills itself on its tick, and one whose window dies on its tick.
    int one_shot = 0;
    loop::MessageWindow once([&](uint32_t, uintptr_t timer_id, intptr_t) {
        ++one_shot;
        // Naming the window inside its own initialiser works because the handler first runs on a
        // tick, well after construction.
        loop::KillTimer(once.id(), timer_id);
        return intptr_t{0};
    });
    int last_words = 0;
    std::unique_ptr<loop::MessageWindow> doomed;
    doomed = std::make_unique<loop::MessageWindow>([&](uint32_t, uintptr_t, intptr_t) {
        doomed.reset();
        // Counted after the window has gone: 1 means the running call was finished and no later
        // tick came.
        ++last_words;
        return intptr_t{0};
    });
    ASSERT_TRUE(loop::SetTimer(once.id(), 100, 10));
    ASSERT_TRUE(loop::SetTimer(doomed->id(), 100, 10));
    reference = 0;
    ASSERT_TRUE(loop::SetTimer(clock.id(), 1, 20));
    ASSERT_TRUE(RunUntil([&] { return reference >= 5; }));
    EXPECT_EQ(one_shot, 1);
    EXPECT_EQ(last_words, 1);
    EXPECT_EQ(doomed, nullptr);
}

TEST_F(LoopTest, NestedModalLoopsKeepDeliveringPostsAndTimersAndEnd) {
    std::vector<std::string> log;
    int posts = 0;
    int ticks = 0;
    loop::ModalLoop modal;
    // On expiry it ends the modal loop as well, which no predicate watches; otherwise a fault
    // would leave modal.Run() waiting.
    Guard guard([&] { modal.End(); });
    std::thread worker;
    std::unique_ptr<loop::MessageWindow> window;
    // Called from both the post and the timer branch, because the third post and the second tick
    // can come in either order and whichever is last has to end the loop.
    auto maybe_end = [&] {
        if (posts == 3 && ticks >= 2) modal.End();
    };
    // Timer 6 runs a predicate loop inside its own handler, in which timer 6 ticks again.
    bool in_timer_loop = false;
    int timer_loop_ticks = 0;
    bool timer_loop_result = false;
    bool timer_loop_done = false;
    window = std::make_unique<loop::MessageWindow>([&](uint32_t msg, uintptr_t wparam, intptr_t) {
        if (msg == kMsgA) {
            log.push_back("start");
            // Nothing but the two messages queued behind this one can end this loop.
            const bool got =
                loop::RunModal([&] { return guard.expired() || posts >= 2; }) && posts >= 2;
            log.push_back(got ? "queued" : "stuck");
            loop::SetTimer(window->id(), 5, 10);
            worker = std::thread([&] { loop::Post(window->id(), kMsgB, 3, 0); });
            log.push_back(modal.Run() ? "ended" : "quit");
            loop::KillTimer(window->id(), 5);
        } else if (msg == kMsgB) {
            log.push_back("p" + std::to_string(wparam));
            ++posts;
            maybe_end();
        } else if (msg == loop::kTimerMessage && wparam == 5) {
            ++ticks;
            maybe_end();
        } else if (msg == loop::kTimerMessage && wparam == 6) {
            // Stays set after the first tick, so each later tick is counted. The exact count of 2
            // below therefore also shows that the loop stopped right at its condition and that
            // KillTimer let no further tick through.
            if (in_timer_loop) {
                ++timer_loop_ticks;
            } else {
                in_timer_loop = true;
                timer_loop_result =
                    loop::RunModal([&] { return guard.expired() || timer_loop_ticks >= 2; });
                loop::KillTimer(window->id(), 6);
                timer_loop_done = true;
            }
        }
        return intptr_t{0};
    });
    // p1 and p2 wait in the queue behind the message whose handler runs the nested loop.
    loop::Post(window->id(), kMsgA, 0, 0);
    loop::Post(window->id(), kMsgB, 1, 0);
    loop::Post(window->id(), kMsgB, 2, 0);
    ASSERT_TRUE(
        RunUntil([&] { return !log.empty() && (log.back() == "ended" || log.back() == "quit"); }));
    worker.join();
    EXPECT_FALSE(guard.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"start", "p1", "p2", "queued", "p3", "ended"}));
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(modal.ended());
    EXPECT_TRUE(modal.Run());  // an ended loop answers at once

    ASSERT_TRUE(loop::SetTimer(window->id(), 6, 10));
    ASSERT_TRUE(RunUntil([&] { return timer_loop_done; }));
    EXPECT_TRUE(timer_loop_result);
    EXPECT_FALSE(guard.expired());
    EXPECT_EQ(timer_loop_ticks, 2);
}

TEST_F(LoopTest, QuitEndsTheNestedLoopsAndThenRun) {
    std::vector<std::string> log;
    // A quit is the one thing that ends Run and the endless nested loops alike, so a fault shows
    // as the answer -1 instead of a hang.
    Guard guard([] { loop::Quit(-1); });
    std::unique_ptr<loop::MessageWindow> window;
    window = std::make_unique<loop::MessageWindow>([&](uint32_t msg, uintptr_t wparam, intptr_t) {
        switch (msg) {
            case kMsgA:  // outer nested loop, ended only by the quit
                log.push_back("enter 1");
                loop::Post(window->id(), kMsgB, 0, 0);
                log.push_back(loop::RunModal([] { return false; }) ? "1 ended" : "1 quit");
                break;
            case kMsgB: {  // inner nested loop, ended only by the quit
                log.push_back("enter 2");
                // The timer fires inside the innermost loop, so the quit is asked for with Run,
                // RunModal and ModalLoop::Run all on the stack. They unwind in that order
                // reversed: "2 quit", "1 quit", then Run answers 42.
                loop::SetTimer(window->id(), 9, 10);
                loop::ModalLoop inner;
                log.push_back(inner.Run() ? "2 ended" : "2 quit");
                break;
            }
            case kMsgC:
                loop::Quit(static_cast<int>(wparam));
                break;
            case loop::kTimerMessage:
                loop::KillTimer(window->id(), 9);
                log.push_back("quit");
                loop::Quit(42);
                break;
        }
        return intptr_t{0};
    });

    loop::Post(window->id(), kMsgA, 0, 0);
    EXPECT_EQ(loop::Run(), 42);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 1", "enter 2", "quit", "2 quit", "1 quit"}));

    // The quit was taken: Run runs again until the next one.
    loop::Post(window->id(), kMsgC, 7, 0);
    EXPECT_EQ(loop::Run(), 7);

    // From a worker thread.
    std::thread worker([] { loop::Quit(5); });
    EXPECT_EQ(loop::Run(), 5);
    worker.join();

    // Asked for before any loop runs: nested loops end at once and leave it to Run.
    loop::Quit(3);
    // Neither nested loop may use up the request: had either taken it, the Run below would have
    // nothing to end it until the guard's quit.
    EXPECT_FALSE(loop::RunModal([] { return false; }));
    loop::ModalLoop modal;
    EXPECT_FALSE(modal.Run());
    EXPECT_EQ(loop::Run(), 3);
    EXPECT_FALSE(guard.expired());
}

TEST_F(LoopTest, AWindowCanDestroyItselfInItsHandler) {
    auto state = std::make_shared<std::string>("alive");
    std::vector<std::string> seen;
    std::unique_ptr<loop::MessageWindow> window;
    window = std::make_unique<loop::MessageWindow>(
        [&, state](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
            window.reset();
            // The handler's own captures stay valid until it returns.
            state->append(" after destroy");
            seen.push_back(*state + " " + std::to_string(msg));
            return 1;
        });
    const std::weak_ptr<std::string> watch = state;
    // Leaves the handler as the sole owner, so the weak pointer expires exactly when the handler
    // is released.
    state.reset();
    const loop::WindowId id = window->id();
    loop::Post(id, kMsgA, 0, 0);
    loop::Post(id, kMsgB, 0, 0);  // dropped: the window is gone by then
    loop::Pump();
    EXPECT_EQ(seen, std::vector<std::string>{"alive after destroy " + std::to_string(kMsgA)});
    EXPECT_TRUE(watch.expired());  // the handler was released after its last call
    EXPECT_EQ(loop::internal::QueuedMessages(), 0u);
}

TEST_F(LoopTest, OnlyTheGuiThreadMayRunLoopsAndOwnWindows) {
    loop::MessageWindow gui_window([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    std::thread([&] {
        EXPECT_FALSE(loop::Init());
        EXPECT_FALSE(loop::IsGuiThread());
        // Construction does not fail loudly on the wrong thread; the object just carries the empty
        // id.
        loop::MessageWindow w([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
        EXPECT_FALSE(w.id().valid());
        EXPECT_FALSE(w.IsAlive());
        // The id names a live window here, so the refusal can only come from the calling thread.
        EXPECT_FALSE(loop::SetTimer(gui_window.id(), 1, 10));
        EXPECT_EQ(loop::Run(), -1);
        // The predicate holds at once, so true would mean the thread check was missing.
        EXPECT_FALSE(loop::RunModal([] { return true; }));
        EXPECT_FALSE(loop::Pump());
    }).join();
    EXPECT_TRUE(loop::IsGuiThread());
    EXPECT_TRUE(gui_window.IsAlive());
}

TEST_F(LoopTest, EveryCopyOfTheLibrarySharesOneLoop) {
    void* module = dlopen(VLN_LOOP_COPY_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto create = reinterpret_cast<loop_copy::CreateWindowFn>(dlsym(module, "copy_create_window"));
    auto destroy =
        reinterpret_cast<loop_copy::DestroyWindowFn>(dlsym(module, "copy_destroy_window"));
    auto post = reinterpret_cast<loop_copy::PostFn>(dlsym(module, "copy_post"));
    auto run_modal =
        reinterpret_cast<loop_copy::RunModalForeverFn>(dlsym(module, "copy_run_modal_forever"));
    auto is_gui = reinterpret_cast<loop_copy::IsGuiThreadFn>(dlsym(module, "copy_is_gui_thread"));
    ASSERT_TRUE(create && destroy && post && run_modal && is_gui);

    // Report is a plain function pointer, so the lambda passed to create cannot capture. A static
    // needs no capture and leads it to the local vector.
    static std::vector<uintptr_t>* log = nullptr;
    std::vector<uintptr_t> received;
    log = &received;
    // Init was called through this copy only, so true here shows the module's copy found the same
    // state.
    EXPECT_TRUE(is_gui());
    const loop::WindowId theirs =
        loop::WindowId::FromValue(create([](uintptr_t value) { log->push_back(value); }));
    loop::MessageWindow ours([&](uint32_t msg, uintptr_t wparam, intptr_t) {
        if (msg == kMsgA) received.push_back(wparam);
        if (msg == kMsgC) loop::Quit(9);
        return intptr_t{0};
    });
    ASSERT_TRUE(loop::IsWindow(theirs));
    // Two registries would each give out their own slots and could repeat one; in a shared one,
    // two live windows must differ.
    EXPECT_NE(theirs.slot(), ours.id().slot());

    // One queue: posts through either copy, to windows of either copy, keep their order.
    EXPECT_TRUE(loop::Post(theirs, loop_copy::kRecord, 1, 0));
    EXPECT_TRUE(post(ours.id().value(), kMsgA, 2));
    EXPECT_TRUE(post(theirs.value(), loop_copy::kRecord, 3));
    EXPECT_TRUE(loop::Post(ours.id(), kMsgA, 4, 0));
    // The module's PayloadCast has to recognise a Text built on this side, and the loop frees it
    // after the module's handler returns. "twelve chars" has 12 characters, the last value
    // reported.
    EXPECT_TRUE(loop::PostPayload(theirs, loop_copy::kText, 0,
                                  std::make_unique<loop_copy::Text>("twelve chars")));
    loop::Pump();
    EXPECT_EQ(received, (std::vector<uintptr_t>{1, 2, 3, 4, 12}));

    intptr_t answer = 0;
    OnWorker([&] { answer = loop::Send(theirs, loop_copy::kAddOne, 41, 0); });
    EXPECT_EQ(answer, 42);

    // A quit through this copy ends a nested loop of the other copy, then Run here.
    loop::Post(ours.id(), kMsgC, 0, 0);
    // The module's loop dispatches this copy's post, whose handler asks for the quit. The loop
    // answers false and leaves the request pending, so the Run below answers 9 at once.
    EXPECT_FALSE(run_modal());
    EXPECT_EQ(loop::Run(), 9);

    // Has to come before dlclose, as the window's handler is code inside the module. The two
    // checks after it show this copy sees the window gone.
    destroy();
    EXPECT_FALSE(loop::IsWindow(theirs));
    EXPECT_FALSE(loop::Post(theirs, loop_copy::kRecord, 5, 0));
    log = nullptr;
    dlclose(module);
}

}  // namespace
