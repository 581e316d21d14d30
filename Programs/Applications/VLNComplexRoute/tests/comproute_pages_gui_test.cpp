// The door-to-door pages in the real engine over the real object of VLNComplexRoute.so (created
// by its ProgID from the staged tree), against the stand-in rail, station and route services as
// a process: start and goal, the station searches with their dialogs, the rail and road
// searches, the result with its fares, drive-along, a saved route opened again, the error
// pages, and what leaving a page lets go of.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <gtk/gtk.h>

#include "Programs/Applications/VLNComplexRoute/RailLoader.h"
#include "Programs/Applications/VLNComplexRoute/StationLoader.h"
#include "Programs/Applications/VLNComplexRoute/StationSearchDlg.h"
#include "Programs/Applications/VLNRoute/RouteLoader.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing/gtk_session.h"
#include "platform/web/testing/PageHost.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

constexpr char kRailPath[] = "/cgi-bin/expwww/wraprail.cgi";
constexpr char kRoutePath[] = "/cgi-bin/velora/calcroute.cgi";
// The sample region's centre.
constexpr int32_t kCentreLon = 128763765, kCentreLat = 32837475;
// What the frame names every position: markup that must stay text.
constexpr char16_t kPlaceName[] = u"<b>地点</b>&amp;";

std::string Dms(int32_t v) {
    return std::to_string(v / 921600) + "." + std::to_string(v % 921600 / 15360) + "." +
           std::to_string(v % 15360 / 256) + "." + std::to_string(v % 256 * 10 / 256);
}

// A text as a script string literal.
std::string Js(const std::u16string& s) {
    std::string out = "\"";
    for (char16_t c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
    }
    return out + "\"";
}

