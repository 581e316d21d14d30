// Connection checks, the connection monitor and the connectivity test's texts.
#include <gtest/gtest.h>

#include "Programs/Applications/VLNConnect/NetConnect.h"
#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "platform/loop/loop.h"

namespace {

using namespace vlnconnect;
using connecttest::FakeNetwork;

class Recorder : public INetConnectCallback {
public:
    void OnDisconnected() override { ++disconnects; }
    int disconnects = 0;
};

class NetConnectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loop::Init()); }
    void TearDown() override { loop::Shutdown(); }

    // The backend is moved into CNetConnect, so the test keeps this second reference to change the
    // backend's answers during a run and to read its counters afterwards.
    std::shared_ptr<FakeNetwork::State> state_ = std::make_shared<FakeNetwork::State>();
    // CNetConnect receives the address of this flag, not its value, so a test can switch the
    // connection type after the object has been built.
    bool broadBand_ = false;
};

TEST_F(NetConnectTest, CheckConnectionByType) {
    // The six fields from broadBand to dialWorks are inputs; answer, error, monitor and dials are
    // what must come out. The name appears in the message when a row fails.
    struct Case {
        const char* name;
        bool broadBand, offline, connected, entries, autodial, dialWorks;
        bool answer;
        int error;
        bool monitor;
        int dials;
    };
    // Answer and error code are independent. The row "dial-up type on a LAN without entries" has
    // connected true and entries and autodial false: the check answers true and starts the
    // monitor, yet ErrorCode still gives kNetNoEntryNoAutodial. In "always-on with entries"
    // connected is false and the check passes all the same, without dialing.
    const Case cases[] = {
        {"always-on, no entry, autodial off", true, false, true, false, false, false, true, 0,
         false, 0},
        {"always-on, no entry, autodial on", true, false, true, false, true, false, false,
         kNetNoEntryAutodial, false, 0},
        {"always-on with entries", true, false, false, true, true, false, true, 0, false, 0},
        {"off-line work", true, true, true, false, false, false, false, kNetWorkingOffline, false,
         0},
        {"dial-up type on a LAN without entries", false, false, true, false, false, false, true,
         kNetNoEntryNoAutodial, true, 0},
        {"dial-up type, nothing connected", false, false, false, false, false, false, false,
         kNetNoEntryNoAutodial, false, 0},
        {"dial-up type, no entry, autodial on", false, false, true, false, true, false, true,
         kNetNoEntryAutodial, true, 0},
        {"dial-up dials", false, false, false, true, true, true, true, 0, true, 1},
        {"dial-up dial fails", false, false, false, true, true, false, false, kNetDialFailed,
         false, 1},
        {"dial-up type, off-line work", false, true, true, true, true, true, false,
         kNetWorkingOffline, false, 0},
    };
    // Each row starts from a default state, which also sets the dial counter back to 0, and from a
    // new CNetConnect, so no error code or running monitor carries over from the row before.
    for (const Case& c : cases) {
        *state_ = FakeNetwork::State();
        state_->offline = c.offline;
        state_->connected = c.connected;
        state_->entries = c.entries;
        state_->autodial = c.autodial;
        state_->dialWorks = c.dialWorks;
        broadBand_ = c.broadBand;
        CNetConnect net(std::make_unique<FakeNetwork>(state_), &broadBand_);
        EXPECT_EQ(net.CheckConnection(), c.answer) << c.name;
        EXPECT_EQ(net.ErrorCode(), c.error) << c.name;
        EXPECT_EQ(net.MonitorRunning(), c.monitor) << c.name;
        EXPECT_EQ(state_->dials, c.dials) << c.name;
    }
}

