// Fuzz target of the KML track import: the bytes written to a file in memory and imported into
// a store folder in memory (emptied again after each input), and the same bytes read as one
// coordinates text. Every line written must be a whole $GPRMC sentence with a good checksum,
// and the counts must say what happened. Seeds: our own export's document and small track files.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNGps/nmea/Nmea.h"
#include "Programs/Components/VLNImport/kml/KmlTrack.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace {

const vln::testing::ScratchFolder& Scratch() {
    static const vln::testing::ScratchFolder scratch("fuzz-kml", vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    return scratch;
}

// Every line of a log the import wrote is one whole sentence of its own.
void CheckLines(std::string_view lines) {
    while (!lines.empty()) {
        const size_t end = lines.find("\r\n");
        if (end == std::string_view::npos) __builtin_trap();
        const std::string_view line = lines.substr(0, end);
        if (line.substr(0, 10) != "$GPRMC,,A," ||
            vlngps::CheckNmeaChecksum(line) != vlngps::NmeaChecksum::kGood)
            __builtin_trap();
        lines.remove_prefix(end + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vln::testing::ScratchFolder& scratch = Scratch();
    const std::string source = scratch.Path("in.kml");
    const std::string store = scratch.Path("store");
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    fs::create_directory(store);

    vlnimport::Counters counts;
    const int result = vlnimport::ImportKmlTracks(source, store + "/in.dat", &counts);
    if (counts.converted < 0 || counts.failed < 0 || counts.conditional < 0) __builtin_trap();
    if (counts.converted + counts.failed + counts.conditional == 0) __builtin_trap();
    if (result == 1 && (counts.failed != 1 || counts.converted || counts.conditional))
        __builtin_trap();
    size_t logs = 0;
    for (const auto& entry : fs::directory_iterator(store)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (entry.path().extension() != ".dat" || log.empty()) __builtin_trap();
        CheckLines(log);
        ++logs;
    }
    if (logs > static_cast<size_t>(counts.converted + counts.conditional)) __builtin_trap();
    fs::remove_all(store);

    std::string lines;
    const vlnimport::TrackResult line = vlnimport::CoordinatesToNmea(text::Utf8ToUtf16(bytes), &lines);
    if ((line == vlnimport::TrackResult::kError) != lines.empty()) __builtin_trap();
    CheckLines(lines);
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    vlnimport::GpsLogPointList points;
    points.Add({"20070412093000", 139 * 3600 * 256, 35 * 3600 * 256, 1});
    points.Add({"", 139 * 3600 * 256 + 77, 35 * 3600 * 256 + 99, 2});
    const std::string ours =
        vlnimport::BuildKmlTrackDocument(points, u"seed").SaveBytes(xml::Layout::Indented);
    const std::string seeds[] = {
        ours,
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Folder><Placemark>"
        "<MultiGeometry><LineString><coordinates>139.5,35.25\n139.6,35.3\n</coordinates>"
        "</LineString><LineString><coordinates>x</coordinates></LineString></MultiGeometry>"
        "</Placemark></Folder></Document></kml>",
        "<kml><Document><Placemark><LineString><coordinates>1e3,-2.5,+7 .5,5.</coordinates>"
        "</LineString></Placemark><Placemark/></Document></kml>",
        "139.5,35.25,0 139.6 , 35.3 ,1\t",
    };
    for (const std::string& seed : seeds)
        emit("kml", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
}
