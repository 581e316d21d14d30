// The bookmark layer from list entries: icons centred on their points, titles only with the
// flag and cut with "...", an empty array, an icon that cannot be loaded.
#include "Programs/Applications/VLNBookmark/layer/BookmarkLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/MapLayerIcon/tests/layer_test_support.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_folder.h"
#include "platform/text/codepage.h"

namespace vlnbookmark {
namespace {

using gdi::Rgb;

// Neither the background nor the icon colours are white, so the title test can count pure white
// pixels and know they come from text.
constexpr gdi::ColorRef kBackground = Rgb(10, 200, 30);
constexpr gdi::ColorRef kRed = Rgb(220, 0, 0);
constexpr gdi::ColorRef kBlue = Rgb(0, 0, 220);

// Each test gets its own scratch folder with a red 32 x 32 icon and a blue 16 x 16 one, then
// builds layers from entries that point to those files.
class BookmarkLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set once for the suite, from the staged tree, before any test draws a title.
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        big_ = scratch_.Path("big.ico");
        small_ = scratch_.Path("small.ico");
        // Answers false for every pixel, so no part of either icon is transparent and the tests
        // may probe its very corners.
        auto opaque = [](int, int) { return false; };
        ASSERT_TRUE(layertest::WriteFile(
            big_, layertest::IconFileBytes(32, 32, 24, {}, [](int, int) { return kRed; }, opaque)));
        ASSERT_TRUE(layertest::WriteFile(
            small_, layertest::IconFileBytes(16, 16, 24, {}, [](int, int) { return kBlue; }, opaque)));
    }

    static com::DispPtr Bookmark(int32_t lon, int32_t lat, const std::string& icon,
                                 const std::u16string& title) {
        return layertest::Entry({{u"Type", com::Variant(int32_t{1})},
                                 {u"Title", com::Variant(std::u16string_view(title))},
                                 {u"Longitude", com::Variant(lon)},
                                 {u"Latitude", com::Variant(lat)},
                                 {u"Icon", com::Variant(std::u16string_view(text::Utf8ToUtf16(icon)))}});
    }

    // Draws the layer on a 200 x 200 view whose pixels are the positions themselves.
    static void Draw(CBookmarkLayerObject* layer, gdi::ImageDC* dc) {
        com::Ptr<layertest::FakeView> view = com::Make<layertest::FakeView>();
        gdi::ScopedDCHandle handle(dc);
        LayerDrawInfo info{1, 320, 320, 240, 240};
        // Drawing goes through the IMapLayer interface queried from the dispatch pointer. A failed
        // assertion here ends only this helper; the calling test runs on to its pixel checks.
        ASSERT_EQ(com::QueryAs<IMapLayer>(layer->Dispatch())->Draw(handle.get(), view.Get(), &info),
                  S_OK);
    }

    vln::testing::ScratchFolder scratch_{"bmlayer"};
    std::string big_;
    std::string small_;
};

TEST_F(BookmarkLayerTest, IconsOfEitherSizeAreCentredOnTheirPoints) {
    com::Ptr<CBookmarkLayerObject> layer = CBookmarkLayerObject::CreateLayer(
        layertest::Array({Bookmark(50, 50, big_, u"a"), Bookmark(150, 150, small_, u"b")}), false);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->Items().size(), 2u);
    // Activation is a script call made by name, and it comes before the draw; the pixel checks
    // below rely on both icons being shown.
    layertest::Call(layer->Dispatch(), u"ActivateAll", {com::Variant(true)});
    gdi::ImageDC dc(200, 200, kBackground);
    Draw(layer.Get(), &dc);
    // 32 x 32: columns and rows 34 to 65.
    EXPECT_EQ(dc.Pixel(34, 34), kRed);
    EXPECT_EQ(dc.Pixel(65, 65), kRed);
    // A 32 pixel icon centred on 50 starts at 50 - 16 = 34 and ends at 34 + 31 = 65, so 33 and 66
    // are the first pixels outside it.
    EXPECT_EQ(dc.Pixel(33, 50), kBackground);
    EXPECT_EQ(dc.Pixel(66, 50), kBackground);
    EXPECT_EQ(dc.Pixel(50, 33), kBackground);
    // 16 x 16: 142 to 157.
    EXPECT_EQ(dc.Pixel(142, 142), kBlue);
    // Likewise 150 - 8 = 142 and 142 + 15 = 157.
    EXPECT_EQ(dc.Pixel(157, 157), kBlue);
    EXPECT_EQ(dc.Pixel(141, 150), kBackground);
    EXPECT_EQ(dc.Pixel(158, 150), kBackground);
    // No titles without the flag.
    for (int y = 66; y < 90; ++y)
        for (int x = 20; x < 80; ++x) ASSERT_EQ(dc.Pixel(x, y), kBackground) << x << "," << y;
}

