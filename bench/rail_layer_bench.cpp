// The rail line drawn at the widest scale (ScaleID 0, a few metres a pixel): a journey whose
// segments run far beyond a 1024 x 768 view and cross it (time per Draw). Build with
// -DVLN_BENCH=ON and run build/<dir>/bench/vlncomproute_rail_layer_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailLayer.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"

namespace {

void BM_RailLineAcrossTheView(benchmark::State& state) {
    // One unit a pixel: stations 200 km apart are a hundred thousand pixels apart.
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {0, 0, 1024, 768};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), com::ToI4(a.at(0)));
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), 768 - com::ToI4(a.at(1)));
        return S_OK;
    });
    vlncomproute::RailJourney journey;
    for (int i = 0; i < 12; ++i) {
        vlncomproute::RailEntry e;
        e.longitude = (i % 2 ? -100000 : 100000) + i * 10;
        e.latitude = (i % 3) * 300 + 50;
        journey.push_back(e);
    }
    com::Ptr<vlncomproute::CRailResultLayer> layer = vlncomproute::CRailResultLayer::Make();
    layer->FillFromEntries(journey);
    gdi::ImageDC dc(1024, 768, gdi::Rgb(0, 0, 0));
    gdi::ScopedDCHandle handle(&dc);
    LayerDrawInfo info{0, 1, 1, 1, 1};
    for (auto _ : state) layer->Draw(handle.get(), view->Dispatch(), &info);
}
BENCHMARK(BM_RailLineAcrossTheView);

}  // namespace
