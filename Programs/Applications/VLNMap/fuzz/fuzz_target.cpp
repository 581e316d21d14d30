// One libFuzzer target; VLN_FUZZ_ENTRY names its entry in FuzzEntries.h.
#include <cstddef>
#include <cstdint>

#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vlnmap::fuzz::VLN_FUZZ_ENTRY(data, size);
}
