// The test plug-in module VLNPmTestPlugins.so: a plug-in object that counts what the plug-in
// manager asks of it, and a class whose objects cannot be made.
#include "Programs/Applications/VLNMain/tests/modules/plugin_test_ids.h"
#include "Programs/Applications/VLNMain/tests/modules/test_object.h"
#include "core/Dispatch.h"
#include "platform/com/module.h"

namespace {

using core::DispArgs;

// Calls arrive by name through the table of GetDispatchEntries. Its three methods add to a counter
// and keep or drop the frame, while the property getters hand the counters, the frame and the two
// stored values back, so a test reads what was done to an object through the same IDispatch. All
// of this state belongs to the object, so a new one starts with zero counts, no frame and both
// values unset.
class CPluginObject : public vlnmain_test::CTestObject<CPluginObject> {
public:
    static const core::DispatchEntry<CPluginObject>* GetDispatchEntries() {
        using O = CPluginObject;
        // A null second handler marks a row that cannot be assigned: the methods, the counters and
        // Frame. The kDispatchEnd row closes the table and has to stay last.
        static const core::DispatchEntry<O> kRows[] = {
            {&O::ConnectFrame, nullptr, M, u"ConnectFrame"},
            {&O::DisconnectFrame, nullptr, M, u"DisconnectFrame"},
            {&O::Cancel, nullptr, M, u"Cancel"},
            {&O::GetExec, &O::PutExec, P, u"Exec"},
            {&O::GetCancelExec, &O::PutCancelExec, P, u"CancelExec"},
            {&O::GetConnectCount, nullptr, P, u"ConnectCount"},
            {&O::GetDisconnectCount, nullptr, P, u"DisconnectCount"},
            {&O::GetCancelCount, nullptr, P, u"CancelCount"},
            {&O::GetFrame, nullptr, P, u"Frame"},
            {nullptr, nullptr, core::kDispatchEnd, nullptr},
        };
        return kRows;
    }

    // The count goes up before the argument is looked at, and a second connect simply replaces the
    // frame: two connects and one disconnect read back as 2 and 1.
    HRESULT ConnectFrame(DISPPARAMS* p, VARIANT* r) {
        ++connects_;
        frame_ = DispArgs(p).Obj(0);
        return core::SetResult(r, com::Variant(true));
    }
    HRESULT DisconnectFrame(DISPPARAMS*, VARIANT* r) {
        ++disconnects_;
        frame_ = nullptr;
        return core::SetResult(r, com::Variant(true));
    }
    HRESULT Cancel(DISPPARAMS*, VARIANT*) {
        ++cancels_;
        return S_OK;
    }
    HRESULT GetExec(DISPPARAMS*, VARIANT* r) { return Read(exec_, r); }
    HRESULT PutExec(DISPPARAMS* p, VARIANT*) { return Write(p, &exec_); }
    HRESULT GetCancelExec(DISPPARAMS*, VARIANT* r) { return Read(cancelExec_, r); }
    HRESULT PutCancelExec(DISPPARAMS* p, VARIANT*) { return Write(p, &cancelExec_); }
    HRESULT GetConnectCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, connects_); }
    HRESULT GetDisconnectCount(DISPPARAMS*, VARIANT* r) {
        return core::SetResultI4(r, disconnects_);
    }
    HRESULT GetCancelCount(DISPPARAMS*, VARIANT* r) { return core::SetResultI4(r, cancels_); }
    HRESULT GetFrame(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, frame_); }

protected:
    CPluginObject() = default;
    virtual ~CPluginObject() = default;
    template <class, class>
    friend class com::Object;

private:
    static HRESULT Read(const com::Variant& value, VARIANT* r) {
        // An empty Variant is the mark for a property that was never assigned.
        if (value.IsEmpty()) return E_FAIL;
        // SetResult gets a copy, so the stored value stays as it is for the next read.
        com::Variant copy(value);
        return core::SetResult(r, copy);
    }
    static HRESULT Write(DISPPARAMS* p, com::Variant* value) {
        const VARIANT* v = DispArgs(p).PutValue();
        // A call without a value leaves the earlier value in place.
        if (!v) return DISP_E_BADPARAMCOUNT;
        *value = com::Variant(*v);
        return S_OK;
    }

    int32_t connects_ = 0;
    int32_t disconnects_ = 0;
    int32_t cancels_ = 0;
    com::Variant exec_;
    com::Variant cancelExec_;
    com::DispPtr frame_;
};

// Inherits the whole plug-in object, but FinalConstruct refuses each new one with E_ACCESSDENIED.
class CFailingObject : public CPluginObject {
public:
    HRESULT FinalConstruct() { return plugintest::kFailingCode; }
};

// The failing class has a factory like the other, so its error comes from construction and not
// from the class lookup. CLSID_MissingModule has no row here.
const com::ModuleClass kClasses[] = {
    {&plugintest::CLSID_PluginObject, plugintest::kPluginObjectProgId, nullptr,
     &com::ClassFactory<CPluginObject>::GetClassObject},
    {&plugintest::CLSID_FailingObject, plugintest::kFailingObjectProgId, nullptr,
     &com::ClassFactory<CFailingObject>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