class CompRoutePages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("comproute-pages");
        loopReady_ = loop::Init();
        standin_ = new standin::testing::StandinProcess();
    }

    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
    }

    void SetUp() override {
        PageHost::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ASSERT_TRUE(standin_->ok()) << standin_->error();
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        const std::string base = "127.0.0.1:" + std::to_string(standin_->port());
        reg::Key rail, route;
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlncomproute::kComplexRouteKey, &rail), reg::Status::kOk);
        ASSERT_EQ(rail.SetString(u"RailMethod", text::Utf8ToUtf16(base + kRailPath)), reg::Status::kOk);
        ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, vlnroute::kRouteSettingsKey, &route), reg::Status::kOk);
        ASSERT_EQ(route.SetString(u"RouteMethod", text::Utf8ToUtf16(base + kRoutePath)), reg::Status::kOk);
        ASSERT_TRUE(standin_->SetFault("clear=all"));
        SetRailMode("answer");

        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        work_ = core::NewItem();
        plugins_ = MakeObject("PluginManager", frame_->log);
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(object_.Get()).Detach(r);
            return S_OK;
        });
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(work_.Get()).Detach(r);
            return S_OK;
        });
        map_ = MakeObject("Map", frame_->log);
        map_->SetProperty(u"RealScale", com::Variant(int32_t(3000000)));
        map_->SetMethod(u"Refresh");
        net_ = MakeObject("NetConnect", frame_->log);
        net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
        net_->SetProperty(u"bOnLine", com::Variant(true));
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetProperty(u"Map", com::Variant(map_->Dispatch()));
        frame.SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
        frame.SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(1)));
        frame.SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(kPlaceName)));
        for (const char16_t* m : {u"UnlockExecPlugin", u"SetObject", u"ActivateObject", u"SetRouteDrawer",
                                  u"ActivateRouteDrawer", u"StartProcess", u"StopProcess", u"SetPosition"})
            frame.SetMethod(m);
        frame_->mainWindow->SetMethod(u"GetHWND", vln::testing::Returning(com::Variant(0)));
        window_ = MakeObject("Window", frame_->log);
        for (const char16_t* m : {u"CompleteOnLoad", u"CompleteOnUnload", u"ShowContextMenu"}) window_->SetMethod(m);
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            boxes_.push_back(text::Utf16ToUtf8(com::ToStr(args.at(1))) + ": " +
                             text::Utf16ToUtf8(com::ToStr(args.at(0))));
            if (r) com::Variant(int32_t(6)).Detach(r);  // IDYES
            return S_OK;
        });
        SetExternal(frame_->Dispatch(), window_->Dispatch());
        object_ = CreateConnected(u"Nvk.Veloranet.ComplexRouteObject.5", frame_->Dispatch());
        ASSERT_TRUE(object_);
        FindStations();
    }

    void TearDown() override {
        PageHost::TearDown();
        if (object_) CallName(object_.Get(), u"DisconnectFrame");
        object_ = nullptr;
        loop::Pump();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    static void SetRailMode(const std::string& mode) {
        const std::string reply = standin_->RawExchange("GET /__rail?mode=" + mode +
                                                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_NE(reply.find(" 200 "), std::string::npos) << reply;
    }

    // The stations around the region's centre, nearest first, as the service names them.
    void FindStations() {
        const std::string reply = standin_->RawExchange(
            std::string("GET ") + kRailPath + "?act=locatelocate&east=" + Dms(kCentreLon) + "&north=" +
            Dms(kCentreLat) + "&radius=2000&ret_num=20&access_key=velora-demo HTTP/1.1\r\nHost: x\r\n"
            "Connection: close\r\n\r\n");
        const size_t at = reply.find("\r\n\r\n");
        ASSERT_NE(at, std::string::npos);
        stations_.clear();
        ASSERT_EQ(vlncomproute::ParseStationAnswer(reply.substr(at + 4), vlncomproute::StationAct::kName, &stations_), 0);
        ASSERT_GE(stations_.size(), 4u);
    }

    void ShowPage() {
        CreateView(360, 700);
        Show("res://app/VLNComplexRoute/ComplexRoute.html");
        ASSERT_TRUE(WaitFor("typeof crObject !== 'undefined' && crObject !== null"));
    }

    size_t Requests(const std::string& path, const std::string& act = "") const {
        size_t n = 0;
        for (const auto& r : standin_->RequestsFor(path))
            if (act.empty() || r.target.find("act=" + act + "&") != std::string::npos) ++n;
        return n;
    }

    // Start (a map click through the module object) and goal (the map's centre).
    void AddStartAndGoal(int32_t goalLon, int32_t goalLat) {
        com::Variant id;
        ASSERT_EQ(CallName(object_.Get(), u"OnCheckAddSpot", {com::Variant(u"ComplexRoute")}, &id), S_OK);
        ASSERT_EQ(com::ToStr(id), u"ComplexRoute");
        ASSERT_EQ(CallName(object_.Get(), u"OnAddSpot",
                           {com::Variant(u"ComplexRoute"), com::Variant(kCentreLon), com::Variant(kCentreLat)}),
                  S_OK);
        com::Variant lon(goalLon), lat(goalLat);
        core::PutItemProperty(frame_->global, u"Longitude", &lon);
        core::PutItemProperty(frame_->global, u"Latitude", &lat);
        Run("CR_El('AddCentre').click(); ''");
        ASSERT_EQ(Run("String(CR_Cond().Count)"), "2");
    }

    // The whole way to a result: the departure station from the radius search around the
    // start (row 0 chosen in the dialog), the arrival station by name.
    void SearchToResult() {
        AddStartAndGoal(stations_.back().longitude + 8000, stations_.back().latitude + 8000);
        Run("CR_El('SpotNext').click(); ''");
        ASSERT_EQ(Run("CR_El('StationPage').style.display"), "block");
        backend_->QueueDialogResult(vlncomproute::kStationProgressDialogId, ui::IDOK);
        backend_->QueueDialogResult(vlncomproute::kStationSelectDialogId, vlncomproute::kStationRowBase);
        Run("CR_El('FromRound').click(); ''");
        ASSERT_TRUE(WaitFor("CR_True(CR_Cond().FromOK) && ssRun === null")) << Boxes();
        Run("var t = CR_El('ToName'); t.value = " + Js(stations_.back().name) + "; SS_OnEdit(1); ''");
        backend_->QueueDialogResult(vlncomproute::kStationProgressDialogId, ui::IDOK);
        Run("CR_El('StationSearch').click(); ''");
        ASSERT_TRUE(WaitFor("CR_El('ResultPage').style.display === 'block' || CR_El('ErrorPage').style.display === 'block'"));
        ASSERT_EQ(Run("CR_El('ResultPage').style.display"), "block") << Run("CR_El('ErrorText').textContent");
    }

    int Count(const std::string& line) const { return static_cast<int>(frame_->Calls(line).size()); }
    void ExpectLocksReleased() {
        EXPECT_EQ(Count("Frame.LockExecPlugin"), Count("Frame.UnlockExecPlugin"));
        EXPECT_EQ(Run("String(crExecLocks)"), "0");
    }

    std::string Boxes() const {
        std::string all;
        for (const auto& b : boxes_) all += b + "\n";
        return all;
    }

    static inline bool loopReady_ = false;
    static inline standin::testing::StandinProcess* standin_ = nullptr;
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_, map_, net_;
    com::DispPtr work_, object_;
    std::vector<vlncomproute::StationLine> stations_;
    std::vector<std::string> boxes_;
};

// Start and goal, the stations, one rail and two road requests, and the result: stations,
// lines, fares, the layers on the map. Searching again asks nothing; walking instead asks for
// the road legs only.
TEST_F(CompRoutePages, FromPointsToTheResultAndBackThroughTheCaches) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    const size_t rail0 = Requests(kRailPath, "search"), road0 = Requests(kRoutePath);
    SearchToResult();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Requests(kRailPath, "search") - rail0, 1u);
    EXPECT_EQ(Requests(kRoutePath) - road0, 2u);
    EXPECT_TRUE(boxes_.empty()) << Boxes();

    // The points were named by the frame; the names stayed text.
    EXPECT_EQ(Run("CR_El('StartName').textContent"), text::Utf16ToUtf8(kPlaceName));
    EXPECT_EQ(Run("String(document.querySelectorAll('b').length)"), "0");
    // The departure station chosen in the dialog moved the map there.
    const std::string from = Run("String(CR_Cond().From)");
    EXPECT_EQ(from, text::Utf16ToUtf8(stations_.front().name));
    EXPECT_EQ(Count("Frame.SetActiveSpot(," + std::to_string(stations_.front().longitude) + "," +
                    std::to_string(stations_.front().latitude) + "," + from + ")"),
              1);

    // The list: both stations, a line between them, road entries at either end.
    const std::string list = Run("CR_El('ResultList').textContent");
    EXPECT_NE(list.find(from), std::string::npos) << list;
    EXPECT_NE(list.find(text::Utf16ToUtf8(stations_.back().name)), std::string::npos) << list;
    EXPECT_EQ(Run("String(CR_El('ResultList').querySelectorAll('li.rail .line').length > 0)"), "true");
    EXPECT_EQ(Run("CR_El('ResultList').firstChild.className"), "road");
    EXPECT_EQ(Run("CR_El('ResultList').lastChild.className"), "road") << Run("(function () { var l = RRC_Package().DispList; var o = []; for (var i = 0; i < l.Count; ++i) o.push(l.Item(i).Kind + ':' + l.Item(i).Type + ':' + l.Item(i).Name); return o.join('|'); })()");
    // The fare: the tolls and the rail fare, a number.
    const std::string fare = Run("CR_El('ResultFare').textContent");
    EXPECT_EQ(fare.find("NaN"), std::string::npos) << fare;
    EXPECT_EQ(Run("String(RRC_RailFare(RRC_Package().DispList) > 0)"), "true") << fare;
    EXPECT_EQ(Run("String(RRC_Sum([120, undefined, '', null, 30]))"), "150");
    // The arrival station's name search had one hit: taken without the selection dialog.
    int selections = 0;
    for (const auto& call : backend_->calls())
        if (call.dialog == vlncomproute::kStationSelectDialogId) ++selections;
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(Run("String(CR_Cond().To)"), text::Utf16ToUtf8(stations_.back().name));
    EXPECT_NE(Run("CR_El('ResultTime').textContent").find("分"), std::string::npos);
    EXPECT_EQ(Count("Frame.SetObject(ComplexRoute.Result,[object])"), 1);
    EXPECT_EQ(Count("Frame.SetRouteDrawer(ComplexRoute,[object])"), 1);
    EXPECT_EQ(Count("Frame.StartProcess"), Count("Frame.StopProcess"));
    ExpectLocksReleased();
    EXPECT_TRUE(ui_test::Snapshot(Window(), "comproute-result"));

    // Search again: the fixed stations stay, the caches answer.
    Run("CR_El('ResearchButton').click(); ''");
    ASSERT_EQ(Run("CR_El('StationPage').style.display"), "block");
    EXPECT_EQ(Run("CR_El('FromName').value"), from);
    Run("CR_El('StationSearch').click(); ''");
    ASSERT_EQ(Run("CR_El('ResultPage').style.display"), "block");
    EXPECT_EQ(Requests(kRailPath, "search") - rail0, 1u);
    EXPECT_EQ(Requests(kRoutePath) - road0, 2u);

    // Walking: new road legs, the rail answer stays.
    Run("CR_ShowOptions(); CR_El('WayWalk').checked = true; CR_El('OptionApply').click(); ''");
    EXPECT_EQ(Run("crSettings.Rest"), "unuse");
    Run("CR_ShowStations(); CR_El('StationSearch').click(); ''");
    ASSERT_TRUE(WaitFor("CR_El('ResultPage').style.display === 'block'"));
    EXPECT_EQ(Run("String(CR_Cond().Way) + ',' + String(CR_Cond().Rest)"), "walk,unuse");
    EXPECT_EQ(Requests(kRailPath, "search") - rail0, 1u);
    EXPECT_EQ(Requests(kRoutePath) - road0, 4u);
    ExpectLocksReleased();
}

