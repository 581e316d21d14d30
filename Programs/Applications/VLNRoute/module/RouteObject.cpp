/*
 * Answers the script calls on the route object: the table in DispRows ties each member id and name
 * to a method, which unpacks its arguments, hands them to the class or function doing the work and
 * stores the answer in the result variant. Connecting a frame makes the loader and connects the
 * crossing-map window; name lookup, dialogs, clipboard and guide pages then use that frame. The
 * guide-page calls share one CDriveMap, which InitDriveMap has to make first. Handlers set by the
 * pages stay until Disconnect drops them, and their events do nothing while none is set.
 */
#include "Programs/Applications/VLNRoute/module/RouteObject.h"

#include "Programs/Applications/VLNRoute/RouteDrawer.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapWindow.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "Programs/Applications/VLNRoute/RouteLayer.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/mail/RouteMail.h"
#include "Programs/Applications/VLNRoute/module/RouteIds.h"
#include "Programs/Applications/VLNRoute/module/RouteWebLink.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"

namespace vlnroute {

using core::DispArgs;

namespace {

// Script strings are UTF-16, while the file functions take their paths in UTF-8.
std::string PathArg(const DispArgs& a, UINT i) { return text::Utf16ToUtf8(a.Str(i)); }

// A caller that wants no result passes a null r. The operation behind v has run by then, since
// arguments are evaluated before the call, so only its status is dropped.
HRESULT ResultI4(VARIANT* r, int32_t v) { return r ? core::SetResultI4(r, v) : S_OK; }

}  // namespace

// Each row gives the id, the name, the kind, the number of arguments the method reads
// (CalcDriveMap has 4 and reads 0 to 3), the function for a call or a property read, and the
// function for a property write. A null in either place means that direction is not offered:
// CanAddSpot can only be written, RouteFolder only read.
std::span<const core::DispRow<CVLNRouteObject>> CVLNRouteObject::DispRows() {
    using O = CVLNRouteObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // The table is static because the returned span only points into it and is used after this
    // function has ended.
    static const core::DispRow<O> kRows[] = {
        {0x01, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {0x02, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {0x03, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {0x04, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {0x05, u"OnChangedPosition", M, 0, &O::DispOnChangedPosition, nullptr},
        {0x06, u"CreateSpot", M, 1, &O::DispCreateSpot, nullptr},
        {0x07, u"CreateResult", M, 1, &O::DispCreateResult, nullptr},
        {0x08, u"GetDispSpotName", M, 3, &O::DispGetDispSpotName, nullptr},
        {0x09, u"CreateCondition", M, 0, &O::DispCreateCondition, nullptr},
        {0x0A, u"OnChangedPosHandler", P, 0, nullptr, &O::DispOnChangedPosHandler},
        {0x0B, u"Save", M, 2, &O::DispSave, nullptr},
        {0x0C, u"Load", M, 1, &O::DispLoad, nullptr},
        {0x0D, u"ShowRouteSaveDlg", M, 1, &O::DispShowRouteSaveDlg, nullptr},
        {0x0E, u"ShowRouteCtrlDlg", M, 0, &O::DispShowRouteCtrlDlg, nullptr},
        {0x0F, u"RouteLoader", P, 0, &O::DispRouteLoader, nullptr},
        {0x10, u"DetailView", P, 0, &O::DispDetailView, nullptr},
        {0x11, u"RouteFolder", P, 0, &O::DispRouteFolder, nullptr},
        {0x12, u"CheckRouteName", M, 1, &O::DispCheckRouteName, nullptr},
        {0x13, u"AddRoute", M, 2, &O::DispAddRoute, nullptr},
        {0x14, u"CreateRoute", M, 1, &O::DispCreateRoute, nullptr},
        {0x15, u"OnCheckAddSpot", M, 1, &O::DispOnCheckAddSpot, nullptr},
        {0x16, u"OnAddSpot", M, 3, &O::DispOnAddSpot, nullptr},
        {0x17, u"CanAddSpot", P, 0, nullptr, &O::DispCanAddSpot},
        {0x18, u"OnAddSpotHandler", P, 0, nullptr, &O::DispOnAddSpotHandler},
        {0x19, u"InitDriveMap", M, 2, &O::DispInitDriveMap, nullptr},
        {0x1A, u"CalcDriveMap", M, 4, &O::DispCalcDriveMap, nullptr},
        {0x1B, u"DrawDriveMap", M, 0, &O::DispDrawDriveMap, nullptr},
        {0x1C, u"TermDriveMap", M, 0, &O::DispTermDriveMap, nullptr},
        {0x1D, u"GetLeadBgnIdx", M, 1, &O::DispDriveGet1<&CDriveMap::GetLeadBgnIdx>, nullptr},
        {0x1E, u"GetLeadEndIdx", M, 1, &O::DispDriveGet1<&CDriveMap::GetLeadEndIdx>, nullptr},
        {0x1F, u"GetCenterLon", M, 1, &O::DispDriveGet1<&CDriveMap::GetCenterLon>, nullptr},
        {0x20, u"GetCenterLat", M, 1, &O::DispDriveGet1<&CDriveMap::GetCenterLat>, nullptr},
        {0x21, u"GetRealScale", M, 1, &O::DispDriveGet1<&CDriveMap::GetRealScale>, nullptr},
        {0x22, u"GetPageKind", M, 1, &O::DispDriveGet1<&CDriveMap::GetPageKind>, nullptr},
        {0x23, u"GetPointKind", M, 1, &O::DispDriveGet1<&CDriveMap::GetPointKind>, nullptr},
        {0x24, u"GetPointScale", M, 1, &O::DispDriveGet1<&CDriveMap::GetPointScale>, nullptr},
        {0x25, u"GetMarkLon", M, 2, &O::DispDriveGet2<&CDriveMap::GetMarkLon>, nullptr},
        {0x26, u"GetMarkLat", M, 2, &O::DispDriveGet2<&CDriveMap::GetMarkLat>, nullptr},
        {0x27, u"GetMarkAngle", M, 2, &O::DispGetMarkAngle, nullptr},
        {0x28, u"GetMarkOffset", M, 2, &O::DispDriveGet2<&CDriveMap::GetMarkOffset>, nullptr},
        {0x29, u"CreateMail", M, 1, &O::DispCreateMail, nullptr},
        {0x2A, u"SendMail", M, 1, &O::DispSendMail, nullptr},
        {0x2B, u"CopyMail", M, 1, &O::DispCopyMail, nullptr},
        {0x2C, u"OpenWebMap", M, 1, &O::DispOpenWebMap, nullptr},
    };
    return kRows;
}

HRESULT CVLNRouteObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNRouteObject) ? S_OK : E_NOINTERFACE;
}

// The frame no longer holds the object here: only the loader's reference to it goes.
CVLNRouteObject::~CVLNRouteObject() {
    // RouteLoader and DetailView hand these objects to scripts, whose references can keep them
    // alive after this object is gone. Dropping the members alone would therefore not make them
    // let go of the frame.
    if (loader_) loader_->SetFrame(nullptr);
    if (driveMap_) driveMap_->DisconnectFrame();
    if (crossMap_) crossMap_->Disconnect();
}

// Ends the connection, for DisconnectFrame and ahead of each new ConnectFrame. It can be called
// repeatedly: the helper objects are only told to let go, their pointers stay, and without a frame
// the rest is skipped.
void CVLNRouteObject::Disconnect() {
    // The loader holds the frame and the frame (through the pages) the loader: the loader lets
    // go first.
    if (loader_) loader_->SetFrame(nullptr);
    if (driveMap_) driveMap_->DisconnectFrame();
    if (crossMap_) crossMap_->Disconnect();
    // Without a frame there is no sink to take off. The handlers and canAddSpot_ also stay, so
    // what a page sets before the first connection survives that connection's call to Disconnect.
    if (!m_pFrame) return;
    // The steps run in the reverse order of DispConnectFrame, which connects first and advises
    // second.
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    // The handlers go with the connection they were set under; after a reconnection the pages have
    // to set them, and CanAddSpot, again.
    onChangedPosHandler_ = nullptr;
    onAddSpotHandler_ = nullptr;
    canAddSpot_ = false;
}

HRESULT CVLNRouteObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    if (!core::GetResourceURL("VLNRoute", "route.html", &url)) return E_FAIL;
    return r ? core::SetResultStr(r, url) : S_OK;
}

HRESULT CVLNRouteObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    // A null frame is accepted and changes nothing: an existing connection stays as it is.
    if (!frame) return S_OK;
    // The old frame has to be let go before the new one is stored, or its sink and helper objects
    // would stay tied to it.
    Disconnect();
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    // Each connection gets a new loader, unlike the crossing-map window. A script still holding
    // the earlier loader has one whose frame was set to null by Disconnect.
    loader_ = CRouteLoader::Make();
    if (loader_) loader_->SetFrame(frame.Get());
    // The crossing-map window, made once and connected with the module.
    if (!crossMap_) crossMap_ = CRouteCrossMap::Make();
    if (crossMap_) crossMap_->Connect(frame.Get());
    return S_OK;
}

HRESULT CVLNRouteObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    Disconnect();
    return S_OK;
}

