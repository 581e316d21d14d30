// The GPS pages over the real GPS object of VLNGps.so, created by its ProgID as the plug-in
// manager does; the module serves its own pages. The name dialogs are answered by the headless
// UI backend, the pages' message boxes by the test window object, the receiver is a
// pseudo-terminal the test writes sentences into.
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Programs/Applications/VLNGps/tests/gps_test_support.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "core/Dispatch.h"
#include "core/Item.h"
#include "core/testing/RecordingFrame.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/web/testing/PageHost.h"

namespace {

using gpstest::Gsa;
using gpstest::Rmc;
using vln::testing::CallName;
using vln::testing::MakeObject;

struct Box {
    std::string text;
    std::string caption;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A log of four $GPRMC sentences, the second without a fix: loaded, it has three fixes whose
// sentence numbers are 1, 3 and 4.
const std::string kRmc1 = Rmc("000010", "A", "3540.0000", "13945.0000", "120407");
const std::string kRmc2 = Rmc("000020", "V", "", "", "120407");
const std::string kRmc3 = Rmc("000030", "A", "3540.0100", "13945.0100", "120407") + Gsa("3");
const std::string kRmc4 = Rmc("004000", "A", "3540.0200", "13945.0200", "120407");
const std::string kLog = "$GPGSV,1,1,00*79\r\n" + kRmc1 + kRmc2 + kRmc3 + kRmc4;

class GpsPages : public web::testing::PageHost {
protected:
    static void SetUpTestSuite() {
        StartHost("gps-pages");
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
        gps_ = UserEnv().data() + "/Norvik Veloranet/GPS";
        std::error_code ec;
        vfs::DeleteTree(gps_, ec);

        frame_ = std::make_unique<vln::testing::RecordingFrame>();
        log_ = frame_->log;
        work_ = core::NewItem();
        plugins_ = MakeObject("PluginManager", log_);
        plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(obj_.Get()).Detach(r);
            return S_OK;
        });
        plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>&, VARIANT* r) {
            if (r) com::Variant(work_.Get()).Detach(r);
            return S_OK;
        });
        vln::testing::CScriptObject& frame = *frame_->frame;
        frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
        frame.SetMethod(u"LockExecPlugin", vln::testing::Returning(com::Variant(1)));
        for (const char16_t* m : {u"UnlockExecPlugin", u"SetObject", u"ActivateObject",
                                  u"SetRouteDrawer", u"ActivateRouteDrawer"})
            frame.SetMethod(m);
        AnswerMap();
        frame_->AcceptSinks();
        window_ = MakeObject("Window", log_);
        window_->SetMethod(u"CompleteOnLoad");
        window_->SetMethod(u"CompleteOnUnload");
        window_->SetMethod(u"MessageBox", [this](const std::vector<com::Variant>& args, VARIANT* r) {
            boxes_.push_back({text::Utf16ToUtf8(com::ToStr(args.at(0))),
                              text::Utf16ToUtf8(com::ToStr(args.at(1)))});
            int32_t answer = 6;  // IDYES
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            if (r) com::Variant(answer).Detach(r);
            return S_OK;
        });
        external_ = core::NewItem();
        com::Variant f(frame_->Dispatch()), w(window_->Dispatch());
        core::PutItemProperty(external_, u"Frame", &f);
        core::PutItemProperty(external_, u"Window", &w);
        SetExternal(external_.Get());

        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.GpsObject.1", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {com::Variant(frame_->Dispatch())}), S_OK);
    }
    void TearDown() override {
        PageHost::TearDown();
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        if (master_ >= 0) close(master_);
        loop::Pump();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // The frame's map window: 640 by 480 pixels over 6400 by 4800 units, a centre mark shown.
    void AnswerMap() {
        map_ = gpstest::AnswerMapWindow(*frame_);
        map_->SetProperty(u"CenterMark", com::Variant(int16_t{1}));
    }

    // Shows the plug-in's page on the tab and waits for the body's page to be ready.
    void ShowTab(const char* tab) {
        com::Variant t(text::Utf8ToUtf16(tab));
        core::PutItemProperty(work_, u"Tab", &t);
        if (!View()) CreateView(320, 640);
        const size_t loads = Calls("Window.CompleteOnLoad").size();
        Show("res://app/VLNGps/Gps.html", [&] { return Calls("Window.CompleteOnLoad").size() > loads; });
        WaitForBody(std::string(tab) == "Log" ? "gpsLogTree" : "gpsLocEngine");
    }
    // Waits until the body frame's page has set the global it makes when loaded.
    void WaitForBody(const std::string& global) {
        ASSERT_TRUE(WaitFor("(function () { var w = document.getElementById('GpsBody').contentWindow;"
                            " return !!(w && w.document.readyState === 'complete' && w." +
                            global + "); })()"))
            << global;
    }
    // Runs script in the body frame's page (its window is w).
    std::string Body(const std::string& script) {
        return Run("(function (w) { return " + script +
                   "; })(document.getElementById('GpsBody').contentWindow)");
    }
    // The titles of the log tree's rows in order, joined with "|"; selected ones in brackets.
    std::string Rows() {
        return Body("Array.prototype.map.call(w.document.querySelectorAll('#LogList .title'),"
                    " function (t) { return t.className.indexOf('selected') >= 0 ?"
                    " '[' + t.textContent + ']' : t.textContent; }).join('|')");
    }
    // A press and release on one row's title and the release on another's (or the same).
    void Drag(const std::string& from, const std::string& onto, bool ctrl = false) {
        const std::string find = "function (p) { return Array.prototype.filter.call("
                                 "w.document.querySelectorAll('#LogList .title'), function (t) {"
                                 " return t.getAttribute('data-path') === p; })[0]; }";
        Body("(function (find) { var o = {button: 0, bubbles: true, ctrlKey: " +
             std::string(ctrl ? "true" : "false") +
             "}; find(" + Quoted(from) + ").dispatchEvent(new w.MouseEvent('mousedown', o));"
             " find(" + Quoted(onto) + ").dispatchEvent(new w.MouseEvent('mouseup', o));"
             " return ''; })(" + find + ")");
    }
    void Click(const std::string& path, bool ctrl = false) { Drag(path, path, ctrl); }
    std::string Text(const char* id) {
        return Body(std::string("w.document.getElementById('") + id + "').textContent");
    }
    static std::string Quoted(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    void WriteLog(const std::string& relative, const std::string& body) {
        std::error_code ec;
        const std::string path = gps_ + "/" + relative;
        vfs::CreateDirectories(path.substr(0, path.rfind('/')), ec);
        std::ofstream(path, std::ios::binary) << body;
    }
    // Gives Port1 of the user's settings a pseudo-terminal; the test keeps its master.
    void OpenPort() {
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
        close(slave);
        SetPort1(name);
    }
    void SetPort1(const std::string& path) { ASSERT_TRUE(gpstest::SetGpsPort(1, path)); }
    // Leaves a screenshot of the view's window as <name>.png in the folder VLN_E2E_SHOTS names
    // (nothing without it), to look at what the test saw.
    void KeepShot(const char* name) {
        const char* folder = std::getenv("VLN_E2E_SHOTS");
        if (!folder || !Window()) return;
        WaitUntil([] { return false; }, 300);  // let the view paint
        GdkWindow* w = gtk_widget_get_window(Window());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w),
                                                     gdk_window_get_height(w));
        if (!shot) return;
        gdk_pixbuf_save(shot, (std::string(folder) + "/" + name + ".png").c_str(), "png", nullptr,
                        nullptr);
        g_object_unref(shot);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const Box& b : boxes_) texts.push_back(b.caption + ":" + b.text);
        return texts;
    }

    static inline bool loopReady_ = false;
    ui::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<vln::testing::RecordingFrame> frame_;
    com::Ptr<vln::testing::CScriptObject> plugins_, window_, map_;
    com::DispPtr work_, external_, obj_;
    std::vector<Box> boxes_;
    std::deque<int32_t> answers_;
    std::string gps_;
    int master_ = -1;
};

