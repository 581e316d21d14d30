// Distances between positions of the map (longitude and latitude in 1/256 arc-second on the
// Tokyo datum).
#pragma once

#include <cstdint>

namespace core {

// Distance in metres on the Bessel ellipsoid (Hubeny's formula) between two positions in
// 1/256 arc-second; 0 for two equal positions.
double MeasureDistance(int32_t longitude1, int32_t latitude1, int32_t longitude2,
                       int32_t latitude2);

}  // namespace core
