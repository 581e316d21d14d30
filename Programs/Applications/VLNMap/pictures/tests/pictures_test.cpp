/*
 * Checks how map pictures are built from stored data units, from key arithmetic and build states
 * to eviction, route layers and seams between tiles. Most tests store encoded units in the
 * fixture's manager, build a picture once or twice and then compare its state and single pixels.
 * Each palette index has its own colour, so one pixel tells which style painted it. The route
 * tests also go through the view's IDispatch, by name and by number.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Programs/Applications/VLNMap/pictures/tests/picture_fixtures.h"

namespace vlnmap {
namespace {

using namespace vln::mapfmt;
using namespace vlnmap::testing;

// Each test gets a fresh manager for a 640 x 480 desktop from ManagerFixture, so stored units and
// pictures do not carry over from one test to the next.
class PicturesTest : public ::testing::Test, public ManagerFixture {
protected:
    // Runs once for the suite, before the first manager is made, so that the staged font
    // configuration is already set when pictures are built.
    static void SetUpTestSuite() {
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));
    }
    ColorRef Colour(uint8_t index) const { return DistinctPalette()[index]; }
};

TEST(PictureKeysTest, DataKeysAndScalings) {
    int32_t c = 0;
    // ScaleID 0 and 3 draw the next ScaleID's tile, aligned to it, twice as large.
    DataKey k = DataKeyOf(kOriginLonUnits + 5, kOriginLatUnits + 3, 0, &c);
    EXPECT_EQ(k, (DataKey{kOriginLonUnits + 4, kOriginLatUnits + 2, 1}));
    EXPECT_EQ(c, 2);
    // A ScaleID 4 tile spans 16 grid units, so the offsets (8, 31) round down to (0, 16).
    k = DataKeyOf(kOriginLonUnits + 8, kOriginLatUnits + 31, 3, &c);
    EXPECT_EQ(k, (DataKey{kOriginLonUnits, kOriginLatUnits + 16, 4}));
    EXPECT_EQ(c, 2);
    // ScaleID 5 draws its own tile: the offsets round down to multiples of 32 and the factor stays
    // 1.
    k = DataKeyOf(kOriginLonUnits + 40, kOriginLatUnits + 31, 5, &c);
    EXPECT_EQ(k, (DataKey{kOriginLonUnits + 32, kOriginLatUnits, 5}));
    EXPECT_EQ(c, 1);
    // Magnify 2: positions grow by 2, sizes by 5/3.
    const ScalingRecord two = PictureScaling(1, 2);
    EXPECT_EQ(two.xMultiplier, 6);
    EXPECT_EQ(two.sizeMultiplier, 5);
    // A data factor of 2 doubles the positions just as Magnify 2 does, but leaves the sizes at
    // their base of 3.
    EXPECT_EQ(PictureScaling(2, 1).xMultiplier, 6);
    EXPECT_EQ(PictureScaling(2, 1).sizeMultiplier, 3);
}

TEST_F(PicturesTest, APictureIsQuickFirstAndCompleteOnItsSecondBuild) {
    const MapPictureKey key{kTileX, kTileY, 5, 0, 0, 1};
    EXPECT_EQ(manager.QueryPicture(key), kPictureNoData);
    EXPECT_EQ(manager.BuildPicture(key), kBuildNoUnits);
    // Area style 1 of table B (fill 0x09) over the whole tile.
    StoreNine(kTileX, kTileY, 5, GroupUnit(0, {Area(1, {{0, 0}, {255, 0}, {255, 255}, {0, 255}})}));
    EXPECT_EQ(manager.QueryPicture(key), kPictureNotBuilt);
    // The first build is provisional even though all nine units are there; only the second one
    // completes the picture.
    EXPECT_EQ(manager.BuildPicture(key), kPictureProvisional);
    EXPECT_EQ(manager.QueryPicture(key), kPictureProvisional);
    EXPECT_EQ(manager.BuildPicture(key), kPictureComplete);
    EXPECT_EQ(manager.QueryPicture(key), kPictureComplete);
    std::shared_ptr<const MapPicture> picture;
    ASSERT_EQ(manager.GetPicture(key, &picture), 0);
    // A block of one colour reduces to exactly that colour.
    EXPECT_EQ(picture->Pixel(160, 120), Colour(0x09));
    EXPECT_EQ(picture->Pixel(0, 0), Colour(0x09));
    // The east tile has its unit from StoreNine but no picture was built for it, and GetPicture
    // reports that with the same code as missing data.
    EXPECT_EQ(manager.GetPicture({kTileX + 32, kTileY, 5, 0, 0, 1}, &picture), kPictureNoData);
}

TEST_F(PicturesTest, PicturesMissingNeighboursStayProvisional) {
    const MapPictureKey key{kTileX, kTileY, 5, 0, 0, 1};
    manager.StoreDataUnit({kTileX, kTileY, 5}, Scrambled(GroupUnit(0, {})));
    manager.StoreDataUnit({kTileX + 32, kTileY, 5}, std::nullopt);
    // Of the eight neighbours only the east one was stored, as a tile without data. The other
    // seven are unknown, so a second build cannot complete the picture either.
    EXPECT_EQ(manager.BuildPicture(key), kPictureProvisional);
    EXPECT_EQ(manager.BuildPicture(key), kPictureProvisional);
    std::shared_ptr<const MapPicture> picture;
    ASSERT_EQ(manager.GetPicture(key, &picture), 0);
    EXPECT_EQ(picture->Pixel(100, 100), Colour(styles.areaB[0].fill));
    // A data tile stored without data is drawn with the missing-tile colour.
    const MapPictureKey east{kTileX + 32, kTileY, 5, 0, 0, 1};
    // A tile stored without data counts as answered, so its picture is waiting to be built and is
    // not reported as lacking data.
    EXPECT_EQ(manager.QueryPicture(east), kPictureNotBuilt);
    EXPECT_EQ(manager.BuildPicture(east), kPictureProvisional);
    ASSERT_EQ(manager.GetPicture(east, &picture), 0);
    EXPECT_EQ(picture->Pixel(100, 100), Colour(kMissingTileColour));
}

TEST_F(PicturesTest, ScaleZeroPicturesShowTheQuartersOfTheirDataTile) {
    // The ScaleID 1 data tile (2 x 2 grid units) with an area over its south-west quarter.
    const int32_t x = kOriginLonUnits + 64, y = kOriginLatUnits + 64;
    StoreNine(x, y, 1, GroupUnit(0, {Area(1, {{0, 0}, {127, 0}, {127, 127}, {0, 127}})}));
    struct Quarter {
        int dx, dy;
        // The area ends at 127 of 255 on both axes, so only the picture at dx = 0, dy = 0 lies
        // under it; the other three show the background index.
        uint8_t expected;
    } quarters[] = {{0, 0, 0x49}, {1, 0, 0x47}, {0, 1, 0x47}, {1, 1, 0x47}};
    for (const Quarter& q : quarters) {
        const MapPictureKey key{x + q.dx, y + q.dy, 0, 0, 0, 1};
        ASSERT_EQ(manager.QueryPicture(key), kPictureNotBuilt);
        // The first build only gives the provisional picture, so its result is not checked.
        manager.BuildPicture(key);
        EXPECT_EQ(manager.BuildPicture(key), kPictureComplete);
        EXPECT_EQ(manager.QueryPicture(key), kPictureComplete);  // nothing more to load or build
        std::shared_ptr<const MapPicture> picture;
        ASSERT_EQ(manager.GetPicture(key, &picture), 0);
        EXPECT_EQ(picture->Pixel(160, 120), Colour(q.expected)) << q.dx << "," << q.dy;
    }
}

TEST_F(PicturesTest, TheLeastRecentlyUsedPicturesGoAtTheHighMark) {
    // A 640 x 480 desktop: P = 9, high mark 33, low mark 27.
    EXPECT_EQ(manager.PictureHighMark(), 33u);
    EXPECT_EQ(manager.PictureLowMark(), 27u);
    const vln::mapfmt::Unit empty = GroupUnit(0, {});
    std::vector<MapPictureKey> keys;
    // The tiles lie side by side, 32 grid units apart, and each has its own unit, so every build
    // has data to work on.
    for (int i = 0; i < 33; ++i) {
        const MapPictureKey key{kTileX + 32 * i, kTileY, 5, 0, 0, 1};
        manager.StoreDataUnit({key.lonUnits, key.latUnits, 5}, Scrambled(empty));
        keys.push_back(key);
    }
    for (int i = 0; i < 32; ++i) manager.BuildPicture(keys[static_cast<size_t>(i)]);
    EXPECT_EQ(manager.PictureCount(), 32u);
    manager.QueryPicture(keys[0]);  // used: now the newest but one
    // The 33rd picture reaches the high mark and the list shrinks to 27, which drops six. Key 0
    // was just used, so keys 1 to 6 are the oldest and go, and key 7 is the first of the others to
    // stay.
    manager.BuildPicture(keys[32]);
    EXPECT_EQ(manager.PictureCount(), 27u);
    EXPECT_EQ(manager.QueryPicture(keys[0]), kPictureProvisional);
    EXPECT_EQ(manager.QueryPicture(keys[1]), kPictureNotBuilt);
    EXPECT_EQ(manager.QueryPicture(keys[6]), kPictureNotBuilt);
    EXPECT_EQ(manager.QueryPicture(keys[7]), kPictureProvisional);
}

TEST_F(PicturesTest, StalePicturesStayShownUntilTheirDataReturns) {
    const MapPictureKey key{kTileX, kTileY, 5, 0, 0, 1};
    StoreNine(kTileX, kTileY, 5, GroupUnit(0, {}));
    manager.BuildPicture(key);
    EXPECT_EQ(manager.BuildPicture(key), kPictureComplete);
    // Drops the data units but keeps the pictures: the query reports missing data while GetPicture
    // still hands out the old picture.
    manager.MarkPicturesStale();
    EXPECT_EQ(manager.UnitCount(), 0u);
    EXPECT_EQ(manager.QueryPicture(key), kPictureNoData);
    std::shared_ptr<const MapPicture> picture;
    EXPECT_EQ(manager.GetPicture(key, &picture), 0);
    manager.StoreDataUnit({kTileX, kTileY, 5}, Scrambled(GroupUnit(0, {})));
    // The picture was complete before it went stale; with its unit back it counts as provisional
    // again, so it will be rebuilt.
    EXPECT_EQ(manager.QueryPicture(key), kPictureProvisional);
    // Clears only the pictures. The unit stored above remains, hence not built rather than no
    // data.
    manager.ClearPictures();
    EXPECT_EQ(manager.QueryPicture(key), kPictureNotBuilt);
}

// A route layer that draws a horizontal line through a position and records its calls.
class TestRouteLayer : public IRouteLayer {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (riid == IID_IUnknown || riid == IID_IRouteLayer) {
            *ppv = static_cast<IRouteLayer*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT Draw(HDC hdc, IDispatch* view, LayerDrawInfo* info) override {
        ++calls;
        lastFlag = info->flag;
        lastInfo = *info;
        // The handle is valid only while the caller has the device context registered, so it is
        // looked up anew in each call.
        gdi::DeviceContext* dc = gdi::LookupDC(hdc);
        if (dc == nullptr || view == nullptr) return E_INVALIDARG;
        // Ask the view for the pixel of the position, by name.
        LONG x = 0, y = 0;
        // DISPPARAMS holds the arguments in reverse: args[3] is the first one, the longitude, and
        // args[0] the last, the reference for y.
        VARIANT args[4];
        args[3].vt = VT_I4;
        args[3].lVal = lon;
        args[2].vt = VT_I4;
        args[2].lVal = lat;
        args[1].vt = VT_BYREF | VT_I4;
        args[1].plVal = &x;
        args[0].vt = VT_BYREF | VT_I4;
        args[0].plVal = &y;
        DISPPARAMS params{args, nullptr, 4, 0};
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(u"GetViewPoint");
        if (FAILED(view->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) return E_FAIL;
        view->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        px = x;
        py = y;
        // Nine canvas rows make three picture rows, because the 960 x 720 canvas is reduced by 3.
        // The middle picture row is then covered completely and shows the pure colour.
        dc->SelectPen({gdi::Pen::Style::Solid, 9, colour});
        const gdi::Point line[2] = {{0, y}, {960, y}};
        dc->Polyline(line, 2);
        return S_OK;
    }
    int32_t lon = 0, lat = 0;
    gdi::ColorRef colour = 0;
    // Atomic because layers may be called on a thread other than the one that reads the count.
    std::atomic<int> calls{0};
    // -1 tells a layer that was never called from one called with flag 0.
    int32_t lastFlag = -1;
    LayerDrawInfo lastInfo{};
    int32_t px = 0, py = 0;
};

TEST_F(PicturesTest, RouteLayersDrawIntoThePictureOnceABuild) {
    const MapPictureKey key{kTileX, kTileY, 5, 0, 0, 2};  // Magnify 2, south-west picture
    StoreNine(kTileX, kTileY, 5, GroupUnit(0, {}));
    com::Ptr<CRouteLayerStorage> storage = CreateRouteLayerStorage();
    com::Ptr<TestRouteLayer> first = com::Make<TestRouteLayer, com::MultiThreaded>();
    com::Ptr<TestRouteLayer> second = com::Make<TestRouteLayer, com::MultiThreaded>();
    // The tile's south-west corner plus a quarter of its height: in the south picture.
    const int32_t lon = kTileX * 900 + 100, lat = kTileY * 600 + 32 * 600 / 4;
    first->lon = second->lon = lon;
    // Both layers draw at the same position, so the colour left in the picture shows which of them
    // drew last.
    first->lat = second->lat = lat;
    first->colour = DistinctPalette()[0x70];
    second->colour = DistinctPalette()[0x71];
    com::Bstr a(u"a"), b(u"b");
    storage->Add(a.Get(), static_cast<IRouteLayer*>(first.Get()));
    storage->Add(b.Get(), static_cast<IRouteLayer*>(second.Get()));
    // b is also the last entry, which together with being active gives it flag 1; a gets 0.
    storage->Activate(b.Get());
    manager.SetRouteStorage(com::QueryAs<IRouteLayerStorage>(static_cast<IRouteLayerStorage*>(storage.Get())));
    EXPECT_EQ(manager.BuildPicture(key), kPictureProvisional);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(manager.BuildPicture(key), kPictureComplete);
    EXPECT_EQ(first->calls, 2);
    EXPECT_EQ(second->calls, 2);
    EXPECT_EQ(first->lastFlag, 0);
    EXPECT_EQ(second->lastFlag, 1);  // active and last
    EXPECT_EQ(second->lastInfo.xMultiplier, 5);
    EXPECT_EQ(second->lastInfo.xDivisor, 1);
    // Magnify 2: the tile is 1920 x 1440 canvas pixels, drawn with its north half above the
    // canvas; a quarter of the height up from the south edge is canvas row 720 - 360 = 360.
    EXPECT_EQ(second->py, 360);
    // 192000 / 28800 truncates to 6 pixels from the tile's west edge.
    EXPECT_EQ(second->px, 100 * 6 * 320 / (32 * 900));
    std::shared_ptr<const MapPicture> picture;
    ASSERT_EQ(manager.GetPicture(key, &picture), 0);
    // Canvas row 360 is picture row 120. The second layer drew over the first there, while row 60
    // is clear of the line and shows the background.
    EXPECT_EQ(picture->Pixel(50, 120), DistinctPalette()[0x71]);
    EXPECT_EQ(picture->Pixel(50, 60), DistinctPalette()[styles.areaB[0].fill]);
    // Without layers nothing is called.
    storage->Remove(a.Get());
    storage->Remove(b.Get());
    manager.BuildPicture(key);
    EXPECT_EQ(first->calls, 2);
    // Having no storage at all is a separate case from the emptied storage above; neither may lead
    // to a call.
    manager.SetRouteStorage({});
    manager.BuildPicture(key);
    EXPECT_EQ(second->calls, 2);
}

TEST_F(PicturesTest, TheRouteViewAnswersRangeAndPointsByName) {
    CRoadRouteView* view = manager.RouteView();
    // The origin of -960 puts the tile one full canvas width to the west, as when a neighbour is
    // drawn.
    view->SetTile({kTileX, kTileY, 5}, PictureScaling(1, 1), -960, 0);
    const MapRange r = view->Range();
    EXPECT_EQ(r.west, kTileX * 900);
    EXPECT_EQ(r.north, (kTileY + 32) * 600);
    LONG w = 0, s = 0, e = 0, n = 0;
    VARIANT args[4];
    // Reverse order again: GetMapRange takes west first, so west goes into the last slot.
    LONG* refs[4] = {&n, &e, &s, &w};
    for (int i = 0; i < 4; ++i) {
        args[i].vt = VT_BYREF | VT_I4;
        args[i].plVal = refs[i];
    }
    DISPPARAMS params{args, nullptr, 4, 0};
    // 1000 is the first row of the view's dispatch table, GetMapRange.
    EXPECT_EQ(view->Invoke(1000, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(w, r.west);
    EXPECT_EQ(s, r.south);
    EXPECT_EQ(e, (kTileX + 32) * 900);
    EXPECT_EQ(n, r.north);
    int32_t x = 0, y = 0;
    view->ViewPoint(kTileX * 900 + 32 * 900, kTileY * 600, &x, &y);
    EXPECT_EQ(x, 0);  // the east edge of a tile drawn one tile west
    EXPECT_EQ(y, 720);
    // GetViewPoint is declared with four arguments, so a call with two has to be refused by
    // Invoke.
    DISPPARAMS few{args, nullptr, 2, 0};
    EXPECT_EQ(view->Invoke(1001, IID_NULL, 0, DISPATCH_METHOD, &few, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// An area that covers its unit joins the same area of the next units without a seam: every
// row and column of the picture up to its borders has the area's own colour.
TEST_F(PicturesTest, AreasCoveringTheirUnitsJoinWithoutASeam) {
    // ScaleIDs 1 and 2 take their styles from table A and 5 from table B, so both tables are
    // covered.
    for (int32_t s : {1, 2, 5}) {
        SCOPED_TRACE("ScaleID " + std::to_string(s));
        // 32 << s is a multiple of the tile's size 2^s, so the key lies on the tile grid at every
        // ScaleID; at 5 the offset is 1024.
        const int32_t x = kOriginLonUnits + (32 << s), y = kOriginLatUnits + (32 << s);
        // Table A (ScaleID 0-2) entry 6: fill 0x10 without an outline; table B entry 1: 0x09.
        const int style = s <= 2 ? 6 : 1;
        const uint8_t fill = s <= 2 ? 0x10 : 0x09;
        StoreNine(x, y, s, GroupUnit(0, {Area(style, {{0, 0}, {255, 0}, {255, 255}, {0, 255}})}));
        const MapPictureKey key{x, y, s, 0, 0, 1};
        manager.BuildPicture(key);
        ASSERT_EQ(manager.BuildPicture(key), kPictureComplete);
        std::shared_ptr<const MapPicture> picture;
        ASSERT_EQ(manager.GetPicture(key, &picture), 0);
        // Wrong pixels are counted and only the first is named, since an expectation for each of
        // the 76800 pixels could flood the log.
        int off = 0;
        std::string first;
        for (int32_t py = 0; py < 240; ++py)
            for (int32_t px = 0; px < 320; ++px)
                if (picture->Pixel(px, py) != Colour(fill)) {
                    // off++ == 0 holds for the first wrong pixel only, in row order from the top,
                    // so later ones raise the count without replacing the position.
                    if (off++ == 0) first = std::to_string(px) + "," + std::to_string(py);
                }
        EXPECT_EQ(off, 0) << "first at " << first;
    }
}

}  // namespace
}  // namespace vlnmap
