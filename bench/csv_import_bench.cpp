// CSV bookmark import: a generated CSV file of 100,000 records (name, latitude, longitude,
// scale, icon and a quoted comment with a comma) into an empty store folder, in records per
// second. Each iteration imports into a fresh folder of its own. Every bookmark file is flushed
// to the disk before it is linked into place, so on a disk-backed temporary folder the flushes
// take most of the time.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLN_BENCH=ON
//   cmake --build build/bench --target vlnimport_csv_bench
//   build/bench/bench/vlnimport_csv_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Components/VLNImport/data/CsvImport.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace {

constexpr int kRecords = 100000;

struct Source {
    vln::testing::ScratchFolder scratch{"csvbench"};
    std::string path;

    Source() {
        path = scratch.Path("bookmarks.csv");
        std::ofstream out(path, std::ios::binary);
        out << text::ToCp932(u"名称,緯度,経度,縮尺,アイコン,コメント\r\n");
        for (int i = 0; i < kRecords; ++i) {
            const int second = i % 60;
            const int minute = (i / 60) % 60;
            out << text::ToCp932(u"地点") << i << ",N35." << minute << '.' << second << ".5,E139."
                << minute << '.' << second << ".25,1/25000,icon" << (i % 7) << ".ico,\""
                << text::ToCp932(u"東京都千代田区, ") << i << "\"\r\n";
        }
    }
};

vlnimport::ColumnAssignment Assignment() {
    vlnimport::ColumnAssignment assignment = vlnimport::EmptyAssignment();
    for (int kind = 0; kind < vlnimport::kCsvFieldKinds; ++kind) {
        assignment[static_cast<size_t>(kind)].column = kind;
    }
    return assignment;
}

void BM_ImportCsv(benchmark::State& state) {
    static Source source;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string store = source.scratch.Path("store" + std::to_string(run++));
        std::filesystem::create_directories(store);
        vlnimport::CImport engine;
        engine.SetDestination(store);
        engine.SetSource(source.path, true, false);
        state.ResumeTiming();
        const vlnimport::CsvImportEnd end = engine.ConvertOne(source.path, Assignment());
        if (end.written != kRecords) state.SkipWithError("not every record was written");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
