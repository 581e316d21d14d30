// A route planned in the whole program and what its result offers: the start added with
// "地点追加", the goal by Ctrl+click on the map, the search against the stand-in route service,
// the guidance list and the route's line; a guidance entry opens the crossing-map window over its
// own map view with the route's band through the point; the result printed to the print
// module's PDF file destination has the overview and the guide pages with the route's totals;
// saved through the name dialog and opened again through the management dialog, the route comes
// back without a new request, and the crossing map's place is kept in the settings. The result's
// mobile page hands its mail text to the user's mail program and to the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/mail/RouteMail.h"
#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/text/codepage.h"

namespace {

using e2e::Box;
using e2e::Changed;
using e2e::PollUntil;
using e2e::RouteGreen;
using e2e::Shot;
using e2e::TopWindow;

constexpr char kRoutePath[] = "/cgi-bin/velora/calcroute.cgi";
constexpr char kCrossMapName[] = "RouteCrossMap";

// Where the route page's controls are, from the plug-in pane's top-left corner: the point
// page's buttons, and on the result page the print button from the guidance list's bottom edge.
struct At {
    int x, y;
};
constexpr At kAddSpot{38, 156}, kSearch{26, 216}, kSaved{80, 216};
constexpr At kBackBelowList{27, 82}, kPrintBelowList{157, 82}, kSaveBelowList{60, 113};
// The result page's "携帯" button from the guidance list's bottom edge, and the mobile page's
// text box and its "メール送信" and "本文コピー" buttons from the pane's top-left corner.
constexpr At kMobileBelowList{190, 113};
constexpr At kMobileText{159, 136}, kMobileSend{51, 211}, kMobileCopy{134, 211};

// The colours the page and the crossing map draw with.
constexpr uint32_t kGuidanceRed = e2e::Rgb(0xd8, 0x28, 0x3a);  // a numbered entry's mark
constexpr uint32_t kListBorder = e2e::Rgb(0xa0, 0xa0, 0xa0);
constexpr uint32_t kBandLight = e2e::Rgb(0, 240, 240);

size_t Count(const Shot& shot, const Box& box, uint32_t colour) {
    size_t n = 0;
    for (int y = box.y; y < box.Bottom(); ++y)
        for (int x = box.x; x < box.Right(); ++x)
            if (shot.At(x, y) == colour) ++n;
    return n;
}

// The rows of the numbered entries' red marks in the mark column of the pane: the middle of
// each run of rows that show the red.
std::vector<int> GuidanceMarkRows(const Shot& shot, const Box& pane) {
    std::vector<int> rows;
    int runStart = -1;
    for (int y = pane.y; y <= pane.Bottom(); ++y) {
        const bool red = y < pane.Bottom() && Count(shot, {pane.x + 4, y, 50, 1}, kGuidanceRed) >= 10;
        if (red && runStart < 0) runStart = y;
        if (!red && runStart >= 0) {
            if (y - runStart >= 6) rows.push_back((runStart + y) / 2);
            runStart = -1;
        }
    }
    return rows;
}

// The first row below y where the guidance list's border runs across the pane.
std::optional<int> ListBottom(const Shot& shot, const Box& pane, int y) {
    for (; y < pane.Bottom(); ++y)
        if (Count(shot, {pane.x + 60, y, 200, 1}, kListBorder) > 190) return y;
    return std::nullopt;
}

std::string Thousands(long n) {
    std::string s = std::to_string(n);
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
    return s;
}

std::string Km(long metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", metres / 1000.0);
    return text;
}

class ProgramRouteResult : public e2e::ProgramFixture {
protected:
    // The route service's answer to the request the program sent, asked for again, as the page
    // lists it.
    com::Ptr<vlnroute::CRoutePackage> AnswerOf(const std::string& target) {
        const std::string reply =
            standin_->RawExchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const size_t body = reply.find("\r\n\r\n");
        if (body == std::string::npos) return nullptr;
        com::Ptr<vlnroute::CRoutePackage> package = vlnroute::CRoutePackage::Make();
        int32_t code = 0;
        const auto cond = routetest::MakeCond({{u"出発地", 0, 0}, {u"目的地", 0, 0}});
        if (package->LoadAnswer(cond.Get(), routetest::MakeStream(reply.substr(body + 4)).Get(), &code) != 0 ||
            !package->DispList())
            return nullptr;
        return package;
    }

