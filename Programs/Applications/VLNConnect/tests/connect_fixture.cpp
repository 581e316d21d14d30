/*
 * Runs a connection object against a local HTTPS login service, with a scratch user environment, a
 * headless UI and a fake network. The suite creates one certificate authority for its tests, while
 * SetUp and TearDown build and dismantle the rest around each test. StartStandin needs that
 * environment and authority, and it sets the port SetMode uses. MakeObject must come before the
 * helpers that drive the object. Requests are observed through the service's log file, which
 * LoginRequests parses anew on each call.
 */
#include "Programs/Applications/VLNConnect/tests/connect_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/loop/loop.h"
#include "platform/net/http.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"

namespace connecttest {

TestCa* ConnectFixture::ca_ = nullptr;
vln::testing::ScratchUserEnv* ConnectFixture::caEnv_ = nullptr;

namespace {

constexpr char16_t kProductKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\VLnet";

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

void ConnectFixture::SetUpTestSuite() {
    // The authority outlives every test's own scratch environment.
    caEnv_ = new vln::testing::ScratchUserEnv("connect-ca");
    // A failure is only recorded in ok here; SetUp asserts it, so each test reports the missing
    // authority itself.
    ca_ = new TestCa(MakeTestCa(caEnv_->Path("ca")));
    // Our HTTPS layer trusts the test's own authority; nothing is switched off.
    if (ca_->ok) ::setenv("VLN_EXTRA_CA_FILE", ca_->caFile.c_str(), 1);
}

void ConnectFixture::TearDownTestSuite() {
    ::unsetenv("VLN_EXTRA_CA_FILE");
    // The authority's files lie in caEnv_'s folder, so the environment goes last.
    delete ca_;
    ca_ = nullptr;
    delete caEnv_;
    caEnv_ = nullptr;
}

void ConnectFixture::SetUp() {
    ASSERT_TRUE(ca_ && ca_->ok) << "openssl could not make the test authority";
    env_ = std::make_unique<vln::testing::ScratchUserEnv>("connect");
    ASSERT_TRUE(env_->ok());
    ASSERT_TRUE(loop::Init());
    auto backend = std::make_unique<ui::HeadlessBackend>();
    // SetBackend takes ownership, so ui_ is only a borrowed pointer for reading recorded calls.
    // TearDown clears it once the backend is replaced.
    ui_ = backend.get();
    ui::SetBackend(std::move(backend));
    frame_ = std::make_unique<TestFrame>();
}

void ConnectFixture::TearDown() {
    // obj_ is null in a test that never called MakeObject. Otherwise the object is disconnected
    // while frame, loop and backend still exist, and the frame's sinks are dropped before the last
    // reference held here is released.
    if (obj_) {
        CallI2(u"DisconnectFrame");
        frame_->DropSinks();
        obj_ = nullptr;
    }
    frame_.reset();
    // Handles messages still queued by the disconnect before the backend and the loop go away.
    loop::Pump();
    ui::SetBackend(nullptr);
    ui_ = nullptr;
    loop::Shutdown();
    // The service's port and log files are in env_'s folder, so its handle is released before the
    // environment.
    standin_.reset();
    env_.reset();
}

void ConnectFixture::StartStandin(std::vector<std::string> settings) {
    const std::string portFile = env_->Path("login.port");
    loginLog_ = env_->Path("login.log");
    settings.push_back("login.port-file=" + portFile);
    settings.push_back("login.cert=" + ca_->certFile);
    settings.push_back("login.key=" + ca_->keyFile);
    settings.push_back("login.log-file=" + loginLog_);
    standin_ = std::make_unique<standin::testing::StandinProcess>(std::vector<std::string>{},
                                                                  settings);
    ASSERT_TRUE(standin_->ok()) << standin_->error();
    // The service reports its port through the file. atoi gives 0 for a missing or empty file,
    // which the next assertion catches.
    loginPort_ = std::atoi(ReadAll(portFile).c_str());
    ASSERT_GT(loginPort_, 0);
    SetLoginUrls("https://127.0.0.1:" + std::to_string(loginPort_));
    ASSERT_TRUE(standin_->WriteFixture("site/index.html", "<html>site</html>"));
    SetDiagnosticsUrl(standin_->Url("/site/index.html"));
}

void ConnectFixture::SetLoginUrls(const std::string& base) {
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kProductKey, &key), reg::Status::kOk);
    const std::pair<const char16_t*, const char*> values[] = {
        {u"URLAuth1", "/vlnx/vlnx_startup.cgi"},
        {u"URLAuth2", "/vlnx/vlnx_attest.cgi"},
        {u"URLAuth3", "/vlnx/vlnx_relogin.cgi"},
        {u"URLAuth4", "/vlnx/vlnx_logout.cgi"}};
    for (const auto& [name, path] : values) {
        ASSERT_EQ(key.SetString(name, text::Utf8ToUtf16(base + path)), reg::Status::kOk);
    }
}

