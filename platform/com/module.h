// What a module (an in-process server, <Name>.so) exports: DllGetClassObject,
// DllRegisterServer, DllUnregisterServer and DllCanUnloadNow with C linkage, and nothing else.
// A module lists its classes in a table and expands VLN_MODULE_EXPORTS once, in one of its
// source files:
//
//   #include "platform/com/module.h"
//
//   static const com::ModuleClass kClasses[] = {
//       {&CLSID_MapObject, "Nvk.Veloranet.MapObject.5", "Nvk.Veloranet.MapObject",
//        &com::ClassFactory<CMapObject>::GetClassObject},
//   };
//   VLN_MODULE_EXPORTS(kClasses)
//
// vln_add_module (cmake/VlnHelpers.cmake) links the module with an export list that holds the
// four names only and registers it in the staged tree after every build.
#pragma once

#include <concepts>
#include <span>

#include "platform/com/classreg.h"
#include "platform/com/com.h"
#include "platform/com/object.h"

namespace com {

// A class factory for T (an implementation class as com::Object<T, ThreadModel> expects). Each
// factory is an object of the module, so it holds the module's lock while it exists, and
// LockServer raises and lowers the same count. When T has "HRESULT FinalConstruct()", it runs
// after construction and a failure destroys the object and is answered by CreateInstance.
template <class T, class ThreadModel = SingleThreaded>
class ClassFactory : public IClassFactory {
public:
    COM_DECLARE_IUNKNOWN()

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* raw = nullptr;
        HRESULT hr = Object<T, ThreadModel>::Create(&raw);
        if (FAILED(hr)) return hr;
        Ptr<T> object(raw);  // holds the first reference, so a failure below destroys it
        if constexpr (requires(T & t) {
                          { t.FinalConstruct() } -> std::same_as<HRESULT>;
                      }) {
            hr = object->FinalConstruct();
            if (FAILED(hr)) return hr;
        }
        return object->QueryInterface(riid, ppv);
    }

    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ModuleLock();
        } else {
            ModuleUnlock();
        }
        return S_OK;
    }

    // The function a ModuleClass row names: a new factory, asked for riid.
    static HRESULT GetClassObject(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ClassFactory* raw = nullptr;
        HRESULT hr = Object<ClassFactory, MultiThreaded>::Create(&raw);
        if (FAILED(hr)) return hr;
        Ptr<ClassFactory> factory(raw);
        return factory->QueryInterface(riid, ppv);
    }
};

}  // namespace com

#define VLN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the four exports over a table of com::ModuleClass rows.
#define VLN_MODULE_EXPORTS(table)                                                              \
    VLN_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {    \
        return ::com::ModuleGetClassObject(std::span<const ::com::ModuleClass>(table), rclsid, \
                                           riid, ppv);                                         \
    }                                                                                          \
    VLN_MODULE_EXPORT HRESULT DllRegisterServer() {                                            \
        return ::com::ModuleRegister(std::span<const ::com::ModuleClass>(table),               \
                                     reinterpret_cast<const void*>(&DllRegisterServer));       \
    }                                                                                          \
    VLN_MODULE_EXPORT HRESULT DllUnregisterServer() {                                          \
        return ::com::ModuleUnregister(std::span<const ::com::ModuleClass>(table),             \
                                       reinterpret_cast<const void*>(&DllUnregisterServer));   \
    }                                                                                          \
    VLN_MODULE_EXPORT HRESULT DllCanUnloadNow() { return ::com::ModuleCanUnloadNow(); }
