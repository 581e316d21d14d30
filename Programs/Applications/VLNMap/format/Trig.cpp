/*
 * Computes whole-degree sines and cosines in fixed point, shared by const reference.
 */
#include "Programs/Applications/VLNMap/format/Trig.h"

#include <cmath>

namespace vlnmap {

const TrigTable& Trig() {
    static const TrigTable table = [] {
        TrigTable t;
        for (int i = 0; i < 360; ++i) {
            const double a = i * 3.1415926 / 180.0;
            // The shortened pi puts sin 30 just under 0.5, so the cast stores 511, not 512.
            t.sin[static_cast<size_t>(i)] = static_cast<int32_t>(std::sin(a) * 1024.0);
            t.cos[static_cast<size_t>(i)] = static_cast<int32_t>(std::cos(a) * 1024.0);
        }
        return t;
    }();
    return table;
}

}  // namespace vlnmap
