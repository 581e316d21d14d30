// The station answer reader over outside bytes, for both searches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/StationLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both searches read the same bytes, each into its own fresh vector, so stations from the
    // first pass cannot affect the checks of the second.
    for (auto act : {vlncomproute::StationAct::kRound, vlncomproute::StationAct::kName}) {
        std::vector<vlncomproute::StationLine> out;
        const int32_t r = vlncomproute::ParseStationAnswer(bytes, act, &out);
        // A refused answer must leave no stations, and an accepted one may hold no negative
        // coordinate.
        if (r != 0 && !out.empty()) __builtin_trap();
        for (const auto& s : out)
            if (s.longitude < 0 || s.latitude < 0) __builtin_trap();
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::pair<const char*, std::string> seeds[] = {
        {"two-stations",
         "wraprail 1.00\nOK\n\x93\x8c\x8b\x9e \x96\x6b\x88\xdc 35.41.22.500\x81\x6a \x93\x8c\x8c\x6f "
         "139.45.30.128000\x81\x6a\nB \x96\x6b\x88\xdc 35\x81\x6a \x93\x8c\x8c\x6f 139.1\x81\x6a\n"},
        {"count-over", "wraprail 1.00\nERROR\nstation count over\n"},
        {"no-data", "wraprail 1.00\nERROR\nData Not found\n"},
    };
    for (const auto& [name, bytes] : seeds)
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
