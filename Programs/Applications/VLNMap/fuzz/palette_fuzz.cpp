// Fuzz target of the palette files (the install's and the user's "*.plx"): the bytes written to
// a file in memory where the system has such a folder, then read as the map does. Seeds: the
// palettes of the tree (fuzz input folder) and small ones of the same form.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/canvas/Palette.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace {

const std::u16string& PaletteFile() {
    static const vln::testing::ScratchFolder scratch(
        "fuzz-palette", vln::testing::MemoryBackedBase());
    if (!scratch.ok()) std::abort();
    static const std::u16string path = text::Utf8ToUtf16(scratch.path() + "/fuzz.plx");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string& path = PaletteFile();
    std::ofstream(text::Utf16ToUtf8(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::vector<vlnmap::ColorRef> colours;
    int count = 0;
    if (vlnmap::ReadPaletteFile(path, &colours, &count) == vlnmap::kPaletteOk &&
        (colours.size() != vlnmap::kPaletteSize || count < 0)) {
        __builtin_trap();
    }
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><colors><color><id>0</id><rgb>#FFFFFF"
        "</rgb></color><color><id>255</id><rgb>#0a0B0c</rgb></color></colors>",
        "<colors><color><id>-1</id><rgb>#000000</rgb></color><color><id>12x</id><rgb>#12345"
        "</rgb></color><color><rgb>#123456</rgb></color></colors>",
    };
    for (const std::string& seed : seeds) {
        emit("palette", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
