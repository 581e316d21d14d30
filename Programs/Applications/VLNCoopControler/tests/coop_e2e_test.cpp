// The cooperation interface end to end: the staged VLNMain on the test's display against the
// stand-in services, logged in, driven from outside by the staged vlncoop and by a second
// instance handed a bookmark file. Everything goes through the real client, the program's
// cooperation server and this controller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/MapAnswers.h"
#include "tools/mapgen/SampleData.h"

namespace {

using e2e::Box;
using e2e::MapWindow;
using e2e::Numbers;
using e2e::PollUntil;
using e2e::SameIn;
using e2e::SettingValue;
using e2e::Shot;
using e2e::TopWindow;
using programtest::ReadFile;

constexpr char kKeywordProgram[] = "/Velora-X/srch-bin/vlxsearch.cgi";

struct Ran {
    int code = -1;
    std::string out, err;
    // The value of a "name=value" line of the output, or "(none)".
    std::string Value(const std::string& name) const {
        const std::string key = name + "=";
        for (size_t at = 0; at < out.size();) {
            const size_t lf = out.find('\n', at);
            const std::string line = out.substr(at, lf == std::string::npos ? lf : lf - at);
            if (line.starts_with(key)) return line.substr(key.size());
            if (lf == std::string::npos) break;
            at = lf + 1;
        }
        return "(none)";
    }
};

// The text as the search page sends it: ISO-2022-JP, every byte percent-encoded.
std::string AsSent(const std::string& utf8) {
    std::string bytes;
    text::Encode(text::CodePage::Iso2022Jp, text::Utf8ToUtf16(utf8), &bytes);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// True when box shows the search layer's result icon (its plate in either look).
bool ResultIconAt(const Shot& shot, const Box& box) {
    constexpr uint32_t kLooks[] = {e2e::Rgb(0xc3, 0xa9, 0xaf), e2e::Rgb(0xd0, 0x40, 0x60)};
    size_t n = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.Bottom(), shot.height); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.Right(), shot.width); ++x) {
            n += shot.At(x, y) == kLooks[0] || shot.At(x, y) == kLooks[1];
        }
    }
    return n > 20;
}

// The address of the first shop of the sample region, in UTF-8.
std::string FirstShopAddress() {
    const vln::mapgen::SampleData sample = vln::mapgen::GenerateSampleData();
    if (sample.logos.empty()) return {};
    for (const auto& field : sample.logos.front().details.fields) {
        if (field.type == vln::mapgen::kDetailAddress) {
            return text::Utf16ToUtf8(text::FromCp932(field.text));
        }
    }
    return {};
}