TEST_F(GpsPages, LocationFollowsTheReceiverUntilItIsUnplugged) {
    ShowTab("Location");
    // The defaults: port 1 at 4800 bits per second, the log saved.
    EXPECT_EQ(Body("[w.document.getElementById('PortNo').value, w.document.getElementById('BaudRate').value,"
                   " w.document.getElementById('SaveLog').checked].join(',')"),
              "1,4800,true");
    // Settings that are not decimal digits are refused before any start.
    const struct {
        const char* port;
        const char* rate;
        const char* box;
    } refused[] = {
        {"１", "4800", "GPS設定:ポート番号は、半角数字で入力して下さい。"},
        {"", "4800", "GPS設定:ポート番号は、半角数字で入力して下さい。"},
        {"1", "48k", "GPS設定:ボーレートは、半角数字で入力して下さい。"},
    };
    for (const auto& r : refused) {
        boxes_.clear();
        Body(std::string("(w.document.getElementById('PortNo').value = ") + Quoted(r.port) +
             ", w.document.getElementById('BaudRate').value = " + Quoted(r.rate) +
             ", w.GpsLoc_Start(), '')");
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{r.box}) << r.port << " " << r.rate;
    }
    // A port that is not there.
    SetPort1(UserEnv().Path("no-such-port"));
    boxes_.clear();
    Body("(w.document.getElementById('PortNo').value = '1',"
         " w.document.getElementById('BaudRate').value = '4800', w.GpsLoc_Start(), '')");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"GPS接続:GPSレシーバに接続できませんでした。"});
    EXPECT_EQ(Body("w.document.getElementById('StopButton').disabled"), "true");

    // The receiver: the map follows its fixes, the centre mark hidden meanwhile.
    OpenPort();
    boxes_.clear();
    Body("(w.GpsLoc_Start(), '')");
    EXPECT_EQ(Body("w.document.getElementById('StopButton').disabled"), "false");
    EXPECT_EQ(Text("StatusText"), "現在地を取得中です...");
    com::Variant mark;
    ASSERT_EQ(com::DispPtr(map_->Dispatch()).GetPropertyByName(u"CenterMark", &mark), S_OK);
    EXPECT_EQ(com::ToI4(mark), 0);
    std::string fed;
    for (int i = 0; i < 6; ++i) fed += kRmc1 + kRmc3;
    ASSERT_EQ(write(master_, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    ASSERT_TRUE(WaitUntil([&] { return !Calls("Frame.SetPosition").empty(); }));
    ASSERT_TRUE(WaitFor("document.getElementById('GpsBody').contentWindow.document"
                        ".getElementById('StatusPic').className === 'fix'"));
    EXPECT_EQ(Text("StatusText"), "");
    EXPECT_FALSE(Calls("Frame.ActivateObject(Gps)").empty());
    KeepShot("gps-location");

    // Unplugged: the page stops the engine and says so once.
    close(master_);
    master_ = -1;
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"GPS接続:GPSレシーバとの接続が切断されました。"});
    EXPECT_EQ(Body("w.document.getElementById('StartButton').disabled"), "false");
    ASSERT_EQ(com::DispPtr(map_->Dispatch()).GetPropertyByName(u"CenterMark", &mark), S_OK);
    EXPECT_EQ(com::ToI4(mark), 1);
    // The settings went into the profile; the log has its final name.
    com::Variant read;
    ASSERT_EQ(CallName(frame_->profile.Get(), u"Read", {com::Variant(u"Gps")}, &read), S_OK);
    com::DispPtr gps(com::ToDispatch(read));
    ASSERT_TRUE(gps);
    std::u16string port, rate, save;
    gps.GetStr(u"GpsPortNo", &port);
    gps.GetStr(u"GpsBaudRate", &rate);
    gps.GetStr(u"GpsSaveLog", &save);
    EXPECT_EQ(port + u"," + rate + u"," + save, u"1,4800,1");
    std::vector<vfs::DirEntry> logs;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(gps_, &logs, ec));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].name.size(), std::string("20070412_0930_1045.dat").size()) << logs[0].name;
}

