// A frame object for the window module's tests: the real settings store as Profile, items
// from CreateItem, Global and Home items, a MainWindow whose MessageBox answers a set button,
// and a log of the plug-in and position calls it received.
#pragma once

#include <string>
#include <vector>

#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/Profile.h"

namespace vlnwindow_test {

class CFakeFrame : public core::IDispatchNoTIImpl<CFakeFrame> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CFakeFrame>* GetDispatchEntries();

    HRESULT Profile(DISPPARAMS*, VARIANT* result);
    HRESULT CreateItem(DISPPARAMS*, VARIANT* result);
    HRESULT Global(DISPPARAMS*, VARIANT* result);
    HRESULT Home(DISPPARAMS*, VARIANT* result);
    HRESULT MainWindow(DISPPARAMS*, VARIANT* result);
    HRESULT StartPlugin(DISPPARAMS* p, VARIANT*);
    HRESULT StopPlugin(DISPPARAMS* p, VARIANT*);
    HRESULT SetPosition(DISPPARAMS* p, VARIANT*);
    HRESULT SetRealScale(DISPPARAMS* p, VARIANT*);
    HRESULT SetActiveSpot(DISPPARAMS* p, VARIANT*);

    com::Ptr<core::CProfile> profile;
    com::DispPtr global;
    com::DispPtr home;
    com::DispPtr mainWindow;  // null: the frame has no MainWindow
    // Each call as "Name(arg,arg,...)" with the arguments as text.
    std::vector<std::string> calls;
    HRESULT pluginAnswer = S_OK;

protected:
    CFakeFrame();
    virtual ~CFakeFrame() = default;
    template <class, class>
    friend class com::Object;

private:
    void Log(const char* name, DISPPARAMS* p);
};

// The main window object's MessageBox: remembers its arguments and answers a button.
class CFakeMainWindow : public core::IDispatchNoTIImpl<CFakeMainWindow> {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
    }
    static const core::DispatchEntry<CFakeMainWindow>* GetDispatchEntries();
    HRESULT MessageBox(DISPPARAMS* p, VARIANT* result);

    std::u16string text, caption;
    int32_t style = 0;
    int32_t answer = 1;

protected:
    CFakeMainWindow() = default;
    virtual ~CFakeMainWindow() = default;
    template <class, class>
    friend class com::Object;
};

// A callable script object: records each DISPID 0 call and its first argument.
class CFakeFunction : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

    int calls = 0;
    com::DispPtr lastArgument;

protected:
    CFakeFunction() = default;
    virtual ~CFakeFunction() = default;
    template <class, class>
    friend class com::Object;
};

// An item with the given text properties.
com::DispPtr MakeItem(std::initializer_list<std::pair<const char16_t*, com::Variant>> props);
// A script-array-like item: "length" and "0", "1", ... holding the elements.
com::DispPtr MakeArray(const std::vector<com::DispPtr>& elements);

}  // namespace vlnwindow_test
