// A 1920 x 1080 screen of the map object at the default centre, from the first Draw to
// OnEndScreen, against the stand-in map service serving generated data:
//   - cold: a fresh map object and an empty disk cache every iteration (every picture's data
//     comes over HTTP),
//   - warm: a fresh map object every iteration over the disk cache the first screen filled
//     (the stand-in still runs).
// The iteration time is the time to OnEndScreen (the view repaints at every invalidation, as
// a window does); the counter final_draw_ms is the time of the Draw after it, which copies the
// finished pictures to the 24-bit image. Arguments: the view's ScaleID (5: the generated region
// covers most of the screen; 6: its middle), then how the request thread's answers reach the
// GUI thread: 1 as the program delivers them (a wake-up at the next turn of the loop after a
// result is posted, and the 300 ms drain ticks), 0 at the drain ticks alone, the figure before
// the wake-up existed, for comparison in the same run. Each map object is timed only once its
// request thread has passed its start delay and gone quiet.
//
// Build and run (Release):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_TESTS=ON -DVLN_BENCH=ON
//   cmake --build build/bench --target vlnmap_screen_bench standin VLNMap
//   build/bench/bench/vlnmap_screen_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Programs/Applications/VLNMap/reqthread/InterThreadCom.h"
#include "bench/map_session.h"

namespace {

using vlnbench::MapBenchEnv;
using vlnbench::MapSession;
using vlnbench::ScreenRun;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr std::chrono::seconds kLimit{120};

// Runs one screen on a fresh map object; false (the benchmark skipped) when it failed.
bool OneScreen(benchmark::State& state, MapBenchEnv& env, std::string* cacheFolder,
               ScreenRun* run) {
    vlnmap::CInterThreadCom::SetWakeOnPost(state.range(1) != 0);
    MapSession session = env.StartMap();
    if (!session.ok()) {
        state.SkipWithError("the map object did not start and settle");
        return false;
    }
    if (cacheFolder) *cacheFolder = MapBenchEnv::CacheFolder(session);
    state.SetLabel(state.range(1) ? "wake-up" : "timer only");
    vlnmap::ImageDC image(kWidth, kHeight);
    *run = vlnbench::RunScreen(session.map.Get(), &image, static_cast<int32_t>(state.range(0)),
                               kLimit);
    MapBenchEnv::EndMap(session);
    if (!run->ended) {
        state.SkipWithError(("screen not ended: " + run->why).c_str());
        return false;
    }
    return true;
}

void Report(benchmark::State& state, double drawSeconds, double paints, double tiles) {
    using benchmark::Counter;
    state.counters["final_draw_ms"] = Counter(drawSeconds * 1000, Counter::kAvgIterations);
    state.counters["paints"] = Counter(paints, Counter::kAvgIterations);
    state.counters["tiles"] = Counter(tiles, Counter::kAvgIterations);
}

void BM_ColdScreenToEnd(benchmark::State& state) {
    MapBenchEnv& env = MapBenchEnv::Get();
    if (!env.ok()) {
        state.SkipWithError(env.error().c_str());
        return;
    }
    // Whatever an earlier run left in the disk cache goes first.
    std::string folder, error;
    {
        MapSession probe = env.StartMap();
        folder = MapBenchEnv::CacheFolder(probe);
        MapBenchEnv::EndMap(probe);
        if (!MapBenchEnv::EmptyFolder(folder, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    double draw = 0, paints = 0, tiles = 0;
    for (auto _ : state) {
        ScreenRun run;
        if (!OneScreen(state, env, &folder, &run)) break;
        state.SetIterationTime(run.toEndSeconds);
        draw += run.finalDrawSeconds;
        paints += run.paints;
        tiles += static_cast<double>(run.tiles);
        // The next iteration starts from an empty disk cache again.
        if (!MapBenchEnv::EmptyFolder(folder, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    Report(state, draw, paints, tiles);
}

void BM_WarmScreenToEnd(benchmark::State& state) {
    MapBenchEnv& env = MapBenchEnv::Get();
    if (!env.ok()) {
        state.SkipWithError(env.error().c_str());
        return;
    }
    // The first screen fills the disk cache.
    ScreenRun fill;
    if (!OneScreen(state, env, nullptr, &fill)) return;
    double draw = 0, paints = 0, tiles = 0;
    for (auto _ : state) {
        ScreenRun run;
        if (!OneScreen(state, env, nullptr, &run)) break;
        state.SetIterationTime(run.toEndSeconds);
        draw += run.finalDrawSeconds;
        paints += run.paints;
        tiles += static_cast<double>(run.tiles);
    }
    Report(state, draw, paints, tiles);
}

// Cold first, so that its first iteration meets the empty cache of a fresh environment.
BENCHMARK(BM_ColdScreenToEnd)
    ->ArgsProduct({{5, 6}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmScreenToEnd)
    ->ArgsProduct({{5, 6}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vlnbench::RunMapBenchmarks(argc, argv); }
