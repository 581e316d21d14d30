// The route result page in the real engine over the real object of VLNRoute.so and the print
// module VLNPrint.so (both created by their ProgIDs from the staged tree): a saved route opened
// on the result page, printed to a PDF file destination (read back with the poppler tools), its
// guidance entries clicked and the drive-along played.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Programs/Applications/VLNRoute/RouteFile.h"
#include "Programs/Applications/VLNRoute/RoutePackage.h"
#include "Programs/Applications/VLNRoute/mail/tests/mail_testing.h"
#include "Programs/Applications/VLNRoute/tests/route_test_support.h"
#include "core/Item.h"
#include "core/Utility.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/gdi/font.h"
#include "platform/loop/loop.h"
#include "platform/print/testing/pdf_probe.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing/gtk_session.h"
#include "platform/web/testing/PageHost.h"
#include "tools/routeanswer/RouteAnswerEncoder.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeObject;

constexpr int32_t kLon = 503884800, kLat = 128252160;

class RoutePages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("route-print");
        loopReady_ = loop::Init();
    }

    void SetUp() override {
        PageHost::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(loopReady_);
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        pdf_ = UserEnv().Path("route.pdf");
        std::error_code removed;
        vfs::RemoveFile(pdf_, removed);
        ::setenv("VLN_PRINT_DESTINATIONS", ("PDF=file://" + pdf_).c_str(), 1);
        ::setenv("VLN_PRINT_DEFAULT", "PDF", 1);
        ASSERT_TRUE(gdi::SetFontConfigFile(std::string(VLN_STAGE_DIR) + "/Fonts/fonts.conf"));

        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        work_ = core::NewItem();
        printWork_ = core::NewItem();
        plugins_ = MakeObject("PluginManager", frame_->log);
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(route_.Get()).Detach(r);
            return S_OK;
        });
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>& a, VARIANT* r) {
            const bool print = !a.empty() && com::ToStr(a[0]) == u"Print";
            if (r) com::Variant(print ? printWork_.Get() : work_.Get()).Detach(r);
            return S_OK;
        });
        map_ = MakeObject("Map", frame_->log);
        map_->SetMethod(u"GetScaleMask", vln::testing::Returning(com::Variant(int32_t(0x3FFF))));
        map_->SetProperty(u"Magnify", com::Variant(int32_t(1)));
        map_->SetProperty(u"RealScale", com::Variant(int32_t(300000)));
        map_->SetMethod(u"Refresh");
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetProperty(u"Map", com::Variant(map_->Dispatch()));
        frame.SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(1)));
        for (const char16_t* m : {u"UnlockExecPlugin", u"SetObject", u"ActivateObject", u"SetRouteDrawer",
                                  u"ActivateRouteDrawer", u"StartProcess", u"StopProcess", u"StopPlugin",
                                  u"SetPosition", u"SetActiveSpot"})
            frame.SetMethod(m);
        frame_->AcceptSinks();
        frame_->mainWindow->SetMethod(u"GetHWND", vln::testing::Returning(com::Variant(0)));
        frame.SetMethod(u"ExecPlugin", [this](const std::vector<com::Variant>& a, VARIANT*) {
            if (a.size() < 2) return DISP_E_BADPARAMCOUNT;
            com::Variant job = a[1];
            core::PutItemProperty(printWork_, u"Wakeup", &job);
            return frame_->Fire(u"OnStartPlugin", {com::Variant(u"Print")});
        });
        window_ = MakeObject("Window", frame_->log);
        for (const char16_t* m : {u"CompleteOnLoad", u"CompleteOnUnload", u"ShowContextMenu"}) window_->SetMethod(m);
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            boxes_.push_back(text::Utf16ToUtf8(com::ToStr(args.at(0))));
            if (r) com::Variant(answer_).Detach(r);
            return S_OK;
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());

        route_ = Create(u"Nvk.Veloranet.RouteObject.5");
        print_ = Create(u"Nvk.Veloranet.PrintObject.5");
        ASSERT_TRUE(route_ && print_);
    }

    void TearDown() override {
        PageHost::TearDown();
        if (route_) CallName(route_.Get(), u"DisconnectFrame");
        if (print_) CallName(print_.Get(), u"DisconnectFrame");
        route_ = nullptr;
        print_ = nullptr;
        ::unsetenv("VLN_PRINT_DESTINATIONS");
        ::unsetenv("VLN_PRINT_DEFAULT");
        loop::Pump();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // A module object by its ProgID, connected to the frame.
    com::DispPtr Create(const char16_t* progId) {
        CLSID clsid{};
        com::DispPtr obj;
        if (CLSIDFromProgID(progId, &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(obj.Out())) != S_OK ||
            CallName(obj.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}) != S_OK)
            return nullptr;
        return obj;
    }

    // Saves a route through the records into the route folder; answers the file's path.
    std::string SaveRoute(const std::vector<routeanswer::Record>& records) {
        routeanswer::Answer a;
        a.tollTens = 123;
        a.records = records;
        com::Ptr<vlnroute::CRouteCond> cond = routetest::MakeCond({{u"東京駅", kLon, kLat}, {u"横浜駅", kLon, kLat}});
        com::Ptr<vlnroute::CRoutePackage> package = vlnroute::CRoutePackage::Make();
        int32_t code = 0;
        EXPECT_EQ(package->LoadAnswer(cond.Get(), routetest::MakeStream(routeanswer::Encode(a)).Get(), &code), 0);
        std::string folder;
        EXPECT_TRUE(core::GetRouteFolder(&folder, true));
        const std::string path = folder + "/guide.vlr";
        EXPECT_EQ(vlnroute::SaveRouteFile(path, package.Get()), 0);
        return path;
    }

    void ShowRoutePage() {
        if (!viewMade_) CreateView(320, 640);
        viewMade_ = true;
        Show("res://app/VLNRoute/route.html");
        ASSERT_TRUE(WaitFor("typeof routeObject !== 'undefined' && routeObject !== null"));
    }

    // Saves a route through the records into the route folder and opens it on the result page.
    void OpenRoute(const std::vector<routeanswer::Record>& records) {
        const std::string path = SaveRoute(records);
        ASSERT_FALSE(HasFailure());
        ShowRoutePage();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Run("String(Route_OpenFile('" + path + "'))"), "true");
        ASSERT_EQ(Run("Route_El('ResultPage').style.display"), "block");
    }

    // Prints through the result page's button, the page setup answered with OK.
    void Print() {
        backend_->QueueDialogResult("print-page-setup", ui::IDOK);
        Run("Route_El('PrintRoute').click(); ''");
    }

    static inline bool loopReady_ = false;
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_, map_;
    com::DispPtr work_, printWork_, external_, route_, print_;
    std::vector<std::string> boxes_;
    int32_t answer_ = 1;  // what message boxes answer
    bool viewMade_ = false;
    std::string pdf_;
};

