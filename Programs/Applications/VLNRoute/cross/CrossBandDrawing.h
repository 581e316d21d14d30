// The route arrow of the crossing-map window drawn on a device context: an 8-pixel band through
// the band's points, filled light and outlined dark, with a wedge on the outer side of every
// bend, a cap at the route's start and the arrow head beyond the last point.
#pragma once

#include "Programs/Applications/VLNRoute/cross/CrossMapLayout.h"
#include "platform/gdi/dc.h"

namespace vlnroute {

inline constexpr gdi::ColorRef kCrossBandLight = gdi::Rgb(0, 240, 240);
inline constexpr gdi::ColorRef kCrossBandDark = gdi::Rgb(0, 0, 40);

// Draws band (window pixels) on dc. The fills are horizontal one-pixel runs between the edges
// of triangles, the outlines one-pixel lines; the pen and brush of dc are left as they were.
void DrawCrossBand(gdi::DeviceContext* dc, const CrossBand& band);

}  // namespace vlnroute
