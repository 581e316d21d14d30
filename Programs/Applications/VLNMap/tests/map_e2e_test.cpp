// The map engine from end to end: a map object connected to a test frame loads the screen of a
// 1280 x 800 view at the default centre from the stand-in map service (serving generated
// data), draws it, and draws the same screen again off-line from its disk cache.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/RecordingDispatch.h"
#include "Programs/Applications/VLNMap/testing/MapSession.h"
#include "Programs/Applications/VLNMap/view/MapPrintView.h"
#include "Programs/Applications/VLNMap/view/MapView.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Profile.h"
#include "platform/loop/loop.h"
#include "platform/text/codepage.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "tools/mapgen/SampleData.h"
#include "tools/standin/harness/standin_process.h"

namespace vlnmap {
namespace {

using standin::testing::StandinProcess;

using testing::CallByName;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kScale = 6;

using NullWindow = testing::CountingWindow;

struct Screen {
    std::unique_ptr<ImageDC> image;
    bool ended = false;
};

class MapEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        std::string error;
        ASSERT_TRUE(testing::ServeSampleMap(env_, &standin_, &error)) << error;
        profile_ = com::Make<core::CProfile>();
    }
    void TearDown() override {
        ui::SetBackend(nullptr);
        loop::Shutdown();
    }

    // A map object as the frame makes it: created, connected, advised, started.
    com::Ptr<CMapObject> MakeMap(com::Ptr<testing::CRecordingDispatch>& frameOut, bool online) {
        testing::MapSession session = testing::StartMapSession(profile_.Get(), online);
        EXPECT_EQ(session.failed, S_OK);
        frameOut = session.frame;
        return session.map;
    }

    static void EndMap(com::Ptr<CMapObject>& map, com::Ptr<testing::CRecordingDispatch>& frame) {
        testing::MapSession session{map, frame};
        testing::EndMapSession(session);
        map = nullptr;
        frame = nullptr;
    }

    // Draws the view until its screen has ended (bounded), then once more: the image. prepare
    // gets the new view before its first drawing.
    Screen DrawScreen(CMapObject* map, const std::function<void(IDispatch*)>& prepare = {},
                      int32_t width = kWidth, int32_t height = kHeight) {
        Screen out;
        com::Ptr<IDispatch> view;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        EXPECT_EQ(CallByName(map->Dispatch(), u"CreateView", DISPATCH_METHOD, {ref}), S_OK);
        auto sink = testing::MakeRecorder();
        int32_t cookie = 0;
        CallByName(view.Get(), u"Advise", DISPATCH_METHOD,
             {com::Variant(static_cast<IDispatch*>(sink.Get())), com::Variant::ByRef(VT_I4, &cookie)});
        CallByName(view.Get(), u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(kScale)});
        NullWindow owner;
        ScopedWindowHandle window(&owner);
        CallByName(view.Get(), u"SetOwnerWindow", DISPATCH_METHOD, {com::Variant(window.get())});
        if (prepare) prepare(view.Get());
        PixelRect rect{0, 0, width, height};
        ScopedRectHandle rh(&rect);
        auto draw = [&] {
            out.image = std::make_unique<ImageDC>(width, height);
            gdi::ScopedDCHandle hdc(out.image.get());
            EXPECT_EQ(CallByName(view.Get(), u"Draw", DISPATCH_METHOD,
                           {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())}),
                      S_OK);
        };
        draw();
        EXPECT_EQ(sink->CallsOf(u"OnStartScreen").size(), 1u);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::getenv("VLN_E2E_QUICK") ? 20 : 120);
        // As a window does: every invalidation paints the view again.
        int painted = owner.count;
        while (sink->CallsOf(u"OnEndScreen").empty() && std::chrono::steady_clock::now() < deadline) {
            loop::Pump();
            if (owner.count != painted) {
                painted = owner.count;
                draw();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        out.ended = !sink->CallsOf(u"OnEndScreen").empty();
        if (!out.ended) {
            auto* v = static_cast<CMapView*>(com::QueryAs<IMapView>(view.Get()).Get());
            size_t done = 0;
            std::string statuses;
            for (const auto& [k, st] : v->Tiles()) {
                done += st.done != 0;
                statuses += std::to_string(st.status) + "/" + std::to_string(st.retries) + " ";
            }
            ADD_FAILURE() << "screen not ended: " << done << " of " << v->Tiles().size()
                          << " answered; " << statuses << " queued "
                          << map->RequestThread()->Queue().Size();
        }
        draw();
        sink->calls.clear();
        return out;
    }

    vln::testing::ScratchUserEnv env_{"map-e2e"};
    std::optional<StandinProcess> standin_;
    com::Ptr<core::CProfile> profile_;
};

