// The icon layer drawn through IMapLayer::Draw into 24-bit images and a cairo page: hot spots
// and transparency, the three looks, titles (overlap rule, the 32-byte cut), shared icons,
// the loaders by path, scaled drawing at a print ratio and how Create reads its array.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Programs/Applications/MapLayerIcon/MapLayerIcon.h"
#include "Programs/Applications/MapLayerIcon/tests/layer_test_support.h"
#include "platform/gdi/cairo_dc.h"
#include "platform/gdi/image.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_env.h"

namespace {

using gdi::Rgb;
using layertest::Array;
using layertest::Call;
using layertest::Entry;
using layertest::FakeView;
using layertest::TestIconPixel;
using layertest::TestLayer;
using maplayericon::CIconLayerItem;

constexpr gdi::ColorRef kBackground = Rgb(10, 200, 30);
constexpr gdi::ColorRef kWhite = Rgb(255, 255, 255);
constexpr LayerDrawInfo kScreen{1, 320, 320, 240, 240};

com::Variant I4(int32_t v) { return com::Variant(v); }
com::Variant Str(std::u16string_view s) { return com::Variant(s); }

class IconLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        icon_ = env_.Path("test.ico");
        ASSERT_TRUE(layertest::WriteFile(icon_, layertest::TestIconBytes()));
        layer_ = com::Make<TestLayer>();
        view_ = com::Make<FakeView>();
        ASSERT_TRUE(layer_ && view_);
    }

    // An entry at pixel (x, y) of the fake view.
    com::DispPtr Point(int32_t x, int32_t y, const std::string& path, std::u16string_view title = u"",
                       int32_t hotX = 5, int32_t hotY = 26) {
        const std::u16string p(path.begin(), path.end());
        if (title.empty())
            return Entry({{u"Longitude", I4(x)}, {u"Latitude", I4(y)}, {u"Path", Str(p)},
                          {u"HotSpotX", I4(hotX)}, {u"HotSpotY", I4(hotY)}});
        return Entry({{u"Longitude", I4(x)}, {u"Latitude", I4(y)}, {u"Path", Str(p)},
                      {u"Title", Str(title)}, {u"HotSpotX", I4(hotX)}, {u"HotSpotY", I4(hotY)}});
    }
    void Create(const std::vector<com::DispPtr>& entries) {
        com::DispPtr array = Array(entries);
        ASSERT_EQ(Call(layer_->Dispatch(), u"Create", {com::Variant(array.Get())}), S_OK);
    }
    HRESULT Draw(gdi::DeviceContext* dc, LayerDrawInfo info = kScreen) {
        gdi::ScopedDCHandle handle(dc);
        com::Ptr<IMapLayer> layer = com::QueryAs<IMapLayer>(layer_->Dispatch());
        EXPECT_TRUE(layer);
        return layer ? layer->Draw(handle.get(), view_.Get(), &info) : E_FAIL;
    }
    // The leftmost white pixel of the rows top to bottom - 1 (-1 when none).
    static int32_t LeftmostWhite(const gdi::ImageDC& dc, int32_t top, int32_t bottom) {
        for (int32_t x = 0; x < dc.Width(); ++x)
            for (int32_t y = top; y < bottom; ++y)
                if (dc.Pixel(x, y) == kWhite) return x;
        return -1;
    }

    vln::testing::ScratchUserEnv env_{"iconlayer"};
    std::string icon_;
    com::Ptr<TestLayer> layer_;
    com::Ptr<FakeView> view_;
};

TEST_F(IconLayerTest, IconSitsOnItsHotSpotAndKeyPixelsKeepTheBackground) {
    Create({Point(50, 60, icon_)});
    ASSERT_EQ(Call(layer_->Dispatch(), u"Activate", {I4(0)}), S_OK);  // the unfiltered look
    gdi::ImageDC dc(120, 120, kBackground);
    ASSERT_EQ(Draw(&dc), S_OK);
    // Icon pixel (x, y) lies at (50 - 5 + x, 60 - 26 + y).
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const gdi::ColorRef want = TestIconPixel(x, y) == maplayericon::kKeyColour
                                           ? kBackground
                                           : TestIconPixel(x, y);
            ASSERT_EQ(dc.Pixel(45 + x, 34 + y), want) << x << "," << y;
        }
    EXPECT_EQ(dc.Pixel(44, 34), kBackground);
    EXPECT_EQ(dc.Pixel(45, 33), kBackground);
}