std::vector<routeanswer::Record> LongRoute() {
    std::vector<routeanswer::Record> r = {{kLon, kLat, 0x80, {}}};
    for (int i = 1; i < 40; ++i) r.push_back({kLon + 1000 * i, kLat, uint8_t(i % 8 == 0 ? 0x40 : 0), {}});
    r[16].items = {routeanswer::Item::Toll(50)};
    r.push_back({kLon + 40000, kLat, 0x80, {}});
    return r;
}

// The overview and one page per guide page; header texts, the footer's page numbers and the
// header box's grey on the page.
TEST_F(RoutePages, PrintsTheOverviewAndEveryGuidePage) {
    OpenRoute(LongRoute());
    Print();
    const int guide = std::stoi(Run("String(routeLastPrintView.pages)"));
    ASSERT_GT(guide, 2);
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, guide + 1);
    const std::string first = print_test::PdfText(pdf_, 1);
    EXPECT_NE(first.find("東京駅～横浜駅"), std::string::npos) << first;
    EXPECT_NE(first.find("料金：1,230円"), std::string::npos) << first;
    EXPECT_NE(first.find("総距離："), std::string::npos) << first;
    EXPECT_NE(first.find("1/" + std::to_string(guide + 1)), std::string::npos) << first;
    EXPECT_NE(first.find("料金は改定される場合があります"), std::string::npos) << first;
    const std::string last = print_test::PdfText(pdf_, guide + 1);
    EXPECT_NE(last.find(std::to_string(guide + 1) + "/" + std::to_string(guide + 1)), std::string::npos) << last;
    // The header box (filled 0xE4E4E4) right of the logo, 40 px below the body's top.
    const std::string body = Run("var b = routeLastPrintView.body; [b.left, b.top, b.right, b.bottom].join(',')");
    double l = 0, t = 0, r = 0, btm = 0;
    ASSERT_EQ(std::sscanf(body.c_str(), "%lf,%lf,%lf,%lf", &l, &t, &r, &btm), 4) << body;
    constexpr int kDpi = 96;
    EXPECT_EQ(print_test::PdfPixel(pdf_, kDpi, static_cast<int>(r) - 4, static_cast<int>(t) + 46), "228 228 228");
    EXPECT_TRUE(boxes_.empty());
}

