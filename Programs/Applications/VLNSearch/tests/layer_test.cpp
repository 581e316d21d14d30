// The result layer as the search object's CreateLayer makes it from the readers' result
// items: index ranges and keys, titles, the module's icons and drawing through IMapLayer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/MapLayerIcon/tests/layer_test_support.h"
#include "Programs/Applications/VLNSearch/Readers.h"
#include "Programs/Applications/VLNSearch/SearchLayer.h"
#include "Programs/Applications/VLNSearch/SearchObject.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "platform/gdi/image_dc.h"
#include "platform/testing/scratch_env.h"

namespace vlnsearch {
namespace {

using gdi::Rgb;
using searchtest::At;
using searchtest::Count;

constexpr gdi::ColorRef kBackground = Rgb(10, 200, 30);

std::string Spot(int i) {
    // Spots one pixel of the test view apart, named "spot<i>".
    return "<spot><order>" + std::to_string(i) + "</order><genre>0" + std::to_string(1 + i % 3) +
           "01</genre><name>spot" + std::to_string(i) +
           "</name><position><point><latitude>" + std::to_string(1000 + i) +
           "</latitude><longitude>" + std::to_string(2000 + i * 40) +
           "</longitude></point></position></spot>";
}

// n result items of the spot reader, each with the Icon property a result page sets.
std::vector<com::Variant> Results(int n, const std::vector<std::u16string>& icons = {}) {
    std::string spots;
    for (int i = 0; i < n; ++i) spots += Spot(i);
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><spotx><header><status>200</status>"
        "</header><body><spotlist>" + spots + "</spotlist></body></spotx>";
    com::Ptr<core::CContainer> list;
    EXPECT_EQ(ReadSpotAnswer(answer, std::addressof(list)), 0);
    std::vector<com::Variant> out;
    for (LONG i = 0; i < Count(list.Get()); ++i) {
        com::DispPtr item = At(list.Get(), i);
        const std::u16string icon = i < static_cast<LONG>(icons.size()) ? icons[i] : u"VL01.ico";
        com::Variant v{std::u16string_view(icon)};
        core::PutItemProperty(item.Get(), u"Icon", &v);
        out.emplace_back(item.Get());
    }
    return out;
}

class SearchLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        search_ = com::Make<CVLNSearchObject>();
        ASSERT_TRUE(search_);
    }

    // CreateLayer by name, as a page calls it.
    com::Ptr<CSearchLayerObject> CreateLayer(const std::vector<com::Variant>& entries,
                                             int32_t start, int32_t end, bool titles) {
        com::Ptr<vln::testing::CScriptObject> array = vln::testing::MakeArray(entries);
        com::Variant result;
        std::vector<com::Variant> args = {com::Variant(titles), com::Variant(end),
                                          com::Variant(start), com::Variant(array->Dispatch())};
        const HRESULT hr = com::DispPtr(search_->Dispatch()).InvokeN(u"CreateLayer", args.data(), 4, &result);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(result.vt, VT_DISPATCH);
        if (result.vt != VT_DISPATCH || !result.pdispVal) return nullptr;
        com::Ptr<IMapLayer> layer = com::QueryAs<IMapLayer>(result.pdispVal);
        EXPECT_TRUE(layer);
        // The map layer part of the one object.
        return com::Ptr<CSearchLayerObject>(static_cast<CSearchLayerObject*>(
            static_cast<maplayericon::CMapLayerIconObject*>(layer.Get())));
    }

    vln::testing::ScratchUserEnv env_{"searchlayer"};
    com::Ptr<CVLNSearchObject> search_;
};

TEST_F(SearchLayerTest, RangesGiveKeysFromZero) {
    struct Case {
        int entries;
        int32_t start, end;
        std::vector<int32_t> keys;
        int32_t firstLongitude;
    } cases[] = {
        {4, 0, 4, {0, 1, 2, 3}, 2000},
        {20, 10, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2000 + 10 * 40},
        {1, 0, 1, {0}, 2000},
        {4, 2, 10, {0, 1}, 2000 + 2 * 40},         // entries beyond the array are skipped
        {4, 0, 0x7FFFFFFF, {0, 1, 2, 3}, 2000},    // a huge range ends with the array
        {4, -2, 2, {2, 3}, 2000},                  // indexes before the array are skipped
        {4, 3, 1, {}, 0},
    };
    for (const Case& c : cases) {
        com::Ptr<CSearchLayerObject> layer = CreateLayer(Results(c.entries), c.start, c.end, true);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->StartIndex(), c.start);
        EXPECT_EQ(layer->EndIndex(), c.end);
        std::vector<int32_t> keys;
        for (const auto& [key, item] : layer->Items()) {
            keys.push_back(key);
            EXPECT_EQ(item.HotSpotX, 5);
            EXPECT_EQ(item.HotSpotY, 26);
        }
        EXPECT_EQ(keys, c.keys) << c.start << ".." << c.end;
        if (!layer->Items().empty()) {
            EXPECT_EQ(layer->Items()[0].second.position.Longitude, c.firstLongitude);
        }
    }
}

