/*
 * Paints the spans of a scanline fill into the canvas rows with one palette index. FillArea runs
 * the filler, which reports to the writer's FillSpans; both writer classes end in WriteRow, which
 * turns crossings into masked word writes.
 */
#include "Programs/Applications/VLNMap/canvas/Polygon.h"

#include <cstring>

namespace vlnmap {

CDIBPolygon::CDIBPolygon(MapCanvas* canvas, std::uint8_t index) : canvas_(canvas) {
    SetIndex(index);
}

// The product repeats the index in all four bytes: 5 gives 0x05050505.
void CDIBPolygon::SetIndex(std::uint8_t index) { word_ = 0x01010101u * index; }

void CDIBPolygon::WriteRow(const int32_t* crossings, const int32_t* end, int32_t row) {
    if (row < 0 || row >= MapCanvas::kHeight) return;
    // Row 0 is the top of the drawing but the last row in memory, 719.
    std::uint8_t* bytes = canvas_->MemoryRow(MapCanvas::kHeight - 1 - row);
    const std::uint32_t word = word_;
    gdi::ForEachSpan(crossings, end, MapCanvas::kWidth, [&](int32_t a, int32_t b) {
        // Whole words between the masked ends (rows start on a word boundary).
        int32_t firstWord = a >> 2, lastWord = b >> 2;
        auto write = [&](int32_t w, std::uint32_t mask) {
            std::uint32_t v;
            std::memcpy(&v, bytes + w * 4, 4);
            v = (v & ~mask) | (word & mask);
            std::memcpy(bytes + w * 4, &v, 4);
        };
        // Both ends are inclusive, and the low byte is the leftmost pixel. For a = 5, b = 6 the
        // masks are 0xFFFFFF00 and 0x00FFFFFF; together they change only bytes 1 and 2 of word 1.
        const std::uint32_t startMask = 0xFFFFFFFFu << ((a & 3) * 8);
        const std::uint32_t endMask = 0xFFFFFFFFu >> ((3 - (b & 3)) * 8);
        if (firstWord == lastWord) {
            write(firstWord, startMask & endMask);
            return;
        }
        write(firstWord, startMask);
        for (int32_t w = firstWord + 1; w < lastWord; ++w) std::memcpy(bytes + w * 4, &word, 4);
        write(lastWord, endMask);
    });
}

void CDIBPolygon::FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) {
    WriteRow(crossings, end, row);
}

void CDIBTransparent::FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) {
    if (row % 3 == 0) WriteRow(crossings, end, row);
}

bool FillArea(gdi::ScanlineFiller& filler, const gdi::Point* points, size_t count,
              gdi::SpanWriter& writer) {
    return filler.Fill(points, count, MapCanvas::kHeight, writer);
}

}  // namespace vlnmap
