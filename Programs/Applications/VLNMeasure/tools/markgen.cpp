// Draws the measuring spot markers at build time: 32 x 32 pictures on the magenta key colour,
// a rounded badge with a dark rim in the list's colour whose centre (15, 15) is the spot,
// written as 8-bit BMP files into the folder given: redback.bmp (list 0), blueback.bmp (list 1)
// and Greenback.bmp (list 2).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/image.h"

namespace {

enum : uint8_t { kKey, kRim, kFill, kShine };

gdi::Bitmap8 Badge(gdi::ColorRef fill, gdi::ColorRef rim, gdi::ColorRef shine) {
    gdi::Bitmap8 b;
    b.Resize(32, 32);
    b.colours[kKey] = gdi::Rgb(255, 0, 255);
    b.colours[kRim] = rim;
    b.colours[kFill] = fill;
    b.colours[kShine] = shine;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A square of side 22 with corners rounded by 5, centred on (15.5, 15.5).
            const double dx = std::max(std::fabs(x - 15.5) - 6.0, 0.0);
            const double dy = std::max(std::fabs(y - 15.5) - 6.0, 0.0);
            const double d = std::hypot(dx, dy);
            uint8_t v = kKey;
            if (d <= 5.0) v = d > 3.6 ? kRim : (y < 12 && x > 8 && x < 22 ? kShine : kFill);
            b.bits[static_cast<size_t>(31 - y) * b.stride + x] = v;
        }
    return b;
}

bool Save(const std::string& dir, const std::string& name, const gdi::Bitmap8& b) {
    const std::vector<uint8_t> bytes = gdi::WriteBmp8(b, false);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Save(dir, "redback.bmp", Badge(gdi::Rgb(214, 40, 60), gdi::Rgb(90, 0, 10), gdi::Rgb(240, 120, 130)));
    ok = Save(dir, "blueback.bmp", Badge(gdi::Rgb(40, 80, 210), gdi::Rgb(0, 20, 90), gdi::Rgb(120, 150, 240))) && ok;
    ok = Save(dir, "Greenback.bmp", Badge(gdi::Rgb(20, 150, 60), gdi::Rgb(0, 60, 20), gdi::Rgb(110, 200, 130))) && ok;
    return ok ? 0 : 1;
}
