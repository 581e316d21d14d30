/*
 * Keeps a map drawing as one palette index per pixel and shrinks it by three in both directions
 * into a 24-bit picture. Setting a palette precomputes, for each index and each of four output
 * positions, the colour bytes already shifted into place. The reduction then adds up table words
 * instead of unpacking colours. Drawing calls store indices only, so a later palette change
 * recolours what is already drawn.
 */
#include "Programs/Applications/VLNMap/canvas/Canvas.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vlnmap {

// The tables put the byte for the lowest address into the lowest bits of a word, and copying the
// words to the picture keeps that order only on such a machine.
static_assert(std::endian::native == std::endian::little,
              "the reduction tables place bytes for a little-endian machine");

MapPicture::MapPicture() : bits_(static_cast<size_t>(kStride) * kHeight, 0) {}

ColorRef MapPicture::Pixel(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
    // Row y = 0 is the top of the image but the last row in memory. Pixels are stored blue, green,
    // red, hence the reversed order when the colour is put together.
    const std::uint8_t* p = MemoryRow(kHeight - 1 - y) + x * 3;
    return MakeColorRef(p[2], p[1], p[0]);
}

MapCanvas::MapCanvas() : bits_(static_cast<size_t>(kStride) * kHeight, 0) {
    // Builds the tables at once, so that colour searches and reductions have defined values before
    // a caller sets a palette.
    SetCanvasPalette(Palette{});
}

void MapCanvas::SetCanvasPalette(const Palette& palette) {
    palette_ = palette;
    for (int i = 0; i < kPaletteSize; ++i) {
        const ColorRef c = palette[static_cast<size_t>(i)];
        RgbQuad& q = colourTable_[static_cast<size_t>(i)];
        q.red = RedOf(c);
        q.green = GreenOf(c);
        q.blue = BlueOf(c);
        q.reserved = 0;
        const std::uint8_t bgr[3] = {q.blue, q.green, q.red};
        for (int pos = 0; pos < 4; ++pos) {
            Words full{};
            Words eighth{};
            for (int k = 0; k < 3; ++k) {
                // Four pixels of 3 bytes fill three 32-bit words. For pos = 1 the bytes are 3, 4
                // and 5: blue goes to the top of word 0, green and red to the two low bytes of
                // word 1.
                const int byte = pos * 3 + k;
                const int shift = (byte % 4) * 8;
                full[static_cast<size_t>(byte / 4)] |= static_cast<std::uint32_t>(bgr[k]) << shift;
                // Dividing before adding keeps byte sums apart: 255 >> 3 is 31, and 8 * 31 = 248
                // cannot carry into the neighbouring byte.
                eighth[static_cast<size_t>(byte / 4)] |= static_cast<std::uint32_t>(bgr[k] >> 3)
                                                         << shift;
            }
            fullTable_[static_cast<size_t>(pos)][static_cast<size_t>(i)] = full;
            eighthTable_[static_cast<size_t>(pos)][static_cast<size_t>(i)] = eighth;
        }
    }
}

std::uint8_t MapCanvas::Pixel(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
    return MemoryRow(kHeight - 1 - y)[x];
}

void MapCanvas::SetPixel(int x, int y, std::uint8_t index) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    MemoryRow(kHeight - 1 - y)[x] = index;
}

std::uint8_t MapCanvas::NearestIndex(ColorRef colour) const {
    const int r = RedOf(colour);
    const int g = GreenOf(colour);
    const int b = BlueOf(colour);
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < kPaletteSize; ++i) {
        const RgbQuad& q = colourTable_[static_cast<size_t>(i)];
        const int dr = q.red - r;
        const int dg = q.green - g;
        const int db = q.blue - b;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest index win a tie. The largest possible distance, 3
        // * 255 * 255 = 195075, is below the start value, so index 0 is accepted at first.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0) break;
        }
    }
    return static_cast<std::uint8_t>(best);
}

void MapCanvas::Clear(std::uint8_t index) { std::fill(bits_.begin(), bits_.end(), index); }

void MapCanvas::FillRect(int left, int top, int right, int bottom, std::uint8_t index) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kWidth);
    bottom = std::min(bottom, kHeight);
    // Right and bottom are exclusive. Empty, reversed or fully outside rectangles end here;
    // otherwise a negative width would become a huge size_t in memset.
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = MemoryRow(kHeight - 1 - y);
        std::memset(row + left, index, static_cast<size_t>(right - left));
    }
}

void MapCanvas::ReducePicture(MapPicture* picture) const {
    if (picture == nullptr) return;
    for (int outRow = 0; outRow < MapPicture::kHeight; ++outRow) {
        // Memory rows run bottom-up, so the block's top row is the last of its three rows.
        const std::uint8_t* r0 = MemoryRow(outRow * 3);
        const std::uint8_t* r1 = MemoryRow(outRow * 3 + 1);
        const std::uint8_t* top = MemoryRow(outRow * 3 + 2);
        std::uint8_t* out = picture->MemoryRow(outRow);
        // Works on four output pixels at a time, so the picture width has to be a multiple of
        // four, or the last pixels of a row would stay unwritten.
        for (int group = 0; group < MapPicture::kWidth / 4; ++group) {
            std::uint32_t w[3] = {0, 0, 0};
            for (int pos = 0; pos < 4; ++pos) {
                const int c = (group * 4 + pos) * 3;
                const std::uint8_t first = r0[c];
                const Words* words;
                if (r0[c + 1] == first && r0[c + 2] == first && r1[c] == first &&
                    r1[c + 1] == first && r1[c + 2] == first && top[c] == first &&
                    top[c + 1] == first && top[c + 2] == first) {
                    // A block of one colour takes the full table to keep it exact; eight
                    // rounded-down shares would turn 255 into 248. That still happens when only
                    // the top-right pixel differs.
                    words = &fullTable_[static_cast<size_t>(pos)][first];
                    for (int k = 0; k < 3; ++k) w[k] += (*words)[static_cast<size_t>(k)];
                    continue;
                }
                // The eight pixels other than the top-right one; every byte sum stays <= 248.
                const std::uint8_t block[8] = {r0[c],     r0[c + 1], r0[c + 2], r1[c],
                                               r1[c + 1], r1[c + 2], top[c],    top[c + 1]};
                const auto& table = eighthTable_[static_cast<size_t>(pos)];
                for (std::uint8_t index : block) {
                    words = &table[index];
                    // Plain word addition sums several colour bytes at once. Four pixels of 255
                    // and four of 0 give 4 * 31 = 124.
                    for (int k = 0; k < 3; ++k) w[k] += (*words)[static_cast<size_t>(k)];
                }
            }
            std::memcpy(out + group * 12, w, sizeof w);
        }
    }
}

}  // namespace vlnmap
