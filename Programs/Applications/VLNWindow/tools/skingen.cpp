// Draws the window module's own skin artwork and writes it as the module's bitmap resources
// ("<number>.bmp") into the folder given on the command line: the main window's frame pieces
// and caption buttons, the controller, news and overview map frames, the anchor marker and the
// base pictures of the plug-in buttons. Pure blue (0, 0, 255) marks what lies outside a
// window's region.
//
//   vlnwindow_skingen <folder>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace {

using vlnwindow::COLORREF;
using vlnwindow::Dib;
using vlnwindow::MakeRgb;

constexpr COLORREF kBlue = vlnwindow::kSkinKeyBlue;

// Blends each channel on its own: t = 0 gives a, t = 1 gives b, and red 58 to 30 at 0.5 gives 44.
// Callers keep t within 0 to 1, since a result outside 0 to 255 would wrap in the cast.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
    auto m = [t](int x, int y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
    return MakeRgb(m(vlnwindow::RedOf(a), vlnwindow::RedOf(b)), m(vlnwindow::GreenOf(a), vlnwindow::GreenOf(b)),
                   m(vlnwindow::BlueOf(a), vlnwindow::BlueOf(b)));
}

// The frame colours: a deep slate band with a light edge.
const COLORREF kFrameTop = MakeRgb(58, 92, 128);
const COLORREF kFrameBottom = MakeRgb(30, 52, 78);
const COLORREF kEdge = MakeRgb(150, 186, 214);
const COLORREF kInner = MakeRgb(20, 34, 52);

// A vertical gradient over the picture's height, from top to bottom colour.
Dib Gradient(int w, int h, COLORREF top, COLORREF bottom, int spanTop = 0, int spanHeight = 0) {
    Dib d(w, h);
    // With a spanHeight the picture is one slice of a taller gradient, starting at row spanTop of
    // it; without one the gradient fits the picture itself.
    const int span = spanHeight > 0 ? spanHeight : h;
    for (int y = 0; y < h; ++y) {
        // Dividing by span - 1 makes the last row reach the bottom colour exactly. A span of one
        // row would divide by zero, so it takes the top colour.
        const double t = span > 1 ? static_cast<double>(y + spanTop) / (span - 1) : 0;
        for (int x = 0; x < w; ++x) d.SetPixel(x, y, Mix(top, bottom, std::fmin(1.0, t)));
    }
    return d;
}

// Rounds one corner of a picture: pixels outside the circle of radius r become key blue, and a
// one-pixel light rim follows the curve. cx, cy give the corner (0 left/top, 1 right/bottom).
void RoundCorner(Dib& d, int cx, int cy, int r) {
    // Only the r x r square at the corner is visited, and the circle's centre lies at that
    // square's inner corner, between pixels. With r = 8 it is at 7.5 on the left; in a picture 108
    // wide it is at 99.5 on the right, which mirrors the left exactly.
    const int ox = cx ? d.Width() - r : 0;
    const int oy = cy ? d.Height() - r : 0;
    const double ccx = cx ? ox - 0.5 : ox + r - 0.5;
    const double ccy = cy ? oy - 0.5 : oy + r - 0.5;
    for (int y = oy; y < oy + r; ++y)
        for (int x = ox; x < ox + r; ++x) {
            // With r = 8 at the top left, pixel (0, 0) is 10.6 from the centre and turns blue, (0,
            // 7) is 7.5 away and becomes rim, and (3, 3) at 6.4 keeps its colour.
            const double dist = std::hypot(x - ccx, y - ccy);
            if (dist > r) d.SetPixel(x, y, kBlue);
            else if (dist > r - 1.2) d.SetPixel(x, y, kEdge);
        }
}

void HLine(Dib& d, int y, COLORREF c) {
    for (int x = 0; x < d.Width(); ++x) d.SetPixel(x, y, c);
}
void VLine(Dib& d, int x, COLORREF c) {
    for (int y = 0; y < d.Height(); ++y) d.SetPixel(x, y, c);
}

