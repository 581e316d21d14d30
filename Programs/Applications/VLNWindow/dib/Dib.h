// The window module's pictures: 24-bit images held as colour values, and the .bmp file form
// they are read from (skin bitmaps, base pictures) and written to (generated button images).
//
// Colours are COLORREF values: red in the low byte, then green, then blue. Rows are kept top
// row first, whatever the order of the file they came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace vlnwindow {

using COLORREF = uint32_t;

constexpr COLORREF MakeRgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t RedOf(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GreenOf(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t BlueOf(COLORREF c) { return static_cast<uint8_t>(c >> 16); }

// Transparent colour of images and icons.
inline constexpr COLORREF kMagenta = 0xFF00FF;
// Colour outside a skinned window's region.
inline constexpr COLORREF kSkinKeyBlue = MakeRgb(0, 0, 255);

// Largest picture side this module accepts from a file.
inline constexpr int32_t kMaxPictureSide = 8192;

class Dib {
public:
    Dib() = default;
    // A black picture of the size; an empty one when a side is not 1 to kMaxPictureSide.
    Dib(int32_t width, int32_t height);

    bool IsNull() const { return width_ == 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Outside the picture GetPixel answers black and SetPixel does nothing.
    COLORREF GetPixel(int32_t x, int32_t y) const {
        return Inside(x, y) ? pixels_[static_cast<size_t>(y) * width_ + x] : 0;
    }
    void SetPixel(int32_t x, int32_t y, COLORREF c) {
        if (Inside(x, y)) pixels_[static_cast<size_t>(y) * width_ + x] = c & 0xFFFFFF;
    }
    void Fill(COLORREF c);
    const std::vector<COLORREF>& Pixels() const { return pixels_; }

    // A new cairo image (CAIRO_FORMAT_RGB24) holding the picture; the caller destroys it.
    // Null for a null picture.
    cairo_surface_t* ToSurface() const;
    // The picture of a cairo image surface (RGB24 or ARGB32, alpha ignored); null picture for
    // anything else.
    static Dib FromSurface(cairo_surface_t* surface);

private:
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<COLORREF> pixels_;
};

// Reads a .bmp file image held in memory: the 14-byte file header and a BITMAPINFOHEADER (40
// bytes or a later, longer form) with BI_RGB bits of 1, 4, 8, 24 or 32 bits per pixel (or
// BI_BITFIELDS with the standard masks at 32 bits), rows bottom-up or top-down. Every size,
// count and offset is checked against the data; false for anything else.
bool DecodeBmp(std::string_view data, Dib* out);
// Reads a .bmp file (at most 64 MiB).
bool LoadBmpFile(const std::string& path, Dib* out);
// The .bmp file form of a picture: file header ("BM", total size, two zero words, offset of
// the bits 54), 40-byte BITMAPINFOHEADER (24 bits, BI_RGB, no colour table, image size = rows
// padded to 4 bytes times height) and the rows bottom-up. Empty for a null picture.
std::string EncodeBmp24(const Dib& dib);

}  // namespace vlnwindow
