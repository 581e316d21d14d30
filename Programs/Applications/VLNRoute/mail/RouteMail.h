// The route's mail text for a mobile phone: a first line and the link that opens the route on
// the mobile map site. The route module and the mail module link this library.
#pragma once

#include <string>

namespace vlnroute {

class CRoutePackage;

// The mobile map site's host when the settings name none (value "MobileHost" of the route
// settings key).
inline constexpr char16_t kDefaultMobileHost[] = u"mobile.velora.invalid";
inline constexpr char16_t kRouteMailFirstLine[] = u"ケータイ向け「Velora」でルートを表示します。\r\n";

// The mobile map site's host as the settings give it (a host name, optionally with a port).
std::u16string ReadMobileHost();

// The mobile route link of the package's condition and answer: "http://" host "/map.cgi?RK=C"
// with the points (&RS= start, &RP<i>= via points, &RG= goal as position texts), then PF (the
// answer's status word in 8 hexadecimal digits), RH, RB, RC, RR, RV=0, PID=VLN09S and AP=G.
// Empty without a package, a condition of ours or an answer.
std::u16string MakeMobileRouteLink(const CRoutePackage* package, std::u16string_view host);

// The first line followed by the link; empty when the link is.
std::u16string MakeRouteMailText(const CRoutePackage* package, std::u16string_view host);

}  // namespace vlnroute
