/*
 * Turns icon, bitmap and picture data into 24-bit pictures, and mixes, composes, draws or saves
 * them pixel by pixel. Icon bytes go through SplitIconImage, which checks the directory entry and
 * runs PalettedBitsToDib once for the colours and once for the mask; LoadIconFileKeyed then merges
 * the two through the key colour. BlendIcon32 and DrawFadedText take their loop bounds from
 * Visible, so they need no range test per pixel. SplitIconImage, PalettedBitsToDib and
 * LoadIconFileKeyed fill local pictures first, so a failure leaves the caller's output as it was.
 */
#include "Programs/Applications/VLNBookmark/bitmap/BitmapHelpers.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "Programs/Applications/VLNWindow/dib/Dib.h"
#include "Programs/Applications/VLNWindow/filters/ButtonImages.h"
#include "platform/fs/fs.h"
#include "platform/gdi/font.h"

namespace vlnbookmark {
namespace {

constexpr gdi::ColorRef kWhite = gdi::Rgb(255, 255, 255);

int32_t ClampWeight(int32_t weight) { return std::clamp(weight, 0, 16); }

// Red is the lowest byte of a ColorRef: 0x00FF8040 splits into red 0x40, green 0x80 and blue 0xFF.
uint8_t R(gdi::ColorRef c) { return static_cast<uint8_t>(c); }
uint8_t G(gdi::ColorRef c) { return static_cast<uint8_t>(c >> 8); }
uint8_t B(gdi::ColorRef c) { return static_cast<uint8_t>(c >> 16); }

// Little-endian. Each char goes through uint8_t first, since a signed char of 0x80 or more would
// spread its sign over the upper bits. Nothing is bounds-checked: at + 1 (at + 3 for U32) must lie
// inside d.
uint16_t U16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) |
                                 (static_cast<uint8_t>(d[at + 1]) << 8));
}
uint32_t U32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(U16(d, at)) | (static_cast<uint32_t>(U16(d, at + 2)) << 16);
}

// Bytes of one packed row of width pixels of bits each, padded to 4 bytes.
uint64_t RowBytes(int64_t width, int64_t bits) { return static_cast<uint64_t>((width * bits + 31) / 32 * 4); }

// The device pixels of the rectangle (x, y, width, height) that lie on the device context.
gdi::Rect Visible(const gdi::ImageDC& dc, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Right and bottom are exclusive. A 32-pixel icon at x = -5 spans -5 to 27 and is cut to 0 to
    // 27, so the caller starts at icon column 0 - (-5) = 5. If nothing is left, right is not above
    // left (or bottom not above top) and the callers' loops don't run.
    gdi::Rect r{x, y, x + width, y + height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dc.Width());
    r.bottom = std::min(r.bottom, dc.Height());
    if (auto clip = dc.GetClip()) {
        r.left = std::max(r.left, clip->left);
        r.top = std::max(r.top, clip->top);
        r.right = std::min(r.right, clip->right);
        r.bottom = std::min(r.bottom, clip->bottom);
    }
    return r;
}

std::shared_ptr<gdi::Font> GothicFont() {
    gdi::LogFont log;
    log.height = 10;
    log.weight = 400;
    log.face = u"ＭＳ ゴシック";
    return gdi::CreateFont(log);
}

}  // namespace

int ComposeKeyedBitmap(const Dib& base, const Dib& overlay, int32_t x, int32_t y, Dib* out) {
    if (!out || base.Empty()) return -1;
    // The work is done on a copy that is moved out last, so out may be the same picture as base or
    // overlay. An empty overlay gives a plain copy.
    Dib copy = base;
    for (int32_t row = 0; row < overlay.height; ++row) {
        const int64_t ty = static_cast<int64_t>(y) + row;
        if (ty < 0 || ty >= copy.height) continue;
        for (int32_t col = 0; col < overlay.width; ++col) {
            const int64_t tx = static_cast<int64_t>(x) + col;
            if (tx < 0 || tx >= copy.width) continue;
            const gdi::ColorRef c = overlay.GetPixel(col, row);
            if (c != kKeyColour) copy.SetPixel(static_cast<int32_t>(tx), static_cast<int32_t>(ty), c);
        }
    }
    *out = std::move(copy);
    return 0;
}

