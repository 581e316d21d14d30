// The whole program as a user meets it: VLNMain /VLNStart from the staged tree on a private X
// server, with the stand-in services for the map, login (HTTPS with a certificate authority
// made for the test), search and news. The test logs in through the dialog, works the map with
// the pointer and checks the screen and the settings the program leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "tools/mapgen/SampleData.h"

namespace {

using e2e::Box;
using e2e::kLandColours;
using e2e::kMapColours;
using e2e::kMenuHeight;
using e2e::kMainWindowName;
using e2e::MapWindow;
using e2e::MenuPane;
using e2e::Numbers;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::SameIn;
using e2e::SettingValue;
using e2e::Share;
using e2e::Shot;
using e2e::StatusPane;
using e2e::TopWindow;
using programtest::ReadFile;

using ProgramE2E = e2e::ProgramFixture;

// The map pixels of box, compared with another picture displaced by (dx, dy): the share of the
// box's feature pixels (all but the land) that the other picture has at the displaced
// place. Land alone would match almost anywhere.
struct PatchMatch {
    size_t features = 0;
    double share = 0.0;
};
PatchMatch Match(const Shot& before, const Shot& after, const Box& box, int dx, int dy) {
    PatchMatch m;
    size_t same = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = before.At(x, y);
            if (std::find(std::begin(kLandColours), std::end(kLandColours), c) != std::end(kLandColours)) continue;
            ++m.features;
            if (after.At(x + dx, y + dy) == c) ++same;
        }
    }
    m.share = m.features ? static_cast<double>(same) / m.features : 0.0;
    return m;
}

TEST_F(ProgramE2E, LogsInAndShowsTheMapBetweenItsPanes) {
    Start();
    const TopWindow main = WaitForMainWindow();
    ASSERT_GT(main.box.width, 0);
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box map = MapWindow(main.box);
    const Shot shot = SettledMap(map);
    ASSERT_FALSE(shot.pixels.empty());

    // The panes are drawn pages: not black, not the map's colours, not one flat colour.
    const uint32_t black = Rgb(0, 0, 0);
    for (const Box& pane : {MenuPane(main.box), StatusPane(main.box)}) {
        SCOPED_TRACE(testing::Message() << "pane at " << pane.x << "," << pane.y);
        EXPECT_LT(Share(shot, pane, &black, 1), 0.2);
        EXPECT_LT(Share(shot, pane, kMapColours, std::size(kMapColours)), 0.05);
        const uint32_t first = shot.At(pane.x, pane.y);
        EXPECT_LT(Share(shot, pane, &first, 1), 0.98);
    }
    Quit(main.box);
}

TEST_F(ProgramE2E, DragMovesTheMapAndTheWheelChangesTheStoredScale) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box map = MapWindow(main.box);
    const Shot before = SettledMap(map);

    constexpr int dx = 80, dy = 50;
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    x_->Drag(cx, cy, cx + dx, cy + dy);
    x_->MoveTo(map.x + 20, map.y + 20);
    const Shot after = SettledMap(map);

    // The patch with the most features among a few in the upper left, away from the centre
    // mark and the scale bar, whose displaced place is still inside the map window.
    PatchMatch shifted, still;
    size_t best = 0;
    for (int py = map.y + 10; py <= map.y + 110; py += 50) {
        for (int px = map.x + 10; px <= map.x + 210; px += 100) {
            const Box patch{px, py, 140, 90};
            const PatchMatch m = Match(before, after, patch, dx, dy);
            if (m.features > best) {
                best = m.features;
                shifted = m;
                still = Match(before, after, patch, 0, 0);
            }
        }
    }
    ASSERT_GT(shifted.features, 300u) << "no patch with enough map features";
    EXPECT_GT(shifted.share, 0.9) << "the picture did not follow the drag";
    EXPECT_LT(still.share, shifted.share - 0.3) << "the picture did not move";
    Quit(main.box);
    if (HasFatalFailure()) return;
    const std::vector<long> dragged = Numbers(SettingValue(ReadFile(SettingsFile()), "Map", "MapWindowPosition"));
    ASSERT_EQ(dragged.size(), 3u) << ReadFile(SettingsFile());

    // Next run: the map opens where it was left; the wheel over the map changes the scale.
    Start();
    main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Shot opened = SettledMap(map);
    x_->Click(cx, cy);  // the map takes the focus
    x_->MoveTo(cx, cy);
    e2e::Pause(300);
    x_->Press(4);
    x_->Release(4);
    ASSERT_TRUE(PollUntil([&] { return !SameIn(x_->Grab(), opened, map); }, std::chrono::seconds(20)))
        << "the wheel did not change the picture";
    const Shot zoomed = SettledMap(map);
    EXPECT_FALSE(SameIn(zoomed, opened, map));
    Quit(main.box);
    if (HasFatalFailure()) return;
    const std::vector<long> wheeled = Numbers(SettingValue(ReadFile(SettingsFile()), "Map", "MapWindowPosition"));
    ASSERT_EQ(wheeled.size(), 3u) << ReadFile(SettingsFile());
    EXPECT_GT(wheeled[2], dragged[2]) << "the wheel away from the user shows a wider area";
}

