// Test objects for the panes: a frame with the properties and methods the window module's
// pages use, a Window object that routes CompleteOnLoad and CompleteOnUnload to the panes and
// shows the script popup menu, and a function object that records its calls.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "core/Dispatch.h"
#include "core/Item.h"

namespace panes_test {

// The value as text ("null", "empty", numbers, strings as they are, "[object]").
std::string Text(const VARIANT& v);

class CTestFrame : public core::IDispatchNoTIImpl<CTestFrame> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CTestFrame>* GetDispatchEntries();

    HRESULT Global(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, global); }
    HRESULT Map(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, map); }
    HRESULT News(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, news); }
    HRESULT ProductInfo(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, productInfo); }
    HRESULT NetConnect(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, netConnect); }
    HRESULT Home(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, home); }
    HRESULT ProductURL(DISPPARAMS*, VARIANT* r) { return core::SetResultStr(r, u"http://product.invalid/"); }
    HRESULT CreateItem(DISPPARAMS*, VARIANT* r);
    HRESULT DispNews(DISPPARAMS* p, VARIANT*) { return Log("DispNews", p); }
    HRESULT ExecPlugin(DISPPARAMS* p, VARIANT*) { return Log("ExecPlugin", p); }
    HRESULT MoveMap(DISPPARAMS* p, VARIANT*) { return Log("MoveMap", p); }
    HRESULT SetActiveSpot(DISPPARAMS* p, VARIANT*) { return Log("SetActiveSpot", p); }
    HRESULT SetRealScale(DISPPARAMS* p, VARIANT*) { return Log("SetRealScale", p); }
    HRESULT StopPlugin(DISPPARAMS* p, VARIANT*) { return Log("StopPlugin", p); }

    com::DispPtr global, map, news, productInfo, netConnect, home;
    // Each call as "Name(arg,arg,...)"; an item argument shows its Type property.
    std::vector<std::string> calls;

protected:
    CTestFrame();
    virtual ~CTestFrame() = default;
    template <class, class>
    friend class com::Object;

private:
    HRESULT Log(const char* name, DISPPARAMS* p);
};

class CTestWindow : public core::IDispatchNoTIImpl<CTestWindow> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CTestWindow>* GetDispatchEntries();

    HRESULT CompleteOnLoad(DISPPARAMS* p, VARIANT*);
    HRESULT CompleteOnUnload(DISPPARAMS* p, VARIANT*);
    HRESULT CloseNews(DISPPARAMS*, VARIANT*);
    HRESULT DispVersionInfo(DISPPARAMS*, VARIANT*);
    HRESULT ShowContextMenu(DISPPARAMS* p, VARIANT* r);

    std::map<std::u16string, vlnwindow::IShellPane*> panes;
    std::function<HRESULT(int32_t x, int32_t y, IDispatch* items, VARIANT* result)> contextMenu;
    std::function<void()> onCloseNews;
    std::vector<std::string> calls;

protected:
    CTestWindow() = default;
    virtual ~CTestWindow() = default;
    template <class, class>
    friend class com::Object;
};

// A callable object: records each DISPID 0 call with its arguments as text, answers answer.
class CRecordingFunction : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

    std::vector<std::string> calls;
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
void Put(IDispatch* item, const char16_t* name, const com::Variant& value);

}  // namespace panes_test
