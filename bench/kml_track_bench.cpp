// A generated GPS log of 1,000,000 fixes exported to a KML track file and that file imported
// back into a GPS log: fixes per second of each, and the process's peak memory after each
// (the export's document tree holds every fix; the import holds the document and the lines).
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_BENCH=ON
//   cmake --build build/bench --target vlnimport_kml_bench && build/bench/bench/vlnimport_kml_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "platform/testing/scratch_folder.h"

namespace {

constexpr int kFixes = 1000000;

struct Files {
    vln::testing::ScratchFolder folder{"kmlbench"};
    std::string log = folder.Path("big.dat");
    std::string kml = folder.Path("big.kml");
    Files() {
        std::ofstream out(log, std::ios::binary);
        for (int i = 0; i < kFixes; ++i) {
            char time[16], lat[24], lon[24];
            std::snprintf(time, sizeof time, "%02d%02d%02d", i / 3600 % 24, i / 60 % 60, i % 60);
            std::snprintf(lat, sizeof lat, "3540.%04d", i % 10000);
            std::snprintf(lon, sizeof lon, "13945.%04d", (i * 7) % 10000);
            out << gpstest::Rmc(time, "A", lat, lon, "120407");
        }
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExportLogToKml(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        std::filesystem::remove(f.kml);
        if (vlnimport::ExportKmlTrack(f.log, f.kml) != 0) state.SkipWithError("export failed");
    }
    state.counters["fixes/s"] =
        benchmark::Counter(kFixes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak MB"] = PeakMegabytes();
    state.counters["KML MB"] =
        static_cast<double>(std::filesystem::file_size(f.kml)) / (1024.0 * 1024.0);
}

void BM_ImportKmlToLog(benchmark::State& state) {
    Files& f = TheFiles();
    if (!std::filesystem::exists(f.kml)) vlnimport::ExportKmlTrack(f.log, f.kml);
    const std::string store = f.folder.Path("store");
    for (auto _ : state) {
        std::filesystem::remove_all(store);
        std::filesystem::create_directory(store);
        vlnimport::Counters counts;
        if (vlnimport::ImportKmlTracks(f.kml, store + "/big.dat", &counts) != 0 ||
            counts.converted != 1)
            state.SkipWithError("import failed");
    }
    state.counters["fixes/s"] =
        benchmark::Counter(kFixes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak MB"] = PeakMegabytes();
}

BENCHMARK(BM_ExportLogToKml)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportKmlToLog)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
