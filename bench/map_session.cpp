/*
 * Lets a benchmark time the map object from inside one process. The environment is built once, on
 * first request, and each benchmark then starts a session on it, draws and ends the session. Both
 * waits here, for a started map to go quiet and for a screen to finish, keep the GUI loop turning
 * on the calling thread, because results, timers and events arrive through it. Failures come back
 * as a reason text or an unset flag, which the benchmark must look at before it uses any figure.
 */
#include "bench/map_session.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"
#include "Programs/Applications/VLNMap/view/MapView.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace vlnbench {

namespace {

// Owned here: a plain pointer, so the teardown runs when Release is called and not at process
// exit.
MapBenchEnv* g_env = nullptr;

using vlnmap::testing::CountingWindow;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Waits, running the loop, until the request thread has passed its start delay and has had no
// request queued and no result waiting for longer than one drain period of the results.
constexpr auto kQuiet = std::chrono::milliseconds(vlnmap::kDrainPeriodMs + 50);

bool Settle(vlnmap::CMapObject* map) {
    using Clock = std::chrono::steady_clock;
    const vlnmap::CRequestDataThread* thread = map->RequestThread();
    if (!thread) return false;
    const Clock::time_point start = Clock::now();
    // The default start delay, counted from this call.
    const Clock::time_point due = start + vlnmap::MapObjectParts{}.startDelay;
    const Clock::time_point limit = start + std::chrono::seconds(20);
    bool quiet = false;
    Clock::time_point quietSince{};
    while (Clock::now() < limit) {
        loop::Pump();
        const Clock::time_point now = Clock::now();
        // Empty queues before the due time prove nothing, since the thread may not have begun its
        // work.
        if (now >= due && thread->Queue().Size() == 0 && thread->PendingResults() == 0) {
            if (!quiet) quietSince = now;
            quiet = true;
            // Quiet must last unbroken: with a drain period of 300 ms, quiet first seen at 2000 ms
            // is accepted from 2350 ms, but a request seen at 2200 ms starts the count again.
            if (now - quietSince >= kQuiet) return true;
        } else {
            quiet = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

MapBenchEnv& MapBenchEnv::Get() {
    // An environment that failed to set up is kept too, so later callers get the same error
    // instead of another attempt.
    if (!g_env) g_env = new MapBenchEnv;
    return *g_env;
}

void MapBenchEnv::Release() {
    delete g_env;
    g_env = nullptr;
}

// Each step needs the ones before it, so the first failure records its reason and leaves the rest
// undone.
MapBenchEnv::MapBenchEnv() {
    if (!env_.ok()) {
        error_ = "no scratch user environment";
        return;
    }
    if (!loop::Init()) {
        error_ = "the GUI loop did not start";
        return;
    }
    // Set only after Init succeeded, so that the destructor never shuts down a loop that did not
    // start.
    loop_ = true;
    setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
    std::string why;
    if (!vlnmap::testing::ServeSampleMap(env_, &standin_, &why)) {
        error_ = why;
        return;
    }
    profile_ = com::Make<core::CProfile>();
}

MapBenchEnv::~MapBenchEnv() {
    profile_ = nullptr;
    standin_.reset();
    if (loop_) {
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }
}

int RunMapBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MapBenchEnv::Release();
    return 0;
}

MapSession MapBenchEnv::StartMap() {
    MapSession s = vlnmap::testing::StartMapSession(profile_.Get(), true);
    if (!s.ok()) {
        // A session that started only in part is ended as well, to let go of what it had opened.
        EndMap(s);
        return MapSession{};
    }
    if (!Settle(s.map.Get())) EndMap(s);
    return s;
}

void MapBenchEnv::EndMap(MapSession& s) {
    vlnmap::testing::EndMapSession(s);
    // Whatever the ended thread still posted is dropped with its target; let it go now.
    loop::Pump();
}

// Needs a live map, so ask before EndMap. The empty string stands for failure, and EmptyFolder
// refuses it.
std::string MapBenchEnv::CacheFolder(const MapSession& s) {
    if (!s.map) return {};
    com::Variant v;
    if (FAILED(CallByName(s.map->Dispatch(), u"CacheFolder", DISPATCH_PROPERTYGET, {}, &v))) return {};
    return text::Utf16ToUtf8(v.StrView());
}

bool MapBenchEnv::EmptyFolder(const std::string& folder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a folder that is itself a link is refused and its
    // target is left alone.
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, ec))) {
        *error = "no cache folder '" + folder + "'";
        return false;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);
        if (ec) break;
    }
    // Catches a failed open, step or removal alike; entries removed before the error stay removed.
    if (ec) {
        *error = "emptying " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

ScreenRun RunScreen(vlnmap::CMapObject* map, vlnmap::ImageDC* image, int32_t scale,
                    std::chrono::seconds limit) {
    using Clock = std::chrono::steady_clock;
    ScreenRun out;
    com::Ptr<IDispatch> view;
    com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
    if (FAILED(CallByName(map->Dispatch(), u"CreateView", DISPATCH_METHOD, {ref})) || !view) {
        out.why = "CreateView failed";
        return out;
    }
    auto sink = vlnmap::testing::MakeRecorder();
    bool ended = false;
    // The handler writes to a local of this function, so the sink has to be unadvised before the
    // return.
    sink->handlers[u"OnEndScreen"] = [&ended](DISPPARAMS*, VARIANT*) {
        ended = true;
        return S_OK;
    };
    int32_t cookie = 0;
    // Advised before the first Draw, so an event raised during that Draw is not missed.
    CallByName(view.Get(), u"Advise", DISPATCH_METHOD,
         {com::Variant(static_cast<IDispatch*>(sink.Get())), com::Variant::ByRef(VT_I4, &cookie)});
    CallByName(view.Get(), u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(scale)});
    CountingWindow owner;
    vlnmap::ScopedWindowHandle window(&owner);
    CallByName(view.Get(), u"SetOwnerWindow", DISPATCH_METHOD, {com::Variant(window.get())});

    vlnmap::PixelRect rect{0, 0, image->Width(), image->Height()};
    vlnmap::ScopedRectHandle rh(&rect);
    gdi::ScopedDCHandle hdc(image);
    HRESULT drawn = S_OK;
    auto draw = [&] {
        const HRESULT hr = CallByName(view.Get(), u"Draw", DISPATCH_METHOD,
                                {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())});
        // Keeps a failure even if a later Draw succeeds.
        if (FAILED(hr)) drawn = hr;
    };

    // The loop wakes at least this often, so that the limit is looked at while nothing comes.
    loop::MessageWindow watchdog([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    loop::SetTimer(watchdog.id(), 1, 50);

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + limit;
    draw();
    ++out.paints;
    int painted = owner.count;
    loop::RunModal([&] {
        if (ended || FAILED(drawn)) return true;
        if (owner.count != painted) {
            // Read before the Draw, so an invalidation during it brings another paint. Several at
            // once cost one: a count going from 3 to 7 gives a single Draw.
            painted = owner.count;
            draw();
            ++out.paints;
            if (ended) return true;
        }
        return Clock::now() >= deadline;
    });
    const Clock::time_point endAt = Clock::now();
    loop::KillTimer(watchdog.id(), 1);
    out.toEndSeconds = Seconds(endAt - start);
    out.ended = ended && SUCCEEDED(drawn);
    // The raw pointer stays valid after the temporary is gone because view still holds the object.
    if (auto* v = static_cast<vlnmap::CMapView*>(com::QueryAs<vlnmap::IMapView>(view.Get()).Get()))
        out.tiles = v->TileCount();
    if (FAILED(drawn)) {
        out.why = "Draw failed";
    } else if (!ended) {
        out.why = "no OnEndScreen within the limit";
    } else {
        // Timed only for a finished screen; otherwise finalDrawSeconds stays 0.
        const Clock::time_point t0 = Clock::now();
        draw();
        out.finalDrawSeconds = Seconds(Clock::now() - t0);
        if (FAILED(drawn)) {
            out.ended = false;
            out.why = "final Draw failed";
        }
    }
    CallByName(view.Get(), u"UnAdvise", DISPATCH_METHOD, {com::Variant(cookie)});
    sink->calls.clear();
    return out;
}

}  // namespace vlnbench
