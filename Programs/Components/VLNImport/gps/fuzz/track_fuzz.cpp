// Fuzz target of the files the GPS engines read from outside: the bytes as a track file of the
// navigation product (read into a GPS log) and as a GPS log (the "$GPRMC" check and the fixes).
// Files live in memory. Seeds: tracks of our own writer, whole and cut, and a small log.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "Programs/Components/VLNImport/gps/GpsLogReader.h"
#include "Programs/Components/VLNImport/gps/RovixTrack.h"
#include "platform/testing/scratch_folder.h"

namespace {

const vln::testing::ScratchFolder& Scratch() {
    static const vln::testing::ScratchFolder scratch("fuzz-track",
                                                     vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    return scratch;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = Scratch().Path("input.bin");
    const std::string log = Scratch().Path("log.dat");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    std::remove(log.c_str());

    // The track: one line per whole record up to the count.
    const vlnimport::RovixImportResult result = vlnimport::RovixTrackToLog(input, log);
    if (size < 3 || bytes.substr(0, 3) != "VLX") {
        if (result != vlnimport::kRovixImportError) __builtin_trap();
    } else {
        unsigned char header[32] = {};
        std::copy_n(data, std::min<size_t>(size, 32), header);
        const int32_t count = static_cast<int32_t>(header[8] | header[9] << 8 | header[10] << 16 |
                                                   static_cast<uint32_t>(header[11]) << 24);
        const uint64_t records = size > 32 ? (size - 32) / 16 : 0;
        const uint64_t wanted = count > 0 ? static_cast<uint64_t>(count) : 0;
        const std::string text = ReadAll(log);
        const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
        if (result != (wanted <= records ? vlnimport::kRovixImportOk
                                         : vlnimport::kRovixImportConditional) ||
            lines != std::min(wanted, records)) {
            __builtin_trap();
        }
    }

    // The log: every fix is numbered within the "$GPRMC" of the bytes, in order.
    const bool hasRmc = bytes.find("$GPRMC") != std::string_view::npos;
    if (vlnimport::LogHasRmc(input) != (hasRmc ? 1 : 0)) __builtin_trap();
    vlnimport::GpsLogPointList points;
    if (vlnimport::ReadGpsLogPoints(input, &points) != 1) __builtin_trap();
    int64_t addresses = 0;
    for (size_t at = bytes.find("$GPRMC"); at != std::string_view::npos;
         at = bytes.find("$GPRMC", at + 1)) {
        ++addresses;
    }
    int64_t previous = 0;
    for (const vlnimport::GpsLogPoint& p : points) {
        if (p.sentence <= previous || p.sentence > addresses) __builtin_trap();
        if (!p.time.empty() && p.time.size() != 14) __builtin_trap();
        previous = p.sentence;
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    vlnimport::GpsLogPointList points;
    points.Add({"20070412093000", 128796555, 32858183, 1});
    points.Add({"", 128800000, 32860000, 2});
    points.Add({"20070412093010", 129000000, 33000000, 5});
    const std::string track = Scratch().Path("seed.dat");
    std::remove(track.c_str());
    if (vlnimport::WriteRovixTrack(points, track) != 0) std::abort();
    const std::string whole = ReadAll(track);
    std::remove(track.c_str());
    const std::string log = vlnimport::TrackPointToRmcLine(128796555, 32858183) +
                            "$GPRMC,003015,A,3540.0000,N,13945.0000,E,0.0,0.0,120407,,,A*7C\r\n" +
                            "$GPRMC,003016,V,,,,,,,120407,,,A*62\r\n$GPGSA,A,3*00\r\n";
    const std::string seeds[] = {whole, whole.substr(0, 32 + 40), whole.substr(0, 12), log};
    for (const std::string& seed : seeds) {
        emit("track", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
