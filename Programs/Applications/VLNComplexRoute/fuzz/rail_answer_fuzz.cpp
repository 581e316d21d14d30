// The rail answer reader over outside bytes: never a read or write outside, and a refused
// answer leaves no journeys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"
#include "Programs/Applications/VLNComplexRoute/tests/rail_fixture.h"

// The input is not null-terminated, so it goes to the reader as a pointer with a length. A nonzero
// result means the answer was refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<vlncomproute::RailJourney> journeys;
    const int r = vlncomproute::ParseRailAnswer(
        std::string_view(reinterpret_cast<const char*>(data), size), &journeys);
    // A trap ends the process, so the fuzzing engine records the input that broke the rule.
    if (r != 0 && !journeys.empty()) __builtin_trap();
    // An accepted answer has at most five journeys, and each of them has at least two entries.
    if (journeys.size() > 5) __builtin_trap();
    for (const auto& j : journeys)
        if (j.size() < 2) __builtin_trap();
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    auto cut = railtest::AnswerLines();
    // Exactly nine lines are kept, giving a seed of a shortened answer.
    cut.resize(9);
    const std::pair<const char*, std::string> seeds[] = {
        {"two-journeys", railtest::Answer()},
        {"crlf", railtest::Join(railtest::AnswerLines(), "\r\n")},
        {"cut", railtest::Join(cut)},
        {"not-found", "wraprail 1.00\nERROR\nstation name is not found\n"},
    };
    // The bytes belong to the local array, so emit can use them only during the call.
    for (const auto& [name, bytes] : seeds)
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
