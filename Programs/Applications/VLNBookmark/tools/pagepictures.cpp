// Draws the bookmark page's pictures into a folder: the four looks of each button
// (<button>_N.gif normal, _H under the mouse, _P pressed, _D disabled), the tree pictures and
// the title picture. The pictures in pages/ were drawn by it; draw them again after a change:
//
//   vlnbookmark_pagepictures <stage>/Fonts/fonts.conf Programs/Applications/VLNBookmark/pages
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <memory>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/image.h"

namespace {

// Palette indices of the colours the pictures use.
enum Colour : uint8_t {
    // The order must match kColours, because a Colour value is used both as a palette index and as
    // an index into that table. kCount stays last and sizes both.
    kPane, kWhite, kPlate, kPlateHover, kPlatePressed, kPlateDisabled, kBorder, kBorderHover,
    kText, kTextDisabled, kLine, kFolder, kFolderDark, kPaper, kBlue, kBand, kCount
};

// An entry missing here would still compile and leave the last colours zero-filled. kWhite and
// kPlateHover hold the same value, so the drawing calls, which pass the colour and not its index,
// cannot tell them apart.
const gdi::ColorRef kColours[kCount] = {
    gdi::Rgb(0xdf, 0xe7, 0xf2), gdi::Rgb(0xff, 0xff, 0xff), gdi::Rgb(0xee, 0xf3, 0xf9),
    gdi::Rgb(0xff, 0xff, 0xff), gdi::Rgb(0xc3, 0xd2, 0xe4), gdi::Rgb(0xe4, 0xe7, 0xeb),
    gdi::Rgb(0x6f, 0x8b, 0xab), gdi::Rgb(0x2f, 0x63, 0xb0), gdi::Rgb(0x1b, 0x2b, 0x3c),
    gdi::Rgb(0xa0, 0xa8, 0xb0), gdi::Rgb(0x8a, 0x94, 0xa0), gdi::Rgb(0xe8, 0xc0, 0x50),
    gdi::Rgb(0xa0, 0x78, 0x20), gdi::Rgb(0xf8, 0xf4, 0xd8), gdi::Rgb(0x20, 0x50, 0xc0),
    gdi::Rgb(0x3a, 0x5c, 0x80)};

// One palette bitmap with a drawing context on top. surface_ points into the pixel buffer of bmp_,
// so bmp_ must keep its size once the constructor has run. dc_ is declared last and is therefore
// destroyed before the surface and the pixels it draws on.
class Picture {
public:
    Picture(int32_t width, int32_t height, Colour background) {
        bmp_.Resize(width, height);
        for (int i = 0; i < kCount; ++i) bmp_.colours[i] = kColours[i];
        // The pixels take the palette index itself here, while the later drawing calls pass colour
        // values through the context.
        std::fill(bmp_.bits.begin(), bmp_.bits.end(), static_cast<uint8_t>(background));
        surface_ = {bmp_.bits.data(), width, height, bmp_.stride, true};
        dc_ = std::make_unique<gdi::PaletteDC>(surface_, bmp_.colours);
    }
    gdi::PaletteDC& dc() { return *dc_; }
    // Right and bottom lie one past the last pixel, so (0, 0, width, height) covers the whole
    // picture.
    void Fill(int32_t l, int32_t t, int32_t r, int32_t b, Colour c) { dc_->FillRect({l, t, r, b}, kColours[c]); }
    void Frame(int32_t l, int32_t t, int32_t r, int32_t b, Colour c) { dc_->FrameRect({l, t, r, b}, kColours[c]); }
    // The end point is not drawn, as with LineTo in GDI: a line from x 5 to 10 colours columns 5
    // to 9. Callers therefore pass W or H to reach the edge.
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Colour c) {
        dc_->SelectPen({gdi::Pen::Style::Solid, 1, kColours[c]});
        dc_->MoveTo(x0, y0);
        dc_->LineTo(x1, y1);
    }
    void Text(std::u16string_view text, gdi::Rect box, Colour c, int32_t height, bool bold = false) {
        gdi::LogFont log;
        // A negative height asks for the character height, without the internal leading a positive
        // cell height would include.
        log.height = -height;
        log.weight = bold ? 700 : 400;
        log.face = u"ＭＳ ゴシック";
        dc_->SelectFont(gdi::CreateFont(log));
        dc_->SetTextColor(kColours[c]);
        dc_->SetBkTransparent(true);
        dc_->DrawText(text, &box, gdi::kDtCenter | gdi::kDtVCenter | gdi::kDtSingleLine);
    }
    // A failed open leaves the stream in a failed state and the write then does nothing, so the
    // test at the end catches it. The file is truncated even when the encoder gave no bytes, and
    // the answer is then false.
    bool Save(const std::string& path) const {
        const std::vector<uint8_t> gif = gdi::WriteGif8(bmp_);
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
        return !gif.empty() && static_cast<bool>(f);
    }

private:
    gdi::Bitmap8 bmp_;
    gdi::Surface8 surface_{};
    std::unique_ptr<gdi::PaletteDC> dc_;
};

struct Button {
    const char* name;
    const char16_t* label;
    int32_t width, height;
    Colour background;
};

// The four looks: plate, border, text, text offset.
struct Look {
    const char* ending;
    Colour plate, border, text;
    // Pixels the label moves right and down; a value other than 0 also brings the shade line.
    int32_t shift;
};
constexpr Look kLooks[] = {{"_N", kPlate, kBorder, kText, 0},
                           {"_H", kPlateHover, kBorderHover, kBlue, 0},
                           {"_P", kPlatePressed, kBorderHover, kText, 1},
                           {"_D", kPlateDisabled, kLine, kTextDisabled, 0}};

