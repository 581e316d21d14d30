#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Programs/Applications/VLNMap/canvas/Polygon.h"

namespace vlnmap {
namespace {

// The word writer must set exactly the pixels the byte-wise reference writer sets, for spans
// starting and ending at every position within a word and reaching past the canvas edges.
TEST(CanvasPolygonTest, WordWritesMatchTheBytewiseReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> xs(-40, MapCanvas::kWidth + 40);
    std::uniform_int_distribution<int> ys(-40, MapCanvas::kHeight + 40);
    gdi::ScanlineFiller filler;
    for (int round = 0; round < 40; ++round) {
        std::vector<gdi::Point> ring(3 + round % 6);
        for (gdi::Point& p : ring) p = {xs(rng), ys(rng)};
        MapCanvas canvas, reference;
        canvas.Clear(9);
        reference.Clear(9);
        CDIBPolygon writer(&canvas, 0x5A);
        ASSERT_TRUE(FillArea(filler, ring.data(), ring.size(), writer));
        gdi::SurfaceSpanWriter ref(reference.Surface(), 0x5A);
        ASSERT_TRUE(filler.Fill(ring.data(), ring.size(), MapCanvas::kHeight, ref));
        for (int row = 0; row < MapCanvas::kHeight; ++row) {
            ASSERT_EQ(0, std::memcmp(canvas.MemoryRow(row), reference.MemoryRow(row),
                                     MapCanvas::kStride))
                << "round " << round << " row " << row;
        }
    }
}

TEST(CanvasPolygonTest, HatchedAreasFillEveryThirdRowAndTintAtOneThird) {
    MapCanvas canvas;
    Palette palette{};
    palette[1] = MakeColorRef(240, 240, 240);
    palette[2] = MakeColorRef(0, 0, 0);
    canvas.SetCanvasPalette(palette);
    canvas.Clear(1);
    const gdi::Point ring[] = {{0, 0}, {959, 0}, {959, 719}, {0, 719}};
    CDIBTransparent writer(&canvas, 2);
    gdi::ScanlineFiller filler;
    ASSERT_TRUE(FillArea(filler, ring, 4, writer));
    for (int y = 0; y < 9; ++y) EXPECT_EQ(canvas.Pixel(100, y), y % 3 == 0 ? 2 : 1) << y;
    MapPicture picture;
    canvas.ReducePicture(&picture);
    // The block's top row (canvas row 30) is dark; of the eight averaged pixels two are dark
    // (its top-right one is left out) and six light: 6 x 240 / 8.
    EXPECT_EQ(picture.Pixel(10, 10), MakeColorRef(180, 180, 180));
}

}  // namespace
}  // namespace vlnmap