// A route of one guide page prints two pages, numbered 1/2 and 2/2; with "インデックスのみ印刷"
// only the overview, and the choice is remembered.
TEST_F(RoutePages, OneGuidePageAndTheIndexOnly) {
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    Print();
    ASSERT_EQ(Run("String(routeLastPrintView.pages)"), "1");
    ASSERT_EQ(print_test::PdfInfo(pdf_).pages, 2);
    EXPECT_NE(print_test::PdfText(pdf_, 1).find("1/2"), std::string::npos);
    EXPECT_NE(print_test::PdfText(pdf_, 2).find("2/2"), std::string::npos);

    // The page setup's options as the view offers them; PrintIndex ticked from the settings.
    EXPECT_EQ(Run("var v = new RoutePrintView(routeObject, routePackage, {PrintIndex: '-1'}, new Date());"
                  " var o = v.Init().AddUIList; v.Term(null);"
                  " o.map(function (x) { return x.ValueName + ':' + x.Value; }).join(',')"),
              "MonochromePrint:false,PrintIndex:true,PrintInfo:false,PrevieInfo:true,SetingMemo:true");
    std::error_code removed;
    vfs::RemoveFile(pdf_, removed);
    Run("var s = window.external.Frame.Profile.Read('Route') || window.external.Frame.CreateItem();"
        " s.PrintIndex = '-1'; window.external.Frame.Profile.Write('Route', s); ''");
    Print();
    EXPECT_EQ(print_test::PdfInfo(pdf_).pages, 1);
    EXPECT_EQ(print_test::PdfText(pdf_, 1).find("1/1"), std::string::npos);
    EXPECT_EQ(Run("String(window.external.Frame.Profile.Read('Route').PrintIndex)"), "-1");
}

// Bodies too small for the layout are refused with -10; the departure rounds up to five minutes
// through the calendar.
TEST_F(RoutePages, RefusedBodiesAndDepartures) {
    OpenRoute(LongRoute());
    struct Case {
        const char* body;
        const char* status;
    } cases[] = {{"{Left: 10, Top: 10, Right: 120, Bottom: 280}", "-10"},   // 110 mm wide
                 {"{Left: 10, Top: 10, Right: 200, Bottom: 140}", "-10"},   // 130 mm high
                 {"{Left: 10, Top: 10, Right: 128, Bottom: 147}", "0"}};    // 118 x 137 mm
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Run(std::string("var v = new RoutePrintView(routeObject, routePackage, null, new Date()); v.Init();"
                                  " var s = v.Calc({BodyRect: ") + c.body + ", PrintIndex: false, MonochromePrint: false,"
                      " GetScaleMask: function () { return 0x3FFF; }}).Status; v.Term(null); String(s)"),
                  c.status);
    }
    struct When {
        const char* now;
        const char* start;
        const char* shown;
    } whens[] = {{"2026, 11, 31, 23, 58", "''", "2027/01/01　00:00"},
                 {"2026, 1, 28, 9, 55", "''", "2026/02/28　09:55"},
                 {"2028, 1, 28, 23, 56", "''", "2028/02/29　00:00"},
                 {"2026, 5, 1, 10, 1", "'20090305,1230'", "2009/03/05　12:30"},
                 {"2026, 5, 1, 10, 1", "'2009030'", "2026/06/01　10:05"}};
    for (const When& w : whens) {
        SCOPED_TRACE(w.now);
        EXPECT_EQ(Run(std::string("RPV_DateText(RPV_Departure(") + w.start + ", new Date(" + w.now + ")))"), w.shown);
    }
}

// The guidance list: the header, a row per entry with its mark, texts and distances, and the
// section's time in its middle row.
TEST_F(RoutePages, GuidanceListRows) {
    OpenRoute(LongRoute());
    EXPECT_EQ(Run("Array.prototype.map.call(Route_El('ResultHeader').children, function (c) {"
                  " return c.textContent; }).join('|')"),
              "地点|名称|案内|区間\n距離\n[km]|累計\n距離\n[km]|区間\n時間\n[min]");
    const std::string rows = Run("Array.prototype.map.call(Route_El('ResultList').children, function (li) {"
                                 " return Array.prototype.map.call(li.children, function (c) { return c.textContent; }).join(','); }).join('|')");
    EXPECT_EQ(rows,
              "出発,東京駅,,0.000,0.000,|1,,,0.732,0.732,|2,,料金：500円,0.732,1.464,7|"
              "3,,,0.732,2.196,|4,,,0.732,2.928,|到着,横浜駅,,0.732,3.660,") << rows;
    EXPECT_EQ(Run("Route_El('ResultList').children[0].lastChild.className + '/' +"
                  " Route_El('ResultList').children[5].lastChild.className"),
              "cell time range-begin/cell time range-end");
    // Names go in as text.
    EXPECT_EQ(Run("Route_El('ResultList').querySelectorAll('b, script').length"), "0");
    // The speeds of the search: the car's two on the page, walking and cycling one each.
    EXPECT_EQ(Run("Route_El('ResultSpeed').textContent"), "一般道：30km/h　高速・有料道/80km/h");
    EXPECT_EQ(Run("[{Way: 'walk', SpeedWalk: 4}, {Way: 'bicycle', SpeedBicycle: 15},"
                  " {Way: 'truck', SpeedCar: 40, SpeedCarfast: 90}].map(Route_SpeedText).join('|')"),
              "徒歩:4km/h|自転車:15km/h|一般道：40km/h　高速・有料道/90km/h");
}

