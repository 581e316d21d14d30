// The route on the web map's route page: the address of the page for a condition and its
// opening in the user's web browser.
#pragma once

#include <cstdint>
#include <string>

namespace vlnroute {

class CRouteCond;

// The web map's host when the settings name none (value "WebMapHost" of the route settings
// key).
inline constexpr char16_t kDefaultWebMapHost[] = u"map.velora.invalid";

// The web map's host as the settings give it (a host name, optionally with a port).
std::u16string ReadWebMapHost();

// "http://" host "/routemap/routeset.cgi?Func=r&MAPS=" with the start, "&MAPK<i>=" with each
// via point (i its index in the list), "&MAPG=" with the goal (each point as the longitude's
// position text followed by the latitude's), then COND, HW, FR, REST and WAY with the
// condition's words (percent-encoded as in the route service's query). Empty for
// a condition with fewer than two points or a point without position text.
std::string MakeWebRouteLink(const CRouteCond* cond, std::u16string_view host);

// Statuses of OpenWebRouteLink.
inline constexpr int32_t kWebOpened = 0;
inline constexpr int32_t kWebNoLink = -1;
inline constexpr int32_t kWebNotStarted = -2;
inline constexpr int32_t kWebNoBrowser = -4;

// Opens the link of the condition with the settings' host in the user's default browser (the
// desktop's program for "http:", no shell): 0 when it was started, -1 when the condition gives
// no link, -4 when no browser is set, -2 when it could not be started.
int32_t OpenWebRouteLink(const CRouteCond* cond);

}  // namespace vlnroute
