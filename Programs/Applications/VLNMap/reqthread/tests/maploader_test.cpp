/*
 * Drives CMapLoader through a fake transport and a cache in a scratch folder, and checks the
 * statuses, bytes, requests and notifications that come out. A tile fetch looks in the cache
 * first; when nothing usable is there and the loader is on-line, it asks the transport, checks the
 * answer, stores it with the current map data date and returns the bytes. The on-line flag and
 * that date are state kept in the loader, so the order of SetMapDataDate and the fetches decides
 * whether an entry counts as current or stale. Entry dates and the transport's call list show what
 * happened behind a status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "tools/mapgen/MapAnswers.h"
#include "Programs/Applications/VLNMap/scalemask/tests/mask_samples.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"

namespace vlnmap {
namespace {

using testing::Bytes;
using testing::FakeTransport;

constexpr char kTilePath[] = "/cgi-bin/velora/GetDispPOI101.cgi";
constexpr char kBatchPath[] = "/cgi-bin/velora/GetMultiDispPOI101.cgi";
constexpr char kMaskPath[] = "/cgi-bin/velora/GetScaleMask101.cgi";
constexpr char kLogoPath[] = "/cgi-bin/velora/GetLogo101.cgi";
constexpr char kDetailPath[] = "/cgi-bin/velora/GetPOIDetail101.cgi";

// A tile at ScaleID 5 and its neighbours to the east.
constexpr int32_t kX = kOriginLonUnits + 128 * 300;
// Both offsets are multiples of 128, hence also of the 32 units between neighbours at ScaleID 5:
// 128 * 200 = 25600 = 32 * 800. The position is therefore a tile corner, which the batch test
// relies on when it compares the requested object.
constexpr int32_t kY = kOriginLatUnits + 128 * 200;

// Status and data keep their defaults here; FetchTileBatch fills them in, and the tests read them
// afterwards.
BatchLoad Load(int32_t x, int32_t y, int32_t s) {
    BatchLoad b;
    b.x = x;
    b.y = y;
    b.scaleId = s;
    b.loadNeeded = true;
    return b;
}

// Keeps the codes in arrival order, so that comparing the whole vector also catches a doubled or
// misplaced notification.
class Events : public CLoaderCallBack {
public:
    void Notify(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// loader_ is declared last and so destroyed first, while the transport, the sink and the
// freeBytes_ it refers to still exist. Keep that order when adding members.
class MapLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        loader_ = std::make_unique<CMapLoader>(&transport_, settings_);
        loader_->SetNotifySink(&events_);
        // The lambda reads freeBytes_ at each call, so a test can change the free space after
        // SetUp.
        loader_->Cache().SetFreeSpaceFunction([this](const std::string&, uint64_t* free) {
            *free = freeBytes_;
            return true;
        });
        ASSERT_EQ(loader_->Cache().SetFolder(env_.Path("")), kCacheOk);
    }

    // Goes from position to mesh tile to request, because the key must match the one the loader
    // stores under. EXPECT is used since ASSERT cannot return from a function with a result; the
    // zeroed tile keeps the input defined after a failure.
    std::string TileKey(int32_t x, int32_t y, int32_t s = 5) {
        MeshTile t{};
        EXPECT_TRUE(PositionToMeshTile(x, y, s, &t));
        return TileRequest(settings_, t).cacheKey;
    }
    // Gives the name asked from the server, which is not the cache key of the same tile; the two
    // cannot be exchanged.
    std::string TileObject(int32_t x, int32_t y, int32_t s = 5) {
        MeshTile t{};
        EXPECT_TRUE(PositionToMeshTile(x, y, s, &t));
        return TileRequest(settings_, t).object;
    }
    // -1 stands for an entry that cannot be looked up. It stays distinct from the dates the tests
    // store, which include 0.
    double EntryDate(const std::string& key) {
        CacheEntryDates d;
        return loader_->Cache().Lookup(key, &d) == kCacheOk ? d.map_data_date : -1;
    }

    vln::testing::ScratchUserEnv env_{"maploader"};
    LoaderSettings settings_;
    FakeTransport transport_;
    Events events_;
    // 16 GiB, far above the 40 to 55 MiB at which StoreWarningsAreReported expects notifications.
    uint64_t freeBytes_ = uint64_t{1} << 34;
    std::unique_ptr<CMapLoader> loader_;
};

TEST_F(MapLoaderTest, OffLineWithAnEmptyCacheAsksNobody) {
    Bytes out;
    MeshTile mesh{};
    ASSERT_TRUE(MaskTileOf(kX, kY, 13, &mesh));
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadNotCached);
    EXPECT_EQ(loader_->FetchScaleMask(mesh, &out), kLoadNotCached);
    EXPECT_EQ(loader_->FetchLogoTable(&out), kLoadNotCached);
    std::vector<BatchLoad> batch(2);
    batch[0] = Load(kX, kY, 5);
    batch[1] = Load(kX + 32, kY, 5);
    loader_->FetchTileBatch(batch);
    EXPECT_EQ(batch[0].status, kLoadNotCached);
    EXPECT_EQ(batch[1].status, kLoadNotCached);
    // Tile, mask, logo table and batch all end before the transport is reached; the count of one
    // further down depends on that.
    EXPECT_TRUE(transport_.Calls().empty());
    // Logo details go to the server whatever the flag says.
    EXPECT_EQ(loader_->FetchLogoDetails(1, 2, 3, 4, &out), kLoadNoSuchData);
    ASSERT_EQ(transport_.Calls().size(), 1u);
    // The last argument is scaled by the ScaleID: 4 at ScaleID 3 becomes 4 * 8 = 32, while 5 at
    // ScaleID 0 stays 5 in LogoDetailsAreCheckedAndNeverCached.
    EXPECT_EQ(transport_.Calls()[0].object, std::string(kDetailPath) + "?LL=1,2&ScID=3&Rg=32");
}

TEST_F(MapLoaderTest, DownloadsChecksStoresAndServesFromTheCache) {
    loader_->SetOnLine(true);
    loader_->SetMapDataDate(46000);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    Bytes out;
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    EXPECT_EQ(out, testing::TileA());
    ASSERT_EQ(transport_.Calls().size(), 1u);
    // Downloaded from the POI object, cached under the map data object.
    EXPECT_EQ(transport_.Calls()[0].object, TileObject(kX, kY));
    // Without a cached copy there is no date to compare, so the request carries 0.
    EXPECT_EQ(transport_.Calls()[0].ifModifiedSince, 0);
    EXPECT_EQ(transport_.Calls()[0].host, settings_.host);
    EXPECT_EQ(EntryDate(TileKey(kX, kY)), 46000);
    EXPECT_EQ(events_.codes, (std::vector<int32_t>{kNotifyDownloadBegins, kNotifyDownloadEnds}));
    // Clearing proves that the bytes compared next were written by the second fetch.
    out.clear();
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(out, testing::TileA());
    EXPECT_EQ(transport_.Calls().size(), 1u);
    // Off-line the cached copy serves.
    loader_->SetOnLine(false);
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
}

TEST_F(MapLoaderTest, AnswersThatFailTheirCheckAreNeitherStoredNorUsed) {
    loader_->SetOnLine(true);
    // One missing byte at the end is enough to fail the tile check.
    Bytes cut = testing::TileA();
    cut.pop_back();
    transport_.Set(kTilePath, kGetOk, cut);
    Bytes out;
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadInvalidData);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(EntryDate(TileKey(kX, kY)), -1);
    transport_.Set(kMaskPath, kGetOk, Bytes(14, 0));
    MeshTile mesh{};
    ASSERT_TRUE(MaskTileOf(kX, kY, 13, &mesh));
    EXPECT_EQ(loader_->FetchScaleMask(mesh, &out), kLoadInvalidData);
}

TEST_F(MapLoaderTest, TransferFailuresMapOntoLoaderStatuses) {
    loader_->SetOnLine(true);
    // "No internet" and "not found" keep a status of their own; the five other failures all become
    // kLoadCommunication.
    const struct {
        int32_t get;
        int32_t status;
    } cases[] = {{kGetNoInternet, kLoadNoInternet},      {kGetNotFound, kLoadNoSuchData},
                 {kGetSendFailed, kLoadCommunication},   {kGetReadFailed, kLoadCommunication},
                 {kGetStatusFailed, kLoadCommunication}, {kGetOtherStatus, kLoadCommunication},
                 {kGetBadRequest, kLoadCommunication}};
    // The cases can share one tile, because a failed transfer leaves nothing in the cache that
    // could answer the next round.
    for (const auto& c : cases) {
        transport_.Set(kTilePath, c.get);
        Bytes out;
        EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), c.status) << c.get;
    }
}

TEST_F(MapLoaderTest, RevalidatesEntriesOlderThanTheServersData) {
    loader_->SetOnLine(true);
    // The fraction is exact in binary, so the dates can be compared for equality, and a date cut
    // to a whole number on its way would fail the checks below.
    loader_->SetMapDataDate(45000.25);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    Bytes out;
    ASSERT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    const std::string key = TileKey(kX, kY);

    // Without a newer date the entry serves as it is.
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(transport_.Calls().size(), 1u);

    // Newer data on the server: 304 serves the copy and leaves the entry alone.
    loader_->SetMapDataDate(46000);
    transport_.Set(kTilePath, kGetNotModified);
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(out, testing::TileA());
    ASSERT_EQ(transport_.Calls().size(), 2u);
    // The request carries the date of the entry, not the 46000 now set in the loader.
    EXPECT_EQ(transport_.Calls()[1].ifModifiedSince, 45000.25);
    // As a 304 does not raise the date, the entry is still older than 46000 and the next fetch
    // asks again, which the following step needs.
    EXPECT_EQ(EntryDate(key), 45000.25);

    // 200: the new data replaces the entry, stored with the new date.
    transport_.Set(kTilePath, kGetOk, testing::TileB());
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    EXPECT_EQ(out, testing::TileB());
    EXPECT_EQ(EntryDate(key), 46000);
    // The entry's 46000 is not older than the loader's 46000, so no request is made.
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(out, testing::TileB());

    // 404: the entry goes and the tile has no data.
    loader_->SetMapDataDate(47000);
    // The date had to rise to 47000 first: the entry, now dated 46000, would otherwise be served
    // without a request.
    transport_.Set(kTilePath, kGetNotFound);
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadNoSuchData);
    EXPECT_EQ(EntryDate(key), -1);
}

TEST_F(MapLoaderTest, AFailedRevalidationKeepsTheEntry) {
    loader_->SetOnLine(true);
    loader_->SetMapDataDate(45000);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    Bytes out;
    ASSERT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    loader_->SetMapDataDate(46000);
    transport_.Set(kTilePath, kGetSendFailed);
    // On-line the caller gets the failure, not the stale copy.
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadCommunication);
    Bytes bad = testing::TileB();
    bad.pop_back();
    transport_.Set(kTilePath, kGetOk, bad);
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadInvalidData);
    loader_->SetOnLine(false);
    // Off-line the dates play no part: the entry of 45000 serves although the loader's date is
    // 46000.
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(out, testing::TileA());
}

TEST_F(MapLoaderTest, ADamagedEntryIsDroppedAndFetchedAgain) {
    const std::string key = TileKey(kX, kY);
    Bytes damaged = testing::TileA();
    // Half a tile cannot pass the tile check. Store takes the bytes as they are, so the damage
    // shows when the tile is fetched.
    damaged.resize(damaged.size() / 2);
    ASSERT_EQ(loader_->Cache().Store(key, damaged.data(), static_cast<uint32_t>(damaged.size()), 0),
              kCacheOk);
    Bytes out;
    // Off-line: dropped, and the tile is not in the cache.
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadNotCached);
    EXPECT_EQ(EntryDate(key), -1);
    // The off-line fetch has deleted the entry, so it is planted again for the on-line case.
    ASSERT_EQ(loader_->Cache().Store(key, damaged.data(), static_cast<uint32_t>(damaged.size()), 0),
              kCacheOk);
    // On-line: fetched again and stored whole.
    loader_->SetOnLine(true);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    EXPECT_EQ(out, testing::TileA());
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    // One call in total: the off-line fetch asked nobody, and the last fetch found the tile just
    // stored.
    EXPECT_EQ(transport_.Calls().size(), 1u);
}

TEST_F(MapLoaderTest, StoreWarningsAreReported) {
    loader_->SetOnLine(true);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    // The status is kLoadDownloaded in each row, even at 40 MiB: a shortage of space is told
    // through the event, and the caller still gets the tile.
    const struct {
        uint64_t free;
        int32_t status;
        int32_t event;
    } cases[] = {
        {uint64_t{55} << 20, kLoadDownloaded, kNotifyBeforeOverflow},
        {(uint64_t{101} << 19), kLoadDownloaded, kNotifyLastChance},  // 50.5 MiB
        {uint64_t{40} << 20, kLoadDownloaded, kNotifyNotEnoughSpace},
    };
    int32_t x = kX;
    for (const auto& c : cases) {
        ASSERT_EQ(loader_->Cache().SetFolder(env_.Path("")), kCacheOk);  // checks at the next store
        freeBytes_ = c.free;
        events_.codes.clear();
        Bytes out;
        // A new tile per round forces a download and a store; one cached earlier would be served
        // without either.
        x += 32;
        EXPECT_EQ(loader_->FetchMapTile(x, kY, 5, &out), c.status) << c.free;
        // The warning follows kNotifyDownloadEnds, as the tile is stored once its transfer is
        // over.
        EXPECT_EQ(events_.codes,
                  (std::vector<int32_t>{kNotifyDownloadBegins, kNotifyDownloadEnds, c.event}))
            << c.free;
    }
}

TEST_F(MapLoaderTest, BatchesDownloadWhatIsMissingOrStaleInOneRequest) {
    loader_->SetOnLine(true);
    loader_->SetMapDataDate(45000);
    // Tile 0 is cached and current, tile 1 cached and stale, tile 2 missing, tile 3 missing
    // and shares tile 2's data tile.
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    Bytes out;
    ASSERT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    // Going back to 44000 and then on to 45000 leaves tile 1 older than the loader's date and tile
    // 0 equal to it.
    loader_->SetMapDataDate(44000);
    ASSERT_EQ(loader_->FetchMapTile(kX + 32, kY, 5, &out), kLoadDownloaded);
    loader_->SetMapDataDate(45000);
    ASSERT_EQ(loader_->Cache().Delete(TileKey(kX + 32, kY)), kCacheOk);
    ASSERT_EQ(loader_->Cache().Store(TileKey(kX + 32, kY), testing::TileA().data(),
                                     static_cast<uint32_t>(testing::TileA().size()), 44000),
              kCacheOk);
    const size_t before = transport_.Calls().size();

    std::vector<BatchLoad> batch(4);
    batch[0] = Load(kX, kY, 5);
    batch[1] = Load(kX + 32, kY, 5);
    batch[2] = Load(kX + 64, kY + 32, 5);
    batch[3] = Load(kX + 64, kY + 32, 5);
    // The blocks answer the requested tiles in order: TileB for tile 1, then an empty block for
    // the tile shared by entries 2 and 3, which gives both of them kLoadNoSuchData.
    transport_.Set(kBatchPath, kGetOk, vln::mapgen::EncodeBatchAnswer({testing::TileB(), {}}));
    loader_->FetchTileBatch(batch);
    const std::vector<FakeTransport::Call> calls = transport_.Calls();
    ASSERT_EQ(calls.size(), before + 1);
    // Tile 1 supplies the corner and the shared tile follows as an offset counted in tiles: (64 -
    // 32) / 32 = 1 and 32 / 32 = 1. It is listed once although two entries want it.
    EXPECT_EQ(calls.back().object,
              std::string(kBatchPath) + "?ScID=5&Un=" + std::to_string(kX + 32) + ":" +
                  std::to_string(kY) + "&Of=1:1");
    EXPECT_EQ(batch[0].status, kLoadFromCache);
    EXPECT_EQ(batch[0].data, testing::TileA());
    EXPECT_EQ(batch[1].status, kLoadDownloaded);
    EXPECT_EQ(batch[1].data, testing::TileB());
    EXPECT_EQ(EntryDate(TileKey(kX + 32, kY)), 45000);
    EXPECT_EQ(batch[2].status, kLoadNoSuchData);
    EXPECT_EQ(batch[3].status, kLoadNoSuchData);
}

TEST_F(MapLoaderTest, ABatchThatFailsKeepsTheStaleEntriesForOffLineUse) {
    loader_->SetOnLine(true);
    loader_->SetMapDataDate(44000);
    transport_.Set(kTilePath, kGetOk, testing::TileA());
    Bytes out;
    ASSERT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    loader_->SetMapDataDate(45000);
    // A named copy is needed, since the begin and end iterators below must come from one object.
    const Bytes tileB = testing::TileB();
    // The rows fail at three stages, each with its own status: the transfer, the answer as a
    // whole, and a single block inside a well-formed answer.
    const struct {
        const char* what;
        int32_t get;
        Bytes answer;
        int32_t status;
    } cases[] = {
        {"no answer", kGetSendFailed, {}, kLoadCommunication},
        {"answer without marks", kGetOk, testing::TileB(), kLoadOtherError},
        {"block that fails its check",
         kGetOk,
         vln::mapgen::EncodeBatchAnswer({Bytes(tileB.begin(), tileB.end() - 1)}),
         kLoadInvalidData},
    };
    // The same stale entry serves each round, since a failed batch neither deletes nor redates it.
    for (const auto& c : cases) {
        transport_.Set(kBatchPath, c.get, c.answer);
        std::vector<BatchLoad> batch(1);
        batch[0] = Load(kX, kY, 5);
        loader_->FetchTileBatch(batch);
        EXPECT_EQ(batch[0].status, c.status) << c.what;
        EXPECT_EQ(EntryDate(TileKey(kX, kY)), 44000) << c.what;
    }
    loader_->SetOnLine(false);
    EXPECT_EQ(loader_->FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    EXPECT_EQ(out, testing::TileA());
}

TEST_F(MapLoaderTest, LogoDetailsAreCheckedAndNeverCached) {
    const Bytes detail = {1, 0, 0, 0, 0, 0, 0, 0, 0, 10, 5, 0x01, 2, 'a', 'b', 0};
    // An empty answer has its own status, and one that is a byte short gives kLoadInvalidDetails
    // where a tile would give kLoadInvalidData.
    const struct {
        int32_t get;
        Bytes body;
        int32_t status;
    } cases[] = {{kGetOk, detail, kLoadDownloaded},
                 {kGetOk, {}, kLoadNoDetails},
                 {kGetOk, Bytes(detail.begin(), detail.end() - 1), kLoadInvalidDetails},
                 {kGetNoInternet, {}, kLoadNoInternet}};
    for (const auto& c : cases) {
        transport_.Set(kDetailPath, c.get, c.body);
        Bytes out;
        EXPECT_EQ(loader_->FetchLogoDetails(1, 2, 0, 5, &out), c.status);
        if (c.status == kLoadDownloaded) {
            EXPECT_EQ(out, detail);
        }
    }
    // The key is built by hand from the object the loader asks for. It has to follow any change to
    // that name, because a key that is never used is not found either.
    CacheEntryDates d;
    EXPECT_EQ(loader_->Cache().Lookup(CacheKeyOf(settings_.host, std::string(kDetailPath) +
                                                                    "?LL=1,2&ScID=0&Rg=5"),
                                      &d),
              kCacheNotFound);
    (void)kLogoPath;
}

TEST(MapLoaderSettingsTest, RegistryOverridesTheHostAndPaths) {
    // The scratch environment must exist before the first registry read, as the first checks
    // expect no values to be set.
    vln::testing::ScratchUserEnv env("loadersettings");
    ASSERT_TRUE(env.ok());
    const LoaderSettings defaults;
    EXPECT_EQ(ReadLoaderSettings().host, defaults.host);
    EXPECT_EQ(ReadUpdateObjectName(), "VLUpdate2.xml");
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kMapSettingsKey, &key), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"Host", u"127.0.0.1:8123"), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"MapPoiURI", u"/poi.cgi"), reg::Status::kOk);
    // An empty value does not blank the path; the default stays.
    ASSERT_EQ(key.SetString(u"ScaleMaskURI", u""), reg::Status::kOk);
    // 261 characters are too many: the value is ignored as a whole, not cut to fit.
    ASSERT_EQ(key.SetString(u"LandNameURI", std::u16string(261, u'a')), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"VLUpdateURI", u"/info.xml"), reg::Status::kOk);
    // The settings are read afresh at each call, so this one sees values written after the first
    // read.
    const LoaderSettings s = ReadLoaderSettings();
    EXPECT_EQ(s.host, "127.0.0.1:8123");
    EXPECT_EQ(s.mapPoiUri, "/poi.cgi");
    EXPECT_EQ(s.scaleMaskUri, defaults.scaleMaskUri);
    EXPECT_EQ(s.landNameUri, defaults.landNameUri);
    EXPECT_EQ(s.mapUri, defaults.mapUri);
    EXPECT_EQ(ReadUpdateObjectName(), "/info.xml");
}

}  // namespace
}  // namespace vlnmap
