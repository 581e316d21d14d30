/*
 * Stretches a square matrix of modules onto a bordered picture and turns that picture into an
 * uncompressed BMP. DrawQRPicture paints on a device context and reads the pixels back as blue,
 * green and red bytes, the order a 24-bit BMP stores, so QRPictureBmp copies whole rows without
 * conversion. QRPictureBmp needs a picture already filled by DrawQRPicture, since it indexes the
 * pixels without asking whether there are any.
 */
#include "Programs/Applications/VLNQRCode/QRPicture.h"

#include "platform/gdi/image_dc.h"

namespace vlnqrcode {
namespace {

// Low byte first, as BMP fields require, whatever the byte order of the machine: 30054 is 0x7566
// and goes out as 66 75.
void Put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

bool DrawQRPicture(std::string_view matrix, int side, QRPicture* out) {
    // The sign is tested before the casts, which would turn a negative side into a huge size. A
    // refused matrix leaves *out untouched.
    if (side <= 0 || matrix.size() != static_cast<size_t>(side) * static_cast<size_t>(side))
        return false;
    gdi::ImageDC dc(kPictureSide, kPictureSide, gdi::Rgb(255, 255, 255));
    for (int32_t y = 0; y < kSymbolSide; ++y) {
        // Integer division picks the module. With side 37, pixel rows 0 to 2 give module row 0,
        // rows 3 and 4 give 1, and row 79 gives 2923 / 80 = 36, the last one.
        const size_t row = static_cast<size_t>(y * side / kSymbolSide) * static_cast<size_t>(side);
        int32_t x = 0;
        while (x < kSymbolSide) {
            const char c = matrix[row + static_cast<size_t>(x * side / kSymbolSide)];
            int32_t end = x + 1;
            // Compares modules, not pixels, so neighbouring modules of one colour become a single
            // line.
            while (end < kSymbolSide && matrix[row + static_cast<size_t>(end * side / kSymbolSide)] == c)
                ++end;
            // A one-pixel pen leaves out the end pixel of its line.
            dc.SelectPen({gdi::Pen::Style::Solid, 1, c == '1' ? gdi::Rgb(0, 0, 0) : gdi::Rgb(255, 255, 255)});
            dc.MoveTo(kBorder + x, kBorder + y);
            dc.LineTo(kBorder + end, kBorder + y);
            x = end;
        }
    }
    out->bgr.assign(static_cast<size_t>(kPictureSide) * kPictureSide * 3, 0);
    for (int32_t y = 0; y < kPictureSide; ++y)
        for (int32_t x = 0; x < kPictureSide; ++x) {
            const gdi::ColorRef c = dc.Pixel(x, y);
            uint8_t* p = &out->bgr[static_cast<size_t>(y * kPictureSide + x) * 3];
            // The colour value has red in its low byte and blue in its third, so the bytes are
            // taken from the top down.
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    return true;
}

std::string QRPictureBmp(const QRPicture& picture) {
    // BMP rows are padded to a multiple of four bytes; 300 already is one, so (303 & ~3) stays 300
    // and the padding below adds nothing.
    const uint32_t rowSize = (kPictureSide * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * kPictureSide;
    const uint32_t offset = 14 + 40;
    std::string s;
    s.reserve(offset + imageSize);
    s += "BM";
    Put32(&s, offset + imageSize);
    Put16(&s, 0);
    Put16(&s, 0);
    Put32(&s, offset);
    Put32(&s, 40);
    Put32(&s, kPictureSide);
    // A positive height declares the rows bottom first, which is why the loop below runs from row
    // 99 down to 0.
    Put32(&s, kPictureSide);
    Put16(&s, 1);
    Put16(&s, 24);
    Put32(&s, 0);
    Put32(&s, imageSize);
    Put32(&s, 0);
    Put32(&s, 0);
    Put32(&s, 0);
    Put32(&s, 0);
    for (int32_t y = kPictureSide - 1; y >= 0; --y) {
        const uint8_t* row = &picture.bgr[static_cast<size_t>(y * kPictureSide) * 3];
        s.append(reinterpret_cast<const char*>(row), static_cast<size_t>(kPictureSide) * 3);
        s.append(rowSize - kPictureSide * 3, '\0');
    }
    return s;
}

}  // namespace vlnqrcode
