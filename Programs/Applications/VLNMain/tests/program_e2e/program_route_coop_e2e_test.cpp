// A route handed to the running program through the cooperation interface (the staged vlncoop
// add-route, as another application of the user runs it): the route page opens in the plug-in
// pane, stores the file in the user's route folder under the name handed over, and shows the
// route's result with its line on the map, without asking the route service. A name the rule
// refuses is told to the user and writes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "platform/fs/fs.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using e2e::Box;
using e2e::Changed;
using e2e::MapWindow;
using e2e::PollUntil;
using e2e::RouteGreen;
using e2e::Shot;
using e2e::TopWindow;

constexpr char kRoutePath[] = "/cgi-bin/velora/calcroute.cgi";

// The share of box in the page's light background.
double LightShare(const Shot& shot, const Box& box) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++n;
        }
    return static_cast<double>(n) / (static_cast<double>(box.width) * box.height);
}

// The centre of the goal mark's red in box, when there is one.
std::optional<std::pair<int, int>> RedMark(const Shot& shot, const Box& box) {
    long sx = 0, sy = 0, n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x) {
            const uint32_t c = shot.At(x, y);
            if (((c >> 16) & 0xFF) > 180 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 20) return std::nullopt;
    return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// The number of a "name=value" line of vlncoop's output, or -1.
long Value(const std::string& out, const std::string& name) {
    const std::string key = "\n" + name + "=";
    const size_t at = ("\n" + out).find(key);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size() - 1);
}

// The entries of a folder, by name.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    vfs::ListFolder(folder, &entries, ec);
    for (const vfs::DirEntry& e : entries) names.push_back(e.name);
    return names;
}

