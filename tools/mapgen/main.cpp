// mapgen: writes the sample map region for the stand-in map service.
//
//   mapgen --out DIR [--seed N] [--centre LONGITUDE LATITUDE]
//
// DIR may be missing, empty or hold an earlier generated region (it is replaced). The same seed
// and centre always give the same files. The centre (1/256 arc-second) is where the region's
// city lies; without it, the map view's default centre.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/mapgen/SampleData.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: mapgen --out DIR [--seed N] [--centre LONGITUDE LATITUDE]\n");
}

template <class T>
bool ParseNumber(const std::string& v, T* out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
    return ec == std::errc() && p == v.data() + v.size();
}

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
            if (!ParseNumber(argv[++i], &options.seed)) {
                Usage();
                return 2;
            }
        } else if (arg == "--centre") {
            if (i + 2 >= argc || !ParseNumber(argv[i + 1], &options.centre_longitude) ||
                !ParseNumber(argv[i + 2], &options.centre_latitude)) {
                Usage();
                return 2;
            }
            i += 2;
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
