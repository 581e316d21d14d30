// The stand-in's map service over HTTP, asked with the map engine's own request forms and read
// with its own checks and parsers: answers, revalidation with If-Modified-Since, and the faults.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapData.h"
#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "Programs/Applications/VLNMap/names/MapDataInfo.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "Programs/Applications/VLNMap/requests/MapRequests.h"
#include "platform/net/http.h"
#include "platform/testing/scratch_env.h"
#include "tools/mapgen/SampleData.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using standin::testing::StandinProcess;
using vln::mapgen::SampleData;

// Day 25569 is 1 January 1970 in OLE automation dates and a day has 86400 seconds, so t = 86400
// gives 25570.0. A step of 1.0 is therefore one day, which the revalidation test uses when it adds
// to or subtracts from a date.
double OleDate(std::time_t t) { return 25569.0 + static_cast<double>(t) / 86400.0; }

// Converts each char to uint8_t, so that a response body can be compared as a whole with the byte
// vectors of the sample data.
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class MapServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env_ = new vln::testing::ScratchUserEnv("mapservice");
        data_ = new SampleData(vln::mapgen::GenerateSampleData());
        dir_ = new std::string(env_->Path("map"));
        std::string error;
        ASSERT_TRUE(vln::mapgen::WriteSampleData(*data_, *dir_, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete data_;
        delete dir_;
        delete env_;
    }

    void SetUp() override { Start({}); }

    void Start(std::vector<std::string> settings) {
        settings.push_back("map.data=" + *dir_);
        standin_ = std::make_unique<StandinProcess>(std::vector<std::string>{}, settings);
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        loader_.host = "127.0.0.1:" + std::to_string(standin_->port());
    }

    net::Response Get(const std::string& object, double imsDate = 0) const {
        net::Request r;
        r.url = standin_->Url(object);
        r.user_agent = "Veloranet 10.0";
        if (auto line = vlnmap::IfModifiedSinceHeader(imsDate)) {
            // "If-Modified-Since: <date>\r\n" as the loader sends it.
            const size_t colon = line->find(':');
            // Splits the line into name and value and drops the line end. The 3 counts the colon,
            // CR and LF: for "If-Modified-Since: X\r\n" the colon is at 17 and the size is 22, so
            // the value is the 2 characters " X", with its leading space.
            r.headers.push_back(
                {line->substr(0, colon), line->substr(colon + 1, line->size() - colon - 3)});
        }
        r.settings.connect_timeout_ms = 5000;
        r.settings.low_speed_seconds = 20;
        return net::Perform(r);
    }

    // True only when the transfer worked and the service accepted the switches with 200. The tests
    // also rely on false, to show that an unknown switch or an unreadable value is refused.
    bool Control(const std::string& query) const {
        const net::Response res = Get("/__map?" + query);
        return res.Ok() && res.status == 200;
    }

    static const SampleData& D() { return *data_; }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
    // functions returning void. If the position has no tile, the test is marked failed and the
    // caller gets whatever the zero-initialised tile then holds.
    static vlnmap::MeshTile TileAt(int s, int32_t lonUnits, int32_t latUnits) {
        vlnmap::MeshTile t{};
        EXPECT_TRUE(vlnmap::PositionToMeshTile(lonUnits, latUnits, s, &t));
        return t;
    }
    // The sample's centre is kept in finer units. Dividing by kLonUnit gives the whole units that
    // TileAt passes on to PositionToMeshTile; CentreY does the same for latitude.
    static int32_t CentreX() { return D().centre_longitude / vlnmap::kLonUnit; }
    static int32_t CentreY() { return D().centre_latitude / vlnmap::kLatUnit; }
    // Goes from the centre to its mesh tile and back, so that the sample is searched with the
    // position belonging to the tile and not with the centre itself, which may lie elsewhere
    // within it.
    static const vln::mapgen::SampleTile& CentreTile(int s) {
        const vlnmap::MeshTile t = TileAt(s, CentreX(), CentreY());
        int32_t lon = 0, lat = 0;
        EXPECT_TRUE(vlnmap::MeshTileToPosition(t, &lon, &lat));
        const vln::mapgen::SampleTile* tile = D().FindTile(s, lon, lat);
        EXPECT_NE(tile, nullptr);
        return *tile;
    }
    // Compares only the first mask's base and returns the second for any other value. The tests
    // here call it with 13 and 10; a further base in the sample data would need a real search.
    static const vln::mapgen::SampleMask& Mask(int base) {
        return D().masks[0].spec.base == base ? D().masks[0] : D().masks[1];
    }
    // Place names are looked up by the mesh code that the centre has at ScaleID 7, the same
    // ScaleID the place name requests below use. The first block is returned after a recorded
    // failure only because a reference needs something to refer to.
    static const vln::mapgen::SampleLandNames& CentreNames() {
        const vlnmap::MeshTile mesh = TileAt(7, CentreX(), CentreY());
        for (const auto& n : D().land_names)
            if (n.mesh_code == mesh.meshCode) return n;
        ADD_FAILURE() << "no place names at the centre";
        return D().land_names.front();
    }

    // Reads the optional without a test, so the logo's position must be one for which
    // LogoDetailObject can build a request. Of the logo, only the longitude and latitude enter the
    // query.
    std::string DetailObject(const vln::mapgen::SampleLogo& logo, int32_t range) const {
        return *vlnmap::LogoDetailObject(loader_, logo.longitude, logo.latitude, 0, range);
    }

    // The order is part of the contract with the batch tests, which address slots by index: 0 is
    // the centre, 1 is one longitude unit on, 2 is one latitude unit back, and 3 lies 40 units
    // past the eastern edge, so it stays empty even without a fault.
    std::vector<vlnmap::BatchTile> BatchAround() const {
        std::vector<vlnmap::BatchTile> tiles;
        const auto add = [&](int32_t x, int32_t y) { tiles.push_back({x, y, TileAt(0, x, y)}); };
        add(CentreX(), CentreY());
        add(CentreX() + 1, CentreY());
        add(CentreX(), CentreY() - 1);
        add(D().wide_area.east + 40, CentreY());  // no data there
        return tiles;
    }

    // Plain pointers, so that the suite's set-up and tear-down decide when these objects live and
    // die, not the order in which statics are destroyed at exit.
    static vln::testing::ScratchUserEnv* env_;
    static SampleData* data_;
    static std::string* dir_;
    std::unique_ptr<StandinProcess> standin_;
    // Besides building the requests, its URI members name the paths that faults are set on and
    // that the request log is searched by, so requests and switches cannot drift apart.
    vlnmap::LoaderSettings loader_;
};
vln::testing::ScratchUserEnv* MapServiceTest::env_ = nullptr;
SampleData* MapServiceTest::data_ = nullptr;
std::string* MapServiceTest::dir_ = nullptr;

