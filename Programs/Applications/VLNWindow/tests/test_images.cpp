/*
 * Builds icon files and bitmaps byte by byte, so that picture tests know each pixel in advance.
 * MakeIconFile turns every spec into a complete image first, because the directory in front of the
 * images has to state their sizes and offsets. WriteResource encodes a Dib and hands the bytes to
 * WriteFile under the numbered name.
 */
#include "Programs/Applications/VLNWindow/tests/test_images.h"

#include <fstream>

namespace vlnwindow_test {
namespace {

void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string ImageBytes(const IconImageSpec& im) {
    std::string s;
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(im.width));
    // An icon's header counts the colour rows and the mask rows together, hence twice the height.
    Put32(s, static_cast<uint32_t>(im.height * 2));
    Put16(s, 1);
    Put16(s, im.bitCount);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    const size_t bpp = im.bitCount / 8;
    // Rows are padded to four bytes: 17 pixels of 24 bits are 408 bits, or 51 bytes, and give a
    // stride of 52.
    const size_t stride = (static_cast<size_t>(im.width) * im.bitCount + 31) / 32 * 4;
    for (int32_t row = 0; row < im.height; ++row) {
        std::string line;
        for (int32_t x = 0; x < im.width; ++x) {
            line.push_back(static_cast<char>(vlnwindow::BlueOf(im.colour)));
            line.push_back(static_cast<char>(vlnwindow::GreenOf(im.colour)));
            line.push_back(static_cast<char>(vlnwindow::RedOf(im.colour)));
            if (bpp == 4) line.push_back(static_cast<char>(im.alpha));
        }
        line.resize(stride, '\0');
        s += line;
    }
    const size_t maskStride = (static_cast<size_t>(im.width) + 31) / 32 * 4;
    for (int32_t row = 0; row < im.height; ++row) {
        // The spec's mask starts at the top row but the file at the bottom one, so with height 16
        // the first row written is 15.
        const int32_t y = im.height - 1 - row;  // bottom-up
        std::string line(maskStride, '\0');
        for (int32_t x = 0; x < im.width; ++x) {
            const size_t i = static_cast<size_t>(y) * im.width + x;
            // Pixels beyond the end of the mask stay opaque, so an empty mask is valid. The
            // leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (i < im.mask.size() && im.mask[i]) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        }
        s += line;
    }
    return s;
}

}  // namespace

std::string MakeIconFile(const std::vector<IconImageSpec>& images) {
    std::string header;
    Put16(header, 0);
    Put16(header, 1);
    Put16(header, static_cast<uint16_t>(images.size()));
    std::vector<std::string> bodies;
    for (const auto& im : images) bodies.push_back(ImageBytes(im));
    // Image data starts after the 6-byte header and one 16-byte entry per image, at 38 for two
    // images.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    std::string directory;
    for (size_t i = 0; i < images.size(); ++i) {
        // A size of 256 becomes 0 in this single byte, which is how the icon format writes it.
        directory.push_back(static_cast<char>(images[i].width & 0xFF));
        directory.push_back(static_cast<char>(images[i].height & 0xFF));
        directory.push_back(0);
        directory.push_back(0);
        Put16(directory, 1);
        Put16(directory, images[i].bitCount);
        Put32(directory, static_cast<uint32_t>(bodies[i].size()));
        Put32(directory, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    std::string out = header + directory;
    for (const auto& b : bodies) out += b;
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

vlnwindow::Dib Solid(int32_t w, int32_t h, vlnwindow::COLORREF c) {
    vlnwindow::Dib d(w, h);
    d.Fill(c);
    return d;
}

// The folder must already exist, since opening the stream does not create it; the result is then
// false.
bool WriteResource(const std::string& folder, int number, const vlnwindow::Dib& dib) {
    return WriteFile(folder + "/" + std::to_string(number) + ".bmp", vlnwindow::EncodeBmp24(dib));
}

}  // namespace vlnwindow_test
