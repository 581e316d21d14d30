// nmeagen: writes a receiver log of a drive along the sample region's roads.
//   nmeagen OUT [--rate N] [--fixes N] [--size BYTES] [--faults] [--no-last-lf]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/nmeagen/NmeaGen.h"

// Returns 2 for a bad command line, before the output file is touched, and 1 when writing fails.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: nmeagen OUT [--rate N] [--fixes N] [--size BYTES] [--faults] [--no-last-lf]\n");
        return 2;
    }
    nmeagen::Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value so the loop doesn't read it as an option. A missing value counts
        // as 0: a trailing --fixes gives an empty log, --size leaves the size limit off, and
        // --rate ends up as 1 in Generate.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--rate") options.rate = std::atoi(next());
        else if (a == "--fixes") options.fixes = std::strtoull(next(), nullptr, 10);
        else if (a == "--size") options.size = std::strtoull(next(), nullptr, 10);
        else if (a == "--faults") options.faults = true;
        else if (a == "--no-last-lf") options.lastWithoutLineFeed = true;
        else {
            std::fprintf(stderr, "nmeagen: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    nmeagen::Stats stats;
    const std::string log = nmeagen::Generate(vln::mapgen::GenerateSampleData(), options, &stats);
    // Binary mode keeps the log's CR LF and garbage bytes exactly as generated.
    std::ofstream out(argv[1], std::ios::binary);
    out << log;
    // A failed open also leaves the stream in a failed state, so this one test reports both cases.
    if (!out) {
        std::fprintf(stderr, "nmeagen: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu bytes, %zu $GPRMC, %zu fixes\n", stats.bytes, stats.rmc, stats.fixes);
    return 0;
}
