// Test pieces the window module's tests share on top of the recording frame and the scripted
// objects (core/testing): a callable script function that records its calls, and items and
// script-array-like items built from values.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vlnwindow_test {

// A function object as scripts hand them over: answers only a DISPID 0 method call. Each call
// is recorded as its arguments' text (vln::testing::Text) joined by ",", its first argument
// kept as an object; the call answers answer and, when that succeeds, the number of calls.
class CRecordingFunction : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

    IDispatch* Dispatch() { return static_cast<IDispatch*>(this); }

    std::vector<std::string> calls;
    com::DispPtr lastArgument;
    HRESULT answer = S_OK;
    // Runs inside each call (after it is recorded).
    std::function<void()> during;

protected:
    CRecordingFunction() = default;
    virtual ~CRecordingFunction() = default;
    template <class, class>
    friend class com::Object;
};

// An item with the given properties.
com::DispPtr MakeItem(std::initializer_list<std::pair<const char16_t*, com::Variant>> props);
// A script-array-like item: "length" and "0", "1", ... holding the elements.
com::DispPtr MakeArray(const std::vector<com::DispPtr>& elements);

}  // namespace vlnwindow_test
