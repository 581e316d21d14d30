// The loader and the request thread against the stand-in, serving the map server's answers as
// fixture files (the stand-in serves a file by the request's path; the query is not part of it).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMap/reqthread/MapLoader.h"
#include "Programs/Applications/VLNMap/reqthread/RequestDataThread.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "tools/mapgen/MapAnswers.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnmap {
namespace {

using standin::testing::LoggedRequest;
using standin::testing::StandinProcess;
using testing::Bytes;

constexpr char kTileFixture[] = "cgi-bin/velora/GetDispPOI101.cgi";
constexpr char kTilePath[] = "/cgi-bin/velora/GetDispPOI101.cgi";
// An offset of 128 * 300 from the origin is also a multiple of 32, the step between neighbouring
// tiles at scale 5 in the batch test, so adding 32 to kX lands exactly on the next tile.
constexpr int32_t kX = kOriginLonUnits + 128 * 300;
constexpr int32_t kY = kOriginLatUnits + 128 * 200;
// Lies between the two dates the revalidation test sends as day numbers: 45000.0 is 15 Mar 2023
// and 45245.0 is 15 Nov 2023 00:00:00 GMT, only 6400 seconds after this time. Moving it across
// either date would flip the expected answers.
constexpr std::time_t kFixtureTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class StandinLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(standin_.ok()) << standin_.error();
        host_ = "127.0.0.1:" + std::to_string(standin_.port());
        ASSERT_TRUE(standin_.WriteFixture(kTileFixture, Text(testing::TileA()), kFixtureTime));
    }

    // Waits (bounded) until the stand-in has logged a request of the path.
    bool Logged(const std::string& path) {
        // 2000 rounds of 5 ms give at least ten seconds. The log is polled because the request is
        // made on another thread.
        for (int i = 0; i < 2000; ++i) {
            if (!standin_.RequestsFor(path).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    vln::testing::ScratchUserEnv env_{"reqthread-standin"};
    StandinProcess standin_;
    std::string host_;
};

TEST_F(StandinLoaderTest, TransportGetsAndRevalidates) {
    CNetTransport transport;
    Bytes body;
    const std::string object = std::string(kTilePath) + "?Type=base&MeshCode=1&ScaleID=5&Xpos=0&Ypos=0";
    ASSERT_EQ(transport.HttpGet(host_, object, 0, &body), kGetOk);
    EXPECT_EQ(body, testing::TileA());
    std::vector<LoggedRequest> logged = standin_.RequestsFor(kTilePath);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, object);
    EXPECT_EQ(logged[0].Lines("User-Agent"), (std::vector<std::string>{"User-Agent: Veloranet 10.0"}));
    // A date of 0 means an unconditional GET, so no If-Modified-Since header may be sent.
    EXPECT_TRUE(logged[0].Lines("If-Modified-Since").empty());

    // Wed, 15 Nov 2023 00:00:00 GMT is after the fixture's time: not modified.
    EXPECT_EQ(transport.HttpGet(host_, object, 45245.0, &body), kGetNotModified);
    // body still held the tile from the first GET, so finding it empty shows that HttpGet clears
    // the caller's buffer when there is nothing new.
    EXPECT_TRUE(body.empty());
    logged = standin_.RequestsFor(kTilePath);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].Lines("If-Modified-Since"),
              (std::vector<std::string>{"If-Modified-Since: Wed, 15 Nov 2023 00:00:00 GMT"}));
    // An earlier date gets the data again.
    EXPECT_EQ(transport.HttpGet(host_, object, 45000.0, &body), kGetOk);
    EXPECT_EQ(body, testing::TileA());
}

TEST_F(StandinLoaderTest, TransportFailures) {
    ASSERT_TRUE(standin_.WriteFixture("cut.bin", std::string(5000, 'c')));
    ASSERT_TRUE(standin_.WriteFixture("long.bin", std::string(100, 'l')));
    ASSERT_TRUE(standin_.WriteFixture("err.bin", "x"));
    ASSERT_TRUE(standin_.SetFault("path=/cut.bin&close-mid-body"));
    // The fixture holds 100 bytes, so a length of 200 leaves the client short of data. That has to
    // be reported as a read failure, not as a short success.
    ASSERT_TRUE(standin_.SetFault("path=/long.bin&wrong-length=200"));
    ASSERT_TRUE(standin_.SetFault("path=/err.bin&status=500"));
    const struct {
        const char* object;
        int32_t result;
    } cases[] = {{"/cut.bin", kGetReadFailed},
                 {"/long.bin", kGetReadFailed},
                 {"/err.bin", kGetOtherStatus},
                 {"/missing.bin", kGetNotFound}};
    CNetTransport transport;
    for (const auto& c : cases) {
        Bytes body;
        EXPECT_EQ(transport.HttpGet(host_, c.object, 0, &body), c.result) << c.object;
        // Part of the body may have arrived before the failure, as with the 5000 bytes of cut.bin.
        // None of it may reach the caller.
        EXPECT_TRUE(body.empty()) << c.object;
    }
    Bytes body;
    // With nobody listening on the port the GET fails before there is an answer to read, hence
    // kGetSendFailed and not kGetReadFailed.
    const std::string nobody = "127.0.0.1:" + std::to_string(standin::testing::UnusedPort());
    EXPECT_EQ(transport.HttpGet(nobody, "/x", 0, &body), kGetSendFailed);
}

