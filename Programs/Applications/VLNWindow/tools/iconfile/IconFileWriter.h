// The pieces the build's icon generators share: little-endian fields, the image header and the
// directory of an icon file, and writing a file through a temporary beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlnwindow::iconfile {

struct Rgb {
    uint8_t r, g, b;
};

void Put16(std::string& s, uint16_t v);
void Put32(std::string& s, uint32_t v);

// The 40-byte header of one image of side x side pixels (the height counts the mask too).
void PutImageHeader(std::string& s, int side, uint16_t bitsPerPixel);

// An icon file of the images (header, pixels and mask each), one per side, largest first.
std::string IconFile(const std::vector<int>& sides, const std::vector<std::string>& images,
                     uint16_t bitsPerPixel);

// Writes bytes to temp, then renames it to file. 0 on success; else 1 after a message
// "<tool>: cannot write <path>" on the standard error.
int WriteThroughTemporary(const std::filesystem::path& file, const std::filesystem::path& temp,
                          const std::string& bytes, const char* tool);

}  // namespace vlnwindow::iconfile
