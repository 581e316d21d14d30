// Fuzz entries of the window module's parsers of outside input: skin bitmaps (.bmp) and
// plug-in and menu icons (.ico). Each answers 0 and aborts when a parse breaks an invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnwindow::fuzz {

int Bmp(const uint8_t* data, size_t size);
int Icon(const uint8_t* data, size_t size);

struct Seed {
    std::string target;  // "bmp" or "icon"
    std::string name;
    std::string bytes;
};
// Seeds made by our own encoders.
std::vector<Seed> Seeds();

}  // namespace vlnwindow::fuzz
