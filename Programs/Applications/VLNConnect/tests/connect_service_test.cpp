// The connection object against the stand-in's HTTPS login service: login, renewal, log-out,
// failures with their messages, on-line and off-line switching and the quit.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Programs/Applications/VLNConnect/UserInfoObject.h"
#include "Programs/Applications/VLNConnect/tests/connect_fixture.h"
#include "platform/loop/loop.h"
#include "platform/net/http.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace {

using namespace connecttest;
using vlnconnect::RequestState;
using UiCall = ui::HeadlessBackend::Call;

// Adds the account and login steps to the shared fixture. A failed ASSERT leaves just the helper
// it stands in, so LogIn wraps EnterAccount to stop as well, and a test that must not go on after
// a failure has to wrap the helper in the same way.
class ConnectServiceTest : public ConnectFixture {
protected:
    // Writes the member id and password as the login dialog's page does.
    void EnterAccount(std::u16string_view id = kDemoId, std::u16string_view password = kDemoPassword) {
        ASSERT_EQ(Put(Obj(), u"Key", Str(id)), S_OK);
        ASSERT_EQ(Put(Obj(), u"Password", Str(password)), S_OK);
    }
    void LogIn() {
        ASSERT_NO_FATAL_FAILURE(EnterAccount());
        ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
        WaitIdle();
        ASSERT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    }
};

// Follows one session from startup through relogin to logout, checking the object, the calls the
// frame received and the requests the service logged at each stage.
TEST_F(ConnectServiceTest, LoginRenewalAndLogout) {
    StartStandin();
    MakeObject();
    ASSERT_NO_FATAL_FAILURE(EnterAccount());
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    // Requests made during a login are turned down with 0, not queued: the frame log below has no
    // SetOffLine, and the service log holds a single request.
    EXPECT_EQ(CallI2(u"RequestOnLine"), 0) << "a second request while one is in flight";
    EXPECT_EQ(CallI2(u"RequestOffLine"), 0);
    WaitIdle();

    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 0);
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOnLine"}));
    // Kept for the log check at the end, because by then the logout has emptied AuthKey.
    const std::u16string sessionKey = com::ToStr(Get(Obj(), u"AuthKey"));
    EXPECT_EQ(sessionKey.size(), 32u);
    EXPECT_EQ(obj_->Authentic().RenewalTimerPeriod(), 540);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(obj_->NetConnect().MonitorRunning());

    // The request as the service received it.
    const std::vector<standin::testing::LoggedRequest> requests =
        standin::testing::ParseRequestLog(LoginLog());
    ASSERT_EQ(requests.size(), 1u);
    // The service masks the values in its log, so this line fixes the program path, the parameter
    // names and their order, not the account itself.
    EXPECT_EQ(requests[0].target, "/vlnx/vlnx_startup.cgi?I_loginid=****&I_password=****");
    const std::pair<const char*, const char*> headers[] = {{"Accept", "*/*"},
                                                           {"Accept-Language", "ja"},
                                                           {"Cache-Control", "no-cache"},
                                                           {"Pragma", "no-cache"},
                                                           {"User-Agent", "Veloranet 10.0"}};
    for (const auto& [name, value] : headers) {
        const std::vector<std::string> lines = requests[0].Lines(name);
        // Counting the lines matters as much as their text: a default header added by the HTTP
        // layer beside the object's own would show up as a second line.
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0], std::string(name) + ": " + value);
    }

    // Renewal: a relogin, still on line, no second SetOnLine.
    FireRenewalTimer();
    // The timer starts the request straight away, and the object stays on line while it runs. That
    // is why the frame must not hear a second SetOnLine when it succeeds.
    EXPECT_EQ(obj_->State(), RequestState::kRelogin);
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(frame_->Count("SetOnLine"), 1);
    EXPECT_EQ(obj_->Authentic().RenewalTimerPeriod(), 540);

    // A synchronous log-out has been handled when it returns.
    ASSERT_EQ(CallI2(u"RequestOffLine", {com::Variant(false)}), -1);
    // Checked without WaitIdle on purpose: the false argument makes the call wait for the service,
    // so state, timer and frame have to be settled by now.
    EXPECT_EQ(obj_->State(), RequestState::kNone);
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_FALSE(obj_->Authentic().RenewalTimerRunning());
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOnLine", "SetOffLine"}));
    // The frame's OnChangedOffLine reached the object and stopped the connection monitor.
    EXPECT_FALSE(obj_->NetConnect().MonitorRunning());
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "relogin", "logout"}));
    EXPECT_TRUE(com::ToStr(Get(Obj(), u"AuthKey")).empty()) << "the logged-out pair is dropped";

    // No credential reached the service's log.
    const std::string log = LoginLog();
    const std::string key = text::Utf16ToUtf8(sessionKey);
    // An empty key would make the last search below fail for the wrong reason, since find of an
    // empty string answers 0 and not npos. This check names the real cause.
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(log.find("velora-demo"), std::string::npos);
    EXPECT_EQ(log.find("Demo-2468"), std::string::npos);
    EXPECT_EQ(log.find(key), std::string::npos);
}

