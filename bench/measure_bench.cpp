// The measuring layers and conditions: a condition layer of three 5,000-spot lists drawn into
// a 1920 x 1080 picture at Magnify 1 and 2, and RemoveAt on a 5,000-spot list, which rebuilds
// the list (distances and bearings of every spot), per call.
//
// Build with -DVLN_BENCH=ON; run build/<dir>/bench/vlnmeasure_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Programs/Applications/VLNMeasure/MeasureCond.h"
#include "Programs/Applications/VLNMeasure/MeasureLayer.h"
#include "core/Dispatch.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"

namespace {

constexpr int32_t kWest = 128700000, kNorth = 32900000;
constexpr int32_t kUnitsPerPixel = 40;

com::Ptr<vln::testing::CScriptObject> View() {
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {kWest, kNorth - 1080 * kUnitsPerPixel, kWest + 1920 * kUnitsPerPixel, kNorth};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int64_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), static_cast<int32_t>((lon - kWest) / kUnitsPerPixel));
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), static_cast<int32_t>((kNorth - lat) / kUnitsPerPixel));
        return S_OK;
    });
    return view;
}

// A winding path of n spots across the picture, list by list a little apart.
void Fill(vlnmeasure::CMeasureCond* cond, int32_t list, int n) {
    cond->SetActiveNo(list);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        const int32_t x = static_cast<int32_t>(60 + t * 1800);
        const int32_t y = static_cast<int32_t>(540 + 380 * std::sin(t * 40.0 + list) + list * 30);
        cond->Add(u"", kWest + x * kUnitsPerPixel, kNorth - y * kUnitsPerPixel);
    }
}

void BM_DrawThreeLists(benchmark::State& state) {
    com::Ptr<vlnmeasure::CMeasureCond> cond = vlnmeasure::CMeasureCond::Make();
    for (int32_t list = 0; list < 3; ++list) Fill(cond.Get(), list, 5000);
    cond->SetActiveNo(0);
    com::Ptr<vlnmeasure::CMeasureCondLayer> layer = vlnmeasure::CMeasureCondLayer::Build(*cond);
    auto view = View();
    gdi::ImageDC dc(1920, 1080, gdi::Rgb(240, 240, 230));
    gdi::ScopedDCHandle handle(&dc);
    const int32_t magnify = static_cast<int32_t>(state.range(0));
    LayerDrawInfo info{1, magnify * 320, 320, magnify * 320, 320};
    for (auto _ : state) layer->Draw(handle.get(), view->Dispatch(), &info);
}
BENCHMARK(BM_DrawThreeLists)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RemoveAtOf5000(benchmark::State& state) {
    com::Ptr<vlnmeasure::CMeasureCond> cond = vlnmeasure::CMeasureCond::Make();
    Fill(cond.Get(), 0, 5000);
    const vlnmeasure::MeasureSpot first = cond->List(0).front();
    for (auto _ : state) {
        cond->RemoveAt(0);
        state.PauseTiming();
        cond->InsertAt(0, first.name, first.longitude, first.latitude);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveAtOf5000)->Unit(benchmark::kMillisecond);

}  // namespace
