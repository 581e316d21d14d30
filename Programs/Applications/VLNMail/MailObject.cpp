/*
 * Serves a page's calls by name: a table ties each dispatch id and name to a member function.
 * Connecting a frame comes first, because the position and scale are read from it whenever a text
 * is made. CreateMail only returns the text; the caller passes it back to SendMail or CopyMail,
 * which hand it to the route module. The frame's events come in through the same table and go on
 * to the handlers set in changes_.
 */
#include "Programs/Applications/VLNMail/MailObject.h"

#include "Programs/Applications/VLNMail/MailIds.h"
#include "Programs/Applications/VLNMail/MailText.h"
#include "Programs/Applications/VLNPrint/qrencode/QRLink.h"
#include "Programs/Applications/VLNRoute/mail/RouteMail.h"
#include "core/Utility.h"
#include "platform/com/object.h"

namespace vlnmail {

using core::DispArgs;

namespace {

// Lets a caller that wants no value pass null; the mail function has already run by then.
HRESULT ResultI4(VARIANT* r, int32_t v) { return r ? core::SetResultI4(r, v) : S_OK; }

}  // namespace

std::span<const core::DispRow<CVLNMailObject>> CVLNMailObject::DispRows() {
    using O = CVLNMailObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // Static, because the returned span points into it. Methods fill the first function slot and
    // the two handler properties the second, so a handler can be put but not read back.
    static const core::DispRow<O> kRows[] = {
        {1, u"CreateMail", M, 0, &O::DispCreateMail, nullptr},
        {2, u"SendMail", M, 1, &O::DispSendMail, nullptr},
        {3, u"CopyMail", M, 1, &O::DispCopyMail, nullptr},
        {4, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {5, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {6, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {7, u"OnChangedPosition", M, 0, &O::DispOnChangedPosition, nullptr},
        {8, u"OnChangedPosHandler", P, 0, nullptr, &O::DispOnChangedPosHandler},
        {9, u"OnChangedRealScale", M, 0, &O::DispOnChangedRealScale, nullptr},
        {10, u"OnChangedRealScaleHandler", P, 0, nullptr, &O::DispOnChangedRealScaleHandler},
    };
    return kRows;
}

HRESULT CVLNMailObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNMailObject) ? S_OK : E_NOINTERFACE;
}

// Reads the position and the host setting anew on each call, so a changed setting shows in the
// next text. On false, text is left as it was.
bool CVLNMailObject::CreateMail(std::u16string* text) const {
    int32_t lon = 0, lat = 0, scale = 0;
    if (!qrencode::ReadShownPosition(m_pFrame.Get(), &lon, &lat, &scale)) return false;
    *text = MakeMailText(lon, lat, scale, ReadMailMapHost());
    return true;
}

HRESULT CVLNMailObject::DispCreateMail(DispArgs&, VARIANT* r) {
    std::u16string text;
    if (!CreateMail(&text)) return E_FAIL;
    return r ? core::SetResultStr(r, text) : S_OK;
}

// The mail function's code becomes the call's value, not its HRESULT.
HRESULT CVLNMailObject::DispSendMail(DispArgs& a, VARIANT* r) {
    return ResultI4(r, vlnroute::SendMail(a.Str(0)));
}

HRESULT CVLNMailObject::DispCopyMail(DispArgs& a, VARIANT* r) {
    return ResultI4(r, vlnroute::CopyMail(m_pFrame.Get(), a.Str(0)));
}

HRESULT CVLNMailObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNMail", "Mail.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNMailObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    ConnectAndAdvise(a.Obj(0).Get());
    return S_OK;
}

HRESULT CVLNMailObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    // The handlers stay set unless UnAdviseAndDisconnect reports true.
    if (UnAdviseAndDisconnect()) changes_.Clear();
    return S_OK;
}

}  // namespace vlnmail
