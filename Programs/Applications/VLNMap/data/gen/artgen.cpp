// Writes the map's artwork into a folder: MapSymbols.bmp and the Palettes folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Programs/Applications/VLNMap/data/gen/MapArt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    // With ec a failure does not throw; it shows when the writes below fail, and the exit code is
    // then 1.
    std::filesystem::create_directories(out / "Palettes", ec);
    const auto write = [](const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(f);
    };
    const std::vector<uint8_t> sheet = gdi::WriteBmp8(vlnmap::art::SymbolSheet(), true);
    bool ok = write(out / "MapSymbols.bmp", std::string(sheet.begin(), sheet.end()));
    // The write stands before && ok, so the remaining palettes are still written after one has
    // failed, while ok keeps the failure.
    for (const auto& p : vlnmap::art::Palettes())
        ok = write(out / "Palettes" / p.name, vlnmap::art::PaletteXml(p.colours)) && ok;
    return ok ? 0 : 1;
}
