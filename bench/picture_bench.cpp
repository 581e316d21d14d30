// Building map pictures from cached data units of the sample region: the quick build (the data
// tile alone, two passes) and the complete build (fifteen passes over nine tiles), at Magnify 1
// and 2. Goal: a complete 320 x 240 picture at Magnify 1 in 5 ms (median).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/sample_scene.h"

namespace {

using namespace vlnmap;

struct Scene : vlnbench::SampleScene {
    // Stores the nine units around the centre at ScaleID s and answers the centre picture.
    MapPictureKey Prepare(int32_t s, int32_t magnify) {
        manager.ClearUnits();
        manager.ClearPictures();
        const int32_t cx = data.centre_longitude / 900, cy = data.centre_latitude / 600;
        const int32_t e = 1 << s;
        const int32_t x = (cx - kOriginLonUnits) / e * e + kOriginLonUnits;
        const int32_t y = (cy - kOriginLatUnits) / e * e + kOriginLatUnits;
        for (const auto& tile : data.tiles)
            if (tile.address.scaleId == s && std::abs(tile.lon_units - x) <= e &&
                std::abs(tile.lat_units - y) <= e)
                manager.StoreDataUnit({tile.lon_units, tile.lat_units, s}, tile.wire);
        return {x, y, s, 0, 0, magnify};
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

void BM_QuickPicture(benchmark::State& state) {
    Scene& scene = TheScene();
    const MapPictureKey key = scene.Prepare(static_cast<int32_t>(state.range(0)),
                                            static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        scene.manager.ClearPictures();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scene.manager.BuildPicture(key));
    }
}

void BM_CompletePicture(benchmark::State& state) {
    Scene& scene = TheScene();
    const MapPictureKey key = scene.Prepare(static_cast<int32_t>(state.range(0)),
                                            static_cast<int32_t>(state.range(1)));
    scene.manager.BuildPicture(key);
    for (auto _ : state) benchmark::DoNotOptimize(scene.manager.BuildPicture(key));
}

// ScaleIDs 5 (mesh area, roads and names) and 7 (wide roads), Magnify 1 and 2.
BENCHMARK(BM_QuickPicture)->Args({5, 1})->Args({5, 2})->Args({7, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletePicture)
    ->Args({5, 1})
    ->Args({5, 2})
    ->Args({7, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
