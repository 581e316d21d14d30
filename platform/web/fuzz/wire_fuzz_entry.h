// The bridge wire decoder as a fuzz entry, and seeds made by our own encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace web::wire {

// Decodes data as one payload; a payload that decodes must encode back to the same bytes.
// Aborts when that does not hold.
int FuzzDecode(const uint8_t* data, size_t size);
// One payload of every message type, with every value type among them.
std::vector<std::vector<uint8_t>> FuzzSeeds();

}  // namespace web::wire
