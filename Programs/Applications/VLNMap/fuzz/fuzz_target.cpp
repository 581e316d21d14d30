// One fuzz target; VLN_FUZZ_ENTRY names its entry in FuzzEntries.h. Its seeds (FuzzSeeds.cpp)
// go to the replay test whole and cut at a few points, as a truncated answer arrives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vlnmap::fuzz::VLN_FUZZ_ENTRY(data, size);
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace vlnmap::fuzz;
    for (const Target& t : Targets()) {
        if (t.entry != &VLN_FUZZ_ENTRY) continue;
        int n = 0;
        for (const auto& seed : Seeds(t.name)) {
            const std::string name = std::string(t.name) + " seed " + std::to_string(n++);
            emit(name.c_str(), seed.data(), seed.size());
            for (size_t cut : {size_t{0}, size_t{1}, seed.size() / 2, seed.size() - 1})
                if (cut < seed.size())
                    emit((name + " cut at " + std::to_string(cut)).c_str(), seed.data(), cut);
        }
    }
}