TEST_F(IconLayerTest, ThreeLooks) {
    // Sample pixels of the icon: black, RGB(95,95,95), RGB(96,96,96), red, transparent.
    const int sampleX[] = {2, 10, 18, 26, 2};
    const int sampleY[] = {2, 2, 2, 2, 20};
    const gdi::ColorRef grey103 = Rgb(103, 103, 103);
    // Normal: contrast 50, saturation halved, gamma 2.0; black comes out RGB(126, 126, 126).
    const gdi::ColorRef normalBlack = Rgb(126, 126, 126);
    struct Case {
        const char* what;
        int32_t flag;
        int32_t activate;  // -1: no Activate call
        bool all;
        gdi::ColorRef want[5];
    } cases[] = {
        {"normal", 1, -1, false, {normalBlack, 0, 0, 0, kBackground}},
        {"unknown key", 1, 7, false, {normalBlack, 0, 0, 0, kBackground}},
        {"active key", 1, 0, false, {0, Rgb(95, 95, 95), Rgb(96, 96, 96), Rgb(255, 0, 0), kBackground}},
        {"activate all", 1, -1, true, {0, Rgb(95, 95, 95), Rgb(96, 96, 96), Rgb(255, 0, 0), kBackground}},
        {"inactive", 0, 0, true, {grey103, grey103, kBackground, kBackground, kBackground}},
        {"high bits only", 0x10000, 0, false, {grey103, grey103, kBackground, kBackground, kBackground}},
    };
    for (const Case& c : cases) {
        layer_ = com::Make<TestLayer>();
        Create({Point(50, 60, icon_)});
        if (c.activate >= 0) Call(layer_->Dispatch(), u"Activate", {I4(c.activate)});
        Call(layer_->Dispatch(), u"ActivateAll", {com::Variant(c.all)});
        gdi::ImageDC dc(120, 120, kBackground);
        ASSERT_EQ(Draw(&dc, {c.flag, 320, 320, 240, 240}), S_OK);
        for (int i = 0; i < 5; ++i) {
            const gdi::ColorRef got = dc.Pixel(45 + sampleX[i], 34 + sampleY[i]);
            if (c.want[i] == 0 && i > 0) {
                // The normal look of the brighter pixels: filtered, neither unchanged nor gone.
                EXPECT_NE(got, TestIconPixel(sampleX[i], sampleY[i])) << c.what << " " << i;
                EXPECT_NE(got, kBackground) << c.what << " " << i;
            } else {
                EXPECT_EQ(got, c.want[i]) << c.what << " sample " << i;
            }
        }
    }
}

TEST_F(IconLayerTest, ActivateMovesTheItemLastAndKeepsKeys) {
    Create({Point(10, 40, icon_), Point(20, 40, icon_), Point(30, 40, icon_)});
    ASSERT_EQ(Call(layer_->Dispatch(), u"Activate", {I4(1)}), S_OK);
    ASSERT_EQ(layer_->Items().size(), 3u);
    EXPECT_EQ(layer_->Items()[0].first, 0);
    EXPECT_EQ(layer_->Items()[1].first, 2);
    EXPECT_EQ(layer_->Items()[2].first, 1);
    EXPECT_EQ(layer_->Items()[2].second.position.Longitude, 20);
    // An unknown key changes only the active key.
    ASSERT_EQ(Call(layer_->Dispatch(), u"Activate", {I4(9)}), S_OK);
    EXPECT_EQ(layer_->ActiveKey(), 9);
    EXPECT_EQ(layer_->Items()[2].first, 1);
    // The active item is drawn last: over its neighbour where they overlap.
    Call(layer_->Dispatch(), u"Activate", {I4(0)});
    gdi::ImageDC dc(80, 80, kBackground);
    ASSERT_EQ(Draw(&dc), S_OK);
    // Item 0 (icon from x = 5) now lies over item 1 (icon from x = 15): at x = 23 item 0's
    // unfiltered RGB(96, 96, 96) shows, not item 1's filtered RGB(95, 95, 95).
    EXPECT_EQ(dc.Pixel(5 + 18, 14 + 2), Rgb(96, 96, 96));
}

