// The GPS plug-in in the whole program: opened from the function list, the current-location
// tab started against a receiver on a pseudo-terminal (the profile's registry gives Port1 its
// path) fed with a drive along the sample region's roads; the map follows and shows the
// position mark. Unplugged, the page says so in a message box. The recorded log is in the GPS
// folder under its final name and in the log tab's tree; shown, its track is on the map; dragged
// onto a new folder, it moves there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "platform/fs/fs.h"
#include "tools/mapgen/SampleData.h"
#include "tools/nmeagen/NmeaGen.h"
#include "tools/nmeagen/PtyFeeder.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;

// The plug-in's button picture (vlnwindow_icongen Gps=cf2f9f).
constexpr uint32_t kGpsButton = Rgb(0xcf, 0x2f, 0x9f);

bool Near(uint32_t c, uint32_t colour, int within) {
    for (int s : {0, 8, 16}) {
        if (std::abs(static_cast<int>((c >> s) & 0xff) - static_cast<int>((colour >> s) & 0xff)) > within)
            return false;
    }
    return true;
}

// The pixels of box near colour, and their mean height.
size_t Count(const Shot& shot, const Box& box, uint32_t colour, int within, int* meanY = nullptr) {
    size_t n = 0;
    long sy = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x)
            if (Near(shot.At(x, y), colour, within)) {
                ++n;
                sy += y;
            }
    if (meanY && n) *meanY = static_cast<int>(sy / static_cast<long>(n));
    return n;
}

// The pixels of box in the position mark's colours (its red and its dark rim).
size_t MarkRed(const Shot& shot, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            if (c == Rgb(230, 30, 30) || c == Rgb(120, 0, 0)) ++n;
        }
    return n;
}

// The pixels of box in a route drawer's green (its inner pen, 0,180,0).
size_t TrackGreen(const Shot& shot, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (g > 150 && g > r + 90 && g > b + 90) ++n;
        }
    return n;
}

class GpsProgramE2E : public e2e::ProgramFixture {
protected:
    // Gives the profile's registry Port1 = the feeder's pseudo-terminal.
    void PortOnFeeder() {
        ASSERT_TRUE(feeder_.ok());
        std::ofstream(env_->config() + "/Norvik Veloranet/registry.ini", std::ios::app)
            << "\n[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\Gps]\nPort1=sz:" << feeder_.path()
            << "\n";
    }
    // Opens the plug-in from the function list: the entry with the GPS picture.
    void OpenGps(const Box& main) {
        const std::optional<TopWindow> menu = HoldFunctionList(main);
        ASSERT_TRUE(menu) << "the function list did not open";
        e2e::Pause(600);
        const Shot list = x_->Grab();
        e2e::KeepShot(list, "gps-function-list");
        int y = 0;
        const size_t n = Count(list, {menu->box.x + 2, menu->box.y + 2, 48, menu->box.height - 4},
                               kGpsButton, 20, &y);
        if (n < 10) x_->Release(1);
        ASSERT_GE(n, 10u) << "no GPS entry in the function list";
        ReleaseOnEntry(*menu, y);
    }
    // The function pane at the main window's left and the map beside it.
    Box Pane(const Box& main) const { return {main.x + 6, main.y + 104, 318, 470}; }
    Box MapBesidePane(const Box& main) const {
        const Box map = MapWindow(main);
        return {map.x + 330, map.y, map.width - 330, map.height};
    }
    void Click(int x, int y) {
        x_->MoveTo(x, y);
        e2e::Pause(250);
        x_->Press(1);
        e2e::Pause(120);
        x_->Release(1);
        e2e::Pause(250);
    }
    std::vector<std::string> Logs() const {
        std::vector<vfs::DirEntry> entries;
        std::error_code ec;
        vfs::ListFolder(env_->data() + "/Norvik Veloranet/GPS", &entries, ec);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }

    // A drive east from the map's default centre, one fix a second from 00:30 UTC on 12 April
    // 2026: $GPGGA, $GPRMC and $GPGSA with their checksums.
    static std::string Drive() {
        std::string log;
        for (int i = 0; i < 40; ++i) {
            double lat = 0, lon = 0;
            nmeagen::TokyoToNmea(vln::mapgen::kDefaultCentreLongitude + i * 256 * 2,
                                 vln::mapgen::kDefaultCentreLatitude + i * 256, &lat, &lon);
            char time[16], la[24], lo[24];
            std::snprintf(time, sizeof time, "0030%02d.00", i);
            std::snprintf(la, sizeof la, "%09.4f", lat);
            std::snprintf(lo, sizeof lo, "%010.4f", lon);
            log += nmeagen::Sentence("GPGGA," + std::string(time) + "," + la + ",N," + lo +
                                     ",E,1,08,0.9,12.0,M,39.0,M,,");
            log += nmeagen::Sentence("GPRMC," + std::string(time) + ",A," + la + ",N," + lo +
                                     ",E,21.3,54.7,120426,,,A");
            log += nmeagen::Sentence("GPGSA,A,3,04,09,12,17,22,,,,,,,,1.8,0.9,1.5");
        }
        return log;
    }

    nmeagen::PtyFeeder feeder_;
};

