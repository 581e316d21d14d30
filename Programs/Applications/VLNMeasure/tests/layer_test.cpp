// The measuring layers drawn into an image over a view that maps positions linearly onto a
// 320 x 240 picture, probed by pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNMeasure/MeasureCond.h"
#include "Programs/Applications/VLNMeasure/MeasureLayer.h"
#include "core/Dispatch.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"

namespace {

using vlnmeasure::CMeasureCond;
using vlnmeasure::CMeasureCondLayer;

// The view's range: 3200 x 2400 position units, ten units a pixel, north up.
constexpr int32_t kWest = 100000, kSouth = 50000, kEast = kWest + 3200, kNorth = kSouth + 2400;

// Builds the scripted view the layer reads its geometry from. Both methods answer through
// by-reference arguments instead of a return value, as core::WriteRef shows: the range goes out as
// west, south, east, north, and a point goes in as arguments 0 and 1 and comes back as pixels in 2
// and 3.
com::Ptr<vln::testing::CScriptObject> MakeView() {
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {kWest, kSouth, kEast, kNorth};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        // Widened to 64 bits so that the differences below can't overflow for positions far
        // outside the range. Longitude 100400 gives x = 400 / 10 = 40, and latitude 51800 gives y
        // = (52400 - 51800) / 10 = 60.
        const int64_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), static_cast<int32_t>((lon - kWest) / 10));
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), static_cast<int32_t>((kNorth - lat) / 10));
        return S_OK;
    });
    return view;
}

// The inverse of GetViewPoint for whole pixels: Lon(40) is 100400, which maps back to exactly 40.
// The probes below therefore need no rounding allowance.
int32_t Lon(int32_t x) { return kWest + x * 10; }
int32_t Lat(int32_t y) { return kNorth - y * 10; }

constexpr gdi::ColorRef kGrey = gdi::Rgb(128, 128, 128);
constexpr gdi::ColorRef kWhite = gdi::Rgb(255, 255, 255);
constexpr gdi::ColorRef kRedBadge = gdi::Rgb(214, 40, 60);

// The picture starts grey and is never cleared, so several Draw calls on one fixture paint over
// each other. Tests that need a clean background make a new fixture.
struct Fixture {
    com::Ptr<CMeasureCond> cond = CMeasureCond::Make();
    com::Ptr<vln::testing::CScriptObject> view = MakeView();
    gdi::ImageDC dc{320, 240, kGrey};

    // Fills a list by making it the active one for a while and then restoring the former number,
    // so filling list 2 does not change which list is drawn as active. The ASSERT ends only this
    // helper, not the calling test.
    void Add(int32_t list, std::vector<std::pair<int32_t, int32_t>> points) {
        const int32_t active = cond->ActiveNo();
        cond->SetActiveNo(list);
        for (auto [x, y] : points) ASSERT_EQ(cond->Add(u"", Lon(x), Lat(y)), S_OK);
        cond->SetActiveNo(active);
    }
    // Builds a new layer from the condition as it is now, so pen counts and marker lists read from
    // the returned layer belong to this one drawing.
    com::Ptr<CMeasureCondLayer> Draw(LayerDrawInfo info = {1, 1, 1, 1, 1}) {
        com::Ptr<CMeasureCondLayer> layer = CMeasureCondLayer::Build(*cond);
        EXPECT_TRUE(layer);
        gdi::ScopedDCHandle handle(&dc);
        EXPECT_EQ(layer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
        return layer;
    }
    // Counts exact colour matches over all 76800 pixels; a count of kGrey equal to 320 * 240
    // therefore means that nothing was drawn.
    int Count(gdi::ColorRef c) const {
        int n = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) n += dc.Pixel(x, y) == c;
        return n;
    }
};

