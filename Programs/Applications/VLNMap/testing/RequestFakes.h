// Test support of the map tests that run a request thread: a scripted transport, a picture
// manager that records what it is asked, and a callback that records the results in the order
// they arrive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap::testing {

using Bytes = std::vector<uint8_t>;

// Two different map data units as the server sends single tiles (they pass the POI check).
inline Bytes TileA() { return vln::mapgen::EncodeScrambledUnit(vln::mapfmt::testing::FullUnit()); }
// Built from the small unit without its trailer, so its bytes differ from those of TileA and a
// test can tell which answer was stored.
inline Bytes TileB() {
    vln::mapfmt::Unit unit = vln::mapfmt::testing::SmallUnit();
    unit.trailer.clear();
    unit.trailer_end.reset();
    return vln::mapgen::EncodeScrambledUnit(unit);
}

// Answers GETs by the object's path (the part before "?"), or by the whole object when given.
class FakeTransport : public IMapTransport {
public:
    struct Answer {
        int32_t result = kGetOk;
        Bytes body;
    };
    struct Call {
        std::string host;
        std::string object;
        double ifModifiedSince;
    };

    // A second Set for the same key replaces the first. The body is handed out only when result is
    // kGetOk; with another result the caller gets an empty one.
    void Set(const std::string& key, int32_t result, Bytes body = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[key] = {result, std::move(body)};
    }
    // GETs of that path wait until Release (or Abort).
    void Hold(const std::string& path) {
        // One path is held at a time. A GET already waiting stays there when another path is named
        // here, because it waits for held_ to become empty.
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = path;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_.clear();
        }
        wake_.notify_all();
    }
    // False when no GET reached the held path within 60 seconds, so a broken test ends instead of
    // hanging.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(60), [&] { return holding_; });
    }

    int32_t HttpGet(const std::string& host, const std::string& object, double ims,
                    Bytes* body) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Recorded before the hold, so Calls already shows a GET that is still waiting.
        calls_.push_back({host, object, ims});
        // Without a "?" find gives npos and substr keeps the whole string; "/a?x=1" gives "/a".
        const std::string path = object.substr(0, object.find('?'));
        if (!held_.empty() && path == held_) {
            holding_ = true;
            // The test in WaitUntilHeld and the held GET wait on the same condition variable, so
            // notify_all is needed to be sure the right one wakes.
            wake_.notify_all();
            // The wait gives up mutex_, which lets Release, Abort and Calls run meanwhile.
            wake_.wait(lock, [&] { return held_.empty() || aborted_; });
            holding_ = false;
        }
        // Tested after the wait, so an abort also ends a held GET. aborted_ is not reset, so later
        // GETs fail as well.
        if (aborted_) return kGetSendFailed;
        // An answer for the whole object wins over one for its path. With neither, the GET answers
        // kGetNotFound and leaves body untouched.
        auto it = answers_.find(object);
        if (it == answers_.end()) it = answers_.find(path);
        if (it == answers_.end()) return kGetNotFound;
        *body = it->second.result == kGetOk ? it->second.body : Bytes();
        return it->second.result;
    }
    void Abort() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            aborted_ = true;
        }
        wake_.notify_all();
    }
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<Call> CallsTo(const std::string& path) const {
        std::vector<Call> out;
        // Filters the copy that Calls returns. Taking mutex_ here as well would deadlock, since
        // Calls locks it and std::mutex is not recursive.
        for (const Call& c : Calls()) {
            if (c.object.substr(0, c.object.find('?')) == path) out.push_back(c);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Answer> answers_;
    std::vector<Call> calls_;
    std::string held_;
    bool holding_ = false;
    bool aborted_ = false;
};

// A picture manager that keeps data units in a map and records its calls. BuildPicture and
// FindLogoNear can be made to wait until released.
class FakeBuilder : public IPictureBuilder {
public:
    // Works from what was stored before: a built picture is complete, a picture with only its data
    // unit answers 2, and one with neither has no data.
    int32_t QueryPicture(const MapPictureKey& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const MapPictureKey& k : built_) {
            if (k == key) return kQueryPictureComplete;
        }
        const TileDataKey d = DataKeyOf(key);
        for (const auto& u : units_) {
            if (u.first == d) return 2;
        }
        return kQueryPictureNoData;
    }
    void StoreDataUnit(const TileDataKey& key, const Bytes* data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Units are appended without a look for duplicates, so Units shows every store in order.
        // Null data is kept as empty bytes and still counts as a present unit in QueryPicture.
        units_.emplace_back(key, data ? *data : Bytes());
    }
    int32_t BuildPicture(const MapPictureKey& key, const RouteLayerSnapshot& routes) override {
        // Must come before the lock below, because WaitIfHeld takes mutex_ itself.
        WaitIfHeld();
        std::lock_guard<std::mutex> lock(mutex_);
        // Every attempt is recorded here, whatever the answer; only kBuildDone also adds the key
        // to built_, which QueryPicture reads.
        builds_.push_back(key);
        routeCounts_.push_back(routes.size());
        for (const auto& r : routes) {
            LayerDrawInfo info{r.flag, 3, 1, 3, 1};
            // The layers are drawn while mutex_ is held, so a layer's Draw must not call back into
            // this builder.
            r.layer->Draw(0, nullptr, &info);
        }
        if (buildAnswer_ == kBuildDone) built_.push_back(key);
        return buildAnswer_;
    }
    bool HasPrintUnit(int32_t x, int32_t y, int32_t s) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& p : prints_) {
            if (p[0] == x && p[1] == y && p[2] == s) return true;
        }
        return false;
    }
    void StorePrintUnit(int32_t x, int32_t y, int32_t s, const TileDataKey&, const Bytes&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the three numbers are kept; the data key and the bytes are ignored. A repeated
        // entry does not change what HasPrintUnit answers.
        prints_.push_back({x, y, s});
    }
    void MarkPicturesStale() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The data units stay, so a picture that was complete answers 2 afterwards if its unit was
        // stored, and must be built again.
        built_.clear();
        ++stale_;
    }
    void ClearPrintUnits() override {
        std::lock_guard<std::mutex> lock(mutex_);
        prints_.clear();
    }
    void SetLogoTable(const CLogoTable& table, const SymbolFlags&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        logoGenres_ = static_cast<int>(table.GenreCount());
    }
    std::string FindNearestLabel(const std::array<int32_t, 5>& words) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first word scripts the answer: 1 gives a label with a line break inside it, other
        // values give an empty text.
        return words[0] == 1 ? std::string("Shin\r\njuku") : std::string();
    }
    bool FindLogoNear(const std::array<int32_t, 4>& words) override {
        WaitIfHeld();
        // Reads only its argument, so no lock is needed after the wait.
        return words[0] == 1;
    }

    void Hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    // True once a BuildPicture or FindLogoNear call is waiting, false after 60 seconds without
    // one. Call Hold before starting the request, or it may run through unheld.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(60), [&] { return holding_; });
    }
    void SetBuildAnswer(int32_t answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        buildAnswer_ = answer;
    }
    std::vector<MapPictureKey> Builds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return builds_;
    }
    std::vector<size_t> RouteCounts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return routeCounts_;
    }
    std::vector<std::pair<TileDataKey, Bytes>> Units() {
        std::lock_guard<std::mutex> lock(mutex_);
        return units_;
    }
    int LogoGenres() {
        std::lock_guard<std::mutex> lock(mutex_);
        return logoGenres_;
    }
    int Stale() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stale_;
    }

