// Writes map data units in the form the map engine reads, and scrambles them as the map
// service delivers them. The input is the structured unit of the map data format; values that
// the byte layout cannot hold are refused with EncodeError naming the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"

namespace vln::mapgen {

class EncodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Encodes a unit, unscrambled. Derived fields of the items (anchors of forms 4 and 6,
// directions, drawable flags) are not written; the parser computes them.
std::vector<uint8_t> EncodeUnit(const mapfmt::Unit& unit);

// Scrambles in place; DescrambleMapData undoes it.
void ScrambleMapData(uint8_t* bytes, size_t length);

// EncodeUnit followed by ScrambleMapData.
std::vector<uint8_t> EncodeScrambledUnit(const mapfmt::Unit& unit);

}  // namespace vln::mapgen
