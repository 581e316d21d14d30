/*
 * Answers the window module's calls with objects whose state a test can set beforehand and read
 * afterwards. Calls by name reach the frame and the main window through static tables that pair a
 * name with a member function. The frame's property getters hand out the objects it holds, while
 * its plug-in and position methods go through Log into one list, so the order across them can be
 * checked. The callable object has no names and reacts to DISPID 0 alone. Two helpers build the
 * items that tests pass in as arguments or settings.
 */
#include "Programs/Applications/VLNWindow/tests/fake_frame.h"

#include "platform/text/codepage.h"

namespace vlnwindow_test {

using core::DispatchEntry;

// The table carries no count, so the kDispatchEnd row has to stay last and a new method needs its
// row before it. It is static because the caller gets a pointer into it.
const DispatchEntry<CFakeFrame>* CFakeFrame::GetDispatchEntries() {
    static const DispatchEntry<CFakeFrame> rows[] = {
        {&CFakeFrame::Profile, nullptr, core::kDispatchProperty, u"Profile"},
        {&CFakeFrame::CreateItem, nullptr, core::kDispatchMethod, u"CreateItem"},
        {&CFakeFrame::Global, nullptr, core::kDispatchProperty, u"Global"},
        {&CFakeFrame::Home, nullptr, core::kDispatchProperty, u"Home"},
        {&CFakeFrame::MainWindow, nullptr, core::kDispatchProperty, u"MainWindow"},
        {&CFakeFrame::StartPlugin, nullptr, core::kDispatchMethod, u"StartPlugin"},
        {&CFakeFrame::StopPlugin, nullptr, core::kDispatchMethod, u"StopPlugin"},
        {&CFakeFrame::SetPosition, nullptr, core::kDispatchMethod, u"SetPosition"},
        {&CFakeFrame::SetRealScale, nullptr, core::kDispatchMethod, u"SetRealScale"},
        {&CFakeFrame::SetActiveSpot, nullptr, core::kDispatchMethod, u"SetActiveSpot"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// mainWindow is left null on purpose of the table's contract: MainWindow then answers E_FAIL until
// a test assigns an object.
CFakeFrame::CFakeFrame()
    : profile(com::Make<core::CProfile>()), global(core::NewItem()), home(core::NewItem()) {}

// Turns the arguments into UTF-8 text joined by commas, so a call with Route and 2 is kept as
// "StartPlugin(Route,2)" and one without arguments ends in "()". Commas inside an argument are not
// escaped.
void CFakeFrame::Log(const char* name, DISPPARAMS* p) {
    core::DispArgs args(p);
    std::string entry = std::string(name) + "(";
    for (UINT i = 0; i < args.Count(); ++i) {
        if (i) entry += ",";
        entry += text::Utf16ToUtf8(args.Str(i));
    }
    calls.push_back(entry + ")");
}

HRESULT CFakeFrame::Profile(DISPPARAMS*, VARIANT* result) {
    return core::SetResultDispatch(result, profile ? profile->Dispatch() : nullptr);
}
// Makes a new item on each call, unlike Global and Home, which hand out the same object every time
// so that values put there can be found again.
HRESULT CFakeFrame::CreateItem(DISPPARAMS*, VARIANT* result) {
    com::DispPtr item = core::NewItem();
    return core::SetResultDispatch(result, item.Get());
}
HRESULT CFakeFrame::Global(DISPPARAMS*, VARIANT* result) { return core::SetResultDispatch(result, global.Get()); }
HRESULT CFakeFrame::Home(DISPPARAMS*, VARIANT* result) { return core::SetResultDispatch(result, home.Get()); }
HRESULT CFakeFrame::MainWindow(DISPPARAMS*, VARIANT* result) {
    if (!mainWindow) return E_FAIL;
    return core::SetResultDispatch(result, mainWindow.Get());
}
// The call is logged before the answer is given, so it shows up even when a test makes
// pluginAnswer a failure. StopPlugin shares that answer.
HRESULT CFakeFrame::StartPlugin(DISPPARAMS* p, VARIANT*) {
    Log("StartPlugin", p);
    return pluginAnswer;
}
HRESULT CFakeFrame::StopPlugin(DISPPARAMS* p, VARIANT*) {
    Log("StopPlugin", p);
    return pluginAnswer;
}
HRESULT CFakeFrame::SetPosition(DISPPARAMS* p, VARIANT*) {
    Log("SetPosition", p);
    return S_OK;
}
HRESULT CFakeFrame::SetRealScale(DISPPARAMS* p, VARIANT*) {
    Log("SetRealScale", p);
    return S_OK;
}
HRESULT CFakeFrame::SetActiveSpot(DISPPARAMS* p, VARIANT*) {
    Log("SetActiveSpot", p);
    return S_OK;
}

const DispatchEntry<CFakeMainWindow>* CFakeMainWindow::GetDispatchEntries() {
    static const DispatchEntry<CFakeMainWindow> rows[] = {
        {&CFakeMainWindow::MessageBox, nullptr, core::kDispatchMethod, u"MessageBox"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

// Expects text, caption and style in this order. With too few arguments it returns before storing,
// so the values of the previous call stay.
HRESULT CFakeMainWindow::MessageBox(DISPPARAMS* p, VARIANT* result) {
    core::DispArgs args(p);
    if (!args.Has(3)) return DISP_E_BADPARAMCOUNT;
    text = args.Str(0);
    caption = args.Str(1);
    style = args.Long(2);
    return core::SetResultI4(result, answer);
}

// Both ids give the same IDispatch pointer, which keeps the object's COM identity: asking for
// IUnknown twice must yield equal pointers.
HRESULT CFakeFunction::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}
// A count of zero announces that there is no type information, in line with GetTypeInfo's
// E_NOTIMPL.
HRESULT CFakeFunction::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}
HRESULT CFakeFunction::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CFakeFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
// DISPID 0 is the default member, which is how a function object is called. The flags are a bit
// set, so a call that also carries DISPATCH_PROPERTYGET passes. Refused calls are not counted.
HRESULT CFakeFunction::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    if (id != 0 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    ++calls;
    core::DispArgs args(p);
    lastArgument = args.Obj(0);
    return S_OK;
}

com::DispPtr MakeItem(std::initializer_list<std::pair<const char16_t*, com::Variant>> props) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : props) core::PutItemProperty(item, name, &value);
    return item;
}

// Two elements give "length" = 2 and the properties "0" and "1"; an empty list gives only "length"
// = 0.
com::DispPtr MakeArray(const std::vector<com::DispPtr>& elements) {
    com::DispPtr array = core::NewItem();
    com::Variant length(static_cast<int32_t>(elements.size()));
    core::PutItemProperty(array, u"length", &length);
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::u16string name = text::Utf8ToUtf16(std::to_string(i));
        com::Variant v(elements[i].Get());
        core::PutItemProperty(array, name.c_str(), &v);
    }
    return array;
}

}  // namespace vlnwindow_test
