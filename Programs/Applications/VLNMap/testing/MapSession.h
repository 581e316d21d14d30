// Test support of the map module (its tests and the benchmarks): calls by name, the sample map
// served by the stand-in map service, and a map object as the frame runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/RecordingDispatch.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Profile.h"
#include "platform/com/com.h"
#include "platform/testing/scratch_env.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnmap::testing {

// Calls a dispatch member by name; arguments in script order (a put sends its value as the
// named DISPID_PROPERTYPUT argument).
HRESULT CallByName(IDispatch* d, const char16_t* name, WORD flags, std::vector<com::Variant> args,
                   VARIANT* result = nullptr);

// An owner window that counts its invalidations.
class CountingWindow : public IViewWindow {
public:
    void InvalidateRect(const PixelRect*, bool) override { ++count; }
    int count = 0;
};

// Writes the generated sample map into the scratch folder "sample-map", starts the stand-in
// map service on it and points the map's settings (HKCU, value "Host") at it. False with the
// reason when a step fails.
bool ServeSampleMap(const vln::testing::ScratchUserEnv& env,
                    std::optional<standin::testing::StandinProcess>* standin, std::string* error);

// A map object made by FinalConstruct, connected to a frame (MakeFrame) whose Profile is profile,
// advised with that frame, told it is on-line or off-line, and started.
struct MapSession {
    com::Ptr<CMapObject> map;
    com::Ptr<CRecordingDispatch> frame;
    // The answer of the first step that failed (S_OK when all went well).
    HRESULT failed = S_OK;
    bool ok() const { return map != nullptr && SUCCEEDED(failed); }
};
MapSession StartMapSession(core::CProfile* profile, bool online);
// Quits and disconnects the map and lets both go.
void EndMapSession(MapSession& session);

}  // namespace vlnmap::testing