TEST_F(IconLayerTest, TitlesOfLaterItemsWinWhereTheyOverlap) {
    const int32_t bandTop = 60 + (32 - 26), bandBottom = bandTop + 20;
    auto leftmost = [&](const std::vector<com::DispPtr>& entries) {
        layer_ = com::Make<TestLayer>();
        Create(entries);
        gdi::ImageDC dc(300, 120, kBackground);
        EXPECT_EQ(Draw(&dc), S_OK);
        return LeftmostWhite(dc, bandTop, bandBottom);
    };
    const int32_t alone = leftmost({Point(100, 60, icon_, u"ABCDEF")});
    ASSERT_GT(alone, 60);
    ASSERT_LT(alone, 100);
    // A later title 10 pixels to the right covers part of the first one: only it is drawn.
    EXPECT_EQ(leftmost({Point(100, 60, icon_, u"ABCDEF"), Point(110, 60, icon_, u"ABCDEF")}),
              alone + 10);
    // The earlier one is kept when the later one lies elsewhere or has no title.
    EXPECT_EQ(leftmost({Point(100, 60, icon_, u"ABCDEF"), Point(250, 60, icon_, u"ABCDEF")}), alone);
    EXPECT_EQ(leftmost({Point(100, 60, icon_, u"ABCDEF"), Point(110, 60, icon_)}), alone);
    // The order decides, not the position: the right-hand one first, then the left-hand one.
    EXPECT_EQ(leftmost({Point(110, 60, icon_, u"ABCDEF"), Point(100, 60, icon_, u"ABCDEF")}), alone);
}

TEST_F(IconLayerTest, TitleColoursAndNoTitlesOnAnInactiveLayer) {
    Create({Point(60, 60, icon_, u"WWWW"), Point(200, 60, icon_, u"WWWW")});
    Call(layer_->Dispatch(), u"Activate", {I4(1)});
    const int32_t top = 60 + 6;
    auto colours = [&](const gdi::ImageDC& dc, int32_t x0, int32_t x1) {
        std::vector<gdi::ColorRef> seen;
        for (int32_t y = top; y < top + 20; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const gdi::ColorRef c = dc.Pixel(x, y);
                if (c != kBackground && c != kWhite &&
                    std::find(seen.begin(), seen.end(), c) == seen.end())
                    seen.push_back(c);
            }
        return seen;
    };
    gdi::ImageDC dc(300, 120, kBackground);
    ASSERT_EQ(Draw(&dc), S_OK);
    // Normal titles in RGB(96, 96, 96), the active one in black, on white.
    EXPECT_EQ(colours(dc, 30, 90), std::vector<gdi::ColorRef>{Rgb(96, 96, 96)});
    EXPECT_EQ(colours(dc, 170, 230), std::vector<gdi::ColorRef>{Rgb(0, 0, 0)});
    EXPECT_GT(LeftmostWhite(dc, top, top + 20), 0);

    gdi::ImageDC inactive(300, 120, kBackground);
    ASSERT_EQ(Draw(&inactive, {0, 320, 320, 240, 240}), S_OK);
    EXPECT_EQ(LeftmostWhite(inactive, top, top + 20), -1);
    EXPECT_TRUE(colours(inactive, 0, 300).empty());
}