    // Logged in, the route page in the plug-in pane, a start added by "地点追加" and a goal by
    // Ctrl+click south east of the map's centre, then searched: the result page with its
    // guidance list (fatal failures on the way). The web view probes the GL driver (as in the
    // route page's whole-program test): no leak check at the end.
    void PlanRoute() {
        Start(/*leakCheck=*/false);
        main = WaitForMainWindow();
        LogIn(main.box);
        if (HasFatalFailure()) return;
        SettledMap(e2e::MapWindow(main.box));
        ASSERT_TRUE(StartPluginFromList(main.box, e2e::Rgb(0x2f, 0x9f, 0x6f))) << "no route entry in the function list";
        pane = e2e::PluginPane(main.box);
        map = e2e::MapBesidePane(main.box);
        ASSERT_TRUE(PollUntil(
            [&] { return e2e::Share(x_->Grab(), pane, e2e::kMapColours, std::size(e2e::kMapColours)) < 0.05; },
            std::chrono::seconds(20)))
            << "no route page in the plug-in pane";
        e2e::Pause(1500);  // its scripts have run

        // The start: the map's centre by the page's button; the goal: Ctrl+click on the map, south
        // east of it. Each adds an entry to the page's list and a mark to the map.
        x_->Click(pane.x + kAddSpot.x, pane.y + kAddSpot.y);
        e2e::Pause(1500);
        const Shot start = x_->Grab();
        const int cx = map.x + map.width / 2, cy = map.y + map.height / 2;
        x_->ClickWith("Control_L", cx + 120, cy + 80);
        EXPECT_TRUE(PollUntil(
            [&] {
                points = x_->Grab();
                return Changed(start, points, {cx + 100, cy + 50, 40, 40}) > 100 && Changed(start, points, pane) > 200;
            },
            std::chrono::seconds(10)))
            << "Ctrl+click added no goal";
        e2e::KeepShot(points, "route-result-1-points");

        x_->Click(pane.x + kSearch.x, pane.y + kSearch.y);
        ASSERT_TRUE(PollUntil(
            [&] {
                result = x_->Grab();
                return !standin_->RequestsFor(kRoutePath).empty() && RouteGreen(result, map) > RouteGreen(points, map) + 150 &&
                       !GuidanceMarkRows(result, pane).empty();
            },
            std::chrono::seconds(30)))
            << "no route result";
        e2e::Pause(1000);
        result = x_->Grab();
        e2e::KeepShot(result, "route-result-2-result");
    }

    TopWindow main;
    Box pane, map;
    Shot points, result;
};

TEST_F(ProgramRouteResult, PlannedRouteShowsItsCrossingMapAndPrintsItsGuide) {
    const std::string pdf = PrintToPdf("route.pdf");
    PlanRoute();
    if (HasFatalFailure()) return;
    const auto requests = standin_->RequestsFor(kRoutePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].target.find("START="), std::string::npos);
    EXPECT_NE(requests[0].target.find("&GOAL="), std::string::npos);
    EXPECT_EQ(requests[0].target.find("PASS="), std::string::npos);  // the goal replaced no via point

