// Fuzz target of the bridge wire decoder; its seeds are messages of every kind made by the
// encoder (FuzzSeeds).
#include <string>

#include "platform/web/fuzz/wire_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return web::wire::FuzzDecode(data, size);
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char*, const uint8_t*, size_t)) {
    int n = 0;
    for (const std::vector<uint8_t>& seed : web::wire::FuzzSeeds())
        emit(("seed " + std::to_string(n++)).c_str(), seed.data(), seed.size());
}