// Share of the pixels of a block equal to a colour.
double Share(const ImageDC& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1, gdi::ColorRef c) {
    int n = 0, hit = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x, ++n) hit += img.Pixel(x, y) == c;
    return n ? static_cast<double>(hit) / n : 0;
}

TEST_F(MapEndToEndTest, LoadsDrawsAndRedrawsFromTheCacheOffLine) {
    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    const Screen online = DrawScreen(map.Get());
    ASSERT_TRUE(online.ended);
    ASSERT_TRUE(online.image->SavePng(env_.Path("online.png")));
    online.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_online.png");

    const Palette palette = map->ScreenPalette();
    const gdi::ColorRef sea = palette[map->Styles().areaB[8].fill];
    const gdi::ColorRef gray = kMissingPictureGray;
    EXPECT_FALSE(standin_->RequestsFor("/cgi-bin/velora/GetDispPOI101.cgi").empty() &&
                 standin_->RequestsFor("/cgi-bin/velora/GetMultiDispPOI101.cgi").empty());
    // The generated region covers the centre's secondary mesh: at ScaleID 6 the block from
    // (166, 194) to (806, 674) of this screen. Outside it the service has no tiles.
    const int32_t l = 170, t = 200, r = 800, b = 670;
    EXPECT_LT(Share(*online.image, l, t, r, b, gray), 0.001);
    // The sea south of the coast, in the south-east of the block.
    EXPECT_GT(Share(*online.image, 690, 570, 800, 660, sea), 0.9);
    // Land north of the coast: the colour that fills the block's north-west.
    const gdi::ColorRef land = online.image->Pixel(200, 350);
    EXPECT_NE(land, sea);
    EXPECT_GT(Share(*online.image, 180, 330, 240, 380, land), 0.9);
    // Roads cross a row of the land: runs of pixels that are neither land nor sea.
    int runs = 0;
    bool inRun = false;
    for (int32_t x = l; x < r; ++x) {
        const gdi::ColorRef c = online.image->Pixel(x, 460);
        const bool road = c != land && c != sea;
        runs += road && !inRun;
        inRun = road;
    }
    EXPECT_GE(runs, 3);
    // Place names: dark text pixels where the region names its districts.
    auto dark = [&](const ImageDC& img, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const gdi::ColorRef c = img.Pixel(x, y);
                n += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 200;
            }
        return n;
    };
    EXPECT_GT(dark(*online.image, 450, 420, 520, 448), 20);
    EXPECT_GT(dark(*online.image, 240, 260, 300, 285), 20);
    EXPECT_EQ(dark(*online.image, 180, 330, 240, 380), 0);

    // The print view draws the same region straight from the vector data.
    {
        com::Ptr<IDispatch> pv;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, pv.Out());
        ASSERT_EQ(CallByName(map->Dispatch(), u"CreatePrintView", DISPATCH_METHOD, {ref}), S_OK);
        CallByName(pv.Get(), u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(kScale)});
        ImageDC page(kWidth, kHeight);
        gdi::ScopedDCHandle hdc(&page);
        PixelRect rect{0, 0, kWidth, kHeight};
        ScopedRectHandle rh(&rect);
        ASSERT_EQ(CallByName(pv.Get(), u"Draw", DISPATCH_METHOD,
                       {com::Variant(static_cast<uint32_t>(hdc.get())), com::Variant(rh.get())}),
                  S_OK);
        page.SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_print.png");
        auto* print = static_cast<CMapPrintView*>(com::QueryAs<IMapView>(pv.Get()).Get());
        EXPECT_EQ(print->PendingPrintTiles(), 0u);
        // The print range is twice the screen's on each axis: the region lies in the middle
        // half of the page, the tiles around it (no data) are white.
        EXPECT_GT(Share(page, 650, 495, 720, 535, sea), 0.8);
        EXPECT_GT(Share(page, 410, 350, 460, 400, land), 0.8);
        EXPECT_GT(Share(page, 100, 100, 300, 250, gdi::Rgb(255, 255, 255)), 0.99);
    }
    EndMap(map, frame);

    // Off-line, with the service gone: the same screen from the disk cache.
    standin_.reset();
    map = MakeMap(frame, false);
    const Screen offline = DrawScreen(map.Get());
    ASSERT_TRUE(offline.ended);
    offline.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_offline.png");
    // Inside the region the off-line screen is the on-line one; outside it nothing was
    // stored (the service had no tiles there), so those pictures stay missing.
    int same = 0;
    for (int32_t y = t; y < b; ++y)
        for (int32_t x = l; x < r; ++x) same += online.image->Pixel(x, y) == offline.image->Pixel(x, y);
    EXPECT_GT(same, (r - l) * (b - t) * 99 / 100);
    EXPECT_GT(Share(*offline.image, 690, 570, 800, 660, sea), 0.9);
    EXPECT_GT(dark(*offline.image, 450, 420, 520, 448), 20);
    EndMap(map, frame);
}