    // The list has a red mark for each numbered guidance point of the service's answer.
    const com::Ptr<vlnroute::CRoutePackage> answer = AnswerOf(requests[0].target);
    ASSERT_TRUE(answer);
    const vlnroute::CRouteDisp& list = *answer->DispList();
    std::vector<std::string> names;
    int numbered = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const vlnroute::CRouteDispItem* e = list.Entry(i);
        if (e->type >= 0 && e->type <= 99) ++numbered;
        if (e->type < 200 && !e->name.empty()) names.push_back(text::Utf16ToUtf8(e->name));
    }
    ASSERT_GT(numbered, 0);
    const std::vector<int> marks = GuidanceMarkRows(result, pane);
    EXPECT_EQ(static_cast<int>(marks.size()), numbered);

    // The first entry opens the crossing-map window: 180 x 207, its own map at the point with
    // the route's band through the middle of its map area.
    x_->Click(pane.x + 30, marks.front());
    Shot crossShot;
    const std::optional<TopWindow> cross =
        WaitForCrossMap(kCrossMapName, [](uint32_t c) { return c == kBandLight; }, &crossShot);
    e2e::KeepShot(crossShot, "route-result-3-crossmap");
    ASSERT_TRUE(cross) << "no crossing map with its band over a map";
    EXPECT_EQ(cross->box.width, 180);
    EXPECT_EQ(cross->box.height, 207);
    const Box area = e2e::CrossMapArea(cross->box);
    const int mx = area.x + area.width / 2, my = area.y + area.height / 2;
    // The point's mark covers the middle; the band leaves it on both sides.
    EXPECT_GT(Count(crossShot, {mx - 16, my - 16, 33, 33}, kBandLight), 20u) << "the band misses the point";
    // Its close button hides it.
    x_->Click(cross->box.Right() - 11, cross->box.y + 7);
    EXPECT_TRUE(PollUntil([&] { return !x_->Find(kCrossMapName); }, std::chrono::seconds(10)))
        << "the close button left the crossing map open";

    // Printed: the page setup answered with OK, the document has the overview and the guide
    // pages, numbered 1/N to N/N, the overview with the route's totals.
    const std::optional<int> bottom = ListBottom(result, pane, marks.back());
    ASSERT_TRUE(bottom) << "no bottom edge of the guidance list";
    x_->Click(pane.x + kPrintBelowList.x, *bottom + kPrintBelowList.y);
    std::optional<TopWindow> setup;
    ASSERT_TRUE(PollUntil([&] { return (setup = x_->Find("ルート")).has_value(); }, std::chrono::seconds(20)))
        << "no page setup";
    e2e::Pause(500);
    x_->Chord("Alt_L", "o");
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(pdf) && !x_->Find("ルート") && !x_->Find("印刷中..."); },
                          std::chrono::seconds(90)))
        << "no document";
    e2e::Pause(500);
    if (const char* shots = std::getenv("VLN_E2E_SHOTS"))
        std::filesystem::copy_file(pdf, std::string(shots) + "/route-result.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    const int pages = print_test::PdfInfo(pdf).pages;
    const std::string overview = print_test::PdfText(pdf, 1);
    int guide = 0, all = 0;
    const size_t at = overview.find("1/");
    ASSERT_NE(at, std::string::npos) << overview;
    ASSERT_EQ(std::sscanf(overview.c_str() + at, "1/%d", &all), 1) << overview;
    guide = all - 1;
    EXPECT_GE(guide, 1);
    EXPECT_EQ(pages, guide + 1);
    for (int page = 2; page <= pages; ++page)
        EXPECT_NE(print_test::PdfText(pdf, page).find(std::to_string(page) + "/" + std::to_string(all)), std::string::npos)
            << page;
    EXPECT_NE(overview.find("料金：" + Thousands(list.TotalToll()) + "円"), std::string::npos) << overview;
    EXPECT_NE(overview.find("総距離：" + Km(list.TotalDistance()) + "km"), std::string::npos) << overview;
    // The overview's map shows the route's line in the route drawer's green.
    const size_t line = print_test::PdfPixels(pdf, 1, 50, [](int r, int g, int b) {
        return r <= 10 && std::abs(g - 180) <= 10 && b <= 10;
    });
    EXPECT_GT(line, 30u) << "no route line on the overview";
    const std::string guidePages = print_test::Output("pdftotext -f 2 -l " + std::to_string(pages) + " '" + pdf + "' -");
    for (const std::string& name : names)
        EXPECT_NE(guidePages.find(name), std::string::npos) << name << "\n" << guidePages;

    // Saved through the name dialog under the name it proposes: one route file in the user's
    // route folder with the points and the answer shown.
    const size_t asked = standin_->RequestsFor(kRoutePath).size();
    x_->Click(pane.x + kSaveBelowList.x, *bottom + kSaveBelowList.y);
    ASSERT_TRUE(PollUntil([&] { return x_->Find("ルート検索結果の保存").has_value(); }, std::chrono::seconds(15)))
        << "no name dialog";
    e2e::Pause(800);
    e2e::KeepShot(x_->Grab(), "route-result-4-save");
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("ルート検索結果の保存"); }, std::chrono::seconds(10)));
    const std::vector<std::filesystem::path> files = WaitForOneRouteFile(".vlr");
    ASSERT_TRUE(files.size() == 1 && files[0].extension() == ".vlr") << files.size() << " files in the route folder";
    const com::Ptr<vlnroute::CRoutePackage> saved = vlnroute::LoadRouteFile(files[0].string());
    ASSERT_TRUE(saved && saved->DispList());
    EXPECT_EQ(saved->DispList()->Count(), list.Count());
    EXPECT_EQ(saved->DispList()->TotalDistance(), list.TotalDistance());
    // The proposal is the date and the start's name.
    const vlnroute::CRouteCond* cond = vlnroute::CRouteCond::From(saved->Condition());
    ASSERT_TRUE(cond && cond->Count() == 2);
    const std::string stem = files[0].stem().string();
    EXPECT_EQ(stem.size() > 9 ? stem.substr(9) : std::string(), text::Utf16ToUtf8(cond->Point(0)->Name())) << stem;
    EXPECT_TRUE(e2e::DatedRouteStem(stem)) << stem;

    // Back on the point page, the saved route opened through the management dialog: its
    // guidance list again, without a new request to the service.
    x_->Click(pane.x + kBackBelowList.x, *bottom + kBackBelowList.y);
    ASSERT_TRUE(PollUntil([&] { return GuidanceMarkRows(x_->Grab(), pane).empty(); }, std::chrono::seconds(10)))
        << "not back on the point page";
    e2e::Pause(800);
    x_->Click(pane.x + kSaved.x, pane.y + kSaved.y);
    std::optional<TopWindow> manage;
    ASSERT_TRUE(PollUntil([&] { return (manage = x_->Find("保存結果の管理")).has_value(); }, std::chrono::seconds(15)))
        << "no management dialog";
    e2e::Pause(800);
    x_->Click(manage->box.x + 40, manage->box.y + 61);  // the list's first row, opened by a double click
    x_->Click(manage->box.x + 40, manage->box.y + 61);
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("保存結果の管理"); }, std::chrono::seconds(10)));
    Shot reopened;
    EXPECT_TRUE(PollUntil(
        [&] {
            reopened = x_->Grab();
            return static_cast<int>(GuidanceMarkRows(reopened, pane).size()) == numbered &&
                   RouteGreen(reopened, map) > RouteGreen(points, map) + 150;
        },
        std::chrono::seconds(20)))
        << "the saved route did not open";
    e2e::KeepShot(reopened, "route-result-5-reopened");
    EXPECT_EQ(standin_->RequestsFor(kRoutePath).size(), asked) << "a saved route was searched again";
    Quit(main.box);
    if (HasFatalFailure()) return;
    // The crossing map's place stays for the next run: top, left, bottom, right.
    const std::string settings = programtest::ReadFile(SettingsFile());
    EXPECT_EQ(e2e::Numbers(e2e::SettingValue(settings, "Route", "CrossMapWindow")),
              (std::vector<long>{cross->box.y, cross->box.x, cross->box.Bottom(), cross->box.Right()}))
        << settings;
}

