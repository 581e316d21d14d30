// The QR code printed in the top-right corner of a map: the link to the QR service with the
// position and zoom, and its drawing scaled to the map's pixels.
#pragma once

#include <cstdint>
#include <string>

#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"
#include "platform/gdi/dc.h"

namespace vlnprint {

// A map range in 1/256 arc-second: west, south, east, north.
struct MapRange {
    int32_t west = 0, south = 0, east = 0, north = 0;
    bool Empty() const { return east <= west || north <= south; }
};

inline constexpr char kProductId[] = "PJIi8539";
// The base address setting and the zoom number, shared with the QR code module.
using qrencode::QRBaseAddress;
using qrencode::QRZoom;
// "<base>MAP=E..N..&ZM=..&PID=PJIi8539".
std::string QRText(const std::string& base, int32_t longitude, int32_t latitude, int32_t realScale);

// Draws the code of text into the map area (device pixels after the page transform) of a map
// showing range at realScale. Nothing is drawn when the sizes leave no pixel for it.
void DrawQRCode(gdi::DeviceContext& dc, const gdi::Rect& area, const MapRange& range,
                int32_t realScale, const std::string& text);

}  // namespace vlnprint
