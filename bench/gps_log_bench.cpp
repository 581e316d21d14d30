// Loading a generated 100 MB GPS log (bytes and fixes per second), and the same log read by
// gpsbabel's NMEA reader into GPX (written to /dev/null) once, beside it: the ratio of the two
// times is printed (goal: 100 MB within 0.5 s, at least 20 times faster).
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_BENCH=ON
//   cmake --build build/bench --target vlngps_log_bench && build/bench/bench/vlngps_log_bench
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Programs/Applications/VLNGps/log/GpsDisp.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "platform/testing/scratch_folder.h"

extern char** environ;

namespace {

constexpr size_t kLogBytes = 100u << 20;

struct Log {
    vln::testing::ScratchFolder folder{"gpsbench"};
    std::string path = folder.Path("big.dat");
    Log() {
        std::ofstream out(path, std::ios::binary);
        size_t written = 0;
        for (int i = 0; written < kLogBytes; ++i) {
            char time[16], lat[24], lon[24];
            std::snprintf(time, sizeof time, "%02d%02d%02d", i / 3600 % 24, i / 60 % 60, i % 60);
            std::snprintf(lat, sizeof lat, "3540.%04d", i % 10000);
            std::snprintf(lon, sizeof lon, "13945.%04d", (i * 7) % 10000);
            const std::string lines = gpstest::Gga(time, lat, lon) +
                                      gpstest::Rmc(time, "A", lat, lon, "120407") +
                                      gpstest::Gsa("3");
            out << lines;
            written += lines.size();
        }
    }
};

Log& TheLog() {
    static Log log;
    return log;
}

double SecondsOfGpsbabel(const std::string& path) {
    const char* argv[] = {"gpsbabel", "-t", "-i", "nmea", "-f", path.c_str(), "-o", "gpx",
                          "-F", "/dev/null", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gpsbabel", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadGpsLog(benchmark::State& state) {
    const Log& log = TheLog();
    size_t fixes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vlngps::GpsTrack track;
        vlngps::LoadGpsTrack(log.path, &track);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fixes += track.fixes.size();
        benchmark::DoNotOptimize(track.totalDistance);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLogBytes));
    state.counters["fixes/s"] =
        benchmark::Counter(static_cast<double>(fixes), benchmark::Counter::kIsRate);
    const double ours = seconds / static_cast<double>(state.iterations());
    const double theirs = SecondsOfGpsbabel(log.path);
    state.counters["ours_s"] = ours;
    state.counters["gpsbabel_s"] = theirs;
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_LoadGpsLog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