TEST_F(MapServiceTest, ServesEveryObjectInTheRequestForms) {
    const std::string lastModified = vln::mapgen::HttpDate(D().date);
    for (int s = 0; s <= vlnmap::kMaxScaleId; ++s) {
        SCOPED_TRACE(::testing::Message() << "ScaleID " << s);
        const auto& want = CentreTile(s);
        const vlnmap::MapRequest req = vlnmap::TileRequest(loader_, want.address);
        const net::Response res = Get(req.object);
        ASSERT_TRUE(res.Ok()) << res.error;
        ASSERT_EQ(res.status, 200);
        EXPECT_EQ(BytesOf(res.body), want.wire);
        // The check runs on the expected bytes. As the line above requires the body to equal them,
        // the result holds for the answer too, and it also shows that the sample tile itself is
        // well formed.
        EXPECT_TRUE(vlnmap::CMapPOIDtCheck().Check(want.wire.data(), want.wire.size()));
        EXPECT_EQ(res.headers.Find("Last-Modified").value_or(""), lastModified);
    }
    for (int base : {13, 10}) {
        const auto& m = Mask(base);
        const net::Response res =
            Get(vlnmap::ScaleMaskRequest(loader_, {m.mesh_code, base, 0, 0}).object);
        ASSERT_EQ(res.status, 200) << base;
        EXPECT_EQ(BytesOf(res.body), m.bytes);
        EXPECT_TRUE(vlnmap::CScaleMaskDtCheck().Check(m.bytes.data(), m.bytes.size()));
    }
    {
        const auto& n = CentreNames();
        const net::Response res =
            Get(vlnmap::LandNameRequest(loader_, {n.mesh_code, 7, 0, 0}).object);
        ASSERT_EQ(res.status, 200);
        EXPECT_TRUE(vlnmap::CLandNameDtCheck().Check(
            reinterpret_cast<const uint8_t*>(res.body.data()), res.body.size()));
        vlnmap::names::LandNameCache cache;
        const std::string_view view(res.body);
        // Checking the block is not enough here: it is stored in the engine's cache and then
        // looked up at the same centre, which must yield a final, non-empty name.
        ASSERT_TRUE(cache.StoreLandNameBlock(&view, D().centre_longitude, D().centre_latitude));
        const auto answer = cache.LookUpLandName(D().centre_longitude, D().centre_latitude);
        EXPECT_EQ(answer.status, vlnmap::names::kLandNameFinal);
        EXPECT_FALSE(answer.name.empty());
    }
    {
        const net::Response res = Get(vlnmap::LogoTableRequest(loader_).object);
        ASSERT_EQ(res.status, 200);
        const auto* b = reinterpret_cast<const uint8_t*>(res.body.data());
        EXPECT_TRUE(vlnmap::CLogoTableDtCheck().Check(b, res.body.size()));
        vlnmap::CLogoTable table;
        EXPECT_EQ(table.LoadLogoTable(b, res.body.size(), nullptr), vlnmap::kLogoTableOk);
    }
    {
        const net::Response res = Get("/VLUpdate2.xml");
        ASSERT_EQ(res.status, 200);
        std::string copyright;
        double date = 0;
        bool dateRead = false;
        ASSERT_EQ(vlnmap::names::ReadMapDataInfo(res.body, &copyright, &date, &dateRead),
                  vlnmap::names::kMapDataInfoRead);
        EXPECT_TRUE(dateRead);
        // The description must carry the same data date as the Last-Modified header of the tiles,
        // only written as an OLE date.
        EXPECT_DOUBLE_EQ(date, OleDate(D().date));
        EXPECT_EQ(copyright, D().copyright);
    }
    // Every request reached the log as sent.
    const auto logged = standin_->RequestsFor(loader_.mapPoiUri);
    // The loop asks for one tile per ScaleID from 0 to kMaxScaleId, so 13 entries mean that
    // kMaxScaleId is 12. The requests for masks, names, logo table and description must not be
    // counted under this path.
    ASSERT_EQ(logged.size(), 13u);
    // The loop began with ScaleID 0, so the first entry must be that request, query included,
    // exactly as the engine wrote it.
    EXPECT_EQ(logged[0].target, vlnmap::TileRequest(loader_, CentreTile(0).address).object);
}