// A click on an entry centres the map on it; play moves the marker from that entry, the map
// following, until the goal stops it; pause holds it, stop clears the selection.
TEST_F(RoutePages, EntriesAndDriveAlong) {
    OpenRoute(LongRoute());
    EXPECT_EQ(Run("Route_El('DriveMoved').textContent + Route_El('DriveRest').textContent"),
              "移動距離 0.000km/3.660km(残り 3.660km)");
    Run("Route_El('ResultList').children[1].click(); ''");
    EXPECT_FALSE(frame_->Calls("Frame.SetPosition(," + std::to_string(kLon + 8000) + "," + std::to_string(kLat)).empty());
    EXPECT_EQ(Run("Route_El('ResultList').children[1].className"), "selected");
    // The entry opened the module object's crossing-map window (DetailView.Show).
    GtkWidget* crossMap = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (title && std::string(title) == "RouteCrossMap") crossMap = GTK_WIDGET(l->data);
    }
    g_list_free(toplevels);
    ASSERT_TRUE(crossMap);
    EXPECT_TRUE(gtk_widget_get_visible(crossMap));
    Run("routeObject.DetailView.Hide(); ''");
    EXPECT_FALSE(gtk_widget_get_visible(crossMap));
    // The map moved elsewhere takes it away too (the page's OnChangedPosHandler).
    Run("Route_El('ResultList').children[1].click(); ''");
    ASSERT_TRUE(gtk_widget_get_visible(crossMap));
    frame_->Fire(u"OnChangedPosition", {com::Variant(u""), com::Variant(int32_t{kLon}), com::Variant(int32_t{kLat}),
                                        com::Variant(u"")});
    EXPECT_FALSE(gtk_widget_get_visible(crossMap));

    // 300000 / 300 = 1000 m a tick: the marker starts at entry 1 (0.732 km) and reaches the goal.
    Run("RouteDrive_Play(); ''");
    ASSERT_TRUE(WaitFor("!RouteDrive_Playing()"));
    const std::vector<std::string> moves = frame_->Calls("Frame.SetPosition(");
    ASSERT_GE(moves.size(), 4u);
    EXPECT_EQ(moves.back(), "Frame.SetPosition(," + std::to_string(kLon + 40000) + "," + std::to_string(kLat) + ")");
    EXPECT_EQ(Run("Route_El('DriveRest').textContent"), "(残り 0.000km)");
    EXPECT_EQ(Run("String(routeDrive.selected)"), "-1");

    // Pause keeps the marker where it is; a new play goes on from there.
    map_->SetProperty(u"RealScale", com::Variant(int32_t(3000)));  // 10 m a tick
    Run("RouteDrive_Play(); ''");
    ASSERT_TRUE(WaitFor("Number(routePackage.ScrollCtrl.MoveDistance) >= 30"));
    Run("RouteDrive_Pause(); ''");
    const std::string held = Run("String(routePackage.ScrollCtrl.MoveDistance)");
    const size_t refreshes = frame_->Calls("Map.Refresh").size();
    EXPECT_GE(refreshes, 1u);
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Run("String(routePackage.ScrollCtrl.MoveDistance)"), held);
    // Held fast-forward moves four steps a tick.
    Run("RouteDrive_Play(); RouteDrive_Hold(4); ''");
    const int before = std::stoi(held);
    ASSERT_TRUE(WaitFor("Number(routePackage.ScrollCtrl.MoveDistance) >= " + std::to_string(before + 200)));
    Run("RouteDrive_Stop(); ''");
    EXPECT_EQ(Run("String(RouteDrive_Playing()) + Route_El('ResultList').querySelectorAll('.selected').length"), "false0");
    // Leaving the result for a new route stops the travel.
    Run("RouteDrive_Play(); Route_El('NewRoute').click(); ''");
    EXPECT_EQ(Run("String(RouteDrive_Playing())"), "false");
}