// The ID is chosen to tell the encodings apart. The half-width katakana takes one byte in CP932
// but two in EUC-JP, so the whole ID is 7 bytes in the first and 8 in the second. An ID sent in
// CP932 or UTF-8 would not match the account, and the login would fail.
TEST_F(ConnectServiceTest, JapaneseMemberIdIsSentAsEucJp) {
    // The service compares the bytes it receives with the EUC-JP form of its account.
    StartStandin({"login.demo-id=会員ｱ01", "login.demo-password=pass"});
    MakeObject();
    ASSERT_NO_FATAL_FAILURE(EnterAccount(u"会員ｱ01", u"pass"));
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    WaitIdle();
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 0);
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
}

TEST_F(ConnectServiceTest, LostConnectionAndAttest) {
    StartStandin();
    MakeObject();
    LogIn();
    ASSERT_TRUE(obj_->NetConnect().MonitorRunning());  // a dial-up type connection

    network_->connected = false;
    // Posts the monitor's timer message directly, so the test need not wait for its period; Pump
    // then delivers it.
    ASSERT_TRUE(loop::Post(obj_->NetConnect().MonitorWindow(), loop::kTimerMessage,
                           vlnconnect::kMonitorTimerId, 0));
    loop::Pump();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"回線が切断されました。");
    EXPECT_EQ(Boxes()[0].caption, u"インターネット接続");
    EXPECT_EQ(Boxes()[0].style, 64u);
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    // Losing the line stops both timers. A renewal timer left running would go on sending relogins
    // with no connection.
    EXPECT_FALSE(obj_->Authentic().RenewalTimerRunning());
    EXPECT_FALSE(obj_->NetConnect().MonitorRunning());

    // The session key pair is kept, so the next login resumes the session.
    network_->connected = true;
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    // Whether a login starts as attest or as startup depends on the session pair: it is still held
    // here, so the object attests.
    EXPECT_EQ(obj_->State(), RequestState::kAttest);
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOnLine", "box:インターネット接続",
                                                     "SetOffLine", "SetOnLine"}));
    // No logout stands between the two requests. The service was not told of the lost line, which
    // is why its session can still be resumed.
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "attest"}));
}

// The session pair belongs to one member ID. Putting a different Key has to drop it, or the next
// login would try to resume the session of another account.
TEST_F(ConnectServiceTest, ChangedKeyStartsAFreshSession) {
    StartStandin();
    MakeObject();
    LogIn();
    ASSERT_EQ(CallI2(u"RequestOffLine", {com::Variant(false)}), -1);
    // The logout has just emptied the pair, so a value is put in to make its loss visible further
    // down.
    ASSERT_EQ(Put(Obj(), u"AuthKey", Str(u"OLD")), S_OK);
    ASSERT_EQ(Put(Obj(), u"Key", Str(kDemoId)), S_OK);  // same text: the pair stays
    EXPECT_EQ(com::ToStr(Get(Obj(), u"AuthKey")), u"OLD");
    ASSERT_EQ(Put(Obj(), u"Key", Str(u"other")), S_OK);
    EXPECT_EQ(com::ToStr(Get(Obj(), u"AuthKey")), u"");
    // Going back to the first ID does not bring the dropped pair back, so the next login is a
    // startup and not an attest. The password was left alone by the changes of ID, and the login
    // succeeds with it.
    ASSERT_EQ(Put(Obj(), u"Key", Str(kDemoId)), S_OK);
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    EXPECT_EQ(obj_->State(), RequestState::kStartup);
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
}