TEST_F(BookmarkLayerTest, TitlesWithTheFlagCutAfter32Bytes) {
    const std::u16string longTitle = u"東京駅丸の内北口から歩いて五分のところ";  // 19 characters, 38 bytes
    com::Ptr<CBookmarkLayerObject> layer = CBookmarkLayerObject::CreateLayer(
        layertest::Array({Bookmark(50, 50, big_, u"Tokyo"), Bookmark(100, 60, big_, longTitle)}),
        true);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->Items().size(), 2u);
    EXPECT_EQ(layer->Items()[0].second.Title(), "Tokyo");
    // Sixteen characters of two bytes fill the 32 bytes exactly; the dots come on top, so the
    // stored title has 35 bytes.
    EXPECT_EQ(layer->Items()[1].second.Title(), text::ToCp932(longTitle.substr(0, 16)) + "...");
    EXPECT_EQ(layer->IconCount(), 1u);  // one picture per path
    // Only the first bookmark is activated, by its key 0. The second icon would cover columns 84
    // to 115 anyway, outside the area counted below.
    layertest::Call(layer->Dispatch(), u"Activate", {com::Variant(0)});
    gdi::ImageDC dc(200, 200, kBackground);
    Draw(layer.Get(), &dc);
    int white = 0;
    // The strip lies directly under the first icon, whose last row is 65. The threshold is loose
    // so that the exact glyph shapes do not matter.
    for (int y = 66; y < 90; ++y)
        for (int x = 20; x < 80; ++x) white += dc.Pixel(x, y) == Rgb(255, 255, 255);
    EXPECT_GT(white, 20);
}

TEST_F(BookmarkLayerTest, EmptyArraysSkippedElementsAndIconsThatCannotLoad) {
    com::Ptr<CBookmarkLayerObject> empty =
        CBookmarkLayerObject::CreateLayer(layertest::Array({}), true);
    // An empty array still yields a layer, unlike an icon that cannot be loaded, which yields
    // null.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Items().empty());

    // One entry has a position but no icon, the other an icon but no latitude. Both are passed
    // over without failing the layer.
    com::DispPtr noIcon = layertest::Entry({{u"Longitude", com::Variant(int32_t{1})},
                                            {u"Latitude", com::Variant(int32_t{1})}});
    com::DispPtr noLat = layertest::Entry({{u"Longitude", com::Variant(int32_t{1})},
                                           {u"Icon", com::Variant(std::u16string_view(u"x.ico"))}});
    com::Ptr<CBookmarkLayerObject> skipped = CBookmarkLayerObject::CreateLayer(
        layertest::Array({noIcon, noLat, Bookmark(5, 5, big_, u"k")}), false);
    ASSERT_TRUE(skipped);
    ASSERT_EQ(skipped->Items().size(), 1u);
    // The two skipped entries used up indexes 0 and 1, so the survivor keeps 2 and is not
    // renumbered.
    EXPECT_EQ(skipped->Items()[0].first, 2);  // keyed by its index in the array

    // One icon file that cannot be loaded fails the whole layer, even though the entry before it
    // is good.
    EXPECT_FALSE(CBookmarkLayerObject::CreateLayer(
        layertest::Array({Bookmark(5, 5, big_, u"k"), Bookmark(5, 5, scratch_.Path("gone.ico"), u"g")}),
        false));
    // Refilled through the script's Create with a broken icon, the layer empties.
    layertest::Call(skipped->Dispatch(), u"Create",
                    {com::Variant(layertest::Array({Bookmark(5, 5, scratch_.Path("gone.ico"), u"g")}).Get())});
    // The layer held one item before the call, so this shows that the old content is not kept when
    // the refill fails.
    EXPECT_TRUE(skipped->Items().empty());
}

}  // namespace
}  // namespace vlnbookmark
