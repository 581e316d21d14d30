/*
 * Runs a real CRequestDataThread against a fake transport, a fake picture builder and a callback
 * that records each result as a line of text. Requests are posted from the test thread, which
 * plays the GUI thread, and are served on the worker. Results come back through a second queue and
 * reach the callback when that queue is drained, by the hidden window's timer, by a wake-up
 * message or by a direct DrainResults. Tests therefore wait for lines and not for calls to return,
 * and they use Lock, Hold or a virtual clock where the timing itself matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMap/logos/tests/logo_samples.h"
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "tools/mapgen/MapAnswers.h"
#include "Programs/Applications/VLNMap/scalemask/tests/mask_samples.h"
#include "platform/testing/scratch_env.h"

namespace vlnmap {
namespace {

using testing::Bytes;
using testing::FakeBuilder;
using testing::FakeTransport;
using testing::RecordingCallback;

constexpr char kTilePath[] = "/cgi-bin/velora/GetDispPOI101.cgi";
constexpr char kLogoPath[] = "/cgi-bin/velora/GetLogo101.cgi";
constexpr char kMaskPath[] = "/cgi-bin/velora/GetScaleMask101.cgi";
constexpr int32_t kX = kOriginLonUnits + 128 * 300;
constexpr int32_t kY = kOriginLatUnits + 128 * 200;
// Its address serves as the view token; the value is of no interest.
const int kViewA = 1;

// Steps of 32 in dx lead to separate tiles at scale 5.
MapPictureKey Pic(int32_t dx, int32_t scale = 5) { return {kX + dx, kY, scale, 0, 0, 1}; }

// A route layer that counts its draws.
class CountingLayer : public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (com::AnswerInterface<IRouteLayer>(this, riid, ppv)) return S_OK;
        return E_NOINTERFACE;
    }
    HRESULT Draw(HDC, IDispatch*, LayerDrawInfo* info) override {
        // Draw runs on the worker while the test reads both members, hence the atomics. The flag
        // is written before the count, so a reader that sees the new count also sees the flag
        // belonging to it.
        lastFlag.store(info->flag);
        draws.fetch_add(1);
        return S_OK;
    }
    std::atomic<int> draws{0};
    // -1 means that no draw has happened yet.
    std::atomic<int> lastFlag{-1};
};

// thread_ is declared last, so that it goes before the builder and the callback it points to.
// transport_ is a plain pointer to an object that thread_ owns, and it dangles once thread_ is
// reset.
class RequestThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop comes first, because the thread object already has its window and drain timer
        // before Start is called.
        ASSERT_TRUE(loop::Init());
        ASSERT_TRUE(env_.ok());
        transport_ = new FakeTransport;
        // Both answers are set before the worker exists. It loads the logo table by itself after
        // starting, so nearly every test sees a logo table line first.
        transport_->Set(kLogoPath, kGetOk, testing::GoodTable());
        transport_->Set(kTilePath, kGetOk, testing::TileA());
        thread_ = std::make_unique<CRequestDataThread>(
            &callback_, &builder_, std::unique_ptr<IMapTransport>(transport_), settings_);
        thread_->SetStartDelay(std::chrono::milliseconds(0));
        thread_->SetOnLine(true);
        // The folder is set while no worker is running; later on the call is refused unless the
        // worker can be paused.
        ASSERT_EQ(thread_->SetCacheFolder(env_.Path("")), kCacheOk);
    }
    void TearDown() override {
        // The worker has to end before the loop shuts down, since it posts wake-ups to a window of
        // that loop.
        thread_.reset();
        // This switch is static and outlives the fixture, so it is put back for the tests that
        // follow AResultWakesTheGuiThreadWithoutTheTimer.
        CInterThreadCom::SetWakeOnPost(true);
        loop::Shutdown();
    }

    // Serves the loop and drains until pred holds (bounded, so a fault cannot hang the test).
    bool Until(const std::function<bool()>& pred) {
        // 6000 rounds of 5 ms bound the wait at about 30 seconds.
        for (int i = 0; i < 6000; ++i) {
            if (pred()) return true;
            loop::Pump();
            // Draining directly spares most tests from depending on the timer or the wake-up.
            thread_->DrainResults();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The last round may have delivered the awaited line, so the condition is tested once
        // more.
        return pred();
    }
    // This is true at once if an earlier line has the same prefix. For a second result of one
    // kind, wait with Until on the expected count instead.
    bool UntilLine(const std::string& prefix) {
        return Until([&] { return callback_.Count(prefix) > 0; });
    }

    vln::testing::ScratchUserEnv env_{"reqthread"};
    LoaderSettings settings_;
    FakeTransport* transport_ = nullptr;  // owned by the thread
    FakeBuilder builder_;
    RecordingCallback callback_;
    std::unique_ptr<CRequestDataThread> thread_;
};

TEST_F(RequestThreadTest, ResultsArriveOnTheGuiThreadInServingOrder) {
    // Before the logo table has come, symbols 0 to 199 are shown and the rest hidden.
    const SymbolFlags before = thread_->MasterSymbolFlags();
    EXPECT_TRUE(before[0] && before[199]);
    EXPECT_FALSE(before[200] || before[255]);
    ASSERT_EQ(thread_->Lock(true), 1);  // no thread yet
    ASSERT_TRUE(thread_->Start());
    // Pausing the worker lets all five requests gather in the queue, so that priority and not the
    // moment of posting decides their order.
    ASSERT_EQ(thread_->Lock(true), 1);
    // The map priorities become 5 + 4 = 9, 4 and 4, the reload has 2 and the place name 1001. The
    // worker thus serves the reload, Pic(0), Pic(32), Pic(64) and the place name.
    thread_->PostMap(Pic(64), 1, 5, &kViewA);
    thread_->PostLandName(kX * kLonUnit, kY * kLatUnit);
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    thread_->PostMap(Pic(32), 1, 0, &kViewA);
    thread_->PostRequest(std::make_unique<CReqSimple>(kReqReload));
    EXPECT_EQ(thread_->Lock(false), 1);
    // The place name is served last, so once its line is there the others have arrived too.
    ASSERT_TRUE(UntilLine("landname"));
    const std::vector<std::string> expected = {
        "logo table 0",
        "views reset",
        "picture " + RecordingCallback::Key(Pic(0)) + " 0",
        "picture " + RecordingCallback::Key(Pic(32)) + " 0",
        "picture " + RecordingCallback::Key(Pic(64)) + " 0",
        "landname " + std::to_string(kX * kLonUnit) + "," + std::to_string(kY * kLatUnit)};
    EXPECT_EQ(callback_.lines, expected);
    EXPECT_EQ(builder_.LogoGenres(), 2);
    EXPECT_EQ(thread_->MasterSymbolFlags()[0], true);
}

TEST_F(RequestThreadTest, TheHiddenWindowDrainsOnItsTimer) {
    ASSERT_TRUE(thread_->Start());
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    // Only the loop is served here: the window's timer delivers the results.
    for (int i = 0; i < 6000 && callback_.Count("picture") == 0; ++i) {
        loop::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(callback_.Count("picture " + RecordingCallback::Key(Pic(0)) + " 0"), 1u);
    EXPECT_EQ(callback_.lines.front(), "logo table 0");
}

TEST_F(RequestThreadTest, AResultWakesTheGuiThreadWithoutTheTimer) {
    // With the drain timer stopped, only the wake-up of a posted result can deliver it; with
    // the wake-up switched off as well, nothing arrives while the loop is served.
    ASSERT_TRUE(loop::KillTimer(thread_->Window(), kDrainTimerId));
    // Pumps the loop without calling DrainResults, so a picture can arrive only through the
    // window. It returns the count reached, which also lets a caller check that nothing came.
    auto pumpUntilPictures = [&](size_t wanted, int rounds) {
        for (int i = 0; i < rounds && callback_.Count("picture") < wanted; ++i) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return callback_.Count("picture");
    };
    CInterThreadCom::SetWakeOnPost(false);
    ASSERT_TRUE(thread_->Start());
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    // Waits for two results, the logo table and the picture, and leaves the loop alone so that
    // nothing is delivered meanwhile.
    for (int i = 0; i < 6000 && thread_->PendingResults() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 100 rounds give the loop about half a second in which a delivery would have shown.
    EXPECT_EQ(pumpUntilPictures(1, 100), 0u);
    EXPECT_TRUE(callback_.lines.empty());

    CInterThreadCom::SetWakeOnPost(true);
    // The wake-up belongs to posting a result, so a new request is needed; its one wake-up then
    // delivers the two older results as well.
    thread_->PostMap(Pic(32), 1, 0, &kViewA);
    EXPECT_EQ(pumpUntilPictures(2, 6000), 2u);
    // Delivered in the order of posting, the ones queued before the wake-up first.
    ASSERT_EQ(callback_.lines.size(), 3u);
    EXPECT_EQ(callback_.lines[0], "logo table 0");
    EXPECT_EQ(callback_.lines[1], "picture " + RecordingCallback::Key(Pic(0)) + " 0");
    EXPECT_EQ(callback_.lines[2], "picture " + RecordingCallback::Key(Pic(32)) + " 0");
}

// A callback that runs a nested loop (as a message box does) while later results come in.
class NestingCallback : public RecordingCallback {
public:
    // Filled in after construction, because the thread takes the callback as a constructor
    // argument and so has to be created second.
    CRequestDataThread* thread = nullptr;
    bool inside = false;
    bool nestedDelivery = false;
    bool secondDrainRefused = false;
    void OnPictureDone(const MapPictureKey& k, int32_t s) override {
        // Recorded before anything else, so that a delivery arriving while the first callback is
        // still running is caught.
        nestedDelivery = nestedDelivery || inside;
        RecordingCallback::OnPictureDone(k, s);
        if (lines.size() != 2) return;  // the first picture, after the logo table
        inside = true;
        // DrainResults returns false when a drain is already under way, as it is here, further up
        // the call stack.
        secondDrainRefused = !thread->DrainResults();
        thread->PostMap(Pic(32), 1, 0, &kViewA);
        // Serve the loop (timer ticks included) until the second result is queued.
        for (int i = 0; i < 6000 && thread->PendingResults() == 0; ++i) {
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A timer tick or two more.
        for (int i = 0; i < 150; ++i) {
            // 150 rounds last about 750 ms, with the second result already queued: time for timer
            // ticks to try a drain of their own.
            loop::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        inside = false;
    }
};

TEST_F(RequestThreadTest, ATimerTickDuringACallbackStartsNoSecondDrain) {
    NestingCallback nesting;
    // The fixture's thread was built with another callback. Destroying it frees its transport too,
    // so a new transport is made and given the same answers.
    thread_.reset();
    transport_ = new FakeTransport;
    transport_->Set(kLogoPath, kGetOk, testing::GoodTable());
    transport_->Set(kTilePath, kGetOk, testing::TileA());
    thread_ = std::make_unique<CRequestDataThread>(
        &nesting, &builder_, std::unique_ptr<IMapTransport>(transport_), settings_);
    nesting.thread = thread_.get();
    thread_->SetStartDelay(std::chrono::milliseconds(0));
    thread_->SetOnLine(true);
    ASSERT_TRUE(thread_->Start());
    // The callback recognises the first picture by a line count of 2, so the logo table must have
    // been delivered before the picture is posted.
    ASSERT_TRUE(Until([&] { return nesting.Count("logo table") == 1; }));
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    // The second picture can come only after the first callback has returned and the drain goes on
    // or a new one starts.
    ASSERT_TRUE(Until([&] { return nesting.Count("picture") == 2; }));
    EXPECT_TRUE(nesting.secondDrainRefused);
    EXPECT_FALSE(nesting.nestedDelivery);
}

TEST_F(RequestThreadTest, PictureStatuses) {
    // When a picture is built, the build answer decides the status: done gives 0, provisional 2,
    // failed -7, and an unknown answer keeps the load's own 1. A tile the server lacks still
    // counts as a stored unit and is built, whereas a failed transfer stores nothing and passes on
    // its load error.
    const struct {
        const char* what;
        int32_t get;         // answer to the tile download
        int32_t visible;
        int32_t build;       // answer of BuildPicture
        int32_t status;      // of the result
        bool built;          // BuildPicture was called
        bool stored;         // a data unit was stored
    } cases[] = {
        {"loaded and built", kGetOk, 1, kBuildDone, 0, true, true},
        {"server has no tile", kGetNotFound, 1, kBuildDone, 0, true, true},
        {"provisional picture", kGetOk, 1, kBuildProvisional, 2, true, true},
        {"drawing failed", kGetOk, 1, kBuildFailed, -7, true, true},
        {"other build answer keeps the load status", kGetOk, 1, 0, 1, true, true},
        {"not visible", kGetOk, 0, kBuildDone, 0, false, true},
        {"communication error", kGetSendFailed, 1, kBuildDone, -3, false, false},
        {"no internet", kGetNoInternet, 1, kBuildDone, -2, false, false},
    };
    ASSERT_TRUE(thread_->Start());
    int32_t dx = 0;
    for (const auto& c : cases) {
        // Each case moves to a fresh tile, since an earlier one would be answered from the cache
        // or from data already held.
        dx += 32;
        transport_->Set(kTilePath, c.get, testing::TileA());
        builder_.SetBuildAnswer(c.build);
        // The builder's lists grow over the whole test, so each case compares against the sizes
        // taken before it.
        const size_t builds = builder_.Builds().size();
        const size_t units = builder_.Units().size();
        const std::string line = "picture " + RecordingCallback::Key(Pic(dx));
        thread_->PostMap(Pic(dx), c.visible, 0, &kViewA);
        ASSERT_TRUE(UntilLine(line)) << c.what;
        EXPECT_EQ(callback_.Count(line + " " + std::to_string(c.status) ), 1u) << c.what;
        EXPECT_EQ(builder_.Builds().size(), builds + (c.built ? 1 : 0)) << c.what;
        EXPECT_EQ(builder_.Units().size(), units + (c.stored ? 1 : 0)) << c.what;
    }
    // A complete picture is answered without a load.
    builder_.SetBuildAnswer(kBuildDone);
    // Pic(32) is the tile of the first case, which was loaded and built. Posting it again must add
    // a second line but no transport call.
    const size_t calls = transport_->CallsTo(kTilePath).size();
    thread_->PostMap(Pic(32), 1, 0, &kViewA);
    ASSERT_TRUE(Until([&] { return callback_.Count("picture " + RecordingCallback::Key(Pic(32))) == 2; }));
    EXPECT_EQ(transport_->CallsTo(kTilePath).size(), calls);
}

TEST_F(RequestThreadTest, BatchesPostOneResultPerPicture) {
    ASSERT_TRUE(thread_->Start());
    // Four ScaleID-0 pictures share one ScaleID-1 data tile.
    std::vector<MultiMapEntry> entries;
    // The offsets are (0,0), (1,0), (0,1) and (1,1). A scale 1 tile is 2 units wide, so all four
    // round down to the data tile at (kX, kY).
    for (int i = 0; i < 4; ++i) {
        MultiMapEntry e;
        e.visible = 1;
        e.key = {kX + (i & 1), kY + (i >> 1), 0, 0, 0, 1};
        entries.push_back(e);
    }
    // The answer has a single block, because the four entries need a single data tile.
    transport_->Set("/cgi-bin/velora/GetMultiDispPOI101.cgi", kGetOk,
                    vln::mapgen::EncodeBatchAnswer({testing::TileA()}));
    thread_->PostMultiMap(entries, 0, &kViewA);
    ASSERT_TRUE(Until([&] { return callback_.Count("picture") == 4; }));
    for (const MultiMapEntry& e : entries) {
        EXPECT_EQ(callback_.Count("picture " + RecordingCallback::Key(e.key) + " 0"), 1u);
    }
    EXPECT_EQ(transport_->CallsTo("/cgi-bin/velora/GetMultiDispPOI101.cgi").size(), 1u);
    ASSERT_EQ(builder_.Units().size(), 1u);
    // The data is stored under the shared scale 1 key, not under the keys of the four pictures.
    EXPECT_EQ(builder_.Units()[0].first, (TileDataKey{kX, kY, 1}));
}

TEST_F(RequestThreadTest, RouteLayersAreDrawnFromASnapshot) {
    com::Ptr<CRouteLayerStorage> storage = CreateRouteLayerStorage();
    // The layer is held by this thread and drawn on the worker, so it is made with the
    // multithreaded model.
    com::Ptr<CountingLayer> layer = com::Make<CountingLayer, com::MultiThreaded>();
    storage->Add(com::Bstr(u"route").Get(), static_cast<IRouteLayer*>(layer.Get()));
    storage->Activate(com::Bstr(u"route").Get());
    thread_->SetRouteStorage(storage);
    ASSERT_TRUE(thread_->Start());
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    ASSERT_TRUE(UntilLine("picture"));
    // One number is recorded per built picture: how many layers its snapshot held.
    EXPECT_EQ(builder_.RouteCounts(), (std::vector<size_t>{1}));
    EXPECT_EQ(layer->draws.load(), 1);
    EXPECT_EQ(layer->lastFlag.load(), 1);
    // Removed from the storage: the next picture draws none.
    storage->Remove(com::Bstr(u"route").Get());
    thread_->PostMap(Pic(32), 1, 0, &kViewA);
    // Waits for a count of two, as the line of the first picture is already there.
    ASSERT_TRUE(Until([&] { return callback_.Count("picture") == 2; }));
    EXPECT_EQ(builder_.RouteCounts(), (std::vector<size_t>{1, 0}));
}

TEST_F(RequestThreadTest, LockWaitsForTheRunningRequestAndTimesOut) {
    // With a virtual clock the 3000 ms pass without the test really waiting for them.
    testing::VirtualClock clock;
    thread_->SetWaitClock(clock.Make());
    ASSERT_TRUE(thread_->Start());
    // The hold must be in place before the request is posted, or the worker could pass through the
    // builder unhindered.
    builder_.Hold();
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    // Without this wait, Lock could be acknowledged before the worker had taken up the request.
    ASSERT_TRUE(builder_.WaitUntilHeld());
    // The thread is inside a request: no acknowledgement within 3000 ms.
    EXPECT_EQ(thread_->Lock(true), 0);
    EXPECT_GE(clock.now.load(), CRequestDataThread::kLockWaitMs);
    // The cache is not touched while the thread may be using it.
    EXPECT_EQ(thread_->LockCache(true), kThreadNotPaused);
    EXPECT_TRUE(thread_->CacheIsOpen());
    // Changing the folder needs a paused worker just as LockCache does, and it is refused with the
    // same status.
    EXPECT_EQ(thread_->SetCacheFolder(env_.Path("")), kThreadNotPaused);
    builder_.Release();
    // The worker now needs real time to finish its request and acknowledge the pause; a virtual
    // clock could run out before it does.
    thread_->SetWaitClock(WaitClock::System());
    EXPECT_EQ(thread_->Lock(true), 1);
    // The result of the request was posted before the acknowledgement.
    thread_->DrainResults();
    EXPECT_EQ(callback_.Count("picture " + RecordingCallback::Key(Pic(0)) + " 0"), 1u);
    // While paused, requests wait and the cache may change.
    thread_->PostMap(Pic(32), 1, 0, &kViewA);
    EXPECT_EQ(thread_->LockCache(true), kCacheOk);
    EXPECT_FALSE(thread_->CacheIsOpen());
    // The worker is paused, so the posted request is still in the queue.
    EXPECT_EQ(thread_->Queue().Size(), 1u);
    EXPECT_EQ(thread_->LockCache(false), kCacheOk);
    EXPECT_TRUE(thread_->CacheIsOpen());
    EXPECT_EQ(thread_->Lock(false), 1);
    ASSERT_TRUE(UntilLine("picture " + RecordingCallback::Key(Pic(32))));
}

TEST_F(RequestThreadTest, LockCachePausesTheThreadItself) {
    ASSERT_TRUE(thread_->Start());
    ASSERT_TRUE(UntilLine("logo table"));
    // No Lock comes before this call: LockCache pauses the worker, closes the cache and lets the
    // worker run on, which the request below relies on.
    EXPECT_EQ(thread_->LockCache(true), kCacheOk);
    EXPECT_FALSE(thread_->CacheIsOpen());
    // The cache is closed: an off-line tile answers "cache closed".
    thread_->SetOnLine(false);
    // Being off-line matters here, since an on-line fetch could still get the tile from the
    // server.
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    ASSERT_TRUE(UntilLine("picture"));
    EXPECT_EQ(callback_.Count("picture " + RecordingCallback::Key(Pic(0)) + " -8"), 1u);
}

TEST_F(RequestThreadTest, PickNoteAndExistLogoAnswer) {
    ASSERT_TRUE(thread_->Start());
    // The fake builder answers by the first number: 0 means nothing was found, 1 gives a label or
    // a near logo.
    EXPECT_EQ(thread_->PickNote({1, 2, 3, 4, 5}), "Shinjuku");
    EXPECT_EQ(thread_->PickNote({0, 2, 3, 4, 5}), "");
    EXPECT_TRUE(thread_->ExistLogo({1, 2, 3, 4}));
    EXPECT_FALSE(thread_->ExistLogo({0, 2, 3, 4}));
    // No waiting is needed: by the time both calls have returned, their results have also reached
    // the callback.
    EXPECT_EQ(callback_.Count("label Shinjuku"), 1u);
    EXPECT_EQ(callback_.Count("logo near"), 1u);
}

TEST_F(RequestThreadTest, WaitsWithoutAnAnswerTimeOut) {
    // Nothing is ever started here, so each call has to run through its full wait, which the
    // virtual clock shortens.
    testing::VirtualClock clock;
    thread_->SetWaitClock(clock.Make());
    // No thread: nothing answers.
    EXPECT_EQ(thread_->PickNote({1, 2, 3, 4, 5}), "");
    EXPECT_GE(clock.now.load(), CRequestDataThread::kAnswerWaitMs);
    EXPECT_FALSE(thread_->ExistLogo({1, 2, 3, 4}));
    // The virtual time already holds the two earlier waits, so the scale mask wait is measured as
    // a difference.
    const int64_t before = clock.now.load();
    EXPECT_EQ(thread_->GetScaleMask(kX * kLonUnit, kY * kLatUnit), kMaskUnknown);
    EXPECT_GE(clock.now.load() - before, CRequestDataThread::kScaleMaskWaitMs);
}

TEST_F(RequestThreadTest, ASecondExistLogoNeverGetsTheFirstCallsAnswer) {
    ASSERT_TRUE(thread_->Start());
    ASSERT_TRUE(UntilLine("logo table"));
    testing::VirtualClock clock;
    thread_->SetWaitClock(clock.Make());
    // Holding the builder keeps the first request unanswered for longer than its caller waits.
    builder_.Hold();
    // The first call's answer (a logo is near) comes only after its wait ended.
    EXPECT_FALSE(thread_->ExistLogo({1, 0, 0, 0}));
    // Makes sure the worker is inside the first request before the second one is posted.
    ASSERT_TRUE(builder_.WaitUntilHeld());
    // The second call releases the first request at its first sleep; its own answer is "none".
    std::atomic<int64_t> sleeps{0};
    WaitClock second;
    // Time stands still for the first 20000 sleeps and then jumps far ahead. The second call thus
    // has ample room for its answer, yet still ends if none comes.
    second.nowMs = [&] { return sleeps.load() > 20000 ? int64_t{1} << 40 : int64_t{0}; };
    second.sleepMs = [&](int64_t) {
        // fetch_add returns the old value, so the release happens at the first sleep, when the
        // second call is already waiting. The late answer of the first call then arrives during
        // that wait.
        if (sleeps.fetch_add(1) == 0) builder_.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    thread_->SetWaitClock(second);
    EXPECT_FALSE(thread_->ExistLogo({0, 0, 0, 0}));
    // Tells a real "none" from a timeout, because both make ExistLogo return false.
    EXPECT_LT(sleeps.load(), 20000);
    // The late answer still goes to the callback, though the call that asked for it has ended.
    EXPECT_EQ(callback_.Count("logo near"), 1u);
    EXPECT_EQ(callback_.Count("logo none"), 1u);
}

TEST_F(RequestThreadTest, GetScaleMaskLoadsBothBlocksOnce) {
    MeshTile coarse{}, fine{};
    ASSERT_TRUE(MaskTileOf(kX, kY, 13, &coarse));
    ASSERT_TRUE(MaskTileOf(kX, kY, 10, &fine));
    int32_t cx = 0, cy = 0;
    // Called again for the corner of the coarse block, which the cell numbers are counted from.
    ASSERT_TRUE(MaskTileOf(kX, kY, 13, &coarse, &cx, &cy));
    // A cell of mask scale 10 is 2^10 = 1024 units wide, so dividing the distance from the corner
    // gives the cell's column and row.
    const std::pair<int32_t, int32_t> cell{(kX - cx) / 1024, (kY - cy) / 1024};
    // Marks the one cell under the position at scale 10 and none at scale 7. With no fine block on
    // the server, the answer rests on the coarse block.
    transport_->Set(ScaleMaskRequest(settings_, coarse).object, kGetOk,
                    testing::EncodeMaskBlock(13, {{10, {cell}}, {7, {}}}));
    transport_->Set(ScaleMaskRequest(settings_, fine).object, kGetNotFound);
    ASSERT_TRUE(thread_->Start());
    EXPECT_EQ(thread_->GetScaleMask(kX * kLonUnit, kY * kLatUnit), kMaskCoarse);
    // One request for each block; the missing fine block is asked for as well.
    EXPECT_EQ(transport_->CallsTo(kMaskPath).size(), 2u);
    // One step further in the finer units the position is still in the same blocks. The missing
    // block is remembered too, so no call is added.
    EXPECT_EQ(thread_->GetScaleMask(kX * kLonUnit + 1, kY * kLatUnit), kMaskCoarse);
    EXPECT_EQ(transport_->CallsTo(kMaskPath).size(), 2u);
    ASSERT_TRUE(UntilLine("scalemask"));
    // A reload forgets the masks.
    thread_->PostRequest(std::make_unique<CReqSimple>(kReqReload));
    ASSERT_TRUE(UntilLine("views reset"));
    // The masks and the builder's data are dropped together on a reload.
    EXPECT_EQ(thread_->ScaleMasks().Count(), 0u);
    EXPECT_EQ(builder_.Stale(), 1);
}

TEST_F(RequestThreadTest, AReductionTheUserRefusesStillReportsItsEnd) {
    ASSERT_TRUE(thread_->Start());
    // Loads a tile first, so that the cache has something in it to reduce.
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    ASSERT_TRUE(UntilLine("picture"));
    // The callback answers the question during a later drain, so its answer is set before the
    // request is posted.
    callback_.reduceAnswer = false;
    thread_->PostRequest(std::make_unique<CReqSimple>(kReqReduceCache));
    ASSERT_TRUE(UntilLine("reduce complete"));
    EXPECT_GE(callback_.reduceQuestions, 1);
}

TEST_F(RequestThreadTest, StoreWarningsReachTheCallback) {
    // Installed before the folder is set again, so that the folder's next store already sees 55
    // MiB, a value that brings the "before overflow" warning.
    thread_->SetFreeSpaceFunction([](const std::string&, uint64_t* free) {
        *free = uint64_t{55} << 20;
        return true;
    });
    ASSERT_EQ(thread_->SetCacheFolder(env_.Path("")), kCacheOk);
    ASSERT_TRUE(thread_->Start());
    ASSERT_TRUE(UntilLine("logo table"));
    // The logo table is the first thing stored. Its warning goes out during the load, ahead of the
    // table's own result.
    EXPECT_EQ(callback_.lines.front(), "before overflow");
}

TEST_F(RequestThreadTest, StopEndsAGetInProgress) {
    // The transport blocks inside the tile request until it is released or cancelled, so Stop
    // meets a transfer that is really under way.
    transport_->Hold(kTilePath);
    ASSERT_TRUE(thread_->Start());
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    ASSERT_TRUE(transport_->WaitUntilHeld());
    thread_->Stop();
    EXPECT_FALSE(thread_->Running());
    // The interrupted request still posts its result, with the communication status -3; results
    // queued before the end can be drained after Stop.
    thread_->DrainResults();
    EXPECT_EQ(callback_.Count("picture " + RecordingCallback::Key(Pic(0)) + " -3"), 1u);
}

TEST_F(RequestThreadTest, CacheMaintenanceRequests) {
    // The converter reports 500 once and returns 0 if told to go on or 1 if told to stop, so
    // "convert 0" shows that the callback let it continue.
    thread_->SetCacheConverter([](const std::string&, const std::function<bool(int32_t)>& progress) {
        return progress(500) ? 0 : 1;
    });
    ASSERT_TRUE(thread_->Start());
    // The download creates the entry that the first check is to find.
    thread_->PostMap(Pic(0), 1, 0, &kViewA);
    ASSERT_TRUE(UntilLine("picture"));
    thread_->PostRequest(std::make_unique<CReqCheckCacheData>());
    ASSERT_TRUE(UntilLine("check"));
    EXPECT_EQ(callback_.Count("check 0 " + std::to_string(kNewLayoutPresent)), 1u);
    thread_->PostRequest(std::make_unique<CReqSimple>(kReqConvCacheData));
    ASSERT_TRUE(UntilLine("convert"));
    EXPECT_EQ(callback_.Count("convert 0"), 1u);
    EXPECT_EQ(callback_.convertProgress, (std::vector<int32_t>{500}));
    // Argument 1 removes the layout that the first check reported, so the second check finds no
    // layout at all.
    thread_->PostRequest(std::make_unique<CReqDeleteCacheData>(1));
    thread_->PostRequest(std::make_unique<CReqCheckCacheData>());
    // The first check already left a line with this prefix, so the test waits for the second one.
    ASSERT_TRUE(Until([&] { return callback_.Count("check") == 2; }));
    EXPECT_EQ(callback_.Count("check 0 0"), 1u);
}

}  // namespace
}  // namespace vlnmap

namespace vlnmap {
namespace {

TEST_F(RequestThreadTest, PrintPlaceNameUpdateAndLogoRequests) {
    ASSERT_TRUE(thread_->Start());
    ASSERT_TRUE(UntilLine("logo table 0"));

    // Print units: loaded once per tile; a failed load carries its status.
    thread_->PostMapPrint(kX, kY, 5);
    ASSERT_TRUE(UntilLine("print"));
    EXPECT_EQ(callback_.Count("print " + std::to_string(kX) + "," + std::to_string(kY) + ",5 -10"),
              1u);
    // Taken after the first print request; an unchanged count shows that the second was served
    // from the unit kept in memory.
    const size_t tiles = transport_->CallsTo(kTilePath).size();
    thread_->PostMapPrint(kX, kY, 5);
    ASSERT_TRUE(Until([&] { return callback_.Count("print") == 2; }));
    EXPECT_EQ(transport_->CallsTo(kTilePath).size(), tiles);
    transport_->Set(kTilePath, kGetNotFound);
    // Uses the neighbouring tile, because the first one is kept and would not ask the transport
    // again.
    thread_->PostMapPrint(kX + 32, kY, 5);
    ASSERT_TRUE(Until([&] { return callback_.Count("print") == 3; }));
    EXPECT_EQ(callback_.Count("print " + std::to_string(kX + 32) + "," + std::to_string(kY) +
                              ",5 -4"),
              1u);

    // A mesh without a place-name block is remembered as such.
    thread_->PostLandName(kX * kLonUnit, kY * kLatUnit);
    ASSERT_TRUE(UntilLine("landname"));
    // A mesh without data still takes up an entry, and its final status means a lookup need not
    // ask the server again.
    EXPECT_EQ(thread_->LandNames().Count(), 1u);
    EXPECT_EQ(thread_->LandNames().LookUpLandName(kX * kLonUnit, kY * kLatUnit).status,
              names::kLandNameFinal);

    // A failed description request changes nothing and still reports.
    transport_->Set("VLUpdate2.xml", kGetSendFailed);
    thread_->PostRequest(std::make_unique<CReqSimple>(kReqGetUpdateInfo));
    ASSERT_TRUE(UntilLine("update info"));
    // The date stays at its initial 0 when the description cannot be had.
    EXPECT_EQ(thread_->MapDataInfo().mapDataDate, 0);

    // Logo details: a container for a record, 3 for an empty answer, the mapped load error.
    const Bytes record = {1, 0, 0, 0, 0, 0, 0, 0, 0, 99, 9, 16, 4, 'C', 'a', 'f', 'e', 0};
    const std::string detail = "/cgi-bin/velora/GetPOIDetail101.cgi";
    transport_->Set(detail, kGetOk, record);
    thread_->PostGetLogoInfo({1, 2, 3, 4});
    ASSERT_TRUE(UntilLine("logo info"));
    EXPECT_EQ(callback_.Count("logo info 0 container"), 1u);
    transport_->Set(detail, kGetOk, {});
    // The same question is posted three times and each time gets the answer just set, since logo
    // details are not cached.
    thread_->PostGetLogoInfo({1, 2, 3, 4});
    ASSERT_TRUE(Until([&] { return callback_.Count("logo info") == 2; }));
    EXPECT_EQ(callback_.Count("logo info 3"), 1u);
    transport_->Set(detail, kGetNoInternet);
    thread_->PostGetLogoInfo({1, 2, 3, 4});
    ASSERT_TRUE(Until([&] { return callback_.Count("logo info") == 3; }));
    EXPECT_EQ(callback_.Count("logo info -2"), 1u);
}

TEST_F(RequestThreadTest, LogoTableStatuses) {
    Bytes damaged = testing::GoodTable();
    // Changes one byte and leaves the length alone, so the refusal rests on the content.
    damaged[2] = 7;  // more genres than there are: passes no check
    // Being off-line without a cached table is no error and gives 0, like a table that loaded; a
    // table missing on the server gives -4.
    const struct {
        const char* what;
        bool online;
        int32_t get;
        Bytes body;
        std::string line;
    } cases[] = {
        {"loaded", true, kGetOk, testing::GoodTable(), "logo table 0"},
        {"fails its check", true, kGetOk, damaged, "logo table -9"},
        {"not cached while off-line", false, kGetOk, {}, "logo table 0"},
        {"server has none", true, kGetNotFound, {}, "logo table -4"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The old thread goes before the lines are cleared, so no late result of the previous case
        // can slip in.
        thread_.reset();
        callback_.lines.clear();
        // Each case has an empty folder of its own. The table stored by the first case would
        // otherwise answer the later ones, above all the off-line case.
        const std::string folder = env_.Path("case" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        transport_ = new FakeTransport;
        transport_->Set(kLogoPath, c.get, c.body);
        thread_ = std::make_unique<CRequestDataThread>(
            &callback_, &builder_, std::unique_ptr<IMapTransport>(transport_), settings_);
        thread_->SetStartDelay(std::chrono::milliseconds(0));
        thread_->SetOnLine(c.online);
        ASSERT_EQ(thread_->SetCacheFolder(folder), kCacheOk);
        ASSERT_TRUE(thread_->Start());
        ASSERT_TRUE(UntilLine("logo table")) << c.what;
        // The whole list is compared, so a second logo table line or a stray warning would fail
        // the case.
        EXPECT_EQ(callback_.lines, std::vector<std::string>{c.line}) << c.what;
    }
}

}  // namespace
}  // namespace vlnmap