TEST_F(MapServiceTest, LogoDetailsListTheLogosNearAPoint) {
    const auto& logo = D().logos[3];
    const net::Response res = Get(DetailObject(logo, 4));
    ASSERT_EQ(res.status, 200);
    const auto* b = reinterpret_cast<const uint8_t*>(res.body.data());
    ASSERT_TRUE(vlnmap::CPOIDetailDtCheck().Check(b, res.body.size()));
    std::vector<vlnmap::LogoDetailRecord> records;
    ASSERT_EQ(vlnmap::ParseLogoDetails(b, res.body.size(), &records), vlnmap::kLogoDetailsOk);
    // Other logos may lie within the range too, so only a minimum is required. It is fatal because
    // the next lines read records[0], which must be the logo that was asked for.
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].large, logo.large);
    EXPECT_EQ(records[0].small, logo.small);
    ASSERT_FALSE(records[0].fields.empty());
    EXPECT_EQ(records[0].fields[0].text, logo.details.fields[0].text);

    // A wide range takes in every logo of the city, the last record marked.
    const net::Response all = Get(DetailObject(logo, 100000));
    records.clear();
    ASSERT_EQ(vlnmap::ParseLogoDetails(reinterpret_cast<const uint8_t*>(all.body.data()),
                                       all.body.size(), &records),
              vlnmap::kLogoDetailsOk);
    EXPECT_EQ(records.size(), D().logos.size());

    // Far from every logo: an empty answer.
    vln::mapgen::SampleLogo far = logo;
    // Moves a copy 900 * 2048 = 1843200 longitude units away. The other fields stay those of the
    // real logo, which does no harm because the query is built from the position alone.
    far.longitude += 900 * 2048;
    const net::Response none = Get(DetailObject(far, 4));
    // No logo nearby is a normal result and not missing data, so the status is 200 with an empty
    // body rather than 404.
    ASSERT_EQ(none.status, 200);
    EXPECT_TRUE(none.body.empty());
}