// Runs the failures that end with a fixed message or none. Status 1 is not among them because it
// opens the login dialog, and statuses the object cannot explain, such as 11, start the
// connectivity test; both have tests of their own.
TEST_F(ConnectServiceTest, FailureStatusesAndTheirMessages) {
    StartStandin();
    MakeObject();
    struct Case {
        const char* mode;
        int status;
        const char16_t* text;  // null: no message box
    };
    // The rows with a text name, from `empty` to `long-field`, stand for replies that cannot be
    // read as a status. They must all end as status 9, the same as if the service had sent 9.
    // Status 4 changes the state like the others but shows no box.
    const Case cases[] = {
        {"status:2", 2,
         u"一定回数間違いがあったためロックしました。\nしばらくしてからもう一度お試しください。"},
        {"status:3", 3, u"このIDは現在利用停止中です。"},
        {"status:4", 4, nullptr},
        {"status:5", 5, u"このIDは現在利用中です。\nしばらくしてからもう一度お試しください。"},
        {"status:6", 6, u"サーバーとの通信に失敗しました。 [6]"},
        {"status:7", 7, u"サーバーとの通信に失敗しました。 [7]"},
        {"status:8", 8, u"サーバーとの通信に失敗しました。 [8]"},
        {"status:9", 9, u"サーバーとの通信に失敗しました。 [9]"},
        {"status:10", 10, u"サーバーとの通信に失敗しました。 [10]"},
        {"empty", 9, u"サーバーとの通信に失敗しました。 [9]"},
        {"garbage", 9, u"サーバーとの通信に失敗しました。 [9]"},
        {"short", 9, u"サーバーとの通信に失敗しました。 [9]"},
        {"long-field", 9, u"サーバーとの通信に失敗しました。 [9]"},
    };
    ASSERT_NO_FATAL_FAILURE(EnterAccount());
    // One object goes through all the rows, so the boxes and the frame log are cleared each time;
    // otherwise the counts of 1 and 0 below would include earlier rows.
    for (const Case& c : cases) {
        SetMode("startup", c.mode);
        ui_->ClearCalls();
        frame_->log.clear();
        ASSERT_EQ(CallI2(u"RequestOnLine"), -1) << c.mode;
        WaitIdle();
        EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), c.status) << c.mode;
        EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine"))) << c.mode;
        EXPECT_EQ(frame_->Count("SetOffLine"), 1) << c.mode;
        EXPECT_EQ(frame_->Count("SetOnLine"), 0) << c.mode;
        if (c.text) {
            ASSERT_EQ(Boxes().size(), 1u) << c.mode;
            EXPECT_EQ(Boxes()[0].text, c.text) << c.mode;
            EXPECT_EQ(Boxes()[0].caption, u"認証") << c.mode;
            EXPECT_EQ(Boxes()[0].style, 16u) << c.mode;
        } else {
            EXPECT_TRUE(Boxes().empty()) << c.mode;
        }
        // The loop depends on this as well: a pair left by a failed login would turn the next
        // request into an attest, and the mode set for startup would not apply to it.
        EXPECT_EQ(com::ToStr(Get(Obj(), u"AuthKey")), u"") << c.mode;
    }
}