// A route layer of another module: loaded from its own shared object, handed to the view, it
// draws into the pictures on the request thread through the process-wide handle table, and the
// screen shows its line where the position lies.
TEST_F(MapEndToEndTest, RouteLayersOfOtherModulesDrawIntoTheScreensPictures) {
    void* lib = dlopen(VLN_TEST_ROUTE_LAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Create = IUnknown* (*)(int32_t, int32_t, uint32_t);
    using Counts = void (*)(int*, int*, int*);
    auto create = reinterpret_cast<Create>(dlsym(lib, "VlnTestRouteLayerCreate"));
    auto counts = reinterpret_cast<Counts>(dlsym(lib, "VlnTestRouteLayerCounts"));
    ASSERT_TRUE(create && counts);

    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    // The parallel through the default centre, a little north of the screen's middle.
    int32_t lon = 0, lat = 0;
    com::Ptr<IUnknown> layer;
    com::Ptr<IDispatch> drawn;
    const Screen screen = DrawScreen(map.Get(), [&](IDispatch* view) {
        com::Variant v;
        ASSERT_EQ(CallByName(view, u"Longitude", DISPATCH_PROPERTYGET, {}, &v), S_OK);
        lon = v.lVal;
        ASSERT_EQ(CallByName(view, u"Latitude", DISPATCH_PROPERTYGET, {}, &v), S_OK);
        lat = v.lVal + 100;
        layer.Attach(create(lon, lat, gdi::Rgb(255, 0, 0)));
        ASSERT_EQ(CallByName(view, u"SetRouteDrawer", DISPATCH_METHOD,
                       {com::Variant(u"Test.Route"), com::Variant(layer.Get())}),
                  S_OK);
        drawn = com::Ptr<IDispatch>(view);
    });
    ASSERT_TRUE(screen.ended);
    int32_t lineX = 0, lineY = 0;
    ASSERT_EQ(CallByName(drawn.Get(), u"GetViewPoint", DISPATCH_METHOD,
                   {com::Variant(lon), com::Variant(lat), com::Variant::ByRef(VT_I4, &lineX),
                    com::Variant::ByRef(VT_I4, &lineY)}),
              S_OK);
    drawn = nullptr;
    screen.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_route.png");
    int calls = 0, missing = 0, onCreator = 0;
    counts(&calls, &missing, &onCreator);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(missing, 0);     // every picture's device context was found
    EXPECT_EQ(onCreator, 0);   // drawn on the request thread, not the GUI thread
    // The line's colour is the palette's nearest to red: a run across the generated region.
    ASSERT_GT(lineY, 200);
    ASSERT_LT(lineY, 670);
    const gdi::ColorRef red = screen.image->Pixel(400, lineY);
    EXPECT_GT(red & 0xFF, 150u);
    EXPECT_LT((red >> 8) & 0xFF, 100u);
    int onLine = 0;
    for (int32_t x = 170; x < 800; ++x) onLine += screen.image->Pixel(x, lineY) == red;
    EXPECT_GT(onLine, (800 - 170) * 95 / 100);
    EXPECT_LT(Share(*screen.image, 170, lineY + 20, 800, lineY + 40, red), 0.05);
    EndMap(map, frame);
    layer = nullptr;
}

// Whether two colours differ by at most tolerance in every component (the canvas reduction
// loses up to 7 levels per component).
bool Near(gdi::ColorRef a, gdi::ColorRef b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

// Centres a view on a position at a ScaleID.
std::function<void(IDispatch*)> CentreOn(int32_t lon, int32_t lat, int32_t scale) {
    return [=](IDispatch* view) {
        CallByName(view, u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(scale)});
        CallByName(view, u"Longitude", DISPATCH_PROPERTYPUT, {com::Variant(lon)});
        CallByName(view, u"Latitude", DISPATCH_PROPERTYPUT, {com::Variant(lat)});
    };
}

// Logos on the screen wear the logo table's colours: the commonest colour index of the logo at
// the screen's centre, through palette entry index + 128, is the colour of its pixels there.
TEST_F(MapEndToEndTest, LogosOnTheScreenWearTheLogoTablesColours) {
    const vln::mapgen::SampleData data = vln::mapgen::GenerateSampleData();
    ASSERT_FALSE(data.logos.empty());
    const vln::mapgen::SampleLogo& logo = data.logos[0];
    const vln::mapgen::LogoSpec* spec = nullptr;
    for (const auto& g : data.logo_table.genres)
        for (const auto& l : g.logos)
            if (g.code == logo.large && l.code == logo.small) spec = &l;
    ASSERT_NE(spec, nullptr);
    std::map<uint8_t, int> uses;
    for (uint8_t px : spec->pixels) ++uses[px];
    uint8_t fill = 0;
    for (const auto& [index, n] : uses)
        if (index != 255 && n > uses[fill]) fill = index;
    const vln::mapgen::Rgb rgb = data.logo_table.palette[fill];
    const gdi::ColorRef want = gdi::Rgb(rgb.r, rgb.g, rgb.b);

    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    const Screen screen = DrawScreen(map.Get(), CentreOn(logo.longitude, logo.latitude, 2));
    ASSERT_TRUE(screen.ended);
    screen.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_logo.png");
    // The logo is 16 pixels square around the position (the screen's centre).
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    int wearing = 0;
    for (int32_t y = cy - 8; y < cy + 8; ++y)
        for (int32_t x = cx - 8; x < cx + 8; ++x) wearing += Near(screen.image->Pixel(x, y), want, 10);
    EXPECT_GT(wearing, 40);
    // The map object's own palette copy and the print palette know the colours too.
    EXPECT_EQ(map->ScreenPalette()[128 + fill], want);
    EndMap(map, frame);
}

// Symbols that the logo table's flags turn off leave the screen as soon as the table arrives,
// without a change of the display settings.
TEST_F(MapEndToEndTest, SymbolsTheLogoTableTurnsOffStayOffTheScreen) {
    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    // The default screen shows the region's stations with their symbols.
    const Screen with = DrawScreen(map.Get());
    with.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_symbols.png");
    ASSERT_TRUE(with.ended);
    const std::string folder = map->UsedFolder();
    EndMap(map, frame);

    // The server turns every symbol off: the last 32 bytes of the table are its flags.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const std::string table = env_.Path("sample-map") + "/logos/table.bin";
    std::vector<char> bytes;
    {
        std::ifstream in(table, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 32u);
    std::fill(bytes.end() - 32, bytes.end(), '\0');
    {
        std::ofstream out(table, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    map = MakeMap(frame, true);
    const Screen without = DrawScreen(map.Get());
    ASSERT_TRUE(without.ended);
    without.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_nosymbols.png");
    for (int c = 0; c < 256; ++c) EXPECT_EQ(map->Styles().symbolSwitch[static_cast<size_t>(c)], 0) << c;
    // The two screens differ where symbols were, and only there: a small share of the screen.
    int differ = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) differ += with.image->Pixel(x, y) != without.image->Pixel(x, y);
    EXPECT_GT(differ, 50);
    EXPECT_LT(differ, kWidth * kHeight / 10);
    EndMap(map, frame);
}

// A view larger than any desktop the lists were first sized for: once its screen has ended,
// every picture of it is on the screen (none grey), the centre included.
TEST_F(MapEndToEndTest, AViewLargerThanTheDesktopEndsWithoutGreyHoles) {
    const int32_t w = 3840, h = 2160;
    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    const Screen screen = DrawScreen(
        map.Get(), [](IDispatch* view) {
            CallByName(view, u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(int32_t{3})});
        },
        w, h);
    ASSERT_TRUE(screen.ended);
    screen.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_large.png");
    const gdi::ColorRef gray = kMissingPictureGray;
    // No picture is left out: tiles beyond the region are pictures too (of the missing-tile
    // colour), so grey marks only a picture the view never got.
    EXPECT_LT(Share(*screen.image, 0, 0, w, h, gray), 0.001);
    EXPECT_LT(Share(*screen.image, w / 2 - 160, h / 2 - 120, w / 2 + 160, h / 2 + 120, gray), 0.001);
    EXPECT_GE(map->Pictures()->PictureHighMark(), 130u);

    // Station names start right of their symbols: no pixel of a name's blue under or beside a
    // symbol's red square, and the name follows it on its right.
    const gdi::ColorRef symbolRed = gdi::Rgb(200, 40, 40);
    auto blue = [](gdi::ColorRef c) {
        return ((c >> 16) & 0xFF) > 150 && (c & 0xFF) < 130 && ((c >> 8) & 0xFF) < 130;
    };
    std::vector<std::array<int32_t, 4>> symbols;  // boxes of runs of the symbol's red
    std::vector<bool> seen(static_cast<size_t>(w) * h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (seen[static_cast<size_t>(y) * w + x] || screen.image->Pixel(x, y) != symbolRed) continue;
            std::array<int32_t, 4> box{x, y, x, y};
            std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
            seen[static_cast<size_t>(y) * w + x] = true;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px), std::max(box[3], py)};
                for (const auto& [nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const size_t at = static_cast<size_t>(ny) * w + nx;
                    if (seen[at] || screen.image->Pixel(nx, ny) != symbolRed) continue;
                    seen[at] = true;
                    stack.push_back({nx, ny});
                }
            }
            if (box[2] - box[0] >= 8 && box[3] - box[1] >= 8) symbols.push_back(box);
        }
    int labelled = 0;
    for (const auto& b : symbols) {
        int under = 0, right = 0;
        for (int32_t y = b[1]; y <= b[3]; ++y) {
            for (int32_t x = std::max(b[0] - 1, 0); x <= std::min(b[2] + 2, w - 1); ++x)
                under += blue(screen.image->Pixel(x, y));
            for (int32_t x = b[2] + 3; x <= std::min(b[2] + 60, w - 1); ++x)
                right += blue(screen.image->Pixel(x, y));
        }
        if (right > 10) {
            ++labelled;
            EXPECT_EQ(under, 0) << "a name under the symbol at " << b[0] << "," << b[1];
        }
    }
    EXPECT_GE(labelled, 3);
    EndMap(map, frame);
}

