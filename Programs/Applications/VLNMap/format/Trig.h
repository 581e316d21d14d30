// The module's sine and cosine table: sin(i degrees) x 1024 and cos(i degrees) x 1024 for
// i = 0..359, truncated towards zero, pi taken as 3.1415926. Filled once, on first use.
#pragma once

#include <array>
#include <cstdint>

namespace vlnmap {

struct TrigTable {
    std::array<int32_t, 360> sin{};
    std::array<int32_t, 360> cos{};
};

const TrigTable& Trig();

}  // namespace vlnmap
