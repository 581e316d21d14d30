// Writes the request seeds into the folder given, one file each.
#include <fstream>
#include <iostream>
#include <string>

#include "Programs/Applications/VLNMain/coop/fuzz/CoopFuzz.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    int n = 0;
    for (const std::string& seed : vlnmain::coop::fuzz::RequestSeeds()) {
        std::ofstream out(std::string(argv[1]) + "/request" + std::to_string(n++),
                          std::ios::binary);
        out << seed;
        if (!out) return 1;
    }
    return 0;
}
