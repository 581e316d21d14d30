// Two real processes: a running VLNMain with its cooperation server, and a second instance
// given a bookmark file, which hands the position over through the cooperation client and
// ends. The stand-in controller in the first records the request it carried out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "Programs/Applications/VLNMain/coop/CoopControler.h"
#include "Programs/Applications/VLNMain/coop/tests/coop_test_client.h"
#include "Programs/Applications/VLNMain/tests/program_test_util.h"
#include "platform/com/classreg.h"
#include "platform/ipc/ipc.h"
#include "tools/standin/harness/standin_process.h"

namespace {

using programtest::ExpectQuietExit;
using programtest::DefaultRecords;
using programtest::IndexOf;
using programtest::Outcome;
using programtest::Sandbox;

constexpr char kServerName[] = "NORVIK Veloranet SocketServer";

TEST(CoopHandOver, SecondInstanceHandsTheBookmarkPositionToTheFirst) {
    Sandbox box;
    box.Install(DefaultRecords(), programtest::SettingsDocument("Window"));
    const std::vector<com::ClassRecord> classes = {
        {CLSID_VLNCoopControlerObject, "", "", VLN_TEST_COOP_CONTROLER},
        {CLSID_VELORANET_COOPERATE, kCooperateProgId, "", VLN_COOP_CLIENT_MODULE},
    };
    ASSERT_EQ(com::WriteClassRecords(com::ClassScope::kInstall, classes), S_OK);
    const int port = standin::testing::UnusedPort();
    ASSERT_GT(port, 0);

    const std::vector<std::string> withPort = {"VLN_COOP_PORT=" + std::to_string(port)};

    // The first instance, started off-line, listens from its start on.
    const pid_t first = box.Start({"/VLNStart", "/OffLine"}, "quit-on-plugin=TestPlugin", withPort);
    const std::string firstErr = box.LastErrFile();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(programtest::WaitUntil([] { return ipc::Find(kServerName); }))
        << programtest::ReadFile(firstErr);

    const std::string bookmark = box.root() + "/station.dat";
    programtest::WriteFile(bookmark,
                           programtest::MapShortcutDocument("128755200", "32882688", "25000"));
    const pid_t second = box.Start({"/VLNStart", bookmark}, "", withPort);
    ExpectQuietExit(box.Wait(second, box.LastErrFile()));

    // The first ends through a plug-in job handed over by a third instance.
    const pid_t third = box.Start({"/VLNStart", "/E=TestPlugin"}, "", withPort);
    ExpectQuietExit(box.Wait(third, box.LastErrFile()));
    ExpectQuietExit(box.Wait(first, firstErr));

    const std::vector<std::string> records = box.Records();
    const int request = IndexOf(
        records,
        "Coop.Request <Request><Method>CallMap</Method><RequestList><Longitude>128755200"
        "</Longitude><Latitude>32882688</Latitude><RealScale>25000</RealScale></RequestList>"
        "</Request>");
    ASSERT_NE(request, -1) << ::testing::PrintToString(records);
    const int connected = IndexOf(records, "Coop.ConnectFrame frame");
    const int moved = IndexOf(records, "Window.OnChangedPosition [] 128755200 32882688 []");
    const int scaled = IndexOf(records, "Window.OnChangedRealScale [MapWindow] 25000");
    const int disconnected = IndexOf(records, "Coop.DisconnectFrame");
    EXPECT_NE(connected, -1);
    EXPECT_LT(connected, request);
    EXPECT_GT(moved, request);
    EXPECT_GT(scaled, moved);
    EXPECT_GT(disconnected, scaled);
    // The second brought the first to the front before the position came.
    const int activated = IndexOf(records, "Window.WindowActivate");
    EXPECT_NE(activated, -1);
    EXPECT_LT(activated, request);
    // Nothing was started: the first ran already.
    EXPECT_TRUE(box.StarterRecords().empty());
}

}  // namespace
