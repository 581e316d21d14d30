// Test support of the search module: dispatch objects made at run time (script arrays, script
// callbacks), a frame that records what the search object asks of it, and item readers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace searchtest {

// A dispatch object whose names are given at run time. A call of DISPID 0 (a script function
// called) goes to the default handler.
class ScriptObject : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    using Handler = std::function<HRESULT(const std::vector<com::Variant>& args, VARIANT* result)>;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    void On(const std::u16string& name, Handler handler);
    void OnCall(Handler handler) { default_ = std::move(handler); }
    // A property that answers a copy of value.
    void Value(const std::u16string& name, const com::Variant& value);

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

protected:
    ScriptObject() = default;
    virtual ~ScriptObject() = default;
    template <class, class>
    friend class com::Object;

private:
    std::vector<std::pair<std::u16string, Handler>> handlers_;
    Handler default_;
};

// A script array of the values.
com::Ptr<ScriptObject> MakeArray(const std::vector<com::Variant>& values);
com::Ptr<ScriptObject> MakeStringArray(const std::vector<std::u16string>& values);

// The recording frame with what the search object asks of it: StartProcess, StopProcess,
// Advise (the cookie 7), UnAdvise and NetConnect.Key. Records in order, by name alone:
// "StartProcess", "StopProcess", "Advise", "UnAdvise" and what the callbacks made by Callback
// write.
class TestFrame {
public:
    TestFrame();
    IDispatch* Dispatch() const { return recording_.Dispatch(); }
    void SetKey(std::u16string key);
    // A script function that appends "<name>" or "<name>:<status>" to the log; then runs then.
    com::Ptr<ScriptObject> Callback(const std::string& name, std::function<void()> then = nullptr);

    std::vector<std::string> log;
    int starts = 0;
    int stops = 0;
    int depth = 0;  // StartProcess minus StopProcess; never below 0 in a sound run
    bool underflow = false;

private:
    vln::testing::RecordingFrame recording_;
    com::Ptr<vln::testing::CScriptObject> netConnect_;
};

// Reads an item's property by name (VT_EMPTY when it cannot be read).
com::Variant Prop(IDispatch* item, const char16_t* name);
// Count and items of a container.
LONG Count(core::CContainer* list);
com::DispPtr At(core::CContainer* list, LONG index);
// The names and values of an item in its property order, as "name=value" texts.
std::vector<std::string> Properties(IDispatch* item);
std::string Utf8(std::u16string_view s);

}  // namespace searchtest
