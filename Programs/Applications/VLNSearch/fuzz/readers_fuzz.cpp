// Fuzz target of the search answer readers: every reader over the same input. Seeds: the
// answers of every program that the reader tests use, well-formed and broken.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Programs/Applications/VLNSearch/Readers.h"
#include "Programs/Applications/VLNSearch/tests/reader_answers.h"

// The same list, levels and total go from reader to reader, so a later reader may be given outputs
// that an earlier one has already filled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view carries the length, so input that is empty or holds zero bytes reaches the readers
    // whole; the data has no terminator.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    com::Ptr<core::CContainer> list;
    com::DispPtr levels;
    int32_t total = 0;
    vlnsearch::ReadSpotAnswer(bytes, std::addressof(list));
    vlnsearch::ReadFuelAnswer(bytes, 128763765, 32837475, std::addressof(list));
    // std::addressof gives the address of the smart pointer itself, whatever operator& its class
    // may define.
    vlnsearch::ReadHierarchyAnswer(bytes, u"2Dis", std::addressof(levels), std::addressof(list));
    vlnsearch::ReadCountAnswer(bytes, &total, std::addressof(levels), std::addressof(list));
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace searchtest;
    // One entry serves both hierarchy seeds; its code 13101 is also the l2 level of the step 2
    // answer.
    const std::string hierarchyEntry =
        "<spot><null>3</null><code>13101</code><name>n</name><namepronounce>r</namepronounce>"
        "<latitude>1</latitude><longitude>2</longitude></spot>";
    const std::pair<const char*, std::string> seeds[] = {
        {"spots", SpotAnswer(200, kSpot + kSpot)},
        {"spots-more", SpotAnswer(206, kSpot)},
        {"spots-rejected", SpotAnswer(400, kSpot)},
        {"fuel", FuelAnswer("", kStation + kStation)},
        {"fuel-status", FuelAnswer("<status>500</status>", kStation)},
        {"hierarchy-step0", HierarchyAnswer("<status>200</status><stepno>0</stepno>" +
                                            hierarchyEntry)},
        {"hierarchy-step2", HierarchyAnswer("<stepno>2</stepno><l1>13</l1><l2>13101</l2>" +
                                            hierarchyEntry)},
        {"counts", CountAnswer(200, kCounts)},
    };
    // The bytes passed to emit belong to the containers looped over below and are gone once this
    // function returns.
    auto send = [&](const char* name, const std::string& bytes) {
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    for (const auto& [name, bytes] : seeds) send(name, bytes);
    // The broken answers share one name, so the name alone does not tell them apart.
    for (const std::string& bytes : BrokenAnswers()) send("broken", bytes);
}
