// Writes the fuzz seeds into <folder>/<target>/<name>.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        // Wrong usage ends with 2, a seed that could not be written with 1.
        return 2;
    }
    const std::string folder = argv[1];
    // The result is ignored because the folder may already exist; one that could not be made shows
    // up as a failed write below.
    mkdir(folder.c_str(), 0777);
    for (const auto& seed : vlnwindow::fuzz::Seeds()) {
        const std::string dir = folder + "/" + seed.target;
        mkdir(dir.c_str(), 0777);
        std::ofstream out(dir + "/" + seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