// Drive-along moves the map, the list follows; a saved route opens with the same list.
TEST_F(CompRoutePages, DriveAlongAndASavedRouteOpenedAgain) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    SearchToResult();
    ASSERT_FALSE(HasFatalFailure());
    const std::string list = Run("CR_El('ResultList').textContent");

    // The step is the map's scale over 300 (the frame's position state holds the scale).
    com::Variant scale(int32_t(600000));
    core::PutItemProperty(frame_->global, u"RealScale", &scale);
    Run("CR_El('DrivePlay').click(); ''");
    EXPECT_EQ(Run("String(rrcDrive.speed)"), "2000");
    ASSERT_TRUE(WaitUntil([&] { return Count("Frame.SetPosition") >= 3; }));
    EXPECT_EQ(Run("String(CR_El('ResultList').querySelectorAll('li.selected').length)"), "1");
    Run("CR_El('DriveStop').click(); ''");
    EXPECT_EQ(Run("String(RRC_Playing())"), "false");

    const std::string path = UserEnv().Path("door.vlc");
    ASSERT_EQ(Run("String(crObject.Save('" + path + "', RRC_Package()))"), "0");
    Run("CR_NewRoute(); ''");
    ASSERT_EQ(Run("CR_El('SpotPage').style.display"), "block");
    EXPECT_EQ(Run("String(CR_Cond().Count)"), "0");
    ASSERT_EQ(Run("String(CR_OpenFile('" + path + "'))"), "true");
    EXPECT_EQ(Run("CR_El('ResultTitle').textContent"), "検索結果（読込データ）");
    EXPECT_EQ(Run("CR_El('ResultList').textContent"), list);
    EXPECT_EQ(Run("String(CR_El('SaveButton').disabled)"), "true");
}

