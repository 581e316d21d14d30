/*
 * Translates between map scale and table index by looking in one constant array, whose order
 * therefore defines the ids; unknown input falls back to a default rather than failing.
 */
#include "core/ScaleTable.h"

#include <array>
#include <cstddef>

namespace core {
namespace {

constexpr std::array<int32_t, 14> kRealScales = {
    781,    1562,   3125,   6250,   12500,   25000,   50000,
    100000, 200000, 400000, 800000, 1600000, 3200000, 6400000,
};
// Must name the same entry as kDefaultRealScale: kRealScales[3] is 6250.
constexpr int32_t kDefaultScaleIndex = 3;
constexpr int32_t kDefaultRealScale = 6250;

}  // namespace

int32_t RealScaleToScaleIndex(int32_t realScale) {
    for (std::size_t i = 0; i < kRealScales.size(); ++i) {
        if (kRealScales[i] == realScale) return static_cast<int32_t>(i);
    }
    return kDefaultScaleIndex;
}

int32_t ScaleIndexToRealScale(int32_t scaleId) {
    if (scaleId < 0 || scaleId >= static_cast<int32_t>(kRealScales.size())) {
        return kDefaultRealScale;
    }
    return kRealScales[static_cast<std::size_t>(scaleId)];
}

}  // namespace core
