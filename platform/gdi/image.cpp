/*
 * Converts 8-bit palette bitmaps between memory and BMP bytes, and writes them as GIF and 24-bit
 * rows as PNG. Reading goes from LoadBmp8 to ReadBmp8, which checks the header, sizes a Bitmap8
 * through Resize, fills its palette and then copies the pixels or hands them to DecodeRle8. The
 * BMP paths keep rows bottom-up throughout, while WriteGif8 reads through At to get them top-down.
 * Colours hold red in the low byte, so the BMP palette and the PNG rows need their bytes swapped.
 */
#include "platform/gdi/image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace gdi {
namespace {

// Little-endian read without a bounds check: the caller must know that at + 3 lies inside f. The
// top byte is cast before its shift because a uint8_t promotes to int, where a shift by 24 could
// reach the sign bit.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& f, uint16_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;

// Expands byte pairs from pos up to end into b, which must already be sized and zeroed. Each run
// is checked against the row's width before it is written, so pixels never spill into the next
// row. For example, 3, 7 writes three pixels of value 7, and 0, 3, a, b, c, 0 copies a, b, c and
// skips the padding byte.
bool DecodeRle8(const std::vector<uint8_t>& f, size_t pos, size_t end, Bitmap8* b) {
    int32_t x = 0, row = 0;  // memory row, bottom first
    while (pos + 2 <= end) {
        const uint8_t n = f[pos], v = f[pos + 1];
        pos += 2;
        if (n > 0) {
            if (row >= b->height || x + n > b->width) return false;
            std::memset(&b->bits[static_cast<size_t>(row) * b->stride + x], v, n);
            x += n;
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++row;
        } else if (v == 1) {  // end of bitmap
            // Pixels the stream never reached keep the 0 that Resize gave them.
            return true;
        } else if (v == 2) {  // delta
            if (pos + 2 > end) return false;
            x += f[pos];
            row += f[pos + 1];
            pos += 2;
            // Standing exactly on width or height is allowed here, since an end of line or end of
            // bitmap may follow; a run of pixels from there is refused by its own check.
            if (x > b->width || row > b->height) return false;
        } else {  // absolute run of v bytes, padded to a word
            if (pos + v > end || row >= b->height || x + v > b->width) return false;
            std::memcpy(&b->bits[static_cast<size_t>(row) * b->stride + x], &f[pos], v);
            x += v;
            // An odd v skips one more byte. If that byte is missing, pos passes end, the loop
            // stops and the data counts as unfinished.
            pos += v + (v & 1);
        }
    }
    return false;  // no end-of-bitmap mark
}

}  // namespace

void Bitmap8::Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    // Rounds up to a multiple of 4, as BMP rows require: width 5 gives 8, width 8 stays 8.
    stride = (w + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * h, 0);
}