TEST_F(GpsProgramE2E, TheMapFollowsTheReceiverAndTheRecordedLogIsShown) {
    PortOnFeeder();
    if (HasFatalFailure()) return;
    // The web view probes the GL driver (as in the other pages' whole-program tests): no leak
    // check at the end.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    OpenGps(main.box);
    if (HasFatalFailure()) return;
    const Box pane = Pane(main.box);
    const Box map = MapBesidePane(main.box);
    ASSERT_TRUE(PollUntil(
        [&] { return e2e::Share(x_->Grab(), pane, e2e::kMapColours, std::size(e2e::kMapColours)) < 0.05; },
        std::chrono::seconds(20)))
        << "no GPS page in the function pane";
    e2e::Pause(1500);
    const Shot before = x_->Grab();
    e2e::KeepShot(before, "gps-page");

    // 現在地表示, then the receiver's drive at 4800 baud: the map moves with it and the mark
    // is drawn at its centre.
    Click(pane.x + 52, pane.y + 160);
    e2e::Pause(1500);  // the engine gives the receiver a second
    feeder_.Feed(Drive(), 4800);
    const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
    const Box centre{cx - 40, cy - 60, 80, 80};
    Shot followed;
    ASSERT_TRUE(PollUntil(
        [&] {
            followed = x_->Grab();
            return MarkRed(followed, centre) > 40 && Changed(before, followed, map) > 2000;
        },
        std::chrono::seconds(40)))
        << "no position mark at the map's centre";
    e2e::KeepShot(followed, "gps-following");
    EXPECT_LT(MarkRed(followed, {map.x, map.y, map.width, 40}), 10u) << "a mark far from the centre";

    // Unplugged: the page stops and says so.
    feeder_.Unplug();
    const bool told =
        PollUntil([&] { return x_->Find("GPS接続").has_value(); }, std::chrono::seconds(15));
    e2e::KeepShot(x_->Grab(), "gps-unplugged");
    ASSERT_TRUE(told) << "no message about the lost receiver\n" << ErrorOutput();
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("GPS接続").has_value(); }, std::chrono::seconds(10)));
    // The stopped engine's mark leaves the map.
    EXPECT_TRUE(PollUntil([&] { return MarkRed(x_->Grab(), map) < 10; }, std::chrono::seconds(10)))
        << "the position mark stayed on the map";

    // The log has its final name (start stem and stop time) and is listed in the log tab.
    std::vector<std::string> logs;
    ASSERT_TRUE(PollUntil([&] { return (logs = Logs()).size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(logs[0].size(), std::string("20260412_0930_1045.dat").size()) << logs[0];
    EXPECT_EQ(logs[0].find("_("), std::string::npos) << logs[0];
    Click(pane.x + 112, pane.y + 37);  // GPSログ
    // The second row of the list (the log below the top entry) holds text.
    const Box secondRow{pane.x + 30, pane.y + 78, 200, 14};
    Shot tree;
    const bool listed = PollUntil(
        [&] {
            tree = x_->Grab();
            return Count(tree, secondRow, Rgb(0, 0, 0), 60) > 20;
        },
        std::chrono::seconds(20));
    e2e::KeepShot(tree, "gps-log-tab");
    EXPECT_TRUE(listed) << "no log in the tree";
    e2e::Pause(500);  // the tree's last pictures
    tree = x_->Grab();

    // A click on it: the track comes onto the map. On a loaded machine the page may still be
    // busy with the tab's first listing and miss the click, as it would a user's: one more
    // click then, which picks the same log again.
    Shot track;
    const auto trackShown = [&](int seconds) {
        return PollUntil(
            [&] {
                track = x_->Grab();
                return TrackGreen(track, map) > TrackGreen(tree, map) + 100;
            },
            std::chrono::seconds(seconds));
    };
    Click(pane.x + 60, pane.y + 85);
    bool shown = trackShown(10);
    if (!shown) {
        Click(pane.x + 60, pane.y + 85);
        shown = trackShown(20);
    }
    ASSERT_TRUE(shown) << "no track on the map";
    e2e::KeepShot(track, "gps-track");

    // A folder made beside the log (the name dialog taken as it opens), then the log dragged
    // onto it: the file moves into the folder.
    Click(pane.x + 60, pane.y + 334);  // フォルダ作成
    ASSERT_TRUE(PollUntil([&] { return x_->Find("フォルダ名の編集").has_value(); }, std::chrono::seconds(10)))
        << "the folder dialog did not open";
    e2e::Pause(800);
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("フォルダ名の編集"); }, std::chrono::seconds(10)));
    e2e::Pause(1000);
    const std::string folder = env_->data() + "/Norvik Veloranet/GPS/新しいフォルダ";
    ASSERT_TRUE(vfs::IsDirectory(folder));
    // Rows: the top entry, the new folder, the log.
    x_->Drag(pane.x + 90, pane.y + 100, pane.x + 70, pane.y + 82);
    EXPECT_TRUE(PollUntil([&] { return vfs::Exists(folder + "/" + logs[0]); }, std::chrono::seconds(10)))
        << "the log was not moved into the folder";
    e2e::Pause(1000);
    e2e::KeepShot(x_->Grab(), "gps-moved");
    EXPECT_EQ(Logs(), std::vector<std::string>{"新しいフォルダ"});
    Quit(main.box);
}

}  // namespace
