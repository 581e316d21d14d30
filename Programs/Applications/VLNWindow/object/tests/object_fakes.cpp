#include "Programs/Applications/VLNWindow/object/tests/object_fakes.h"

#include "core/Item.h"
#include "platform/ui/backend.h"

namespace winobj_test {

std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Takes args in reading order, first argument first. A type other than string or VT_I4 is written
// as its number, so an empty variant shows as "vt0" and a wrong type is visible in the log
// comparison.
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

// The fakes keep a raw pointer to this vector, so it lives as long as the process and is emptied
// between tests, never replaced.
const vln::testing::CallLog& SharedLog() {
    static const vln::testing::CallLog log = std::make_shared<std::vector<std::string>>();
    return log;
}
// Does not own the window: the pointer is good while the window object holds the main window that
// the factory gave it.
FakeMainWindow*& LastMainWindow() {
    static FakeMainWindow* last = nullptr;
    return last;
}
vlnwindow_test::WindowFrame*& CurrentFrame() {
    static vlnwindow_test::WindowFrame* frame = nullptr;
    return frame;
}

void InstallFakeFactory() {
    vlnwindow::SetMainWindowFactory([](const vlnwindow::MainWindowContext& context) {
        auto main = std::make_unique<FakeMainWindow>(context);
        LastMainWindow() = main.get();
        return std::unique_ptr<vlnwindow::IShellMainWindow>(std::move(main));
    });
}

HRESULT WindowObjectRig::StartObject() {
    SharedLog()->clear();
    LastMainWindow() = nullptr;
    InstallFakeFactory();
    // The frame has to be current before Create runs, because the FakeMainWindow constructor
    // copies CurrentFrame() into its own field.
    frame_ = std::make_unique<vlnwindow_test::WindowFrame>(SharedLog());
    CurrentFrame() = frame_.get();
    object_ = com::Make<vlnwindow::CVLNWindowObject>();
    return object_ ? object_->FinalConstruct() : E_OUTOFMEMORY;
}

void WindowObjectRig::StopObject() {
    // Disconnecting comes while the frame still exists, since the object has to take its sink back
    // from it. The null checks let this run after a StartObject that failed or was never reached.
    if (object_) object_->DisconnectWindow();
    object_.Reset();
    if (frame_) frame_->Shutdown();
    frame_.reset();
    CurrentFrame() = nullptr;
    ui::SetBackend(nullptr);
    vlnwindow::SetMainWindowFactory({});
}

// ---------------------------------------------------------------------------------------------
com::Ptr<vln::testing::CScriptObject> MakeView(const std::string& name) {
    com::Ptr<vln::testing::CScriptObject> view = vln::testing::MakeObject(name, nullptr);
    view->SetMethod(u"GetMapRange", [name](const std::vector<com::Variant>& args, VARIANT*) {
        std::string line;
        for (size_t i = 0; i < args.size(); ++i) {
            const VARIANT& v = args[i];
            if (i) line += ",";
            // A reference receives its position counted from 1, so four leading references get 1,
            // 2, 3 and 4, and a test can tell whether the arguments arrived in order and without
            // the window id.
            if (v.vt == (VT_BYREF | VT_I4)) {
                *v.plVal = static_cast<LONG>(i + 1);
                line += "ref";
            } else {
                line += std::to_string(com::ToI4(v));
            }
        }
        SharedLog()->push_back(name + ".GetMapRange(" + line + ")");
        return E_FAIL;  // the window object answers S_OK whatever the view answered
    });
    return view;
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
// Different offsets for x and y show a swapped pair: (11,12) becomes (1011,2012).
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
    // The value 77 is written only if the caller asked for a result and the answer is a success,
    // so a failing page leaves the result untouched.
    if (result && SUCCEEDED(answer)) core::SetResultI4(result, 77);
    return answer;
}

// ---------------------------------------------------------------------------------------------
FakeMainWindow::FakeMainWindow(const vlnwindow::MainWindowContext& c) : context(c), log(SharedLog().get()) {
    // Taken once, at construction; a frame made current later is not noticed.
    frame = CurrentFrame();
}

// The children are made here and not in the constructor, so until this call the map and pane
// getters answer null.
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
    // Drops the frame and external item held in the context, which lets a test check that the
    // disconnection got here.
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
    // Setting the same state twice keeps the older one in previous; otherwise the way back from
    // minimised to maximised would be lost.
    if (cmd != current) {
        previous = current;
        current = cmd;
    }
}

void FakeMainWindow::ShowLogoInfo(IDispatch*) {
    log->push_back("main.ShowLogoInfo");
    // Samples the lock while the logo dialog would be open; the count is back to its old value by
    // the time the test can look.
    if (frame) lockDuringLogo = frame->execLock;
}

HRESULT FakeMainWindow::ShowContextMenu(int32_t x, int32_t y, IDispatch*, VARIANT*) {
    log->push_back("main.ShowContextMenu(" + std::to_string(x) + "," + std::to_string(y) + ")");
    return S_OK;
}

}  // namespace winobj_test