bool ReadBmp8(const std::vector<uint8_t>& f, Bitmap8* out) {
    // 54 is the 14-byte file header plus the smallest info header taken, 40 bytes, so the fixed
    // offsets read below stay inside f.
    if (out == nullptr || f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
    const uint32_t offBits = U32(f, 10);
    const uint32_t infoSize = U32(f, 14);
    if (infoSize < 40 || 14 + static_cast<uint64_t>(infoSize) > f.size()) return false;
    const int32_t width = static_cast<int32_t>(U32(f, 18));
    const int32_t height = static_cast<int32_t>(U32(f, 22));
    const uint16_t planes = U16(f, 26), bpp = U16(f, 28);
    const uint32_t compression = U32(f, 30);
    uint32_t used = U32(f, 46);
    // A negative height, which marks a top-down BMP, is refused here as well.
    if (planes != 1 || bpp != 8 || width <= 0 || height <= 0 || width > 16384 ||
        height > 16384)
        return false;
    if (compression != kBiRgb && compression != kBiRle8) return false;
    // Zero in the header means the full palette for 8 bits.
    if (used == 0) used = 256;
    if (used > 256) return false;
    const size_t tableAt = 14 + infoSize;
    // The palette must end before the pixels start. With a 40-byte info header and 256 colours
    // that is 54 + 1024 = 1078. The ull factor keeps the sum in 64 bits.
    if (tableAt + used * 4ull > f.size() || offBits < tableAt + used * 4ull || offBits > f.size())
        return false;
    // Decoding goes into a local bitmap, so *out keeps its old content on every failure.
    Bitmap8 b;
    b.Resize(width, height);
    for (uint32_t i = 0; i < used; ++i) {
        const size_t at = tableAt + i * 4;
        // Palette entries are stored blue, green, red, unused. Entries from used upwards stay 0.
        b.colours[i] = Rgb(f[at + 2], f[at + 1], f[at]);
    }
    if (compression == kBiRgb) {
        if (offBits + static_cast<uint64_t>(b.stride) * height > f.size()) return false;
        std::memcpy(b.bits.data(), &f[offBits], b.bits.size());
    } else if (!DecodeRle8(f, offBits, f.size(), &b)) {
        return false;
    }
    *out = std::move(b);
    return true;
}

bool LoadBmp8(const std::string& path, Bitmap8* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadBmp8(f, out);
}

std::vector<uint8_t> WriteBmp8(const Bitmap8& bmp, bool rle) {
    std::vector<uint8_t> data;
    if (rle) {
        for (int32_t row = 0; row < bmp.height; ++row) {
            const uint8_t* p = &bmp.bits[static_cast<size_t>(row) * bmp.stride];
            int32_t x = 0;
            while (x < bmp.width) {
                // Run lengths must fit a byte, so 300 equal pixels become runs of 255 and 45. Runs
                // stop at the row's end, and padding bytes are not encoded.
                int32_t n = 1;
                while (x + n < bmp.width && n < 255 && p[x + n] == p[x]) ++n;
                data.push_back(static_cast<uint8_t>(n));
                data.push_back(p[x]);
                x += n;
            }
            data.push_back(0);
            data.push_back(0);
        }
        data.back() = 1;  // the last end of line becomes the end of the bitmap
    } else {
        data = bmp.bits;
    }
    std::vector<uint8_t> f;
    // 14 + 40 + 1024 = 1078. The palette is always written whole, which fixes where the pixels
    // start.
    const uint32_t offBits = 14 + 40 + 256 * 4;
    f.push_back('B');
    f.push_back('M');
    Put32(f, offBits + static_cast<uint32_t>(data.size()));
    Put32(f, 0);
    Put32(f, offBits);
    Put32(f, 40);
    Put32(f, static_cast<uint32_t>(bmp.width));
    Put32(f, static_cast<uint32_t>(bmp.height));
    Put16(f, 1);
    Put16(f, 8);
    Put32(f, rle ? kBiRle8 : kBiRgb);
    Put32(f, static_cast<uint32_t>(data.size()));
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 256);
    Put32(f, 0);
    for (ColorRef c : bmp.colours) {
        f.push_back(static_cast<uint8_t>(c >> 16));
        f.push_back(static_cast<uint8_t>(c >> 8));
        f.push_back(static_cast<uint8_t>(c));
        f.push_back(0);
    }
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

bool SavePng24(const std::string& path, const uint8_t* bits, int32_t width, int32_t height,
               ptrdiff_t stride, bool bottomUp) {
    if (bits == nullptr || width <= 0 || height <= 0) return false;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    // Made before setjmp, so a jump back from libpng does not bypass its destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // With no error handler installed, libpng reports a failure by jumping back here with a
    // non-zero value. Control then takes the else branch and still reaches the clean-up below.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y) {
            // PNG rows go out top first, so bottom-up input is read from its last row backwards:
            // with height 10, y = 0 takes row 9.
            const uint8_t* src = bits + (bottomUp ? height - 1 - y : y) * stride;
            for (int32_t x = 0; x < width; ++x) {
                row[x * 3] = src[x * 3 + 2];
                row[x * 3 + 1] = src[x * 3 + 1];
                row[x * 3 + 2] = src[x * 3];
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(fp);
    return ok;
}

std::vector<uint8_t> WriteGif8(const Bitmap8& bmp) {
    if (bmp.width <= 0 || bmp.height <= 0 || bmp.width > 0xFFFF || bmp.height > 0xFFFF) return {};
    std::vector<uint8_t> out;
    auto put16 = [&](int32_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    };
    for (char c : std::string_view("GIF89a")) out.push_back(static_cast<uint8_t>(c));
    put16(bmp.width);
    put16(bmp.height);
    out.push_back(0xF7);  // global colour table of 256 entries, 8 bits per primary
    out.push_back(0);     // background colour index
    out.push_back(0);     // no aspect ratio
    for (ColorRef c : bmp.colours) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
    }
    out.push_back(0x2C);  // image descriptor: whole screen, no local table, not interlaced
    put16(0);
    put16(0);
    put16(bmp.width);
    put16(bmp.height);
    out.push_back(0);
    out.push_back(8);  // minimum code size

    // Codes of 9 bits: clear 256, end 257. A decoder adds a table entry for every code after
    // the first one that follows a clear; clearing after 252 pixel codes keeps the next free
    // code below 511, so the width never grows.
    constexpr uint32_t kClear = 256, kEnd = 257, kRun = 252;
    std::vector<uint8_t> codes;
    uint32_t acc = 0;
    int bits = 0;
    // Packs codes lowest bit first, carrying leftover bits in acc. Clear (256) emits byte 0x00 and
    // leaves a single 1 bit; pixel code 5 then makes acc 1 + 10 = 11, emits 0x0B and leaves two
    // bits. At most 7 bits wait between calls, so acc never holds more than 16.
    auto emit = [&](uint32_t code) {
        acc |= code << bits;
        bits += 9;
        while (bits >= 8) {
            codes.push_back(static_cast<uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    uint32_t run = 0;
    emit(kClear);
    for (int32_t y = 0; y < bmp.height; ++y)
        for (int32_t x = 0; x < bmp.width; ++x) {
            if (run == kRun) {
                emit(kClear);
                run = 0;
            }
            emit(bmp.At(x, y));
            ++run;
        }
    emit(kEnd);
    if (bits > 0) codes.push_back(static_cast<uint8_t>(acc & 0xFF));
    // GIF data travels in blocks led by a length byte, hence at most 255 bytes each: 600 bytes
    // become 255, 255 and 90. A block of length 0 would end the data early, and n is never 0 here.
    for (size_t i = 0; i < codes.size(); i += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), codes.begin() + static_cast<ptrdiff_t>(i),
                   codes.begin() + static_cast<ptrdiff_t>(i + n));
    }
    out.push_back(0);     // end of the image data
    out.push_back(0x3B);  // trailer
    return out;
}

}  // namespace gdi
