#include "Programs/Applications/VLNRoute/module/RouteWebLink.h"

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/launch.h"

namespace vlnroute {

namespace {

// A condition's word in the query: UTF-8, every byte outside the unreserved set encoded.
std::string QueryWord(std::u16string_view word) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text::Utf16ToUtf8(word)) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::u16string ReadWebMapHost() {
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kRouteSettingsKey, reg::Access::kRead, &key) ==
            reg::Status::kOk &&
        key.QueryString(u"WebMapHost", &value) == reg::Status::kOk && core::IsHostName(value))
        return value;
    return kDefaultWebMapHost;
}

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
        link += i == 0 ? "&MAPS=" : i == count - 1 ? "&MAPG=" : "&MAPK" + std::to_string(i) + "=";
        link += text::Utf16ToUtf8(lon + lat);
    }
    const RouteOptions& o = cond->Options();
    link += "&COND=" + QueryWord(o.cond) + "&HW=" + QueryWord(o.hw) + "&FR=" + QueryWord(o.fr) +
            "&REST=" + QueryWord(o.rest) + "&WAY=" + QueryWord(o.way);
    return link;
}

int32_t OpenWebRouteLink(const CRouteCond* cond) {
    const std::string link = MakeWebRouteLink(cond, ReadWebMapHost());
    if (link.empty()) return kWebNoLink;
    switch (ui::OpenWithDefaultHandler(link)) {
        case ui::LaunchResult::kStarted: return kWebOpened;
        case ui::LaunchResult::kNoHandler: return kWebNoBrowser;
        default: return kWebNotStarted;
    }
}

}  // namespace vlnroute
