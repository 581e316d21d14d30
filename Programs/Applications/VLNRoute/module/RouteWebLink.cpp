/*
 * Turns a route condition into a web address and opens it: MakeWebRouteLink writes the points and
 * options as a query, using the host from ReadWebMapHost, and OpenWebRouteLink passes the result
 * to the desktop and maps the launch outcome to a status. An empty link is the sign of failure
 * between the two.
 */
#include "Programs/Applications/VLNRoute/module/RouteWebLink.h"

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"
#include "platform/ui/launch.h"

namespace vlnroute {

std::u16string ReadWebMapHost() { return ReadRouteHostSetting(u"WebMapHost", kDefaultWebMapHost); }

std::string MakeWebRouteLink(const CRouteCond* cond, std::u16string_view host) {
    if (!cond || cond->Count() < 2) return {};
    std::string link = "http://" + text::Utf16ToUtf8(host) + "/routemap/routeset.cgi?Func=r";
    const int32_t count = cond->Count();
    for (int32_t i = 0; i < count; ++i) {
        const CDispSpotData* spot = cond->Point(i);
        std::u16string lon, lat;
        if (!spot || !core::FormatLongitudeDegMinSec(spot->Longitude(), &lon) ||
            !core::FormatLatitudeDegMinSec(spot->Latitude(), &lat))
            return {};
        // The position in the list chooses the name: four points give MAPS, MAPK1, MAPK2 and MAPG,
        // and two give only MAPS and MAPG.
        link += i == 0 ? "&MAPS=" : i == count - 1 ? "&MAPG=" : "&MAPK" + std::to_string(i) + "=";
        link += text::Utf16ToUtf8(lon + lat);
    }
    const RouteOptions& o = cond->Options();
    link += "&COND=" + EncodeQueryWord(o.cond) + "&HW=" + EncodeQueryWord(o.hw) + "&FR=" + EncodeQueryWord(o.fr) +
            "&REST=" + EncodeQueryWord(o.rest) + "&WAY=" + EncodeQueryWord(o.way);
    return link;
}

int32_t OpenWebRouteLink(const CRouteCond* cond) {
    const std::string link = MakeWebRouteLink(cond, ReadWebMapHost());
    if (link.empty()) return kWebNoLink;
    switch (ui::OpenWithDefaultHandler(link)) {
        case ui::LaunchResult::kStarted: return kWebOpened;
        case ui::LaunchResult::kNoHandler: return kWebNoBrowser;
        // Every outcome other than started or no handler counts as not started.
        default: return kWebNotStarted;
    }
}

}  // namespace vlnroute
