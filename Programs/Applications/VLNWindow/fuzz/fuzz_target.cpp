// One fuzz target; VLN_FUZZ_ENTRY names its entry in FuzzEntries.h and VLN_FUZZ_TARGET the
// target of its seeds ("bmp" or "icon").
#include <cstddef>
#include <cstdint>

#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vlnwindow::fuzz::VLN_FUZZ_ENTRY(data, size);
}

// The seeds our own encoders make for this target.
extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    for (const auto& seed : vlnwindow::fuzz::Seeds()) {
        if (seed.target != VLN_FUZZ_TARGET) continue;
        emit(seed.name.c_str(), reinterpret_cast<const uint8_t*>(seed.bytes.data()), seed.bytes.size());
    }
}
