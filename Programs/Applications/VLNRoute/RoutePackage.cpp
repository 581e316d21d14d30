/*
 * Holds one route result for scripts and for native callers. LoadAnswer parses a server stream
 * into the answer, builds the display list from it and binds the scroll object to that same shared
 * answer, and the getters then hand these objects to scripts. From goes the other way and turns a
 * script's IDispatch back into the package behind it.
 */
#include "Programs/Applications/VLNRoute/RoutePackage.h"

namespace vlnroute {
namespace {

// {7C3D9F20-48A1-4B6E-8E55-2A1F03B7C6D4}
constexpr IID IID_CRoutePackageSelf = {
    0x7C3D9F20, 0x48A1, 0x4B6E, {0x8E, 0x55, 0x2A, 0x1F, 0x03, 0xB7, 0xC6, 0xD4}};

}  // namespace

const core::DispatchEntry<CRoutePackage>* CRoutePackage::GetDispatchEntries() {
    using C = CRoutePackage;
    static const core::DispatchEntry<C> rows[] = {
        {&C::GetScrollCtrl, nullptr, core::kDispatchProperty, u"ScrollCtrl", 0},
        {&C::GetDispList, nullptr, core::kDispatchProperty, u"DispList", 0},
        {&C::GetCondition, nullptr, core::kDispatchProperty, u"Condition", 0},
        {nullptr, nullptr, core::kDispatchEnd, nullptr, 0},
    };
    return rows;
}

HRESULT CRoutePackage::InternalQueryInterface(REFIID riid, void** ppv) {
    // From asks for this private identifier, so its cast to CRoutePackage rests on an object of
    // this class having answered.
    if (riid == IID_CRoutePackageSelf) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

com::Ptr<CRoutePackage> CRoutePackage::Make() { return com::Make<CRoutePackage>(); }

CRoutePackage* CRoutePackage::From(IDispatch* object) {
    if (!object) return nullptr;
    IDispatch* self = nullptr;
    if (FAILED(object->QueryInterface(IID_CRoutePackageSelf, reinterpret_cast<void**>(&self))) ||
        !self)
        return nullptr;
    // The reference gained from QueryInterface is dropped at once, so the returned pointer is
    // borrowed and valid only while the caller keeps object alive.
    self->Release();
    return static_cast<CRoutePackage*>(self);
}

int CRoutePackage::LoadAnswer(IDispatch* condition, IStream* stream, int32_t* code) {
    // Cleared before anything can fail, so every result other than kAnswerOk leaves no list or
    // scroll from an earlier load.
    dispList_ = nullptr;
    scroll_ = nullptr;
    if (!stream) {
        condition_ = condition;
        return 1;
    }
    const int result = answer_->Parse(condition, stream, code);
    if (result != kAnswerOk) return result;
    // Both are built in locals and stored only after Build succeeds, so one is never present
    // without the other.
    com::Ptr<CRouteDisp> list = CRouteDisp::Make();
    com::Ptr<CRouteScroll> scroll = CRouteScroll::Make();
    if (!list || !scroll || !list->Build(*answer_)) return kAnswerMalformed;
    scroll->Bind(answer_);
    condition_ = condition;
    dispList_ = std::move(list);
    scroll_ = std::move(scroll);
    stream_ = stream;
    return kAnswerOk;
}

HRESULT CRoutePackage::GetScrollCtrl(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, scroll_.Get());
}
HRESULT CRoutePackage::GetDispList(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, dispList_.Get());
}
HRESULT CRoutePackage::GetCondition(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, condition_.Get());
}

}  // namespace vlnroute
