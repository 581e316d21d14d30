// Draws the menu title picture (Images/Cmn_MenuTitle.gif): the product name on a band of blue
// shades with a thin light rule, in the colours of the window skin.
//
// Usage: vlnwindow_titlegen <fonts.conf> <output.gif>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/image.h"

// Fills an 8-bit bitmap with the band through palette indexes, then draws the rule and the centred
// text over it through a device context that points into the bitmap's own pixels, so the GIF
// writer sees the finished picture. The result goes to a temporary file that is renamed to the
// output. Exit codes are 2 for wrong usage and 1 for a failed step.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <fonts.conf> <output.gif>\n", argv[0]);
        return 2;
    }
    if (!gdi::SetFontConfigFile(argv[1])) {
        std::fprintf(stderr, "cannot load the font configuration %s\n", argv[1]);
        return 1;
    }
    constexpr int32_t kWidth = 180, kHeight = 54;
    gdi::Bitmap8 bmp;
    bmp.Resize(kWidth, kHeight);
    // Entries 0..47: the band's shades from deep to light blue; 250: rule; 255: text.
    for (int i = 0; i < 48; ++i)
        bmp.colours[i] = gdi::Rgb(static_cast<uint8_t>(20 + i), static_cast<uint8_t>(60 + i * 2),
                                  static_cast<uint8_t>(130 + i * 2));
    bmp.colours[250] = gdi::Rgb(170, 205, 240);
    bmp.colours[255] = gdi::Rgb(255, 255, 255);
    // Here y counts from the top while the rows are stored bottom up. Row 0 gets the lightest
    // shade 47, row 26 gets 47 - 26 * 47 / 53 = 24, and row 53 gets the deepest, 0.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            bmp.bits[static_cast<size_t>(kHeight - 1 - y) * bmp.stride + x] =
                static_cast<uint8_t>(47 - (y * 47) / (kHeight - 1));

    gdi::Surface8 surface{bmp.bits.data(), kWidth, kHeight, bmp.stride, true};
    gdi::PaletteDC dc(surface, bmp.colours);
    dc.FillRect({10, 40, kWidth - 10, 41}, bmp.colours[250]);
    gdi::LogFont log;
    log.height = -26;
    log.weight = 700;
    log.face = u"ＭＳ ゴシック";
    dc.SelectFont(gdi::CreateFont(log));
    dc.SetTextColor(bmp.colours[255]);
    dc.SetBkTransparent(true);
    gdi::Rect box{0, 6, kWidth, 38};
    dc.DrawText(u"Veloranet", &box, gdi::kDtCenter | gdi::kDtVCenter | gdi::kDtSingleLine);

    const std::vector<uint8_t> gif = gdi::WriteGif8(bmp);
    const std::string out = argv[2];
    const std::string tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    // The output name is touched only here, so a failed write above leaves an earlier picture as
    // it was.
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "cannot replace %s\n", out.c_str());
        return 1;
    }
    return 0;
}