int DrawBitmapText(Dib* bitmap, std::u16string_view text, int32_t x, int32_t y,
                   gdi::ColorRef colour) {
    if (!bitmap || bitmap->Empty()) return -1;
    std::shared_ptr<gdi::Font> font = GothicFont();
    if (!font) return -1;
    // The text is drawn on a device context that first receives the picture; the loop at the end
    // copies the result back into the bitmap.
    gdi::ImageDC dc(bitmap->width, bitmap->height);
    dc.BitBlt(0, 0, bitmap->View(), gdi::RasterOp::kCopy);
    dc.SelectFont(font);
    dc.SetTextColor(colour);
    dc.SetBkTransparent(true);
    gdi::Rect r{x, y, x + 0x7FFF, y + 0x7FFF};
    dc.DrawText(text, &r, gdi::kDtLeft | gdi::kDtTop | gdi::kDtSingleLine | gdi::kDtNoClip);
    for (int32_t row = 0; row < bitmap->height; ++row)
        for (int32_t col = 0; col < bitmap->width; ++col) bitmap->SetPixel(col, row, dc.Pixel(col, row));
    return 0;
}

void SetKeyColourFromMask(Dib* bitmap, const Dib& mask) {
    if (!bitmap) return;
    const int32_t w = std::min(bitmap->width, mask.width);
    const int32_t h = std::min(bitmap->height, mask.height);
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col)
            if (B(mask.GetPixel(col, row)) != 0) bitmap->SetPixel(col, row, kKeyColour);
}

int BlendIcon32(gdi::ImageDC* dc, int32_t x, int32_t y, const Dib& icon, int32_t weight) {
    if (!dc || icon.Empty()) return -1;
    const int32_t w = ClampWeight(weight);
    const gdi::Rect area = Visible(*dc, x, y, std::min(icon.width, 32), std::min(icon.height, 32));
    for (int32_t ty = area.top; ty < area.bottom; ++ty) {
        for (int32_t tx = area.left; tx < area.right; ++tx) {
            const gdi::ColorRef c = icon.GetPixel(tx - x, ty - y);
            // Pure white is what counts as transparent here; a pixel in the key colour is mixed in
            // like other colours.
            if (c == kWhite) continue;
            const gdi::ColorRef bg = dc->Pixel(tx, ty);
            auto mix = [w](uint8_t back, uint8_t fore) {
                // With w = 4, back 200 and fore 100 give 150 + 25 = 175. Weights 0 and 16 return
                // back or fore exactly; in between, the two separate divisions can lose 1, as 255
                // on 255 at w = 1 gives 239 + 15 = 254.
                return static_cast<uint8_t>(back * (16 - w) / 16 + fore * w / 16);
            };
            dc->SetPixel(tx, ty, gdi::Rgb(mix(R(bg), R(c)), mix(G(bg), G(c)), mix(B(bg), B(c))));
        }
    }
    return 0;
}

int DrawImageWithMask(gdi::DeviceContext* dc, int32_t x, int32_t y, const Dib& image,
                      const Dib& mask) {
    if (!dc) return -1;
    maplayericon::DrawIconTransparent(dc, x, y, image, mask);
    return 0;
}

int DrawFadedText(gdi::ImageDC* dc, std::u16string_view text, const gdi::Rect& rect,
                  uint32_t format, int32_t weight) {
    if (!dc || !dc->CurrentFont()) return -1;
    const int32_t w = ClampWeight(weight);
    // The text's own rectangle, centred in rect when asked.
    gdi::Rect measured = rect;
    dc->DrawText(text, &measured, (format & ~gdi::kDtCenter & ~gdi::kDtRight) | gdi::kDtCalcRect);
    const int32_t tw = measured.right - measured.left;
    const int32_t th = measured.bottom - measured.top;
    gdi::Rect box{rect.left, rect.top, rect.left + tw, rect.top + th};
    if (format & gdi::kDtCenter) {
        // A 60-pixel text in a 100-pixel rect starts 20 pixels in; a 120-pixel text gets -10 and
        // sticks out equally on both sides.
        box.left = rect.left + ((rect.right - rect.left) - tw) / 2;
        box.right = box.left + tw;
    }
    if (format & gdi::kDtVCenter) {
        box.top = rect.top + ((rect.bottom - rect.top) - th) / 2;
        box.bottom = box.top + th;
    }
    // The scratch area: the box's background, at most 256 x 16 pixels.
    const int32_t sw = std::clamp(tw, 1, kFadeWidth);
    const int32_t sh = std::clamp(th, 1, kFadeHeight);
    gdi::ImageDC scratch(sw, sh);
    for (int32_t row = 0; row < sh; ++row)
        for (int32_t col = 0; col < sw; ++col)
            scratch.SetPixel(col, row, dc->Pixel(box.left + col, box.top + row));
    scratch.SelectFont(dc->CurrentFont());
    scratch.SetTextColor(dc->TextColor());
    scratch.SetBkTransparent(true);
    gdi::Rect at{0, 0, tw, th};
    scratch.DrawText(text, &at, gdi::kDtLeft | gdi::kDtTop | gdi::kDtSingleLine | gdi::kDtNoClip);
    // The smaller of text and scratch size counts. An empty text has tw = 0, so the area is empty
    // although the scratch is 1 pixel wide; a text larger than the scratch shows only the part
    // that fits.
    const gdi::Rect area = Visible(*dc, box.left, box.top, std::min(tw, sw), std::min(th, sh));
    // The background in the box fades along with the glyphs. At w = 8 a black byte becomes 127 and
    // a white one 127 + 127 = 254; at 16 the value is unchanged, at 0 it is 255.
    auto fade = [w](uint8_t v) { return static_cast<uint8_t>((16 - w) * 255 / 16 + w * v / 16); };
    for (int32_t ty = area.top; ty < area.bottom; ++ty) {
        for (int32_t tx = area.left; tx < area.right; ++tx) {
            const gdi::ColorRef c = scratch.Pixel(tx - box.left, ty - box.top);
            dc->SetPixel(tx, ty, gdi::Rgb(fade(R(c)), fade(G(c)), fade(B(c))));
        }
    }
    return 0;
}

