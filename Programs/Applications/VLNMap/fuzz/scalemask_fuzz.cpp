// Fuzz target of the scale-mask blocks of the map service, with every cell of a parsed block
// read. Seeds: blocks from the map data encoder.
#include <cstdint>
#include <span>
#include <vector>

#include "Programs/Applications/VLNMap/scalemask/ScaleMask.h"
#include "tools/mapgen/MapAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto block = vlnmap::ParseScaleMaskBlock(std::span<const uint8_t>(data, size), 45000.5);
    if (!block) return 0;
    for (int32_t j = -1; j <= 33; ++j) {
        for (int64_t c : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{1} << 40}) {
            block->Cell(j, c, c);
            block->Cell(j, 0, c);
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    std::vector<vln::mapgen::ScaleMaskSpec> specs(3);
    specs[0].base = 2;
    specs[0].bitmaps[0] = std::vector<bool>(16, true);
    specs[0].bitmaps[2] = {true};
    specs[1].base = 5;
    specs[1].year = 2126;
    specs[1].bitmaps[4] = {true, false, false, true};
    specs[2].base = 13;
    for (const auto& spec : specs) {
        const std::vector<uint8_t> bytes = vln::mapgen::EncodeScaleMask(spec);
        emit("scalemask", bytes.data(), bytes.size());
    }
}
