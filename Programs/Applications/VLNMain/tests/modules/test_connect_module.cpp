// VLNTestConnect.so: stands in for the connection module. Records every call.
//
// Options: "connect-fail" makes ConnectFrame answer E_FAIL.
#include <string>

#include "Programs/Applications/VLNMain/tests/modules/core_test_ids.h"
#include "Programs/Applications/VLNMain/tests/modules/test_recorder.h"
#include "Programs/Applications/VLNMain/tests/modules/test_object.h"
#include "core/Dispatch.h"
#include "platform/com/module.h"

namespace {

using core::DispArgs;
using vlnmain_test::Record;

// Each method writes its line to the shared record and otherwise does next to nothing: the frame
// is kept from ConnectFrame to DisconnectFrame but never called. A test therefore sees the main
// program's calls in their order, with no connection behind them.
class CTestConnect : public vlnmain_test::CTestObject<CTestConnect> {
public:
    static const core::DispatchEntry<CTestConnect>* GetDispatchEntries() {
        using O = CTestConnect;
        static const core::DispatchEntry<O> kRows[] = {
            {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},
            {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},
            {&O::RequestOnLine, nullptr, M, u"RequestOnLine"},
            {&O::GetOnLine, nullptr, P, u"bOnLine"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return kRows;
    }

    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT*) {
        Record("Connect.ConnectFrame");
        // The call is recorded first, so a refused connect still shows in the record; frame_ is
        // then left as it was.
        if (vlnmain_test::Option("connect-fail")) return E_FAIL;
        frame_ = DispArgs(p).Obj(0);
        return S_OK;
    }
    HRESULT DisconnectFrame(DISPPARAMS*, VARIANT*) {
        Record("Connect.DisconnectFrame");
        frame_ = nullptr;
        return S_OK;
    }
    HRESULT RequestOnLine(DISPPARAMS*, VARIANT*) {
        Record("Connect.RequestOnLine");
        return S_OK;
    }
    // The answer is false whatever came before, even after RequestOnLine, which only records that
    // it was called.
    HRESULT GetOnLine(DISPPARAMS*, VARIANT* r) { return core::SetResult(r, com::Variant(false)); }

protected:
    CTestConnect() = default;
    ~CTestConnect() = default;
    template <class, class>
    friend class com::Object;

private:
    com::DispPtr frame_;
};

// Ties the class ID and the ProgID to one factory, so the object can be created by either.
const com::ModuleClass kClasses[] = {
    {&vlnmain_test::CLSID_TestConnect, vlnmain_test::kTestConnectProgId, nullptr,
     &com::ClassFactory<CTestConnect>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