HRESULT CVLNRouteObject::DispOnQuitApplication(DispArgs&, VARIANT*) {
    // Cancel is called only while Exec() reports true, so a loader that is not at work is left
    // alone. The connection itself stays up until DisconnectFrame.
    if (loader_ && loader_->Exec()) loader_->Cancel();
    if (crossMap_) crossMap_->Save();
    return S_OK;
}

// The crossing-map window; null before the first connection to the frame.
HRESULT CVLNRouteObject::DispDetailView(DispArgs&, VARIANT* r) {
    return core::SetResultDispatch(r, crossMap_ ? crossMap_->Dispatch() : nullptr);
}

HRESULT CVLNRouteObject::DispOnChangedPosition(DispArgs&, VARIANT* r) {
    if (!onChangedPosHandler_) return S_OK;
    com::DispPtr handler = onChangedPosHandler_;  // the handler may replace itself
    // A script function is an object that runs through its default member, DISPID_VALUE. The
    // handler's return value goes straight into r, and its failure becomes the result of this
    // call.
    return handler.Invoke0(DISPID_VALUE, r);
}

HRESULT CVLNRouteObject::DispCreateSpot(DispArgs& a, VARIANT* r) {
    // From gives null for an object that is not a condition, which ends in E_FAIL below. The
    // pointer owns nothing; the caller's argument keeps the condition alive during the call.
    const CRouteCond* cond = CRouteCond::From(a.Obj(0).Get());
    com::Ptr<CRouteCondLayer> layer = CRouteCondLayer::Make();
    if (!cond || !layer) return E_FAIL;
    layer->FillFromCondition(*cond);
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(layer.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispCreateResult(DispArgs& a, VARIANT* r) {
    const CRoutePackage* package = CRoutePackage::From(a.Obj(0).Get());
    com::Ptr<CRouteResultLayer> layer = CRouteResultLayer::Make();
    // The package must also have a DispList(), not merely be of the right class; CreateRoute makes
    // the same demand.
    if (!package || !package->DispList() || !layer) return E_FAIL;
    layer->FillFromPackage(*package, true, true, 0);
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(layer.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispGetDispSpotName(DispArgs& a, VARIANT* r) {
    std::u16string name;
    com::DispPtr frame = m_pFrame;
    if (frame) {
        // Script order longitude, latitude, scale; the argument array holds them backwards.
        com::Variant params[3] = {com::Variant(a.Long(2)), com::Variant(a.Long(1)),
                                  com::Variant(a.Long(0))};
        com::Variant answer;
        if (SUCCEEDED(frame.InvokeN(u"GetPositionName", params, 3, &answer)) &&
            answer.vt == VT_BSTR)
            name = com::ToStr(answer);
    }
    // One fallback covers every way to end without a name: no frame, a failed call, an answer that
    // is not a string, and an empty string.
    if (name.empty()) name = kUnknownSpotName;
    return r ? core::SetResultStr(r, name) : S_OK;
}

HRESULT CVLNRouteObject::DispCreateCondition(DispArgs&, VARIANT* r) {
    com::Ptr<CRouteCond> cond = CRouteCond::Make();
    if (!cond) return E_OUTOFMEMORY;
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(cond.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispOnChangedPosHandler(DispArgs& a, VARIANT*) {
    // The value of a property write comes from PutValue(), not from a numbered argument. It
    // replaces the earlier handler.
    onChangedPosHandler_ = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

HRESULT CVLNRouteObject::DispSave(DispArgs& a, VARIANT* r) {
    // The outcome of saving is the number in r, not the HRESULT, so a script checks the returned
    // value instead of catching an error.
    return ResultI4(r, SaveRouteFile(PathArg(a, 0), a.Obj(1).Get()));
}

HRESULT CVLNRouteObject::DispLoad(DispArgs& a, VARIANT* r) {
    com::Ptr<CRoutePackage> package = LoadRouteFile(PathArg(a, 0));
    // If no package was loaded, r receives a null object and the call still succeeds; the script
    // has to test the result.
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(package.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispRouteLoader(DispArgs&, VARIANT* r) {
    // Null before the first connection. After a disconnection this is still the last loader, now
    // without a frame.
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(loader_.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispRouteFolder(DispArgs&, VARIANT* r) {
    std::string folder;
    // The save and management dialogs ask for the folder with the same arguments, so a page and
    // the dialogs work on the same one.
    if (!core::GetRouteFolder(&folder, true)) return E_FAIL;
    return r ? core::SetResultStr(r, text::Utf8ToUtf16(folder)) : S_OK;
}

HRESULT CVLNRouteObject::DispCheckRouteName(DispArgs& a, VARIANT* r) {
    return ResultI4(r, CheckRouteName(a.Str(0)));
}

HRESULT CVLNRouteObject::DispAddRoute(DispArgs& a, VARIANT* r) {
    return ResultI4(r, AddRouteFile(PathArg(a, 0), a.Str(1)));
}

HRESULT CVLNRouteObject::DispCreateRoute(DispArgs& a, VARIANT* r) {
    const CRoutePackage* package = CRoutePackage::From(a.Obj(0).Get());
    com::Ptr<CRouteDrawer> drawer = CRouteDrawer::Make();
    // A drawer that could not be filled is released here and never reaches the script.
    if (!package || !package->DispList() || !drawer || !drawer->FillFromPackage(*package))
        return E_FAIL;
    return r ? core::SetResultDispatch(r, static_cast<IDispatch*>(drawer.Get())) : S_OK;
}

HRESULT CVLNRouteObject::DispOnCheckAddSpot(DispArgs& a, VARIANT* r) {
    // The comparison respects case. With CanAddSpot set to true, "Route" is answered with "Route"
    // and "route" with an empty string, which means the point is not taken.
    const bool ours = canAddSpot_ && a.Str(0) == kRoutePluginId;
    return r ? core::SetResultStr(r, ours ? kRoutePluginId : u"") : S_OK;
}

HRESULT CVLNRouteObject::DispOnAddSpot(DispArgs& a, VARIANT* r) {
    // Events for another plug-in's id, or without a handler, succeed and leave r untouched.
    // canAddSpot_ is not looked at here; it only shapes the answer of OnCheckAddSpot.
    if (a.Str(0) != kRoutePluginId || !onAddSpotHandler_) return S_OK;
    // The local reference keeps the handler alive during the call even if it replaces itself or
    // disconnects the frame, both of which clear or overwrite the member.
    com::DispPtr handler = onAddSpotHandler_;
    com::Variant lon(a.Long(1)), lat(a.Long(2));
    return handler.Invoke2(DISPID_VALUE, &lon, &lat, r);
}

HRESULT CVLNRouteObject::DispCanAddSpot(DispArgs& a, VARIANT*) {
    canAddSpot_ = com::ToBool(*a.PutValue());
    return S_OK;
}

HRESULT CVLNRouteObject::DispOnAddSpotHandler(DispArgs& a, VARIANT*) {
    onAddSpotHandler_ = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

HRESULT CVLNRouteObject::DispCreateMail(DispArgs& a, VARIANT* r) {
    const CRoutePackage* package = CRoutePackage::From(a.Obj(0).Get());
    // The text is the only outcome, so nothing is composed when the caller wants no result.
    return r ? core::SetResultStr(r, MakeRouteMailText(package, ReadMobileHost())) : S_OK;
}

HRESULT CVLNRouteObject::DispSendMail(DispArgs& a, VARIANT* r) {
    return ResultI4(r, SendMail(a.Str(0)));
}

HRESULT CVLNRouteObject::DispCopyMail(DispArgs& a, VARIANT* r) {
    // The clipboard is reached through the frame; while none is connected, CopyMail gets null and
    // answers kMailNoClipboard.
    return ResultI4(r, CopyMail(m_pFrame.Get(), a.Str(0)));
}

HRESULT CVLNRouteObject::DispOpenWebMap(DispArgs& a, VARIANT* r) {
    // An argument that is not a condition becomes null, which yields no link and so the status
    // kWebNoLink (-1).
    return ResultI4(r, OpenWebRouteLink(CRouteCond::From(a.Obj(0).Get())));
}

// The name dialog for saving a route: the path chosen, or "" (cancelled, or a condition without
// points, which gives no name to propose).
HRESULT CVLNRouteObject::DispShowRouteSaveDlg(DispArgs& a, VARIANT* r) {
    std::u16string path;
    const CRouteCond* cond = CRouteCond::From(a.Obj(0).Get());
    std::string folder;
    // The first point supplies the proposed name, so its existence is checked before the folder is
    // asked for.
    if (cond && cond->Count() > 0 && cond->Point(0) && core::GetRouteFolder(&folder, true)) {
        const std::time_t now = now_ ? now_() : std::time(nullptr);
        CSetNameDlg dialog(folder, DatedRouteName(cond->Point(0)->Name(), now), /*keep=*/false,
                           kRouteFileExtension, kRouteSaveTitle, m_pFrame.Get());
        // 1 is the dialog's answer for acceptance; any other leaves path empty. Only the path is
        // returned, and writing the route takes a separate call to Save.
        if (dialog.DoModal() == 1) path = text::Utf8ToUtf16(dialog.Path());
    }
    return r ? core::SetResultStr(r, path) : S_OK;
}

// The management dialog over the route folder: the path of the route opened, or "".
HRESULT CVLNRouteObject::DispShowRouteCtrlDlg(DispArgs&, VARIANT* r) {
    std::u16string path;
    std::string folder;
    if (core::GetRouteFolder(&folder, true)) {
        CRouteCtrlDlg dialog(folder, kRouteFileExtension, kRouteCtrlTitle, m_pFrame.Get());
        if (dialog.DoModal() == 1) path = text::Utf8ToUtf16(dialog.ChosenPath());
    }
    return r ? core::SetResultStr(r, path) : S_OK;
}

// The guide pages: the object of the last InitDriveMap holds the package; the calls before one
// fail.
HRESULT CVLNRouteObject::DispInitDriveMap(DispArgs& a, VARIANT*) {
    CRoutePackage* package = CRoutePackage::From(a.Obj(0).Get());
    // The previous map is cut from the frame before its pointer is replaced, so it cannot stay
    // connected if something else still refers to it.
    if (driveMap_) driveMap_->DisconnectFrame();
    driveMap_ = CDriveMap::Make();
    if (!driveMap_) return E_OUTOFMEMORY;
    // A frame is optional here; without one the map is set up unconnected. Frame and package are
    // both handed over before Init runs.
    if (m_pFrame) driveMap_->ConnectFrame(m_pFrame.Get());
    driveMap_->SetPackage(package);
    // Any failure code is reported as E_FAIL. driveMap_ stays set even then, so later calls reach
    // this object and return its own results.
    return SUCCEEDED(driveMap_->Init(a.Obj(1).Get())) ? S_OK : E_FAIL;
}

HRESULT CVLNRouteObject::DispCalcDriveMap(DispArgs& a, VARIANT* r) {
    if (!driveMap_) return E_FAIL;
    int32_t pages = 0;
    if (FAILED(driveMap_->Calc(DriveArg(a, 0), DriveArg(a, 1), DriveArg(a, 2), DriveArg(a, 3), &pages)))
        return E_FAIL;
    return ResultI4(r, pages);
}

HRESULT CVLNRouteObject::DispDrawDriveMap(DispArgs&, VARIANT*) {
    // The guide pages draw nothing themselves: the print view draws each page.
    return driveMap_ ? S_OK : E_FAIL;
}

HRESULT CVLNRouteObject::DispTermDriveMap(DispArgs&, VARIANT*) {
    // Ending without a map is no error, so a page may call this without knowing whether
    // InitDriveMap ran. The object is kept after Term() until the next InitDriveMap replaces it.
    if (!driveMap_) return S_OK;
    driveMap_->DisconnectFrame();
    return driveMap_->Term();
}

// Op is a template argument, so each table row gets a function of its own with the common
// signature while the body is written once. A failure code of Op is passed on unchanged and r
// stays untouched.
template <HRESULT (CDriveMap::*Op)(int32_t, int32_t*) const>
HRESULT CVLNRouteObject::DispDriveGet1(DispArgs& a, VARIANT* r) {
    if (!driveMap_) return E_FAIL;
    int32_t v = 0;
    const HRESULT hr = (driveMap_.Get()->*Op)(DriveArg(a, 0), &v);
    return FAILED(hr) ? hr : ResultI4(r, v);
}

template <HRESULT (CDriveMap::*Op)(int32_t, int32_t, int32_t*) const>
HRESULT CVLNRouteObject::DispDriveGet2(DispArgs& a, VARIANT* r) {
    if (!driveMap_) return E_FAIL;
    int32_t v = 0;
    // Get() is needed because ->* works on the plain pointer. The two arguments keep their script
    // order.
    const HRESULT hr = (driveMap_.Get()->*Op)(DriveArg(a, 0), DriveArg(a, 1), &v);
    return FAILED(hr) ? hr : ResultI4(r, v);
}

// Separate from DispDriveGet2 because the angle is a double, while the templates only fit methods
// that return an int32_t.
HRESULT CVLNRouteObject::DispGetMarkAngle(DispArgs& a, VARIANT* r) {
    if (!driveMap_) return E_FAIL;
    double v = 0.0;
    const HRESULT hr = driveMap_->GetMarkAngle(DriveArg(a, 0), DriveArg(a, 1), &v);
    if (FAILED(hr)) return hr;
    return r ? core::SetResult(r, com::Variant(v)) : S_OK;
}

}  // namespace vlnroute