// A caption button face: a rounded square with a glyph; state 0 normal, 1 hover, 2 pressed.
Dib ButtonFace(int size, int state, const std::function<bool(int, int, int)>& glyph) {
    // Normal and hover faces are lighter at the top; the pressed face is darker at the top, which
    // makes it look pushed in.
    const COLORREF top = state == 1 ? MakeRgb(120, 170, 215) : state == 2 ? MakeRgb(28, 56, 90) : MakeRgb(84, 124, 164);
    const COLORREF bottom = state == 1 ? MakeRgb(70, 120, 170) : state == 2 ? MakeRgb(50, 86, 124) : MakeRgb(44, 74, 108);
    Dib d = Gradient(size, size, top, bottom);
    const COLORREF rim = state == 2 ? MakeRgb(16, 28, 44) : kEdge;
    for (int i = 0; i < size; ++i) {
        d.SetPixel(i, 0, rim);
        d.SetPixel(i, size - 1, rim);
        d.SetPixel(0, i, rim);
        d.SetPixel(size - 1, i, rim);
    }
    // A pressed glyph moves one pixel right and down. This is done by asking the glyph about x -
    // 1, y - 1, so glyph functions must also cope with a coordinate of -1.
    const int shift = state == 2 ? 1 : 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (glyph(x - shift, y - shift, size)) d.SetPixel(x, y, MakeRgb(245, 248, 252));
    return d;
}

