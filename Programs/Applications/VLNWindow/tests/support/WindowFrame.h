// The frame as the window module's objects, windows and pages call it: the recording frame
// with its event sinks, the exec-plug-in lock counter, HelpURL and Magnify, CheckAddSpot (logged,
// answering checkAddSpot), QuitApplication and ChangeMenuSize (logged), and the scripted objects
// behind its Map (Refresh) and PluginManager (GetPluginList, GetPlugin) properties, over a list
// of plug-in records whose plug-ins answer GetURL with their page.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"

namespace vlnwindow_test {

// A 16 x 16 icon file with one opaque 24-bit image.
std::string IconFileBytes();

struct WindowFrame : vln::testing::RecordingFrame {
    // Map logs into mapLog when one is given, else into the frame's log.
    explicit WindowFrame(vln::testing::CallLog mapLog = nullptr);

    // A plug-in record (ID and Name id, FuncType, LargeIconPath, DispName, Important 0) and its
    // plug-in, whose GetURL answers url. With an iconFile the icon file is written there first
    // and is the record's LargeIconPath. An empty dispName is the id.
    void AddRecord(const std::u16string& id, int32_t funcType, const std::u16string& url = u"",
                   const std::string& iconFile = "", const std::u16string& dispName = u"");
    // Drops every sink, plug-in and record, the main window, Global and Home.
    void Shutdown();

    com::Ptr<vln::testing::CScriptObject> map;
    com::Ptr<vln::testing::CScriptObject> pluginManager;
    com::Ptr<core::CContainer> records;
    std::map<std::u16string, com::Ptr<vln::testing::CScriptObject>> plugins;  // not logged
    int32_t execLock = 0;
    bool checkAddSpot = true;
    bool noPluginList = false;  // GetPluginList fails
};

}  // namespace vlnwindow_test