// Status 1 means that the ID or password was refused, so the user is asked again instead of being
// shown a message. Cancel ends it there, with no second request to the service.
TEST_F(ConnectServiceTest, RejectedIdOpensTheLoginDialog) {
    StartStandin();
    MakeObject();
    ASSERT_NO_FATAL_FAILURE(EnterAccount(kDemoId, u"wrong"));
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    WaitIdle();  // the dialog answers Cancel (nothing queued)
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 1);
    ASSERT_EQ(ui_->calls().size(), 1u);
    EXPECT_EQ(ui_->calls()[0].kind, UiCall::Kind::kDialog);
    EXPECT_EQ(ui_->calls()[0].dialog, "login");
    // The dialog takes its lock before the frame is told to go off line and gives it back when it
    // closes, so SetOffLine falls inside the lock.
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"Lock", "SetOffLine", "Unlock"}));
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup"}));

    // Through the dialog with OK: the key file is written and the login runs again.
    ASSERT_EQ(Put(Obj(), u"Password", Str(kDemoPassword)), S_OK);
    // The queued answer carries just the button, so the right password was put on the object
    // beforehand.
    ui_->QueueDialogResult("login", ui::IDOK);
    ASSERT_EQ(Call(Obj(), u"TryReentry"), S_OK);
    WaitIdle();
    // A second wait, so that the login which the OK starts is also finished before the checks.
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "startup"}));
    struct stat st{};
    ASSERT_EQ(::stat(env_->Path("data/Norvik Veloranet/Settings/VLKey.xml").c_str(), &st), 0);
    // The file holds the account, so only its owner may read or write it. The mask removes the
    // file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// When the login fails without a status the object can explain, it fetches a diagnostics page to
// find out whether the network works at all. LoginStatus keeps the result of the login, while the
// box reports the result of that test.
TEST_F(ConnectServiceTest, UnexplainedFailuresRunTheConnectivityTest) {
    StartStandin();
    MakeObject();
    ASSERT_NO_FATAL_FAILURE(EnterAccount());
    struct Case {
        const char* mode;
        std::string diagnosticsUrl;
        int status;
        std::u16string text;
    };
    const std::string site = standin_->Url("/site/index.html");
    const std::string missing = standin_->Url("/site/missing.html");
    // Nothing listens on an unused port, so the connection is refused at once and the test does
    // not have to wait for a timeout.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(standin::testing::UnusedPort()) + "/";
    // The page decides the text. If it answers, the network is fine and the box points to proxy
    // and firewall with -2009. If it is missing, its 404 is shown although the login itself got
    // 503. If it is refused, -101 is shown although the login got 11.
    const Case cases[] = {
        {"http:500", site, 500,
         u"ネットワーク設定が正常に完了しておりません。\n\n"
         u"プロキシサーバーの設定と、HTTPS (TLS) による通信が\n"
         u"ファイアウォール等で妨げられていないことを\n確認して下さい。 [05,-2009]\n"},
        {"http:503", missing, 503, u"サーバーに接続出来ませんでした。 [05,404]\n"},
        {"status:11", refused, 11, u"サーバーに接続出来ませんでした。 [05,-101]\n"},
    };
    for (const Case& c : cases) {
        SetMode("startup", c.mode);
        SetDiagnosticsUrl(c.diagnosticsUrl);
        ui_->ClearCalls();
        frame_->log.clear();
        ASSERT_EQ(CallI2(u"RequestOnLine"), -1) << c.mode;
        WaitIdle();
        EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), c.status) << c.mode;
        ASSERT_EQ(Boxes().size(), 1u) << c.mode;
        EXPECT_EQ(Boxes()[0].text, c.text) << c.mode;
        EXPECT_EQ(Boxes()[0].caption, u"インターネット接続") << c.mode;
        EXPECT_EQ(Boxes()[0].style, 16u) << c.mode;
        EXPECT_EQ(frame_->log,
                  (std::vector<std::string>{"box:インターネット接続", "SetOffLine"}))
            << c.mode;
    }
}

TEST_F(ConnectServiceTest, RefusedLoginConnection) {
    StartStandin();
    MakeObject();
    obj_->Authentic().SetUrls(
        {u"https://127.0.0.1:" +
             text::Utf8ToUtf16(std::to_string(standin::testing::UnusedPort())) + u"/s.cgi",
         u"", u"", u""});
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    WaitIdle();
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), -101);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find(u"[05,-2009]"), std::u16string::npos);  // the site answers
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
}

