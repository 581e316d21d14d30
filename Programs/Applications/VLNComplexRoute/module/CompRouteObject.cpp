/*
 * Gives scripts one object through which they reach the searches, the crossing map, the layers and
 * the route files. Calls arrive by the rows of DispRows, and each handler reads its arguments from
 * DispArgs and writes to the result if the caller wants one. ConnectFrame builds the loaders and
 * the station pages and gives them the frame, so the search properties answer null before it.
 * Disconnect takes the frame away again but keeps the working objects, and a new ConnectFrame
 * replaces all of them except the crossing map.
 */
#include "Programs/Applications/VLNComplexRoute/module/CompRouteObject.h"

#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"
#include "Programs/Applications/VLNComplexRoute/CompRouteLayer.h"
#include "Programs/Applications/VLNComplexRoute/module/CompRouteIds.h"
#include "Programs/Applications/VLNRoute/dialogs/RouteCtrlDlg.h"
#include "Programs/Applications/VLNRoute/dialogs/SetNameDlg.h"
#include "core/Utility.h"
#include "platform/text/codepage.h"

namespace vlncomproute {

using core::DispArgs;

namespace {

// A caller may pass no result; the call then succeeds and the object is simply not handed over.
HRESULT ResultObject(VARIANT* r, IDispatch* p) { return r ? core::SetResultDispatch(r, p) : S_OK; }

}  // namespace

std::span<const core::DispRow<CVLNCompRouteObj>> CVLNCompRouteObj::DispRows() {
    using O = CVLNCompRouteObj;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // A row holds the ID, name, kind, argument count, and the call or getter followed by the
    // setter. Properties with a null setter can only be read; OnChangedPosHandler, CanAddSpot and
    // OnAddSpotHandler have no getter and can only be written.
    static const core::DispRow<O> kRows[] = {
        {0x01, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {0x02, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {0x03, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {0x04, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {0x05, u"OnChangedPosition", M, 0, &O::DispOnChangedPosition, nullptr},
        {0x06, u"OnChangedPosHandler", P, 0, nullptr, &O::DispOnChangedPosHandler},
        {0x07, u"StationRoundSearch", P, 0, &O::DispStationRoundSearch, nullptr},
        {0x08, u"StationSearch", P, 0, &O::DispStationSearch, nullptr},
        {0x09, u"RouteSearch", P, 0, &O::DispRouteSearch, nullptr},
        {0x0A, u"RailSearch", P, 0, &O::DispRailSearch, nullptr},
        {0x0B, u"ComplexSearch", P, 0, &O::DispComplexSearch, nullptr},
        {0x0C, u"CreateSpot", M, 1, &O::DispCreateSpot, nullptr},
        {0x0D, u"CreateResult", M, 1, &O::DispCreateResult, nullptr},
        {0x0E, u"GetDispSpotName", M, 3, &O::DispGetDispSpotName, nullptr},
        {0x0F, u"CreateCondition", M, 0, &O::DispCreateCondition, nullptr},
        {0x10, u"Save", M, 2, &O::DispSave, nullptr},
        {0x11, u"Load", M, 1, &O::DispLoad, nullptr},
        {0x12, u"ShowRouteSaveDlg", M, 1, &O::DispShowRouteSaveDlg, nullptr},
        {0x13, u"ShowRouteCtrlDlg", M, 0, &O::DispShowRouteCtrlDlg, nullptr},
        {0x14, u"StationSearchUI", P, 0, &O::DispStationSearchUI, nullptr},
        {0x15, u"CreateStationSpot", M, 1, &O::DispCreateStationSpot, nullptr},
        {0x16, u"DetailView", P, 0, &O::DispDetailView, nullptr},
        {0x17, u"CreateRoute", M, 1, &O::DispCreateRoute, nullptr},
        {0x18, u"OnCheckAddSpot", M, 1, &O::DispOnCheckAddSpot, nullptr},
        {0x19, u"OnAddSpot", M, 3, &O::DispOnAddSpot, nullptr},
        {0x1A, u"CanAddSpot", P, 0, nullptr, &O::DispCanAddSpot},
        {0x1B, u"OnAddSpotHandler", P, 0, nullptr, &O::DispOnAddSpotHandler},
    };
    return kRows;
}

HRESULT CVLNCompRouteObj::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNCompRouteObj) ? S_OK : E_NOINTERFACE;
}

// The frame no longer holds the object here: only the working objects' references to it go.
CVLNCompRouteObj::~CVLNCompRouteObj() { Disconnect(); }

// Runs on DisconnectFrame, before each new connection and from the destructor, so every working
// object is tested for null and a second call does no harm.
void CVLNCompRouteObj::Disconnect() {
    // The working objects hold the frame and the frame (through the pages) them: they let go
    // first, in the order they were made.
    if (road_) road_->SetFrame(nullptr);
    if (round_) round_->SetFrame(nullptr);
    if (station_) station_->SetFrame(nullptr);
    if (rail_) rail_->SetFrame(nullptr);
    if (complex_) complex_->SetFrame(nullptr);
    if (stationUI_) {
        // The station pages are hidden before their two dialogs lose the frame.
        stationUI_->HideAll();
        stationUI_->Progress()->SetFrame(nullptr);
        stationUI_->Select()->SetFrame(nullptr);
    }
    if (crossMap_) crossMap_->Disconnect();
    // The working objects above have let go by now even if the sink has no frame. The rest applies
    // to a live connection.
    if (!m_pFrame) return;
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
    // The handlers and the add-spot flag last for one connection, so a page has to set them again
    // after the next ConnectFrame.
    onChangedPosHandler_ = nullptr;
    onAddSpotHandler_ = nullptr;
    canAddSpot_ = false;
}

HRESULT CVLNCompRouteObj::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    if (!core::GetResourceURL("VLNComplexRoute", "ComplexRoute.html", &url)) return E_FAIL;
    return r ? core::SetResultStr(r, url) : S_OK;
}

HRESULT CVLNCompRouteObj::DispConnectFrame(DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    // A call without a frame object succeeds and leaves the present connection alone.
    if (!frame) return S_OK;
    // The old connection must end first: the assignments below drop the old loaders, which could
    // otherwise still hold the old frame if someone else keeps them.
    Disconnect();
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    road_ = vlnroute::CRouteLoader::Make();
    round_ = CRailStRoundLoader::Make();
    station_ = CRailStationLoader::Make();
    rail_ = CRailLoader::Make();
    if (!road_ || !round_ || !station_ || !rail_) return E_OUTOFMEMORY;
    // The door-to-door search works through the same rail and road loaders that the RailSearch and
    // RouteSearch properties answer, so those two must exist first.
    complex_ = CCompRouteLoader::Make(rail_.Get(), road_.Get());
    if (!complex_) return E_OUTOFMEMORY;
    // The station pages take the frame when they are made, so they are not in the SetFrame calls
    // below.
    stationUI_ = CStationSearchUI::Make(frame.Get());
    if (!stationUI_) return E_OUTOFMEMORY;
    // The crossing map is made once and connected with the module.
    if (!crossMap_) crossMap_ = CCompRouteCrossMap::Make();
    if (!crossMap_) return E_OUTOFMEMORY;
    // The loaders get the frame only after everything has been made.
    road_->SetFrame(frame.Get());
    round_->SetFrame(frame.Get());
    station_->SetFrame(frame.Get());
    rail_->SetFrame(frame.Get());
    complex_->SetFrame(frame.Get());
    crossMap_->Connect(frame.Get());
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispDisconnectFrame(DispArgs&, VARIANT*) {
    Disconnect();
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispOnQuitApplication(DispArgs&, VARIANT*) {
    // Only loaders whose Exec() is true are cancelled. The frame stays connected here; letting go
    // of it is left to DisconnectFrame.
    if (road_ && road_->Exec()) road_->Cancel();
    if (round_ && round_->Exec()) round_->Cancel();
    if (station_ && station_->Exec()) station_->Cancel();
    if (rail_ && rail_->Exec()) rail_->Cancel();
    if (crossMap_) crossMap_->Save();
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispOnChangedPosition(DispArgs&, VARIANT* r) {
    if (!onChangedPosHandler_) return S_OK;
    com::DispPtr handler = onChangedPosHandler_;  // the handler may replace itself
    return handler.Invoke0(DISPID_VALUE, r);
}

HRESULT CVLNCompRouteObj::DispOnChangedPosHandler(DispArgs& a, VARIANT*) {
    // The new value replaces the earlier handler, which DispOnChangedPosition calls through its
    // default member.
    onChangedPosHandler_ = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispStationRoundSearch(DispArgs&, VARIANT* r) { return ResultObject(r, round_.Get()); }
HRESULT CVLNCompRouteObj::DispStationSearch(DispArgs&, VARIANT* r) { return ResultObject(r, station_.Get()); }
HRESULT CVLNCompRouteObj::DispStationSearchUI(DispArgs&, VARIANT* r) { return ResultObject(r, stationUI_.Get()); }
HRESULT CVLNCompRouteObj::DispRouteSearch(DispArgs&, VARIANT* r) { return ResultObject(r, road_.Get()); }
HRESULT CVLNCompRouteObj::DispRailSearch(DispArgs&, VARIANT* r) { return ResultObject(r, rail_.Get()); }
HRESULT CVLNCompRouteObj::DispComplexSearch(DispArgs&, VARIANT* r) { return ResultObject(r, complex_.Get()); }

HRESULT CVLNCompRouteObj::DispGetDispSpotName(DispArgs& a, VARIANT* r) {
    std::u16string name;
    // A local reference keeps the frame alive during the call, even if the connection ends
    // meanwhile.
    com::DispPtr frame = m_pFrame;
    if (frame) {
        // Script order longitude, latitude, scale; the argument array holds them backwards.
        com::Variant params[3] = {com::Variant(a.Long(2)), com::Variant(a.Long(1)), com::Variant(a.Long(0))};
        com::Variant answer;
        // Only a string counts as a name. A failed call, another type or an empty string ends in
        // kUnknownSpotName.
        if (SUCCEEDED(frame.InvokeN(u"GetPositionName", params, 3, &answer)) && answer.vt == VT_BSTR)
            name = com::ToStr(answer);
    }
    if (name.empty()) name = kUnknownSpotName;
    return r ? core::SetResultStr(r, name) : S_OK;
}

HRESULT CVLNCompRouteObj::DispCreateCondition(DispArgs&, VARIANT* r) {
    com::Ptr<CCompRouteCond> cond = CCompRouteCond::Make();
    if (!cond) return E_OUTOFMEMORY;
    return ResultObject(r, cond.Get());
}

HRESULT CVLNCompRouteObj::DispSave(DispArgs& a, VARIANT* r) {
    // The outcome of the save is in the status, not in the HRESULT, which does not reflect a
    // failed save. A script has to look at the returned number.
    const int32_t status = SaveCompRouteFile(text::Utf16ToUtf8(a.Str(0)), a.Obj(1).Get());
    return r ? core::SetResultI4(r, status) : S_OK;
}

HRESULT CVLNCompRouteObj::DispLoad(DispArgs& a, VARIANT* r) {
    com::Ptr<CCompRoutePackage> package = LoadCompRouteFile(text::Utf16ToUtf8(a.Str(0)));
    // The file is read even when no result is wanted.
    if (!r) return S_OK;
    if (package) return core::SetResultDispatch(r, package.Get());
    // A file that cannot be loaded gives a null object and S_OK, so a script tests for null
    // instead of catching an error. Clearing first releases whatever the result held.
    VariantClear(r);
    r->vt = VT_DISPATCH;
    r->pdispVal = nullptr;
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispOnCheckAddSpot(DispArgs& a, VARIANT* r) {
    // The plug-in claims the spot by answering its own ID, and only while a page has set
    // CanAddSpot and the frame asked for this plug-in. Otherwise the answer is an empty string.
    const bool ours = canAddSpot_ && a.Str(0) == kCompRoutePluginId;
    return r ? core::SetResultStr(r, ours ? kCompRoutePluginId : u"") : S_OK;
}

HRESULT CVLNCompRouteObj::DispOnAddSpot(DispArgs& a, VARIANT* r) {
    // A spot meant for another plug-in, or one without a handler to take it, is ignored with
    // success.
    if (a.Str(0) != kCompRoutePluginId || !onAddSpotHandler_) return S_OK;
    // The local reference keeps the handler alive if it replaces itself while it runs.
    com::DispPtr handler = onAddSpotHandler_;
    com::Variant lon(a.Long(1)), lat(a.Long(2));
    return handler.Invoke2(DISPID_VALUE, &lon, &lat, r);
}

HRESULT CVLNCompRouteObj::DispCanAddSpot(DispArgs& a, VARIANT*) {
    canAddSpot_ = com::ToBool(*a.PutValue());
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispOnAddSpotHandler(DispArgs& a, VARIANT*) {
    onAddSpotHandler_ = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

HRESULT CVLNCompRouteObj::DispCreateSpot(DispArgs& a, VARIANT* r) {
    const CCompRouteCond* cond = CCompRouteCond::From(a.Obj(0).Get());
    com::Ptr<CCompRouteCondLayer> layer = CCompRouteCondLayer::Make();
    // An argument that is no door-to-door condition and a layer that could not be made both end in
    // E_FAIL. The test must come before the condition is dereferenced.
    if (!cond || !layer) return E_FAIL;
    layer->FillFromCondition(*cond);
    return ResultObject(r, layer.Get());
}

HRESULT CVLNCompRouteObj::DispCreateResult(DispArgs& a, VARIANT* r) {
    const CCompRoutePackage* package = CCompRoutePackage::From(a.Obj(0).Get());
    com::Ptr<CCompRouteResultLayer> layer = CCompRouteResultLayer::Make();
    // The order of the tests matters: the package is dereferenced only once it and the layer are
    // known to exist. A package the layer cannot be filled from also gives E_FAIL, so no
    // half-filled layer reaches the page.
    if (!package || !layer || !layer->FillFromPackage(*package)) return E_FAIL;
    return ResultObject(r, layer.Get());
}

HRESULT CVLNCompRouteObj::DispCreateStationSpot(DispArgs& a, VARIANT* r) {
    com::Ptr<CRailStationLayer> layer = CRailStationLayer::Make();
    // The search result goes to the layer unchecked by this method; the layer decides whether it
    // can be filled from it.
    if (!layer || !layer->FillFromResult(a.Obj(0).Get())) return E_FAIL;
    return ResultObject(r, layer.Get());
}

HRESULT CVLNCompRouteObj::DispCreateRoute(DispArgs& a, VARIANT* r) {
    const CCompRoutePackage* package = CCompRoutePackage::From(a.Obj(0).Get());
    com::Ptr<CCompRouteDrawer> drawer = CCompRouteDrawer::Make();
    // Follows the same rule as DispCreateResult, with a drawer in place of the layer.
    if (!package || !drawer || !drawer->FillFromPackage(*package)) return E_FAIL;
    return ResultObject(r, drawer.Get());
}

// The crossing map; null before the first connection to the frame.
HRESULT CVLNCompRouteObj::DispDetailView(DispArgs&, VARIANT* r) {
    return ResultObject(r, crossMap_ ? crossMap_->Dispatch() : nullptr);
}

// The name dialog for saving a door-to-door route beside the road routes: the path chosen, or
// "" (cancelled, or a condition without points, which gives no name to propose). The proposal
// is the local date and the start's name.
HRESULT CVLNCompRouteObj::DispShowRouteSaveDlg(DispArgs& a, VARIANT* r) {
    std::u16string path;
    const CCompRouteCond* cond = CCompRouteCond::From(a.Obj(0).Get());
    std::string folder;
    // The points are tested before the folder is asked for, so a condition without a start opens
    // no dialog.
    if (cond && cond->Count() > 0 && cond->Point(0) && core::GetRouteFolder(&folder, true)) {
        // The clock set for tests wins over the system time, which keeps the proposed name
        // predictable there.
        const std::time_t now = now_ ? now_() : std::time(nullptr);
        vlnroute::CSetNameDlg dialog(folder, vlnroute::DatedRouteName(cond->Point(0)->name, now), /*keep=*/false,
                                     kCompRouteFileExtension, kCompRouteSaveTitle, m_pFrame.Get());
        // Only the answer 1 counts as accepted. Nothing is written here: the page passes the path
        // to Save.
        if (dialog.DoModal() == 1) path = text::Utf8ToUtf16(dialog.Path());
    }
    return r ? core::SetResultStr(r, path) : S_OK;
}

// The management dialog over the door-to-door files of the route folder: the path of the route
// opened, or "".
HRESULT CVLNCompRouteObj::DispShowRouteCtrlDlg(DispArgs&, VARIANT* r) {
    std::u16string path;
    std::string folder;
    // Without a route folder no dialog opens and the answer is the empty path.
    if (core::GetRouteFolder(&folder, true)) {
        vlnroute::CRouteCtrlDlg dialog(folder, kCompRouteFileExtension, kCompRouteCtrlTitle, m_pFrame.Get());
        // The chosen route is only named, not loaded; Load reads it from this path.
        if (dialog.DoModal() == 1) path = text::Utf8ToUtf16(dialog.ChosenPath());
    }
    return r ? core::SetResultStr(r, path) : S_OK;
}

}  // namespace vlncomproute