TEST(MeasureLayer, LinesAreWhiteEdgedInTheListColourWithMarkersOfTheActiveListOnly) {
    Fixture f;
    f.Add(0, {{40, 60}, {200, 60}});
    f.Add(2, {{40, 180}, {200, 180}});
    f.Draw();
    // List 0 is active: its own colour, white edges one and two pixels off the centre line.
    EXPECT_EQ(f.dc.Pixel(120, 60), vlnmeasure::ListColour(0, true));
    EXPECT_EQ(f.dc.Pixel(120, 62), kWhite);
    EXPECT_EQ(f.dc.Pixel(120, 64), kGrey);
    // List 2 is not: the paler colour, and no markers.
    EXPECT_EQ(f.dc.Pixel(120, 180), vlnmeasure::ListColour(2, false));
    // Seven left and one below the spot is pixel (8, 16) of a marker picture centred on (15, 15).
    // That is plain badge fill, away from the rim, so a marker here would show its exact green.
    EXPECT_NE(f.dc.Pixel(40 - 7, 180 + 1), gdi::Rgb(20, 150, 60));
    // The active list's markers sit on its spots.
    EXPECT_EQ(f.dc.Pixel(40 - 7, 60 + 1), kRedBadge);
    EXPECT_EQ(f.dc.Pixel(200 - 7, 60 + 1), kRedBadge);
    // Literal values pin the colours themselves; the checks above compare with ListColour and
    // would follow any change made to it.
    EXPECT_EQ(vlnmeasure::ListColour(1, true), 0xFFB400u);
    EXPECT_EQ(vlnmeasure::ListColour(1, false), 0xFFFF78u);
}

TEST(MeasureLayer, OneSpotDrawsItsMarkerAndNoLine) {
    Fixture f;
    f.Add(0, {{100, 100}});
    auto layer = f.Draw();
    // This works only while the marker picture holds no pixel of exactly the line colour.
    EXPECT_EQ(f.Count(vlnmeasure::ListColour(0, true)), 0);
    EXPECT_EQ(f.dc.Pixel(100 - 7, 100 + 1), kRedBadge);
    EXPECT_EQ(layer->ListLayer(0)->LastMarkers(), std::vector<size_t>{0});
}

TEST(MeasureLayer, TheActiveListLiesOnTopOfTheOthers) {
    // The lists are filled in the order 0, 1, 2 on every pass, so with 0 or 1 active the result
    // can't come from drawing them in their own order.
    for (int32_t active : {0, 1, 2}) {
        Fixture f;
        // Three lines crossing at (160, 120).
        f.Add(0, {{60, 120}, {260, 120}});
        f.Add(1, {{160, 20}, {160, 220}});
        f.Add(2, {{60, 20}, {260, 220}});
        f.cond->SetActiveNo(active);
        f.Draw();
        EXPECT_EQ(f.dc.Pixel(160, 120), vlnmeasure::ListColour(active, true)) << active;
    }
    Fixture f;
    f.Add(0, {{60, 120}, {260, 120}});
    // An active number outside the three lists hides list 0 as well, while Build and Draw still
    // succeed. One picture serves both numbers because the first drawing must leave it untouched.
    for (int32_t bad : {3, -1}) {
        f.cond->SetActiveNo(bad);
        f.Draw();
        EXPECT_EQ(f.Count(kGrey), 320 * 240) << bad;
    }
}

TEST(MeasureLayer, SpotsOnTopOfEachOtherShowOnlyTheLaterMarker) {
    Fixture f;
    f.Add(0, {{100, 100}, {104, 103}, {200, 100}, {150, 150}});
    auto layer = f.Draw();
    // Walked from the last: 3, 2, 1; spot 0 lies under spot 1's label.
    EXPECT_EQ(layer->ListLayer(0)->LastMarkers(), (std::vector<size_t>{3, 2, 1}));
}

