// Reading a rail answer of five journeys of 60 segments each (answers per second), as the rail
// search reads the service's answer. Build with -DVLN_BENCH=ON and run
// build/<dir>/bench/vlncomproute_rail_answer_bench.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailAnswer.h"

namespace {

// Builds the answer as comma-separated lines: a head whose last number is the journey count,
// matching the loop, then the same run of sections for each journey. The escaped bytes are raw
// two-byte text, not UTF-8.
std::string FiveJourneys() {
    constexpr int kSegments = 60;
    std::string body = "wraprail 1.00\nOK\nRNUM,A,B,20251219,5\n";
    for (int j = 0; j < 5; ++j) {
        body += "SUMMRY," + std::to_string(300 + j) + ",0,0,0\nROUTES," + std::to_string(kSegments);
        for (int s = 0; s < kSegments; ++s)
            body += "," + std::to_string(s + 1) + ",\x93\x8c\x8b\x9e" + std::to_string(s) + ",\x91\xe5\x8d\xe3" +
                    std::to_string(s + 1) + ",\x8d\x60\x95\x6c\x90\xfc,x,0,12,4,,";
        body += "\nSTATION," + std::to_string(kSegments + 1);
        // Sixty segments have 61 ends, hence the count of kSegments + 1 and the <= here.
        for (int s = 0; s <= kSegments; ++s)
            body += "," + std::to_string(s + 1) + "," + std::to_string(128763765 + s * 2560) + ",32837475";
        // Two fares split the journey into segments 1 to 30 and 31 to 60, so kSegments must stay
        // above 30.
        body += "\nFARES,2,1,30,620,0,31," + std::to_string(kSegments) + ",580,0\n";
        body += "EXPRESFARE,1,1," + std::to_string(kSegments) + ",2,\x93\xc1\x8b\x7d,1200,G,2400\n";
        body += "COMMENT,0\nTRAINS,0\nAIRF,0\n";
    }
    return body;
}

void BM_ParseFiveJourneys(benchmark::State& state) {
    const std::string answer = FiveJourneys();
    // One vector serves all iterations, so from the second on the parser is handed the previous
    // result.
    std::vector<vlncomproute::RailJourney> journeys;
    for (auto _ : state) {
        if (vlncomproute::ParseRailAnswer(answer, &journeys) != 0) state.SkipWithError("not read");
        benchmark::DoNotOptimize(journeys.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ParseFiveJourneys);

}  // namespace
