// Fuzz target of the icon image splitter, at a few wanted sizes. Seeds: icon files of every
// palette depth made by our own icon writer, whole and cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNBookmark/bitmap/BitmapHelpers.h"
#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"

// Splits the same bytes once per side. The two pictures are kept across the three calls, so the
// later ones also start with output objects that are already filled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vlnbookmark::Dib image, mask;
    for (int side : {16, 32, 48}) vlnbookmark::SplitIconImage(bytes, side, side, &image, &mask);
    return 0;
}

// Emits twelve seeds: three palette depths, two sides, each whole and cut.
extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace vlnwindow::iconfile;
    for (uint16_t bits : {1, 4, 8}) {
        for (int side : {16, 32}) {
            std::string image;
            PutImageHeader(image, side, bits);
            for (int i = 0; i < (1 << bits); ++i) Put32(image, static_cast<uint32_t>(i * 0x010203));
            // Rows are padded to whole 32-bit words: side 16 at 4 bits is 64 bits, (64 + 31) / 32
            // * 4 = 8 bytes. The mask has one bit per pixel, so its row takes 4 bytes at both
            // sides.
            const size_t colourRow = static_cast<size_t>((side * bits + 31) / 32 * 4);
            const size_t maskRow = static_cast<size_t>((side + 31) / 32 * 4);
            for (int y = 0; y < side; ++y) image += std::string(colourRow, static_cast<char>(y));
            for (int y = 0; y < side; ++y) image += std::string(maskRow, static_cast<char>(0xF0));
            const std::string file = IconFile({side}, {image}, bits);
            const std::string name = "icon" + std::to_string(bits) + "-" + std::to_string(side);
            emit(name.c_str(), reinterpret_cast<const uint8_t*>(file.data()), file.size());
            // Dropping five bytes removes more than one mask row.
            const std::string cut = file.substr(0, file.size() - 5);
            emit((name + "-cut").c_str(), reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
        }
    }
}
