// The account across runs, as a user meets it: the program logs in at every start with the
// member ID and password it keeps, the on/off button brings it back on line, a stored password
// the service refuses asks again, and a start without the service keeps what was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNConnect/codec/KeyCodec.h"
#include "Programs/Applications/VLNMain/tests/program_e2e/ProgramFixture.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/net/http.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using e2e::Box;
using e2e::kOnLineLamp;
using e2e::MenuPane;
using e2e::PollUntil;
using e2e::Shot;
using e2e::TopWindow;
using vlnconnect::keycodec::KeyValues;

class ProgramSession : public e2e::ProgramFixture {
protected:
    // The login programs the service was asked, in order ("startup", "attest" ...).
    std::vector<std::string> LoginRequests() const {
        std::vector<std::string> out;
        const std::string prefix = "/vlnx/vlnx_";
        for (const auto& r : standin::testing::ParseRequestLog(
                 programtest::ReadFile(env_->Path("services/login.log")))) {
            const std::string path = r.Path();
            if (path.rfind(prefix, 0) == 0) out.push_back(path.substr(prefix.size(), path.size() - prefix.size() - 4));
        }
        return out;
    }

    // Waits for the on-line state; fails when a login dialog shows up first.
    void ExpectOnLineWithoutDialog(const Box& main) {
        bool dialog = false;
        ASSERT_TRUE(PollUntil(
            [&] {
                dialog = x_->FindContaining("パスワード").has_value();
                return dialog || OnLine(main) || !Running();
            },
            std::chrono::seconds(60)))
            << "not on line\n"
            << ErrorOutput();
        ASSERT_FALSE(dialog) << "the program asked for the member ID and password again";
        ASSERT_TRUE(Running()) << ErrorOutput();
    }

    // The middle of the on/off button: its lamp's pixels in the menu pane.
    std::optional<std::pair<int, int>> Lamp(const Box& main) const {
        const Shot shot = x_->Grab();
        const Box menu = MenuPane(main);
        long sx = 0, sy = 0, n = 0;
        for (int y = menu.y; y < menu.Bottom(); ++y) {
            for (int x = menu.x; x < menu.Right(); ++x) {
                if (shot.At(x, y) != kOnLineLamp) continue;
                sx += x;
                sy += y;
                ++n;
            }
        }
        if (n < 20) return std::nullopt;
        return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
    }

    // Sets the answer mode of a login program of the stand-in (login_forms.h).
    void SetLoginMode(const std::string& program, const std::string& mode) {
        std::string port = programtest::ReadFile(env_->Path("services/login-port"));
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
        ::setenv("VLN_EXTRA_CA_FILE", Tls("ca.pem").c_str(), 1);
        net::Request r;
        r.url = "https://127.0.0.1:" + port + "/standin/login-mode?program=" + program + "&mode=" + mode;
        const net::Response res = net::Perform(r);
        ASSERT_TRUE(res.Ok()) << res.error;
        ASSERT_EQ(res.status, 200);
    }

    KeyValues StoredKeys() const {
        KeyValues values;
        EXPECT_TRUE(vlnconnect::keycodec::ReadKeyFile(KeyFile(), &values)) << "no key file";
        return values;
    }
};

TEST_F(ProgramSession, LaterStartsAndTheOnOffButtonStayOnLine) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    Quit(main.box);
    if (HasFatalFailure()) return;
    // The account is kept; the session, logged out at the quit, is not.
    KeyValues keys = StoredKeys();
    EXPECT_EQ(keys.memberId, u"velora-demo");
    EXPECT_TRUE(keys.authKey.empty());

    // The second start logs in by itself.
    Start();
    main = WaitForMainWindow();
    ExpectOnLineWithoutDialog(main.box);
    if (HasFatalFailure()) return;
    CloseNews(std::chrono::seconds(8));
    // The first start's empty login, the dialog's, the quit's logout, then this start's.
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "startup", "logout", "startup"}));

    // Off with the button, then on again.
    std::optional<std::pair<int, int>> lamp = Lamp(main.box);
    ASSERT_TRUE(lamp) << "no lit on/off button";
    e2e::Pause(500);
    x_->Click(lamp->first, lamp->second);
    ASSERT_TRUE(PollUntil([&] { return !OnLine(main.box); }, std::chrono::seconds(20)))
        << "the button did not switch the program off line";
    e2e::Pause(1000);
    x_->Click(lamp->first, lamp->second);
    ExpectOnLineWithoutDialog(main.box);
    if (HasFatalFailure()) return;
    EXPECT_EQ(LoginRequests(),
              (std::vector<std::string>{"startup", "startup", "logout", "startup", "logout", "startup"}));
    Quit(main.box);
}

