// The condition and result layers: marks from conditions and packages, the backward walk, the
// script names, and the mark images probed on an image device context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Programs/Applications/VLNRoute/RouteLayer.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/Dispatch.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using namespace routeanswer;
using routetest::MakeCond;
using routetest::MakeStream;
using vln::testing::CallName;
using vlnroute::CRouteCondLayer;
using vlnroute::CRouteResultLayer;

// Feeds conditions and encoded route answers to the two map layers, then checks the marks they
// build and the pixels they draw. A scripted view object stands in for the map: it shows 3200 by
// 2400 map units on a 320 by 240 image, so one pixel is 10 units. Lon and Lat turn a wanted pixel
// into a map position, the view turns it back while Draw runs the layer, and the tests probe
// around that pixel. Package goes through the encoder and the parser, so the result layer is
// tested on a parsed answer.
constexpr int32_t kWest = 100000, kSouth = 50000, kEast = kWest + 3200, kNorth = kSouth + 2400;
constexpr gdi::ColorRef kGround = gdi::Rgb(128, 128, 128);

com::Ptr<vln::testing::CScriptObject> MakeView() {
    auto view = vln::testing::MakeObject();
    // Results go back through by-reference arguments. The argument list arrives const, hence the
    // const_cast before WriteRef.
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {kWest, kSouth, kEast, kNorth};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        // Inverse of Lon and Lat: Lon(60) is 100600, and (100600 - 100000) / 10 gives x 60;
        // Lat(20) is 52200, and (52400 - 52200) / 10 gives y 20. Latitude is subtracted from the
        // north edge because image rows count downwards.
        const int32_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), (lon - kWest) / 10);
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), (kNorth - lat) / 10);
        return S_OK;
    });
    return view;
}

int32_t Lon(int32_t x) { return kWest + x * 10; }
int32_t Lat(int32_t y) { return kNorth - y * 10; }

