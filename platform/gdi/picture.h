// 24-bit pictures in memory and the picture-file loader (PNG, BMP, GIF and JPEG files) that
// layers use for their icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/types.h"

namespace gdi {

// The largest side of a picture made or loaded here.
inline constexpr int32_t kMaxPictureSide = 4096;
// The colour that marks transparent pixels of pictures (magenta).
inline constexpr ColorRef kPictureKeyColour = Rgb(255, 0, 255);

// A 24-bit picture: rows top-down, blue-green-red, each row padded to 4 bytes.
struct Image24 {
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t stride = 0;
    std::vector<uint8_t> bits;

    // Makes the picture width x height pixels of one colour; false (and an empty picture) when
    // a side is not 1 to kMaxPictureSide.
    bool Create(int32_t w, int32_t h, ColorRef fill = 0);
    bool Empty() const { return width <= 0 || height <= 0; }
    // Outside the picture GetPixel answers black and SetPixel does nothing.
    ColorRef GetPixel(int32_t x, int32_t y) const {
        if (!Inside(x, y)) return 0;
        const uint8_t* p = &bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
        return Rgb(p[2], p[1], p[0]);
    }
    void SetPixel(int32_t x, int32_t y, ColorRef c) {
        if (!Inside(x, y)) return;
        uint8_t* p = &bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
    }
    // The picture as a source of pixel copies (valid while the picture is unchanged).
    ImageView24 View() const { return {bits.data(), width, height, stride, false}; }

private:
    bool Inside(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
};

// Loads a PNG, BMP, GIF or JPEG file (the format is found from the content). Only a regular
// file is read, at most 64 MiB, and a picture wider or higher than kMaxPictureSide is refused.
// The first frame of an animation is taken. Pixels that are more than half transparent become
// the key colour; other pixels keep their colour, whatever their transparency. False, with
// *out left as it was, when the file cannot be read or decoded.
bool LoadPictureFile(const std::string& path, Image24* out);
// The same for file content in memory.
bool DecodePicture(const void* data, size_t size, Image24* out);

}  // namespace gdi