TEST_F(ProgramSession, RefusedStoredPasswordAsksAgain) {
    // A key file of an earlier run: the password has changed since, and the session with it.
    {
        std::error_code ec;
        std::filesystem::create_directories(KeyFile().substr(0, KeyFile().rfind('/')), ec);
    }
    ASSERT_TRUE(vlnconnect::keycodec::WriteKeyFile(
        KeyFile(), {u"velora-demo", u"Old-Password", u"DEADSESSIONKEY0123456789", u"deadpw"}));
    Start();
    const TopWindow main = WaitForMainWindow();
    ASSERT_TRUE(PollUntil([&] { return x_->FindContaining("パスワード").has_value() || !Running(); },
                          std::chrono::seconds(60)))
        << "no login dialog\n"
        << ErrorOutput();
    // The dead session was tried, then the stored account.
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"attest", "startup"}));
    LogIn(main.box);  // answers the dialog
    if (HasFatalFailure()) return;
    Quit(main.box);
    if (HasFatalFailure()) return;
    EXPECT_EQ(StoredKeys().password, u"Demo-2468");
}

TEST_F(ProgramSession, StartWithoutTheServiceKeepsTheStoredAccount) {
    Start();
    TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    Quit(main.box);
    if (HasFatalFailure()) return;

    standin_.reset();  // every service stops
    Start();
    main = WaitForMainWindow();
    // The failed login says so; the box is answered.
    std::optional<TopWindow> box;
    ASSERT_TRUE(PollUntil(
        [&] {
            box = x_->Find("インターネット接続");
            return box.has_value() || !Running();
        },
        std::chrono::seconds(60)))
        << "no message about the connection\n"
        << ErrorOutput();
    e2e::Pause(500);
    x_->Click(box->box.x + box->box.width / 2, box->box.y + box->box.height / 2);
    x_->Key("Return");
    ASSERT_TRUE(PollUntil([&] { return !x_->Find("インターネット接続"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(OnLine(main.box));
    EXPECT_FALSE(x_->FindContaining("パスワード").has_value());
    Quit(main.box);
    if (HasFatalFailure()) return;
    const KeyValues keys = StoredKeys();
    EXPECT_EQ(keys.memberId, u"velora-demo");
    EXPECT_EQ(keys.password, u"Demo-2468");
}

// A login service that never answers the logout keeps the closing program only a few
// seconds; the settings and the key file are written whole all the same.
TEST_F(ProgramSession, QuitDoesNotWaitForAStalledService) {
    Start();
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);
    if (HasFatalFailure()) return;
    SetLoginMode("logout", "delay:60000");
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    Quit(main.box);
    if (HasFatalFailure()) return;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(30)) << "the quit waited for the logout";
    EXPECT_EQ(LoginRequests().back(), "logout");
    const std::string settings = programtest::ReadFile(SettingsFile());
    EXPECT_NE(settings.find("</ObjectCollection>"), std::string::npos) << settings;
    const KeyValues keys = StoredKeys();
    EXPECT_EQ(keys.memberId, u"velora-demo");
    EXPECT_EQ(keys.password, u"Demo-2468");
    // The logout did not end the session: its pair is kept for the next start to try.
    EXPECT_FALSE(keys.authKey.empty());
}

// A key file that cannot be read is set aside under a new name, the user is told once, and the
// start goes on to ask for the account.
TEST_F(ProgramSession, DamagedKeyFileIsKeptAsideAndTheStartGoesOn) {
    const std::string damaged = "<?xml version=\"1.0\"?><Authenticate><Secretcode>";
    const std::string kept = KeyFile().substr(0, KeyFile().rfind('/')) + "/VLKey.damaged.xml";
    std::error_code ec;
    std::filesystem::create_directories(KeyFile().substr(0, KeyFile().rfind('/')), ec);
    programtest::WriteFile(KeyFile(), damaged);
    Start();
    std::optional<TopWindow> box;
    ASSERT_TRUE(PollUntil(
        [&] {
            box = x_->Find("Norvik Veloranet");
            return box.has_value() || !Running();
        },
        std::chrono::seconds(60)))
        << "no message about the key file\n"
        << ErrorOutput();
    EXPECT_EQ(programtest::ReadFile(kept), damaged);
    e2e::Pause(500);
    x_->Click(box->box.x + box->box.width / 2, box->box.y + box->box.height / 2);
    x_->Key("Return");
    const TopWindow main = WaitForMainWindow();
    LogIn(main.box);  // asks for the account: there is none any more
    if (HasFatalFailure()) return;
    EXPECT_EQ(LoginRequests(), (std::vector<std::string>{"startup", "startup"}));
    Quit(main.box);
    if (HasFatalFailure()) return;
    EXPECT_EQ(StoredKeys().memberId, u"velora-demo");
    EXPECT_EQ(programtest::ReadFile(kept), damaged);
}

}  // namespace