// "Web" opens the route's points and words on the web map's route page in the user's browser
// (a recorder for "http:"); without a browser the page says so.
TEST_F(RoutePages, WebButtonOpensTheRouteInTheBrowser) {
    const std::string file = mailtest::InstallSchemeRecorder(UserEnv(), "http");
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    // The shown condition with a via point ten seconds east and other words.
    Run("routeCondition.InsertAt(1, '品川駅', " + std::to_string(kLon + 2560) + ", " + std::to_string(kLat) +
        "); routeCondition.Way = 'walk'; routeCondition.Hw = 'avoid'; Route_El('WebRoute').click(); ''");
    EXPECT_EQ(mailtest::RecordedAddress(file),
              "http://map.velora.invalid/routemap/routeset.cgi?Func=r&MAPS=E546.45.0.0N139.9.45.0"
              "&MAPK1=E546.45.10.0N139.9.45.0&MAPG=E546.45.0.0N139.9.45.0&COND=normal&HW=avoid&FR=default"
              "&REST=use&WAY=walk");
    EXPECT_TRUE(boxes_.empty());
    // Nothing of it went through the page's own window opener.
    EXPECT_TRUE(OpenedWindows().empty());
}

TEST_F(RoutePages, WebButtonWithoutBrowser) {
    mailtest::HideSystemPrograms(UserEnv());
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 600, kLat, 0x80, {}}});
    Run("Route_El('WebRoute').click(); ''");
    EXPECT_EQ(boxes_, std::vector<std::string>{"ブラウザを起動することが出来ませんでした。"});
}

// "携帯": the result's mail text for a mobile phone, sent to the user's mail program (a recorder
// for "mailto:") and copied through the frame with its CR LF line breaks; both buttons wait for a
// text; a refused copy is told.
TEST_F(RoutePages, MobilePageSendsAndCopiesTheMailText) {
    const std::string file = mailtest::InstallMailRecorder(UserEnv());
    std::vector<std::string> copied;
    HRESULT clipboard = S_OK;
    frame_->frame->SetMethod(u"WriteClipboard", [&](const std::vector<com::Variant>& a, VARIANT*) {
        com::Variant t;
        if (a.empty() || FAILED(com::DispPtr(com::ToDispatch(a[0])).GetPropertyByName(u"Text", &t))) return E_FAIL;
        copied.push_back(text::Utf16ToUtf8(com::ToStr(t)));
        return clipboard;
    });
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    Run("Route_El('MobileRoute').click(); ''");
    ASSERT_EQ(Run("Route_El('MobilePage').style.display"), "block");
    const std::string text = Run("Route_MobileText()");
    EXPECT_EQ(text.rfind("ケータイ向け「Velora」でルートを表示します。\r\nhttp://mobile.velora.invalid/map.cgi?RK=C"
                         "&RS=E546.45.0.0N139.9.45.0&RG=E546.45.0.0N139.9.45.0&PF=", 0), 0u) << text;
    EXPECT_EQ(Run("String(Route_El('MobileSend').disabled || Route_El('MobileCopy').disabled)"), "false");
    // The page drew its text (VLN_SCREENSHOTS keeps the picture).
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(ui_test::Snapshot(Window(), "route-mobile-page"));
    Run("Route_El('MobileSend').click(); Route_El('MobileCopy').click(); ''");
    EXPECT_EQ(mailtest::UnquotedBody(mailtest::RecordedAddress(file)), text);
    EXPECT_EQ(copied, std::vector<std::string>{text});
    EXPECT_TRUE(boxes_.empty());

    clipboard = E_FAIL;
    Run("Route_El('MobileCopy').click(); ''");
    EXPECT_EQ(boxes_, std::vector<std::string>{"本文のコピーに失敗しました。"});
    Run("var t = Route_El('MobileText'); t.value = ''; t.dispatchEvent(new frames.RoutePage.Event('input')); ''");
    EXPECT_EQ(Run("String(Route_El('MobileSend').disabled) + Route_El('MobileCopy').disabled"), "truetrue");
    Run("Route_El('MobileBack').click(); ''");
    EXPECT_EQ(Run("Route_El('ResultPage').style.display + routePage"), "blockroute_result.html");
}

TEST_F(RoutePages, MobilePageWithoutMailProgram) {
    mailtest::HideSystemPrograms(UserEnv());
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 600, kLat, 0x80, {}}});
    Run("Route_El('MobileRoute').click(); Route_El('MobileSend').click(); ''");
    EXPECT_EQ(boxes_, std::vector<std::string>{"メールソフトが設定されていません。\nメールソフトを設定して下さい。"});
    // The page stays with the tab: it comes back with the work item.
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Run("Route_El('MobilePage').style.display + cmn_GetWork('Route').RoutePage0"), "blockroute_mobile.html");
}