TEST_F(MapServiceTest, BatchAnswersCarryTheTilesInQueryOrder) {
    const auto tiles = BatchAround();
    const auto object = vlnmap::BatchObject(loader_, tiles);
    ASSERT_TRUE(object.has_value());
    const net::Response res = Get(*object);
    ASSERT_EQ(res.status, 200);
    const Bytes answer = BytesOf(res.body);
    std::vector<std::span<const uint8_t>> blocks;
    // The spans in blocks refer to the bytes of answer, which therefore has to stay alive and
    // unchanged while they are read.
    ASSERT_EQ(vlnmap::SplitBatchAnswer(answer, tiles.size(), &blocks), vlnmap::BatchSplit::kOk);
    for (size_t i = 0; i < tiles.size(); ++i) {
        int32_t lon = 0, lat = 0;
        ASSERT_TRUE(vlnmap::MeshTileToPosition(tiles[i].tile, &lon, &lat));
        // A null result means the sample has no tile there. The batch must then still hold a slot
        // for it, only empty, or the later tiles would move up and be matched with the wrong query
        // positions.
        const auto* want = D().FindTile(0, lon, lat);
        if (want) {
            EXPECT_EQ(Bytes(blocks[i].begin(), blocks[i].end()), want->wire) << i;
        } else {
            EXPECT_TRUE(blocks[i].empty()) << i;
        }
    }
    // Makes sure the empty case really occurred: if the sample grew to cover the fourth position,
    // the loop above would still pass, but this line would not.
    EXPECT_TRUE(blocks.back().empty());
}

TEST_F(MapServiceTest, RefusesQueriesNotOfTheFormAndAnswers404ForMissingData) {
    const auto& t = CentreTile(2);
    struct Case {
        std::string object;
        int status;
    };
    // A query that has the right form but asks for absent data gets 404, as with the tile outside
    // the area and the mask of base 11. The remaining cases break the form, for example by leaving
    // out Ypos, and get 400.
    const std::vector<Case> cases = {
        {vlnmap::TileRequest(loader_, TileAt(0, D().wide_area.east + 40, CentreY())).object, 404},
        {"/cgi-bin/velora/GetDispPOI101.cgi?Type=base&MeshCode=" +
             std::to_string(t.address.meshCode) + "&ScaleID=2&Xpos=0&Ypos=0",
         400},  // ScaleIDs below 3 are of the city type
        {"/cgi-bin/velora/GetDispPOI101.cgi?Type=city&MeshCode=533935&ScaleID=0&Xpos=200&Ypos=0",
         400},  // Xpos outside the mesh
        {"/cgi-bin/velora/GetDispPOI101.cgi?Type=city&MeshCode=533935&ScaleID=0&Xpos=1", 400},
        {"/cgi-bin/velora/GetDispPOI101.cgi?Type=city&MeshCode=533985&ScaleID=0&Xpos=1&Ypos=1",
         400},  // column digit 8
        {vlnmap::ScaleMaskRequest(loader_, {Mask(13).mesh_code, 11, 0, 0}).object, 404},
        {"/cgi-bin/velora/GetLandName101.cgi?MeshCode=533935&ScaleID=7&Xpos=1&Ypos=0", 400},
        {"/cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=0", 400},
        {"/cgi-bin/velora/GetMultiDispPOI101.cgi?ScID=0&Un=1:2&Of=1", 400},
        {"/cgi-bin/velora/GetPOIDetail101.cgi?LL=1&ScID=0&Rg=4", 400},
        {"/cgi-bin/velora/GetLogo101.cgi?x=1", 400},
    };
    for (const Case& c : cases) {
        const net::Response res = Get(c.object);
        // Ok() speaks of the transfer and not of the status, so it must hold for 400 and 404
        // answers as well.
        ASSERT_TRUE(res.Ok()) << c.object << ": " << res.error;
        EXPECT_EQ(res.status, c.status) << c.object;
    }
}

