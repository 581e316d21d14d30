/*
 * Computes the palettes, their XML text and the symbol bitmap from constants alone, with no input
 * from disk. Standard() is the base table: Palettes() derives its variants from it through Map and
 * Transform, and SymbolSheet() copies it into the first 128 colours of the bitmap. The sheet is
 * painted with palette indexes, through Cell, which shifts cell coordinates to sheet coordinates.
 * A changed base colour therefore reaches the variants and the sheet together, and the stored
 * files have to be written again.
 */
#include "Programs/Applications/VLNMap/data/gen/MapArt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gdi/raster.h"

namespace vlnmap::art {
namespace {

using gdi::Rgb;

// Every slot starts as mid grey and later assignments overwrite it, so the order matters. Slots
// 0x6F to 0x7F get no colour of their own and stay grey.
Colours Standard() {
    Colours c{};
    for (int i = 0; i < 128; ++i) c[i] = Rgb(200, 200, 200);
    c[0] = Rgb(0, 0, 0);
    c[1] = Rgb(70, 70, 70);
    for (int i = 2; i <= 6; ++i) c[i] = Rgb(40 * i, 40 * i, 40 * i);
    c[7] = Rgb(255, 255, 255);
    // Area fills at the wide scales (0x08 is the land, drawn as the background).
    const gdi::ColorRef wide[] = {
        Rgb(242, 239, 229), Rgb(170, 205, 236), Rgb(205, 228, 190), Rgb(226, 236, 206),
        Rgb(236, 226, 210), Rgb(218, 214, 204), Rgb(190, 216, 180), Rgb(232, 222, 190),
        Rgb(160, 198, 234), Rgb(172, 206, 238), Rgb(150, 190, 230), Rgb(140, 182, 226),
        Rgb(214, 230, 200), Rgb(236, 232, 220), Rgb(228, 220, 232), Rgb(240, 226, 200),
        Rgb(222, 232, 214), Rgb(246, 236, 214), Rgb(210, 224, 226), Rgb(238, 220, 220),
        Rgb(230, 230, 230), Rgb(214, 236, 214), Rgb(196, 222, 196), Rgb(236, 214, 196),
        Rgb(230, 206, 190), Rgb(220, 200, 196)};
    // The 26 entries fill 0x08 to 0x21 and end just before the first line colour at 0x22, so the
    // count and the array must change together.
    for (int i = 0; i < 26; ++i) c[0x08 + i] = wide[i];
    // Plain lines: boundaries, railways, paths, contours.
    c[0x22] = Rgb(150, 110, 150);
    c[0x23] = Rgb(70, 70, 70);
    c[0x24] = Rgb(110, 110, 110);
    c[0x25] = Rgb(165, 160, 150);
    c[0x26] = Rgb(175, 100, 175);
    c[0x27] = Rgb(190, 170, 140);
    // Road cores, from expressways to narrow streets.
    c[0x28] = Rgb(70, 165, 90);
    c[0x29] = Rgb(90, 180, 140);
    c[0x2A] = Rgb(245, 125, 85);
    c[0x2B] = Rgb(250, 200, 95);
    c[0x2C] = Rgb(255, 238, 160);
    c[0x2D] = Rgb(255, 255, 255);
    c[0x2E] = Rgb(250, 250, 246);
    // Label texts.
    c[0x2F] = Rgb(30, 30, 30);
    c[0x30] = Rgb(30, 60, 150);
    c[0x31] = Rgb(130, 40, 40);
    c[0x32] = Rgb(40, 100, 40);
    c[0x33] = Rgb(90, 60, 30);
    c[0x34] = Rgb(20, 20, 170);
    // Road casings.
    c[0x35] = Rgb(35, 105, 50);
    c[0x36] = Rgb(160, 95, 55);
    c[0x37] = Rgb(30, 95, 45);
    c[0x38] = Rgb(170, 105, 60);
    c[0x39] = Rgb(150, 150, 150);
    // Symbol colours, variant symbol colours, area outlines.
    c[0x3A] = Rgb(200, 40, 40);
    c[0x3B] = Rgb(40, 110, 200);
    c[0x3C] = Rgb(40, 150, 70);
    c[0x3D] = Rgb(230, 150, 30);
    c[0x3E] = Rgb(215, 45, 45);
    c[0x3F] = Rgb(175, 170, 160);
    c[0x40] = Rgb(150, 150, 140);
    c[0x41] = Rgb(120, 160, 205);
    c[0x42] = Rgb(120, 60, 160);
    c[0x43] = Rgb(25, 75, 140);
    c[0x44] = Rgb(45, 160, 60);
    c[0x45] = Rgb(45, 85, 215);
    c[0x46] = Rgb(250, 250, 250);
    // Area fills at the detailed scales.
    for (int i = 0x47; i <= 0x6D; ++i) {
        // Multiplying by a step and taking the remainder spreads neighbouring slots over pale
        // tones. 0x4A has k = 3 and becomes (211, 229, 229). No channel exceeds 249, so the casts
        // lose nothing.
        const int k = i - 0x47;
        c[i] = Rgb(static_cast<uint8_t>(200 + (k * 37) % 50), static_cast<uint8_t>(205 + (k * 23) % 45),
                   static_cast<uint8_t>(190 + (k * 53) % 60));
    }
    // These slots lie inside the range of the loop above, apart from 0x6E, so they must be set
    // after it.
    c[0x47] = Rgb(244, 241, 232);  // the land at the detailed scales (background)
    c[0x48] = Rgb(165, 202, 236);  // water
    c[0x49] = Rgb(200, 226, 186);  // parks
    c[0x62] = Rgb(140, 140, 150);  // hatched areas
    c[0x6E] = Rgb(214, 214, 214);  // tiles without data
    return c;
}

// Runs f on each channel, passing 0 for red (the low byte), 1 for green and 2 for blue. f is a
// plain function pointer, so a lambda given here cannot capture anything.
gdi::ColorRef Map(gdi::ColorRef c, double (*f)(double, int)) {
    const double r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // Rounding and clamping come before the cast, so a result outside 0 to 255 saturates instead
    // of wrapping round.
    auto q = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return Rgb(q(f(r, 0)), q(f(g, 1)), q(f(b, 2)));
}

Colours Transform(const Colours& in, double (*f)(double, int)) {
    Colours out{};
    for (size_t i = 0; i < in.size(); ++i) out[i] = Map(in[i], f);
    return out;
}

}  // namespace

// Each variant starts from the standard colours, not from the variant before it, so changes do not
// add up.
std::vector<PaletteFile> Palettes() {
    const Colours std = Standard();
    std::vector<PaletteFile> out;
    out.push_back({"標準.plx", std});
    // Moves each channel 30% of the way to white: 165 becomes 192, and 255 stays.
    out.push_back({"明るい.plx", Transform(std, [](double v, int) { return v + (255 - v) * 0.3; })});
    out.push_back({"暗い.plx", Transform(std, [](double v, int) { return v * 0.72; })});
    Colours roads = std;
    // Drives the channels of the road cores apart: (70, 165, 90) becomes (49, 173, 63). The
    // near-white cores 0x2D and 0x2E are left alone.
    for (int i = 0x28; i <= 0x2C; ++i)
        roads[i] = Map(std[i], [](double v, int) { return v < 128 ? v * 0.7 : std::min(255.0, v * 1.05); });
    for (int i = 0x35; i <= 0x39; ++i) roads[i] = Map(std[i], [](double v, int) { return v * 0.6; });
    // The area fills go 40% of the way to white, so 205 becomes 225 and the roads stand out
    // against them.
    for (int i = 0x08; i <= 0x21; ++i) roads[i] = Map(std[i], [](double v, int) { return v + (255 - v) * 0.4; });
    out.push_back({"道路を強調.plx", roads});
    Colours rails = std;
    // Two line colours are replaced outright, while the road cores fade halfway to white and
    // recede: 125 becomes 190.
    rails[0x23] = Rgb(200, 20, 20);
    rails[0x24] = Rgb(20, 60, 200);
    for (int i = 0x28; i <= 0x2E; ++i) rails[i] = Map(std[i], [](double v, int) { return v + (255 - v) * 0.5; });
    out.push_back({"鉄道路線を強調.plx", rails});
    Colours mono{};
    for (size_t i = 0; i < std.size(); ++i) {
        const gdi::ColorRef c = std[i];
        // The weights add up to 1000, so white stays 255. (70, 165, 90) gives 128045 / 1000, cut
        // to 128.
        const int y = ((c & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + ((c >> 16) & 0xFF) * 114) / 1000;
        mono[i] = Rgb(static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(y));
    }
    out.push_back({"モノクロ.plx", mono});
    // Inverts the lightness at 55% strength and adds more to blue: white becomes (10, 10, 40) and
    // black (150, 150, 180).
    Colours night = Transform(std, [](double v, int ch) {
        const double d = (255 - v) * 0.55;
        return ch == 2 ? d + 40 : d + 10;
    });
    // Set after the inversion, which would have turned this text colour into a dull (134, 134,
    // 164).
    night[0x2F] = Rgb(235, 235, 220);  // light texts on the dark map
    night[0x28] = Rgb(90, 200, 110);
    night[0x2A] = Rgb(250, 150, 90);
    night[0x2B] = Rgb(240, 210, 100);
    out.push_back({"夜景.plx", night});
    return out;
}

// The test compares this text byte for byte, so tabs, CRLF line ends and lower-case hex digits all
// count. It holds only ASCII, which reads the same in the declared encoding.
std::string PaletteXml(const Colours& colours) {
    std::string s = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<colors>\r\n";
    char line[96];
    for (size_t i = 0; i < colours.size(); ++i) {
        const gdi::ColorRef c = colours[i];
        // Red comes from the low byte and is printed first: Rgb(70, 165, 90) gives #46a55a. The
        // longest line is 48 characters, well within the buffer.
        std::snprintf(line, sizeof line, "\t<color><id>%zu</id><rgb>#%02x%02x%02x</rgb></color>\r\n",
                      i, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        s += line;
    }
    s += "</colors>\r\n";
    return s;
}

namespace {

// Draws into one 48 x 48 cell (or a 2 x 2 block) of the sheet.
struct Cell {
    // Surface and filler are borrowed and must outlive the cell. Nothing here clips to the cell,
    // so coordinates must keep a shape inside its own area.
    const gdi::Surface8& s;
    int ox, oy;
    gdi::ScanlineFiller& filler;
    // Works on its own copy of the points, which it shifts and then closes by repeating the first
    // one. The outline is drawn after the fill so that it covers the edge. pts must not be empty.
    void Poly(std::vector<gdi::Point> pts, uint8_t fill, uint8_t outline, int width = 3) {
        for (auto& p : pts) p = {p.x + ox, p.y + oy};
        gdi::SurfaceSpanWriter w(s, fill);
        filler.Fill(pts.data(), pts.size(), s.height, w);
        pts.push_back(pts[0]);
        gdi::LineRasterizer lines;
        lines.Polyline(s, pts.data(), pts.size(), width, outline);
    }
    void Disc(int cx, int cy, int d, uint8_t v) { gdi::LineRasterizer::Dot(s, {cx + ox, cy + oy}, d, v); }
    void Line(gdi::Point a, gdi::Point b, int w, uint8_t v) {
        const gdi::Point pts[2] = {{a.x + ox, a.y + oy}, {b.x + ox, b.y + oy}};
        gdi::LineRasterizer lines;
        lines.Polyline(s, pts, 2, w, v);
    }
};

// The first corner lies at angle turn, in radians; a turn of -1.570796 puts it at (cx, cy - r).
// Four corners with radius 19 and turn 0 around (24, 24) give a diamond reaching from 5 to 43.
std::vector<gdi::Point> Regular(int n, int cx, int cy, int r, double turn) {
    std::vector<gdi::Point> pts;
    for (int i = 0; i < n; ++i) {
        const double a = turn + i * 2 * 3.14159265358979 / n;
        pts.push_back({cx + static_cast<int>(std::lround(r * std::cos(a))),
                       cy + static_cast<int>(std::lround(r * std::sin(a)))});
    }
    return pts;
}

}  // namespace

gdi::Bitmap8 SymbolSheet() {
    gdi::Bitmap8 b;
    b.Resize(768, 768);
    // Cells that the loop below skips keep this value and so stay transparent.
    std::fill(b.bits.begin(), b.bits.end(), 255);
    const Colours std = Standard();
    for (int i = 0; i < 128; ++i) b.colours[i] = std[i];
    for (int i = 128; i < 256; ++i) b.colours[i] = Rgb(255, 0, 255);
    // The surface points into b.bits, so b must not be resized while drawing goes on.
    gdi::Surface8 s{b.bits.data(), 768, 768, b.stride, true};
    gdi::ScanlineFiller filler;
    const uint8_t fills[] = {0x3A, 0x3B, 0x3C, 0x3D, 0x42, 0x43, 0x2A, 0x28};
    for (int code = 0; code < 256; ++code) {
        // Sixteen cells make a row: code 180 is column 4, row 11, with its origin at (192, 528).
        Cell c{s, (code % 16) * 48, (code / 16) * 48, filler};
        const uint8_t fill = fills[code % 8];
        if (code >= 176 && code < 200 && (code % 16) < 8 && ((code / 16) == 11 || (code / 16) == 12)) {
            continue;  // the shield blocks are drawn below
        }
        if (code >= 208 && code < 240) {
            // Variant symbols: the body in the variable colour 62.
            const int shape = (code - 208) % 4;
            // The dark disc goes first and the smaller one covers its middle, which leaves a rim.
            if (shape == 0) c.Disc(24, 24, 30, 0x01), c.Disc(24, 24, 24, 62);
            if (shape == 1) c.Poly(Regular(4, 24, 24, 17, 0.785398), 62, 0x01);
            if (shape == 2) c.Poly(Regular(3, 24, 26, 18, -1.570796), 62, 0x01);
            if (shape == 3) c.Poly(Regular(6, 24, 24, 17, 0), 62, 0x01);
            // The centre dot grows by one every four codes, from 6 at code 208 to 13 at 239, so
            // symbols of one shape differ.
            c.Disc(24, 24, 6 + (code - 208) / 4, 7);
            continue;
        }
        if (code == 240) {  // the fixed symbol: a signal
            c.Disc(24, 24, 26, 0x01);
            c.Disc(24, 24, 20, 0x3E);
            c.Disc(24, 24, 8, 7);
            continue;
        }
        if (code > 240 || (code > 199 && code < 208)) continue;  // unused cells
        switch (code % 5) {
            case 0: c.Disc(24, 24, 34, 0x01); c.Disc(24, 24, 28, fill); break;
            case 1: c.Poly({{8, 8}, {40, 8}, {40, 40}, {8, 40}}, fill, 0x01); break;
            case 2: c.Poly(Regular(3, 24, 27, 20, -1.570796), fill, 0x01); break;
            case 3: c.Poly(Regular(4, 24, 24, 19, 0), fill, 0x01); break;
            default: c.Poly(Regular(5, 24, 25, 19, -1.570796), fill, 0x01); break;
        }
        // A mark that tells the symbols of one shape apart.
        const int mark = code / 5 % 8;
        // The arms run from 0 to 7 pixels either side of the centre: code 7 gives 1, code 39 gives
        // 7.
        c.Line({24 - mark, 24}, {24 + mark, 24}, 3, 7);
        c.Line({24, 24 - mark}, {24, 24 + mark}, 3, 7);
    }
    // Number shields: 2 x 2 cells each; kind 0 at 176 (wide: 178), kinds 1-3 at 180 (182).
    const struct { int cell; bool wide; bool kind0; } shields[] = {
        {176, false, true}, {178, true, true}, {180, false, false}, {182, true, false}};
    for (const auto& sh : shields) {
        Cell c{s, (sh.cell % 16) * 48, (sh.cell / 16) * 48, filler};
        // Measured from the middle of the 96-pixel block: a wide shield spans 4 to 92, a narrow
        // one 16 to 80.
        const int half = sh.wide ? 44 : 32;
        const uint8_t body = sh.kind0 ? 0x43 : 0x3C;
        if (sh.kind0) {
            c.Poly({{48 - half, 22}, {48 + half, 22}, {48 + half, 62}, {48, 84}, {48 - half, 62}},
                   body, 7, 5);
        } else {
            c.Poly({{48 - half, 20}, {48 + half, 20}, {48 + half, 76}, {48 - half, 76}}, body, 7, 5);
        }
    }
    return b;
}

}  // namespace vlnmap::art