// Writes to a temporary name and renames it, so a failed write leaves an existing bitmap of that
// number alone. The inner block closes the stream before the rename.
bool Save(const std::string& folder, int number, const Dib& d) {
    const std::string path = folder + "/" + std::to_string(number) + ".bmp";
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        const std::string bytes = vlnwindow::EncodeBmp24(d);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A plug-in button base: a raised rounded plate; important plates are warm, others cool.
Dib ButtonBase(int w, int h, int state, bool important) {
    COLORREF top = important ? MakeRgb(252, 236, 206) : MakeRgb(238, 244, 250);
    COLORREF bottom = important ? MakeRgb(232, 196, 140) : MakeRgb(196, 212, 228);
    // The state numbers differ from ButtonFace's, where 1 is hover and 2 is pressed.
    if (state == 1) std::swap(top, bottom);  // pressed: lit from below
    if (state == 2) {                         // hover: brighter
        top = Mix(top, MakeRgb(255, 255, 255), 0.5);
        bottom = Mix(bottom, MakeRgb(255, 255, 255), 0.35);
    }
    Dib d = Gradient(w, h, top, bottom);
    const COLORREF rim = important ? MakeRgb(170, 120, 60) : MakeRgb(120, 140, 165);
    HLine(d, 0, rim);
    HLine(d, h - 1, rim);
    VLine(d, 0, rim);
    VLine(d, w - 1, rim);
    return d;
}

bool MakeDirectories(const std::string& path) {
    std::string partial;
    // The loop runs one step past the end so that the last component is made as well: "a/b/c"
    // creates a, a/b and a/b/c. For an absolute path the text before the leading slash is empty
    // and is skipped.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty()) mkdir(partial.c_str(), 0777);
        }
        if (i < path.size()) partial.push_back(path[i]);
    }
    // The results of mkdir are ignored because it also fails for folders that already exist; what
    // counts is whether the full path is a directory at the end.
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    if (!MakeDirectories(folder)) {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }
    bool ok = true;
    // Save stands before ok in the expression, so later pictures are still written after one has
    // failed, while ok stays false.
    auto save = [&](int n, const Dib& d) { ok = Save(folder, n, d) && ok; };

    // Main window frame: 30-pixel top band, 25-pixel bottom band, 5/6-pixel edges.
    auto topBand = [](int w) {
        Dib d = Gradient(w, 30, kFrameTop, kFrameBottom);
        HLine(d, 0, kEdge);
        HLine(d, 29, kInner);
        return d;
    };
    auto bottomBand = [](int w) {
        // The colours run the other way round from the top band, so both bands are darkest on the
        // side facing the window's content.
        Dib d = Gradient(w, 25, kFrameBottom, kFrameTop);
        HLine(d, 0, kInner);
        HLine(d, 24, kEdge);
        return d;
    };
    save(270, topBand(32));
    {
        Dib tl = topBand(16);
        VLine(tl, 0, kEdge);
        // Rounding comes after the edge lines, because it must overwrite their outer ends with key
        // blue.
        RoundCorner(tl, 0, 0, 8);
        save(273, tl);
        Dib tr = topBand(108);
        VLine(tr, 107, kEdge);
        RoundCorner(tr, 1, 0, 8);
        save(277, tr);
    }
    save(269, bottomBand(32));
    {
        Dib bl = bottomBand(8);
        VLine(bl, 0, kEdge);
        RoundCorner(bl, 0, 1, 6);
        save(272, bl);
        // The three ridges below run diagonally from column 44 down to row 20, ending at columns
        // 40, 36 and 32, so they are 5, 9 and 13 pixels long.
        Dib br = bottomBand(52);
        VLine(br, 51, kEdge);
        // The size grip's ridges.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k <= 4 * i + 4; ++k) br.SetPixel(44 - k, 20 - 4 * i - 4 + k, kEdge);
        RoundCorner(br, 1, 1, 6);
        save(276, br);
    }
    auto edge = [](int w, bool left) {
        Dib d(w, 32);
        for (int x = 0; x < w; ++x) {
            // t is 0 at the outer side and 1 at the inner side: for a right edge 5 wide, x = 4
            // gives 0 and x = 0 gives 1. The width must be at least 2 for the division.
            const double t = static_cast<double>(left ? x : w - 1 - x) / (w - 1);
            for (int y = 0; y < 32; ++y) d.SetPixel(x, y, Mix(kFrameTop, kFrameBottom, t));
        }
        VLine(d, left ? 0 : w - 1, kEdge);
        VLine(d, left ? w - 1 : 0, kInner);
        return d;
    };
    save(278, edge(5, true));
    save(271, edge(6, true));
    save(274, edge(5, false));
    save(275, edge(6, false));
    {
        Dib grip(4, 32);
        grip.Fill(MakeRgb(176, 190, 204));
        VLine(grip, 0, MakeRgb(236, 242, 248));
        VLine(grip, 3, MakeRgb(110, 126, 142));
        save(349, grip);
    }

    // Caption buttons: help (17 x 17), minimise, maximise, restore, close (15 x 15).
    auto help = [](int x, int y, int s) {
        const double cx = s / 2.0 - 0.5;
        const double dist = std::hypot(x - cx, y - (s / 2.0 - 2.5));
        return (dist > 2.5 && dist < 4 && !(y > s / 2 - 2 && x < cx)) || (x == s / 2 && (y == s - 4 || y == s / 2 + 1 || y == s / 2 + 2));
    };
    auto minimise = [](int x, int y, int s) { return y >= s - 5 && y <= s - 4 && x >= 4 && x <= s - 5; };
    // A frame whose top side is two rows thick, like a title bar: at 15 pixels it spans 3 to 11,
    // with rows 3 and 4 filled.
    auto maximise = [](int x, int y, int s) {
        const bool in = x >= 3 && x <= s - 4 && y >= 3 && y <= s - 4;
        return in && (x == 3 || x == s - 4 || y <= 4 || y == s - 4);
    };
    // Two overlapping windows. The back one draws only its top and right sides, since the front
    // one covers the rest.
    auto restore = [](int x, int y, int s) {
        const bool back = x >= 6 && x <= s - 3 && y >= 3 && y <= s - 7 && (x == s - 3 || y <= 4);
        const bool front = x >= 3 && x <= s - 6 && y >= 6 && y <= s - 4 &&
                           (x == 3 || x == s - 6 || y <= 7 || y == s - 4);
        return back || front;
    };
    // Each diagonal is two pixels wide: at 15 pixels, x - y is 0 or 1 on one and x + y is 14 or 13
    // on the other.
    auto close = [](int x, int y, int s) {
        return x >= 4 && x <= s - 5 && (x - y == 0 || x - y == 1 || x + y == s - 1 || x + y == s - 2) && y >= 3 && y <= s - 4;
    };
    // One row per button, in the same order as glyphs below, with the columns normal, hover and
    // pressed. The numbers do not follow a sequence, so they cannot be computed: the close button
    // uses 345, 335 and 336.
    const int faces[5][3] = {{337, 338, 339}, {343, 344, 334}, {340, 341, 342}, {348, 347, 346}, {345, 335, 336}};
    const std::function<bool(int, int, int)> glyphs[5] = {help, minimise, maximise, restore, close};
    for (int set = 0; set < 5; ++set)
        for (int state = 0; state < 3; ++state) save(faces[set][state], ButtonFace(set == 0 ? 17 : 15, state, glyphs[set]));

    // Fixed-size windows: corners, background, 9 x 9 close faces.
    auto cornerSet = [&](int size, COLORREF top, COLORREF bottom, int height, int tl, int tr, int bl, int br) {
        const int ids[4] = {tl, tr, bl, br};
        for (int i = 0; i < 4; ++i) {
            // The order of ids makes i % 2 select the right side and i / 2 the bottom: i = 2 is
            // the bottom left corner.
            const int cx = i % 2, cy = i / 2;
            // A corner takes the slice of the window's whole gradient that it covers, so it
            // matches the background beside it. For a height of 162 and a size of 8, the bottom
            // corners start at row 154.
            Dib d = Gradient(size, size, top, bottom, cy ? height - size : 0, height);
            RoundCorner(d, cx, cy, size);
            save(ids[i], d);
        }
    };
    auto smallClose = [](int state) {
        const auto x = [](int px, int py, int s) {
            return px >= 2 && px <= s - 3 && py >= 2 && py <= s - 3 && (px == py || px + py == s - 1);
        };
        return ButtonFace(9, state, x);
    };
    {
        // Controller: title band of 21 pixels, page area (9, 21)-(137, 149).
        Dib back = Gradient(146, 162, kFrameTop, kFrameBottom);
        for (int y = 0; y < 162; ++y) {
            back.SetPixel(0, y, kEdge);
            back.SetPixel(145, y, kEdge);
        }
        HLine(back, 0, kEdge);
        HLine(back, 161, kEdge);
        // These lines lie just outside the page area, in row 20 above it and row 149 below it, and
        // reach one pixel past it on both sides, over columns 8 to 137.
        for (int x = 8; x < 138; ++x) {
            back.SetPixel(x, 20, kInner);
            back.SetPixel(x, 149, kEdge);
        }
        save(389, back);
        cornerSet(8, kFrameTop, kFrameBottom, 162, 383, 386, 382, 385);
        save(387, smallClose(0));
        save(378, smallClose(1));
        save(379, smallClose(2));
    }
    {
        // News window: 36-pixel title band.
        Dib back = Gradient(531, 253, kFrameTop, kFrameBottom);
        HLine(back, 0, kEdge);
        HLine(back, 252, kEdge);
        for (int y = 0; y < 253; ++y) {
            back.SetPixel(0, y, kEdge);
            back.SetPixel(530, y, kEdge);
        }
        // Row 35 is the last of the title band; the line stops 4 pixels short of each side.
        for (int x = 4; x < 527; ++x) back.SetPixel(x, 35, kInner);
        save(406, back);
        cornerSet(4, kFrameTop, kFrameBottom, 253, 403, 405, 402, 404);
        save(409, smallClose(0));
        save(407, smallClose(1));
        save(408, smallClose(2));
    }
    {
        // Overview map frame: corners 16 x 13 (top) and 16 x 14 (bottom), edges 6 pixels.
        Dib tl = Gradient(16, 13, kFrameTop, kFrameBottom);
        RoundCorner(tl, 0, 0, 6);
        save(358, tl);
        Dib tr = Gradient(16, 13, kFrameTop, kFrameBottom);
        RoundCorner(tr, 1, 0, 6);
        save(361, tr);
        Dib bl = Gradient(16, 14, kFrameBottom, kFrameTop);
        RoundCorner(bl, 0, 1, 6);
        save(357, bl);
        Dib br = Gradient(16, 14, kFrameBottom, kFrameTop);
        RoundCorner(br, 1, 1, 6);
        save(360, br);
        // The straight pieces have the same heights and gradients as the corners, so the colours
        // continue row by row where they meet.
        save(363, Gradient(16, 13, kFrameTop, kFrameBottom));
        save(362, Gradient(16, 14, kFrameBottom, kFrameTop));
        save(356, Gradient(6, 12, kFrameTop, kFrameBottom));
        save(359, Gradient(6, 12, kFrameTop, kFrameBottom));
        save(376, smallClose(0));
        save(372, smallClose(1));
        save(373, smallClose(2));
    }
    {
        // Anchor marker: a ring with a centre dot, blue outside.
        Dib d(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const double r = std::hypot(x - 15.5, y - 15.5);
                // The tests run from the outside in, and each later match overwrites the earlier
                // one: red ring, white ring, blue gap, red dot. A pixel at distance 7.5 passes the
                // first three and ends up blue, so the gap inside the ring is key-coloured too.
                COLORREF c = kBlue;
                if (r <= 15.5) c = MakeRgb(200, 40, 40);
                if (r <= 12.5) c = MakeRgb(255, 255, 255);
                if (r <= 10.5) c = kBlue;
                if (r <= 3.5) c = MakeRgb(200, 40, 40);
                d.SetPixel(x, y, c);
            }
        save(396, d);
    }
    // Plug-in button bases: large 62 x 54 and small 20 x 18, normal, pressed, hover.
    save(369, ButtonBase(62, 54, 0, false));
    save(365, ButtonBase(62, 54, 1, false));
    save(368, ButtonBase(62, 54, 2, false));
    save(391, ButtonBase(62, 54, 0, true));
    save(390, ButtonBase(62, 54, 1, true));
    save(392, ButtonBase(62, 54, 2, true));
    save(366, ButtonBase(20, 18, 0, false));
    save(367, ButtonBase(20, 18, 1, false));
    save(370, ButtonBase(20, 18, 2, false));
    save(394, ButtonBase(20, 18, 0, true));
    save(393, ButtonBase(20, 18, 1, true));
    save(395, ButtonBase(20, 18, 2, true));

    // Reported once, after all pictures have been tried, so some bitmaps in the folder may already
    // be new when the exit code is 1.
    if (!ok) {
        std::fprintf(stderr, "cannot write the skin bitmaps into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