// The default state is connected without dial-up entries, and broadBand_ is false, so the check
// passes and starts the monitor. Timer messages are posted by hand, which spares the test the wait
// for a real interval.
TEST_F(NetConnectTest, MonitorReportsALostConnection) {
    // Declared before net and so destroyed after it: net is given the recorder's address and must
    // not outlive it.
    Recorder recorder;
    CNetConnect net(std::make_unique<FakeNetwork>(state_), &broadBand_);
    net.SetCallback(&recorder);
    ASSERT_TRUE(net.CheckConnection());
    ASSERT_TRUE(net.MonitorRunning());

    // A tick while the connection is up changes nothing.
    ASSERT_TRUE(loop::Post(net.MonitorWindow(), loop::kTimerMessage, kMonitorTimerId, 0));
    loop::Pump();
    EXPECT_EQ(recorder.disconnects, 0);
    EXPECT_TRUE(net.MonitorRunning());

    state_->connected = false;
    // The same tick now finds the connection gone. The callback runs once and the monitor stops
    // itself.
    ASSERT_TRUE(loop::Post(net.MonitorWindow(), loop::kTimerMessage, kMonitorTimerId, 0));
    loop::Pump();
    EXPECT_EQ(recorder.disconnects, 1);
    EXPECT_FALSE(net.MonitorRunning());
}

TEST_F(NetConnectTest, HangUpOnlyForDialUp) {
    int pauses = 0;
    CNetConnect net(std::make_unique<FakeNetwork>(state_), &broadBand_);
    // Replaces the real wait, so the test doesn't sleep for three seconds and can count the
    // pauses.
    net.SetPause([&](uint32_t ms) {
        EXPECT_EQ(ms, 3000u);
        ++pauses;
    });
    broadBand_ = true;
    // With the always-on type the request doesn't reach the backend at all.
    net.HangUp();
    EXPECT_EQ(state_->hangUps, 0);
    broadBand_ = false;
    state_->dialUpActive = true;
    EXPECT_TRUE(net.IsDialUpConnection());
    ASSERT_TRUE(net.StartMonitor());
    // The backend is asked but refuses, as hangUpWorks is false by default. The monitor stops even
    // so; only the pause depends on success.
    net.HangUp();
    EXPECT_EQ(state_->hangUps, 1);
    EXPECT_EQ(pauses, 0);  // the hang-up failed
    EXPECT_FALSE(net.MonitorRunning());
    state_->hangUpWorks = true;
    // The monitor is no longer running here, which doesn't keep HangUp from asking the backend
    // again. This time it succeeds, and the single pause follows.
    net.HangUp();
    EXPECT_EQ(pauses, 1);
}

TEST_F(NetConnectTest, SystemBackendHasNoDialUp) {
    std::unique_ptr<INetworkBackend> gio = CreateGioNetworkBackend();
    // No entries and autodial off are also the inputs of the first row in the table of
    // CheckConnectionByType, which expects true and error code 0.
    EXPECT_FALSE(gio->HasDialUpEntries());
    EXPECT_FALSE(gio->IsDialUpActive());
    EXPECT_FALSE(gio->IsAutodialEnabled());
    EXPECT_FALSE(gio->Dial());
    // An always-on connection on this system passes the check.
    broadBand_ = true;
    CNetConnect net(CreateGioNetworkBackend(), &broadBand_);
    EXPECT_TRUE(net.CheckConnection());
    EXPECT_EQ(net.ErrorCode(), 0);
}

// The text functions are static, so this test needs neither the fixture's loop nor a backend. Code
// 0 has a text of its own, and a code outside the known ones, such as -1, gives the text for an
// unknown error.
TEST(NetConnectTexts, CodesAndAdvice) {
    EXPECT_EQ(CNetConnect::ErrorText(kNetDialFailed), u"ダイヤルアップ接続が失敗しました。");
    EXPECT_EQ(CNetConnect::ErrorText(kNetNoEntryNoAutodial),
              u"ネットワークの設定が見つかりません。確認して下さい。");
    EXPECT_EQ(CNetConnect::ErrorText(0), u"正常です。");
    EXPECT_EQ(CDiagnostics::ResultTextOf(kDiagOk), u"ネットワークは正常です。");
    EXPECT_EQ(CDiagnostics::ResultTextOf(kDiagOtherStatus), u"サーバーに接続出来ませんでした。");
    EXPECT_EQ(CDiagnostics::ResultTextOf(-1), u"不明なエラーです。");
    // For these two codes only the absence of "SSL" is tested, so their wording can change without
    // breaking the test.
    for (int code : {kNetNoEntryAutodial, kNetWorkingOffline}) {
        const std::u16string text = CNetConnect::ErrorText(code);
        EXPECT_EQ(text.find(u"SSL"), std::u16string::npos);
    }
}

}  // namespace