class ProgramRouteCoop : public e2e::ProgramFixture {
protected:
    // Runs the staged vlncoop with the arguments, as another program of the user does, and
    // waits for it: its exit status, its output in out.
    int Coop(const std::vector<std::string>& args, std::string* out = nullptr) {
        const std::string n = std::to_string(++coopRuns_);
        const std::string outFile = env_->Path("coop-" + n + ".out");
        const std::string errFile = env_->Path("coop-" + n + ".err");
        std::vector<std::string> argv = {VLNCOOP_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = programtest::InheritedEnvironment({"VLN_"});
        env.push_back("VLN_COOP_PORT=" + CoopPort());
        const pid_t pid = programtest::Spawn(argv, env, errFile, outFile);
        if (pid <= 0) return -1;
        int status = 0;
        if (!programtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            ADD_FAILURE() << "vlncoop did not end";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (out) *out = programtest::ReadFile(outFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A route file with its answer, from the map's centre to a point east and south of it,
    // written outside the route folder under name.
    std::string MakeRouteFile(const std::string& name, long lon, long lat) {
        com::Ptr<vlnroute::CRouteCond> cond = vlnroute::CRouteCond::Make();
        const int32_t goalLon = static_cast<int32_t>(lon + 40000), goalLat = static_cast<int32_t>(lat - 25000);
        cond->AddPoint(u"連携の出発地", static_cast<int32_t>(lon), static_cast<int32_t>(lat));
        cond->AddPoint(u"連携の目的地", goalLon, goalLat);
        routeanswer::Answer answer;
        answer.records.push_back({static_cast<int32_t>(lon), static_cast<int32_t>(lat), 0x80, {}});
        for (int i = 1; i < 8; ++i)
            answer.records.push_back({static_cast<int32_t>(lon + 5000 * i),
                                      static_cast<int32_t>(lat - 3125 * i), 0, {}});
        answer.records.push_back({goalLon, goalLat, 0x80, {}});
        com::Ptr<vlnroute::CRoutePackage> package = vlnroute::CRoutePackage::Make();
        int32_t code = 0;
        EXPECT_EQ(package->LoadAnswer(cond.Get(),
                                      routetest::MakeStream(routeanswer::Encode(answer)).Get(), &code),
                  0);
        const std::string path = env_->Path(name + ".vlr");
        EXPECT_EQ(vlnroute::SaveRouteFile(path, static_cast<IDispatch*>(package.Get())), 0);
        return path;
    }
    int coopRuns_ = 0;
};

TEST_F(ProgramRouteCoop, RouteHandedOverOpensOnTheRoutePageAndIsDrawn) {
    // The web view probes the GL driver (as in the route page's whole-program test): no leak
    // check at the end.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Shot before = SettledMap(MapWindow(main.box));
    e2e::KeepShot(before, "coop-route-1-start");

    std::string where;
    ASSERT_EQ(Coop({"get-lon-lat"}, &where), 0);
    const long lon = Value(where, "Longitude"), lat = Value(where, "Latitude");
    ASSERT_GT(lon, 0) << where;
    ASSERT_GT(lat, 0) << where;
    const std::string file = MakeRouteFile("連携ルート", lon, lat);
    ASSERT_EQ(Coop({"add-route", file}), 0);

    // The file lands in the user's route folder under the name handed over, and the route
    // page shows it, its line on the map beside the pane.
    const std::string folder = env_->data() + "/Norvik Veloranet/Route";
    ASSERT_TRUE(PollUntil([&] { return Entries(folder) == std::vector<std::string>{"連携ルート.vlr"}; },
                          std::chrono::seconds(20)))
        << ::testing::PrintToString(Entries(folder));
    const Box pane{main.box.x + 6, main.box.y + 30 + e2e::kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    // The start at the map's centre, the goal's red mark east and south of it, and the route's
    // line half-way between them.
    const int cx = narrowMap.x + narrowMap.width / 2, cy = narrowMap.y + narrowMap.height / 2;
    Shot shown;
    std::optional<std::pair<int, int>> goal;
    const bool drawn = PollUntil(
        [&] {
            shown = x_->Grab();
            goal = RedMark(shown, {cx + 8, cy + 4, 160, 120});
            if (LightShare(shown, pane) < 0.5 || !goal) return false;
            const int mx = (cx + goal->first) / 2, my = (cy + goal->second) / 2;
            return RouteGreen(shown, {mx - 6, my - 6, 12, 12}) > 8;
        },
        std::chrono::seconds(30));
    e2e::KeepShot(shown, "coop-route-2-shown");
    ASSERT_TRUE(drawn) << "the handed-over route is not shown";
    // The route as it was handed over: its points and its answer.
    const com::Ptr<vlnroute::CRoutePackage> stored = vlnroute::LoadRouteFile(folder + "/連携ルート.vlr");
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->DispList());
    const vlnroute::CRouteCond* cond = vlnroute::CRouteCond::From(stored->Condition());
    ASSERT_TRUE(cond);
    ASSERT_EQ(cond->Count(), 2);
    EXPECT_EQ(cond->Point(0)->Name(), u"連携の出発地");
    EXPECT_EQ(stored->DispList()->Count(), 2);
    EXPECT_TRUE(standin_->RequestsFor(kRoutePath).empty()) << "a saved route was searched again";

    // A name the rule refuses: the page tells why and nothing is written.
    const std::string bad = MakeRouteFile("駅*前", lon, lat);
    ASSERT_EQ(Coop({"add-route", bad}), 0);
    std::optional<TopWindow> box;
    const bool said = PollUntil([&] { return (box = x_->Find("ルート")).has_value(); },
                                std::chrono::seconds(15));
    if (said) {
        e2e::Pause(800);
        e2e::KeepShot(x_->Grab(), "coop-route-3-refused");
        x_->Key("Return");
        EXPECT_TRUE(PollUntil([&] { return !x_->Find("ルート"); }, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(said) << "no message for the refused name";
    e2e::Pause(1000);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"連携ルート.vlr"});

    // Back on the point page, the saved route opened again through the management dialog: the
    // list has it; a double click opens it, and the page shows it as loaded data.
    // The option page shows the route's options; Cancel returns to the points.
    const Shot points = x_->Grab();
    x_->Click(pane.x + 140, pane.y + 216);  // 条件設定
    e2e::Pause(1500);
    const Shot options = x_->Grab();
    e2e::KeepShot(options, "coop-route-4-options");
    EXPECT_GT(Changed(points, options, pane), 2000u) << "no option page";
    x_->Click(pane.x + 196, pane.y + 332);  // キャンセル
    e2e::Pause(1500);
    EXPECT_LT(Changed(points, x_->Grab(), pane), 200u) << "not back on the point page";
    x_->Click(pane.x + 80, pane.y + 216);  // 保存結果
    std::optional<TopWindow> manage;
    ASSERT_TRUE(PollUntil([&] { return (manage = x_->Find("保存結果の管理")).has_value(); },
                          std::chrono::seconds(15)))
        << "no management dialog";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "coop-route-5-manage");
    x_->Click(manage->box.x + 40, manage->box.y + 61);  // the list's first row
    x_->Click(manage->box.x + 40, manage->box.y + 61);
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("保存結果の管理"); }, std::chrono::seconds(10)));
    Shot reopened;
    ASSERT_TRUE(PollUntil(
        [&] {
            reopened = x_->Grab();
            return LightShare(reopened, pane) > 0.5 && RedMark(reopened, {cx + 8, cy + 4, 160, 120});
        },
        std::chrono::seconds(20)))
        << "the saved route did not open";
    e2e::KeepShot(reopened, "coop-route-6-reopened");
    EXPECT_TRUE(standin_->RequestsFor(kRoutePath).empty()) << "a saved route was searched again";
    Quit(main.box);
    if (HasFatalFailure()) return;
    // The page left its route's options in the settings, by their rules.
    const std::string settings = programtest::ReadFile(SettingsFile());
    const std::pair<const char*, const char*> kept[] = {
        {"Way", "car"}, {"Rest", "use"}, {"Calc", "normal"}, {"Carge", "compact-car"},
        {"SpeedCar", "30"}, {"SpeedCarfast", "80"}, {"SpeedWalk", "3"}};
    for (const auto& [name, value] : kept)
        EXPECT_EQ(e2e::SettingValue(settings, "Route", name), value) << name << "\n" << settings;
}

}  // namespace