TEST(IconLayerItemTest, TitlesAreCutAtThe32ndByte) {
    const std::string forty(40, 'a');
    const std::string thirtyTwo(32, 'b');
    const std::string dbcsAcross = std::string(31, 'c') + "\x82\xa0" + "d";  // trail byte = 33rd
    const std::string dbcsFits = std::string(30, 'c') + "\x82\xa0" + "d";    // ends at byte 32
    struct Case {
        std::string in;
        std::string out;
        bool cut;
    } cases[] = {
        {forty, std::string(32, 'a') + "...", true},
        {thirtyTwo, thirtyTwo, false},
        {thirtyTwo + "x", thirtyTwo + "...", true},
        {dbcsAcross, std::string(31, 'c') + "...", true},
        {dbcsFits, std::string(30, 'c') + "\x82\xa0" + "...", true},
        {"\x81\x20" "ab", "ab", false},  // a lead byte without a trail byte goes with the next
        {"ab\x82", "ab", false},         // a lead byte at the end is dropped
        {std::string("a\0b", 3), "a", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        CIconLayerItem item;
        item.SetTitle(c.in);
        EXPECT_EQ(std::string(item.Title()), c.out) << c.in;
        EXPECT_EQ(item.Cut(), c.cut) << c.in;
        EXPECT_LE(item.Title().size(), 35u);
    }
}

TEST_F(IconLayerTest, ScriptTitlesAreStoredInShiftJis) {
    // 17 characters of two bytes: 16 fit, then "...".
    Create({Point(10, 10, icon_, u"あいうえおかきくけこさしすせそたち")});
    ASSERT_EQ(layer_->Items().size(), 1u);
    const std::string_view title = layer_->Items()[0].second.Title();
    EXPECT_EQ(title.size(), 35u);
    EXPECT_EQ(title.substr(0, 2), "\x82\xa0");
    EXPECT_EQ(title.substr(32), "...");
}

TEST_F(IconLayerTest, SamePathSharesOneIconAndPathsChooseTheirLoader) {
    // The same bytes under an upper-case extension are read as an icon file; a picture file
    // by its content; an icon file under another extension is no picture.
    const std::string upper = env_.Path("TEST2.ICO");
    ASSERT_TRUE(layertest::WriteFile(upper, layertest::TestIconBytes()));
    const std::string notPicture = env_.Path("icon.png");
    ASSERT_TRUE(layertest::WriteFile(notPicture, layertest::TestIconBytes()));
    gdi::ImageDC src(4, 3, Rgb(1, 2, 3));
    const std::string png = env_.Path("pic.png");
    ASSERT_TRUE(src.SavePng(png));

    Create({Point(10, 10, icon_), Point(20, 20, icon_), Point(30, 30, upper),
            Point(40, 40, notPicture), Point(50, 50, png), Point(60, 60, env_.Path("none.ico"))});
    const auto& items = layer_->Items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].second.iconId, items[1].second.iconId);
    EXPECT_GE(items[0].second.iconId, 0);
    EXPECT_GE(items[2].second.iconId, 0);
    EXPECT_NE(items[2].second.iconId, items[0].second.iconId);
    EXPECT_EQ(items[3].second.iconId, -1);
    EXPECT_GE(items[4].second.iconId, 0);
    EXPECT_EQ(items[5].second.iconId, -1);
    EXPECT_EQ(layer_->IconCount(), 3u);
    const maplayericon::CIconImages* picture = layer_->Images(items[4].second.iconId);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 4);
    EXPECT_EQ(picture->active.GetPixel(3, 2), Rgb(1, 2, 3));
    // Icons stay loaded across Create calls: a new array with the same path adds none.
    const int32_t upperId = items[2].second.iconId;
    Create({Point(10, 10, upper)});
    EXPECT_EQ(layer_->IconCount(), 3u);
    ASSERT_EQ(layer_->Items().size(), 1u);
    EXPECT_EQ(layer_->Items()[0].second.iconId, upperId);

    // Items without a picture are drawn without one (and without harm).
    layer_ = com::Make<TestLayer>();
    Create({Point(60, 60, env_.Path("none.ico"), u"T")});
    gdi::ImageDC dc(120, 120, kBackground);
    EXPECT_EQ(Draw(&dc), S_OK);
    EXPECT_EQ(dc.Pixel(56, 40), kBackground);
}