TEST_F(GpsPages, ShowsALogWithItsDistanceTimesAndFittedScaleAndNamesAsText) {
    WriteLog("a/朝.dat", kLog);
    WriteLog("<b>x<i>.DAT", kRmc1);
    WriteLog("b.txt", kRmc1);
    ShowTab("Log");
    EXPECT_EQ(Rows(), "GPSログ|a|<b>x<i>");
    EXPECT_EQ(Body("w.document.querySelectorAll('#LogList b, #LogList i').length"), "0");
    Body("(w.gpsLogTree.ToggleFolder('a'), '')");
    EXPECT_EQ(Rows(), "GPSログ|a|朝|<b>x<i>");

    Click("a\\朝");
    EXPECT_EQ(Rows(), "GPSログ|a|[朝]|<b>x<i>");
    EXPECT_EQ(Text("StartTime"), "開始時間：2007/04/12 09:00");
    EXPECT_EQ(Text("GoalTime"), "終了時間：2007/04/12 09:40");
    const std::string distance = Text("TotalDistance");
    EXPECT_EQ(distance.rfind("総距離：0.", 0), 0u) << distance;
    EXPECT_NE(distance.find("km"), std::string::npos) << distance;
    EXPECT_FALSE(Calls("Frame.SetRealScale(MapWindow,781)").empty());
    EXPECT_FALSE(Calls("Frame.SetRouteDrawer(Gps,").empty());
    EXPECT_FALSE(Calls("Frame.ActivateRouteDrawer(Gps)").empty());
    EXPECT_FALSE(Calls("Frame.SetPosition(,").empty());
    EXPECT_EQ(Body("w.document.getElementById('Divide').disabled"), "false");
    KeepShot("gps-log");

    // The page comes back with the log shown; closing hands the map an empty drawer.
    Show("about:blank");
    ShowTab("Log");
    EXPECT_EQ(Rows(), "GPSログ|a|[朝]|<b>x<i>");
    EXPECT_EQ(Text("LogName"), "朝");
    const size_t drawers = Calls("Frame.SetRouteDrawer(Gps,").size();
    Body("(w.GpsLog_CloseLog(), '')");
    const std::vector<std::string> after = Calls("Frame.SetRouteDrawer(Gps,");
    ASSERT_EQ(after.size(), drawers + 1);
    EXPECT_EQ(after.back(), "Frame.SetRouteDrawer(Gps,null)");
    EXPECT_EQ(Text("StartTime"), "");
    EXPECT_EQ(Body("w.document.getElementById('Divide').disabled"), "true");
}

