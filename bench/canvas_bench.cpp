// The reduction of the 960 x 720 palette canvas to a 320 x 240 map picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Programs/Applications/VLNMap/canvas/Canvas.h"

namespace {

using namespace vlnmap;

Palette BenchPalette() {
    Palette p{};
    for (int i = 0; i < kPaletteSize; ++i)
        p[static_cast<size_t>(i)] = MakeColorRef(static_cast<std::uint8_t>(i * 37),
                                                 static_cast<std::uint8_t>(i * 91 + 5),
                                                 static_cast<std::uint8_t>(255 - i));
    return p;
}

// Fills the canvas: `edge_per_mille` of the 3 x 3 blocks get mixed indices (as along drawn
// lines and text), the rest one index each (as inside areas).
void Paint(MapCanvas* canvas, int edge_per_mille) {
    uint32_t s = 12345;
    for (int by = 0; by < MapPicture::kHeight; ++by) {
        for (int bx = 0; bx < MapPicture::kWidth; ++bx) {
            s = s * 1103515245u + 12345u;
            bool mixed = static_cast<int>((s >> 8) % 1000) < edge_per_mille;
            auto base = static_cast<std::uint8_t>((bx / 16 + by / 16 * 7) % 128);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    std::uint8_t index = base;
                    if (mixed) {
                        s = s * 1103515245u + 12345u;
                        index = static_cast<std::uint8_t>((s >> 16) & 0xFF);
                    }
                    canvas->SetPixel(bx * 3 + x, by * 3 + y, index);
                }
        }
    }
}

void BM_ReducePicture(benchmark::State& state) {
    auto canvas = std::make_unique<MapCanvas>();
    canvas->SetCanvasPalette(BenchPalette());
    Paint(canvas.get(), static_cast<int>(state.range(0)));
    auto picture = std::make_unique<MapPicture>();
    for (auto _ : state) {
        canvas->ReducePicture(picture.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MapCanvas::kWidth *
                            MapCanvas::kHeight);
}
// Per mille of mixed blocks: none, a typical map, every block.
BENCHMARK(BM_ReducePicture)->ArgName("mixed_per_mille")->Arg(0)->Arg(250)->Arg(1000);

}  // namespace
