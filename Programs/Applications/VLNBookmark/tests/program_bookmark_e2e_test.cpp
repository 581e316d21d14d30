// The bookmark plug-in as a user meets it in the whole program: opened from its button in the
// menu, a bookmark added at the map centre through the bookmark dialog, its icon on the map;
// after the map has been dragged away, a click on the bookmark's name moves the map back to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "platform/fs/fs.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::SameIn;
using e2e::Shot;
using e2e::TopWindow;

// The plug-in's button picture and the default bookmark icon's colour.
constexpr uint32_t kBookmarkButton = Rgb(0xcf, 0x5f, 0x2f);
constexpr uint32_t kBookmarkIcon = Rgb(0xd0, 0x30, 0x30);

bool Near(uint32_t c, uint32_t colour, int within) {
    for (int s : {0, 8, 16}) {
        if (std::abs(static_cast<int>((c >> s) & 0xff) - static_cast<int>((colour >> s) & 0xff)) > within)
            return false;
    }
    return true;
}

// The centre of the pixels near colour in box, when there are at least min of them.
std::optional<std::pair<int, int>> Find(const Shot& shot, const Box& box, uint32_t colour, int min) {
    long sx = 0, sy = 0, n = 0;
    for (int y = box.y; y < box.Bottom(); ++y) {
        for (int x = box.x; x < box.Right(); ++x) {
            if (!Near(shot.At(x, y), colour, 20)) continue;
            sx += x;
            sy += y;
            ++n;
        }
    }
    if (n < min) return std::nullopt;
    return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

class ProgramBookmark : public e2e::ProgramFixture {
protected:
    void Click(int x, int y) {
        x_->MoveTo(x, y);
        e2e::Pause(250);
        x_->Press(1);
        e2e::Pause(120);
        x_->Release(1);
        e2e::Pause(250);
    }
    // Opens the plug-in from the function list: the list button pressed, the entry with the
    // bookmark picture chosen while it is held; the page is up once its trees are drawn.
    void OpenBookmark(const Box& main) {
        x_->MoveTo(main.x + 546, main.y + 66);
        e2e::Pause(300);
        x_->Press(1);
        std::optional<TopWindow> menu;
        const bool shown = PollUntil(
            [&] {
                for (const TopWindow& w : x_->Windows()) {
                    if (w.name == "VLNMain" && w.box.height > 150) menu = w;
                }
                return menu.has_value();
            },
            std::chrono::seconds(10));
        if (!shown) x_->Release(1);
        ASSERT_TRUE(shown) << "the function list did not open";
        e2e::Pause(600);
        const Shot list = x_->Grab();
        e2e::KeepShot(list, "bookmark-function-list");
        const auto entry = Find(list, {menu->box.x + 2, menu->box.y + 2, 48, menu->box.height - 4},
                                kBookmarkButton, 10);
        if (!entry) x_->Release(1);
        ASSERT_TRUE(entry) << "no bookmark entry in the function list";
        x_->MoveTo(menu->box.x + menu->box.width / 2, entry->second - 20);
        e2e::Pause(200);
        x_->MoveTo(menu->box.x + menu->box.width / 2, entry->second);
        e2e::Pause(300);
        x_->Release(1);
        e2e::Pause(3000);
    }
    // The function pane at the main window's left (the plug-in's page).
    Box Pane(const Box& main) const { return {main.x + 6, main.y + 104, 318, 470}; }
    // The map beside the open function pane.
    Box MapBesidePane(const Box& main) const {
        const Box map = MapWindow(main);
        return {map.x + 330, map.y, map.width - 330, map.height};
    }
};

TEST_F(ProgramBookmark, AddsABookmarkAtTheCentreAndMovesTheMapBackToIt) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box& w = main.box;
    SettledMap(MapWindow(w));
    Shot shot = x_->Grab();
    e2e::KeepShot(shot, "bookmark-1-start");
    OpenBookmark(w);
    if (HasFatalFailure()) return;
    shot = x_->Grab();
    e2e::KeepShot(shot, "bookmark-2-page");
    std::fprintf(stderr, "main window %d,%d %dx%d\n", w.x, w.y, w.width, w.height);

    // The top entry chosen, Add: the dialog proposes the centre's place name; Enter takes it.
    Click(w.x + 70, w.y + 172);
    Click(w.x + 203, w.y + 482);
    std::optional<TopWindow> dialog;
    ASSERT_TRUE(PollUntil([&] { return (dialog = x_->Find("ブックマークの編集")).has_value(); },
                          std::chrono::seconds(10)))
        << "the bookmark dialog did not open";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-3-dialog");
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("ブックマークの編集"); }, std::chrono::seconds(10)));
    e2e::Pause(1500);
    const Box map = MapBesidePane(w);
    const Shot added = SettledMap(map);
    e2e::KeepShot(added, "bookmark-4-added");
    // Its file in the user's tree, its icon at the map's centre.
    const std::string root = env_->data() + "/NVK Velora Common/RegistPoint";
    bool written = false;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(root, &entries, ec);
    for (const vfs::DirEntry& e : entries) {
        if (e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".dat") written = true;
    }
    EXPECT_TRUE(written) << "no bookmark file in " << root;
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    EXPECT_TRUE(Find(added, {cx - 24, cy - 24, 48, 48}, kBookmarkIcon, 20))
        << "no bookmark icon at the map's centre";

    // The map dragged away; the bookmark's name clicked: the map is back at it.
    x_->Drag(cx, cy, cx - 150, cy + 100);
    x_->MoveTo(map.x + 10, map.y + 10);
    const Shot away = SettledMap(map);
    e2e::KeepShot(away, "bookmark-5-away");
    ASSERT_FALSE(SameIn(away, added, map)) << "the drag did not move the map";
    Click(w.x + 100, w.y + 300);  // empty space: the selection goes
    Click(w.x + 80, w.y + 190);   // the bookmark's name
    e2e::Pause(1500);
    const Shot back = SettledMap(map);
    e2e::KeepShot(back, "bookmark-6-back");
    EXPECT_TRUE(Find(back, {cx - 24, cy - 24, 48, 48}, kBookmarkIcon, 20))
        << "the map did not move back to the bookmark";

    // Icons off; the page's choices stay in the settings the program leaves behind.
    Click(w.x + 20, w.y + 507);
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "bookmark-7-icons-off");
    Quit(w);
    if (HasFatalFailure()) return;
    std::ifstream in(SettingsFile(), std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconCheck"), "0") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "DispIconTitle"), "IconTitle") << settings;
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "QR"), "-1");
    EXPECT_EQ(e2e::SettingValue(settings, "Bookmark", "ListFrameSize"), "60%,40%");
}

}  // namespace