TEST_F(ConnectServiceTest, UntrustedCertificateIsRefused) {
    StartStandin();
    MakeObject();
    ASSERT_NO_FATAL_FAILURE(EnterAccount());
    // Without the test authority the stand-in's certificate is not trusted.
    ::unsetenv("VLN_EXTRA_CA_FILE");
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    WaitIdle();
    ::setenv("VLN_EXTRA_CA_FILE", ca_->caFile.c_str(), 1);
    // Seen from outside, a certificate that is not accepted gives the same -101 as a refused
    // connection. The variable stays unset until WaitIdle is through, because the request is still
    // running when RequestOnLine returns.
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), -101);
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    // The ID and password travel in the query of the request line, so the refusal must come during
    // the TLS handshake; a logged request would mean that they had already been sent.
    EXPECT_TRUE(LoginRequests().empty()) << "nothing was sent over the untrusted connection";
}

// The service sets the interval and the idle limit at login. The object renews 60 before the
// interval ends, so 1000 gives 940. The idle count grows by one with each renewal period in which
// the map stays where it was.
TEST_F(ConnectServiceTest, RenewalPeriodsAndIdleLogout) {
    StartStandin({"login.interval=1000", "login.idle-limit=2"});
    MakeObject();
    frame_->SetPosition(100, 200, 5000);
    LogIn();
    EXPECT_EQ(obj_->Authentic().RenewalTimerPeriod(), 940);
    EXPECT_EQ(obj_->IdleLimit(), 2);

    // The map moved: the idle count starts again; the relogin brings the default period.
    frame_->SetPosition(101, 200, 5000);
    FireRenewalTimer();
    // The position differs from the one before in its first value, 101 against 100, and that is
    // enough to count as a move.
    EXPECT_EQ(obj_->IdleCount(), 0);
    WaitIdle();
    EXPECT_EQ(obj_->Authentic().RenewalTimerPeriod(), 540);

    FireRenewalTimer();
    // The map still stands at 101, so the count becomes 1. That is below the limit of 2, and the
    // renewal goes out as usual.
    EXPECT_EQ(obj_->IdleCount(), 1);
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_TRUE(Boxes().empty());

    // This period brings the count to the limit of 2, so the object logs out instead of renewing.
    // The request list below therefore ends with a logout and holds two relogins, not three.
    FireRenewalTimer();  // the second period in a row without a move
    WaitIdle();
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, u"一定時間操作されなかったのでオフラインに切替えました。");
    EXPECT_EQ(Boxes()[0].caption, u"Norvik Veloranet");
    EXPECT_EQ(Boxes()[0].style, 0u);
    EXPECT_EQ(LoginRequests(),
              (std::vector<std::string>{"startup", "relogin", "relogin", "logout"}));
    EXPECT_FALSE(obj_->Authentic().RenewalTimerRunning());
}

// A failed renewal ends the on-line state but keeps the session pair, unlike status 4, which drops
// it. The next login can then still try to resume the session.
TEST_F(ConnectServiceTest, FailedRenewalGoesOffLine) {
    StartStandin();
    MakeObject();
    LogIn();
    const std::u16string key = com::ToStr(Get(Obj(), u"AuthKey"));
    SetMode("relogin", "status:3");
    FireRenewalTimer();
    WaitIdle();
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 3);
    EXPECT_EQ(com::ToStr(Get(Obj(), u"AuthKey")), key) << "the pair is kept";
    EXPECT_FALSE(obj_->Authentic().RenewalTimerRunning());
}