int WriteBmpFile(const std::string& path, const Dib& dib) {
    if (dib.Empty()) return -1;
    vlnwindow::Dib picture(dib.width, dib.height);
    if (picture.IsNull()) return -1;
    for (int32_t row = 0; row < dib.height; ++row) {
        for (int32_t col = 0; col < dib.width; ++col) {
            const gdi::ColorRef c = dib.GetPixel(col, row);
            picture.SetPixel(col, row, vlnwindow::MakeRgb(R(c), G(c), B(c)));
        }
    }
    const std::string bytes = vlnwindow::EncodeBmp24(picture);
    std::error_code ec;
    // An empty encoding counts as a failure and nothing is written; the reason in ec is dropped.
    return !bytes.empty() && vfs::WriteFileAtomic(path, bytes, ec) ? 0 : -1;
}

int CopyBitmapToDib24(const Dib& bitmap, Dib* out) {
    if (!out) return -1;
    return maplayericon::CopyToDIBSection(bitmap.View(), out) ? 0 : -1;
}

int PalettedBitsToDib(int32_t width, int32_t height, int32_t bitCount, std::string_view bits,
                      std::string_view colourTable, Dib* out) {
    if (!out) return -1;
    Dib dib;
    if (!dib.Create(width, height, 0)) return -1;
    if (bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8) {
        // For example, 10 pixels of 4 bits are 40 bits, rounded up to two 32-bit units: 8 bytes
        // per row.
        const uint64_t stride = RowBytes(width, bitCount);
        if (bits.size() < stride * static_cast<uint64_t>(height)) return -1;
        const size_t colours = colourTable.size() / 4;
        const uint32_t valueMask = (1u << bitCount) - 1;
        for (int32_t row = 0; row < height; ++row) {
            // Rows are bottom-up in the bits.
            const size_t rowAt = static_cast<size_t>(height - 1 - row) * stride;
            for (int32_t col = 0; col < width; ++col) {
                const uint64_t bit = static_cast<uint64_t>(col) * bitCount;
                const auto byte = static_cast<uint8_t>(bits[rowAt + bit / 8]);
                // The leftmost pixel sits in the highest bits. At 4 bits, column 2 starts at bit 8
                // and shifts byte 1 by 4, while column 3 starts at bit 12 and shifts it by 0. The
                // four bit counts divide 8, so no pixel spans two bytes.
                const uint32_t shift = 8 - bitCount - static_cast<uint32_t>(bit % 8);
                const uint32_t index = (byte >> shift) & valueMask;
                if (index >= colours) continue;  // past the table: black
                const size_t c = index * 4;
                dib.SetPixel(col, row, gdi::Rgb(static_cast<uint8_t>(colourTable[c + 2]),
                                                static_cast<uint8_t>(colourTable[c + 1]),
                                                static_cast<uint8_t>(colourTable[c])));
            }
        }
    }
    *out = std::move(dib);
    return 0;
}

int CheckIconFile(const std::string& path) {
    std::string data;
    if (!vlnwindow::ReadWholeFile(path, &data)) return -1;
    return vlnwindow::IsValidIconFile(data) ? 0 : -1;
}

