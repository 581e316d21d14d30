/*
 * Links the system page with the frame: it passes menu size changes on to a function the page has
 * set, and formats the home position for display. Scripts come in through the name table; the
 * handlers for connecting unpack their arguments and go on to the native overloads, so both routes
 * share one sequence. advised_ and the inherited cookie must change together, since they decide
 * whether the frame still has to be told to let go.
 */
#include "Programs/Applications/VLNMain/SystemObject.h"

#include "core/Utility.h"

namespace vlnmain {
namespace {

using core::DispArgs;
using Row = core::DispatchEntry<CVLNSystemObject>;

}  // namespace

HRESULT CVLNSystemObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CVLNSystemObject>* CVLNSystemObject::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using S = CVLNSystemObject;
    // The position is the script identifier (1000 + row), so FormatHomePosition is 1004 and rows
    // must not be moved. The last number is how many arguments a call needs at least, which is why
    // the handlers read theirs without counting. Row 5 has only a setter and cannot be read.
    static const Row kRows[] = {
        {&S::ConnectFrame, nullptr, M, u"ConnectFrame", 1},                        // 0
        {&S::DisconnectFrame, nullptr, M, u"DisconnectFrame"},                     // 1
        {&S::GetURL, nullptr, M, u"GetURL"},                                       // 2
        {&S::OnChangeMenuSize, nullptr, M, u"OnChangeMenuSize", 1},                // 3
        {&S::FormatHomePosition, nullptr, M, u"FormatHomePosition", 3},            // 4
        {nullptr, &S::PutOnChangeMenuSizeHandler, P, u"OnChangeMenuSizeHandler"},  // 5
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// ---------------------------------------------------------------------------------------------
// Frame connection
// ---------------------------------------------------------------------------------------------

bool CVLNSystemObject::ConnectFrame(IDispatch* pFrame) {
    // Tested before anything else, so a null frame leaves an existing connection as it is.
    if (!pFrame) return false;
    // Registered with an earlier frame: leave it first, or it would keep calling (and holding)
    // this object.
    if (advised_) UnAdviseFrame();
    advised_ = false;
    CConnectFrameSink::ConnectFrame(pFrame);
    // The frame's cookies start at 1: a cookie still 0 afterwards means Advise did not take.
    m_dwCookie = 0;
    AdviseFrame();
    advised_ = m_dwCookie != 0;
    // True says that the frame was taken, even if it gave no cookie; IsAdvised() tells whether
    // events will come.
    return true;
}

// Unregistering comes before the base class lets the frame go, because it needs the frame that is
// still held.
bool CVLNSystemObject::DisconnectFrame() {
    if (advised_) UnAdviseFrame();
    advised_ = false;
    m_dwCookie = 0;
    return CConnectFrameSink::DisconnectFrame();
}

HRESULT CVLNSystemObject::ConnectFrame(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    com::DispPtr frame = a.Obj(0);
    // The native result is dropped: a script gets S_OK for a null frame too.
    ConnectFrame(frame.Get());
    return S_OK;
}

HRESULT CVLNSystemObject::DisconnectFrame(DISPPARAMS*, VARIANT* r) {
    DisconnectFrame();
    // -1 is how a VARIANT writes true; it is answered whether or not a frame was connected.
    return core::SetResultI2(r, -1);
}

// ---------------------------------------------------------------------------------------------
// Page
// ---------------------------------------------------------------------------------------------

HRESULT CVLNSystemObject::GetURL(DISPPARAMS*, VARIANT* r) {
    std::u16string url;
    if (!core::GetResourceURL(kSystemPageModule, kSystemPageName, &url)) return E_FAIL;
    return core::SetResultStr(r, url);
}

HRESULT CVLNSystemObject::OnChangeMenuSize(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    std::u16string size = a.Str(0);
    // lastMenuSize_ starts empty, so an empty size as the first event calls nothing. The size is
    // kept before the handler runs, so the same size arriving from inside that call stops here. It
    // is also kept when no handler is set; one set later hears only of the next change.
    if (size == lastMenuSize_) return S_OK;
    lastMenuSize_ = size;
    // Held for the call: the page may replace its handler from inside it.
    com::DispPtr handler = menuSizeHandler_;
    if (!handler) return S_OK;
    com::Variant arg{std::u16string_view(size)};
    return handler.Invoke1(DISPID_VALUE, &arg);
}

// The arguments come as longitude, latitude, scale, and the text keeps that order, parted by
// single spaces inside one pair of round brackets.
HRESULT CVLNSystemObject::FormatHomePosition(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    std::u16string longitude, latitude, scale;
    core::FormatLongitudeDegMinSec(a.Long(0), &longitude);
    core::FormatLatitudeDegMinSec(a.Long(1), &latitude);
    // A value that is not a map scale gives the scale text's own "？".
    core::FormatRealScaleText(a.Long(2), &scale);
    std::u16string text = u"(" + longitude + u" " + latitude + u" " + scale + u")";
    return core::SetResultStr(r, text);
}

HRESULT CVLNSystemObject::PutOnChangeMenuSizeHandler(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    // A value that is not an object comes back as null and so clears the handler.
    menuSizeHandler_ = com::ToDispatch(*a.PutValue());  // the row's put has its value
    return S_OK;
}

}  // namespace vlnmain