TEST_F(ConnectServiceTest, QuitWhileALoginIsInFlight) {
    StartStandin();
    MakeObject();
    // The delay keeps the startup unanswered when the quit arrives; without it the login could be
    // over before, and the case would not be tested.
    SetMode("startup", "delay:1500");
    ASSERT_NO_FATAL_FAILURE(EnterAccount());
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    ASSERT_EQ(obj_->State(), RequestState::kStartup);

    // The quit cannot simply drop the pending login, because the service may already have opened a
    // session that would then stay open. It lets the login finish, which is why SetOnLine comes
    // before SetOffLine, and logs out after that.
    ASSERT_EQ(Call(Obj(), u"OnQuitApplication"), S_OK);
    // The login was waited for, then the session was logged out synchronously.
    EXPECT_EQ(obj_->State(), RequestState::kNone);
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOnLine", "SetOffLine"}));
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "logout"}));
    EXPECT_TRUE(Boxes().empty());

    // The key file holds the account for the next run, but not the logged-out session.
    vlnconnect::keycodec::KeyValues values;
    // Read from the file and not from the object, since the file is what the next start will see.
    ASSERT_TRUE(vlnconnect::keycodec::ReadKeyFile(KeyFile(), &values));
    EXPECT_EQ(values.memberId, kDemoId);
    EXPECT_EQ(values.password, kDemoPassword);
    EXPECT_TRUE(values.authKey.empty() && values.authPassword.empty());
}

// A service that keeps the quit waiting: the request in flight and the logout together get
// one deadline, then the quit goes on and still writes the key file.
TEST_F(ConnectServiceTest, QuitGivesUpOnAStalledService) {
    struct Case {
        const char* program;  // the one that stalls
        std::vector<std::string> requests;
        bool pairKept;  // the logout did not end the session
    };
    // In the first row the logout is sent but not answered in time. In the second the relogin uses
    // up the whole deadline, so no logout is sent at all. In neither has the service confirmed an
    // end of the session, so the pair stays in the key file for the next start.
    const Case cases[] = {
        {"logout", {"startup", "logout"}, true},
        {"relogin", {"startup", "relogin"}, true},
    };
    StartStandin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ClearLoginLog();
        MakeObject();
        LogIn();
        // Taken in each round, since each login brings its own key, and compared with the key file
        // after the quit.
        const std::u16string pair = com::ToStr(Get(Obj(), u"AuthKey"));
        SetMode(c.program, "delay:60000");
        if (std::string(c.program) == "relogin") {
            FireRenewalTimer();
            ASSERT_EQ(obj_->State(), RequestState::kRelogin);
        }
        // Shortens the deadline to 1.5 seconds to keep the test quick, while the service stalls
        // for 60.
        obj_->SetQuitDeadline(std::chrono::milliseconds(1500));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Call(Obj(), u"OnQuitApplication"), S_OK);
        const auto took = std::chrono::steady_clock::now() - start;
        // The two limits check different things. At least 1.4 seconds shows that the quit did
        // wait, with a little room for timer rounding; less than 20 shows that it did not sit out
        // the 60 seconds of the service.
        EXPECT_GE(took, std::chrono::milliseconds(1400));
        EXPECT_LT(took, std::chrono::seconds(20)) << "the quit waited for the service";
        EXPECT_EQ(obj_->State(), RequestState::kNone);
        EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
        // The frame log is not cleared between the rounds, so only its last entry is looked at.
        EXPECT_EQ(frame_->log.back(), "SetOffLine");
        EXPECT_TRUE(Boxes().empty());
        vlnconnect::keycodec::KeyValues values;
        ASSERT_TRUE(vlnconnect::keycodec::ReadKeyFile(KeyFile(), &values));
        EXPECT_EQ(values.memberId, kDemoId);
        EXPECT_EQ(values.password, kDemoPassword);
        EXPECT_EQ(values.authKey, c.pairKept ? pair : u"");
        SetMode(c.program, "normal");
        // The stalled request reaches the service's log on its own time.
        for (int i = 0; i < 250 && LoginRequests() != c.requests; ++i) {
            // Waits at most 250 times 20 ms, or 5 seconds, and stops as soon as the list matches.
            // The check after the loop reports a list that never did.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(LoginRequests(), c.requests);
        CallI2(u"DisconnectFrame");
        frame_->DropSinks();
        obj_ = nullptr;
        // Without this the next round would read the kept pair, and LogIn, which puts the same ID,
        // would attest. The request list would then not begin with startup.
        ASSERT_EQ(::unlink(KeyFile().c_str()), 0);
    }
}

