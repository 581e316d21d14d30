// The map's own artwork: the default palettes and the symbol sheet, drawn from code so that
// the stored files can be made again exactly (artgen writes them; a test compares).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/image.h"

namespace vlnmap::art {

using Colours = std::array<gdi::ColorRef, 128>;

struct PaletteFile {
    std::string name;  // file name, UTF-8
    Colours colours;
};

// The standard palette and its variants, in the order the settings page offers them.
std::vector<PaletteFile> Palettes();
// The text of a .plx file.
std::string PaletteXml(const Colours& colours);
// The 768 x 768 sheet of 48-pixel cells; 255 is transparent.
gdi::Bitmap8 SymbolSheet();

}  // namespace vlnmap::art
