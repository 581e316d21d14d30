// The rail line on the map: dashes along each segment, the pens by the drawing flag, clipping,
// segments outside the view, and the station marks on the active layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNComplexRoute/RailLayer.h"
#include "core/testing/ScriptObject.h"
#include "platform/gdi/image_dc.h"

namespace {

using vlncomproute::CRailResultLayer;
using vlncomproute::RailEntry;
using vlncomproute::RailJourney;

constexpr int32_t kWest = 100000, kSouth = 50000, kEast = kWest + 3200, kNorth = kSouth + 2400;
constexpr gdi::ColorRef kGround = gdi::Rgb(0, 0, 0);

// 10 units a pixel; the view is 320 x 240 pixels.
com::Ptr<vln::testing::CScriptObject> MakeView() {
    auto view = vln::testing::MakeObject();
    view->SetMethod(u"GetMapRange", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int32_t v[4] = {kWest, kSouth, kEast, kNorth};
        for (int i = 0; i < 4; ++i) core::WriteRef(const_cast<com::Variant*>(&a.at(i)), v[i]);
        return S_OK;
    });
    view->SetMethod(u"GetViewPoint", [](const std::vector<com::Variant>& a, VARIANT*) {
        const int64_t lon = com::ToI4(a.at(0)), lat = com::ToI4(a.at(1));
        core::WriteRef(const_cast<com::Variant*>(&a.at(2)), static_cast<int32_t>((lon - kWest) / 10));
        core::WriteRef(const_cast<com::Variant*>(&a.at(3)), static_cast<int32_t>((kNorth - lat) / 10));
        return S_OK;
    });
    return view;
}

RailJourney Journey(std::vector<std::pair<int32_t, int32_t>> pixels) {
    RailJourney j;
    for (const auto& [x, y] : pixels) {
        RailEntry e;
        e.longitude = kWest + x * 10;
        e.latitude = kNorth - y * 10;
        j.push_back(e);
    }
    return j;
}

struct Drawn {
    gdi::ImageDC dc{320, 240, kGround};
    com::Ptr<CRailResultLayer> layer = CRailResultLayer::Make();
    Drawn(const RailJourney& j, LayerDrawInfo info) {
        layer->FillFromEntries(j);
        auto view = MakeView();
        gdi::ScopedDCHandle handle(&dc);
        EXPECT_EQ(layer->Draw(handle.get(), view->Dispatch(), &info), S_OK);
    }
    gdi::ColorRef At(int32_t x, int32_t y) const { return dc.Pixel(x, y); }
    int Painted() const {
        int n = 0;
        for (int32_t y = 0; y < 240; ++y)
            for (int32_t x = 0; x < 320; ++x) n += dc.Pixel(x, y) != kGround;
        return n;
    }
};

TEST(RailLayer, DashesAlongTheSegments) {
    // Inactive: grey; active: the rail colour over white.
    const struct {
        int32_t flag;
        gdi::ColorRef narrow;
    } flags[] = {{0, vlncomproute::kRailInactiveNarrow}, {1, vlncomproute::kRailActiveNarrow}};
    for (const auto& f : flags) {
        Drawn d(Journey({{10, 50}, {200, 50}, {200, 170}}), {f.flag, 1, 1, 1, 1});
        // Dash 16: pixels 10-26 drawn, 26-42 a gap, 42-58 drawn ...
        EXPECT_EQ(d.At(18, 50), f.narrow) << f.flag;
        EXPECT_EQ(d.At(34, 50), kGround) << f.flag;
        EXPECT_EQ(d.At(50, 50), f.narrow) << f.flag;
        // The second segment counts its pixels afresh from its first station.
        EXPECT_EQ(d.At(200, 58), f.narrow) << f.flag;
        EXPECT_EQ(d.At(200, 74), kGround) << f.flag;
        // The wide pen shows beside the narrow one.
        bool wide = false;
        for (int32_t y = 46; y <= 54; ++y)
            wide = wide || d.At(18, y) == (f.flag ? vlncomproute::kRailActiveWide : vlncomproute::kRailInactiveWide);
        EXPECT_TRUE(wide) << f.flag;
    }
    // A dash the segment's end cuts short is not drawn: 0-16 and 32-48 on a segment of 40.
    Drawn cut(Journey({{10, 100}, {50, 100}}), {0, 1, 1, 1, 1});
    EXPECT_NE(cut.At(18, 100), kGround);
    EXPECT_EQ(cut.At(46, 100), kGround);
    // The dash grows with the multiplier: 32 at 2/1.
    Drawn twice(Journey({{10, 100}, {300, 100}}), {0, 2, 1, 2, 1});
    EXPECT_NE(twice.At(36, 100), kGround);
    EXPECT_EQ(twice.At(50, 100), kGround);
}

TEST(RailLayer, SegmentsOutsideAndAcrossTheView) {
    // Both ends beyond the left edge, beyond the bottom: nothing; a single station: nothing.
    EXPECT_EQ(Drawn(Journey({{-500, 50}, {-100, 60}}), {0, 1, 1, 1, 1}).Painted(), 0);
    EXPECT_EQ(Drawn(Journey({{10, 400}, {300, 900}}), {0, 1, 1, 1, 1}).Painted(), 0);
    EXPECT_EQ(Drawn(Journey({{10, 50}}), {0, 1, 1, 1, 1}).Painted(), 0);
    // A segment from far outside the view crosses it with its dashes where Bresenham puts
    // them: pixels 2kd to (2k+1)d counted from the far station.
    Drawn across(Journey({{-100000 + 5, 120}, {100005, 120}}), {0, 1, 1, 1, 1});
    EXPECT_GT(across.Painted(), 0);
    // Pixel x lies at index x + 99995 of the segment: (x + 99995) mod 32 below 16 is a dash
    // (the pens' ends reach two pixels over the dash's ends).
    int wrong = 0, checked = 0;
    for (int32_t x = 2; x < 318; ++x) {
        const int32_t at = (x + 99995) % 32;
        const bool dash = at < 16;
        const bool end = at <= 2 || at >= 30 || (at >= 14 && at <= 18);
        if (end) continue;
        ++checked;
        if (dash != (across.At(x, 120) != kGround)) ++wrong;
    }
    EXPECT_GT(checked, 150);
    EXPECT_EQ(wrong, 0);
}

TEST(RailLayer, StationMarksOnlyOnTheActiveLayer) {
    Drawn inactive(Journey({{10, 50}, {100, 50}, {200, 50}}), {0, 1, 1, 1, 1});
    EXPECT_TRUE(inactive.layer->LastDrawn().empty());
    Drawn active(Journey({{10, 50}, {100, 50}, {200, 50}}), {1, 1, 1, 1, 1});
    EXPECT_EQ(active.layer->LastDrawn().size(), 3u);
    active.layer->SetMarkVisible(1, false);
    auto view = MakeView();
    gdi::ScopedDCHandle handle(&active.dc);
    LayerDrawInfo info{1, 1, 1, 1, 1};
    active.layer->Draw(handle.get(), view->Dispatch(), &info);
    EXPECT_EQ(active.layer->LastDrawn().size(), 2u);
    com::Variant r;
    EXPECT_EQ(vln::testing::CallName(active.layer.Get(), u"Activate"), S_OK);
}

}  // namespace
