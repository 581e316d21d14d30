// Fuzz target of the picture loader (pictures of pages, logos and the splash, in whatever
// format the picture library reads). A picture that loads must have the size its bits say.
// Seeds: BMP (plain and run-length) and GIF files from our own encoders.
#include <cstdint>
#include <vector>

#include "platform/gdi/image.h"
#include "platform/gdi/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gdi::Image24 image;
    if (gdi::DecodePicture(data, size, &image)) {
        if (image.width <= 0 || image.height <= 0 || image.stride < image.width * 3 ||
            image.bits.size() < static_cast<size_t>(image.stride) * image.height) {
            __builtin_trap();
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    gdi::Bitmap8 bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.stride = 8;
    bmp.bits.assign(static_cast<size_t>(bmp.stride) * bmp.height, 0);
    for (size_t i = 0; i < bmp.bits.size(); ++i) bmp.bits[i] = static_cast<uint8_t>(i % 4);
    for (int i = 0; i < 4; ++i) bmp.colours[i] = static_cast<gdi::ColorRef>(0x102030u * (i + 1));
    const std::vector<uint8_t> seeds[] = {gdi::WriteBmp8(bmp, false), gdi::WriteBmp8(bmp, true),
                                          gdi::WriteGif8(bmp)};
    for (const auto& seed : seeds) emit("picture", seed.data(), seed.size());
}