// The point list: an entry dragged onto another moves there; its menu offers adding the centre,
// deleting the entry under the pointer and adding the home position, the adding entries disabled
// at seven points.
TEST_F(RoutePages, PointListDragAndMenu) {
    std::vector<std::string> entries;
    com::DispPtr addHome;
    window_->SetMethod(u"ShowContextMenu", [&](const std::vector<com::Variant>& a, VARIANT*) {
        entries.clear();
        com::DispPtr items(com::ToDispatch(a.at(2)));
        com::Variant length;
        items.GetPropertyByName(u"length", &length);
        for (int i = 0; i < com::ToI4(length); ++i) {
            com::Variant entry, label, enabled, click;
            items.GetPropertyByName(text::Utf8ToUtf16(std::to_string(i)).c_str(), &entry);
            com::DispPtr e(com::ToDispatch(entry));
            e.GetPropertyByName(u"Text", &label);
            e.GetPropertyByName(u"Enabled", &enabled);
            entries.push_back(text::Utf16ToUtf8(com::ToStr(label)) + (com::ToBool(enabled) ? "" : "(x)"));
            if (i == 2 && SUCCEEDED(e.GetPropertyByName(u"Click", &click))) addHome = com::DispPtr(com::ToDispatch(click));
        }
        return S_OK;
    });
    for (auto [name, value] : {std::pair{u"Longitude", kLon + 5000}, std::pair{u"Latitude", kLat}}) {
        com::Variant v(int32_t{value});
        ASSERT_EQ(core::PutItemProperty(frame_->home.Get(), name, &v), S_OK);
    }
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    Run("Route_AddPoint('甲', 1, 2); Route_AddPoint('乙', 3, 4); Route_AddPoint('丙', 5, 6); ''");
    const std::string names =
        "var n = []; for (var i = 0; i < routeCondition.Count; ++i) n.push(routeCondition.Item(i).Name);"
        " n.join('/') + ' ' + routeSelected";
    // A press on the first entry released on the third.
    Run("var w = frames.RoutePage, li = Route_El('SpotList').children;"
        " li[0].dispatchEvent(new w.MouseEvent('mousedown', {button: 0, bubbles: true}));"
        " li[2].dispatchEvent(new w.MouseEvent('mouseup', {button: 0, bubbles: true})); ''");
    EXPECT_EQ(Run(names), "乙/丙/甲 2");
    // A release without a press on the list moves nothing.
    Run("var w = frames.RoutePage; Route_El('SpotList').children[0].dispatchEvent("
        "new w.MouseEvent('mouseup', {button: 0, bubbles: true})); ''");
    EXPECT_EQ(Run(names), "乙/丙/甲 2");

    Run("var w = frames.RoutePage; Route_El('SpotList').children[1].dispatchEvent("
        "new w.MouseEvent('contextmenu', {button: 2, bubbles: true, cancelable: true})); ''");
    EXPECT_EQ(entries, (std::vector<std::string>{"地点追加", "削除", "ホームを追加"}));
    EXPECT_EQ(Run(names), "乙/丙/甲 1");
    ASSERT_TRUE(addHome);
    ASSERT_EQ(addHome.Invoke0(DISPID_VALUE), S_OK);
    EXPECT_EQ(Run(names), "乙/丙/ホームポジション/甲 2");
    EXPECT_EQ(Run("String(routeCondition.Item(2).Longitude)"), std::to_string(kLon + 5000));

    Run("Route_AddPoint('丁', 7, 8); Route_AddPoint('戊', 9, 10); Route_AddPoint('己', 11, 12); routeSelected = -1;"
        " Route_RefreshSpots(); var w = frames.RoutePage; Route_El('SpotList').dispatchEvent("
        "new w.MouseEvent('contextmenu', {button: 2, bubbles: true, cancelable: true})); ''");
    EXPECT_EQ(entries, (std::vector<std::string>{"地点追加(x)", "削除(x)", "ホームを追加(x)"}));
}

