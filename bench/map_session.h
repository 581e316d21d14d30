// Benchmark support: the map object as the program runs it, against the stand-in map service
// serving generated data. One MapBenchEnv per process holds a scratch user environment, the
// GUI loop, the headless message boxes, the stand-in process and the registry value that points
// the map at it; map sessions are made and ended on it as often as a benchmark needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/MapSession.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "core/Profile.h"
#include "platform/com/com.h"
#include "platform/testing/scratch_env.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnbench {

// Calls a dispatch member by name; arguments in script order.
using vlnmap::testing::CallByName;

// A map object created, connected to a recording frame, advised, set on-line and started.
using vlnmap::testing::MapSession;

// One screen of a view drawn until the view tells OnEndScreen: the time from the first Draw to
// that event (every invalidation repaints, as a window does), and the time of the final Draw.
struct ScreenRun {
    bool ended = false;
    double toEndSeconds = 0;
    double finalDrawSeconds = 0;
    int paints = 0;     // draws before the final one
    size_t tiles = 0;   // pictures the screen asked for
    std::string why;    // when not ended
};

class MapBenchEnv {
public:
    // The process's environment, made on first use; Release ends it (the stand-in with it).
    static MapBenchEnv& Get();
    static void Release();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // A started map whose request thread has passed its start delay and handled what the
    // start queued (the logo table): what a frame has a moment after the program started.
    // A session that did not settle within the limit comes back empty.
    MapSession StartMap();
    static void EndMap(MapSession& session);
    // The disk cache folder the map object uses.
    static std::string CacheFolder(const MapSession& session);
    // Removes everything inside the cache folder; false (with the reason) when it could not.
    static bool EmptyFolder(const std::string& folder, std::string* error);

    // A path inside the scratch environment.
    std::string Path(const std::string& relative) const { return env_.Path(relative); }

private:
    MapBenchEnv();
    ~MapBenchEnv();

    vln::testing::ScratchUserEnv env_{"map-bench"};
    std::optional<standin::testing::StandinProcess> standin_;
    com::Ptr<core::CProfile> profile_;
    std::string error_;
    bool loop_ = false;
};

// The main of a map benchmark: runs the benchmarks the command line names, then ends the
// stand-in and removes the scratch environment.
int RunMapBenchmarks(int argc, char** argv);

// Creates a view of width x height at the default centre and ScaleID scale, draws it into image
// until OnEndScreen (at most limit), then draws it once more.
ScreenRun RunScreen(vlnmap::CMapObject* map, vlnmap::ImageDC* image, int32_t scale,
                    std::chrono::seconds limit);

}  // namespace vlnbench
