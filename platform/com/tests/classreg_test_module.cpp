// The test module VLNTestModule.so: two working classes and one whose objects cannot be made.
#include <dlfcn.h>

#include <string>

#include "platform/com/module.h"
#include "platform/com/tests/classreg_test_ids.h"

namespace {

// Gives tests three automation classes whose answers show which module served a call and how many
// locks it holds. The class table pairs each CLSID and its ProgIDs with a factory getter, and the
// export macro at the end takes that table. A caller turns a member name into an id with
// GetIDsOfNames and passes it to Invoke, which builds the value afresh on each call. The classes
// share one base and differ in the name they hand it, except that one also fails its
// FinalConstruct.
enum : DISPID { kDispName = 1, kDispLockCount = 2, kDispModulePath = 3 };

// Widens byte by byte without decoding UTF-8. The unsigned type matters: byte 0xE9 becomes 0x00E9,
// where a signed char would extend to 0xFFE9.
std::u16string Widen(std::string_view s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// The path this module was loaded from, as the loader knows it.
std::u16string OwnPath() {
    Dl_info info{};
    // The address of this very function lies inside the module, so dladdr reports the module's
    // file and not the host program's.
    if (!dladdr(reinterpret_cast<const void*>(&OwnPath), &info) || !info.dli_fname) return {};
    return Widen(info.dli_fname);
}

class CTestBase : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    explicit CTestBase(const char16_t* name) : name_(name) {}
    virtual ~CTestBase() = default;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
        if (pp) *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        // Takes one name per call, so a member name followed by argument names is refused. The
        // match below is exact, case included.
        if (!names || !ids || count != 1 || !names[0]) return E_INVALIDARG;
        std::u16string_view n(names[0]);
        if (n == u"Name") {
            ids[0] = kDispName;
        } else if (n == u"LockCount") {
            ids[0] = kDispLockCount;
        } else if (n == u"ModulePath") {
            ids[0] = kDispModulePath;
        } else {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // A call with only property-put flags stops here, as the members are read-only.
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
        com::Variant v;
        switch (id) {
            case kDispName:
                v = com::Variant(std::u16string_view(name_));
                break;
            case kDispLockCount:
                v = com::Variant(static_cast<int32_t>(com::ModuleLockCount()));
                break;
            case kDispModulePath:
                v = com::Variant(std::u16string_view(OwnPath()));
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
        // Checked after the id, so an unknown id with a null result still gives
        // DISP_E_MEMBERNOTFOUND.
        if (!result) return E_POINTER;
        return v.Detach(result);
    }

private:
    // Not owned; the derived classes pass string literals, which outlive every object.
    const char16_t* name_;
};

class CTestObject : public CTestBase {
public:
    CTestObject() : CTestBase(u"TestObject") {}
};

class CTestOther : public CTestBase {
public:
    CTestOther() : CTestBase(u"TestOther") {}
};

class CTestFailing : public CTestBase {
public:
    CTestFailing() : CTestBase(u"TestFailing") {}
    HRESULT FinalConstruct() { return classreg_test::kFailingCode; }
};

const com::ModuleClass kClasses[] = {
    {&classreg_test::CLSID_TestObject, classreg_test::kTestObjectProgId,
     classreg_test::kTestObjectIndependentProgId, &com::ClassFactory<CTestObject>::GetClassObject},
    {&classreg_test::CLSID_TestOther, classreg_test::kTestOtherProgId,
     classreg_test::kTestOtherIndependentProgId, &com::ClassFactory<CTestOther>::GetClassObject},
    {&classreg_test::CLSID_TestFailing, classreg_test::kTestFailingProgId, nullptr,
     &com::ClassFactory<CTestFailing>::GetClassObject},
};

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