TEST_F(MapServiceTest, RevalidationAnswers304UntilTheDataIsNewer) {
    const std::string object = vlnmap::TileRequest(loader_, CentreTile(0).address).object;
    const double date = OleDate(D().date);
    // The limit is inclusive: a copy with exactly the data's date is current and gets 304, as does
    // one dated ten days later. A copy one day older gets 200 and the full tile.
    EXPECT_EQ(Get(object, date).status, 304);
    EXPECT_EQ(Get(object, date + 10).status, 304);
    const net::Response older = Get(object, date - 1);
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(BytesOf(older.body), CentreTile(0).wire);
    for (const std::string& other :
         {vlnmap::LogoTableRequest(loader_).object,
          vlnmap::ScaleMaskRequest(loader_, {Mask(10).mesh_code, 10, 0, 0}).object,
          vlnmap::LandNameRequest(loader_, {CentreNames().mesh_code, 7, 0, 0}).object})
        EXPECT_EQ(Get(other, date).status, 304) << other;

    // A newer data date through the control endpoint: the copy is stale again.
    ASSERT_TRUE(Control("date=@" + std::to_string(D().date + 86400)));
    // The data date moved on by 86400 seconds, which is 1.0 in OLE days. The date that gave 304
    // before now lies a day behind, so the same request brings the full answer.
    const net::Response fresh = Get(object, date);
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.headers.Find("Last-Modified").value_or(""),
              vln::mapgen::HttpDate(D().date + 86400));
    std::string copyright;
    double described = 0;
    bool read = false;
    ASSERT_EQ(
        vlnmap::names::ReadMapDataInfo(Get("/VLUpdate2.xml").body, &copyright, &described, &read),
        vlnmap::names::kMapDataInfoRead);
    EXPECT_DOUBLE_EQ(described, OleDate(D().date + 86400));
    EXPECT_FALSE(Control("date=tomorrow"));

    // The date set at start.
    Start({"map.date=Wed, 02 Dec 2026 00:00:00 GMT"});
    // The restart dropped the date set by the control request, so this one comes from the setting.
    // The two lines enclose it: it must be later than the sample's date, but by no more than one
    // day.
    EXPECT_EQ(Get(object, date).status, 200);
    EXPECT_EQ(Get(object, date + 1).status, 304);
}

