// Test support: small icon files made in the test (24 bits per pixel, one colour, a
// transparent left column).
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"

namespace vlnbookmark::testing {

// An icon file with one side x side image of the colour (r, g, b); the mask makes column 0
// transparent.
inline std::string MakeIcon(int side, uint8_t r, uint8_t g, uint8_t b) {
    std::string image;
    vlnwindow::iconfile::PutImageHeader(image, side, 24);
    const int colourRow = (side * 3 + 3) / 4 * 4;
    for (int y = 0; y < side; ++y) {
        std::string row;
        for (int x = 0; x < side; ++x) {
            row.push_back(static_cast<char>(b));
            row.push_back(static_cast<char>(g));
            row.push_back(static_cast<char>(r));
        }
        row.resize(static_cast<size_t>(colourRow), '\0');
        image += row;
    }
    const int maskRow = (side + 31) / 32 * 4;
    for (int y = 0; y < side; ++y) {
        std::string row(static_cast<size_t>(maskRow), '\0');
        row[0] = static_cast<char>(0x80);
        image += row;
    }
    return vlnwindow::iconfile::IconFile({side}, {image}, 24);
}

}  // namespace vlnbookmark::testing
