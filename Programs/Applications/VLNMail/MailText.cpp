/*
 * Builds a text with two links from one position. The map link carries the Tokyo-datum position
 * and the scale, formed by the QR code's own function; the navigation link carries the same
 * position converted to WGS 84. The host is read from the user's settings in a separate call and
 * handed in, so the text depends only on its arguments.
 */
#include "Programs/Applications/VLNMail/MailText.h"

#include <charconv>
#include <cmath>

#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace vlnmail {

namespace {

constexpr char16_t kMailKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLNMail";

// A number with six decimals, "-" for negatives, independent of the locale.
std::string Fixed6(double v) {
    char buf[64];
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

}  // namespace

std::u16string ReadMailMapHost() {
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kMailKey, reg::Access::kRead, &key) == reg::Status::kOk &&
        key.QueryString(u"MailMapHost", &value) == reg::Status::kOk && core::IsHostName(value))
        return value;
    return kDefaultMailMapHost;
}

// Takes the longitude first but gives the latitude first. For 139.758333 E, 35.670833 N the
// latitude gains 0.003227 and the longitude loses 0.003208, which gives 35.674061 and 139.755125.
void TokyoToWgs84(int32_t longitude, int32_t latitude, double* wgsLatitude, double* wgsLongitude) {
    const double phi = latitude / 3600.0 / 256.0;
    const double lambda = longitude / 3600.0 / 256.0;
    *wgsLatitude = phi - (106950 * phi - 17464 * lambda - 4601700) / 1000000000.0;
    *wgsLongitude = lambda - (83043 * lambda + 46038 * phi - 10040000) / 1000000000.0;
}

std::string WgsParameter(int32_t longitude, int32_t latitude) {
    double lat = 0, lon = 0;
    TokyoToWgs84(longitude, latitude, &lat, &lon);
    return "ll=" + Fixed6(lat) + "," + Fixed6(lon);
}

std::u16string MakeMailText(int32_t longitude, int32_t latitude, int32_t realScale,
                            std::u16string_view host) {
    std::u16string out = u"地図 URL:\r\nhttp://";
    out += host;
    out += u"/receiven.cgi?";
    out += text::Utf8ToUtf16(qrencode::QRMapParameter(longitude, latitude, realScale));
    out += u"\r\nNaviCon:\r\nnavicon://setPOI?ver=1.3&";
    out += text::Utf8ToUtf16(WgsParameter(longitude, latitude));
    out += u"&appName=";
    out += text::Utf8ToUtf16(kApplicationName);
    return out;
}

}  // namespace vlnmail
