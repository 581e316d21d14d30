// A generated GPS log of 1,000,000 fixes ($GPGGA, $GPRMC and $GPGSA each, about 177 MB)
// exported to a track file of the family's navigation product and that track imported back
// into a GPS log, through the import tool's engines: fixes per second of each, and the peak
// resident memory of each run (counter peak_MiB; the log is read in fixed blocks, so the peak
// is the fix list of some 48 bytes a fix, not the log).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_BENCH=ON
//   cmake --build build/bench --target vlnimport_gps_track_bench
//   build/bench/bench/vlnimport_gps_track_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/gps/GpsEngines.h"
#include "platform/testing/scratch_folder.h"

namespace {

constexpr int kFixes = 1000000;

struct Log {
    vln::testing::ScratchFolder folder{"gpstrackbench"};
    std::string path = folder.Path("big.dat");
    std::string track = folder.Path("track.dat");
    Log() {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kFixes; ++i) {
            char time[16], lat[24], lon[24];
            std::snprintf(time, sizeof time, "%02d%02d%02d", i / 3600 % 24, i / 60 % 60, i % 60);
            std::snprintf(lat, sizeof lat, "35%02d.%04d", 10 + i / 10000 % 40, i % 10000);
            std::snprintf(lon, sizeof lon, "139%02d.%04d", 10 + i / 7000 % 40, (i * 7) % 10000);
            out << gpstest::Gga(time, lat, lon) << gpstest::Rmc(time, "A", lat, lon, "120407")
                << gpstest::Gsa("3");
        }
    }
};

Log& TheLog() {
    static Log log;
    return log;
}

// Forgets the peak resident size so far (Linux 4.0 and later), then reads it back in MiB.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void BM_LogToTrack(benchmark::State& state) {
    Log& log = TheLog();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(log.track);
        ResetPeak();
        state.ResumeTiming();
        vlnimport::CRovixGPSExport engine;
        if (engine.ConvertOne(log.path, log.track) != 0) state.SkipWithError("export failed");
        state.PauseTiming();
        peak = std::max(peak, PeakMiB());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFixes);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_LogToTrack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TrackToLog(benchmark::State& state) {
    Log& log = TheLog();
    if (!std::filesystem::exists(log.track)) {
        vlnimport::CRovixGPSExport engine;
        if (engine.ConvertOne(log.path, log.track) != 0) state.SkipWithError("export failed");
    }
    const std::string back = log.folder.Path("back.dat");
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(back);
        ResetPeak();
        state.ResumeTiming();
        vlnimport::CRovixGPSImport engine;
        vlnimport::Counters outcome;
        if (engine.ConvertOne(log.track, back, &outcome) != 0) state.SkipWithError("import failed");
        state.PauseTiming();
        peak = std::max(peak, PeakMiB());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFixes);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_TrackToLog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