TEST_F(IconLayerTest, CreateSkipsIncompleteElementsAndKeepsIndexesAsKeys) {
    const std::u16string path(icon_.begin(), icon_.end());
    std::vector<com::DispPtr> entries = {
        Point(10, 10, icon_),
        Entry({{u"Longitude", I4(20)}, {u"Path", Str(path)}}),                        // no Latitude
        Entry({{u"Longitude", I4(30)}, {u"Latitude", I4(30)}}),                       // no Path
        Entry({{u"Latitude", I4(40)}, {u"Path", Str(path)}}),                         // no Longitude
        Entry({{u"Longitude", Str(u"x")}, {u"Latitude", I4(40)}, {u"Path", Str(path)}}),  // no number
        Point(50, 50, icon_),
        Entry({{u"Longitude", com::Variant(60.0)}, {u"Latitude", Str(u"61")}, {u"Path", Str(path)}}),
    };
    com::DispPtr array = Array(entries);
    // A hole and an element that is no object are skipped as well.
    com::Variant length(static_cast<int32_t>(entries.size() + 2));
    core::PutItemProperty(array.Get(), u"length", &length);
    com::Variant number(5);
    core::PutItemProperty(array.Get(), u"8", &number);
    ASSERT_EQ(Call(layer_->Dispatch(), u"Create", {com::Variant(array.Get())}), S_OK);
    const auto& items = layer_->Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, 0);
    EXPECT_EQ(items[1].first, 5);
    EXPECT_EQ(items[2].first, 6);
    // Optional fields default to 0 and no title; numbers come converted.
    EXPECT_EQ(items[2].second.position.Longitude, 60);
    EXPECT_EQ(items[2].second.position.Latitude, 61);
    EXPECT_EQ(items[2].second.HotSpotX, 0);
    EXPECT_TRUE(items[2].second.Title().empty());
    // Activate(5) finds the sixth element.
    Call(layer_->Dispatch(), u"Activate", {I4(5)});
    EXPECT_EQ(layer_->Items().back().first, 5);
    // Create of anything but an array empties the list and keeps the icons.
    ASSERT_EQ(Call(layer_->Dispatch(), u"Create", {I4(3)}), S_OK);
    EXPECT_TRUE(layer_->Items().empty());
    EXPECT_EQ(layer_->IconCount(), 1u);
    EXPECT_EQ(layer_->ActiveKey(), 5);
    EXPECT_EQ(Call(layer_->Dispatch(), u"Create", {}), DISP_E_BADPARAMCOUNT);
}

TEST_F(IconLayerTest, EveryItemIsAskedForItsPixelAndFailuresAreNotDrawn) {
    Create({Point(-5, 10, icon_), Point(5000, 10, icon_), Point(20, 40, icon_)});
    Call(layer_->Dispatch(), u"ActivateAll", {I4(1)});
    gdi::ImageDC dc(60, 60, kBackground);
    ASSERT_EQ(Draw(&dc), S_OK);
    EXPECT_EQ(view_->calls, 3);
    EXPECT_EQ(dc.Pixel(15 + 2, 14 + 2), Rgb(0, 0, 0));
    // A layer refilled from inside the view's answer is drawn as it was when drawing began.
    view_->during = [&] { Create({}); };
    EXPECT_EQ(Draw(&dc), S_OK);
}

TEST_F(IconLayerTest, ScaledDrawingAtAPrintRatio) {
    Create({Point(100, 100, icon_)});
    Call(layer_->Dispatch(), u"Activate", {I4(0)});
    gdi::ImageDC dc(200, 200, kBackground);
    dc.SelectPen({gdi::Pen::Style::Solid, 3, Rgb(1, 1, 1)});
    dc.MoveTo(7, 8);
    ASSERT_EQ(Draw(&dc, {1, 2, 1, 3, 1}), S_OK);
    // Twice as wide (hot spot x 5 * 2) and three times as high (26 * 2 from the x ratio, as
    // the hot spot is scaled by the x ratio; the height by the y ratio).
    const int32_t left = 100 - 10, top = 100 - 52;
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const gdi::ColorRef src = TestIconPixel(x / 2, y / 3);
            const gdi::ColorRef want = src == maplayericon::kKeyColour ? kBackground : src;
            ASSERT_EQ(dc.Pixel(left + x, top + y), want) << x << "," << y;
        }
    EXPECT_EQ(dc.Pixel(left + 64, top), kBackground);
    EXPECT_EQ(dc.Pixel(left - 1, top), kBackground);
    // The pen and its position are the caller's again.
    EXPECT_EQ(dc.CurrentPen().width, 3);
    EXPECT_EQ(dc.Position(), (gdi::Point{7, 8}));

    // Clipped: nothing outside the clip rectangle.
    gdi::ImageDC clipped(200, 200, kBackground);
    clipped.SetClip(gdi::Rect{0, 0, 100, 200});
    ASSERT_EQ(Draw(&clipped, {1, 2, 1, 3, 1}), S_OK);
    EXPECT_EQ(clipped.Pixel(left + 2, top + 2), Rgb(0, 0, 0));
    EXPECT_EQ(clipped.Pixel(left + 60, top + 2), kBackground);
}