TEST_F(GpsPages, DividesTheSliceBetweenTheChosenFixesBySentenceNumber) {
    WriteLog("log.dat", kLog);
    ShowTab("Log");
    Click("log");
    Body("(w.GpsLog_Divide(), '')");
    WaitForBody("gpsDivLayer");
    EXPECT_EQ(Body("w.document.getElementById('GoalSlider').max"), "3");
    EXPECT_FALSE(Calls("Frame.SetObject(Gps,").empty());
    // Start at the second fix (sentence 3), goal at the third (sentence 4).
    Body("(w.document.getElementById('StartSlider').value = '2', w.GpsDiv_OnSlider('Start'), '')");
    EXPECT_EQ(Text("StartText"), "2007/04/12 09:00");
    EXPECT_EQ(Text("GoalText"), "2007/04/12 09:40");
    KeepShot("gps-division");
    // The start pushed past the goal takes the goal along.
    Body("(w.document.getElementById('GoalSlider').value = '1', w.GpsDiv_OnSlider('Goal'), '')");
    EXPECT_EQ(Body("w.document.getElementById('StartSlider').value"), "1");
    Body("(w.document.getElementById('StartSlider').value = '2',"
         " w.document.getElementById('GoalSlider').value = '3', w.GpsDiv_OnSlider('Start'), '')");

    boxes_.clear();
    backend_->QueueDialogResult("gps-log-save", ui::IDOK);
    Body("(w.GpsDiv_Divide(), '')");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ログファイルの保存:保存しました。"});
    EXPECT_EQ(ReadAll(gps_ + "/新しいログファイル.dat"), kRmc3 + kRmc4);
    // Back on the list with the new log selected; the arrows left the map.
    WaitForBody("gpsLogTree");
    EXPECT_EQ(Rows(), "GPSログ|log|[新しいログファイル]");
    EXPECT_FALSE(Calls("Frame.SetObject(Gps,null)").empty());

    // Cancelled: nothing written, the page stays.
    Body("(w.gpsLogTree.Select('log'), w.GpsLog_ShowLog('log'), w.GpsLog_Divide(), '')");
    WaitForBody("gpsDivLayer");
    boxes_.clear();
    backend_->QueueDialogResult("gps-log-save", ui::IDCANCEL);
    Body("(w.GpsDiv_Divide(), '')");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Body("typeof w.gpsDivLayer === 'object' && w.gpsDivLayer !== null"), "true");
}

