// mapgen: writes the sample map region for the stand-in map service.
//
//   mapgen --out DIR [--seed N]
//
// DIR may be missing, empty or hold an earlier generated region (it is replaced). The same seed
// always gives the same files.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/mapgen/SampleData.h"

namespace {

void Usage() { std::fprintf(stderr, "usage: mapgen --out DIR [--seed N]\n"); }

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    vln::mapgen::SampleOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--out" || arg == "--seed") && i + 1 >= argc) {
            Usage();
            return 2;
        }
        if (arg == "--out") {
            out = argv[++i];
        } else if (arg == "--seed") {
            const std::string v = argv[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), options.seed);
            if (ec != std::errc() || p != v.data() + v.size()) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    if (out.empty()) {
        Usage();
        return 2;
    }
    try {
        const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData(options);
        std::string error;
        if (!vln::mapgen::WriteSampleData(data, out, &error)) {
            std::fprintf(stderr, "mapgen: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "mapgen: %zu tiles, %zu place-name blocks, %zu logos in %s\n",
                     data.tiles.size(), data.land_names.size(), data.logos.size(), out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mapgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
