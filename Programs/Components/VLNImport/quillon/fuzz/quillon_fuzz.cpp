// Fuzz target of the QUILLON readers: the bytes written to a file in memory and read both as a
// my-route file (checking what a read record promises) and as a my-spot file (checking the
// bookmark's field sizes). Nothing is written to a store. Seeds: route and spot documents of
// the files' forms, well-formed and broken.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Programs/Components/VLNImport/quillon/QuillonImport.h"
#include "Programs/Components/VLNImport/quillon/RouteData.h"
#include "platform/testing/scratch_folder.h"

namespace {

const std::string& InputFile() {
    static const vln::testing::ScratchFolder scratch("fuzz-quillon",
                                                     vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    static const std::string path = scratch.path() + "/fuzz.qmr";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    vlnimport::CRouteData routes;
    vlnimport::RouteRecord record;
    if (routes.Read(path, &record) == vlnimport::kRouteRead) {
        // A read route leads with at least a start and a goal, every point valid, no gap.
        int points = 0;
        while (points < vlnimport::kRoutePointSlots && record.points[points].IsValid()) ++points;
        if (points < 2) __builtin_trap();
        for (int i = points; i < vlnimport::kRoutePointSlots; ++i) {
            if (!(record.points[i] == vlnimport::RoutePoint())) __builtin_trap();
        }
        for (const auto& p : record.points) {
            if (p.name.size() >= vlnimport::kRoutePointNameSize) __builtin_trap();
        }
        vlnimport::ValidateRouteSettings(&record);
        for (const std::string& w : record.words) {
            if (w.empty() || w.size() >= vlnimport::kRouteWordSize) __builtin_trap();
        }
        if (vlnimport::CRouteData::FileBytes(record).empty()) __builtin_trap();
    }

    vlnimport::BookmarkRecord spot;
    if (vlnimport::ReadQuillonSpot(path, &spot)) {
        if (spot.Name.size() >= vlnimport::kNameSize ||
            spot.Comment.size() >= vlnimport::kCommentSize ||
            spot.Yomi.size() >= vlnimport::kYomiSize ||
            spot.Address.size() >= vlnimport::kAddressSize ||
            spot.PhoneNo.size() >= vlnimport::kPhoneNoSize ||
            spot.Icon.size() >= vlnimport::kIconSize || spot.ScaleId < 0 || spot.ScaleId > 13) {
            __builtin_trap();
        }
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string point = "<Name>a</Name><Longitude>503193600</Longitude>"
                              "<Latitude>128304000</Latitude>";
    const std::pair<const char*, std::string> seeds[] = {
        {"route",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Route><Start>" + point +
             "</Start><Pass>" + point + "</Pass><Goal>" + point +
             "</Goal><Setting><Calc>rough</Calc><Way>walk</Way><Carge>light-car</Carge>"
             "</Setting></Route>"},
        {"route-goal-first",
         "<Route><Goal>" + point + "</Goal><Start>" + point + "</Start></Route>"},
        {"route-zero", "<Route><Start>" + point + "</Start><Goal><Name>g</Name>"
                       "<Longitude>0</Longitude><Latitude>1</Latitude></Goal></Route>"},
        {"spot",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><MapShortcut><Longitude>503193600"
         "</Longitude><Latitude>128304000</Latitude><RealScale>25000</RealScale><Icon>"
         "Bookmark_Icon00a.ico</Icon><Comment>a\nb</Comment><Yomi>y</Yomi></MapShortcut>"},
        {"spot-no-latitude", "<MapShortcut><Longitude>1</Longitude></MapShortcut>"},
    };
    for (const auto& [name, bytes] : seeds) {
        emit(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}
