// Fuzz target of the PND readers: the bytes as a PND point line, as a route line, as a route file
// and as a track file (written to a file in memory, the track's log too), and the escapes, which
// must give back every text they are given. Seeds: lines, route files and tracks of the formats,
// well-formed and broken, from the record writer of the route functions.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/pnd/PndFiles.h"
#include "Programs/Components/VLNImport/pnd/PndRoute.h"
#include "Programs/Components/VLNImport/pnd/PndText.h"
#include "Programs/Components/VLNImport/pnd/PndTrack.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"

namespace {

const vln::testing::ScratchFolder& Scratch() {
    static const vln::testing::ScratchFolder scratch("fuzz-pnd", vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vlnimport::pnd;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    PointLine point;
    if (ParsePointLine(bytes, &point)) {
        if (point.name.empty() || point.name.size() > 40 || point.comment.size() > 700 ||
            point.category < -1 || point.category > 9 || point.latitude == 0 ||
            point.longitude == 0 || point.roadType.size() > 2 || point.poiFlag.size() > 2) {
            __builtin_trap();
        }
    }

    CNVNRouteRecord route;
    if (ParseRouteLine(bytes, &route)) {
        for (const auto& p : route.points) {
            if (p.name.size() > 40 || p.roadType < 0 || p.roadType > 2 || p.poiFlag < 0 ||
                p.poiFlag > 1) {
                __builtin_trap();
            }
        }
    }

    std::string text(bytes);
    EscapeText(&text, SIZE_MAX);
    UnescapeText(&text);
    if (text != bytes) __builtin_trap();

    const std::string input = Scratch().path() + "/input";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    CNVNRouteRecord read;
    if (CNVNRouteRead(input, &read) == 1 && (read.points[0].name.empty() || read.points[1].name.empty())) {
        __builtin_trap();
    }
    const std::string log = Scratch().path() + "/log.dat";
    const TrackOutcome outcome = ImportPndTrack(input, log);
    std::error_code ec;
    if (vfs::Exists(log) != (outcome != kTrackError)) __builtin_trap();
    vfs::RemoveFile(log, ec);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    using namespace vlnimport::pnd;
    CNVNRouteRecord record;
    record.points[0] = {"S\x83\x5C", 2, 1, 4, 3, 1, 1};
    record.points[1] = {"G,\\", 6, 5, 0, 0, 0, 0};
    record.points[2] = {"V", 8, 7, 0, 0, 2, 0};
    MapNvnSettingsToRoute(2, 3, 1, &record);
    std::string line;
    FormatRouteLine(record, "route", &line);
    std::string track = std::string("NVNtrack") + std::string("\x03\0\0\0", 4) + std::string(16, '\0');
    for (int i = 0; i < 2; ++i) track += std::string("\x10\x20\x30\x02\x40\x50\x60\x00\x01", 9);
    const std::string seeds[] = {
        "name,3,12812345,50312345,12800000,50300000,1,1,a\\cb\\nc\\\\d,\r\n",
        "\x83\x5C,x,1234567890123456,-1,,,12,\x81,\\,\r\n\x81",
        line,
        RouteFileBytes(record),
        track,
        track.substr(0, 30),
    };
    for (const std::string& seed : seeds) {
        emit("pnd", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