// The rail service's refusals and failures reach the error page with the phase's title and
// the status's message; the road legs' messages by status and code.
TEST_F(CompRoutePages, ErrorPagesByPhaseAndStatus) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    AddStartAndGoal(stations_.back().longitude + 8000, stations_.back().latitude + 8000);
    Run("var c = CR_Cond(); c.From = " + Js(stations_[0].name) + "; c.FromOK = true; c.To = " +
        Js(stations_[1].name) + "; c.ToOK = true; CR_ShowStations(); ''");
    const struct {
        const char* mode;
        const char* text;
    } rail[] = {
        {"notfound", "指定した駅名で検索に失敗しました。|もう一度駅名を見直して、検索しなおしてください。"},
        {"notrecog", "路線検索に失敗しました。|もう一度駅名や出発日を見直して、検索しなおしてください。"},
        {"garbage", "アプリケーションエラー [14,-5]"},
    };
    for (const auto& c : rail) {
        SetRailMode(c.mode);
        Run("CR_El('StationSearch').click(); ''");
        ASSERT_TRUE(WaitFor("CR_El('ErrorPage').style.display === 'block'")) << c.mode;
        EXPECT_EQ(Run("CR_El('ErrorTitle').textContent"), "路線検索エラー") << c.mode;
        EXPECT_EQ(Run("Array.from(CR_El('ErrorText').childNodes).map(function (n) { return n.nodeName === 'BR' ? '|' "
                      ": n.textContent; }).join('')"),
                  c.text)
            << c.mode;
        Run("CR_El('ErrorBack').click(); ''");
        ASSERT_EQ(Run("CR_El('StationPage').style.display"), "block");
    }
    SetRailMode("answer");
    ExpectLocksReleased();

    const struct {
        int phase, status, code;
        const char* text;
    } road[] = {
        {1, -2, 0, "アプリケーションエラー [14,-2]"},
        {1, -6, 11, "最寄駅までの距離が短すぎます。<BR>もう一度登録地点を見直して、検索しなおしてください。 "},
        {2, -6, 4, "ルート検索に失敗しました。<BR>もう一度登録地点や条件設定を見直して、検索しなおしてください。 [14,4]"},
        {2, -10, 0, "アプリケーションエラー [14,-10]"},
        {1, -9, 0, "サーバー接続に失敗しました。 [14,-9]"},
        {2, 404, 0, "サーバー接続に失敗しました。 [14,404]"},
    };
    for (const auto& c : road) {
        const std::string call = std::to_string(c.phase) + "," + std::to_string(c.status) + "," + std::to_string(c.code);
        EXPECT_EQ(Run("CR_ErrorText(" + call + ")"), c.text) << call;
    }
    Run("CR_ShowError(2, -6, 4); ''");
    EXPECT_EQ(Run("CR_El('ErrorTitle').textContent"), "目的地側道路ルート検索エラー");
}

