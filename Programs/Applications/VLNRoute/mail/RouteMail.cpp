/*
 * Turns a calculated route into a link for a mobile map site and passes text on to the mail
 * program or the clipboard. The link is built from the condition's points and options and the
 * answer's status word, and an empty string stands for failure all the way up to the mail text.
 * Sending checks the UTF-16 first, then percent-encodes the text into a mailto address and starts
 * the default handler. Copying needs a connected frame, since the clipboard is reached only
 * through it.
 */
#include "Programs/Applications/VLNRoute/mail/RouteMail.h"

#include <cstdio>

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "platform/com/ptr.h"
#include "platform/ui/launch.h"
#include "platform/text/codepage.h"

namespace vlnroute {

namespace {

std::u16string Number(long v) { return text::Utf8ToUtf16(std::to_string(v)); }

// Used for both hw and fr; a word outside the table, such as "default", gives 2, just as an
// unknown preference such as "normal" gives 3 below.
int HighwayCode(std::u16string_view w) { return w == u"avoid" ? 0 : w == u"prior" ? 1 : 2; }
int PreferenceCode(std::u16string_view w) {
    return w == u"distance" ? 0 : w == u"width" ? 1 : w == u"straight" ? 2 : 3;
}

}  // namespace

std::u16string ReadMobileHost() { return ReadRouteHostSetting(u"MobileHost", kDefaultMobileHost); }

std::u16string MakeMobileRouteLink(const CRoutePackage* package, std::u16string_view host) {
    if (!package || !package->AnswerStream() || !package->DispList()) return {};
    const CRouteCond* cond = CRouteCond::From(package->Condition());
    // A link needs a start and a goal, so one point is not enough.
    if (!cond || cond->Count() < 2) return {};
    std::u16string link = u"http://" + std::u16string(host) + u"/map.cgi?RK=C";
    const int32_t count = cond->Count();
    for (int32_t i = 0; i < count; ++i) {
        const CDispSpotData* spot = cond->Point(i);
        std::u16string lon, lat;
        // One position that cannot be written drops the whole link, so a route never goes out with
        // a point missing.
        if (!core::FormatLongitudeDegMinSec(spot->Longitude(), &lon) ||
            !core::FormatLatitudeDegMinSec(spot->Latitude(), &lat))
            return {};
        // Index 0 is tested first and the last index second: three points give RS, RP1 and RG, two
        // give RS and RG.
        link += i == 0 ? u"&RS=" : i == count - 1 ? u"&RG=" : u"&RP" + Number(i) + u"=";
        link += lon + lat;
    }
    char status[16];
    // The cast to 32 bits keeps a negative status at eight digits: -1 prints as ffffffff.
    std::snprintf(status, sizeof status, "%08x",
                  static_cast<unsigned>(static_cast<uint32_t>(package->Answer().Status())));
    const RouteOptions& o = cond->Options();
    link += u"&PF=" + text::Utf8ToUtf16(status) + u"&RH=" + Number(HighwayCode(o.hw)) +
            u"&RB=" + Number(HighwayCode(o.fr)) + u"&RC=" + Number(PreferenceCode(o.cond)) +
            u"&RR=" + Number(o.rest == u"unuse" ? 0 : 1) + u"&RV=0&PID=VLN09S&AP=G";
    return link;
}

std::u16string MakeRouteMailText(const CRoutePackage* package, std::u16string_view host) {
    const std::u16string link = MakeMobileRouteLink(package, host);
    // Without this test a failed link would still produce a mail holding the first line alone.
    return link.empty() ? std::u16string() : kRouteMailFirstLine + link;
}

std::string MailtoBodyUri(std::u16string_view textValue) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = text::Utf16ToUtf8(textValue);
    std::string uri = "mailto:?body=";
    // The worst case is three characters for each byte.
    uri.reserve(uri.size() + utf8.size() * 3);
    // The bytes must be unsigned: a negative char shifted right would index outside kHex.
    for (unsigned char c : utf8) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            uri.push_back(static_cast<char>(c));
        } else {
            // For example "&" (0x26) becomes %26 and a line break becomes %0D%0A.
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

int32_t SendMail(std::u16string_view textValue) {
    // A lone surrogate has no UTF-8 form.
    for (size_t i = 0; i < textValue.size(); ++i) {
        const char16_t c = textValue[i];
        // The length is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the lone case. A proper pair is stepped over as one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < textValue.size() && textValue[i + 1] >= 0xDC00 &&
            textValue[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return kMailNotEncoded;
        }
    }
    switch (ui::OpenWithDefaultHandler(MailtoBodyUri(textValue))) {
        case ui::LaunchResult::kStarted: return kMailDone;
        case ui::LaunchResult::kNoHandler: return kMailNoProgram;
        default: return kMailNotStarted;
    }
}

int32_t CopyMail(IDispatch* frame, std::u16string_view textValue) {
    if (!frame) return kMailNoClipboard;
    com::DispPtr item = core::NewItem();
    if (!item) return kMailNotEncoded;
    com::Variant type(u"CF_TEXT"), value(textValue);
    core::PutItemProperty(item.Get(), u"type", &type);
    core::PutItemProperty(item.Get(), u"Text", &value);
    com::Variant arg(item.Get()), result;
    const HRESULT hr = com::DispPtr(frame).Invoke1(u"WriteClipboard", &arg, &result);
    // Only S_OK counts as copied; S_FALSE is reported as no clipboard.
    return hr == S_OK ? kMailDone : kMailNoClipboard;
}

}  // namespace vlnroute
