/*
 * Converts pictures between BMP data, cairo image surfaces and an array with one COLORREF per
 * pixel, top row first. DecodeBmp checks the header, the colour table and the extent of the pixel
 * data against the input's size before it reads a pixel, and replaces the caller's picture only on
 * success; LoadBmpFile passes it a whole file. EncodeBmp24 goes the other way and writes
 * uncompressed 24-bit data. A side outside 1 to kMaxPictureSide leaves a picture null, and the
 * conversions answer that with an empty result or false.
 */
#include "Programs/Applications/VLNWindow/dib/Dib.h"

#include <cairo.h>

#include <cstring>
#include <system_error>

#include "platform/fs/fs.h"

namespace vlnwindow {
namespace {

// BMP numbers are little-endian: bytes 34 12 give 0x1234. The casts to uint8_t keep a signed char
// of 0x80 or more from spreading its sign over the upper bits. There is no bounds check, so
// callers must know that at + 1 lies inside the data.
uint16_t U16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
// Each byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted by 24
// would not fit in an int. Callers check that at + 3 is in range.
uint32_t U32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

}  // namespace

Dib::Dib(int32_t width, int32_t height) {
    // Returning early leaves the picture null, and the limits are checked before the sides are
    // multiplied for the allocation.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height, 0);
}

void Dib::Fill(COLORREF c) {
    // Clears the top byte, so filled pixels hold the three colour channels and nothing else.
    for (COLORREF& p : pixels_) p = c & 0xFFFFFF;
}

// The caller owns the returned surface and must destroy it.
cairo_surface_t* Dib::ToSurface() const {
    if (IsNull()) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    // Cairo reports failure through an error surface, not a null pointer, and that surface has to
    // be released as well.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < height_; ++y) {
        // The stride is in bytes and chosen by cairo, so rows are found through it and not through
        // the width.
        uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < width_; ++x) {
            const COLORREF c = pixels_[static_cast<size_t>(y) * width_ + x];
            // Cairo keeps red in bits 16 to 23 of a native 32-bit word: red 0x12, green 0x34, blue
            // 0x56 become 0xFF123456. RGB24 ignores the top byte.
            row[x] = 0xFF000000u | (static_cast<uint32_t>(RedOf(c)) << 16) |
                     (static_cast<uint32_t>(GreenOf(c)) << 8) | BlueOf(c);
        }
    }
    // Tells cairo that the pixels were changed behind its back, so it drops anything it has cached
    // for them.
    cairo_surface_mark_dirty(s);
    return s;
}

Dib Dib::FromSurface(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    // Both formats keep the colours in the same bits. ARGB32 colours are premultiplied and the
    // alpha is dropped here, so a translucent pixel comes out as if drawn over black:
    // half-transparent white turns mid grey.
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return {};
    cairo_surface_flush(surface);
    Dib dib(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (dib.IsNull()) return dib;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < dib.height_; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int32_t x = 0; x < dib.width_; ++x) {
            const uint32_t p = row[x];
            dib.pixels_[static_cast<size_t>(y) * dib.width_ + x] =
                MakeRgb(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                        static_cast<uint8_t>(p));
        }
    }
    return dib;
}