// Writes 9 buttons in 4 looks, 36 files. The first failure ends the run, and files written before
// it stay.
bool DrawButtons(const std::string& dir) {
    // Widths leave room for labels 12 pixels high: the six characters of the Create label need
    // about 72 of its 84 pixels.
    const Button buttons[] = {
        {"Help", u"?", 18, 18, kBand},          {"Close", u"×", 18, 18, kBand},
        {"Upload", u"転送", 52, 22, kPane},      {"Print", u"印刷", 52, 22, kPane},
        {"EditPos", u"位置変更", 64, 22, kPane}, {"Create", u"フォルダ作成", 84, 22, kPane},
        {"Add", u"追加", 44, 22, kPane},         {"Edit", u"編集", 44, 22, kPane},
        {"Delete", u"削除", 44, 22, kPane}};
    for (const Button& b : buttons) {
        for (const Look& look : kLooks) {
            Picture p(b.width, b.height, b.background);
            // The plate stops one pixel inside each edge, leaving that ring to the frame.
            p.Fill(1, 1, b.width - 1, b.height - 1, look.plate);
            p.Frame(0, 0, b.width, b.height, look.border);
            if (look.shift) p.Line(1, 1, b.width - 1, 1, kLine);  // pressed: a shade along the top
            // Both corners move by the shift, so the box keeps its size and the centred label
            // moves as a whole. Buttons 18 high get 13 pixel bold text, those 22 high get 12 pixel
            // regular text.
            p.Text(b.label, {look.shift, look.shift, b.width + look.shift, b.height + look.shift}, look.text,
                   b.height > 20 ? 12 : 13, b.height <= 20);
            if (!p.Save(dir + "/" + b.name + look.ending + ".gif")) return false;
        }
    }
    return true;
}

// After a failed save, ok stays false and the short-circuit skips the later saves, though their
// pictures are still drawn in memory.
bool DrawTree(const std::string& dir) {
    // Rows are 18 pixels high; the pictures 16 x 18 so the tree lines join from row to row.
    constexpr int32_t W = 16, H = 18, Mid = 9;
    auto save = [&](Picture& p, const char* name) { return p.Save(dir + "/" + name); };
    bool ok = true;
    for (bool open : {false, true}) {
        Picture p(W, H, kWhite);
        p.Fill(3, Mid - 4, 12, Mid + 5, kWhite);
        p.Frame(3, Mid - 4, 12, Mid + 5, kLine);
        // The box covers columns 3 to 11 and rows 5 to 13, so its centre is column 7, row 9. The
        // bar takes columns 5 to 9, and the upright below takes rows 7 to 11.
        p.Line(5, Mid, 10, Mid, kText);
        if (!open) p.Line(7, Mid - 2, 7, Mid + 3, kText);
        ok = ok && save(p, open ? "Bookmark_Minus.gif" : "Bookmark_Plus.gif");
    }
    for (bool open : {false, true}) {
        Picture p(W, H, kWhite);
        p.Fill(1, 4, 7, 6, kFolderDark);           // the tab
        p.Fill(1, 6, 15, 15, kFolder);
        p.Frame(1, 6, 15, 15, kFolderDark);
        if (open) {
            p.Fill(3, 9, 16, 15, kPaper);            // the open flap
            p.Frame(3, 9, 16, 15, kFolderDark);
        }
        ok = ok && save(p, open ? "Bookmark_FolderOpenIcon.gif" : "Bookmark_FolderCloseIcon.gif");
    }
    {
        // The trunk runs in column 7 in all three, so it meets the rows above and below. In last
        // it ends before row 9, and the branch, which starts at column 7, draws the corner.
        Picture level(W, H, kWhite), last(W, H, kWhite), cont(W, H, kWhite);
        level.Line(7, 0, 7, H, kLine);
        level.Line(7, Mid, W, Mid, kLine);
        last.Line(7, 0, 7, Mid, kLine);
        last.Line(7, Mid, W, Mid, kLine);
        cont.Line(7, 0, 7, H, kLine);
        ok = ok && save(level, "Bookmark_Level.gif") && save(last, "Bookmark_Level_Last.gif") &&
             save(cont, "Bookmark_Continue.gif");
    }
    for (bool open : {false, true}) {
        Picture p(W, H, kWhite);
        p.Fill(3, 2, 13, 16, kPaper);
        p.Frame(3, 2, 13, 16, kFolderDark);
        if (open) {
            // Gives three text lines, at rows 5, 8 and 11.
            for (int32_t y = 5; y <= 13; y += 3) p.Line(5, y, 11, y, kBlue);
        } else {
            p.Line(5, 5, 11, 5, kLine);
        }
        ok = ok && save(p, open ? "Bookmark_OpenIcon.gif" : "Bookmark_CloseIcon.gif");
    }
    Picture null(W, H, kWhite);
    ok = ok && save(null, "NullBox.gif");
    Picture title(120, 20, kBand);
    title.Text(u"ブックマーク", {0, 0, 120, 20}, kWhite, 14, true);
    return ok && save(title, "Bookmark_Title.gif");
}

}  // namespace

// Exit code 2 means wrong arguments, 1 a failure while working, 0 that the pictures were written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <fonts.conf> <folder>\n", argv[0]);
        return 2;
    }
    // Must come before any drawing, since the button labels and the title create fonts.
    if (!gdi::SetFontConfigFile(argv[1])) {
        std::fprintf(stderr, "cannot load the font configuration %s\n", argv[1]);
        return 1;
    }
    if (!DrawButtons(argv[2]) || !DrawTree(argv[2])) {
        std::fprintf(stderr, "cannot write the pictures into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
