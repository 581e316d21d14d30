// The map window over the real map module: VLNMap.so from the staged tree, created by its
// ProgID, loads generated map data from the stand-in map service and draws it into a map
// window shown in a GTK window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <optional>

#include "Programs/Applications/VLNWindow/mapwnd/MapWindow.h"
#include "Programs/Applications/VLNWindow/mapwnd/tests/mapwnd_fakes.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/util/Resources.h"
#include "core/ScaleTable.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "tools/mapgen/SampleData.h"
#include "tools/standin/harness/standin_process.h"

namespace {

constexpr char16_t kMapSettingsKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Map";
constexpr gdi::ColorRef kMissingPicture = gdi::Rgb(128, 128, 128);
constexpr int32_t kWidth = 480, kHeight = 360;

// The sample region's centre that scripts/demo generates (its start_longitude and
// start_latitude), or nullopt when the script gives none.
std::optional<std::pair<int32_t, int32_t>> DemoCentre() {
    std::ifstream in(std::string(VLN_SOURCE_DIR) + "/scripts/demo");
    std::optional<int32_t> lon, lat;
    for (std::string line; std::getline(in, line);) {
        auto value = [&](const char* name) -> std::optional<int32_t> {
            const std::string prefix = std::string(name) + "=";
            if (line.rfind(prefix, 0) != 0) return std::nullopt;
            return static_cast<int32_t>(std::stol(line.substr(prefix.size())));
        };
        if (auto v = value("start_longitude")) lon = v;
        if (auto v = value("start_latitude")) lat = v;
    }
    if (!lon || !lat) return std::nullopt;
    return std::make_pair(*lon, *lat);
}

// The map window over the real map and the stand-in serving a region generated with options;
// startScale 0: the window takes its built-in start (no start position of the window object,
// none stored).
void DrawTheMapWindow(const vln::mapgen::SampleOptions& options, int32_t startScale,
                      const std::string& png, bool keepsScale) {
    vln::testing::ScratchUserEnv env("mapwnd-e2e");
    ASSERT_TRUE(env.ok());
    setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
    vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
    vlnwindow::SetResourceFolder(std::string(VLN_STAGE_DIR) + "/Skins/Window");
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));

    const std::string data = env.Path("sample-map");
    std::string error;
    ASSERT_TRUE(vln::mapgen::WriteSampleData(vln::mapgen::GenerateSampleData(options), data, &error)) << error;
    std::optional<standin::testing::StandinProcess> standin;
    standin.emplace(std::vector<std::string>{}, std::vector<std::string>{"map.data=" + data});
    ASSERT_TRUE(standin->ok()) << standin->error();
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kMapSettingsKey, &key), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"Host", u"127.0.0.1:" + text::Utf8ToUtf16(std::to_string(standin->port()))),
              reg::Status::kOk);

    // The map object as the frame makes it.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.MapObject.5", &clsid), S_OK);
    com::DispPtr map;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(map.Out())),
              S_OK);
    mapwnd_test::FakeFrame ff;
    mapwnd_test::InstallFrame(&ff, nullptr);
    ff.frame->props[u"Map"] = com::Variant(map.Get());
    {
        com::Variant f(static_cast<IDispatch*>(ff.frame.Get()));
        ASSERT_EQ(map.Invoke1(u"ConnectFrame", &f), S_OK);
        uint32_t cookie = 0;
        com::Variant c = com::Variant::ByRef(VT_UI4, &cookie);
        ASSERT_EQ(map.Invoke2(u"Advise", &f, &c), S_OK);
        map.Invoke0(u"OnChangedOnLine");
        ASSERT_EQ(map.Invoke0(u"Start"), S_OK);
    }

    mapwnd_test::FakeWindowObject fw;
    mapwnd_test::InstallWindowObject(&fw);
    if (startScale != 0) {
        fw.object->props[u"StartLon"] = com::Variant(vlnwindow::kDefaultLongitude);
        fw.object->props[u"StartLat"] = com::Variant(vlnwindow::kDefaultLatitude);
        fw.object->props[u"StartScale"] = com::Variant(startScale);
    }
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(top), fixed);
    gtk_window_set_default_size(GTK_WINDOW(top), kWidth, kHeight);
    auto holder = std::make_unique<vlnwindow::CMapWindowHolder>();
    holder->SetWindowObject(fw.object.Get());
    ASSERT_TRUE(holder->ConnectFrame(ff.frame.Get()));
    ASSERT_TRUE(holder->Create(fixed, vlnwindow::Rect{0, 0, kWidth, kHeight}));
    vlnwindow::CMapWindow* win = holder->window();
    ff.onPosition = [win](int32_t lon, int32_t lat) { win->SetPosition(lon, lat); };
    ff.onScale = [win](const std::u16string& id, int32_t scale) {
        if (id == u"MapWindow") win->SetRealScale(scale);
    };
    gtk_widget_show_all(top);

    // The view tells the frame when its screen has been loaded (StopProcess after OnEndScreen).
    const int seconds = std::getenv("VLN_E2E_QUICK") ? 20 : 120;
    for (int i = 0; i < seconds * 100 && ff.frame->CallsOf("StopProcess").empty(); ++i) {
        loop::Pump();
        g_usleep(10000);
    }
    ASSERT_FALSE(ff.frame->CallsOf("StartProcess").empty());
    ASSERT_FALSE(ff.frame->CallsOf("StopProcess").empty());
    vlnwindow_test::PumpBriefly();
    win->RepaintNow();
    vlnwindow_test::PumpBriefly();

    const gdi::ImageDC* image = win->Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Width(), kWidth);
    ASSERT_EQ(image->Height(), kHeight);
    image->SavePng(std::string(VLN_TEST_BINARY_DIR) + "/" + png);
    // The window still shows the scale it started at (no coarser one was suggested).
    if (keepsScale)
        EXPECT_EQ(win->RealScale(), startScale != 0 ? startScale : vlnwindow::kDefaultRealScale);
    // The border.
    EXPECT_EQ(image->Pixel(0, 0), vlnwindow::kBorderOuter);
    EXPECT_EQ(image->Pixel(0, kHeight / 2), vlnwindow::kBorderOuter);
    EXPECT_EQ(image->Pixel(1, 1), vlnwindow::kBorderInner);
    EXPECT_EQ(image->Pixel(kWidth - 1, kHeight / 2), vlnwindow::kBorderLight);
    EXPECT_EQ(image->Pixel(kWidth / 2, kHeight - 1), vlnwindow::kBorderLight);
    // Inside it, map pictures: hardly any missing-picture grey, and more than one colour.
    int grey = 0, total = 0;
    std::map<gdi::ColorRef, int> colours;
    for (int32_t y = 2; y < kHeight - 2; ++y)
        for (int32_t x = 2; x < kWidth - 2; ++x, ++total) {
            const gdi::ColorRef c = image->Pixel(x, y);
            grey += c == kMissingPicture;
            ++colours[c];
        }
    EXPECT_LT(grey, total / 20) << grey << " of " << total << " pixels grey";
    EXPECT_GE(colours.size(), 3u);

    holder.reset();
    gtk_widget_destroy(top);
    map.Invoke0(u"OnQuitApplication");
    map.Invoke0(u"DisconnectFrame");
    map = nullptr;
    ff.frame->props.clear();
    CoUninitialize();
    ui::SetBackend(nullptr);
    vfs::SetInstallFolderOverride("");
    vlnwindow::SetResourceFolder("");
}

// The default region (around the map view's default centre) seen from the built-in centre.
TEST(MapWindowEndToEnd, TheRealMapDrawsItsPicturesInsideTheBorder) {
    const std::string failure = vlnwindow_test::StartGui();
    if (!failure.empty()) GTEST_SKIP() << failure;
    DrawTheMapWindow({}, core::ScaleIndexToRealScale(6), "mapwnd_e2e.png", false);
}

// The demo's region: a new profile's first map, at the built-in start and scale, lies in it.
TEST(MapWindowEndToEnd, TheDemosFirstMapLiesInItsRegion) {
    const std::string failure = vlnwindow_test::StartGui();
    if (!failure.empty()) GTEST_SKIP() << failure;
    const auto centre = DemoCentre();
    ASSERT_TRUE(centre) << "scripts/demo names no start_longitude and start_latitude";
    EXPECT_EQ(centre->first, vlnwindow::kDefaultLongitude);
    EXPECT_EQ(centre->second, vlnwindow::kDefaultLatitude);
    vln::mapgen::SampleOptions options;
    options.centre_longitude = centre->first;
    options.centre_latitude = centre->second;
    DrawTheMapWindow(options, 0, "mapwnd_e2e_demo.png", true);
}

}  // namespace
