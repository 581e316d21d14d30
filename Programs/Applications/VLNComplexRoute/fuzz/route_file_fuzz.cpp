// The door-to-door route file reader over outside bytes: the bytes are written to a file in
// memory and loaded as Load does.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNComplexRoute/CompRouteFile.h"
#include "platform/testing/scratch_folder.h"

namespace {

// The folder is made on the first call and shared by later inputs, which saves creating one for
// each run. The static object is destroyed when the process exits normally.
const vln::testing::ScratchFolder& Folder() {
    static const vln::testing::ScratchFolder folder("vlcfuzz", vln::testing::MemoryBackedBase());
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder().Path("input.vlc");
    {
        // Truncating removes the bytes of the previous input, since the same path is used each
        // time. The inner block closes the stream before the load; otherwise buffered bytes might
        // not yet be in the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    com::Ptr<vlncomproute::CCompRoutePackage> package = vlncomproute::LoadCompRouteFile(path);
    // A null package is a proper refusal. A package that was loaded must have a combined list of
    // at least two entries.
    if (package && (!package->DispList() || package->DispList()->Count() < 2)) __builtin_trap();
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string setting =
        "<Setting><Calc>normal</Calc><Cond>normal</Cond><Way>car</Way><Hw>default</Hw><Fr>default</Fr>"
        "<Rest>use</Rest><RailCount>1</RailCount><CandNumber>0</CandNumber><FromLon>1</FromLon>"
        "<FromLat>1</FromLat><ToLon>2</ToLon><ToLat>2</ToLat><Radius>10</Radius></Setting>";
    const std::string leg =
        "<Route><Start><Name>S</Name><Longitude>1</Longitude><Latitude>1</Latitude></Start>"
        "<Goal><Name>G</Name><Longitude>2</Longitude><Latitude>2</Latitude></Goal>"
        "<Result>gqmCpoLpAAAAADQ2NDk=</Result></Route>";
    // The same leg text stands under both Start and Goal, with one Rail element between them. The
    // text is plain ASCII, which suits the declared encoding.
    const std::string doc = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<ComplexRoute>" + setting +
                            "<Start>" + leg + "</Start><Pass><Rail><From>A</From><To>B</To><Day>2025/1/2</Day>"
                            "<Result>gsKCqYLqAAAAADQ2NDk=</Result></Rail></Pass><Goal>" + leg +
                            "</Goal></ComplexRoute>\n";
    emit("shape", reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
}
