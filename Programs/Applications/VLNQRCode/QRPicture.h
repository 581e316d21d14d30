// The QR code picture: a symbol matrix stretched to 80 x 80 pixels inside a white border of
// 10 pixels on a 100 x 100 picture, and that picture as a 24-bit BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlnqrcode {

inline constexpr int32_t kPictureSide = 100;
inline constexpr int32_t kSymbolSide = 80;
inline constexpr int32_t kBorder = 10;
// The product identifier the QR link carries.
inline constexpr char kQRProductId[] = "VLNd0411";

// 100 x 100 pixels, top row first, three bytes each (blue, green, red).
struct QRPicture {
    std::vector<uint8_t> bgr;
    bool Empty() const { return bgr.empty(); }
    bool Dark(int32_t x, int32_t y) const { return bgr[static_cast<size_t>(y * kPictureSide + x) * 3] == 0; }
};

// Draws the matrix (side x side characters '0' and '1') into a picture: the pixel (x + 10,
// y + 10) of 0 <= x, y < 80 takes the module at row y * side / 80, column x * side / 80, in
// horizontal runs of one colour. False for a matrix that is not side x side.
bool DrawQRPicture(std::string_view matrix, int side, QRPicture* out);

// The BMP file of the picture: 14-byte file header, 40-byte information header (100 x 100,
// one plane, 24 bits, no compression), then the rows bottom first; 30054 bytes.
std::string QRPictureBmp(const QRPicture& picture);

}  // namespace vlnqrcode
