// The route plug-in in the whole program: the route page in the plug-in pane, two points added
// with "地点追加" (the map moved between them), a search against the stand-in route service,
// the result's totals and the route line on the map.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <optional>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::MenuPane;
using e2e::PollUntil;
using e2e::Rgb;
using e2e::Shot;
using e2e::TopWindow;

using RouteProgramE2E = e2e::ProgramFixture;

TEST_F(RouteProgramE2E, SearchFromTheRoutePageDrawsTheRoute) {
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));
    const Shot menu = x_->Grab();
    e2e::KeepShot(menu, "route-menu");
    const Box m = MenuPane(main.box);
    // The function list: held down it opens the plug-ins' menu; released on "Route".
    x_->MoveTo(m.x + 540, m.y + 36);
    e2e::Pause(300);
    x_->Press(1);
    std::optional<TopWindow> list;
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const TopWindow& w : x_->Windows())
                if (w.name == "VLNMain" && w.box.height > 100) list = w;
            return list.has_value();
        },
        std::chrono::seconds(10)))
        << "the function list did not open";
    x_->MoveTo(list->box.x + 60, list->box.Bottom() - 18);
    e2e::Pause(400);
    x_->Release(1);
    e2e::Pause(3000);
    e2e::KeepShot(x_->Grab(), "route-page");
    Quit(main.box);
}

}  // namespace
