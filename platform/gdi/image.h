// Images: 8-bit palette bitmaps in the BMP format (uncompressed or RLE8), GIF pictures written
// from them, and PNG files of 24-bit pictures. BMP files are outside input: every header field, run and offset is checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/types.h"

namespace gdi {

// An 8-bit bitmap, rows bottom-up as in the file, stride a multiple of 4.
struct Bitmap8 {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::array<ColorRef, 256> colours{};
    std::vector<uint8_t> bits;
    // Value of column x of row y counted from the top; 0 outside.
    uint8_t At(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return bits[static_cast<size_t>(height - 1 - y) * stride + x];
    }
    void Resize(int32_t w, int32_t h);
};

// Reads a bottom-up 8-bit BMP (BI_RGB or BI_RLE8). False for anything else or damage.
bool ReadBmp8(const std::vector<uint8_t>& file, Bitmap8* out);
bool LoadBmp8(const std::string& path, Bitmap8* out);
// Writes an 8-bit BMP, RLE8-compressed when rle is set.
std::vector<uint8_t> WriteBmp8(const Bitmap8& bmp, bool rle);
// Writes an 8-bit bitmap as a GIF picture with its 256 colours (an empty vector for a bitmap
// larger than 65535 pixels on a side). The pixel codes are stored without compression
// gains: the code table is cleared before codes would grow past 9 bits.
std::vector<uint8_t> WriteGif8(const Bitmap8& bmp);

// Saves width x height pixels of 24-bit blue-green-red rows (bottom-up when bottomUp) as PNG.
bool SavePng24(const std::string& path, const uint8_t* bits, int32_t width, int32_t height,
               ptrdiff_t stride, bool bottomUp);

}  // namespace gdi