// route.html is the frame set of the title bar, the route page and the edge frames; the keys
// pressed in the route page reach the frame set's scripts: Delete removes the selected point,
// Backspace outside a text field goes nowhere.
TEST_F(RoutePages, FramesAndKeysOfThePointPage) {
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Run("Array.prototype.map.call(document.querySelectorAll('frame'), function (f) {"
                  " return f.name + '=' + f.contentDocument.title; }).join()"),
              "TitlePage=Title,TabLeft=TabLeft,RoutePage=ルート,TabRight=TabRight,TabBottom=TabBottom");
    Run("Route_AddPoint('甲', 1, 2); Route_AddPoint('乙', 3, 4); Route_AddPoint('丙', 5, 6);"
        " Route_El('SpotList').children[1].click(); ''");
    const std::string press =
        "var w = frames.RoutePage, e = new w.KeyboardEvent('keydown', {keyCode: KEY, bubbles: true, cancelable: true});"
        " w.document.body.dispatchEvent(e); String(e.defaultPrevented)";
    auto Press = [&](int key) { return Run(std::regex_replace(press, std::regex("KEY"), std::to_string(key))); };
    EXPECT_EQ(Press(8), "true");
    EXPECT_EQ(Run("String(routeCondition.Count)"), "3");
    EXPECT_EQ(Press(46), "true");
    EXPECT_EQ(Run("var n = []; for (var i = 0; i < routeCondition.Count; ++i) n.push(routeCondition.Item(i).Name);"
                  " n.join('/') + ' ' + Route_El('SpotList').children.length"),
              "甲/丙 2");
    // Other keys are left to the page.
    EXPECT_EQ(Press(65), "false");
}

// The page's visible page, the current tab's buttons and the names of the listed points.
constexpr const char* kTabView =
    "var shown = ['SpotPage', 'ResultPage', 'OptionPage', 'ErrorPage', 'ProgressPage'].filter(function (id) {"
    " return Route_El(id).style.display === 'block'; }).join();"
    " var tabs = [1, 2, 3].map(function (n) { var t = Route_TitleEl('Tab' + n);"
    "  return (t.className.indexOf('current') >= 0 ? '*' : '') + (t.disabled ? 'x' : 'o'); }).join(' ');"
    " var names = []; for (var i = 0; i < routeCondition.Count; ++i) names.push(String(routeCondition.Item(i).Name));"
    " shown + ' ' + tabs + ' ' + names.join('/')";

// Only tab 1 until the first result; then tabs 2 and 3 start from its points, each tab keeps
// its own page and points, and no tab changes while a search runs.
TEST_F(RoutePages, TabsKeepTheirOwnRoutes) {
    const std::string path = SaveRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Run(kTabView), "SpotPage *o x x ");
    Run("Route_TitleEl('Tab2').disabled = false; Route_TitleEl('Tab2').click(); ''");
    EXPECT_EQ(Run("String(routeTab) + routeTabFlag"), "00");

    ASSERT_EQ(Run("String(Route_OpenFile('" + path + "'))"), "true");
    EXPECT_EQ(Run(kTabView), "ResultPage *o o o 東京駅/横浜駅");
    EXPECT_EQ(Run("String(routeTabFlag)"), "1");

    frame_->log->clear();
    Run("Route_TitleEl('Tab2').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage o *o o 東京駅/横浜駅");
    EXPECT_EQ(Run("String(routeTabFlag)"), "2");
    // The result of tab 1 leaves the map with it.
    EXPECT_FALSE(frame_->Calls("Frame.SetObject(Route.Result,").empty());
    EXPECT_FALSE(frame_->Calls("Frame.SetRouteDrawer(Route,").empty());
    Run("Route_AddPoint('品川駅', " + std::to_string(kLon) + ", " + std::to_string(kLat) + "); ''");

    Run("Route_TitleEl('Tab1').click(); ''");
    EXPECT_EQ(Run(kTabView), "ResultPage *o o o 東京駅/横浜駅");
    EXPECT_EQ(Run("Route_El('ResultTitle').textContent"), "検索結果（読込データ）");
    Run("Route_TitleEl('Tab3').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage o o *o 東京駅/横浜駅");
    Run("Route_TitleEl('Tab2').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage o *o o 東京駅/横浜駅/品川駅");

    Run("routeSearching = true; Route_TitleEl('Tab1').click(); routeSearching = false; ''");
    EXPECT_EQ(Run("String(routeTab)"), "1");
    EXPECT_TRUE(boxes_.empty());
}

// Every tab's state goes into the work item when the page goes and comes back with it.
TEST_F(RoutePages, TabsSurviveTheWorkItem) {
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    Run("Route_TitleEl('Tab3').click(); Route_AddPoint('品川駅', " + std::to_string(kLon) + ", " +
        std::to_string(kLat) + "); Route_ShowOptions(); ''");
    ShowRoutePage();  // the page unloads and loads again
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Run("var w = cmn_GetWork('Route'); [w.SelectTabName, w.TabMngFlag, w.RoutePage0, w.bSaveData0,"
                  " w.RoutePage2, w.SelectedID2, w.RoutePage1].join()"),
              "tab3,2,route_result.html,true,route_option.html,2,route_spot.html");
    EXPECT_EQ(Run(kTabView), "OptionPage o o *o 東京駅/横浜駅/品川駅");
    Run("Route_TitleEl('Tab1').click(); ''");
    EXPECT_EQ(Run(kTabView), "ResultPage *o o o 東京駅/横浜駅");
    EXPECT_EQ(Run("Route_El('SaveButton').disabled + Route_El('ResultBack').textContent"), "trueこの条件で再検索");
}

