// Writes the icons that map icon layers show for their points:
//   vln_layericongen <folder> <file name>=<rrggbb>[:<label>] ...
// Each file is an icon file with a 32 x 32 and a 16 x 16 image of 8 bits per pixel: a flag in
// the given colour with a darker rim and an optional label of up to two characters (digits and
// the letters G, P and S) in white, on a dark pole whose foot is pixel (5, 26) of the 32 x 32
// image, the pixel that lies on the point. Everything else is transparent (masked).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"

namespace {

constexpr int kSide = 32;

using vlnwindow::iconfile::Put16;
using vlnwindow::iconfile::Put32;
using vlnwindow::iconfile::Rgb;

// Colour-table indexes of the artwork.
enum : uint8_t { kClear = 0, kWhite = 1, kPole = 2, kFlag = 3, kRim = 4 };

// 5 x 7 glyphs, rows from the top, bit 4 the left column.
struct GlyphRows {
    char c;
    uint8_t rows[7];
};
constexpr GlyphRows kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
};

const GlyphRows* FindGlyph(char c) {
    for (const GlyphRows& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// The 32 x 32 artwork as colour-table indexes, rows from the top.
std::vector<uint8_t> Artwork(const std::string& label) {
    std::vector<uint8_t> px(kSide * kSide, kClear);
    auto set = [&](int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < kSide && y < kSide) px[static_cast<size_t>(y) * kSide + x] = v;
    };
    for (int y = 3; y <= 26; ++y) {  // the pole, two pixels wide, its foot at (5, 26)
        set(4, y, kPole);
        set(5, y, kPole);
    }
    for (int x = 3; x <= 7; ++x) set(x, 27, kPole);
    for (int y = 3; y <= 17; ++y)
        for (int x = 6; x <= 28; ++x)
            set(x, y, (y == 3 || y == 17 || x == 28) ? kRim : kFlag);
    const int width = static_cast<int>(label.size()) * 6 - 1;
    const int left = 7 + (21 - width) / 2;
    for (size_t i = 0; i < label.size(); ++i) {
        const GlyphRows* g = FindGlyph(label[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col)) set(left + static_cast<int>(i) * 6 + col, 7 + row, kWhite);
    }
    return px;
}

// One image of 8 bits per pixel with its colour table and mask, rows bottom-up.
std::string IconImage(int side, const std::vector<uint8_t>& art, const Rgb (&table)[5]) {
    const int step = kSide / side;
    std::string s;
    vlnwindow::iconfile::PutImageHeader(s, side, 8);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i < 5 ? table[i] : Rgb{0, 0, 0};
        s.push_back(static_cast<char>(c.b));
        s.push_back(static_cast<char>(c.g));
        s.push_back(static_cast<char>(c.r));
        s.push_back('\0');
    }
    auto at = [&](int x, int y) { return art[static_cast<size_t>(y * step) * kSide + x * step]; };
    const size_t stride = (static_cast<size_t>(side) + 3) / 4 * 4;
    for (int row = 0; row < side; ++row) {
        std::string line(stride, '\0');
        for (int x = 0; x < side; ++x) line[x] = static_cast<char>(at(x, side - 1 - row));
        s += line;
    }
    const size_t maskStride = (static_cast<size_t>(side) + 31) / 32 * 4;
    for (int row = 0; row < side; ++row) {
        std::string line(maskStride, '\0');
        for (int x = 0; x < side; ++x)
            if (at(x, side - 1 - row) == kClear)
                line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        s += line;
    }
    return s;
}

std::string IconFile(Rgb colour, const std::string& label) {
    const Rgb table[5] = {{0, 0, 0},
                          {255, 255, 255},
                          {64, 64, 64},
                          colour,
                          {static_cast<uint8_t>(colour.r / 2), static_cast<uint8_t>(colour.g / 2),
                           static_cast<uint8_t>(colour.b / 2)}};
    const std::vector<uint8_t> art = Artwork(label);
    const std::vector<int> sides = {32, 16};
    std::vector<std::string> bodies;
    for (int side : sides) bodies.push_back(IconImage(side, art, table));
    return vlnwindow::iconfile::IconFile(sides, bodies, 8);
}

bool ValidName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vln_layericongen <folder> <file name>=<rrggbb>[:<label>] ...\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = eq == std::string::npos ? std::string() : arg.substr(0, eq);
        const std::string look = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        const size_t colon = look.find(':');
        const std::string hex = look.substr(0, colon);
        const std::string label = colon == std::string::npos ? std::string() : look.substr(colon + 1);
        unsigned value = 0;
        bool ok = ValidName(name) && hex.size() == 6 && std::sscanf(hex.c_str(), "%6x", &value) == 1 &&
                  label.size() <= 2;
        for (char c : label) ok = ok && FindGlyph(c) != nullptr;
        if (!ok) {
            std::fprintf(stderr, "vln_layericongen: bad argument %s\n", arg.c_str());
            return 2;
        }
        const Rgb colour{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value)};
        const std::filesystem::path file = root / name;
        const std::filesystem::path temp = root / (name + ".tmp");
        if (vlnwindow::iconfile::WriteThroughTemporary(file, temp, IconFile(colour, label), "vln_layericongen") != 0)
            return 1;
    }
    return 0;
}
