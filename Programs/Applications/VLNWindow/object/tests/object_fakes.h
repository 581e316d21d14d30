// Fakes around the window object: main, map and pane windows (its native interfaces) that log
// what they are asked to do into one shared log, and a map view whose GetMapRange writes its
// references. The frame is the module's test frame (tests/support/WindowFrame.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "Programs/Applications/VLNWindow/object/WindowObject.h"
#include "Programs/Applications/VLNWindow/tests/support/WindowFrame.h"
#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/testing/ScriptObject.h"

namespace winobj_test {

std::string Narrow(std::u16string_view s);
// "Name(arg,arg)" with strings as they are and numbers in decimal.
std::string Describe(const char16_t* name, const VARIANT* args, int count);

class FakeMapWindow : public vlnwindow::IShellMapWindow {
public:
    FakeMapWindow(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    HRESULT SetPosition(int32_t lon, int32_t lat) override;
    HRESULT SetRealScale(int32_t scale) override;
    void RepaintNow() override;
    HRESULT MoveMap(int32_t x, int32_t y) override;
    HRESULT SetObject(std::u16string_view id, IDispatch* layer) override;
    HRESULT ActivateObject(std::u16string_view id) override;
    HRESULT SetRouteDrawer(std::u16string_view id, IDispatch* layer) override;
    HRESULT ActivateRouteDrawer(std::u16string_view id) override;
    HRESULT GetViewPoint(int32_t lon, int32_t lat, int32_t* x, int32_t* y) override;
    void ClientToScreen(int32_t* x, int32_t* y) override;
    bool CopyToClipboard() override;
    com::DispPtr View() override { return view; }
    void ShowWindow() override;
    void HideWindow() override;
    void Focus() override;

    // GetViewPoint answers (lon + pointOffset, lat + pointOffset), or fails.
    int32_t pointOffset = 0;
    bool viewPointFails = false;
    bool copyAnswer = true;
    HRESULT layerAnswer = S_OK;
    com::DispPtr view;

private:
    void Log(const std::string& what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    std::vector<std::string>* log_;
};

class FakePane : public vlnwindow::IShellPane {
public:
    FakePane(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    HRESULT CallPage(const char16_t* name, const VARIANT* args, int count, VARIANT* result) override;
    void PageLoaded() override { log_->push_back(name_ + ".PageLoaded"); }
    void PageUnloading() override { log_->push_back(name_ + ".PageUnloading"); }
    HRESULT Navigate(std::u16string_view url) override {
        log_->push_back(name_ + ".Navigate(" + Narrow(url) + ")");
        return S_OK;
    }
    HRESULT NavigateIdle() override {
        log_->push_back(name_ + ".NavigateIdle");
        return S_OK;
    }
    HRESULT answer = S_OK;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// The main window: children that log into one shared log, and plain state.
class FakeMainWindow : public vlnwindow::IShellMainWindow {
public:
    explicit FakeMainWindow(const vlnwindow::MainWindowContext& context);
    bool CreateMainWindow() override;
    uint32_t Handle() const override { return handle; }
    void DestroyWindow() override { log->push_back("main.DestroyWindow"); }
    void DisconnectFrame() override;
    vlnwindow::IShellMapWindow* MapWindow() override { return map.get(); }
    vlnwindow::IShellMapWindow* SubMapWindow() override { return sub.get(); }
    vlnwindow::IShellPane* MenuPane() override { return menu.get(); }
    vlnwindow::IShellPane* PluginPane() override { return plugin.get(); }
    vlnwindow::IShellPane* StatusPane() override { return status.get(); }
    bool IsFunctionOpen() const override { return functionOpen; }
    std::u16string OpenFunctionName() const override { return functionName; }
    void OpenFunction(std::u16string_view name) override;
    void CloseFunction() override;
    void ShowControler(bool show) override;
    int32_t CurrentDisplayState() const override { return current; }
    int32_t PreviousDisplayState() const override { return previous; }
    void SetDisplayState(int32_t cmd) override;
    void SetMaximizedFlag(bool on) override { maximized = on; }
    void SetMinimizedFlag(bool on) override { minimized = on; }
    bool IsPlacementMaximized() const override { return current == vlnwindow::kShowMaximized; }
    void Activate(bool max) override { log->push_back(max ? "main.Activate(max)" : "main.Activate(normal)"); }
    std::u16string MenuSizeName() const override { return menuSize; }
    void SetMenuSize(bool normal) override { menuSize = normal ? u"Normal" : u"Minimize"; }
    void ShowNews() override { log->push_back("main.ShowNews"); }
    void CloseNews() override { log->push_back("main.CloseNews"); }
    uint32_t NewsHandle() const override { return newsHandle; }
    void ShowVersionDialog(uint32_t owner) override {
        log->push_back("main.ShowVersionDialog(" + std::to_string(owner) + ")");
    }
    void ShowLogoInfo(IDispatch* container) override;
    HRESULT ShowContextMenu(int32_t x, int32_t y, IDispatch* items, VARIANT* result) override;

    vlnwindow::MainWindowContext context;
    std::vector<std::string>* log = nullptr;
    std::unique_ptr<FakeMapWindow> map, sub;
    std::unique_ptr<FakePane> menu, plugin, status;
    uint32_t handle = 0;
    uint32_t newsHandle = 0;
    bool functionOpen = false;
    std::u16string functionName;
    int32_t current = 0, previous = 0;
    bool maximized = false, minimized = false;
    std::u16string menuSize = u"Normal";
    // The frame's exec-plugin lock count seen while the logo dialog runs.
    int32_t lockDuringLogo = -1;
    vlnwindow_test::WindowFrame* frame = nullptr;
};

// The log every fake (and the frame's Map and PluginManager) writes into, the main window the
// factory made last and the frame of the test.
const vln::testing::CallLog& SharedLog();
FakeMainWindow*& LastMainWindow();
vlnwindow_test::WindowFrame*& CurrentFrame();
// The DispName of the test's plug-in records.
inline constexpr char16_t kRecordName[] = u"検索 機能";
// A map view (not logged by itself): GetMapRange writes 1, 2, 3 ... into its references and
// logs "name.GetMapRange(args)" into the shared log, a reference as "ref"; it answers E_FAIL.
com::Ptr<vln::testing::CScriptObject> MakeView(const std::string& name);
// Makes the window object's factory make FakeMainWindow objects.
void InstallFakeFactory();

// The window object on the test frame with the fake main-window factory, as the object tests
// set it up and take it down (a base of their fixtures).
struct WindowObjectRig {
    // Clears the shared log and the last main window, installs the fake factory, makes the
    // frame (the current frame) and the window object; answers the object's FinalConstruct.
    HRESULT StartObject();
    // Disconnects and drops the object, then the frame; removes the UI backend and the factory.
    void StopObject();

    std::unique_ptr<vlnwindow_test::WindowFrame> frame_;
    com::Ptr<vlnwindow::CVLNWindowObject> object_;
};

}  // namespace winobj_test