void ConnectFixture::SetDiagnosticsUrl(const std::string& url) {
    reg::Key key;
    ASSERT_EQ(reg::CreateKey(reg::Hive::kCurrentUser, kProductKey, &key), reg::Status::kOk);
    ASSERT_EQ(key.SetString(u"DiagnosticsURL", text::Utf8ToUtf16(url)), reg::Status::kOk);
    // The registry value is written in either case; an object that already exists is also told
    // directly, so this works before and after MakeObject.
    if (obj_) obj_->SetDiagnosticsUrl(text::Utf8ToUtf16(url));
}

void ConnectFixture::MakeObject() {
    // The fake shares network_ with the fixture, so a test can still reach the network state after
    // the object has taken the fake.
    obj_ = com::Make<vlnconnect::CVLNConnectObject>(std::make_unique<FakeNetwork>(network_));
    ASSERT_TRUE(obj_);
    // -1 is VARIANT_TRUE, the Automation form of true.
    ASSERT_EQ(CallI2(u"ConnectFrame", {com::Variant(frame_->Dispatch())}), -1);
}

// Needs a running service, because the address is built from loginPort_. The call blocks until the
// answer arrives, so the mode is set before the test's next step.
void ConnectFixture::SetMode(const std::string& program, const std::string& mode) {
    net::Request r;
    r.url = "https://127.0.0.1:" + std::to_string(loginPort_) +
            "/standin/login-mode?program=" + program + "&mode=" + mode;
    const net::Response res = net::Perform(r);
    ASSERT_TRUE(res.Ok()) << res.error;
    ASSERT_EQ(res.status, 200) << program << " " << mode;
}

void ConnectFixture::WaitIdle() {
    // A guard, so that a request that never ends fails the test instead of hanging it.
    bool expired = false;
    loop::MessageWindow guard([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
        if (msg == loop::kTimerMessage) expired = true;
        return 0;
    });
    // The guard allows 60000 ms, that is one minute.
    loop::SetTimer(guard.id(), 1, 60000);
    // Both conditions must hold: no request in flight and no login dialog open. A dialog that was
    // never created counts as closed.
    loop::RunModal([&] {
        return expired || (obj_->State() == vlnconnect::RequestState::kNone &&
                           !(obj_->LoginDialog() && obj_->LoginDialog()->IsOpen()));
    });
    EXPECT_FALSE(expired) << "the request did not end";
    loop::Pump();
}

void ConnectFixture::FireRenewalTimer() {
    // The timer must really be running, since the message posted below would otherwise hide that
    // it was never started. Posting it saves waiting for the interval.
    ASSERT_TRUE(obj_->Authentic().RenewalTimerRunning());
    ASSERT_TRUE(loop::Post(obj_->Authentic().TimerWindow(), loop::kTimerMessage,
                           vlnconnect::kRenewalTimerId, 0));
    loop::Pump();
}

std::string ConnectFixture::LoginLog() const { return ReadAll(loginLog_); }

void ConnectFixture::ClearLoginLog() {
    // The log file itself stays untouched; only the number of entries so far is remembered. With 3
    // entries logged, LoginRequests later starts at index 3. Entries of every kind count, not just
    // login programs.
    loginSeen_ = standin::testing::ParseRequestLog(LoginLog()).size();
}

std::string ConnectFixture::KeyFile() const {
    std::string path;
    EXPECT_TRUE(vlnconnect::keycodec::KeyFilePath(&path));  // the folder is made
    EXPECT_EQ(path, env_->Path("data/Norvik Veloranet/Settings/VLKey.xml"));
    return path;
}

std::vector<std::string> ConnectFixture::LoginRequests() const {
    std::vector<std::string> out;
    const auto requests = standin::testing::ParseRequestLog(LoginLog());
    // The min keeps the start within the list should the log now hold fewer entries than were
    // remembered.
    for (size_t i = std::min(loginSeen_, requests.size()); i < requests.size(); ++i) {
        const auto& r = requests[i];
        const std::string path = r.Path();
        const std::string prefix = "/vlnx/vlnx_";
        if (path.rfind(prefix, 0) == 0) {
            // Cuts the prefix and the four characters of ".cgi", so "/vlnx/vlnx_startup.cgi" gives
            // "startup". Requests with other paths, such as the mode changes from SetMode, are
            // left out.
            out.push_back(path.substr(prefix.size(), path.size() - prefix.size() - 4));
        }
    }
    return out;
}

int16_t ConnectFixture::CallI2(const char16_t* name, const std::vector<com::Variant>& args) {
    com::Variant r;
    EXPECT_EQ(Call(Obj(), name, args, &r), S_OK) << text::Utf16ToUtf8(name);
    // 99 marks a result that is not a 16-bit integer, so it matches neither VARIANT_TRUE (-1) nor
    // VARIANT_FALSE (0).
    return r.vt == VT_I2 ? r.iVal : int16_t{99};
}

std::vector<ui::HeadlessBackend::Call> ConnectFixture::Boxes() const {
    std::vector<ui::HeadlessBackend::Call> out;
    for (const auto& c : ui_->calls()) {
        if (c.kind == ui::HeadlessBackend::Call::Kind::kMessageBox) out.push_back(c);
    }
    return out;
}

}  // namespace connecttest
