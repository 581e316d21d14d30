// Small fixtures for the window module's picture tests: icon files built in memory, files
// written into a folder, and a resource folder with pictures of known colours.
#pragma once

#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace vlnwindow_test {

struct IconImageSpec {
    int32_t width = 16;
    int32_t height = 16;
    uint16_t bitCount = 24;            // 24 or 32
    vlnwindow::COLORREF colour = 0;    // every pixel
    uint8_t alpha = 0;                 // 32-bit images only
    std::vector<bool> mask;            // row-major, top row first; true = transparent
};

// An icon file with the images in the order given.
std::string MakeIconFile(const std::vector<IconImageSpec>& images);

bool WriteFile(const std::string& path, const std::string& bytes);

// A picture of one colour.
vlnwindow::Dib Solid(int32_t w, int32_t h, vlnwindow::COLORREF c);

// Writes "<number>.bmp" into folder.
bool WriteResource(const std::string& folder, int number, const vlnwindow::Dib& dib);

}  // namespace vlnwindow_test
