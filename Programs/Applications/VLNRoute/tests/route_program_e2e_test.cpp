// The route plug-in in the whole program: the route page in the plug-in pane, two points added
// with "地点追加" (the map moved between them), a search against the stand-in route service,
// the result's totals and the route line on the map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"

namespace {

using e2e::Box;
using e2e::Changed;
using e2e::MapWindow;
using e2e::MenuPane;
using e2e::PollUntil;
using e2e::RouteGreen;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;

using RouteProgramE2E = e2e::ProgramFixture;

constexpr char kRoutePath[] = "/cgi-bin/velora/calcroute.cgi";

TEST_F(RouteProgramE2E, SearchFromTheRoutePageDrawsTheRoute) {
    // The web view probes the GL driver, whose allocations no suppression can name once it is
    // unloaded (as in the search page's whole-program test): no leak check at the end.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    // The function list's entry with the route picture (vlnwindow_icongen Route=2f9f6f).
    ASSERT_TRUE(OpenFromFunctionList(main.box, Rgb(0x2f, 0x9f, 0x6f))) << "no route entry in the function list";

    // The route page opens in the plug-in pane beside the narrowed map.
    const Box pane{main.box.x + 6, main.box.y + 30 + e2e::kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    ASSERT_TRUE(PollUntil(
        [&] { return e2e::Share(x_->Grab(), pane, e2e::kMapColours, std::size(e2e::kMapColours)) < 0.05; },
        std::chrono::seconds(20)))
        << "no route page in the plug-in pane";
    e2e::Pause(1500);  // its scripts have run
    e2e::KeepShot(x_->Grab(), "route-page");
    x_->Click(pane.x + 38, pane.y + 156);  // 地点追加: the map's centre
    e2e::Pause(1500);
    const int cx = narrowMap.x + narrowMap.width / 2, cy = narrowMap.y + narrowMap.height / 2;
    x_->Drag(cx + 60, cy + 40, cx - 60, cy - 40);
    e2e::Pause(2000);
    const Shot moved = x_->Grab();
    x_->Click(pane.x + 38, pane.y + 156);
    e2e::Pause(1500);
    const Shot points = x_->Grab();
    e2e::KeepShot(points, "route-points");
    // The second point: a new entry in the pane's list, the goal's mark on the map.
    EXPECT_GT(Changed(moved, points, narrowMap), 200u) << "no goal mark on the map";
    EXPECT_GT(Changed(moved, points, pane), 200u) << "no second entry in the list";
    x_->Click(pane.x + 26, pane.y + 216);  // 検索

    // The search reaches the route service once; the result page replaces the point page and
    // the route's line and guidance marks come onto the map.
    Shot result;
    ASSERT_TRUE(PollUntil(
        [&] {
            result = x_->Grab();
            return !standin_->RequestsFor(kRoutePath).empty() &&
                   RouteGreen(result, narrowMap) > RouteGreen(points, narrowMap) + 150 &&
                   Changed(points, result, pane) > 500;
        },
        std::chrono::seconds(30)))
        << "no route on the map";
    e2e::KeepShot(result, "route-result");
    const auto requests = standin_->RequestsFor(kRoutePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].target.find("START="), std::string::npos);
    EXPECT_NE(requests[0].target.find("&GOAL="), std::string::npos);
    EXPECT_EQ(requests[0].target.find("PASS="), std::string::npos);
    Quit(main.box);
}

}  // namespace
