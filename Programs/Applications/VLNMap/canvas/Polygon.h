// The canvas's area filler: the scanline filler of the drawing layer with span writers that
// write a palette index straight into the canvas rows, a 32-bit word at a time with masks at
// the ends. CDIBTransparent fills only rows that are multiples of 3, which tints an area at
// one third once the canvas is reduced.
#pragma once

#include <cstdint>

#include "Programs/Applications/VLNMap/canvas/Canvas.h"
#include "platform/gdi/raster.h"

namespace vlnmap {

class CDIBPolygon : public gdi::SpanWriter {
public:
    CDIBPolygon(MapCanvas* canvas, std::uint8_t index);
    void SetIndex(std::uint8_t index);
    void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) override;

protected:
    void WriteRow(const int32_t* crossings, const int32_t* end, int32_t row);

private:
    MapCanvas* canvas_;
    std::uint32_t word_;
};

class CDIBTransparent : public CDIBPolygon {
public:
    using CDIBPolygon::CDIBPolygon;
    void FillSpans(const int32_t* crossings, const int32_t* end, int32_t row) override;
};

// Fills a closed ring of canvas pixels with the even-odd rule through a span writer; false
// when the ring has more edges than the filler's table holds.
bool FillArea(gdi::ScanlineFiller& filler, const gdi::Point* points, size_t count,
              gdi::SpanWriter& writer);

}  // namespace vlnmap