TEST_F(ProgramE2E, WindowPlaceSurvivesARestart) {
    Start();
    const TopWindow first = WaitForMainWindow();
    LogIn(first.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(first.box));

    // Dragged by its caption (between the menu pane and the caption buttons).
    constexpr int dx = 70, dy = 60;
    const int gx = first.box.x + first.box.width / 2, gy = first.box.y + 12;
    x_->Drag(gx, gy, gx + dx, gy + dy);
    std::optional<TopWindow> moved;
    ASSERT_TRUE(PollUntil(
        [&] {
            moved = x_->Find(kMainWindowName);
            return moved && moved->box.x == first.box.x + dx && moved->box.y == first.box.y + dy;
        },
        std::chrono::seconds(10)))
        << "the caption drag did not move the window";
    Quit(moved->box);
    if (HasFatalFailure()) return;

    const std::string doc = ReadFile(SettingsFile());
    const std::vector<long> stored = Numbers(SettingValue(doc, "window", "MainWindow"));
    ASSERT_EQ(stored.size(), 4u) << doc;
    // Top, left, bottom, right.
    EXPECT_EQ(stored, (std::vector<long>{moved->box.y, moved->box.x, moved->box.Bottom(), moved->box.Right()}));

    Start();
    const TopWindow again = WaitForMainWindow();
    EXPECT_EQ(again.box.x, moved->box.x);
    EXPECT_EQ(again.box.y, moved->box.y);
    EXPECT_EQ(again.box.width, moved->box.width);
    EXPECT_EQ(again.box.height, moved->box.height);
    LogIn(again.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(again.box));
    Quit(again.box);
}

// The telephone number of the first shop of the sample region, digits only.
std::string FirstShopNumber() {
    const vln::mapgen::SampleData sample = vln::mapgen::GenerateSampleData();
    if (sample.logos.empty()) return {};
    for (const auto& field : sample.logos.front().details.fields) {
        if (field.type != vln::mapgen::kDetailTel) continue;
        std::string digits;
        for (char c : field.text) {
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        return digits;
    }
    return {};
}

// Pixels of the result icon of the search layer (its plate over the land), as the layer draws
// it while another layer is the active one, and in its own colour once the search layer is
// active (after a jump to a result it is).
constexpr uint32_t kResultIcon = Rgb(0xc3, 0xa9, 0xaf);
constexpr uint32_t kResultIconActive = Rgb(0xd0, 0x40, 0x60);

size_t Count(const Shot& shot, const Box& box, uint32_t colour) {
    size_t n = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.Bottom(), shot.height); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.Right(), shot.width); ++x) {
            if (shot.At(x, y) == colour) ++n;
        }
    }
    return n;
}

// True when box shows the result icon in either of its looks.
bool IconAt(const Shot& shot, const Box& box) {
    return Count(shot, box, kResultIcon) + Count(shot, box, kResultIconActive) > 20;
}

TEST_F(ProgramE2E, TelephoneSearchListsTheShopAndCentresTheMapOnIt) {
    const std::string number = FirstShopNumber();
    ASSERT_GE(number.size(), 10u) << "the sample shop has no telephone number";
    // The search page makes the web view probe the GL driver, which is loaded and unloaded
    // again; the driver's own allocations then count as leaks of a module that no suppression
    // can name any more (with no library unloaded, the run ends without a leak). The leak
    // check of the program's end is left to the other tests.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    const Shot before = x_->Grab();
    ASSERT_EQ(Count(before, MapWindow(main.box), kResultIcon), 0u) << "result icons before any search";

    // The simple search of the menu pane: its kind list (the fifth entry is the telephone
    // number), the text box beside it, Return.
    const Box menu = MenuPane(main.box);
    x_->Click(menu.x + 227, menu.y + 23);
    std::optional<TopWindow> list;
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const TopWindow& w : x_->Windows()) {
                if (w.name == "VLNMain" && w.box.height > 100 && w.box.width < 200) list = w;
            }
            return list.has_value();
        },
        std::chrono::seconds(10)))
        << "the kind list did not open";
    e2e::Pause(300);
    const int row = list->box.height / 6;
    x_->Click(list->box.x + list->box.width / 2, list->box.y + row * 4 + row / 2);
    e2e::Pause(300);
    x_->Click(menu.x + 315, menu.y + 23);
    x_->Type(number);
    x_->Key("Return");

    // The search page opens in the plug-in pane beside the map, and the result's icon appears.
    const Box pane{main.box.x + 6, main.box.y + 30 + kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    Shot found;
    ASSERT_TRUE(PollUntil(
        [&] {
            found = x_->Grab();
            return IconAt(found, narrowMap) &&
                   Share(found, pane, kMapColours, std::size(kMapColours)) < 0.05;
        },
        std::chrono::seconds(30)))
        << "no search page with a result icon on the map";

    // The list's first entry is the shop's name, a link on the third row of the results.
    // Clicking it centres the map on the shop: its icon comes to the map's centre.
    const int centreX = narrowMap.x + narrowMap.width / 2, centreY = narrowMap.y + narrowMap.height / 2;
    const Box atCentre{centreX - 20, centreY - 20, 40, 40};
    const bool centredAlready = IconAt(found, atCentre);
    x_->Click(pane.x + 60, pane.y + 124);
    ASSERT_TRUE(PollUntil([&] { return IconAt(x_->Grab(), atCentre); }, std::chrono::seconds(20)))
        << "the map was not centred on the result";
    EXPECT_FALSE(centredAlready) << "the result lay at the centre before the click: nothing shown";
    Quit(main.box);
}

}  // namespace
