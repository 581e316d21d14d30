// Draws the route marks at build time: 32 x 32 pictures on the magenta key colour, written as
// 8-bit BMP files into the folder given: start.bmp, goal.bmp, relay.bmp, redback.bmp,
// blueback.bmp and Route_CrossArrow1.bmp to Route_CrossArrow36.bmp, the travel marker for the
// 36 headings (picture i points (100 - 10 i) degrees counter-clockwise from east), and the
// pictures of the printed route guide: Start_Print.bmp, Goal_Print.bmp, Relay_Print.bmp,
// ComplexStation_Print.bmp, RedBack_Print.bmp, BlueBack_Print.bmp and Warning_Print.bmp.
// Also the crossing-map window's frame, 300.bmp to 310.bmp: the eight pieces around the window
// (pure blue pixels of the corners lie outside its outline) and the close button's three looks.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/image.h"

namespace {

enum : uint8_t { kKey, kBlack, kWhite, kGreen, kRed, kBlue, kYellow, kOrange };

gdi::Bitmap8 Blank() {
    gdi::Bitmap8 b;
    b.Resize(32, 32);
    b.colours[kKey] = gdi::Rgb(255, 0, 255);
    b.colours[kBlack] = gdi::Rgb(0, 0, 0);
    b.colours[kWhite] = gdi::Rgb(255, 255, 255);
    b.colours[kGreen] = gdi::Rgb(0, 160, 60);
    b.colours[kRed] = gdi::Rgb(220, 30, 40);
    b.colours[kBlue] = gdi::Rgb(30, 70, 210);
    b.colours[kYellow] = gdi::Rgb(240, 200, 0);
    b.colours[kOrange] = gdi::Rgb(255, 120, 0);
    for (auto& v : b.bits) v = kKey;
    return b;
}

void Set(gdi::Bitmap8* b, int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return;
    b->bits[static_cast<size_t>(b->height - 1 - y) * b->stride + x] = v;
}

// A disc centred on (15, 15) (where the layer puts the point) with a black rim.
void Disc(gdi::Bitmap8* b, double radius, uint8_t fill) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 15.0, y - 15.0);
            if (d <= radius) Set(b, x, y, d > radius - 1.5 ? uint8_t{kBlack} : fill);
        }
}

bool Save(const std::string& dir, const std::string& name, const gdi::Bitmap8& b) {
    const std::vector<uint8_t> bytes = gdi::WriteBmp8(b, false);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A flag-like triangle inside the start disc, a square inside the goal's.
gdi::Bitmap8 Start() {
    gdi::Bitmap8 b = Blank();
    Disc(&b, 13, kGreen);
    for (int y = 8; y <= 22; ++y)
        for (int x = 10; x <= 10 + (7 - std::abs(y - 15)); ++x) Set(&b, x, y, kWhite);
    return b;
}

gdi::Bitmap8 Goal() {
    gdi::Bitmap8 b = Blank();
    Disc(&b, 13, kRed);
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 20; ++x) Set(&b, x, y, (x + y) % 4 < 2 ? kWhite : kBlack);
    return b;
}

gdi::Bitmap8 Relay() {
    gdi::Bitmap8 b = Blank();
    Disc(&b, 12, kYellow);
    Disc(&b, 4, kBlack);
    return b;
}

gdi::Bitmap8 Back(uint8_t colour) {
    gdi::Bitmap8 b = Blank();
    Disc(&b, 11, colour);
    return b;
}

// An arrow along the angle (degrees counter-clockwise from east, picture y downwards).
gdi::Bitmap8 Arrow(double degrees) {
    gdi::Bitmap8 b = Blank();
    const double a = degrees * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Into the arrow's own frame: u along the heading, v across it.
            const double dx = x - 15.0, dy = 15.0 - y;
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            const bool head = u >= 0 && u <= 13 && std::abs(v) <= (13 - u) * 0.75;
            const bool shaft = u < 0 && u >= -12 && std::abs(v) <= 3.5;
            if (!head && !shaft) continue;
            const bool rim = (head && (u < 1 || std::abs(v) > (13 - u) * 0.75 - 1.2 || u > 12)) ||
                             (shaft && (std::abs(v) > 2.5 || u < -11));
            Set(&b, x, y, rim ? kBlack : kOrange);
        }
    return b;
}

// A station: a white square with a blue rim.
gdi::Bitmap8 Station() {
    gdi::Bitmap8 b = Blank();
    for (int y = 4; y <= 26; ++y)
        for (int x = 4; x <= 26; ++x)
            Set(&b, x, y, x < 7 || x > 23 || y < 7 || y > 23 ? uint8_t{kBlue} : uint8_t{kWhite});
    return b;
}