TEST_F(GpsPages, JoinsRenamesMovesAndDeletes) {
    const std::string afternoon = Rmc("050000", "A", "3540.0000", "13945.0000", "120407");
    WriteLog("午後.dat", afternoon);
    WriteLog("午前.dat", kLog);
    ShowTab("Log");
    EXPECT_EQ(Rows(), "GPSログ|午後|午前");
    EXPECT_EQ(Body("w.document.getElementById('Join').disabled"), "true");
    Click("午後", true);
    Click("午前", true);
    EXPECT_EQ(Rows(), "GPSログ|[午後]|[午前]");
    EXPECT_EQ(Body("w.document.getElementById('Join').disabled"), "false");
    backend_->QueueDialogResult("gps-log-save", ui::IDOK);
    Body("(w.GpsLog_Join(), '')");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ログファイルの保存:保存しました。"});
    // Morning first, whichever was chosen first.
    EXPECT_EQ(ReadAll(gps_ + "/新しいログファイル.dat"), kLog + "\r\n" + afternoon);
    EXPECT_EQ(Rows(), "GPSログ|午後|午前|[新しいログファイル]");

    // A new folder below the top entry; a log dragged into it; the folder renamed in the dialog.
    Click("");
    backend_->QueueDialogResult("folder-edit", ui::IDOK);
    Body("(w.GpsLog_AddFolder(), '')");
    EXPECT_EQ(Rows(), "GPSログ|[新しいフォルダ]|午後|午前|新しいログファイル");
    Drag("午後", "新しいフォルダ");
    EXPECT_TRUE(vfs::Exists(gps_ + "/新しいフォルダ/午後.dat"));
    EXPECT_EQ(Rows(), "GPSログ|新しいフォルダ|[午後]|午前|新しいログファイル");

    // A move onto a log of the same name asks first; No keeps both.
    WriteLog("午後.dat", afternoon);
    Body("(w.GpsLog_Refresh('', ''), '')");
    boxes_.clear();
    answers_.push_back(7);  // IDNO
    Drag("新しいフォルダ\\午後", "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"移動:同一名称のログファイルが存在します。上書きしますか？"});
    EXPECT_TRUE(vfs::Exists(gps_ + "/新しいフォルダ/午後.dat"));

    // A drag of one of two chosen logs moves both.
    Click("午前", true);
    Click("新しいログファイル", true);
    Drag("午前", "新しいフォルダ");
    EXPECT_TRUE(vfs::Exists(gps_ + "/新しいフォルダ/午前.dat"));
    EXPECT_TRUE(vfs::Exists(gps_ + "/新しいフォルダ/新しいログファイル.dat"));
    EXPECT_EQ(Rows(), "GPSログ|新しいフォルダ|午後|[午前]|[新しいログファイル]|午後");

    // Deleting the folder asks, then removes it with its logs.
    Click("新しいフォルダ");
    boxes_.clear();
    Body("(w.GpsLog_Delete(), '')");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "フォルダの削除:フォルダ’新しいフォルダ’とフォルダに含まれる全てのログファイルを削除してもよろしいですか？"});
    EXPECT_FALSE(vfs::Exists(gps_ + "/新しいフォルダ"));
    EXPECT_EQ(Rows(), "GPSログ|午後");
    // A log refused in the question stays.
    Click("午後");
    answers_.push_back(7);
    Body("(w.GpsLog_Delete(), '')");
    EXPECT_TRUE(vfs::Exists(gps_ + "/午後.dat"));
}

}  // namespace
