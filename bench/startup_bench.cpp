// Start-up and memory of the whole program, as a user meets them: VLNMain /VLNStart from the
// staged tree on a private X server against the stand-in services, started a first time to log
// in and fill the disk cache, then started again with that warm cache and the stored log-in.
// Printed for each later start:
//   - window_ms: exec to the main window on the screen (loading the modules, building the
//     window and its pages),
//   - first_map_ms: exec to the first screenshot whose map window shows map pixels,
//   - settled_ms: exec to a map that stays unchanged (two grabs 30 ms apart),
//   - requests: what the stand-in map service was asked for until then,
// and the resident memory of the main process at the settled map and after 100 drags of the
// map (each drag waits for the map to come to rest), with its growth.
//
// Build and run (Release; the program is staged under build/bench/stage):
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_TESTS=ON -DVLN_BENCH=ON
//   cmake --build build/bench --target vlnmain_startup_bench
//   build/bench/bench/vlnmain_startup_bench [--starts=N]
// With VLN_E2E_SHOTS naming a folder, each start leaves its first-map and settled screenshots.
// The screenshots are polled every few milliseconds, so each figure is within a frame or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

int g_starts = 5;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Resident memory of a process in KiB, 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

bool HasMap(const Shot& shot, const Box& map) {
    return Share(shot, map, kMapColours, std::size(kMapColours)) > 0.3;
}

class StartupBench : public ProgramFixture {
protected:
    // Polls fast until cond holds; false after limit.
    template <typename Cond>
    bool Until(Cond cond, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (!cond()) {
            if (Clock::now() > end || !Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return true;
    }
    // The map unchanged over two grabs 30 ms apart (the view reaches past the sample region, so
    // some of it stays grey); false after 10 s.
    bool Quiet(const Box& map) {
        Shot last = x_->Grab();
        return Until(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                Shot now = x_->Grab();
                const bool same = SameIn(now, last, map) && HasMap(now, map);
                last = std::move(now);
                return same;
            },
            std::chrono::seconds(10));
    }
    size_t MapRequests() const {
        size_t n = 0;
        for (const auto& r : standin_->Requests()) n += r.Path().find("/cgi-bin/velora/") == 0;
        return n;
    }
};

TEST_F(StartupBench, WarmStartAndMemoryAcrossDrags) {
    // The first start logs in and fills the disk cache.
    Start(false);
    TopWindow first = WaitForMainWindow();
    LogIn(first.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(first.box));
    Quit(first.box);
    if (HasFatalFailure()) return;

    std::printf("%-6s %10s %13s %11s %9s\n", "start", "window_ms", "first_map_ms", "settled_ms",
                "requests");
    std::vector<double> firstMaps;
    for (int run = 1; run <= g_starts; ++run) {
        const size_t before = MapRequests();
        const auto t0 = Clock::now();
        Start(false);
        std::optional<TopWindow> main;
        ASSERT_TRUE(Until([&] { return (main = x_->Find(kMainWindowName)).has_value(); },
                          std::chrono::seconds(60)))
            << ErrorOutput();
        const auto tWindow = Clock::now();
        const Box map = MapWindow(main->box);
        ASSERT_TRUE(Until([&] { return HasMap(x_->Grab(), map); }, std::chrono::seconds(60)))
            << ErrorOutput();
        const auto tMap = Clock::now();
        KeepShot(x_->Grab(), "first-map-" + std::to_string(run));
        const bool settled = Quiet(map);
        KeepShot(x_->Grab(), "settled-" + std::to_string(run));
        const auto tSettled = Clock::now();
        firstMaps.push_back(Ms(tMap - t0));
        std::printf("%-6d %10.0f %13.0f %11s %9zu\n", run, Ms(tWindow - t0), Ms(tMap - t0),
                    settled ? std::to_string(static_cast<int>(Ms(tSettled - t0))).c_str() : "-",
                    MapRequests() - before);

        if (run == g_starts) {
            const long settledKiB = ResidentKiB(pid_);
            const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
            long afterKiB = settledKiB;
            int unsettled = 0;
            for (int i = 0; i < 100; ++i) {
                // Back and forth, so the map stays over the sample region.
                const int dx = (i % 2 == 0) ? 160 : -160;
                const int dy = (i % 4 < 2) ? 90 : -90;
                x_->Drag(cx, cy, cx + dx, cy + dy);
                unsettled += !Quiet(map);
                if (i == 49) afterKiB = ResidentKiB(pid_);
            }
            const long endKiB = ResidentKiB(pid_);
            std::printf("resident memory: %ld KiB at the settled map, %ld KiB after 50 drags, "
                        "%ld KiB after 100 (growth over the second 50: %+ld KiB); %d drags "
                        "did not come to rest within 10 s\n",
                        settledKiB, afterKiB, endKiB, endKiB - afterKiB, unsettled);
        }
        Quit(main->box);
        if (HasFatalFailure()) return;
    }
    std::sort(firstMaps.begin(), firstMaps.end());
    std::printf("first map, median of %zu warm starts: %.0f ms\n", firstMaps.size(),
                firstMaps[firstMaps.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--starts=", 0) == 0) g_starts = std::max(1, std::atoi(a.c_str() + 9));
    }
    return RUN_ALL_TESTS();
}