// Status 1 would normally open the login dialog. During the quit it must not, as nobody is there
// to answer it. The log shows that no dialog took a lock; going off line is still reported.
TEST_F(ConnectServiceTest, QuitSuppressesFailureMessages) {
    StartStandin();
    MakeObject();
    SetMode("startup", "delay:500");
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);  // empty ID: the service answers 1
    ASSERT_EQ(Call(Obj(), u"OnQuitApplication"), S_OK);
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 1);
    EXPECT_TRUE(ui_->calls().empty()) << "no dialog and no box while quitting";
    EXPECT_EQ(frame_->log, (std::vector<std::string>{"SetOffLine"}));
}

// Goes through two runs of the program: the first logs in and quits, the second is a new object
// that knows only what the key file holds.
TEST_F(ConnectServiceTest, StoredAccountIsUsedAtTheNextStart) {
    StartStandin();
    MakeObject();
    LogIn();
    ASSERT_EQ(Call(Obj(), u"OnQuitApplication"), S_OK);
    // The logged-out session is gone from the object and from the key file.
    EXPECT_TRUE(com::ToStr(Get(Obj(), u"AuthKey")).empty());
    vlnconnect::keycodec::KeyValues stored;
    ASSERT_TRUE(vlnconnect::keycodec::ReadKeyFile(KeyFile(), &stored));
    EXPECT_EQ(stored.memberId, kDemoId);
    EXPECT_TRUE(stored.authKey.empty() && stored.authPassword.empty());
    // The first object is detached and released before the second is made, so the frame and the
    // key file are not shared between two live objects.
    CallI2(u"DisconnectFrame");
    frame_->DropSinks();
    obj_ = nullptr;

    // The next start logs in with the stored account, without a word.
    MakeObject();  // reads the key file
    EXPECT_EQ(com::ToStr(Get(Obj(), u"Key")), kDemoId);
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    // The stored file has an account but no session pair, so the login is a startup. An attest
    // here would mean that the pair of the ended session had survived the quit.
    EXPECT_EQ(obj_->State(), RequestState::kStartup);
    WaitIdle();
    EXPECT_EQ(com::ToI4(Get(Obj(), u"LoginStatus")), 0);
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_TRUE(ui_->calls().empty());
}

// A logout on request ends the session at the service and drops the pair, so going on line again
// needs a new startup. After a lost line, where no logout is sent, the same step is an attest.
TEST_F(ConnectServiceTest, OffThenOnLogsInAgain) {
    StartStandin();
    MakeObject();
    LogIn();
    ASSERT_EQ(CallI2(u"RequestOffLine", {com::Variant(false)}), -1);
    EXPECT_FALSE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_TRUE(com::ToStr(Get(Obj(), u"AuthKey")).empty());
    ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
    WaitIdle();
    EXPECT_TRUE(com::ToBool(Get(Obj(), u"bOnLine")));
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "logout", "startup"}));
    EXPECT_TRUE(ui_->calls().empty());
}

