// The ornaments drawn over the map by the screen and print views: the L gauge (a distance mark
// of a fixed length per ScaleID), the centre mark and the copyright text. Geometry is given in
// reference pixels (the sizes on a screen at Magnify 1) and scaled by target / reference.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/dc.h"

namespace vlnmap {

// The L gauge length of a ScaleID in metres (0 outside 0 to 13).
int32_t LGaugeMetres(int32_t scaleId);
// Its label: "%ld km" from 1000 m on, else "%ld m".
std::u16string LGaugeLabel(int32_t metres);

// Offsets in position units of a point east and north metres away, on the Bessel ellipsoid.
void MetresToCoordinateOffsets(int32_t longitude, int32_t latitude, double eastMetres,
                               double northMetres, double* dlon, double* dlat);

// The three points of the L gauge (top of the vertical arm, corner, end of the horizontal arm).
struct LGaugeGeometry {
    gdi::Point p1, p2, p3;
};
// magnify: the map's Magnify (1 or 2); at 2 the map's pixels cover half the distance, so the
// gauge's arms are twice as long.
LGaugeGeometry ComputeLGauge(const gdi::Rect& reference, const gdi::Rect& target,
                             int32_t longitude, int32_t latitude, int32_t scaleId,
                             int32_t magnify = 1);

void DrawLGauge(const gdi::Rect& reference, const gdi::Rect& target, gdi::DeviceContext* dc,
                int32_t longitude, int32_t latitude, int32_t scaleId, int32_t magnify = 1);
void DrawCentreMark(const gdi::Rect& reference, const gdi::Rect& target, gdi::DeviceContext* dc);
void DrawCopyright(const gdi::Rect& target, const gdi::Rect& reference, gdi::DeviceContext* dc,
                   std::u16string_view text);

inline constexpr gdi::ColorRef kCentreMarkColour = gdi::Rgb(222, 30, 60);

}  // namespace vlnmap
