/*
 * Builds the map link that goes into a QR code and reads the values it needs. The base address
 * comes from the current user's registry settings or a built-in default, and QRLinkText appends
 * the position, zoom and product identifier to whatever base it is given. ReadShownPosition
 * fetches the position and scale from a COM object by property name, in the form the link
 * functions take.
 */
#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"

#include "core/ScaleTable.h"
#include "platform/com/ptr.h"
#include "core/Utility.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace qrencode {

namespace {
constexpr char16_t kPrintKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Print";
}

std::string QRBaseAddress() {
    std::string base = "http://qr.invalid/qr.cgi?";
    reg::Key key;
    std::u16string value;
    if (reg::OpenKey(reg::Hive::kCurrentUser, kPrintKey, reg::Access::kRead, &key) == reg::Status::kOk &&
        key.QueryString(u"QRBaseAddress", &value) == reg::Status::kOk && value.size() < 200 &&
        (value.rfind(u"http://", 0) == 0 || value.rfind(u"https://", 0) == 0)) {
        base = ::text::Utf16ToUtf8(value);
    }
    return base;
}

int32_t QRZoom(int32_t realScale) {
    return 13 - core::RealScaleToScaleIndex(realScale < 1562 ? 1562 : realScale);
}

std::string QRMapParameter(int32_t longitude, int32_t latitude, int32_t realScale) {
    std::u16string lon, lat;
    core::FormatLongitudeDegMinSec(longitude, &lon);
    core::FormatLatitudeDegMinSec(latitude, &lat);
    return "MAP=" + ::text::Utf16ToUtf8(lon) + ::text::Utf16ToUtf8(lat) + "&ZM=" +
           std::to_string(QRZoom(realScale));
}

std::string QRLinkText(std::string_view base, int32_t longitude, int32_t latitude,
                       int32_t realScale, std::string_view productId) {
    std::string out(base);
    out += QRMapParameter(longitude, latitude, realScale) + "&PID=";
    out += productId;
    return out;
}

// The outputs must be valid pointers. They are filled one at a time, so after false the earlier
// ones may already have changed.
bool ReadShownPosition(IDispatch* frame, int32_t* longitude, int32_t* latitude,
                       int32_t* realScale) {
    if (!frame) return false;
    com::Variant global;
    if (FAILED(com::DispPtr(frame).GetPropertyByName(u"Global", &global))) return false;
    IDispatch* item = com::ToDispatch(global);
    if (!item) return false;
    int32_t* outs[3] = {longitude, latitude, realScale};
    const char16_t* names[3] = {u"Longitude", u"Latitude", u"RealScale"};
    for (int i = 0; i < 3; ++i) {
        com::Variant v, n;
        if (FAILED(com::DispPtr(item).GetPropertyByName(names[i], &v))) return false;
        // Converts whatever numeric type the property has to a 32-bit integer.
        if (FAILED(VariantChangeType(&n, &v, 0, VT_I4))) return false;
        *outs[i] = n.lVal;
    }
    return true;
}

}  // namespace qrencode
