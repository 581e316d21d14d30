// Map palettes: the 256-entry colour list of the map canvas and the .plx palette files.
//
// Entries 0-127 are the map colours of the selected palette file, entries 128-255 the logo
// colours of the downloaded logo table. Colours are 0x00BBGGRR words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnmap {

using ColorRef = std::uint32_t;  // 0x00BBGGRR

constexpr ColorRef MakeColorRef(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) |
           (static_cast<ColorRef>(blue) << 16);
}
constexpr std::uint8_t RedOf(ColorRef c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

constexpr int kPaletteSize = 256;
constexpr int kMapColourCount = 128;   // entries 0-127
constexpr int kLogoColourFirst = 128;  // entries 128-255

using Palette = std::array<ColorRef, kPaletteSize>;

// Results of ReadPaletteFile.
constexpr int kPaletteOk = 0;
// The document object could not be made. Our XML layer makes documents in-process, so this
// is answered only when an out parameter is missing.
constexpr int kPaletteNoDocument = -1;
constexpr int kPaletteLoadFailed = -2;  // missing file or malformed XML

// Reads a palette file: root "colors" holding "color" elements, each with an "id" child (the
// colour index, decimal) and an "rgb" child ("#RRGGBB"). `colours` receives a 256-entry table,
// 0 for every entry the file does not name; `count` the number of color elements. An element
// whose id is missing, not a decimal number or outside 0..255, or whose rgb is missing or not
// '#' followed by six hexadecimal digits, is skipped. On failure both outputs are left alone.
int ReadPaletteFile(const std::u16string& path, std::vector<ColorRef>* colours, int* count);

// Parses an rgb text: '#' and two hexadecimal digits each for red, green and blue; whatever
// follows the six digits is ignored. False (and `out` untouched) when the text does not match.
bool ParseRgbText(std::u16string_view text, ColorRef* out);

// Copies entries 0-127 of a 256-entry palette-file table into `palette`.
void CopyMapColours(const std::vector<ColorRef>& fileColours, Palette* palette);

// Copies the first 128 colours of a logo table's colour list (high byte dropped) into entries
// 128-255. Entries the list does not reach are set to 0 (black), the same as entries a palette
// file does not name.
void CopyLogoColours(const ColorRef* list, std::size_t count, Palette* palette);

}  // namespace vlnmap
