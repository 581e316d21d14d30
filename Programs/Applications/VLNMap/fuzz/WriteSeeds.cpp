// Writes the seeds of every fuzz target into <folder>/<target>/seed-N.
#include <cstdio>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNMap/fuzz/FuzzEntries.h"
#include "platform/fs/fs.h"

// Exits with 2 on a wrong argument count and 1 at the first seed whose stream fails, leaving the
// files already written in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const auto& t : vlnmap::fuzz::Targets()) {
        const std::string dir = std::string(argv[1]) + "/" + t.name;
        std::error_code ec;
        vfs::CreateDirectories(dir, ec);
        int n = 0;
        for (const auto& seed : vlnmap::fuzz::Seeds(t.name)) {
            // Numbering starts at 0 for each target, so a rerun overwrites the same names.
            std::ofstream f(dir + "/seed-" + std::to_string(n++), std::ios::binary);
            f.write(reinterpret_cast<const char*>(seed.data()),
                    static_cast<std::streamsize>(seed.size()));
            // Also catches a folder that could not be created, since the stream then fails to
            // open.
            if (!f) return 1;
        }
        std::printf("%s: %d seeds\n", t.name, n);
    }
    return 0;
}
