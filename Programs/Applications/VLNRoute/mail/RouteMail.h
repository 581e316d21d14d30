// The route's mail text for a mobile phone: a first line and the link that opens the route on
// the mobile map site. The route module and the mail module link this library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com.h"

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

// Statuses of SendMail and CopyMail.
inline constexpr int32_t kMailDone = 0;
inline constexpr int32_t kMailNotStarted = -2;
inline constexpr int32_t kMailNotEncoded = -3;
inline constexpr int32_t kMailNoProgram = -4;
inline constexpr int32_t kMailNoClipboard = -999;

// "mailto:?body=" and the text as UTF-8 with every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") percent-encoded (RFC 6068), so that any text, "%",
// "&" and "=" among it, reaches the mail program as it is.
std::string MailtoBodyUri(std::u16string_view text);

// Hands the text to the user's mail program as the body of a new mail: 0 when the program
// was started, -4 when none is set for "mailto:", -2 when it could not be started, -3 for a
// text that is not valid UTF-16.
int32_t SendMail(std::u16string_view text);

// Puts the text on the clipboard through the frame's WriteClipboard: 0, or -999 when the
// frame refuses it.
int32_t CopyMail(IDispatch* frame, std::u16string_view text);

}  // namespace vlnroute
