/*
 * Checks the two lookups between scale ids 0 to 13 and real scales against a full table: inside it
 * they undo each other, and outside it both fall back to row 3, id 3 with scale 6250.
 */
#include "core/ScaleTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

struct ScaleRow {
    int32_t id;
    int32_t realScale;
};

constexpr ScaleRow kTable[] = {
    {0, 781},     {1, 1562},     {2, 3125},     {3, 6250},     {4, 12500},
    {5, 25000},   {6, 50000},    {7, 100000},   {8, 200000},   {9, 400000},
    {10, 800000}, {11, 1600000}, {12, 3200000}, {13, 6400000},
};

TEST(ScaleTable, EveryRowMapsBothWays) {
    for (const ScaleRow& row : kTable) {
        EXPECT_EQ(core::RealScaleToScaleIndex(row.realScale), row.id) << row.realScale;
        EXPECT_EQ(core::ScaleIndexToRealScale(row.id), row.realScale) << row.id;
    }
}

TEST(ScaleTable, ScaleOutsideTheTableReadsAsId3) {
    // Only exact scales match: 782, next to 781, reads as 3 and not as 0.
    for (int32_t scale : {0, -6250, 780, 782, 5000, 6249, 6251, 6400001, INT_MIN, INT_MAX}) {
        EXPECT_EQ(core::RealScaleToScaleIndex(scale), 3) << scale;
    }
}

TEST(ScaleTable, IdOutsideTheTableReads6250) {
    for (int32_t id : {-1, 14, 15, 100, INT_MIN, INT_MAX}) {
        EXPECT_EQ(core::ScaleIndexToRealScale(id), 6250) << id;
    }
}

}  // namespace