// Cancel on the rail progress page stops the search and offers the stations again; nothing is
// cached, so the next search asks again.
TEST_F(CompRoutePages, CancelOnTheProgressPage) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    AddStartAndGoal(stations_.back().longitude + 8000, stations_.back().latitude + 8000);
    Run("var c = CR_Cond(); c.From = " + Js(stations_[0].name) + "; c.FromOK = true; c.To = " +
        Js(stations_[2].name) + "; c.ToOK = true; CR_ShowStations(); ''");
    const size_t asked = Requests(kRailPath, "search");
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kRailPath + "&stall=5000"));
    Run("CR_El('StationSearch').click(); ''");
    ASSERT_EQ(Run("CR_El('StationProgPage').style.display"), "block");
    ASSERT_EQ(Run("String(crObject.RailSearch.Exec)"), "-1");
    // The stalled search has reached the service before it is cancelled (on a loaded machine
    // the request may still be on its way).
    for (int i = 0; i < 200 && Requests(kRailPath, "search") == asked; ++i) {
        Run("''");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(Requests(kRailPath, "search") - asked, 1u) << "the search never reached the service";
    Run("CR_El('RailCancel').click(); ''");
    EXPECT_EQ(Run("CR_El('StationPage').style.display"), "block");
    EXPECT_EQ(Run("String(crObject.RailSearch.Exec) + ',' + String(crSearching)"), "0,false");
    EXPECT_EQ(Count("Frame.StartProcess"), 1);
    EXPECT_EQ(Count("Frame.StopProcess"), 1);
    ASSERT_TRUE(standin_->SetFault("clear=all"));
    Run("CR_El('StationSearch').click(); ''");
    ASSERT_TRUE(WaitFor("CR_El('ResultPage').style.display === 'block'"));
    EXPECT_EQ(Requests(kRailPath, "search") - asked, 2u);
    ExpectLocksReleased();
}

