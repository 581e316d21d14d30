// The System plug-in as a user meets it: opened from the menu's function list, a function
// moved down and applied (the menu's buttons follow and keep the order after a restart), the
// home position set to the map's centre and the start at home chosen; the next start opens the
// map at home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::SameIn;
using e2e::SettingValue;
using e2e::Shot;
using e2e::TopWindow;
using programtest::ReadFile;

// The plug-in buttons of the menu's function row: the first and the second.
Box FirstButton(const Box& main) { return {main.x + 413, main.y + 42, 58, 50}; }
Box SecondButton(const Box& main) { return {main.x + 475, main.y + 42, 58, 50}; }

// The plug-in icon colours (the picture of Search is blue, of User green, of System grey).
constexpr uint32_t kSearchIcon = Rgb(0x2f, 0x6f, 0xbf);
constexpr uint32_t kUserIcon = Rgb(0x3f, 0x9f, 0x4f);
constexpr uint32_t kSystemIcon = Rgb(0x7f, 0x7f, 0x7f);

// Pixels near colour (each channel within 24) in box.
size_t Near(const Shot& shot, const Box& box, uint32_t colour) {
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            bool near = true;
            for (int s : {0, 8, 16}) near = near && std::abs(channel(c, s) - channel(colour, s)) <= 24;
            if (near) ++n;
        }
    }
    return n;
}

// Which plug-in's picture a button shows: "Search", "User" or "?".
std::string ButtonOf(const Shot& shot, const Box& button) {
    const size_t search = Near(shot, button, kSearchIcon), user = Near(shot, button, kUserIcon);
    if (search > 10 && search > 3 * user) return "Search";
    if (user > 10 && user > 3 * search) return "User";
    return "?";
}

class ProgramSystem : public e2e::ProgramFixture {
protected:
    // A press, a pause and a release, as a user's click.
    void Click(int x, int y) {
        x_->MoveTo(x, y);
        e2e::Pause(250);
        x_->Press(1);
        e2e::Pause(120);
        x_->Release(1);
        e2e::Pause(250);
    }

    // Opens 設定 from the function list: the list button pressed, the entry "System" (the
    // last) chosen while it is held.
    void OpenSystem(const Box& main) {
        const std::optional<TopWindow> menu = HoldFunctionList(main);
        ASSERT_TRUE(menu) << "the function list did not open";
        e2e::Pause(600);
        // The entry with the System picture (grey) in the icon column at the menu's left.
        const Shot list = x_->Grab();
        const Box icons{menu->box.x + 2, menu->box.y + 2, 48, menu->box.height - 4};
        long sum = 0, n = 0;
        for (int y = icons.y; y < icons.Bottom(); ++y) {
            for (int x = icons.x; x < icons.Right(); ++x) {
                if (Near(list, {x, y, 1, 1}, kSystemIcon) == 0) continue;
                sum += y;
                ++n;
            }
        }
        e2e::KeepShot(list, "function-list");
        if (n < 10) x_->Release(1);
        ASSERT_GE(n, 10) << "no System entry in the function list";
        const int entry = static_cast<int>(sum / n);
        ReleaseOnEntry(*menu, entry);
        // The page's tab bar is up: its selected tab plate is white.
        const uint32_t white = Rgb(255, 255, 255);
        ASSERT_TRUE(PollUntil([&] { return Near(x_->Grab(), {main.x + 20, main.y + 112, 60, 16}, white) > 200; },
                              std::chrono::seconds(20)))
            << "the system page did not open";
        e2e::Pause(1500);
    }
    Box Pane(const Box& main) const { return {main.x + 6, main.y + 104, 318, 470}; }
};

TEST_F(ProgramSystem, OrderHomeAndStartSurviveARestart) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box& w = main.box;
    SettledMap(MapWindow(w));
    Shot shot = x_->Grab();
    e2e::KeepShot(shot, "1-start");
    ASSERT_EQ(ButtonOf(shot, FirstButton(w)), "Search");
    ASSERT_EQ(ButtonOf(shot, SecondButton(w)), "User");

    OpenSystem(w);
    if (HasFatalFailure()) return;
    e2e::KeepShot(x_->Grab(), "2-system");
    // 検索, the first row and selected, one down; applied.
    Click(w.x + 140, w.y + 397);
    Click(w.x + 222, w.y + 397);
    ASSERT_TRUE(PollUntil([&] { return ButtonOf(x_->Grab(), FirstButton(w)) == "User"; }, std::chrono::seconds(10)))
        << "the menu's buttons did not change order";
    shot = x_->Grab();
    e2e::KeepShot(shot, "3-applied");
    EXPECT_EQ(ButtonOf(shot, SecondButton(w)), "Search");

    // The home tab: the map's centre becomes the home, and the start at home is chosen.
    Click(w.x + 140, w.y + 120);
    e2e::Pause(1500);
    e2e::KeepShot(x_->Grab(), "4-home");
    Click(w.x + 118, w.y + 215);
    e2e::Pause(500);
    Click(w.x + 28, w.y + 296);
    e2e::Pause(500);
    e2e::KeepShot(x_->Grab(), "5-home-set");
    // Closed with its button: the map takes the whole width again, at home.
    Click(w.x + 309, w.y + 117);
    ASSERT_TRUE(PollUntil([&] { return Near(x_->Grab(), {w.x + 20, w.y + 112, 60, 16}, Rgb(255, 255, 255)) < 50; },
                          std::chrono::seconds(10)))
        << "the system page did not close";
    const Shot home = SettledMap(MapWindow(w));
    e2e::KeepShot(home, "6-closed");

    // Away from home, then a restart.
    const Box map = MapWindow(w);
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    x_->Drag(cx, cy, cx + 120, cy + 90);
    x_->MoveTo(map.x + 20, map.y + 20);
    const Shot away = SettledMap(map);
    ASSERT_FALSE(SameIn(away, home, map)) << "the drag did not move the map";
    Quit(w);
    if (HasFatalFailure()) return;
    const std::string settings = ReadFile(SettingsFile());
    EXPECT_EQ(SettingValue(settings, "HomePosition", "StartPosition"), "-1") << settings;

    Start();
    main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Shot again = SettledMap(MapWindow(main.box));
    e2e::KeepShot(again, "7-restart");
    EXPECT_TRUE(SameIn(again, home, MapWindow(main.box))) << "the map did not open at home";
    EXPECT_EQ(ButtonOf(again, FirstButton(main.box)), "User");
    EXPECT_EQ(ButtonOf(again, SecondButton(main.box)), "Search");
    Quit(main.box);
}

}  // namespace
