/*
 * Creates the GPS module's five working objects as a set and answers them to script as properties,
 * through one table of numbered members. A ConnectFrame with a frame and each DisconnectFrame go
 * through Disconnect, which takes the frame from the working objects before the connection itself
 * is undone. SetFrames then spreads a new frame once it is connected and advised. The object
 * pointers stay as FinalConstruct left them until the destructor releases them.
 */
#include "Programs/Applications/VLNGps/module/GpsObject.h"

#include "Programs/Applications/VLNGps/module/GpsIds.h"
#include "core/Utility.h"

namespace vlngps {

using core::DispArgs;

namespace {

HRESULT ResultObject(VARIANT* r, IDispatch* object) {
    // A missing object is a failure even when the caller passes no place for the result.
    if (!object) return E_FAIL;
    return r ? core::SetResultDispatch(r, object) : S_OK;
}

}  // namespace

std::span<const core::DispRow<CVLNGpsObject>> CVLNGpsObject::DispRows() {
    using O = CVLNGpsObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"OnQuitApplication", M, 0, &O::DispOnQuitApplication, nullptr},
        {5, u"GpsLogTree", P, 0, &O::DispGpsLogTree, nullptr},
        {6, u"GpsLogMng", P, 0, &O::DispGpsLogMng, nullptr},
        {7, u"GpsLogDiv", P, 0, &O::DispGpsLogDiv, nullptr},
        {8, u"GpsLogJoin", P, 0, &O::DispGpsLogJoin, nullptr},
        {9, u"GpsEngine", P, 0, &O::DispGpsEngine, nullptr},
    };
    // The rows are static because the answered span only points at them.
    return kRows;
}

HRESULT CVLNGpsObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNGpsObject) ? S_OK : E_NOINTERFACE;
}

// Each object is made only when the one before it was, so engine_ alone tells whether all five
// exist.
HRESULT CVLNGpsObject::FinalConstruct() {
    tree_ = com::Make<CGpsLogTree>();
    if (tree_) loader_ = com::Make<CGpsLogMng>();
    if (loader_) div_ = com::Make<CGpsLogDiv>();
    if (div_) join_ = com::Make<CGpsLogJoin>();
    if (join_) engine_ = com::Make<CGpsEngine>();
    return engine_ ? S_OK : E_FAIL;
}

// The engine goes first: it stops a running receiver, which ends its reader and names its log.
CVLNGpsObject::~CVLNGpsObject() {
    engine_ = nullptr;
    join_ = nullptr;
    div_ = nullptr;
    loader_ = nullptr;
    tree_ = nullptr;
}

// The pointers are tested because a FinalConstruct that stopped early leaves the later ones null.
// A null frame makes the objects let go of theirs.
void CVLNGpsObject::SetFrames(IDispatch* frame) {
    if (div_) div_->SetFrame(frame);
    if (join_) join_->SetFrame(frame);
    if (engine_) engine_->SetFrame(frame);
    if (tree_) tree_->SetFrame(frame);
    if (loader_) loader_->SetFrame(frame);
}

void CVLNGpsObject::Disconnect() {
    // The working objects hold the frame and the frame (through the plug-in manager) this
    // object: they let go of it together with the object.
    SetFrames(nullptr);
    if (!m_pFrame) return;
    // Undoes DispConnectFrame's two steps in reverse order: first the advise, then the connection.
    UnAdviseFrame();
    CConnectFrameSink::DisconnectFrame();
}

HRESULT CVLNGpsObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    if (!core::GetResourceURL("VLNGps", "Gps.html", &url)) return E_FAIL;
    return r ? core::SetResultStr(r, url) : S_OK;
}

HRESULT CVLNGpsObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    com::DispPtr frame = a.Obj(0);
    // Without a frame object the call succeeds and an existing connection stays as it is.
    if (!frame) return S_OK;
    // Ends an earlier connection first, so that a second ConnectFrame does not leave the old frame
    // advised.
    Disconnect();
    CConnectFrameSink::ConnectFrame(frame.Get());
    AdviseFrame();
    SetFrames(frame.Get());
    return S_OK;
}

HRESULT CVLNGpsObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    Disconnect();
    return S_OK;
}

HRESULT CVLNGpsObject::DispOnQuitApplication(DispArgs&, VARIANT*) { return S_OK; }

HRESULT CVLNGpsObject::DispGpsLogTree(DispArgs&, VARIANT* r) {
    return ResultObject(r, tree_.Get());
}
HRESULT CVLNGpsObject::DispGpsLogMng(DispArgs&, VARIANT* r) {
    return ResultObject(r, loader_.Get());
}
HRESULT CVLNGpsObject::DispGpsLogDiv(DispArgs&, VARIANT* r) { return ResultObject(r, div_.Get()); }
HRESULT CVLNGpsObject::DispGpsLogJoin(DispArgs&, VARIANT* r) {
    return ResultObject(r, join_.Get());
}
HRESULT CVLNGpsObject::DispGpsEngine(DispArgs&, VARIANT* r) {
    return ResultObject(r, engine_.Get());
}

}  // namespace vlngps