// Runs a program with the environment and waits for it; its output and standard error are
// kept in files under folder.
Ran RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& folder, int n) {
    Ran ran;
    const std::string out = folder + "/run-" + std::to_string(n) + ".out";
    const std::string err = folder + "/run-" + std::to_string(n) + ".err";
    const pid_t pid = programtest::Spawn(argv, env, err, out);
    if (pid <= 0) return ran;
    int status = 0;
    if (!programtest::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        ADD_FAILURE() << argv[0] << " did not end";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = ReadFile(out);
    ran.err = ReadFile(err);
    return ran;
}

class CoopE2E : public e2e::ProgramFixture {
protected:
    int coopRuns_ = 0;
    // The staged vlncoop, as another program of the same user runs it.
    Ran Coop(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {VLNCOOP_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, Environment(), env_->root(), ++coopRuns_);
    }
    // What the program's runs inherit, with the test's cooperation port.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env = programtest::InheritedEnvironment({"VLN_"});
        env.push_back("VLN_COOP_PORT=" + CoopPort());
        return env;
    }
    // The keyword searches the search service was asked for so far (their form bodies).
    std::vector<std::string> KeywordSearches() const {
        std::vector<std::string> bodies;
        for (const auto& r : standin_->RequestsFor(kKeywordProgram)) bodies.push_back(r.body);
        return bodies;
    }
    bool Searched(const std::vector<std::string>& parts, size_t after) const {
        const std::vector<std::string> bodies = KeywordSearches();
        for (size_t i = after; i < bodies.size(); ++i) {
            bool all = true;
            for (const std::string& p : parts) all = all && bodies[i].find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
};

TEST_F(CoopE2E, SecondInstanceWithABookmarkMovesTheFirstsMap) {
    Start();
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    const Box map = MapWindow(main.box);
    const Shot before = SettledMap(map);
    Ran where = Coop({"get-lon-lat"});
    ASSERT_EQ(where.code, 0) << where.err;
    const long lon = std::stol(where.Value("Longitude")) + 6400;
    const long lat = std::stol(where.Value("Latitude")) + 3200;

    const std::string bookmark = env_->Path("place.dat");
    programtest::WriteFile(bookmark, programtest::MapShortcutDocument(std::to_string(lon),
                                                                      std::to_string(lat), "6250"));
    const Ran second = RunProgram({VLN_MAIN_EXE, "/VLNStart", bookmark},
                                  Environment(), env_->root(), ++coopRuns_);
    EXPECT_EQ(second.code, 0) << second.err;
    ASSERT_TRUE(PollUntil([&] { return !SameIn(x_->Grab(), before, map); }, std::chrono::seconds(20)))
        << "the map did not move";
    where = Coop({"get-lon-lat"});
    EXPECT_EQ(where.Value("Longitude"), std::to_string(lon));
    EXPECT_EQ(where.Value("Latitude"), std::to_string(lat));
    Quit(main.box);
    if (HasFatalFailure()) return;
    const std::vector<long> stored = Numbers(SettingValue(ReadFile(SettingsFile()), "Map", "MapWindowPosition"));
    ASSERT_EQ(stored.size(), 3u) << ReadFile(SettingsFile());
    EXPECT_EQ(stored[0], lon);
    EXPECT_EQ(stored[1], lat);
}

TEST_F(CoopE2E, EveryMethodThroughVlncoop) {
    // The search page probes the GL driver (see the telephone search's whole-program test):
    // the leak check of the end is left to the other tests.
    Start(/*leakCheck=*/false);
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SettledMap(MapWindow(main.box));

    Ran r = Coop({"get-lon-lat"});
    ASSERT_EQ(r.code, 0) << r.err;
    const long lon = std::stol(r.Value("Longitude")) + 2560;
    const long lat = std::stol(r.Value("Latitude"));
    // A scale between two map scales shows the nearer one (the shown one, which has map data
    // here, so the map does not go on to another).
    r = Coop({"get-real-scale"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string shown = r.Value("RealScale");
    const long between = std::stol(shown) * 6 / 5;
    r = Coop({"call-map", std::to_string(lon), std::to_string(lat), std::to_string(between)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = Coop({"get-lon-lat"});
    EXPECT_EQ(r.Value("Longitude"), std::to_string(lon));
    EXPECT_EQ(r.Value("Latitude"), std::to_string(lat));
    r = Coop({"get-real-scale"});
    EXPECT_EQ(r.Value("RealScale"), shown) << r.err;
    ASSERT_TRUE(PollUntil([&] { return Coop({"get-land-name"}).Value("LandName").size() > 0 &&
                                       Coop({"get-land-name"}).Value("LandName") != "(none)"; },
                          std::chrono::seconds(20)))
        << "no place name at the map's centre";
    r = Coop({"get-online-status"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.Value("Online"), "1");
    EXPECT_EQ(r.Value("Status"), "0");
    EXPECT_NE(r.Value("AccessKey"), "");

    // The searches open the search page, which asks the search service with their limits.
    const std::string address = FirstShopAddress();
    ASSERT_FALSE(address.empty());
    struct Search {
        std::vector<std::string> args;
        std::vector<std::string> sent;
    };
    const std::vector<Search> searches = {
        {{"search-address", address}, {"SRCH_ADR&Address=" + AsSent(address)}},
        {{"search-station", "港浜"}, {"SRCH_STATION&Station=" + AsSent("港浜")}},
        {{"search-zipcode", "100-0005"}, {"SRCH_ZIP&POSTAL=1000005"}},
        {{"search-spot-by-area", "駅", "13,102", "65536"},
         {"SRCH_NAME&Name=" + AsSent("駅"), "&PrfCd=13&PrfCd=08&PrfCd=09", "&PrfCd=14",
          "&Genre=VL01"}},
        {{"search-spot-by-range", "公園", "3000", "0"},
         {"SRCH_NAME&Name=" + AsSent("公園"), "&Radius=3.0"}},
    };
    for (const Search& s : searches) {
        const size_t before = KeywordSearches().size();
        r = Coop(s.args);
        EXPECT_EQ(r.code, 0) << s.args[0] << ": " << r.err;
        EXPECT_TRUE(PollUntil([&] { return Searched(s.sent, before); }, std::chrono::seconds(20)))
            << s.args[0] << " did not reach the search service: "
            << ::testing::PrintToString(KeywordSearches());
        // The page's search has ended before the next one comes.
        e2e::Pause(1500);
    }
    // A code out of range reaches nothing.
    const size_t searchesSoFar = KeywordSearches().size();
    r = Coop({"search-spot-by-area", "駅", "48", "0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("0x80070057 E_INVALIDARG\n")) << r.err;

    // The address look-up: found and not found, the map left where it is.
    r = Coop({"get-lon-lat-from-address", address});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.Value("Status"), "0") << r.out;
    EXPECT_NE(r.Value("Longitude"), "0");
    r = Coop({"get-lon-lat-from-address", "存在しない町"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Longitude=0\nLatitude=0\nStatus=1\n");
    EXPECT_EQ(KeywordSearches().size(), searchesSoFar + 2);
    r = Coop({"get-lon-lat"});
    EXPECT_EQ(r.Value("Longitude"), std::to_string(lon));

    // The search page hears its own searches again: the shop's address searched now puts
    // its result icon on the map (the page shows its results once the search object calls it
    // back).
    const Box pane{main.box.x + 6, main.box.y + 30 + e2e::kMenuHeight, 318, MapWindow(main.box).height};
    const Box narrowMap{pane.Right() + 4, pane.y, main.box.width - 12 - 318 - 4, pane.height};
    const size_t before = KeywordSearches().size();
    r = Coop({"search-address", address});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(PollUntil([&] { return KeywordSearches().size() > before; }, std::chrono::seconds(20)));
    EXPECT_TRUE(PollUntil([&] { return ResultIconAt(x_->Grab(), narrowMap); }, std::chrono::seconds(30)))
        << "the page did not show the search's result";

    // The address look-ups in between leave the page as it was: the search typed in it again
    // (its search button) ends with the same result list, not a page waiting for an answer
    // that went elsewhere.
    r = Coop({"get-lon-lat-from-address", address});
    EXPECT_EQ(r.Value("Status"), "0") << r.out << r.err;
    r = Coop({"get-lon-lat-from-address", "存在しない町"});
    EXPECT_EQ(r.Value("Status"), "1") << r.out << r.err;
    const Box list{pane.x, pane.y + 96, 300, 56};
    e2e::Pause(1000);
    const Shot listed = x_->Grab();
    const size_t typed = KeywordSearches().size();
    x_->Click(pane.x + 287, pane.y + 81);
    EXPECT_TRUE(PollUntil([&] { return Searched({"SRCH_ADR&Address=" + AsSent(address)}, typed); },
                          std::chrono::seconds(20)))
        << "the page's search button did not search";
    e2e::Pause(1500);
    EXPECT_TRUE(PollUntil([&] { return SameIn(x_->Grab(), listed, list); }, std::chrono::seconds(20)))
        << "the page did not show its own search's result";

    // While the page's own search runs (the service stalls), the look-up is refused.
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kKeywordProgram + "&stall=6000"));
    r = Coop({"search-address", address});
    EXPECT_EQ(r.code, 0) << r.err;
    e2e::Pause(2000);
    r = Coop({"get-lon-lat-from-address", address});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("0x80004005 E_FAIL\n")) << r.err;
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kKeywordProgram + "&clear"));
    e2e::Pause(5000);  // the stalled search ends

    // Off line (the menu pane's on-line button), the program refuses the searches.
    // A click the busy page did not take is given again; the program's own answer decides.
    const Box menu = e2e::MenuPane(main.box);
    auto offLine = [&] { return Coop({"get-online-status"}).Value("Online") == "0"; };
    for (int attempt = 0; attempt < 3 && !offLine(); ++attempt) {
        x_->Click(menu.x + menu.width - 61, menu.y + 36);
        PollUntil([&] { return !OnLine(main.box) && offLine(); }, std::chrono::seconds(20));
    }
    ASSERT_TRUE(offLine() && !OnLine(main.box)) << "the program did not go off line";
    const size_t online = KeywordSearches().size();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get-lon-lat-from-address", address},
          std::vector<std::string>{"search-address", address}}) {
        r = Coop(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_TRUE(r.err.ends_with("0xA0000007 VLN_E_NOT_CONNECT_INTERNET\n")) << r.err;
    }
    r = Coop({"get-online-status"});
    EXPECT_EQ(r.Value("Online"), "0");
    EXPECT_EQ(KeywordSearches().size(), online);
    Quit(main.box);
}

}  // namespace
