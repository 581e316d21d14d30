#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/raster.h"

namespace gdi {
namespace {

// A small surface whose rows can be written as text: '.' is 0, '#' is 1.
struct Grid {
    Grid(int w, int h) : bits(static_cast<size_t>(w * h), 0) {
        s.bits = bits.data();
        s.width = w;
        s.height = h;
        s.stride = w;
        s.bottomUp = true;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (int y = 0; y < s.height; ++y) {
            std::string r;
            for (int x = 0; x < s.width; ++x) r += s.Get(x, y) ? '#' : '.';
            out.push_back(r);
        }
        return out;
    }
    std::vector<uint8_t> bits;
    Surface8 s;
};

struct FillCase {
    const char* name;
    std::vector<Point> ring;
    std::vector<std::string> expected;
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, FillsExactPixels) {
    const FillCase& c = GetParam();
    Grid g(8, 6);
    SurfaceSpanWriter w(g.s, 1);
    ScanlineFiller filler;
    EXPECT_TRUE(filler.Fill(c.ring.data(), c.ring.size(), g.s.height, w));
    EXPECT_EQ(g.Rows(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, FillTest,
    ::testing::Values(
        // Both ends of each span are included, so is the lowest row; the top edge is
        // horizontal and not in the edge table, yet its row is filled between the others.
        FillCase{"square",
                 {{1, 1}, {4, 1}, {4, 3}, {1, 3}},
                 {"........", ".####...", ".####...", ".####...", "........", "........"}},
        // Crossings round to the nearest pixel: ((y - y0) * dx * 2 / dy + sign) / 2 + x0.
        FillCase{"triangle",
                 {{0, 0}, {6, 4}, {0, 4}},
                 {"#.......", "###.....", "####....", "######..", "#######.", "........"}},
        // Even-odd: the inner ring, joined by a bridge, is a hole.
        FillCase{"hole",
                 {{0, 0}, {6, 0}, {6, 4}, {0, 4}, {0, 0}, {2, 1}, {2, 3}, {4, 3}, {4, 1}, {2, 1}},
                 {"#######.", "###.###.", "###.###.", "#######.", "#######.", "........"}},
        // Spans beyond the surface are clamped; rows outside are not visited.
        FillCase{"clipped",
                 {{-3, -2}, {20, -2}, {20, 1}, {-3, 1}},
                 {"########", "########", "........", "........", "........", "........"}},
        // A ring entirely left of the surface draws nothing.
        FillCase{"outside",
                 {{-9, 0}, {-2, 0}, {-2, 5}, {-9, 5}},
                 {"........", "........", "........", "........", "........", "........"}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(FillTest, RefusesRingsBeyondTheEdgeTable) {
    Grid g(8, 6);
    std::vector<Point> ring(ScanlineFiller::kMaxEdges + 1, Point{1, 1});
    ring[1] = {5, 5};
    SurfaceSpanWriter w(g.s, 1);
    ScanlineFiller filler;
    EXPECT_FALSE(filler.Fill(ring.data(), ring.size(), g.s.height, w));
    EXPECT_EQ(g.Rows()[1], "........");
}

struct LineCase {
    const char* name;
    std::vector<Point> points;
    int width;
    std::vector<std::string> expected;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsExactPixels) {
    const LineCase& c = GetParam();
    Grid g(8, 6);
    LineRasterizer lines;
    lines.Polyline(g.s, c.points.data(), c.points.size(), c.width, 1);
    EXPECT_EQ(g.Rows(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        // One-pixel lines leave out their end pixel; the minor axis steps when the error
        // (starting at half the major length) runs out.
        LineCase{"shallow",
                 {{0, 0}, {7, 3}},
                 1,
                 {"##......", "..##....", "....##..", "......#.", "........", "........"}},
        // The second segment starts on the first one's left-out end.
        LineCase{"corner",
                 {{1, 1}, {5, 1}, {5, 5}},
                 0,
                 {"........", ".#####..", ".....#..", ".....#..", ".....#..", "........"}},
        // Width 3: the segment's band plus round dots at both ends.
        LineCase{"wide",
                 {{1, 2}, {6, 2}},
                 3,
                 {"........", "########", "########", "########", "........", "........"}},
        // Width 2: band and 2 x 2 dots both cover the pixel and the one above and left.
        LineCase{"wide2",
                 {{2, 2}, {5, 2}},
                 2,
                 {"........", ".#####..", ".#####..", "........", "........", "........"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(BresenhamTest, WalksMajorPlusOnePixels) {
    std::vector<Point> seen;
    BresenhamWalk(0, 0, -2, 5, [&](int32_t x, int32_t y) { seen.push_back({x, y}); });
    const std::vector<Point> expected = {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}, {-2, 4}, {-2, 5}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace gdi
