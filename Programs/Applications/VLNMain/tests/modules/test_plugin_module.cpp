// VLNTestPlugin.so: a plug-in for the hand-over tests. Records its connection to the frame.
#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/modules/test_recorder.h"
#include "Programs/Applications/VLNMain/tests/modules/test_object.h"
#include "core/Dispatch.h"
#include "platform/com/module.h"

namespace {

using vlnmain_test::Record;

// Takes the frame on ConnectFrame, lets it go on DisconnectFrame and writes one line to the shared
// record for each. The frame is held but never called, so the record shows only whether and when
// the plug-in was handed over.
class CTestPlugin : public vlnmain_test::CTestObject<CTestPlugin> {
public:
    static const core::DispatchEntry<CTestPlugin>* GetDispatchEntries() {
        using O = CTestPlugin;
        static const core::DispatchEntry<O> kRows[] = {
            {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},
            {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return kRows;
    }

    // The line is the same with or without a frame object in the first argument, so the record
    // proves the call and not what it carried.
    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT*) {
        frame_ = core::DispArgs(p).Obj(0);
        Record("Plugin.ConnectFrame");
        return S_OK;
    }
    HRESULT DisconnectFrame(DISPPARAMS*, VARIANT*) {
        Record("Plugin.DisconnectFrame");
        // Gives up the plug-in's hold on the frame once the call is recorded.
        frame_ = nullptr;
        return S_OK;
    }

protected:
    CTestPlugin() = default;
    ~CTestPlugin() = default;
    template <class, class>
    friend class com::Object;

private:
    com::DispPtr frame_;
};

const com::ModuleClass kClasses[] = {
    {&vlnmain_test::CLSID_TestPlugin, vlnmain_test::kTestPluginProgId, nullptr,
     &com::ClassFactory<CTestPlugin>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
