// The door-to-door route plug-in in the whole program against the stand-in services: start and
// goal from the map's centre, the stations from the radius searches (chosen in the selection
// dialog, which moves the map), the progress pages, the result with its stations, lines and
// fares, the rail line on the map, the drive-along, and a second search that asks nothing; then
// a road entry's crossing map, the route printed to the print module's PDF file destination, and
// the result saved through the name dialog and opened again through the management dialog with
// the same list and no new request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "platform/print/testing/pdf_probe.h"

namespace {

using e2e::Box;
using e2e::Changed;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;

using ComplexRouteProgramE2E = e2e::ProgramFixture;

constexpr char kRailPath[] = "/cgi-bin/expwww/wraprail.cgi";
constexpr char kRoutePath[] = "/cgi-bin/velora/calcroute.cgi";
constexpr char kCrossMapName[] = "RouteCrossMap";
constexpr char kSaveTitle[] = "路線ルート検索結果の保存";
constexpr char kCtrlTitle[] = "保存結果の管理";
constexpr char kPrintSetup[] = "路線ルート";
// Where the result page's and the point page's buttons are, from the plug-in pane's top-left.
struct At {
    int x, y;
};
constexpr At kPrint{27, 440}, kSave{100, 440}, kNewRoute{150, 410}, kSaved{160, 188};
// A station row's background in the result list.
constexpr int kStationRow[] = {0xee, 0xf8, 0xfc};

bool Near(uint32_t c, int r0, int g0, int b0, int d) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return std::abs(r - r0) <= d && std::abs(g - g0) <= d && std::abs(b - b0) <= d;
}

// The pixels of box whose colour match accepts.
template <typename F>
size_t Count(const Shot& shot, const Box& box, F match) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x)
            if (match(shot.At(x, y))) ++n;
    return n;
}

// The pixels of box in the rail line's blue (30, 192, 230).
size_t RailBlue(const Shot& shot, const Box& box) {
    return Count(shot, box, [](uint32_t c) { return Near(c, 30, 192, 230, 12); });
}

// The first row of the pane where a station row's background runs across the list.
std::optional<int> FirstStationRow(const Shot& shot, const Box& pane) {
    for (int y = pane.y; y < pane.Bottom(); ++y)
        if (Count(shot, {pane.x + 6, y, pane.width - 12, 1}, [](uint32_t c) {
                return Near(c, kStationRow[0], kStationRow[1], kStationRow[2], 3);
            }) > static_cast<size_t>(pane.width / 2))
            return y;
    return std::nullopt;
}

// The pixels that differ between the rows of a from ya and those of b from yb, height rows
// across the list (its scroll bar, which shows while the list moves, left out).
size_t ChangedShifted(const Shot& a, int ya, const Shot& b, int yb, const Box& pane, int height) {
    size_t n = 0;
    for (int dy = 0; dy < height; ++dy)
        for (int x = pane.x + 6; x < pane.Right() - 30; ++x)
            if (a.At(x, ya + dy) != b.At(x, yb + dy)) ++n;
    return n;
}

size_t Acts(const standin::testing::StandinProcess& s, const std::string& act) {
    size_t n = 0;
    for (const auto& r : s.RequestsFor(kRailPath))
        if (r.target.find("act=" + act + "&") != std::string::npos) ++n;
    return n;
}