TEST(MeasureLayer, AreasAreHatchedPolygonsAndTwoSpotsTheirLineWithTheAreaPen) {
    Fixture f;
    f.cond->SetDisArea(1);
    f.Add(0, {{40, 40}, {200, 40}});
    f.Draw();
    const gdi::ColorRef colour = vlnmeasure::ListColour(0, true);
    EXPECT_EQ(f.dc.Pixel(120, 40), colour);
    EXPECT_EQ(f.dc.Pixel(120, 41), colour);
    // No white edge beside it (the markers' white labels lie on the badges at the ends).
    for (int x = 60; x < 180; ++x)
        for (int y = 36; y <= 44; ++y) EXPECT_NE(f.dc.Pixel(x, y), kWhite) << x << "," << y;

    Fixture g;
    g.cond->SetDisArea(1);
    g.Add(0, {{40, 40}, {200, 40}, {200, 200}, {40, 200}});
    g.Draw();
    // Inside: the hatch of backward diagonals every 8 pixels, transparent between them.
    int onHatch = 0, offHatch = 0;
    // The window lies at least 60 pixels inside the square's sides, clear of outline and markers.
    for (int y = 100; y < 140; ++y)
        for (int x = 100; x < 140; ++x) {
            // Along a backward diagonal x + y is constant, so the hatch lines are the pixels where
            // that sum is a multiple of 8.
            if ((x + y) % 8 == 0) onHatch += g.dc.Pixel(x, y) == colour;
            else offHatch += g.dc.Pixel(x, y) != kGrey;
        }
    // Each row of 40 pixels holds five multiples of 8 wherever it starts, which makes 200 in 40
    // rows.
    EXPECT_EQ(onHatch, 40 * 40 / 8);
    EXPECT_EQ(offHatch, 0);
    // The outline closes back to the first spot.
    EXPECT_EQ(g.dc.Pixel(40, 120), colour);
    EXPECT_EQ(g.dc.Pixel(20, 120), kGrey);
}

TEST(MeasureLayer, PensAreMadeAgainOnlyWhenTheirWidthOrStateChanges) {
    Fixture f;
    f.Add(0, {{40, 60}, {200, 60}});
    com::Ptr<CMeasureCondLayer> layer = CMeasureCondLayer::Build(*f.cond);
    gdi::ScopedDCHandle handle(&f.dc);
    LayerDrawInfo one{1, 1, 1, 1, 1}, two{1, 2, 1, 2, 1};
    // One layer is drawn repeatedly here, unlike Fixture::Draw, because the pens are kept in the
    // layer and a new one would start counting again.
    for (LayerDrawInfo* info : {&one, &one, &one}) layer->Draw(handle.get(), f.view->Dispatch(), info);
    EXPECT_EQ(layer->ListLayer(0)->PenBuilds(), 1);
    layer->Draw(handle.get(), f.view->Dispatch(), &two);
    layer->Draw(handle.get(), f.view->Dispatch(), &two);
    EXPECT_EQ(layer->ListLayer(0)->PenBuilds(), 2);
    // At magnify 2 the line is twice as wide.
    EXPECT_EQ(f.dc.Pixel(120, 62), vlnmeasure::ListColour(0, true));

    // A divisor of 0 draws nothing.
    Fixture g;
    g.Add(0, {{40, 60}, {200, 60}});
    // Each zero is tried alone, and Fixture::Draw still expects S_OK: such a drawing is skipped,
    // not failed.
    g.Draw({1, 1, 0, 1, 1});
    g.Draw({1, 1, 1, 1, 0});
    EXPECT_EQ(g.Count(kGrey), 320 * 240);
}

TEST(MeasureLayer, TheLayerIsASnapshotOfTheConditionAndAnswersActivate) {
    Fixture f;
    f.Add(0, {{40, 60}, {200, 60}});
    com::Ptr<CMeasureCondLayer> layer = CMeasureCondLayer::Build(*f.cond);
    // This goes to list 0, the active one, after the layer was built; the layer must keep its two
    // positions.
    ASSERT_EQ(f.cond->Add(u"", Lon(10), Lat(10)), S_OK);
    EXPECT_EQ(layer->ListLayer(0)->PositionCount(), 2u);
    EXPECT_EQ(layer->ListLayer(1), nullptr);
    EXPECT_EQ(vln::testing::CallName(layer->Dispatch(), u"Activate"), S_OK);
    com::Ptr<IMapLayer> asLayer = com::QueryAs<IMapLayer>(layer->Dispatch());
    EXPECT_TRUE(asLayer);
}

}  // namespace