bool DecodeBmp(std::string_view d, Dib* out) {
    if (!out) return false;
    // The 14-byte file header and the 40-byte info header must be there, which covers every fixed
    // offset read below.
    if (d.size() < 14 + 40) return false;
    if (d[0] != 'B' || d[1] != 'M') return false;
    const uint32_t bitsOffset = U32(d, 10);
    const uint32_t headerSize = U32(d, 14);
    // Written as a subtraction, which cannot wrap after the size check above, where 14 +
    // headerSize could.
    if (headerSize < 40 || headerSize > d.size() - 14) return false;
    const int32_t width = static_cast<int32_t>(U32(d, 18));
    const int32_t rawHeight = static_cast<int32_t>(U32(d, 22));
    const uint16_t planes = U16(d, 26);
    const uint16_t bitCount = U16(d, 28);
    const uint32_t compression = U32(d, 30);
    const uint32_t clrUsed = U32(d, 46);
    if (planes != 1) return false;
    if (width < 1 || width > kMaxPictureSide) return false;
    // Bounded before the sign is removed below, since the lowest int32_t has no positive
    // counterpart.
    if (rawHeight == 0 || rawHeight < -kMaxPictureSide || rawHeight > kMaxPictureSide) return false;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return false;
    if (compression == kBiBitfields) {
        // Only the standard 8-8-8 masks, which read like BI_RGB.
        if (bitCount != 32 || 14 + 40 + 12 > d.size()) return false;
        // A header of 52 bytes or more holds the masks itself, at byte 54; a plain 40-byte header
        // is followed by them, which is byte 54 again.
        const size_t masks = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
        if (masks + 12 > d.size()) return false;
        if (U32(d, masks) != 0x00FF0000 || U32(d, masks + 4) != 0x0000FF00 ||
            U32(d, masks + 8) != 0x000000FF)
            return false;
    } else if (compression != kBiRgb) {
        return false;
    }

    // Colour table right after the header.
    std::vector<COLORREF> palette;
    if (bitCount <= 8) {
        const uint32_t maxColours = 1u << bitCount;
        // Zero means a full table, for example 256 entries at 8 bits.
        const uint32_t colours = clrUsed == 0 ? maxColours : clrUsed;
        if (colours > maxColours) return false;
        const uint64_t tableStart = 14ull + headerSize;
        if (tableStart + 4ull * colours > d.size()) return false;
        // Sized for every index the bit depth can express, not just for the entries present. With
        // 10 colours at 8 bits, a pixel with index 200 reads black instead of running off the
        // table.
        palette.resize(maxColours, 0);
        for (uint32_t i = 0; i < colours; ++i) {
            const size_t at = static_cast<size_t>(tableStart + 4ull * i);
            // Table entries are stored blue, green, red and a fourth byte that is skipped.
            palette[i] = MakeRgb(static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                                 static_cast<uint8_t>(d[at]));
        }
    }

    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 *
    // 4 = 12 bytes, of which 9 are used.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t needed = stride * static_cast<uint64_t>(height);
    // The offset is compared with the size first, so the subtraction in the last test cannot wrap.
    if (bitsOffset < 14ull + headerSize || bitsOffset > d.size() || needed > d.size() - bitsOffset)
        return false;

    Dib dib(width, height);
    if (dib.IsNull()) return false;
    for (int32_t row = 0; row < height; ++row) {
        // A positive height means the bottom row comes first: with height 3, file row 0 goes to y
        // = 2.
        const int32_t y = topDown ? row : height - 1 - row;
        const size_t base = static_cast<size_t>(bitsOffset + stride * static_cast<uint64_t>(row));
        for (int32_t x = 0; x < width; ++x) {
            COLORREF c = 0;
            switch (bitCount) {
                case 1: {
                    const uint8_t byte = static_cast<uint8_t>(d[base + x / 8]);
                    // The leftmost pixel is the highest bit: x = 9 is bit 6 of the row's second
                    // byte.
                    c = palette[(byte >> (7 - x % 8)) & 1];
                    break;
                }
                case 4: {
                    const uint8_t byte = static_cast<uint8_t>(d[base + x / 2]);
                    // The left pixel of each pair is in the high half of the byte.
                    c = palette[(x % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
                    break;
                }
                case 8:
                    c = palette[static_cast<uint8_t>(d[base + x])];
                    break;
                case 24: {
                    const size_t at = base + static_cast<size_t>(x) * 3;
                    c = MakeRgb(static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                                static_cast<uint8_t>(d[at]));
                    break;
                }
                case 32: {
                    const size_t at = base + static_cast<size_t>(x) * 4;
                    c = MakeRgb(static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                                static_cast<uint8_t>(d[at]));
                    break;
                }
            }
            dib.SetPixel(x, y, c);
        }
    }
    *out = std::move(dib);
    return true;
}

bool LoadBmpFile(const std::string& path, Dib* out) {
    std::string data;
    std::error_code ec;
    // An unreadable file and a malformed one both give false; the error code is not passed on.
    if (!vfs::ReadFile(path, &data, ec)) return false;
    return DecodeBmp(data, out);
}

std::string EncodeBmp24(const Dib& dib) {
    if (dib.IsNull()) return {};
    const uint32_t stride = (static_cast<uint32_t>(dib.Width()) * 24 + 31) / 32 * 4;
    const uint32_t imageSize = stride * static_cast<uint32_t>(dib.Height());
    const uint32_t offset = 14 + 40;
    std::string s;
    s.reserve(offset + imageSize);
    s += "BM";
    Put32(s, offset + imageSize);
    Put16(s, 0);
    Put16(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(dib.Width()));
    // A positive height declares the rows bottom-up, so the loop below has to start at the last
    // row.
    Put32(s, static_cast<uint32_t>(dib.Height()));
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, kBiRgb);
    Put32(s, imageSize);
    Put32(s, 0);  // resolution: none given
    Put32(s, 0);
    Put32(s, 0);  // colours used: none below 24 bits
    Put32(s, 0);
    for (int32_t y = dib.Height() - 1; y >= 0; --y) {
        // Padding is measured from here: a row of 3 pixels writes 9 bytes and then 3 zeros to
        // reach its stride of 12.
        const size_t rowStart = s.size();
        for (int32_t x = 0; x < dib.Width(); ++x) {
            const COLORREF c = dib.GetPixel(x, y);
            s.push_back(static_cast<char>(BlueOf(c)));
            s.push_back(static_cast<char>(GreenOf(c)));
            s.push_back(static_cast<char>(RedOf(c)));
        }
        while (s.size() - rowStart < stride) s.push_back('\0');
    }
    return s;
}

}  // namespace vlnwindow
