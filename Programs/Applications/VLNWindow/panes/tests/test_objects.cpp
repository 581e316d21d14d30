#include "Programs/Applications/VLNWindow/panes/tests/test_objects.h"

#include "platform/text/codepage.h"

namespace panes_test {

std::string Text(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_NULL:
            return "null";
        case VT_DISPATCH: {
            if (!v.pdispVal) return "null";
            com::DispPtr obj(v.pdispVal);
            com::Variant type;
            if (SUCCEEDED(obj.GetPropertyByName(u"Type", &type)) && type.vt == VT_BSTR)
                return "{Type:" + text::Utf16ToUtf8(com::ToStr(type)) + "}";
            return "[object]";
        }
        case VT_BOOL:
            return v.boolVal ? "true" : "false";
        default:
            return text::Utf16ToUtf8(com::ToStr(v));
    }
}

namespace {
std::string ArgsText(DISPPARAMS* p) {
    core::DispArgs args(p);
    std::string s;
    for (UINT i = 0; i < args.Count(); ++i) {
        if (i) s += ",";
        s += Text(*args.Raw(i));
    }
    return s;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

CTestFrame::CTestFrame()
    : global(core::NewItem()), map(core::NewItem()), news(core::NewItem()), productInfo(core::NewItem()),
      netConnect(core::NewItem()), home(core::NewItem()) {}

const core::DispatchEntry<CTestFrame>* CTestFrame::GetDispatchEntries() {
    using F = CTestFrame;
    constexpr int32_t M = core::kDispatchMethod, P = core::kDispatchProperty;
    static const core::DispatchEntry<F> rows[] = {
        {&F::Global, nullptr, P, u"Global"},
        {&F::Map, nullptr, P, u"Map"},
        {&F::News, nullptr, P, u"News"},
        {&F::ProductInfo, nullptr, P, u"ProductInfo"},
        {&F::NetConnect, nullptr, P, u"NetConnect"},
        {&F::Home, nullptr, P, u"Home"},
        {&F::ProductURL, nullptr, P, u"ProductURL"},
        {&F::CreateItem, nullptr, M, u"CreateItem"},
        {&F::DispNews, nullptr, M, u"DispNews"},
        {&F::ExecPlugin, nullptr, M, u"ExecPlugin"},
        {&F::MoveMap, nullptr, M, u"MoveMap"},
        {&F::SetActiveSpot, nullptr, M, u"SetActiveSpot"},
        {&F::SetRealScale, nullptr, M, u"SetRealScale"},
        {&F::StopPlugin, nullptr, M, u"StopPlugin"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

HRESULT CTestFrame::CreateItem(DISPPARAMS*, VARIANT* r) {
    com::DispPtr item = core::NewItem();
    return core::SetResultDispatch(r, item);
}

HRESULT CTestFrame::Log(const char* name, DISPPARAMS* p) {
    calls.push_back(std::string(name) + "(" + ArgsText(p) + ")");
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

const core::DispatchEntry<CTestWindow>* CTestWindow::GetDispatchEntries() {
    using W = CTestWindow;
    constexpr int32_t M = core::kDispatchMethod;
    static const core::DispatchEntry<W> rows[] = {
        {&W::CompleteOnLoad, nullptr, M, u"CompleteOnLoad"},
        {&W::CompleteOnUnload, nullptr, M, u"CompleteOnUnload"},
        {&W::CloseNews, nullptr, M, u"CloseNews"},
        {&W::DispVersionInfo, nullptr, M, u"DispVersionInfo"},
        {&W::ShowContextMenu, nullptr, M, u"ShowContextMenu"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

HRESULT CTestWindow::CompleteOnLoad(DISPPARAMS* p, VARIANT*) {
    const std::u16string name = core::DispArgs(p).Str(0);
    calls.push_back("CompleteOnLoad(" + text::Utf16ToUtf8(name) + ")");
    auto it = panes.find(name);
    if (it != panes.end()) it->second->PageLoaded();
    return S_OK;
}

HRESULT CTestWindow::CompleteOnUnload(DISPPARAMS* p, VARIANT*) {
    const std::u16string name = core::DispArgs(p).Str(0);
    calls.push_back("CompleteOnUnload(" + text::Utf16ToUtf8(name) + ")");
    auto it = panes.find(name);
    if (it != panes.end()) it->second->PageUnloading();
    return S_OK;
}

HRESULT CTestWindow::CloseNews(DISPPARAMS*, VARIANT*) {
    calls.push_back("CloseNews()");
    if (onCloseNews) onCloseNews();
    return S_OK;
}

HRESULT CTestWindow::DispVersionInfo(DISPPARAMS*, VARIANT*) {
    calls.push_back("DispVersionInfo()");
    return S_OK;
}

HRESULT CTestWindow::ShowContextMenu(DISPPARAMS* p, VARIANT* r) {
    core::DispArgs args(p);
    calls.push_back("ShowContextMenu");
    if (!contextMenu) return E_FAIL;
    return contextMenu(args.Long(0), args.Long(1), args.Obj(2), r);
}

// ---------------------------------------------------------------------------------------------

HRESULT CRecordingFunction::InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}
HRESULT CRecordingFunction::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}
HRESULT CRecordingFunction::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CRecordingFunction::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
HRESULT CRecordingFunction::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                                   UINT*) {
    if (id != DISPID_VALUE || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    calls.push_back(ArgsText(p));
    if (during) during();
    if (FAILED(answer)) return answer;
    if (result) {
        com::Variant v(static_cast<int32_t>(calls.size()));
        v.Detach(result);
    }
    return S_OK;
}

com::DispPtr MakeItem(std::initializer_list<std::pair<const char16_t*, com::Variant>> props) {
    com::DispPtr item = core::NewItem();
    for (const auto& [name, value] : props) core::PutItemProperty(item, name, &value);
    return item;
}

void Put(IDispatch* item, const char16_t* name, const com::Variant& value) {
    core::PutItemProperty(item, name, &value);
}

}  // namespace panes_test
