// Writes the answer seeds into the folder given, one file each.
#include <fstream>
#include <iostream>
#include <string>

#include "Programs/Applications/VLNCoopClient/fuzz/AnswerFuzz.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    int n = 0;
    for (const std::string& seed : coopclient::fuzz::AnswerSeeds()) {
        std::ofstream out(std::string(argv[1]) + "/answer" + std::to_string(n++),
                          std::ios::binary);
        out << seed;
        if (!out) return 1;
    }
    return 0;
}