// The city scales show areas whole: the river at ScaleID 1 is crossed by no one-pixel line
// lighter than its water (roads there are areas of their own width, as in real units, not
// hairlines), across the unit borders inside it too.
TEST_F(MapEndToEndTest, AreasOfTheCityShowNoOnePixelSeams) {
    com::Ptr<testing::CRecordingDispatch> frame;
    com::Ptr<CMapObject> map = MakeMap(frame, true);
    const Screen screen = DrawScreen(map.Get(), [](IDispatch* view) {
        CallByName(view, u"Scale", DISPATCH_PROPERTYPUT, {com::Variant(int32_t{1})});
    });
    ASSERT_TRUE(screen.ended);
    screen.image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/map_e2e_city.png");
    const gdi::ColorRef water = map->ScreenPalette()[map->Styles().areaA[6].fill];
    auto sum = [](gdi::ColorRef c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
    int waterPixels = 0, seams = 0;
    for (int32_t y = 1; y + 1 < kHeight; ++y)
        for (int32_t x = 1; x + 1 < kWidth; ++x) {
            const gdi::ColorRef c = screen.image->Pixel(x, y);
            if (c == water) {
                ++waterPixels;
                continue;
            }
            const bool across = screen.image->Pixel(x - 1, y) == water && screen.image->Pixel(x + 1, y) == water;
            const bool along = screen.image->Pixel(x, y - 1) == water && screen.image->Pixel(x, y + 1) == water;
            seams += (across || along) && sum(c) > sum(water) + 15;
        }
    ASSERT_GT(waterPixels, kWidth * kHeight / 10) << "the river is not on this screen";
    EXPECT_EQ(seams, 0);
    EndMap(map, frame);
}

}  // namespace
}  // namespace vlnmap