// A warning sign: a yellow triangle with a black rim and an exclamation mark.
gdi::Bitmap8 Warning() {
    gdi::Bitmap8 b = Blank();
    for (int y = 2; y <= 29; ++y) {
        const double half = (y - 2) * 0.55;
        for (int x = 0; x < 32; ++x) {
            const double d = std::abs(x - 15.5);
            if (d > half) continue;
            const bool rim = d > half - 2.5 || y > 26;
            const bool mark = d < 2 && ((y >= 10 && y <= 20) || (y >= 23 && y <= 25));
            Set(&b, x, y, rim || mark ? uint8_t{kBlack} : uint8_t{kYellow});
        }
    }
    return b;
}

}  // namespace

// A frame piece of the crossing-map window: dark slate with a lighter title band in the top
// row pieces; the corners are rounded off with pure blue (outside the window).
enum : uint8_t { kFrame = 8, kTitle, kOutside, kEdge, kCloseHot, kClosePressed };
gdi::Bitmap8 Piece(int w, int h, int corner) {
    gdi::Bitmap8 b;
    b.Resize(w, h);
    b.colours[kBlack] = gdi::Rgb(0, 0, 0);
    b.colours[kWhite] = gdi::Rgb(255, 255, 255);
    b.colours[kFrame] = gdi::Rgb(40, 70, 96);
    b.colours[kTitle] = gdi::Rgb(58, 104, 140);
    b.colours[kOutside] = gdi::Rgb(0, 0, 255);
    b.colours[kEdge] = gdi::Rgb(16, 32, 48);
    b.colours[kCloseHot] = gdi::Rgb(200, 70, 60);
    b.colours[kClosePressed] = gdi::Rgb(130, 30, 30);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Set(&b, x, y, h == 38 && y >= 12 && y < 36 ? kTitle : kFrame);
    // corner: 1 top left, 2 top right, 3 bottom left, 4 bottom right (radius 5).
    if (corner) {
        const int r = 5;
        const int cx = corner == 1 || corner == 3 ? r : w - 1 - r;
        const int cy = corner <= 2 ? r : h - 1 - r;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool outX = corner == 1 || corner == 3 ? x < cx : x > cx;
                const bool outY = corner <= 2 ? y < cy : y > cy;
                if (!outX || !outY) continue;
                const double d = std::hypot(x - cx, y - cy);
                if (d > r + 0.5) Set(&b, x, y, kOutside);
                else if (d > r - 0.7) Set(&b, x, y, kEdge);
            }
    }
    return b;
}

gdi::Bitmap8 CloseButton(uint8_t face) {
    gdi::Bitmap8 b = Piece(9, 9, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) Set(&b, x, y, face);
    for (int i = 1; i < 8; ++i) {
        Set(&b, i, i, kWhite);
        Set(&b, 8 - i, i, kWhite);
    }
    return b;
}

bool SaveFrame(const std::string& dir) {
    return Save(dir, "300.bmp", Piece(12, 38, 1)) && Save(dir, "301.bmp", Piece(8, 38, 0)) &&
           Save(dir, "302.bmp", Piece(16, 38, 2)) && Save(dir, "303.bmp", Piece(6, 8, 0)) &&
           Save(dir, "304.bmp", Piece(6, 8, 0)) && Save(dir, "305.bmp", Piece(12, 12, 4)) &&
           Save(dir, "306.bmp", Piece(8, 12, 0)) && Save(dir, "307.bmp", Piece(8, 12, 3)) &&
           Save(dir, "308.bmp", CloseButton(kFrame)) && Save(dir, "309.bmp", CloseButton(kCloseHot)) &&
           Save(dir, "310.bmp", CloseButton(kClosePressed));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Save(dir, "start.bmp", Start()) && Save(dir, "goal.bmp", Goal()) &&
              Save(dir, "relay.bmp", Relay()) && Save(dir, "redback.bmp", Back(kRed)) &&
              Save(dir, "blueback.bmp", Back(kBlue));
    ok = ok && Save(dir, "Start_Print.bmp", Start()) && Save(dir, "Goal_Print.bmp", Goal()) &&
         Save(dir, "Relay_Print.bmp", Relay()) && Save(dir, "ComplexStation_Print.bmp", Station()) &&
         Save(dir, "RedBack_Print.bmp", Back(kRed)) && Save(dir, "BlueBack_Print.bmp", Back(kBlue)) &&
         Save(dir, "Warning_Print.bmp", Warning());
    for (int i = 1; i <= 36; ++i)
        ok = ok && Save(dir, "Route_CrossArrow" + std::to_string(i) + ".bmp", Arrow(100.0 - 10.0 * i));
    ok = ok && SaveFrame(dir);
    return ok ? 0 : 1;
}
