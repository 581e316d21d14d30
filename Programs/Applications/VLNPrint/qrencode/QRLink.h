// The map link that QR codes carry: the QR service's base address followed by the position,
// the zoom number and a product identifier. The print module prints it beside its maps and
// the QR code module shows it; both read the one base address setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace qrencode {

// The QR service's base address (up to and with "qr.cgi?"): the setting "QRBaseAddress" of the
// key Print, "http://qr.invalid/qr.cgi?" when it is not set, is 200 characters or longer or is
// not an http or https address. It is taken as text, never as a format.
std::string QRBaseAddress();
// The zoom number of a real scale: 13 minus the scale index, a scale below 1562 counting as
// 1562 (a scale outside the table counts as index 3).
int32_t QRZoom(int32_t realScale);
// "MAP=E<lon>N<lat>&ZM=<zoom>" with the position texts of the longitude and latitude
// ("%c%d.%d.%d.%d"); the mail module's map link carries the same part.
std::string QRMapParameter(int32_t longitude, int32_t latitude, int32_t realScale);
// "<base>MAP=E<lon>N<lat>&ZM=<zoom>&PID=<productId>".
std::string QRLinkText(std::string_view base, int32_t longitude, int32_t latitude,
                       int32_t realScale, std::string_view productId);

// The shown position and scale: Longitude, Latitude and RealScale of the frame's Global item.
// False when the frame or the item does not answer them as numbers.
bool ReadShownPosition(IDispatch* frame, int32_t* longitude, int32_t* latitude,
                       int32_t* realScale);

}  // namespace qrencode
