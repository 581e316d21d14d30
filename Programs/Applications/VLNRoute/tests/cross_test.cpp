// The crossing-map window's layout rules: its settings value, its first place, the size grip's
// limits, the route arrow's points and how the arrow is drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/cross/CrossBandDrawing.h"
#include "Programs/Applications/VLNRoute/cross/CrossMapLayout.h"
#include "platform/gdi/image_dc.h"

namespace {

using vlnroute::CrossBand;
using vlnroute::CrossPoint;
using vlnroute::CrossRect;

TEST(CrossMapLayout, SettingsValueRoundTripsAndRefusesOthers) {
    // The rectangle is left, top, right, bottom, but the text is top, left, bottom, right: left
    // 100 and top 50 are written as "50,100".
    const CrossRect r{100, 50, 280, 257};
    EXPECT_EQ(vlnroute::FormatCrossMapWindow(r), u"50,100,257,280");
    EXPECT_EQ(vlnroute::ParseCrossMapWindow(u"50,100,257,280"), r);
    // Negative coordinates are accepted: top -5 and left -10 come back as {-10, -5, 170, 200}.
    EXPECT_EQ(vlnroute::ParseCrossMapWindow(u"-5,-10,200,170"), (CrossRect{-10, -5, 170, 200}));
    // Exactly four plain numbers are required. A space after a comma, a trailing comma, a
    // full-width digit and a number too large for 32 bits are each refused, not repaired.
    for (const char16_t* bad : {u"", u"1,2,3", u"1,2,3,4,5", u"a,b,c,d", u"1, 2,3,4", u"1,2,3,",
                                u"１,2,3,4", u"99999999999,1,2,3"})
        EXPECT_FALSE(vlnroute::ParseCrossMapWindow(bad)) << std::char_traits<char16_t>::length(bad);
}

TEST(CrossMapLayout, FirstPlaceAndGripLimits) {
    // For a point at 500,400 the left edge is 500 + 20 = 520 and the bottom 400 + 8 = 408; a size
    // of 180 x 207 then gives right 700 and top 201.
    const CrossRect first = vlnroute::FirstCrossMapRect(500, 400);
    EXPECT_EQ(first, (CrossRect{520, 201, 700, 408}));
    EXPECT_EQ(first.Width(), 180);
    EXPECT_EQ(first.Height(), 207);

    const CrossRect work{0, 0, 1000, 700};
    // The start is 200 x 250, between the limits, so a drag can shrink it as well as enlarge it.
    // The top left corner stays at 100,100 in every row.
    const CrossRect start{100, 100, 300, 350};
    struct Case {
        int32_t dx, dy;
        CrossRect want;
    } cases[] = {{10, 20, {100, 100, 310, 370}},
                 {-500, -500, {100, 100, 280, 307}},   // 180 x 207 at the least
                 {500, 500, {100, 100, 460, 514}},     // 360 x 414 at the most
                 {0, 0, {100, 100, 300, 350}}};
    for (const Case& c : cases) EXPECT_EQ(vlnroute::DragCrossMapRect(start, c.dx, c.dy, work), c.want) << c.dx;
    // The right and bottom edges stop at the work area.
    EXPECT_EQ(vlnroute::DragCrossMapRect({800, 400, 980, 607}, 300, 300, work), (CrossRect{800, 400, 1000, 700}));
}

// at(i) gives the pixel position of route point i, and c is that of the shown point; the callers
// make at(shown) equal to c.
CrossBand Band(int32_t shown, int32_t count, CrossPoint c, std::function<CrossPoint(int32_t)> at) {
    return vlnroute::MakeCrossBand(shown, count, c, at);
}

TEST(CrossMapLayout, BandIsCutAtTheSquaresAndEndsAtTheRoutesEnds) {
    const CrossPoint c{90, 100};
    // A straight route east, 20 pixels a point: cut 50 back and 34 on, the tip 16 further.
    const auto east = [c](int32_t shown) {
        // Positions are counted from the shown point, so it falls on c whatever its index.
        return [c, shown](int32_t i) { return CrossPoint{c.x + (i - shown) * 20, c.y}; };
    };
    CrossBand b = Band(10, 30, c, east(10));
    // Behind the centre, 70 and 50 lie within the 50 pixels, and the next point at 30 is cut at
    // 40. Ahead, 110 fits and 130 is cut at 90 + 34 = 124.
    EXPECT_EQ(b.points, (std::vector<CrossPoint>{{40, 100}, {50, 100}, {70, 100}, {90, 100}, {110, 100}, {124, 100}}));
    EXPECT_FALSE(b.fromStart);
    EXPECT_FALSE(b.toGoal);
    ASSERT_TRUE(b.tip);
    EXPECT_EQ(*b.tip, (CrossPoint{140, 100}));

    // The sizes follow from the 20 pixel spacing. With index 2 shown, the start lies 40 pixels
    // back and is kept whole: two points, the centre, one point ahead and the cut make 5. With 28
    // of 30 shown, the goal is 20 pixels ahead and ends the band.
    struct Case {
        const char* name;
        int32_t shown, count;
        bool fromStart, toGoal;
        size_t points;
    } cases[] = {{"the start shown", 0, 30, true, false, 3},
                 {"the start taken whole", 2, 30, true, false, 5},
                 {"the goal shown", 29, 30, false, true, 4},
                 {"the goal taken whole", 28, 30, false, true, 5},
                 {"a route of one point", 0, 1, true, true, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CrossBand band = Band(k.shown, k.count, c, east(k.shown));
        EXPECT_EQ(band.fromStart, k.fromStart);
        EXPECT_EQ(band.toGoal, k.toGoal);
        EXPECT_EQ(band.points.size(), k.points);
        // The tip belongs to a band that is cut ahead; one that ends at the goal has none.
        EXPECT_EQ(band.tip.has_value(), !k.toGoal);
    }

    // Cuts off the axes: the longer axis decides the edge (a tie takes the vertical one), the
    // other coordinate rounded half away from zero along the segment.
    struct Cut {
        CrossPoint far;
        CrossPoint want;
    } cuts[] = {{{100, 30}, {50, 15}}, {{60, 61}, {49, 50}}, {{70, 70}, {50, 50}}, {{-100, 1}, {-50, 0}},
                {{30, -200}, {7, -50}}};
    for (const Cut& k : cuts) {
        const CrossBand band = Band(1, 2, {0, 0}, [&](int32_t i) { return i == 1 ? CrossPoint{0, 0} : k.far; });
        ASSERT_EQ(band.points.size(), 2u);
        EXPECT_EQ(band.points.front(), k.want) << k.far.x << "," << k.far.y;
    }

    // A segment from a point near the edge leaves by the neighbouring edge first.
    const CrossPoint path[] = {{100, 99}, {0, 49}, {0, 0}};
    const CrossBand corner = Band(2, 3, {0, 0}, [&](int32_t i) { return path[i]; });
    ASSERT_EQ(corner.points.size(), 3u);
    EXPECT_EQ(corner.points.front(), (CrossPoint{2, 50}));

    // Far points stay within 50 pixels behind and 34 ahead on each axis.
    const auto zigzag = [](int32_t i) { return CrossPoint{(i % 3) * 700 - 600, (i % 5) * 400 - 900}; };
    for (int32_t shown = 0; shown < 20; ++shown) {
        const CrossPoint centre = zigzag(shown);
        const CrossBand band = Band(shown, 20, centre, zigzag);
        // The points run from behind to ahead, so meeting the centre switches the limit from 50 to
        // 34.
        bool ahead = false;
        for (const CrossPoint& p : band.points) {
            if (p == centre) {
                ahead = true;
                continue;
            }
            const int32_t h = ahead ? 34 : 50;
            EXPECT_LE(std::abs(p.x - centre.x), h) << shown;
            EXPECT_LE(std::abs(p.y - centre.y), h) << shown;
        }
    }
}

// The arrow drawn into an image, probed inside and outside the shapes it is made of: the band
// with its outline, the wedge on the outer side of a bend, the start cap and the head.
TEST(CrossMapLayout, BandIsDrawnWithWedgesStartCapAndHead) {
    constexpr gdi::ColorRef W = gdi::Rgb(255, 255, 255), L = vlnroute::kCrossBandLight, D = vlnroute::kCrossBandDark;
    struct Probe {
        int32_t x, y;
        gdi::ColorRef want;
        const char* what;
    };
    struct Case {
        const char* name;
        // Written out by hand instead of coming from MakeCrossBand, so a failure here lies in the
        // drawing and not in the cutting.
        CrossBand band;
        std::vector<Probe> probes;
    } cases[] = {
        {"straight with head",
         {{{40, 100}, {90, 100}, {124, 100}}, false, false, CrossPoint{140, 100}},
         {{60, 100, L, "band"}, {60, 97, L, "band"}, {60, 96, D, "upper side"}, {60, 104, D, "lower side"},
          {60, 94, W, "above"}, {60, 106, W, "below"}, {90, 100, L, "straight joint"},
          {40, 100, D, "line across the start"}, {39, 100, W, "before the start"},
          {124, 100, L, "no line across the head's base"}, {124, 93, D, "head outline from the band's side"},
          {130, 97, L, "head"}, {138, 100, L, "head"}, {141, 100, W, "beyond the tip"}, {130, 90, W, "beside the head"}}},
        {"bend to the south",
         {{{40, 60}, {100, 60}, {100, 120}}, false, true, std::nullopt},
         {{101, 58, L, "outer wedge"}, {102, 59, L, "outer wedge"}, {102, 58, D, "wedge outline"},
          {100, 56, D, "outline into the wedge"}, {103, 58, W, "beyond the wedge"}, {100, 60, L, "joint"},
          {98, 64, L, "inner side merged"}, {95, 66, W, "no wedge inside the bend"}, {104, 80, D, "second side"},
          {100, 121, W, "no head at the goal"}}},
        {"start cap, eastwards",
         {{{50, 100}, {100, 100}}, true, true, std::nullopt},
         {{48, 99, L, "cap"}, {49, 98, L, "cap"}, {47, 99, D, "cap outline"}, {48, 100, D, "cap's base"},
          {46, 99, W, "beyond the cap"}, {48, 101, W, "no cap below"}, {50, 100, D, "line across the start"}}},
        {"no cap away from the start",
         {{{50, 100}, {100, 100}}, false, true, std::nullopt},
         {{48, 99, W, "no cap"}, {50, 100, D, "line across the start"}}},
        {"start cap, the start above the next point",
         {{{50, 50}, {80, 80}}, true, true, std::nullopt},
         {{48, 51, L, "cap on the lower left"}, {51, 48, W, "none on the upper right"}}},
        {"one point", {{{70, 70}}, true, true, std::nullopt}, {{70, 70, W, "nothing"}, {74, 70, W, "nothing"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new white image, so a probe that wants W shows that nothing was drawn
        // there.
        gdi::ImageDC dc(160, 160, W);
        vlnroute::DrawCrossBand(&dc, c.band);
#ifdef VLN_TEST_BINARY_DIR
        std::string file = std::string(VLN_TEST_BINARY_DIR) + "/crossband-" + c.name + ".png";
        for (char& ch : file)
            if (ch == ' ' || ch == ',') ch = '_';
        // The picture is for looking at; the probes read the image in memory, not the file.
        dc.SavePng(file);
#endif
        // Colours must match exactly, so an edge pixel blended with its neighbour would fail.
        for (const Probe& p : c.probes)
            EXPECT_EQ(dc.Pixel(p.x, p.y), p.want) << p.what << " at " << p.x << "," << p.y;
    }
}

}  // namespace
