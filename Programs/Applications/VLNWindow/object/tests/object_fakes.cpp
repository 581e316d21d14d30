#include "Programs/Applications/VLNWindow/object/tests/object_fakes.h"

#include <fstream>

#include "core/Item.h"

namespace winobj_test {

std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string Describe(const char16_t* name, const VARIANT* args, int count) {
    std::string out = Narrow(name) + "(";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        const VARIANT& v = args[i];
        if (v.vt == VT_BSTR) {
            out += "'" + Narrow(com::ToStr(v)) + "'";
        } else if (v.vt == VT_I4) {
            out += std::to_string(v.lVal);
        } else {
            out += "vt" + std::to_string(v.vt);
        }
    }
    return out + ")";
}

// A 16 x 16 icon with one 24-bit image, every pixel opaque.
std::string MakeIcon() {
    std::string f;
    auto u16 = [&f](uint16_t v) { f.push_back(char(v & 0xFF)); f.push_back(char(v >> 8)); };
    auto u32 = [&f](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xFF)); };
    const uint32_t imageSize = 40 + 16 * 16 * 3 + 16 * 4;
    u16(0); u16(1); u16(1);
    f.push_back(16); f.push_back(16); f.push_back(0); f.push_back(0);
    u16(1); u16(24); u32(imageSize); u32(22);
    u32(40); u32(16); u32(32); u16(1); u16(24); u32(0); u32(0); u32(0); u32(0); u32(0); u32(0);
    for (int i = 0; i < 16 * 16; ++i) { f.push_back(char(0x20)); f.push_back(char(0x80)); f.push_back(char(0xC0)); }
    f.append(16 * 4, '\0');
    return f;
}

void AddIconRecord(CTestFrame* frame, const std::u16string& id, int32_t funcType,
                   const std::u16string& url, const std::string& iconFile) {
    std::ofstream(iconFile, std::ios::binary) << MakeIcon();
    frame->AddRecord(id, funcType, url, std::u16string(iconFile.begin(), iconFile.end()));
}

std::vector<std::string>& SharedLog() {
    static std::vector<std::string> log;
    return log;
}
FakeMainWindow*& LastMainWindow() {
    static FakeMainWindow* last = nullptr;
    return last;
}
CTestFrame*& CurrentFrame() {
    static CTestFrame* frame = nullptr;
    return frame;
}

void InstallFakeFactory() {
    vlnwindow::SetMainWindowFactory([](const vlnwindow::MainWindowContext& context) {
        auto main = std::make_unique<FakeMainWindow>(context);
        LastMainWindow() = main.get();
        return std::unique_ptr<vlnwindow::IShellMainWindow>(std::move(main));
    });
}

// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CTestPlugin>* CTestPlugin::GetDispatchEntries() {
    static const core::DispatchEntry<CTestPlugin> rows[] = {
        {&CTestPlugin::GetURL, nullptr, core::kDispatchMethod, u"GetURL"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

HRESULT CTestPlugin::GetURL(DISPPARAMS*, VARIANT* r) {
    if (FAILED(urlAnswer)) return urlAnswer;
    return core::SetResultStr(r, url);
}

// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CTestView>* CTestView::GetDispatchEntries() {
    static const core::DispatchEntry<CTestView> rows[] = {
        {&CTestView::GetMapRange, nullptr, core::kDispatchMethod, u"GetMapRange"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

HRESULT CTestView::GetMapRange(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    std::string args;
    for (UINT i = 0; i < a.Count(); ++i) {
        VARIANT* v = a.RawMutable(i);
        if (i) args += ",";
        if (v->vt == (VT_BYREF | VT_I4)) {
            *v->plVal = static_cast<LONG>(i + 1);
            args += "ref";
        } else {
            args += std::to_string(com::ToI4(*v));
        }
    }
    SharedLog().push_back(name + ".GetMapRange(" + args + ")");
    return E_FAIL;  // the window object answers S_OK whatever the view answered
}

// ---------------------------------------------------------------------------------------------
const core::DispatchEntry<CTestFrame>* CTestFrame::GetDispatchEntries() {
    using F = CTestFrame;
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    static const core::DispatchEntry<F> rows[] = {
        {&F::Advise, nullptr, M, u"Advise"},
        {&F::UnAdvise, nullptr, M, u"UnAdvise"},
        {&F::LockExecPlugin, nullptr, M, u"LockExecPlugin"},
        {&F::UnlockExecPlugin, nullptr, M, u"UnlockExecPlugin"},
        {&F::GetMap, nullptr, P, u"Map"},
        {&F::GetPluginManager, nullptr, P, u"PluginManager"},
        {&F::GetGlobal, nullptr, P, u"Global"},
        {&F::GetMainWindow, nullptr, P, u"MainWindow"},
        {&F::CheckAddSpot, nullptr, M, u"CheckAddSpot"},
        {&F::Refresh, nullptr, M, u"Refresh"},
        {&F::GetPluginList, nullptr, M, u"GetPluginList"},
        {&F::GetPlugin, nullptr, M, u"GetPlugin"},
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return rows;
}

CTestFrame::CTestFrame() {
    global = core::NewItem();
    listObject = core::NewContainer();
    pluginList = com::DispPtr(listObject->Dispatch());
}

HRESULT CTestFrame::Advise(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!a.Has(2)) return DISP_E_BADPARAMCOUNT;
    const VARIANT* ref = a.Raw(1);
    if (ref->vt != (VT_BYREF | VT_UI4) || !ref->pulVal) return E_INVALIDARG;
    log.push_back("Advise(vt" + std::to_string(a.Raw(0)->vt) + ")");
    com::DispPtr sink = a.Obj(0);
    if (!sink) return E_INVALIDARG;
    const uint32_t cookie = ++nextCookie + 40;
    sinks.emplace(cookie, std::move(sink));
    *ref->pulVal = cookie;
    return S_OK;
}

HRESULT CTestFrame::UnAdvise(DISPPARAMS* p, VARIANT*) {
    core::DispArgs a(p);
    if (!a.Has(1)) return DISP_E_BADPARAMCOUNT;
    log.push_back("UnAdvise(vt" + std::to_string(a.Raw(0)->vt) + "," + std::to_string(a.ULong(0)) + ")");
    auto it = sinks.find(a.ULong(0));
    if (it == sinks.end()) return E_FAIL;
    com::DispPtr sink = std::move(it->second);
    sinks.erase(it);
    return S_OK;
}

HRESULT CTestFrame::LockExecPlugin(DISPPARAMS*, VARIANT* r) {
    ++execLock;
    if (r) core::SetResultI4(r, execLock);
    return S_OK;
}

HRESULT CTestFrame::UnlockExecPlugin(DISPPARAMS*, VARIANT* r) {
    --execLock;
    if (r) core::SetResultI4(r, execLock);
    return S_OK;
}

HRESULT CTestFrame::GetMap(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, Dispatch()); }
HRESULT CTestFrame::GetPluginManager(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, Dispatch());
}
HRESULT CTestFrame::GetGlobal(DISPPARAMS*, VARIANT* r) { return core::SetResultDispatch(r, global.Get()); }
HRESULT CTestFrame::GetMainWindow(DISPPARAMS*, VARIANT* r) {
    return core::SetResultDispatch(r, mainWindow.Get());
}

HRESULT CTestFrame::CheckAddSpot(DISPPARAMS* p, VARIANT* r) {
    log.push_back("CheckAddSpot('" + Narrow(core::DispArgs(p).Str(0)) + "')");
    return core::SetResultI2(r, checkAddSpot ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CTestFrame::Refresh(DISPPARAMS*, VARIANT*) {
    ++refreshCount;
    SharedLog().push_back("Map.Refresh");
    return S_OK;
}

HRESULT CTestFrame::GetPluginList(DISPPARAMS*, VARIANT* r) {
    if (noPluginList) return E_FAIL;
    return core::SetResultDispatch(r, pluginList.Get());
}

HRESULT CTestFrame::GetPlugin(DISPPARAMS* p, VARIANT* r) {
    const std::u16string name = core::DispArgs(p).Str(0);
    log.push_back("GetPlugin('" + Narrow(name) + "')");
    auto it = plugins.find(name);
    if (it == plugins.end()) return E_FAIL;
    return core::SetResultDispatch(r, it->second.Get());
}

void CTestFrame::AddRecord(const std::u16string& id, int32_t funcType, const std::u16string& url,
                           const std::u16string& icon) {
    com::DispPtr record = core::NewItem();
    com::Variant idValue{std::u16string_view(id)};
    com::Variant type(funcType);
    com::Variant iconValue{std::u16string_view(icon)};
    com::Variant dispName{std::u16string_view(u"検索 機能")};
    com::Variant important(int16_t{0});
    core::PutItemProperty(record.Get(), u"ID", &idValue);
    core::PutItemProperty(record.Get(), u"FuncType", &type);
    core::PutItemProperty(record.Get(), u"LargeIconPath", &iconValue);
    core::PutItemProperty(record.Get(), u"DispName", &dispName);
    core::PutItemProperty(record.Get(), u"Important", &important);
    listObject->Add(record.Get());
    com::Ptr<CTestPlugin> plugin = com::Make<CTestPlugin>();
    plugin->url = url;
    plugins[id] = com::DispPtr(plugin->Dispatch());
}

void CTestFrame::Shutdown() {
    sinks.clear();
    mainWindow.Reset();
    plugins.clear();
    pluginList.Reset();
    listObject.Reset();
    global.Reset();
}

HRESULT CTestFrame::Fire(const char16_t* name, std::vector<com::Variant> args) {
    // rgvarg holds the last argument first.
    std::vector<com::Variant> reversed(args.rbegin(), args.rend());
    HRESULT last = S_OK;
    std::map<uint32_t, com::DispPtr> copy = sinks;
    for (auto& [cookie, sink] : copy) {
        last = sink.InvokeN(name, reversed.data(), static_cast<int>(reversed.size()));
    }
    return last;
}

// ---------------------------------------------------------------------------------------------
HRESULT FakeMapWindow::SetPosition(int32_t lon, int32_t lat) {
    Log("SetPosition(" + std::to_string(lon) + "," + std::to_string(lat) + ")");
    return S_OK;
}
HRESULT FakeMapWindow::SetRealScale(int32_t scale) {
    Log("SetRealScale(" + std::to_string(scale) + ")");
    return S_OK;
}
void FakeMapWindow::RepaintNow() { Log("RepaintNow"); }
HRESULT FakeMapWindow::MoveMap(int32_t x, int32_t y) {
    Log("MoveMap(" + std::to_string(x) + "," + std::to_string(y) + ")");
    return S_OK;
}
HRESULT FakeMapWindow::SetObject(std::u16string_view id, IDispatch* layer) {
    Log("SetObject(" + Narrow(id) + (layer ? ",layer)" : ",null)"));
    return layerAnswer;
}
HRESULT FakeMapWindow::ActivateObject(std::u16string_view id) {
    Log("ActivateObject(" + Narrow(id) + ")");
    return layerAnswer;
}
HRESULT FakeMapWindow::SetRouteDrawer(std::u16string_view id, IDispatch* layer) {
    Log("SetRouteDrawer(" + Narrow(id) + (layer ? ",layer)" : ",null)"));
    return layerAnswer;
}
HRESULT FakeMapWindow::ActivateRouteDrawer(std::u16string_view id) {
    Log("ActivateRouteDrawer(" + Narrow(id) + ")");
    return layerAnswer;
}
HRESULT FakeMapWindow::GetViewPoint(int32_t lon, int32_t lat, int32_t* x, int32_t* y) {
    if (viewPointFails) return E_FAIL;
    *x = lon + pointOffset;
    *y = lat + pointOffset;
    return S_OK;
}
void FakeMapWindow::ClientToScreen(int32_t* x, int32_t* y) {
    *x += 1000;
    *y += 2000;
}
bool FakeMapWindow::CopyToClipboard() {
    Log("CopyToClipboard");
    return copyAnswer;
}
void FakeMapWindow::ShowWindow() { Log("Show"); }
void FakeMapWindow::HideWindow() { Log("Hide"); }
void FakeMapWindow::Focus() { Log("Focus"); }

HRESULT FakePane::CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) {
    log_->push_back(name_ + "." + Describe(name, args, count));
    if (result && SUCCEEDED(answer)) core::SetResultI4(result, 77);
    return answer;
}

// ---------------------------------------------------------------------------------------------
FakeMainWindow::FakeMainWindow(const vlnwindow::MainWindowContext& c) : context(c), log(&SharedLog()) {
    frame = CurrentFrame();
}

bool FakeMainWindow::CreateMainWindow() {
    log->push_back("main.CreateMainWindow");
    map = std::make_unique<FakeMapWindow>("map", log);
    sub = std::make_unique<FakeMapWindow>("sub", log);
    menu = std::make_unique<FakePane>("menu", log);
    plugin = std::make_unique<FakePane>("plugin", log);
    status = std::make_unique<FakePane>("status", log);
    return true;
}

void FakeMainWindow::DisconnectFrame() {
    log->push_back("main.DisconnectFrame");
    context = {};
}

void FakeMainWindow::OpenFunction(std::u16string_view name) {
    log->push_back("main.OpenFunction(" + Narrow(name) + ")");
    functionOpen = true;
    functionName = std::u16string(name);
}

void FakeMainWindow::CloseFunction() {
    log->push_back("main.CloseFunction");
    functionOpen = false;
    functionName.clear();
}

void FakeMainWindow::ShowControler(bool show) {
    log->push_back(show ? "main.ShowControler" : "main.HideControler");
}

void FakeMainWindow::SetDisplayState(int32_t cmd) {
    if (cmd != current) {
        previous = current;
        current = cmd;
    }
}

void FakeMainWindow::ShowLogoInfo(IDispatch*) {
    log->push_back("main.ShowLogoInfo");
    if (frame) lockDuringLogo = frame->execLock;
}

HRESULT FakeMainWindow::ShowContextMenu(int32_t x, int32_t y, IDispatch*, VARIANT*) {
    log->push_back("main.ShowContextMenu(" + std::to_string(x) + "," + std::to_string(y) + ")");
    return S_OK;
}

}  // namespace winobj_test
