// VLNTestMap.so: stands in for the map module. Records every call; its cache check reports
// completion from inside CheckCacheData, as a map with nothing to check does.
//
// Options: "map-late-check" makes CheckCacheData report nothing (the check never completes).
#include <string>

#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/modules/test_recorder.h"
#include "Programs/Applications/VLNMain/tests/modules/test_object.h"
#include "core/Dispatch.h"
#include "platform/com/module.h"

namespace {

using core::DispArgs;
using vlnmain_test::Record;

constexpr uint32_t kMapSinkCookie = 41;

class CTestMap : public vlnmain_test::CTestObject<CTestMap> {
public:
    static const core::DispatchEntry<CTestMap>* GetDispatchEntries() {
        using O = CTestMap;
        static const core::DispatchEntry<O> kRows[] = {
            {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},
            {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},
            {&O::Advise, nullptr, M, u"Advise"},
            {&O::UnAdvise, nullptr, M, u"UnAdvise"},
            {&O::Start, nullptr, M, u"Start"},
            {&O::CheckCacheData, nullptr, M, u"CheckCacheData"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return kRows;
    }

    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT*) {
        frame_ = DispArgs(p).Obj(0);
        Record(std::string("Map.ConnectFrame") + (frame_ ? "" : " null"));
        return S_OK;
    }
    HRESULT DisconnectFrame(DISPPARAMS*, VARIANT*) {
        Record("Map.DisconnectFrame");
        sink_ = nullptr;
        frame_ = nullptr;
        return S_OK;
    }
    // The sink is kept (as the map's own sink list does); the cookie goes back by reference.
    HRESULT Advise(DISPPARAMS* p, VARIANT*) {
        DispArgs a(p);
        sink_ = a.Obj(0);
        const VARIANT* ref = a.Raw(1);
        const bool byRef = ref && ref->vt == (VT_BYREF | VT_UI4) && ref->pulVal;
        if (byRef) *ref->pulVal = kMapSinkCookie;
        Record(std::string("Map.Advise") +
               (sink_ && sink_.Get() == frame_.Get() ? " frame" : " other") +
               (byRef ? " byref" : " value"));
        return S_OK;
    }
    HRESULT UnAdvise(DISPPARAMS* p, VARIANT*) {
        DispArgs a(p);
        const VARIANT* cookie = a.Raw(0);
        Record("Map.UnAdvise " + std::to_string(a.ULong(0)) +
               (cookie && cookie->vt == VT_UI4 ? " ui4" : " other"));
        sink_ = nullptr;
        return S_OK;
    }
    HRESULT Start(DISPPARAMS*, VARIANT*) {
        Record("Map.Start");
        return S_OK;
    }
    HRESULT CheckCacheData(DISPPARAMS*, VARIANT*) {
        Record("Map.CheckCacheData");
        if (vlnmain_test::Option("map-late-check")) return S_OK;
        // Nothing to check: completion is reported at once, from inside this call.
        com::DispPtr frame = frame_;
        if (frame) {
            com::Variant invalid(int32_t{0});
            com::Variant state(int32_t{0});
            frame.Invoke2(u"OnCompleteCheckCacheData", &invalid, &state);
        }
        return S_OK;
    }

protected:
    CTestMap() = default;
    ~CTestMap() = default;
    template <class, class>
    friend class com::Object;

private:
    com::DispPtr frame_;
    com::DispPtr sink_;
};

const com::ModuleClass kClasses[] = {
    {&vlnmain_test::CLSID_TestMap, vlnmain_test::kTestMapProgId, nullptr,
     &com::ClassFactory<CTestMap>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