int SplitIconImage(std::string_view data, int32_t width, int32_t height, Dib* image, Dib* mask) {
    if (!image || !mask) return -1;
    const int index = vlnwindow::SelectIconImage(data, width, height);
    if (index < 0) return -1;
    // The directory is a 6-byte header followed by 16-byte entries, so index 2 begins at 38. An
    // entry holds the image's size at 8 and its offset at 12.
    const size_t entry = 6 + 16 * static_cast<size_t>(index);
    if (entry + 16 > data.size()) return -1;
    const uint64_t size = U32(data, entry + 8);
    const uint64_t offset = U32(data, entry + 12);
    // The sum is formed in 64 bits, so two large 32-bit values cannot wrap round and pass. The
    // minimum of 40 bytes covers the header fields read next.
    if (offset + size > data.size() || size < 40) return -1;
    const std::string_view img = data.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
    if (U32(img, 0) != 40) return -1;
    const auto w = static_cast<int32_t>(U32(img, 4));
    const auto fullHeight = static_cast<int32_t>(U32(img, 8));
    const int32_t bitCount = U16(img, 14);
    // The header's height counts the colour rows and the mask rows together: 64 stands for an
    // image 32 pixels high.
    const int32_t h = fullHeight / 2;
    if (w <= 0 || h <= 0 || w > 256 || h > 256) return -1;
    const uint64_t colours = bitCount <= 8 ? (1ull << bitCount) : 0;
    const uint64_t tableAt = 40;
    // For 32 x 32 pixels at 4 bits, 16 colours put the bits at 40 + 64 = 104, 512 colour bytes put
    // the mask at 616, and its 128 bytes end at 744.
    const uint64_t bitsAt = tableAt + 4 * colours;
    const uint64_t colourBytes = RowBytes(w, bitCount) * static_cast<uint64_t>(h);
    const uint64_t maskAt = bitsAt + colourBytes;
    const uint64_t maskBytes = RowBytes(w, 1) * static_cast<uint64_t>(h);
    if (maskAt + maskBytes > img.size()) return -1;
    Dib colour;
    if (PalettedBitsToDib(w, h, bitCount, img.substr(bitsAt, colourBytes),
                          img.substr(tableAt, 4 * colours), &colour) != 0) {
        return -1;
    }
    // Two entries, black for bit 0 and white for bit 1. The length is passed as 8 because the
    // table begins with a zero byte, where a C string would end. White has a non-zero blue byte,
    // which is what SetKeyColourFromMask tests.
    static constexpr char kMaskTable[] = "\x00\x00\x00\x00\xFF\xFF\xFF\x00";
    Dib andMask;
    if (PalettedBitsToDib(w, h, 1, img.substr(maskAt, maskBytes), std::string_view(kMaskTable, 8),
                          &andMask) != 0) {
        return -1;
    }
    *image = std::move(colour);
    *mask = std::move(andMask);
    return 0;
}

int LoadIconFileKeyed(const std::string& path, int32_t width, int32_t height, Dib* out) {
    if (!out) return -1;
    std::string data;
    if (!vlnwindow::ReadWholeFile(path, &data)) return -1;
    Dib image, mask;
    if (SplitIconImage(data, width, height, &image, &mask) != 0) return -1;
    SetKeyColourFromMask(&image, mask);
    *out = std::move(image);
    return 0;
}

int LoadIconFileDib(const std::string& path, int32_t width, int32_t height, Dib* out) {
    if (!out) return -1;
    vlnwindow::Dib dib;
    if (vlnwindow::LoadIconFileToDIB(path, width, height, &dib) != 0) return -1;
    return maplayericon::FromWindowDib(dib, out) ? 0 : -1;
}

int LoadPictureFileDib(const std::string& path, Dib* out) {
    if (!out) return -1;
    return maplayericon::LoadPictureFile(path, out) == 0 ? 0 : -1;
}

int LoadPictureFromResUrl(std::string_view url, Dib* out) {
    if (!out) return -1;
    std::string bytes;
    const int found = maplayericon::FindResourceURL(url, &bytes);
    // Kept apart from -1 so that the caller can tell a resource that was not found from one that
    // does not decode; LoadBitmapResourceDib folds both into -1.
    if (found == -3) return -3;
    if (found != 0) return -1;
    Dib picture;
    if (!gdi::DecodePicture(bytes.data(), bytes.size(), &picture)) return -1;
    *out = std::move(picture);
    return 0;
}

int LoadBitmapResourceDib(std::string_view url, Dib* out) {
    return LoadPictureFromResUrl(url, out) == 0 ? 0 : -1;
}

}  // namespace vlnbookmark