TEST_F(StandinLoaderTest, StalledAnswersEndAtTheTimeLimitOrAtAbort) {
    ASSERT_TRUE(standin_.WriteFixture("slow.bin", "slow"));
    ASSERT_TRUE(standin_.SetFault("path=/slow.bin&stall=60000"));
    Bytes body;
    // A GET that outlasts the transport's limit ends there.
    CNetTransport limited(CNetTransport::DefaultSettings(), std::chrono::milliseconds(300));
    EXPECT_EQ(limited.HttpGet(host_, "/slow.bin", 0, &body), kGetSendFailed);
    // The limit is per GET: the next one gets its own.
    EXPECT_EQ(limited.HttpGet(host_, std::string(kTilePath), 0, &body), kGetOk);

    // A second transport without the 300 ms limit, so that Abort and not the short limit ends the
    // stalled GET.
    CNetTransport transport;
    int32_t result = 1;
    std::thread worker([&] { result = transport.HttpGet(host_, "/slow.bin", 0, &body); });
    ASSERT_TRUE(Logged("/slow.bin"));
    // The limited transport has already asked for this path, so the wait above can be satisfied by
    // that older entry. Waiting for a second entry makes sure the worker's own GET is under way
    // before Abort.
    for (int i = 0; i < 2000 && standin_.RequestsFor("/slow.bin").size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    transport.Abort();
    // The join must come before result is read and body is used again, because the worker writes
    // both.
    worker.join();
    EXPECT_EQ(result, kGetSendFailed);
    // Once aborted, no GET is made any more.
    const size_t before = standin_.Requests().size();
    EXPECT_EQ(transport.HttpGet(host_, std::string(kTilePath), 0, &body), kGetSendFailed);
    EXPECT_EQ(standin_.Requests().size(), before);
}

TEST_F(StandinLoaderTest, LoaderWithTheRegistryHostCachesAndRevalidates) {
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kMapSettingsKey, &key), reg::Status::kOk);
    // Widening character by character is enough because the host is plain ASCII: digits, dots and
    // a colon.
    const std::u16string wideHost(host_.begin(), host_.end());
    ASSERT_EQ(key.SetString(u"Host", wideHost), reg::Status::kOk);
    const LoaderSettings settings = ReadLoaderSettings();
    ASSERT_EQ(settings.host, host_);

    // Declared before the loader, which keeps working through this pointer and so has to be
    // destroyed first.
    CNetTransport transport;
    CMapLoader loader(&transport, settings);
    ASSERT_EQ(loader.Cache().SetFolder(env_.Path("")), kCacheOk);
    loader.SetOnLine(true);
    loader.SetMapDataDate(45245.0);
    Bytes out;
    ASSERT_EQ(loader.FetchMapTile(kX, kY, 5, &out), kLoadDownloaded);
    EXPECT_EQ(out, testing::TileA());
    // Builds the same request the loader should have made, so that its cache key and target can be
    // compared with what was stored and logged.
    MeshTile tile{};
    ASSERT_TRUE(PositionToMeshTile(kX, kY, 5, &tile));
    const MapRequest request = TileRequest(settings, tile);
    // rfind with position 0 is a prefix test. The key names GetDisp101.cgi although the request
    // goes to GetDispPOI101.cgi, so a key built from the request path would not find the entry.
    EXPECT_EQ(request.cacheKey.rfind("http://" + host_ + "/cgi-bin/velora/GetDisp101.cgi?", 0), 0u);
    CacheEntryDates dates;
    EXPECT_EQ(loader.Cache().Lookup(request.cacheKey, &dates), kCacheOk);
    std::vector<LoggedRequest> logged = standin_.RequestsFor(kTilePath);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, request.object);

    // Newer server data: revalidated, the fixture is older, so the cached copy serves.
    loader.SetMapDataDate(45300.0);
    EXPECT_EQ(loader.FetchMapTile(kX, kY, 5, &out), kLoadFromCache);
    logged = standin_.RequestsFor(kTilePath);
    ASSERT_EQ(logged.size(), 2u);
    // The date sent is 45245.0, the map data date in force when the tile was downloaded. It is
    // neither the fixture's own time nor the newer 45300.0.
    EXPECT_EQ(logged[1].Lines("If-Modified-Since"),
              (std::vector<std::string>{"If-Modified-Since: Wed, 15 Nov 2023 00:00:00 GMT"}));

    // A batch of two tiles, one of which the server does not have.
    ASSERT_TRUE(standin_.WriteFixture("cgi-bin/velora/GetMultiDispPOI101.cgi",
                                      Text(vln::mapgen::EncodeBatchAnswer({testing::TileB(), {}}))));
    std::vector<BatchLoad> batch(2);
    for (int i = 0; i < 2; ++i) {
        // Starting at i + 1 gives kX + 32 and kX + 64, which avoids the tile at kX that is already
        // cached.
        batch[i].x = kX + 32 * (i + 1);
        batch[i].y = kY;
        batch[i].scaleId = 5;
        batch[i].loadNeeded = true;
    }
    loader.FetchTileBatch(batch);
    EXPECT_EQ(batch[0].status, kLoadDownloaded);
    EXPECT_EQ(batch[0].data, testing::TileB());
    EXPECT_EQ(batch[1].status, kLoadNoSuchData);
    logged = standin_.RequestsFor("/cgi-bin/velora/GetMultiDispPOI101.cgi");
    ASSERT_EQ(logged.size(), 1u);
    // Both tiles travel in one request: Un holds the position of the first, and Of gives the
    // second as an offset in tiles, here one step in x and none in y.
    EXPECT_EQ(logged[0].target, "/cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=5&Un=" +
                                    std::to_string(kX + 32) + ":" + std::to_string(kY) +
                                    "&Of=1:0");
}

