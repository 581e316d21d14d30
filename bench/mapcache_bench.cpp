// Disk cache store, look-up and read with 10k and 100k entries already in the cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/cache/MapCache.h"
#include "platform/testing/scratch_folder.h"

namespace {

using namespace vlnmap;

// Tile requests as the map service answers them; the numbers spread the keys over every
// group and slot.
std::string Key(uint32_t n) {
    return "http://map.invalid/tile?lv=3&m=" + std::to_string(n * 2654435761u % 1000000007u) +
           "&v=" + std::to_string(n);
}

std::vector<uint8_t> Payload(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

// A cache in a temporary folder, filled once with `count` entries of one or two blocks.
class FilledCache {
public:
    explicit FilledCache(uint32_t count) : count_(count) {
        cache_.SetFreeSpaceFunction([](const std::string&, uint64_t* out) {
            *out = uint64_t{1} << 40;
            return true;
        });
        cache_.SetClock([] { return int64_t{1700000000}; });
        if (!folder_.ok() || cache_.SetFolder(folder_.path()) != kCacheOk) return;
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint8_t> data = Payload(PayloadSize(i), i);
            int r = cache_.Store(Key(i), data.data(), static_cast<uint32_t>(data.size()), 45000);
            if (r < 0) return;
        }
        ok_ = true;
    }
    ~FilledCache() { cache_.CloseAll(); }
    FilledCache(const FilledCache&) = delete;
    FilledCache& operator=(const FilledCache&) = delete;

    static size_t PayloadSize(uint32_t i) { return 600 + (i % 5) * 500; }  // 600..2600 bytes
    bool ok() const { return ok_; }
    uint32_t count() const { return count_; }
    CCacheNew& cache() { return cache_; }

private:
    uint32_t count_;
    vln::testing::ScratchFolder folder_{"mapcache-bench"};  // goes after the cache
    CCacheNew cache_;
    bool ok_ = false;
};

// Filling 100k entries takes a while: each size is filled once and kept for every run.
FilledCache& Cache(uint32_t count) {
    static std::map<uint32_t, std::unique_ptr<FilledCache>> caches;
    auto& slot = caches[count];
    if (!slot) slot = std::make_unique<FilledCache>(count);
    return *slot;
}

// Stores a new entry; the entry is deleted again outside the timing so the count holds.
void BM_CacheStore(benchmark::State& state) {
    FilledCache& fc = Cache(static_cast<uint32_t>(state.range(0)));
    if (!fc.ok()) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    const std::vector<uint8_t> data = Payload(1500, 7);
    uint32_t n = fc.count();
    for (auto _ : state) {
        std::string key = Key(n++);
        int r = fc.cache().Store(key, data.data(), static_cast<uint32_t>(data.size()), 45000);
        state.PauseTiming();
        if (r < 0) state.SkipWithError("store failed");
        fc.cache().Delete(key);
        state.ResumeTiming();
        if (r < 0) break;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CacheStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Looks up the dates of entries that are there.
void BM_CacheLookupHit(benchmark::State& state) {
    FilledCache& fc = Cache(static_cast<uint32_t>(state.range(0)));
    if (!fc.ok()) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        CacheEntryDates dates;
        int r = fc.cache().Lookup(Key(i), &dates);
        if (r != kCacheOk) {
            state.SkipWithError("an entry was not found");
            break;
        }
        benchmark::DoNotOptimize(dates);
        i = (i + 7919) % fc.count();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CacheLookupHit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Looks up keys that are not there: the whole slot chain is walked.
void BM_CacheLookupMiss(benchmark::State& state) {
    FilledCache& fc = Cache(static_cast<uint32_t>(state.range(0)));
    if (!fc.ok()) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    uint32_t i = fc.count() + 1000000;
    for (auto _ : state) {
        CacheEntryDates dates;
        int r = fc.cache().Lookup(Key(i++), &dates);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CacheLookupMiss)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Reads whole entries back.
void BM_CacheRead(benchmark::State& state) {
    FilledCache& fc = Cache(static_cast<uint32_t>(state.range(0)));
    if (!fc.ok()) {
        state.SkipWithError("the cache could not be filled");
        return;
    }
    uint32_t i = 0;
    int64_t bytes = 0;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        int r = fc.cache().Read(Key(i), &out);
        if (r != kCacheOk) {
            state.SkipWithError("an entry could not be read");
            break;
        }
        bytes += static_cast<int64_t>(out.size());
        i = (i + 7919) % fc.count();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CacheRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
