// The recording frame for tests of every module: a scripted object (ScriptObject.h) that answers
// what plug-ins and windows ask of the main program's frame, and logs every call in order:
//   Profile       the real settings store (core::CProfile) over the test's environment
//   CreateItem    a new item each call
//   Global, Home  one item each
//   MainWindow    a scripted object whose MessageBox logs its arguments and answers mainWindowAnswer
//   StartPlugin, StopPlugin, SetPosition, SetRealScale, SetActiveSpot   logged, answer nothing
// A test replaces or adds any member with SetMethod or SetProperty on frame or mainWindow.
// AcceptSinks adds the frame's event connection: Advise and UnAdvise, and Fire.
#pragma once

#include <map>
#include <string>
#include <vector>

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
    // Whether the log holds exactly this line.
    bool Called(const std::string& line) const;

    // Makes the frame answer Advise(sink, &cookie) and UnAdvise(cookie) as the main program's
    // frame does: Advise needs a sink object and a VT_UI4 reference, which it writes the new
    // cookie into (E_INVALIDARG otherwise); UnAdvise of a cookie it does not hold fails.
    void AcceptSinks();
    // Calls the event by name on every sink (a copy of the list: a sink may un-advise meanwhile)
    // with the arguments in order; answers what the last sink answered.
    HRESULT Fire(const char16_t* name, std::vector<com::Variant> args);
    std::map<uint32_t, com::DispPtr> sinks;
    uint32_t nextCookie = 41;
    // The type of the first argument of each Advise and UnAdvise, in order.
    std::vector<VARTYPE> sinkArgTypes;
};

}  // namespace vln::testing
