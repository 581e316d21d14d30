// The mail text that points to a map position: a link to the mail-map page for mobile phones
// and a link for the car-navigation application, lines ending in CR LF, the last one without.
#pragma once

#include <cstdint>
#include <string>

namespace vlnmail {

// The mail-map page's host when the settings name none (value "MailMapHost" of the key
// VLNMail of the product's key).
inline constexpr char16_t kDefaultMailMapHost[] = u"mailmap.velora.invalid";
// The application-name token the car-navigation link ends with.
inline constexpr char kApplicationName[] = "QbTr7wZe";

// The mail-map host as the settings give it (a host name, optionally with a port).
std::u16string ReadMailMapHost();

// WGS 84 degrees of a Tokyo-datum position in 1/256 arc-second (the polynomial the mobile
// services use).
void TokyoToWgs84(int32_t longitude, int32_t latitude, double* wgsLatitude, double* wgsLongitude);

// "ll=<latitude>,<longitude>" in WGS 84 degrees with six decimals, written without the
// locale (a decimal point under any LC_NUMERIC).
std::string WgsParameter(int32_t longitude, int32_t latitude);

// The whole text for the position and scale.
std::u16string MakeMailText(int32_t longitude, int32_t latitude, int32_t realScale,
                            std::u16string_view host);

}  // namespace vlnmail
