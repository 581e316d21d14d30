/*
 * Runs a table of a * b / c through MulDiv: halves round away from zero, so 5 / 2 gives 3 and -5 /
 * 2 gives -3; a zero divisor or oversized result gives -1.
 */
#include "platform/gdi/types.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(GdiTypes, MulDivRoundsToTheNearestAndReportsFailure) {
    struct Row {
        int32_t a, b, c, expected;
    };
    const Row rows[] = {
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {-8, 1, 3, -3},
        {320, 900, 900, 320},
        {1, 1, 0, -1},
        {INT_MAX, 2, 1, -1},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(gdi::MulDiv(r.a, r.b, r.c), r.expected) << r.a << "*" << r.b << "/" << r.c;
    }
}

}  // namespace
