// Test objects for the panes: the recording frame with the items and names the window module's
// pages use, and a scripted Window object that routes CompleteOnLoad and CompleteOnUnload to
// the panes and shows the script popup menu.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Programs/Applications/VLNWindow/object/ShellPorts.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"

namespace panes_test {

// The value as text ("null", "empty", numbers, strings as they are, an item as "{Type:...}",
// else "[object]").
std::string Text(const VARIANT& v);

// The frame: Global, Home and CreateItem as the recording frame has them, Map, News,
// ProductInfo and NetConnect items, ProductURL, and DispNews, ExecPlugin and MoveMap logged
// beside its logged methods.
struct PaneFrame : vln::testing::RecordingFrame {
    PaneFrame();
    com::DispPtr map, news, productInfo, netConnect;
};

// The Window object, logging into its own log as "Window.Name(args)".
struct PaneWindow {
    PaneWindow();
    PaneWindow(const PaneWindow&) = delete;
    PaneWindow& operator=(const PaneWindow&) = delete;
    IDispatch* Dispatch() const { return object->Dispatch(); }

    vln::testing::CallLog log = std::make_shared<std::vector<std::string>>();
    com::Ptr<vln::testing::CScriptObject> object;
    std::map<std::u16string, vlnwindow::IShellPane*> panes;
    std::function<HRESULT(int32_t x, int32_t y, IDispatch* items, VARIANT* result)> contextMenu;
    std::function<void()> onCloseNews;
};

void Put(IDispatch* item, const char16_t* name, const com::Variant& value);

}  // namespace panes_test