TEST_F(MapServiceTest, FaultsOfTheService) {
    const auto& tile = CentreTile(0);
    const std::string tileObject = vlnmap::TileRequest(loader_, tile.address).object;
    const std::string batchObject = *vlnmap::BatchObject(loader_, BatchAround());
    auto check = [](const vlnmap::CDtCheck& c, const std::string& body) {
        return c.Check(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    };
    auto split = [](const std::string& body, size_t n) {
        std::vector<std::span<const uint8_t>> blocks;
        const auto result = vlnmap::SplitBatchAnswer(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()), n,
            &blocks);
        return std::make_pair(result, blocks);
    };
    const size_t batchSize = BatchAround().size();

    // The fault is set on path, which has no query, while object is the full request that should
    // run into it. expect then judges the answer.
    struct Case {
        const char* what;
        std::string path;
        std::string switches;
        std::string object;
        std::function<void(const net::Response&)> expect;
    };
    // The lambdas in the case table capture these checks by reference, so they have to be declared
    // before the table and outlive the loop that runs it.
    const vlnmap::CMapPOIDtCheck poi;
    const vlnmap::CLogoTableDtCheck table;
    const vlnmap::CScaleMaskDtCheck mask;
    const vlnmap::CLandNameDtCheck land;
    const vlnmap::CPOIDetailDtCheck details;
    const std::vector<Case> cases = {
        {"damaged tile", loader_.mapPoiUri, "damage", tileObject,
         [&](const net::Response& r) {
             EXPECT_EQ(r.status, 200);
             // The damaged tile arrives one byte short: a wire size of 100 would give a body of
             // 99. The status stays 200, so only the engine's own check can notice it.
             EXPECT_EQ(r.body.size() + 1, tile.wire.size());
             EXPECT_FALSE(check(poi, r.body));
         }},
        {"damaged logo table", loader_.logoTableUri, "damage",
         vlnmap::LogoTableRequest(loader_).object,
         [&](const net::Response& r) { EXPECT_FALSE(check(table, r.body)); }},
        {"damaged scale mask", loader_.scaleMaskUri, "damage",
         vlnmap::ScaleMaskRequest(loader_, {Mask(13).mesh_code, 13, 0, 0}).object,
         [&](const net::Response& r) { EXPECT_FALSE(check(mask, r.body)); }},
        {"damaged place names", loader_.landNameUri, "damage",
         vlnmap::LandNameRequest(loader_, {CentreNames().mesh_code, 7, 0, 0}).object,
         [&](const net::Response& r) { EXPECT_FALSE(check(land, r.body)); }},
        {"damaged details", loader_.detailPoiUri, "damage", DetailObject(D().logos[0], 4),
         [&](const net::Response& r) {
             // An empty body is a valid answer when no logo is near, so the test first makes sure
             // that there was something to damage.
             EXPECT_FALSE(r.body.empty());
             EXPECT_FALSE(check(details, r.body));
         }},
        {"damaged description", "/VLUpdate2.xml", "damage", "/VLUpdate2.xml",
         [&](const net::Response& r) {
             std::string c;
             double d = 0;
             bool read = false;
             EXPECT_EQ(vlnmap::names::ReadMapDataInfo(r.body, &c, &d, &read),
                       vlnmap::names::kMapDataInfoNotLoaded);
         }},
        {"short length", loader_.mapPoiUri, "length=short", tileObject,
         [&](const net::Response& r) {
             // With a Content-Length one below the real size, the client stops there and sees a
             // complete transfer. The lost last byte shows up only in the data check.
             ASSERT_TRUE(r.Ok()) << r.error;
             EXPECT_EQ(r.headers.Find("Content-Length").value_or(""),
                       std::to_string(tile.wire.size() - 1));
             EXPECT_FALSE(check(poi, r.body));
         }},
        {"long length", loader_.mapPoiUri, "length=long", tileObject,
         [&](const net::Response& r) {
             // Here more bytes are promised than are sent, so the transfer itself fails, and it
             // does so in the body stage, after the headers have been read.
             EXPECT_FALSE(r.Ok());
             EXPECT_EQ(r.stage, net::Stage::Body);
         }},
        {"empty batch slots", loader_.multiMapPoiUri, "empty=0,2", batchObject,
         [&](const net::Response& r) {
             auto [result, blocks] = split(r.body, batchSize);
             ASSERT_EQ(result, vlnmap::BatchSplit::kOk);
             EXPECT_TRUE(blocks[0].empty());
             // Slot 1 must keep its tile, which shows that the switch empties just the slots it
             // lists. Slot 3 proves nothing here, since it has no data anyway.
             EXPECT_FALSE(blocks[1].empty());
             EXPECT_TRUE(blocks[2].empty());
         }},
        {"all batch slots empty", loader_.multiMapPoiUri, "empty=all", batchObject,
         [&](const net::Response& r) {
             auto [result, blocks] = split(r.body, batchSize);
             ASSERT_EQ(result, vlnmap::BatchSplit::kOk);
             for (const auto& b : blocks) EXPECT_TRUE(b.empty());
         }},
        {"damaged batch blocks", loader_.multiMapPoiUri, "damage", batchObject,
         [&](const net::Response& r) {
             auto [result, blocks] = split(r.body, batchSize);
             // The damage sits inside the blocks and leaves the framing intact: the answer still
             // splits into the right number of slots, and the fault appears only when a block is
             // checked.
             ASSERT_EQ(result, vlnmap::BatchSplit::kOk);
             EXPECT_FALSE(poi.Check(blocks[0].data(), blocks[0].size()));
         }},
        {"batch without marks", loader_.multiMapPoiUri, "batch=nomarks", batchObject,
         [&](const net::Response& r) {
             EXPECT_EQ(split(r.body, batchSize).first, vlnmap::BatchSplit::kNoMarks);
         }},
        {"batch count", loader_.multiMapPoiUri, "batch=badcount", batchObject,
         [&](const net::Response& r) {
             EXPECT_EQ(split(r.body, batchSize).first, vlnmap::BatchSplit::kMalformed);
         }},
        {"batch length", loader_.multiMapPoiUri, "batch=badlength", batchObject,
         [&](const net::Response& r) {
             EXPECT_EQ(split(r.body, batchSize).first, vlnmap::BatchSplit::kMalformed);
         }},
    };
    // Each case sets its switch, sends one request and clears the path again, because several
    // cases share a path and switches could otherwise add up. A fatal assertion inside expect
    // leaves only that lambda, so the clearing still takes place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Control("path=" + c.path + "&" + c.switches));
        c.expect(Get(c.object));
        ASSERT_TRUE(Control("path=" + c.path + "&clear"));
    }
    // Cleared, the answers are whole again.
    EXPECT_TRUE(check(poi, Get(tileObject).body));
    // Both must be refused: the first names an unknown switch, the second a switch that is known
    // from the batch cases but comes with the value 99 on the tile path.
    EXPECT_FALSE(Control("path=" + loader_.mapPoiUri + "&shake"));
    EXPECT_FALSE(Control("path=" + loader_.mapPoiUri + "&empty=99"));

    // The core's faults reach the service's paths.
    ASSERT_TRUE(standin_->SetFault("path=" + loader_.mapPoiUri + "&status=503"));
    EXPECT_EQ(Get(tileObject).status, 503);

    // Faults set at start.
    Start(
        {"map.faults=" + loader_.logoTableUri + "?damage " + loader_.multiMapPoiUri + "?empty=1"});
    // The restart also removed the 503 set above. What remains are the two faults from the
    // setting, which holds several entries separated by a space, each a path, a question mark and
    // its switch.
    EXPECT_FALSE(check(table, Get(vlnmap::LogoTableRequest(loader_).object).body));
    // Kept in a variable because the blocks split from it point into its body.
    const net::Response batch = Get(batchObject);
    auto [result, blocks] = split(batch.body, batchSize);
    ASSERT_EQ(result, vlnmap::BatchSplit::kOk);
    EXPECT_FALSE(blocks[0].empty());
    EXPECT_TRUE(blocks[1].empty());
    // The tile path was not named in map.faults, so its answer must pass the check.
    EXPECT_TRUE(check(poi, Get(tileObject).body));
}

TEST_F(MapServiceTest, RefusesToStartWithUnusableSettings) {
    const std::vector<std::vector<std::string>> cases = {
        {"map.data=" + *dir_ + "/tiles"},  // no manifest there
        {"map.data=" + *dir_, "map.date=yesterday"},
        {"map.data=" + *dir_, "map.faults=/x?shake"},
        {"map.data=" + *dir_, "map.faults=nopath?damage"},
    };
    // These processes run beside the one SetUp started. The setting under test stands last in each
    // list, so back() names it in the failure message.
    for (const auto& settings : cases) {
        StandinProcess s({}, settings);
        EXPECT_FALSE(s.ok()) << settings.back();
    }
    // Without map.data the service is off and its objects are not found.
    StandinProcess off;
    ASSERT_TRUE(off.ok()) << off.error();
    net::Request r;
    r.url = off.Url(vlnmap::LogoTableRequest(loader_).object);
    EXPECT_EQ(net::Perform(r).status, 404);
}

}  // namespace
