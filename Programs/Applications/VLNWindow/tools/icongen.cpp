// Writes the icons of the plug-ins that ship with the program into the install tree:
//   vlnwindow_icongen <Plugins folder> <ID>=<rrggbb> ...
// Each plug-in gets "<Plugins>/<ID>/<ID>.ico" with a 32 x 32 and a 16 x 16 image: a disc in the
// plug-in's colour with a lighter rim and a white mark, transparent (masked) outside the disc.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"

namespace {

using vlnwindow::iconfile::Put16;
using vlnwindow::iconfile::Put32;
using vlnwindow::iconfile::Rgb;

// One 24-bit image with its mask, rows bottom-up as icon files keep them.
std::string IconImage(int size, Rgb colour) {
    std::string s;
    vlnwindow::iconfile::PutImageHeader(s, size, 24);
    const double c = (size - 1) / 2.0;
    const double outer = size / 2.0 - 0.5;
    auto inside = [&](int x, int y) { return std::hypot(x - c, y - c) <= outer; };
    const size_t stride = (static_cast<size_t>(size) * 3 + 3) / 4 * 4;
    for (int row = 0; row < size; ++row) {
        const int y = size - 1 - row;
        std::string line;
        for (int x = 0; x < size; ++x) {
            Rgb p{0, 0, 0};
            if (inside(x, y)) {
                const double d = std::hypot(x - c, y - c);
                const bool rim = d > outer - size / 10.0;
                // The mark: a short bar across the middle and a dot above it.
                const bool bar = std::abs(y - c) <= size / 12.0 && std::abs(x - c) <= size / 4.0;
                const bool dot = std::hypot(x - c, y - (c - size / 4.0)) <= size / 10.0;
                if (bar || dot) {
                    p = {255, 255, 255};
                } else if (rim) {
                    p = {static_cast<uint8_t>((colour.r + 255) / 2),
                         static_cast<uint8_t>((colour.g + 255) / 2),
                         static_cast<uint8_t>((colour.b + 255) / 2)};
                } else {
                    p = colour;
                }
            }
            line.push_back(static_cast<char>(p.b));
            line.push_back(static_cast<char>(p.g));
            line.push_back(static_cast<char>(p.r));
        }
        line.resize(stride, '\0');
        s += line;
    }
    const size_t maskStride = (static_cast<size_t>(size) + 31) / 32 * 4;
    for (int row = 0; row < size; ++row) {
        const int y = size - 1 - row;
        std::string line(maskStride, '\0');
        for (int x = 0; x < size; ++x) {
            if (!inside(x, y)) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        }
        s += line;
    }
    return s;
}

std::string IconFile(Rgb colour) {
    const std::vector<int> sizes = {32, 16};
    std::vector<std::string> bodies;
    for (int size : sizes) bodies.push_back(IconImage(size, colour));
    return vlnwindow::iconfile::IconFile(sizes, bodies, 24);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vlnwindow_icongen <Plugins folder> <ID>=<rrggbb> ...\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        unsigned value = 0;
        if (eq == std::string::npos || eq == 0 || arg.find('/') != std::string::npos ||
            std::sscanf(arg.c_str() + eq + 1, "%6x", &value) != 1) {
            std::fprintf(stderr, "vlnwindow_icongen: bad argument %s\n", arg.c_str());
            return 2;
        }
        const std::string id = arg.substr(0, eq);
        const Rgb colour{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value)};
        std::error_code ec;
        std::filesystem::create_directories(root / id, ec);
        const std::filesystem::path file = root / id / (id + ".ico");
        const std::filesystem::path temp = root / id / (id + ".ico.tmp");
        if (vlnwindow::iconfile::WriteThroughTemporary(file, temp, IconFile(colour), "vlnwindow_icongen") != 0)
            return 1;
    }
    return 0;
}
