/*
 * Answers a page's script calls and turns them into work on a condition, a layer or the connected
 * frame. A condition made by CreateCondition goes back to the page, which later passes it to
 * CreateSpot for a layer to draw it. A map click takes two calls: OnCheckAddSpot claims it while
 * canAddSpot_ is set, then OnAddSpot passes the position to the stored handler. Script sets both
 * through write-only properties, and a successful DisconnectFrame clears both, so they must be set
 * again after reconnecting.
 */
#include "Programs/Applications/VLNMeasure/MeasureObject.h"

#include "Programs/Applications/VLNMeasure/MeasureCond.h"
#include "Programs/Applications/VLNMeasure/MeasureIds.h"
#include "Programs/Applications/VLNMeasure/MeasureLayer.h"
#include "core/Utility.h"
#include "platform/com/object.h"

namespace vlnmeasure {

using core::DispArgs;

std::span<const core::DispRow<CVLNMeasureObject>> CVLNMeasureObject::DispRows() {
    using O = CVLNMeasureObject;
    constexpr MemberKind M = MemberKind::Method;
    constexpr MemberKind P = MemberKind::Property;
    // The number in each row is the argument count its handler relies on: GetDispSpotName reads
    // arguments 0 to 2 and is listed with 3. A null getter makes a property write-only.
    static const core::DispRow<O> kRows[] = {
        {1, u"GetURL", M, 0, &O::DispGetURL, nullptr},
        {2, u"ConnectFrame", M, 1, &O::DispConnectFrame, nullptr},
        {3, u"DisconnectFrame", M, 0, &O::DispDisconnectFrame, nullptr},
        {4, u"CreateCondition", M, 0, &O::DispCreateCondition, nullptr},
        {5, u"CreateSpot", M, 1, &O::DispCreateSpot, nullptr},
        {6, u"GetDispSpotName", M, 3, &O::DispGetDispSpotName, nullptr},
        {7, u"OnCheckAddSpot", M, 1, &O::DispOnCheckAddSpot, nullptr},
        {8, u"OnAddSpot", M, 3, &O::DispOnAddSpot, nullptr},
        {9, u"CanAddSpot", P, 0, nullptr, &O::DispCanAddSpot},
        {10, u"OnAddSpotHandler", P, 0, nullptr, &O::DispOnAddSpotHandler},
    };
    // The span only points at the rows, so they have to be static.
    return kRows;
}

HRESULT CVLNMeasureObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv, IID_IVLNMeasureObject) ? S_OK : E_NOINTERFACE;
}

HRESULT CVLNMeasureObject::DispGetURL(DispArgs&, VARIANT* r) {
    std::u16string url;
    core::GetResourceURL("VLNMeasure", "Measure.html", &url);
    return core::SetResultStr(r, url);
}

HRESULT CVLNMeasureObject::DispConnectFrame(DispArgs& a, VARIANT*) {
    ConnectAndAdvise(a.Obj(0).Get());
    return S_OK;
}

HRESULT CVLNMeasureObject::DispDisconnectFrame(DispArgs&, VARIANT*) {
    // When nothing was disconnected, the handler and the flag stay as they were.
    if (!UnAdviseAndDisconnect()) return S_OK;
    onAddSpotHandler_ = nullptr;
    canAddSpot_ = false;
    return S_OK;
}

HRESULT CVLNMeasureObject::DispCreateCondition(DispArgs&, VARIANT* r) {
    com::Ptr<CMeasureCond> cond = CMeasureCond::Make();
    if (!cond) return E_OUTOFMEMORY;
    return core::SetResultDispatch(r, cond->Dispatch());
}

HRESULT CVLNMeasureObject::DispCreateSpot(DispArgs& a, VARIANT* r) {
    // Holds the script's object while cond, a plain pointer into it, is read by Build.
    com::DispPtr object = a.Obj(0);
    const CMeasureCond* cond = CMeasureCond::From(object.Get());
    if (!cond) return E_INVALIDARG;
    com::Ptr<CMeasureCondLayer> layer = CMeasureCondLayer::Build(*cond);
    if (!layer) return E_FAIL;
    return core::SetResultDispatch(r, layer->Dispatch());
}

HRESULT CVLNMeasureObject::DispGetDispSpotName(DispArgs& a, VARIANT* r) {
    std::u16string name;
    if (m_pFrame) {
        com::Variant lon(a.Long(0)), lat(a.Long(1)), scale(a.Long(2)), answer;
        // IDispatch takes arguments last first, so the frame sees longitude, latitude, scale.
        com::Variant args[3] = {scale, lat, lon};
        if (SUCCEEDED(m_pFrame.InvokeN(u"GetPositionName", args, 3, &answer)) &&
            answer.vt == VT_BSTR && answer.bstrVal)
            name = answer.bstrVal;
    }
    // Covers no frame, a failed call, an answer that is no string, and an empty name alike.
    if (name.empty()) name = kUnknownSpotName;
    return core::SetResultStr(r, name);
}

HRESULT CVLNMeasureObject::DispOnCheckAddSpot(DispArgs& a, VARIANT* r) {
    const bool ours = canAddSpot_ && a.Str(0) == kMeasurePluginId;
    return r ? core::SetResultStr(r, ours ? kMeasurePluginId : u"") : S_OK;
}

HRESULT CVLNMeasureObject::DispOnAddSpot(DispArgs& a, VARIANT* r) {
    if (a.Str(0) != kMeasurePluginId || !onAddSpotHandler_) return S_OK;
    com::DispPtr handler = onAddSpotHandler_;  // held while it runs
    com::Variant lon(a.Long(1)), lat(a.Long(2));
    return handler.Invoke2(DISPID_VALUE, &lon, &lat, r);
}

HRESULT CVLNMeasureObject::DispCanAddSpot(DispArgs& a, VARIANT*) {
    canAddSpot_ = com::ToBool(*a.PutValue());
    return S_OK;
}

HRESULT CVLNMeasureObject::DispOnAddSpotHandler(DispArgs& a, VARIANT*) {
    onAddSpotHandler_ = com::DispPtr(com::ToDispatch(*a.PutValue()));
    return S_OK;
}

}  // namespace vlnmeasure