private:
    // Callers must not hold mutex_ here. holding_ is set under the lock before the notification,
    // so WaitUntilHeld sees it whether it began waiting earlier or comes later.
    void WaitIfHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!held_) return;
        holding_ = true;
        wake_.notify_all();
        wake_.wait(lock, [&] { return !held_; });
        holding_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool holding_ = false;
    int32_t buildAnswer_ = kBuildDone;
    std::vector<MapPictureKey> built_;
    std::vector<MapPictureKey> builds_;
    std::vector<size_t> routeCounts_;
    std::vector<std::pair<TileDataKey, Bytes>> units_;
    std::vector<std::array<int32_t, 3>> prints_;
    // Stays -1 until the first SetLogoTable, which tells "no table yet" from a table with 0
    // genres.
    int logoGenres_ = -1;
    int stale_ = 0;
};

// Records every result as a line of text, in order, and checks it runs on the GUI thread.
class RecordingCallback : public CRequestDataThreadCallBack {
public:
    // These fields have no lock: they are meant to be written and read on the GUI thread alone,
    // which Add checks.
    std::vector<std::string> lines;
    bool reduceAnswer = true;
    int reduceQuestions = 0;
    std::vector<int32_t> convertProgress;

    void Add(std::string line) {
        // An expectation rather than an assertion, so a line from the wrong thread fails the test
        // but is still recorded.
        EXPECT_TRUE(loop::IsGuiThread()) << line;
        lines.push_back(std::move(line));
    }
    static std::string Key(const MapPictureKey& k) {
        return std::to_string(k.lonUnits) + "," + std::to_string(k.latUnits) + "," +
               std::to_string(k.scaleId);
    }
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        // rfind from position 0 can match only at the start of the line. The prefix "picture 1"
        // counts "picture 1,2,3" and also "picture 10,2,3".
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void OnPictureDone(const MapPictureKey& k, int32_t s) override {
        Add("picture " + Key(k) + " " + std::to_string(s));
    }
    void OnPrintPictureDone(int32_t x, int32_t y, int32_t sc, int32_t s) override {
        Add("print " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(sc) +
            " " + std::to_string(s));
    }
    void OnLandNameDone(int32_t lon, int32_t lat) override {
        Add("landname " + std::to_string(lon) + "," + std::to_string(lat));
    }
    void OnScaleMaskDone(int32_t lon, int32_t lat) override {
        Add("scalemask " + std::to_string(lon) + "," + std::to_string(lat));
    }
    bool OnReduceProgress() override {
        EXPECT_TRUE(loop::IsGuiThread());
        // Questions are counted apart from lines, so their number does not disturb comparisons of
        // the recorded order. Setting reduceAnswer to false makes the callback refuse.
        ++reduceQuestions;
        return reduceAnswer;
    }
    void OnReduceComplete() override { Add("reduce complete"); }
    void OnViewsReset() override { Add("views reset"); }
    void OnUpdateInfoDone() override { Add("update info"); }
    void OnLogoTableDone(int32_t s) override { Add("logo table " + std::to_string(s)); }
    void OnLabelAnswer(const std::array<int32_t, 5>&, const std::string& text) override {
        Add("label " + text);
    }
    void OnWriteError() override { Add("write error"); }
    void OnLastChance() override { Add("last chance"); }
    void OnBeforeOverflow() override { Add("before overflow"); }
    void OnNotEnoughSpace() override { Add("not enough space"); }
    void OnCheckCacheDataDone(int32_t s, uint32_t flags) override {
        Add("check " + std::to_string(s) + " " + std::to_string(flags));
    }
    bool OnConvertProgress(int32_t permille) override {
        // Goes to its own list, not to lines, and without the thread check that Add makes.
        convertProgress.push_back(permille);
        return true;
    }
    void OnConvertDone(int32_t s) override { Add("convert " + std::to_string(s)); }
    void OnLogoAnswer(bool near) override { Add(std::string("logo ") + (near ? "near" : "none")); }
    void OnLogoInfoDone(int32_t s, IDispatch* c) override {
        Add("logo info " + std::to_string(s) + (c ? " container" : ""));
    }
};

// A clock that moves only when slept on: waits end at once in virtual time.
// onSleep, when set, runs after every sleep (something that happens while a caller waits).
struct VirtualClock {
    // Atomic because the waiting thread advances it while another thread may read it.
    std::atomic<int64_t> now{0};
    std::function<void()> onSleep;
    // The functions capture this, so the VirtualClock must stay in place and outlive every copy of
    // the WaitClock.
    WaitClock Make() {
        WaitClock c;
        c.nowMs = [this] { return now.load(); };
        c.sleepMs = [this](int64_t ms) {
            // Time moves before onSleep runs, so the hook sees the moment at which the sleep ends:
            // at 100, a sleep of 50 shows it 150.
            now += ms;
            if (onSleep) onSleep();
            // Virtual waits take no real time, so a polling loop would spin; yielding lets the
            // thread it waits for get on.
            std::this_thread::yield();
        };
        return c;
    }
};

}  // namespace vlnmap::testing
