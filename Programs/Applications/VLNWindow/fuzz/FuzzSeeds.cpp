/*
 * Builds the starting inputs of the fuzz entries in memory: three bitmaps and two icon files. The
 * bitmaps come from the 24-bit encoder, from a patch of its output, and from a palette file
 * written field by field through Put16 and Put32. Both helpers store little-endian values into a
 * string that must already be long enough.
 */
#include "Programs/Applications/VLNWindow/fuzz/FuzzEntries.h"

#include "Programs/Applications/VLNWindow/tests/test_images.h"
#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace vlnwindow::fuzz {
namespace {

void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An 8-bit palette file of w x h with a four-colour table.
std::string PaletteBmp(int w, int h) {
    // Rows are padded to a multiple of 4 bytes: a width of 7 gives (7 + 3) / 4 * 4 = 8.
    const uint32_t stride = (static_cast<uint32_t>(w) + 3) / 4 * 4;
    std::string s(54 + 16 + stride * h, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, static_cast<uint32_t>(s.size()));
    // Pixels start after 54 bytes of headers and 4 palette entries of 4 bytes, at offset 70.
    Put32(s, 10, 54 + 16);
    Put32(s, 14, 40);
    Put32(s, 18, static_cast<uint32_t>(w));
    Put32(s, 22, static_cast<uint32_t>(h));
    Put16(s, 26, 1);
    Put16(s, 28, 8);
    Put32(s, 46, 4);
    const uint8_t table[16] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0};
    for (int i = 0; i < 16; ++i) s[54 + i] = static_cast<char>(table[i]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s[70 + y * stride + x] = static_cast<char>((x + y) % 4);
    return s;
}

}  // namespace

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    Dib small(5, 3);
    small.SetPixel(0, 0, kSkinKeyBlue);
    small.SetPixel(4, 2, kMagenta);
    seeds.push_back({"bmp", "rgb24", EncodeBmp24(small)});
    std::string topDown = EncodeBmp24(small);
    // A negative height marks rows stored top row first; the row bytes stay as encoded, so this
    // seed reads as the first one upside down.
    Put32(topDown, 22, static_cast<uint32_t>(-3));
    seeds.push_back({"bmp", "topdown", topDown});
    seeds.push_back({"bmp", "palette8", PaletteBmp(7, 4)});

    vlnwindow_test::IconImageSpec a;
    a.width = a.height = 16;
    a.colour = MakeRgb(1, 2, 3);
    a.mask.assign(256, false);
    a.mask[5] = true;
    vlnwindow_test::IconImageSpec b = a;
    b.width = b.height = 32;
    b.bitCount = 32;
    b.alpha = 200;
    // The mask holds one entry per pixel, so the copy taken from the 16 x 16 image is replaced by
    // 32 * 32 = 1024 entries.
    b.mask.assign(1024, false);
    seeds.push_back({"icon", "one", vlnwindow_test::MakeIconFile({a})});
    seeds.push_back({"icon", "two", vlnwindow_test::MakeIconFile({a, b})});
    return seeds;
}

}  // namespace vlnwindow::fuzz