TEST_F(ComplexRouteProgramE2E, DoorToDoorRouteFromThePages) {
    // The web view probes the GL driver, whose allocations no suppression can name once it is
    // unloaded: no leak check at the end.
    const std::string pdf = PrintToPdf("comproute.pdf");
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    // The function list's entry with the plug-in's picture (vlnwindow_icongen ComplexRoute=8f2f4f).
    ASSERT_TRUE(StartPluginFromList(main.box, Rgb(0x8f, 0x2f, 0x4f))) << "no door-to-door entry in the function list";

    const Box pane{main.box.x + 6, main.box.y + 30 + e2e::kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    ASSERT_TRUE(PollUntil(
        [&] { return e2e::Share(x_->Grab(), pane, e2e::kMapColours, std::size(e2e::kMapColours)) < 0.05; },
        std::chrono::seconds(20)))
        << "no door-to-door page in the plug-in pane";
    e2e::Pause(1500);
    e2e::KeepShot(x_->Grab(), "comproute-page");
    // The start: the map's centre; the goal: the centre some 10 km to the west.
    x_->Click(pane.x + 66, pane.y + 108);
    e2e::Pause(1500);
    const int cx = narrowMap.x + narrowMap.width / 2, cy = narrowMap.y + narrowMap.height / 2;
    x_->Drag(cx - 100, cy, cx + 100, cy);
    e2e::Pause(2000);
    x_->Click(pane.x + 66, pane.y + 108);
    e2e::Pause(1500);
    e2e::KeepShot(x_->Grab(), "comproute-points");
    x_->Click(pane.x + 26, pane.y + 188);  // 次へ
    e2e::Pause(1500);
    e2e::KeepShot(x_->Grab(), "comproute-stations");
    // Each station from the radius search around its point, chosen in the selection dialog:
    // selecting a row moves the map to the station, 設定 takes it.
    const struct {
        int y;
        const char* title;
    } ends[] = {{82, "出発地の最寄駅一覧"}, {132, "目的地の最寄駅一覧"}};
    for (const auto& end : ends) {
        const Shot before = x_->Grab();
        x_->Click(pane.x + 245, pane.y + end.y);
        std::optional<TopWindow> dialog;
        ASSERT_TRUE(PollUntil([&] { return (dialog = x_->Find(end.title)).has_value(); }, std::chrono::seconds(20)))
            << end.title;
        e2e::Pause(800);
        x_->Click(dialog->box.x + 40, dialog->box.y + 57);
        e2e::Pause(1500);
        const Shot selected = x_->Grab();
        e2e::KeepShot(selected, "comproute-selected");
        EXPECT_GT(Changed(before, selected, narrowMap), 2000u) << "the map did not move to the station";
        x_->Click(dialog->box.x + 85, dialog->box.y + 222);  // 設定
        ASSERT_TRUE(PollUntil([&] { return !x_->Find(end.title).has_value(); }, std::chrono::seconds(10)));
        e2e::Pause(800);
    }
    const Shot stations = x_->Grab();
    e2e::KeepShot(stations, "comproute-stations-fixed");
    EXPECT_EQ(Acts(*standin_, "locatelocate"), 2u);

    // The searches, the rail answer held back a moment: the rail progress page first.
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kRailPath + "&stall=2500"));
    x_->Click(pane.x + 27, pane.y + 162);  // 検索
    e2e::Pause(1000);
    const Shot progress = x_->Grab();
    e2e::KeepShot(progress, "comproute-progress");
    EXPECT_GT(Changed(stations, progress, pane), 500u) << "no progress page";
    Shot result;
    ASSERT_TRUE(PollUntil(
        [&] {
            result = x_->Grab();
            return RailBlue(result, narrowMap) > 100 && Changed(progress, result, pane) > 2000;
        },
        std::chrono::seconds(30)))
        << "no rail line on the map";
    ASSERT_TRUE(standin_->SetFault("clear=all"));
    e2e::Pause(1500);
    result = x_->Grab();
    e2e::KeepShot(result, "comproute-result");
    EXPECT_EQ(Acts(*standin_, "search"), 1u);
    EXPECT_EQ(standin_->RequestsFor(kRoutePath).size(), 2u);
    // The road legs' line beside the rail line.
    EXPECT_GT(e2e::RouteGreen(result, narrowMap), e2e::RouteGreen(stations, narrowMap) + 20);
    // The list: station rows on their own background, with the lines' names in blue.
    const Box listBox{pane.x + 6, pane.y + 130, pane.width - 12, 200};
    EXPECT_GT(Count(result, listBox, [](uint32_t c) { return Near(c, 0xee, 0xf8, 0xfc, 3); }), 3000u);
    EXPECT_GT(Count(result, listBox, [](uint32_t c) { return Near(c, 0x1e, 0x7f, 0xb0, 40); }), 50u);

    // Drive-along: the map follows the moving position.
    x_->Click(pane.x + 58, pane.y + 361);  // ▶
    e2e::Pause(2500);
    const Shot driving = x_->Grab();
    e2e::KeepShot(driving, "comproute-drive");
    EXPECT_GT(Changed(result, driving, narrowMap), 5000u) << "the map did not follow the drive-along";
    x_->Click(pane.x + 132, pane.y + 361);  // ■
    e2e::Pause(800);

    // Search again from the station page: the caches answer, nothing is asked.
    x_->Click(pane.x + 80, pane.y + 410);  // 再検索
    e2e::Pause(1500);
    const Shot again = x_->Grab();
    EXPECT_GT(Changed(driving, again, pane), 2000u) << "no station page";
    x_->Click(pane.x + 27, pane.y + 162);  // 検索
    ASSERT_TRUE(PollUntil([&] { return Changed(again, x_->Grab(), pane) > 2000; }, std::chrono::seconds(10)));
    e2e::Pause(1500);
    const Shot listed = x_->Grab();
    e2e::KeepShot(listed, "comproute-again");
    EXPECT_EQ(Acts(*standin_, "search"), 1u);
    EXPECT_EQ(Acts(*standin_, "locatelocate"), 2u);
    EXPECT_EQ(standin_->RequestsFor(kRoutePath).size(), 2u);
    const std::optional<int> stationRow = FirstStationRow(listed, pane);
    ASSERT_TRUE(stationRow) << "no station row in the list";

    // The list's first entry, the start on the first road leg, opens the crossing map: its own
    // map at the point with the route's band through it.
    x_->Click(pane.x + 100, pane.y + 140);
    Shot crossShot;
    const std::optional<TopWindow> cross =
        WaitForCrossMap(kCrossMapName, [](uint32_t c) { return Near(c, 0, 240, 240, 10); }, &crossShot);
    e2e::KeepShot(crossShot, "comproute-crossmap");
    ASSERT_TRUE(cross) << "no crossing map with its band over a map";
    x_->Click(cross->box.Right() - 11, cross->box.y + 7);
    EXPECT_TRUE(PollUntil([&] { return !x_->Find(kCrossMapName); }, std::chrono::seconds(10)))
        << "the close button left the crossing map open";

    // Printed through the page setup: the index page and the list pages, the index page's map
    // with the rail line.
    x_->Click(pane.x + kPrint.x, pane.y + kPrint.y);
    ASSERT_TRUE(PollUntil([&] { return x_->Find(kPrintSetup).has_value(); }, std::chrono::seconds(20)))
        << "no page setup";
    e2e::Pause(500);
    x_->Chord("Alt_L", "o");
    ASSERT_TRUE(PollUntil(
        [&] { return std::filesystem::exists(pdf) && !x_->Find(kPrintSetup) && !x_->Find("印刷中..."); },
        std::chrono::seconds(90)))
        << "no document";
    e2e::Pause(500);
    if (const char* shots = std::getenv("VLN_E2E_SHOTS"))
        std::filesystem::copy_file(pdf, std::string(shots) + "/comproute.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    EXPECT_GE(print_test::PdfInfo(pdf).pages, 2);
    const size_t rail = print_test::PdfPixels(pdf, 1, 50, [](int r, int g, int b) {
        return Near(e2e::Rgb(r, g, b), 30, 192, 230, 16);
    });
    EXPECT_GT(rail, 20u) << "no rail line on the index page's map";

    // Saved through the name dialog under the name it proposes: one door-to-door file in the
    // user's route folder.
    x_->Click(pane.x + kSave.x, pane.y + kSave.y);
    ASSERT_TRUE(PollUntil([&] { return x_->Find(kSaveTitle).has_value(); }, std::chrono::seconds(15)))
        << "no name dialog";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "comproute-save");
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find(kSaveTitle); }, std::chrono::seconds(10)));
    const std::vector<std::filesystem::path> files = WaitForOneRouteFile(".vlc");
    ASSERT_TRUE(files.size() == 1 && files[0].extension() == ".vlc") << files.size() << " files in the route folder";
    const std::string stem = files[0].stem().string();
    EXPECT_TRUE(e2e::DatedRouteStem(stem)) << stem;

    // A new route, then the saved one opened through the management dialog: the same list,
    // nothing asked of the services.
    x_->Click(pane.x + kNewRoute.x, pane.y + kNewRoute.y);
    e2e::Pause(1500);
    e2e::KeepShot(x_->Grab(), "comproute-new");
    x_->Click(pane.x + kSaved.x, pane.y + kSaved.y);
    std::optional<TopWindow> manage;
    ASSERT_TRUE(PollUntil([&] { return (manage = x_->Find(kCtrlTitle)).has_value(); }, std::chrono::seconds(15)))
        << "no management dialog";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "comproute-manage");
    x_->Click(manage->box.x + 40, manage->box.y + 61);  // the list's first row, opened by a double click
    x_->Click(manage->box.x + 40, manage->box.y + 61);
    ASSERT_TRUE(PollUntil([&] { return !x_->Find(kCtrlTitle); }, std::chrono::seconds(10)));
    Shot reopened;
    std::optional<int> reopenedRow;
    ASSERT_TRUE(PollUntil(
        [&] {
            reopened = x_->Grab();
            reopenedRow = FirstStationRow(reopened, pane);
            return reopenedRow && RailBlue(reopened, narrowMap) > 100;
        },
        std::chrono::seconds(20)))
        << "the saved route did not open";
    e2e::Pause(1000);
    reopened = x_->Grab();
    e2e::KeepShot(reopened, "comproute-reopened");
    reopenedRow = FirstStationRow(reopened, pane);
    ASSERT_TRUE(reopenedRow);
    const int rows = std::min(150, std::min(pane.Bottom() - *stationRow, pane.Bottom() - *reopenedRow));
    EXPECT_LT(ChangedShifted(listed, *stationRow, reopened, *reopenedRow, pane, rows), 200u)
        << "the saved route lists otherwise";
    EXPECT_EQ(Acts(*standin_, "search"), 1u);
    EXPECT_EQ(standin_->RequestsFor(kRoutePath).size(), 2u);
    Quit(main.box);
}

}  // namespace