// A session pair the service does not know (status 4 to an attest or a relogin) is dropped and
// the same start logs in afresh with the stored member ID and password.
TEST_F(ConnectServiceTest, UnknownSessionLogsInAfresh) {
    struct Case {
        const char* name;
        std::u16string password;  // the stored one
        bool onLineFirst;         // on line first, then a renewal meets the unknown session
        std::vector<std::string> requests;
        bool onLine;
        bool dialog;
    };
    // In the third row the start already meets the dead pair, giving attest and startup. The
    // renewal is then answered with 4 as well, giving relogin and another startup, so four
    // requests are expected. The second row fails at the startup and ends with the dialog.
    const Case cases[] = {
        {"dead pair at the start", kDemoPassword, false, {"attest", "startup"}, true, false},
        {"dead pair, wrong password", u"wrong", false, {"attest", "startup"}, false, true},
        {"session forgotten while on line", kDemoPassword, true,
         {"attest", "startup", "relogin", "startup"}, true, false},
    };
    StartStandin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_->ClearCalls();
        ClearLoginLog();
        // Written before MakeObject, which reads it while connecting. It also replaces whatever
        // the round before has left in the file.
        ASSERT_TRUE(vlnconnect::keycodec::WriteKeyFile(
            KeyFile(), {kDemoId, c.password, u"DEADKEY0123456789", u"deadpw"}));
        MakeObject();
        if (c.onLineFirst) {
            // LogIn puts the same ID that the file holds, so the dead pair is not dropped by a
            // change of Key and is still there to be attested.
            ASSERT_NO_FATAL_FAILURE(LogIn());
            SetMode("relogin", "status:4");
            FireRenewalTimer();
        } else {
            ASSERT_EQ(CallI2(u"RequestOnLine"), -1);
            EXPECT_EQ(obj_->State(), RequestState::kAttest);
        }
        WaitIdle();
        SetMode("relogin", "normal");
        EXPECT_EQ(LoginRequests(), c.requests);
        EXPECT_EQ(com::ToBool(Get(Obj(), u"bOnLine")), c.onLine);
        // A length of 32 shows that a new key from the service has taken the place of the dead
        // one, which is shorter. When the login fails, the dead key must be gone and not be put
        // back.
        EXPECT_EQ(com::ToStr(Get(Obj(), u"AuthKey")).size(), c.onLine ? 32u : 0u);
        ASSERT_EQ(ui_->calls().size(), c.dialog ? 1u : 0u);
        if (c.dialog) EXPECT_EQ(ui_->calls()[0].dialog, "login");
        CallI2(u"DisconnectFrame");
        frame_->DropSinks();
        obj_ = nullptr;
    }
}

TEST_F(ConnectServiceTest, AccountPageOpensWithTheSessionKey) {
    StartStandin();
    MakeObject();
    LogIn();
    // The machine's account page address, as the installer writes it.
    const std::string install = env_->Path("install");
    ASSERT_EQ(::mkdir(install.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((install + "/System").c_str(), 0700), 0);
    ::setenv("VLN_INSTALL_ROOT", install.c_str(), 1);
    const std::string page =
        "https://127.0.0.1:" + std::to_string(loginPort_) + "/vlnx/account?page=member";
    {
        // The block closes the file before GoUserInfo looks up the address in it.
        std::ofstream f(install + "/System/machine.ini");
        f << "[SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet]\nUrl2=sz:" << page << "\n";
    }
    std::vector<std::string> opened;
    vlnconnect::SetBrowserLauncher([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto user = com::Make<vlnconnect::CVLNUserInfoObject>();
    ASSERT_TRUE(user);
    // The session stays on line to the end of the test, as the service has to know this key when
    // the page is fetched below.
    const com::Variant key = Get(Obj(), u"AuthKey");
    ASSERT_EQ(Call(user->Dispatch(), u"GoUserInfo", {key, Get(Obj(), u"AuthPassword")}), S_OK);
    // Taken out before the checks because the launcher refers to the local `opened`, which is gone
    // when the test returns.
    vlnconnect::SetBrowserLauncher(nullptr);
    ::unsetenv("VLN_INSTALL_ROOT");
    ASSERT_EQ(opened.size(), 1u);
    // The address already has a query, so the key is joined with & and not with ?. The session
    // password is handed to GoUserInfo as well but does not appear in the address.
    EXPECT_EQ(opened[0], page + "&applikey=" + text::Utf16ToUtf8(com::ToStr(key)));

    // Fetches the address that the browser would have been given, to show that the service accepts
    // the key in this form and answers with the member's page.
    net::Request r;
    r.url = opened[0];
    net::Response res = net::Perform(r);
    ASSERT_TRUE(res.Ok()) << res.error;
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("会員情報"), std::string::npos);
    // The counter-check: the same page with an unknown key is refused with 403, so the 200 above
    // did depend on the session key.
    r.url = page + "&applikey=unknown";
    res = net::Perform(r);
    EXPECT_EQ(res.status, 403);
}

}  // namespace
