// The fourteen map scales. A scale is named two ways: by its RealScale (the denominator of the
// map scale, 781 to 6400000) and by its ScaleId (0 to 13), the index the map data and the
// settings use.
#pragma once

#include <cstdint>

namespace core {

// The ScaleId of a RealScale; 3 (1/6,250) for a value that is not in the table.
int32_t RealScaleToScaleIndex(int32_t realScale);
// The RealScale of a ScaleId; 6250 for an id outside 0 to 13.
int32_t ScaleIndexToRealScale(int32_t scaleId);

}  // namespace core