TEST_F(StandinLoaderTest, RequestThreadEndToEnd) {
    ASSERT_TRUE(loop::Init());
    ASSERT_TRUE(standin_.WriteFixture(
        "VLUpdate2.xml",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><MapDataInfo>"
        "<Last-Modified>Sat, 19 Dec 2026 05:41:26 GMT</Last-Modified>"
        "<Copyright>(C) Test Maps</Copyright></MapDataInfo>"));
    LoaderSettings settings;
    settings.host = host_;
    testing::FakeBuilder builder;
    testing::RecordingCallback callback;
    {
        // The inner block destroys the thread before loop::Shutdown runs, while the callback and
        // builder declared outside it outlive the thread that points to them.
        CRequestDataThread thread(&callback, &builder, std::make_unique<CNetTransport>(),
                                  settings);
        thread.SetStartDelay(std::chrono::milliseconds(0));
        ASSERT_EQ(thread.SetCacheFolder(env_.Path("")), kCacheOk);
        thread.SetOnLine(true);
        ASSERT_TRUE(thread.Start());
        thread.PostRequest(std::make_unique<CReqSimple>(kReqGetUpdateInfo));
        const int view = 0;
        thread.PostMap({kX, kY, 5, 0, 0, 1}, 1, 0, &view);
        // Results arrive only while this thread pumps the loop and drains them, so both calls
        // belong in the wait. It ends at the picture, or after about thirty seconds, and the
        // checks below expect the update info and logo table to have been delivered by then.
        for (int i = 0; i < 6000 && callback.Count("picture") == 0; ++i) {
            loop::Pump();
            thread.DrainResults();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(callback.Count("update info"), 1u);
        // The logo table is not there (404): the server has no such data.
        EXPECT_EQ(callback.Count("logo table -4"), 1u);
        EXPECT_EQ(callback.Count("picture " + testing::RecordingCallback::Key({kX, kY, 5, 0, 0, 1}) +
                                 " 0"),
                  1u);
        EXPECT_EQ(thread.MapDataInfo().copyright, "(C) Test Maps");
        // 19 Dec 2026 is day 46375, so the bound of 46000.0 holds only if the date in the XML was
        // really parsed.
        EXPECT_GT(thread.MapDataInfo().mapDataDate, 46000.0);
        ASSERT_EQ(builder.Units().size(), 1u);
        EXPECT_EQ(builder.Units()[0].second, testing::TileA());
        // Shut-down does not wait for a stalled answer.
        ASSERT_TRUE(standin_.SetFault("path=/cgi-bin/velora/GetDispPOI101.cgi&stall=60000"));
        // A neighbouring tile is asked for because the one at kX has been loaded already and might
        // not cause a new request.
        thread.PostMap({kX + 32, kY, 5, 0, 0, 1}, 1, 0, &view);
        // The first tile left one entry for this path; a second means that the stalled GET is in
        // progress when Stop is called.
        for (int i = 0; i < 2000 && standin_.RequestsFor(kTilePath).size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread.Stop();
        EXPECT_FALSE(thread.Running());
    }
    loop::Shutdown();
}

}  // namespace
}  // namespace vlnmap