TEST_F(IconLayerTest, RefusesBadHandlesAndRecords) {
    Create({Point(10, 10, icon_)});
    com::Ptr<IMapLayer> layer = com::QueryAs<IMapLayer>(layer_->Dispatch());
    ASSERT_TRUE(layer);
    gdi::ImageDC dc(40, 40, kBackground);
    gdi::ScopedDCHandle handle(&dc);
    LayerDrawInfo zero{1, 320, 0, 240, 240};
    LayerDrawInfo screen = kScreen;
    EXPECT_EQ(layer->Draw(handle.get(), view_.Get(), &zero), E_INVALIDARG);
    EXPECT_EQ(layer->Draw(handle.get() + 1000, view_.Get(), &screen), E_INVALIDARG);
    EXPECT_EQ(layer->Draw(handle.get(), nullptr, &screen), E_INVALIDARG);
    EXPECT_EQ(layer->Draw(handle.get(), view_.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(view_->calls, 0);
    // The layer answers its script names and interfaces.
    DISPID id = 0;
    EXPECT_EQ(com::DispPtr(layer_->Dispatch()).GetIDOfName(u"ActivateAll", &id), S_OK);
    EXPECT_EQ(id, 1002);
    EXPECT_EQ(com::DispPtr(layer_->Dispatch()).GetIDOfName(u"activateall", &id), DISP_E_UNKNOWNNAME);
    EXPECT_TRUE(com::QueryAs<IDispatch>(layer.Get()));
}

TEST_F(IconLayerTest, PrintPathDrawsIntoACairoPage) {
    Create({Point(100, 100, icon_)});
    Call(layer_->Dispatch(), u"Activate", {I4(0)});
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 300);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 10 / 255.0, 200 / 255.0, 30 / 255.0);
    cairo_paint(cr);
    auto pixel = [&](int x, int y) {
        cairo_surface_flush(page);
        const unsigned char* data = cairo_image_surface_get_data(page);
        const uint32_t v = *reinterpret_cast<const uint32_t*>(
            data + y * cairo_image_surface_get_stride(page) + x * 4);
        return Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    };
    {
        gdi::CairoDC dc(cr, 300, 300);
        // Unscaled: the AND and OR copies; key pixels keep the page.
        ASSERT_EQ(Draw(&dc), S_OK);
        EXPECT_EQ(pixel(95 + 26, 74 + 2), Rgb(255, 0, 0));
        EXPECT_EQ(pixel(95 + 2, 74 + 2), Rgb(0, 0, 0));
        EXPECT_EQ(pixel(95 + 2, 74 + 20), kBackground);
        // At a print ratio of 3: runs of pen lines.
        cairo_set_source_rgb(cr, 10 / 255.0, 200 / 255.0, 30 / 255.0);
        cairo_paint(cr);
        ASSERT_EQ(Draw(&dc, {1, 3, 1, 3, 1}), S_OK);
        const int32_t left = 100 - 15, top = 100 - 78;
        EXPECT_EQ(pixel(left + 80, top + 10), Rgb(255, 0, 0));
        EXPECT_EQ(pixel(left + 10, top + 10), Rgb(0, 0, 0));
        EXPECT_EQ(pixel(left + 10, top + 60), kBackground);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(page);
}

}  // namespace