TEST_F(SearchLayerTest, ActivateZeroHighlightsTheFirstEntryOfTheRange) {
    com::Ptr<CSearchLayerObject> layer = CreateLayer(Results(20), 10, 20, false);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layertest::Call(layer->Dispatch(), u"Activate", {com::Variant(0)}), S_OK);
    const auto& last = layer->Items().back();
    EXPECT_EQ(last.first, 0);
    EXPECT_EQ(last.second.position.Longitude, 2000 + 10 * 40);
    EXPECT_EQ(last.second.position.Latitude, 1010);
}

TEST_F(SearchLayerTest, TitlesOnlyWithTheTitleFlag) {
    com::Ptr<CSearchLayerObject> with = CreateLayer(Results(3), 0, 3, true);
    com::Ptr<CSearchLayerObject> without = CreateLayer(Results(3), 0, 3, false);
    ASSERT_TRUE(with && without);
    EXPECT_TRUE(with->TitleFlag());
    EXPECT_FALSE(without->TitleFlag());
    EXPECT_EQ(std::string(with->Items()[2].second.Title()), "spot2");
    for (const auto& [key, item] : without->Items()) EXPECT_TRUE(item.Title().empty()) << key;
}

TEST_F(SearchLayerTest, IconsAreResourcesOfTheModule) {
    com::Ptr<CSearchLayerObject> layer =
        CreateLayer(Results(7, {u"VL01.ico", u"gs0000.ico", u"pk0000.ico", u"VL01.ico",
                                u"nothing.ico", u"../VLNSearch/VL01.ico", u"VL00.ico"}),
                    0, 7, true);
    ASSERT_TRUE(layer);
    const auto& items = layer->Items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_GE(items[0].second.iconId, 0);
    EXPECT_GE(items[1].second.iconId, 0);
    EXPECT_GE(items[2].second.iconId, 0);
    EXPECT_EQ(items[3].second.iconId, items[0].second.iconId);  // loaded once
    EXPECT_EQ(items[4].second.iconId, -1);  // no such resource: kept, without a picture
    EXPECT_EQ(items[5].second.iconId, -1);  // not a resource name
    EXPECT_GE(items[6].second.iconId, 0);
    EXPECT_EQ(layer->IconCount(), 4u);
    const maplayericon::CIconImages* images = layer->Images(items[1].second.iconId);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->width, 32);
    EXPECT_EQ(images->height, 32);
}

TEST_F(SearchLayerTest, DrawsTheResultsIconsOnTheirPoints) {
    com::Ptr<CSearchLayerObject> layer = CreateLayer(Results(2), 0, 2, true);
    ASSERT_TRUE(layer);
    layertest::Call(layer->Dispatch(), u"Activate", {com::Variant(0)});
    com::Ptr<layertest::FakeView> view = com::Make<layertest::FakeView>();
    // Entry 0 at pixel (50, 60), entry 1 at (90, 61).
    view->originX = 2000 - 50;
    view->originY = 1000 - 60;
    gdi::ImageDC dc(160, 120, kBackground);
    gdi::ScopedDCHandle handle(&dc);
    LayerDrawInfo info{1, 320, 320, 240, 240};
    ASSERT_EQ(com::QueryAs<IMapLayer>(layer->Dispatch())->Draw(handle.get(), view.Get(), &info), S_OK);
    EXPECT_EQ(view->calls, 2);
    // The pole's foot, pixel (5, 26) of the icon, lies on the point; its top-right corner is
    // transparent.
    EXPECT_EQ(dc.Pixel(50, 60), Rgb(64, 64, 64));
    EXPECT_EQ(dc.Pixel(50 + 26, 60 - 26), kBackground);
    // The flag of the active entry in its own colour; the other one's in the paler look.
    EXPECT_EQ(dc.Pixel(50 + 3, 60 - 11), Rgb(0xd0, 0x40, 0x60));
    EXPECT_NE(dc.Pixel(90 + 3, 61 - 11), Rgb(0xd0, 0x40, 0x60));
    EXPECT_NE(dc.Pixel(90 + 3, 61 - 11), kBackground);
    // Titles under the icons: white boxes with text.
    int white = 0;
    for (int32_t y = 60 + 6; y < 60 + 24; ++y)
        for (int32_t x = 30; x < 70; ++x) white += dc.Pixel(x, y) == Rgb(255, 255, 255);
    EXPECT_GT(white, 20);
}

TEST_F(SearchLayerTest, CreateRefillsTheSameRange) {
    com::Ptr<CSearchLayerObject> layer = CreateLayer(Results(6), 2, 4, false);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->Items().size(), 2u);
    com::Ptr<vln::testing::CScriptObject> other = vln::testing::MakeArray(Results(3));
    ASSERT_EQ(layertest::Call(layer->Dispatch(), u"Create", {com::Variant(other->Dispatch())}), S_OK);
    ASSERT_EQ(layer->Items().size(), 1u);  // only index 2 of the new array lies in the range
    EXPECT_EQ(layer->Items()[0].first, 0);
    EXPECT_EQ(layer->Items()[0].second.position.Longitude, 2000 + 2 * 40);
    // Too few arguments to CreateLayer: refused.
    com::Variant result;
    com::Variant one(0);
    EXPECT_EQ(com::DispPtr(search_->Dispatch()).InvokeN(u"CreateLayer", &one, 1, &result),
              DISP_E_BADPARAMCOUNT);
}

}  // namespace
}  // namespace vlnsearch