// The station searches' messages: off-line, a name too long, a name not found; nothing is
// asked then, and the locks and dialogs go.
TEST_F(CompRoutePages, StationSearchMessages) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    AddStartAndGoal(stations_.back().longitude + 8000, stations_.back().latitude + 8000);
    Run("CR_ShowStations(); ''");
    const size_t asked = Requests(kRailPath);

    net_->SetProperty(u"bOnLine", com::Variant(false));
    Run("CR_El('FromName').value = 'a'; CR_El('ToName').value = 'b'; SS_Refresh(); CR_El('StationSearch').click(); ''");
    Run("CR_El('FromRound').click(); ''");
    net_->SetProperty(u"bOnLine", com::Variant(true));
    Run("CR_El('FromName').value = 'x'.repeat(257); CR_El('StationSearch').click(); ''");
    EXPECT_EQ(Requests(kRailPath), asked);

    backend_->QueueDialogResult(vlncomproute::kStationProgressDialogId, ui::IDOK);
    Run("CR_El('FromName').value = " + Js(u"存在しない駅") + "; SS_OnEdit(0); CR_El('StationSearch').click(); ''");
    ASSERT_TRUE(WaitUntil([&] { return boxes_.size() == 4; })) << Boxes();
    EXPECT_EQ(boxes_, (std::vector<std::string>{
                          "認証: オフライン中です。オンラインに切替えてください。",
                          "認証: オフライン中です。オンラインに切替えてください。",
                          "路線ルート: 駅名が長すぎます。\n駅名を入力しなおしてください。",
                          "出発地駅検索: 「存在しない駅」に該当する駅が見つかりませんでした。",
                      }));
    EXPECT_EQ(Run("String(ssRun)"), "null");
    ExpectLocksReleased();
}

// Leaving the page while a station search runs cancels it, hides its dialog and lets go of
// the lock; the state and the settings are kept for the next load.
TEST_F(CompRoutePages, LeavingThePageLetsGoAndKeepsTheState) {
    ShowPage();
    ASSERT_FALSE(HasFatalFailure());
    const std::string today = Run("(function () { var d = new Date(); return d.getFullYear() + '/' + "
                                  "(d.getMonth() + 1) + '/' + d.getDate(); })()");
    EXPECT_EQ(Run("String(CR_Cond().Day)"), today);
    AddStartAndGoal(stations_.back().longitude + 8000, stations_.back().latitude + 8000);
    Run("CR_ShowStations(); ''");
    ASSERT_TRUE(standin_->SetFault(std::string("path=") + kRailPath + "&stall=5000"));
    backend_->QueueDialogResult(vlncomproute::kStationProgressDialogId, ui::IDOK);
    Run("CR_El('FromRound').click(); ''");
    ASSERT_EQ(Run("String(crExecLocks)"), "1");
    ASSERT_EQ(Run("String(crObject.StationRoundSearch.Exec)"), "-1");

    Show("about:blank");
    ASSERT_TRUE(standin_->SetFault("clear=all"));
    EXPECT_EQ(Count("Frame.LockExecPlugin"), Count("Frame.UnlockExecPlugin"));
    com::Variant exec;
    EXPECT_EQ(CallName(object_.Get(), u"StationRoundSearch", {}, &exec, DISPATCH_PROPERTYGET), S_OK);
    ASSERT_EQ(exec.vt, VT_DISPATCH);
    com::Variant running;
    EXPECT_EQ(CallName(exec.pdispVal, u"Exec", {}, &running, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(com::ToI4(running), 0);

    // The work item keeps the page and the condition; the settings have their defaults.
    com::Variant name;
    ASSERT_EQ(com::DispPtr(work_.Get()).GetPropertyByName(u"Name", &name), S_OK);
    EXPECT_EQ(com::ToStr(name), u"complexroute_station.html");
    com::Variant section;
    ASSERT_EQ(CallName(frame_->profile.Get(), u"Read", {com::Variant(u"ComplexRoute")}, &section), S_OK);
    ASSERT_EQ(section.vt, VT_DISPATCH);
    for (const auto& [key, value] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"Calc", u"normal"}, {u"Cond", u"normal"}, {u"Hw", u"default"}, {u"Fr", u"default"},
             {u"Rest", u"use"}, {u"Way", u"car"}, {u"RailCount", u"3"}, {u"Radius", u"100"}}) {
        com::Variant v;
        EXPECT_EQ(com::DispPtr(section.pdispVal).GetPropertyByName(key.c_str(), &v), S_OK);
        EXPECT_EQ(com::ToStr(v), value) << text::Utf16ToUtf8(key);
    }

    // The next load shows the stations again with the same points.
    Show("res://app/VLNComplexRoute/ComplexRoute.html");
    ASSERT_TRUE(WaitFor("typeof crObject !== 'undefined' && crObject !== null"));
    EXPECT_EQ(Run("CR_El('StationPage').style.display"), "block");
    EXPECT_EQ(Run("String(CR_Cond().Count)"), "2");
}

}  // namespace
