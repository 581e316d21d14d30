/*
 * Turns two map positions into radians and applies the ellipsoid's curvature radii at their mean
 * latitude to get a distance in metres.
 */
#include "core/Distance.h"

#include <cmath>

namespace core {

double MeasureDistance(int32_t longitude1, int32_t latitude1, int32_t longitude2,
                       int32_t latitude2) {
    if (longitude1 == longitude2 && latitude1 == latitude2) return 0.0;
    // Radians per unit: 256 * 3600 = 921600 units make one degree, so 921600 * k is about 0.01745.
    const double k = 3.141592653589793 / 180 * 0.00390625 / 3600;
    const double x1 = longitude1 * k, y1 = latitude1 * k;
    const double x2 = longitude2 * k, y2 = latitude2 * k;
    const double mu = (y1 + y2) * 0.5;
    const double s = std::sin(mu);
    const double w = std::sqrt(1 - 0.006674 * s * s);
    const double m = 6334834 / std::sqrt(std::pow(1 - 0.006674 * s * s, 3.0));
    const double n = 6377397 / w;
    const double dy = y1 - y2;
    const double dx = x1 - x2;
    return std::sqrt((dy * m) * (dy * m) + (dx * n * std::cos(mu)) * (dx * n * std::cos(mu)));
}

}  // namespace core
