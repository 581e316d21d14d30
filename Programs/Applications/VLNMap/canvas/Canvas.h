// The 8-bit map canvas and the 24-bit map pictures it is reduced to.
//
// Screen pictures are drawn at three times their size into the canvas (960 x 720 palette
// indices) and reduced to 320 x 240 pictures by averaging each 3 x 3 block. Both bitmaps keep
// their rows bottom-up in memory, as device-independent bitmaps do; the pixel accessors take
// drawing coordinates (x to the right, y downwards from the top row).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "platform/gdi/raster.h"

namespace vlnmap {

struct RgbQuad {  // one colour-table entry, in memory order
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};

// A 320 x 240 picture, 24 bits a pixel (blue, green, red), bottom-up rows.
class MapPicture {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kStride = kWidth * 3;  // already a multiple of 4

    MapPicture();  // black
    // Colour of (x, y) as 0x00BBGGRR; 0 outside the picture.
    ColorRef Pixel(int x, int y) const;
    // Memory row `row` (0 is the bottom picture row).
    std::uint8_t* MemoryRow(int row) { return &bits_[static_cast<size_t>(row) * kStride]; }
    const std::uint8_t* MemoryRow(int row) const {
        return &bits_[static_cast<size_t>(row) * kStride];
    }
    const std::vector<std::uint8_t>& Bits() const { return bits_; }

private:
    std::vector<std::uint8_t> bits_;
};

// The 960 x 720 palette canvas with its colour table and reduction tables.
class MapCanvas {
public:
    static constexpr int kWidth = MapPicture::kWidth * 3;
    static constexpr int kHeight = MapPicture::kHeight * 3;
    static constexpr int kStride = kWidth;  // already a multiple of 4

    MapCanvas();  // every pixel index 0, every palette entry black

    // Sets the palette: the colour table and the reduction tables are rebuilt from it.
    void SetCanvasPalette(const Palette& palette);
    const Palette& GetPalette() const { return palette_; }
    const std::array<RgbQuad, kPaletteSize>& ColourTable() const { return colourTable_; }

    // Palette index of (x, y); 0 outside the canvas.
    std::uint8_t Pixel(int x, int y) const;
    // Writes a palette index; points outside the canvas are ignored.
    void SetPixel(int x, int y, std::uint8_t index);
    // Memory row `row` (0 is the bottom canvas row), for writers that work on rows directly.
    std::uint8_t* MemoryRow(int row) { return &bits_[static_cast<size_t>(row) * kStride]; }
    const std::uint8_t* MemoryRow(int row) const {
        return &bits_[static_cast<size_t>(row) * kStride];
    }
    // The pixels as a drawing surface (bottom-up rows).
    gdi::Surface8 Surface() { return {bits_.data(), kWidth, kHeight, kStride, true}; }

    // The colour-table entry a colour is drawn with, as on an 8-bit device: the lowest index
    // whose colour is nearest to it (squared distance in red, green and blue).
    std::uint8_t NearestIndex(ColorRef colour) const;

    // Clear and FillRect write a palette index; the Colour forms the nearest entry of a colour.
    void Clear(std::uint8_t index);
    void ClearColour(ColorRef colour) { Clear(NearestIndex(colour)); }
    // Fills the rectangle from (left, top) up to, not including, (right, bottom), clipped to the
    // canvas; an empty or inverted rectangle fills nothing.
    void FillRect(int left, int top, int right, int bottom, std::uint8_t index);
    void FillRectColour(int left, int top, int right, int bottom, ColorRef colour) {
        FillRect(left, top, right, bottom, NearestIndex(colour));
    }

    // Writes `picture` from the canvas. Each output pixel (x, y) comes from the canvas block of
    // 3 x 3 pixels at (3x, 3y): when all nine indices are equal, it is that palette colour;
    // otherwise each component is the sum, over the block's pixels other than its top-right
    // one, of the component divided by 8 (truncated).
    void ReducePicture(MapPicture* picture) const;

private:
    // Words of four output pixels (12 bytes) into which one palette index at output position
    // 0..3 adds its components: full values and values divided by 8.
    using Words = std::array<std::uint32_t, 3>;

    std::vector<std::uint8_t> bits_;
    Palette palette_{};
    std::array<RgbQuad, kPaletteSize> colourTable_{};
    std::array<std::array<Words, kPaletteSize>, 4> fullTable_{};
    std::array<std::array<Words, kPaletteSize>, 4> eighthTable_{};
};

}  // namespace vlnmap