// The mobile page of a planned route: its text box holds the route's mail text, "メール送信"
// starts the user's mail program with that text as the body (UTF-8, percent-encoded), and
// "本文コピー" puts the same text on the clipboard.
TEST_F(ProgramRouteResult, MobilePageMailsAndCopiesTheRouteText) {
    const std::string recorded = mailtest::InstallMailRecorder(*env_);
    PlanRoute();
    if (HasFatalFailure()) return;
    const auto requests = standin_->RequestsFor(kRoutePath);
    ASSERT_EQ(requests.size(), 1u);
    const com::Ptr<vlnroute::CRoutePackage> answer = AnswerOf(requests[0].target);
    ASSERT_TRUE(answer);
    // The link's part that comes of the answer alone: from the status word on.
    const std::string link = text::Utf16ToUtf8(vlnroute::MakeMobileRouteLink(answer.Get(), vlnroute::kDefaultMobileHost));
    ASSERT_NE(link.find("&PF="), std::string::npos) << link;
    const std::string fromAnswer = link.substr(link.find("&PF="));

    const std::vector<int> marks = GuidanceMarkRows(result, pane);
    ASSERT_FALSE(marks.empty());
    const std::optional<int> bottom = ListBottom(result, pane, marks.back());
    ASSERT_TRUE(bottom) << "no bottom edge of the guidance list";
    x_->Click(pane.x + kMobileBelowList.x, *bottom + kMobileBelowList.y);
    Shot mobile;
    ASSERT_TRUE(PollUntil(
        [&] {
            mobile = x_->Grab();
            return GuidanceMarkRows(mobile, pane).empty() && Changed(result, mobile, pane) > 2000;
        },
        std::chrono::seconds(10)))
        << "no mobile page";
    e2e::Pause(800);
    mobile = x_->Grab();
    e2e::KeepShot(mobile, "route-result-6-mobile");

    // Sent: the recorder got a "mailto:" address whose body is the route's mail text.
    x_->Click(pane.x + kMobileSend.x, pane.y + kMobileSend.y);
    const std::string address = mailtest::RecordedAddress(recorded);
    ASSERT_FALSE(address.empty()) << "the mail program was not started";
    EXPECT_EQ(address.rfind("mailto:?body=", 0), 0u) << address;
    for (char c : address.substr(13))  // every byte outside the unreserved set is encoded
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~%", c)) << address;
    const std::string body = mailtest::UnquotedBody(address);
    const std::string first = text::Utf16ToUtf8(vlnroute::kRouteMailFirstLine);
    EXPECT_EQ(body.rfind(first + "http://" + text::Utf16ToUtf8(vlnroute::kDefaultMobileHost) + "/map.cgi?RK=C&RS=", 0), 0u)
        << body;
    EXPECT_NE(body.find(fromAnswer), std::string::npos) << body << "\n" << fromAnswer;

    // Copied: the clipboard holds the same text.
    x_->Click(pane.x + kMobileCopy.x, pane.y + kMobileCopy.y);
    std::string copied;
    EXPECT_TRUE(PollUntil(
        [&] { return (copied = print_test::Output("xclip -o -selection clipboard 2>/dev/null")) == body; },
        std::chrono::seconds(10)))
        << copied << "\n" << body;

    // The user's own words in the text box go out with it.
    x_->Click(pane.x + kMobileText.x, pane.y + kMobileText.y);
    x_->Chord("Control_L", "End");
    x_->Type(" ok");
    e2e::Pause(300);
    std::filesystem::remove(recorded);
    x_->Click(pane.x + kMobileSend.x, pane.y + kMobileSend.y);
    const std::string edited = mailtest::RecordedAddress(recorded);
    EXPECT_EQ(mailtest::UnquotedBody(edited), body + " ok") << edited;
    Quit(main.box);
}

}  // namespace