// "すべて削除" on tab 1 empties the other tabs and closes them; on another tab only that tab.
TEST_F(RoutePages, DeletingAllOnTabOneClosesTheOtherTabs) {
    OpenRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    answer_ = 6;  // IDYES
    Run("Route_TitleEl('Tab2').click(); Route_El('DeleteAll').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage o *o o ");
    Run("Route_TitleEl('Tab3').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage o o *o 東京駅/横浜駅");
    Run("Route_TitleEl('Tab1').click(); Route_El('NewRoute').click(); Route_AddPoint('品川駅', 1, 2);"
        " Route_El('DeleteAll').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage *o x x ");
    EXPECT_EQ(Run("String(routeTabFlag) + routeTabs[1].condition.Count + routeTabs[2].condition.Count +"
                  " routeTabs[1].page + routeTabs[2].pkg"),
              "000route_spot.htmlnull");
    EXPECT_EQ(boxes_, std::vector<std::string>(2, "登録地点を全て削除しますか？"));
}

// "新規ルート" after an opened file returns to the condition that was current before it: its
// options stay, its points go.
TEST_F(RoutePages, NewRouteAfterAFileReturnsToThePreviousCondition) {
    const std::string path = SaveRoute({{kLon, kLat, 0x80, {}}, {kLon + 300, kLat, 0x40, {}}, {kLon + 600, kLat, 0x80, {}}});
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    Run("routeCondition.Way = 'walk'; routeCondition.SpeedWalk = 5; routeCondition.Hw = 'avoid';"
        " Route_AddPoint('甲', 1, 2); Route_AddPoint('乙', 3, 4); ''");
    ASSERT_EQ(Run("String(Route_OpenFile('" + path + "'))"), "true");
    EXPECT_EQ(Run("String(routeCondition.Way) + routeCondition.Count"), "car2");
    Run("Route_El('NewRoute').click(); ''");
    EXPECT_EQ(Run(kTabView), "SpotPage *o o o ");
    EXPECT_EQ(Run("[routeCondition.Way, routeCondition.SpeedWalk, routeCondition.Hw, routeLoaded].join()"),
              "walk,5,avoid,false");
    // A second new route keeps what is there.
    Run("Route_AddPoint('丙', 5, 6); Route_El('NewRoute').click(); ''");
    EXPECT_EQ(Run("String(routeCondition.Way) + routeCondition.Count"), "walk0");
}

// The title bar: the online help under Frame.HelpURL and the close button.
TEST_F(RoutePages, TitleButtonsOpenTheHelpAndClose) {
    frame_->frame->SetProperty(u"HelpURL", com::Variant(u"http://product.invalid/manual/"));
    ShowRoutePage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor("frames.TitlePage.document.readyState === 'complete' &&"
                        " frames.TitlePage.document.getElementById('CloseButton').title !== ''"));
    EXPECT_EQ(Run("frames.TitlePage.document.getElementById('CloseButton').title"), "ルート検索を終了します");
    Run("var d = frames.TitlePage.document, w = frames.TitlePage;"
        " ['HelpButton', 'CloseButton'].forEach(function (id) { var b = d.getElementById(id);"
        "  b.dispatchEvent(new w.MouseEvent('mousedown', {button: 0}));"
        "  b.dispatchEvent(new w.MouseEvent('mouseup', {button: 0})); }); ''");
    EXPECT_EQ(frame_->Calls("Frame.StopPlugin"), std::vector<std::string>{"Frame.StopPlugin(Route)"});
    ASSERT_TRUE(WaitUntil([] { return !OpenedWindows().empty(); }));
    EXPECT_EQ(OpenedWindows().back(), "http://product.invalid/manual/route.html");
}

// While another plug-in is being started (the lock answers more than 1) the page leaves the
// work item alone.
TEST_F(RoutePages, HeldLockLeavesTheWorkItemAlone) {
    frame_->frame->SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(2)));
    CreateView(320, 640);
    Show("res://app/VLNRoute/route.html");
    ASSERT_TRUE(WaitFor("typeof Route_OnLoad === 'function' && document.readyState === 'complete'"));
    EXPECT_EQ(Run("String(routeObject)"), "null");
    Show("about:blank");
    EXPECT_FALSE(frame_->Calls("Frame.UnlockExecPlugin").empty());
    com::Variant name, value;
    EXPECT_NE(core::GetItemPropertyAt(work_.Get(), 0, &name, &value), S_OK);
}

}  // namespace
