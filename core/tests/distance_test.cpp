#include "core/Distance.h"

#include <gtest/gtest.h>

namespace {

TEST(MeasureDistance, Vectors) {
    struct Case {
        int32_t lon1, lat1, lon2, lat2;
        double metres;
        double tolerance;
    };
    const Case cases[] = {
        {5, 5, 5, 5, 0.0, 0.0},
        {0, 0, 0, 921600, 110575.0, 30.0},                   // one degree north at the equator
        {0, 0, 921600, 0, 111307.0, 30.0},                   // one degree east at the equator
        {128763765, 32837475, 128763765, 32837475 + 256, 30.8, 0.2},  // one second north
    };
    for (const Case& c : cases) {
        const double d = core::MeasureDistance(c.lon1, c.lat1, c.lon2, c.lat2);
        EXPECT_NEAR(d, c.metres, c.tolerance);
        EXPECT_DOUBLE_EQ(d, core::MeasureDistance(c.lon2, c.lat2, c.lon1, c.lat1));
    }
}

}  // namespace
