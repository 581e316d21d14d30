// The cooperation server's request parsing: the fuzz entry, and its seeds for the replay test
// (requests as clients write them, with a chunk-size byte in front).
#include <string>

#include "Programs/Applications/VLNMain/coop/fuzz/CoopFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vlnmain::coop::fuzz::FeedRequest(data, size);
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    int n = 0;
    for (const std::string& seed : vlnmain::coop::fuzz::RequestSeeds()) {
        const std::string name = "request" + std::to_string(n++);
        emit(name.c_str(), reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
