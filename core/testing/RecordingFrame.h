// The recording frame for tests of every module: a scripted object (ScriptObject.h) that answers
// what plug-ins and windows ask of the main program's frame, and logs every call in order:
//   Profile       the real settings store (core::CProfile) over the test's environment
//   CreateItem    a new item each call
//   Global, Home  one item each
//   MainWindow    a scripted object whose MessageBox logs its arguments and answers mainWindowAnswer
//   StartPlugin, StopPlugin, SetPosition, SetRealScale, SetActiveSpot   logged, answer nothing
// A test replaces or adds any member with SetMethod or SetProperty on frame or mainWindow.
#pragma once

#include <string>

#include "core/Profile.h"
#include "core/testing/ScriptObject.h"

namespace vln::testing {

struct RecordingFrame {
    CallLog log = std::make_shared<std::vector<std::string>>();
    com::Ptr<core::CProfile> profile;
    com::DispPtr global;
    com::DispPtr home;
    com::Ptr<CScriptObject> mainWindow;
    com::Ptr<CScriptObject> frame;
    int32_t mainWindowAnswer = 1;  // IDOK

    RecordingFrame();
    IDispatch* Dispatch() const { return frame->Dispatch(); }
    // The log lines that start with prefix ("Frame.StartPlugin" ...).
    std::vector<std::string> Calls(const std::string& prefix) const;
};

}  // namespace vln::testing