// The tests vary info in two ways: a first value of 0 makes the layer inactive, and 2 in the
// second and fourth place doubles the images. A failed ASSERT leaves just this helper, and the
// calling test goes on.
void Draw(IMapLayer* layer, gdi::ImageDC* dc, LayerDrawInfo info = {1, 1, 1, 1, 1}) {
    auto view = MakeView();
    gdi::ScopedDCHandle handle(dc);
    ASSERT_EQ(layer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
}

// A package: start (20,20), guidance 5 at (60,20), guidance 6 at (64,22), via (120,20),
// guidance (200, 100), goal (300, 200).
com::Ptr<vlnroute::CRoutePackage> Package() {
    // 0x80 flags a route point and 0x40 a guidance point. The three 0x80 records pair with the
    // three condition names; the zero positions in the condition do no harm, since the marks sit
    // where the records say.
    Answer a;
    a.records = {{Lon(20), Lat(20), 0x80, {}},  {Lon(60), Lat(20), 0x40, {}},
                 {Lon(64), Lat(22), 0x40, {}},  {Lon(120), Lat(20), 0x80, {}},
                 {Lon(200), Lat(100), 0x40, {}}, {Lon(300), Lat(200), 0x80, {}}};
    auto p = vlnroute::CRoutePackage::Make();
    int32_t code = 0;
    EXPECT_EQ(p->LoadAnswer(MakeCond({{u"S", 0, 0}, {u"V", 0, 0}, {u"G", 0, 0}}).Get(),
                            MakeStream(Encode(a)).Get(), &code),
              0);
    return p;
}

std::vector<int32_t> Kinds(const std::vector<vlnroute::RouteMark>& marks) {
    std::vector<int32_t> out;
    for (const auto& m : marks) out.push_back(m.kind);
    return out;
}

TEST(RouteLayers, MarksFromConditionsAndPackages) {
    com::Ptr<CRouteCondLayer> cond = CRouteCondLayer::Make();
    cond->FillFromCondition(*MakeCond({{u"A", 1, 1}, {u"B", 2, 2}, {u"C", 3, 3}, {u"D", 4, 4}}));
    EXPECT_EQ(Kinds(cond->Marks()), (std::vector<int32_t>{0, 2, 2, 1}));
    // A second fill replaces the earlier marks instead of adding to them, and a lone point counts
    // as the start, not the goal.
    cond->FillFromCondition(*MakeCond({{u"A", 1, 1}}));
    EXPECT_EQ(Kinds(cond->Marks()), (std::vector<int32_t>{0}));
    EXPECT_EQ(CallName(cond.Get(), u"Activate"), S_OK);

    com::Ptr<CRouteResultLayer> result = CRouteResultLayer::Make();
    // Start shown, goal hidden, numbers counted on from 100. The via point at index 3 uses up no
    // number: index 4 is the third guidance mark and gets 103.
    result->FillFromPackage(*Package(), true, false, 100);
    const auto marks = result->Marks();
    EXPECT_EQ(Kinds(marks), (std::vector<int32_t>{0, 4, 4, 2, 4, 1}));
    EXPECT_EQ(marks[1].number, 101);
    EXPECT_EQ(marks[4].number, 103);
    EXPECT_TRUE(marks.front().visible);
    EXPECT_FALSE(marks.back().visible);
}

TEST(RouteLayers, ScriptNamesChangeTheMarks) {
    com::Ptr<CRouteResultLayer> layer = CRouteResultLayer::Make();
    layer->FillFromPackage(*Package(), true, true, 0);
    using V = com::Variant;
    ASSERT_EQ(CallName(layer.Get(), u"SetVisible", {V(1), V(0)}), S_OK);
    ASSERT_EQ(CallName(layer.Get(), u"SetVisible", {V(99), V(0)}), S_OK);  // ignored
    ASSERT_EQ(CallName(layer.Get(), u"SetVisible", {V(2), V(0x10000)}), S_OK);  // low 16 bits: 0
    // The three arrows land behind the six package marks, at indexes 6 to 8. The angle may come as
    // text if it converts to a number; "north" below does not, and that call adds no mark, as the
    // size of 9 confirms.
    for (int page = 0; page < 3; ++page)
        ASSERT_EQ(CallName(layer.Get(), u"AddArrowMark",
                           {V(page), V(Lon(100)), V(Lat(100)), V(u"1.5"), V(4)}),
                  S_OK);
    EXPECT_EQ(CallName(layer.Get(), u"AddArrowMark", {V(1), V(1), V(1), V(u"north"), V(4)}),
              DISP_E_TYPEMISMATCH);
    auto marks = layer->Marks();
    ASSERT_EQ(marks.size(), 9u);
    EXPECT_FALSE(marks[1].visible);
    EXPECT_FALSE(marks[2].visible);
    EXPECT_EQ(marks[7].kind, 43);
    EXPECT_DOUBLE_EQ(marks[7].angle, 1.5);
    ASSERT_EQ(CallName(layer.Get(), u"SetPageMark", {V(1), V(-1)}), S_OK);  // changes nothing
    EXPECT_TRUE(layer->Marks()[6].visible);
    // Page 1 selects among the arrows: indexes 6, 7 and 8 hold pages 0, 1 and 2, so 7 alone of
    // them stays visible.
    ASSERT_EQ(CallName(layer.Get(), u"SetPageMark", {V(1), V(3)}), S_OK);
    marks = layer->Marks();
    EXPECT_EQ((std::vector<bool>{marks[6].visible, marks[7].visible, marks[8].visible}),
              (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(marks[0].visible);  // other marks untouched
    // Removes the added arrows but keeps the six marks that came from the package.
    ASSERT_EQ(CallName(layer.Get(), u"DeleteAllMark"), S_OK);
    EXPECT_EQ(Kinds(layer->Marks()), (std::vector<int32_t>{0, 4, 4, 2, 4, 1}));
}

TEST(RouteLayers, BackwardWalkSkipsOverlappingNumbersAndInactiveLayersDrawNoImages) {
    com::Ptr<CRouteResultLayer> layer = CRouteResultLayer::Make();
    layer->FillFromPackage(*Package(), true, true, 0);
    gdi::ImageDC dc(320, 240, kGround);
    Draw(layer.Get(), &dc);
    dc.SavePng(std::string(VLN_TEST_BINARY_DIR) + "/route_marks.png");
    // Marks 1 (60,20) and 2 (64,22) overlap: the walk goes backwards, so 2 is drawn, 1 not.
    EXPECT_EQ(layer->LastDrawn(), (std::vector<size_t>{5, 4, 3, 2, 0}));
    // The start image: green disc around (20, 20), key colour left transparent.
    EXPECT_EQ(dc.Pixel(28, 20), gdi::Rgb(0, 160, 60));
    // 14 pixels left of and above the centre, so about 20 away and outside the disc.
    EXPECT_EQ(dc.Pixel(6, 6), kGround);
    // A numbered mark: red back with the white number inside.
    EXPECT_EQ(dc.Pixel(200 + 8, 100), gdi::Rgb(220, 30, 40));
    // Counting white pixels in a 20 by 20 window avoids relying on the exact shape of the digits.
    int white = 0;
    for (int y = 95; y < 115; ++y)
        for (int x = 191; x < 211; ++x) white += dc.Pixel(x, y) == gdi::Rgb(255, 255, 255);
    EXPECT_GT(white, 5);

    // Not the active layer: the result layer draws nothing at all; the condition layer walks
    // its marks but draws no image.
    gdi::ImageDC idle(320, 240, kGround);
    Draw(layer.Get(), &idle, {0, 1, 1, 1, 1});
    com::Ptr<CRouteCondLayer> cond = CRouteCondLayer::Make();
    cond->FillFromCondition(*MakeCond({{u"A", Lon(40), Lat(40)}, {u"B", Lon(80), Lat(80)}}));
    Draw(cond.Get(), &idle, {0, 1, 1, 1, 1});
    EXPECT_EQ(cond->LastDrawn(), (std::vector<size_t>{1, 0}));
    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 320; x += 3) ASSERT_EQ(idle.Pixel(x, y), kGround) << x << "," << y;
}

TEST(RouteLayers, TravelMarkerArrowsAndScaledImages) {
    com::Ptr<vlnroute::CRoutePackage> package = Package();
    com::Ptr<CRouteResultLayer> layer = CRouteResultLayer::Make();
    // Start and goal are hidden so that the pixels around (20, 20) show either the ground or the
    // travel marker, not the green start image.
    layer->FillFromPackage(*package, false, false, 0);
    vlnroute::CRouteScroll* scroll = package->ScrollCtrl();
    scroll->MoveNextPos(0);
    gdi::ImageDC off(320, 240, kGround);
    Draw(layer.Get(), &off);
    EXPECT_EQ(off.Pixel(20 + 8, 20), kGround);  // start hidden, marker stopped
    // The layer is not filled again after this change, so drawing has to pick up the current state
    // of the package's travel object.
    scroll->SetStatus(1);
    gdi::ImageDC on(320, 240, kGround);
    Draw(layer.Get(), &on);
    on.SavePng(std::string(VLN_TEST_BINARY_DIR) + "/route_travel_marker.png");
    int orange = 0;
    for (int y = 5; y < 36; ++y)
        for (int x = 5; x < 36; ++x) orange += on.Pixel(x, y) == gdi::Rgb(255, 120, 0);
    EXPECT_GT(orange, 30);  // the heading east marker around the start

    // An arrow mark: a black triangle pulled back from its point against its direction.
    com::Variant r;
    // Angle 0 points east, so the size of 20 puts the centre at x 160 - 20 = 140, while the point
    // itself keeps the ground colour.
    ASSERT_EQ(CallName(layer.Get(), u"AddArrowMark",
                       {com::Variant(0), com::Variant(Lon(160)), com::Variant(Lat(160)),
                        com::Variant(0.0), com::Variant(20)}),
              S_OK);
    gdi::ImageDC arrow(320, 240, kGround);
    Draw(layer.Get(), &arrow);
    EXPECT_EQ(arrow.Pixel(140, 160), gdi::Rgb(0, 0, 0));  // centre 20 units back (west)
    EXPECT_EQ(arrow.Pixel(160, 160), kGround);

    // Magnify 2: the images are twice the size.
    com::Ptr<CRouteCondLayer> cond = CRouteCondLayer::Make();
    cond->FillFromCondition(*MakeCond({{u"A", Lon(100), Lat(100)}, {u"B", Lon(250), Lat(150)}}));
    gdi::ImageDC big(320, 240, kGround);
    Draw(cond.Get(), &big, {1, 2, 1, 2, 1});
    EXPECT_EQ(big.Pixel(100 + 20, 100), gdi::Rgb(0, 160, 60));   // 10 x 2 from the centre
    // 36 pixels at double size are 18 at normal size, beyond the edge of the disc.
    EXPECT_EQ(big.Pixel(100 + 36, 100), kGround);
    // Kinds outside the table (and the station, which has no image) draw nothing.
    EXPECT_EQ(vlnroute::FindMarkImage(3), nullptr);
    EXPECT_EQ(vlnroute::FindMarkImage(42), nullptr);
    EXPECT_NE(vlnroute::FindMarkImage(41), nullptr);
}

}  // namespace
