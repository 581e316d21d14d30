// The GPS engine over a pseudo-terminal pair: the test is the receiver on the master side, the
// user's settings give Port1 the slave. The frame and the page's callback are recording objects.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNGps/engine/GpsEngine.h"
#include "Programs/Applications/VLNGps/tests/gps_test_support.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/serial/serial.h"
#include "platform/text/codepage.h"
#include "tools/nmeagen/NmeaGen.h"
#include "tools/nmeagen/PtyFeeder.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"

namespace {

using namespace vlngps;
using gpstest::Gsa;
using gpstest::Rmc;

// Runs the event loop on the test's own thread until the condition holds, and returns false when
// the time is up. The condition is tested first, so one that already holds returns without
// pumping. A condition that is never true turns this into "pump for that long", which the tests
// use to give an unwanted report the chance to arrive.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A file that cannot be read gives an empty string, the same as an empty log.
std::string ReadAll(const std::string& path) {
    std::string data;
    std::error_code ec;
    vfs::ReadFile(path, &data, ec);
    return data;
}

// Wires an engine to a pseudo-terminal as port 1, to a recording frame and callback, to a scratch
// log folder and to a clock the test sets. Reports reach the test while the loop is pumped, so
// each expectation on them follows a PumpUntil.
class GpsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The event loop must exist before the engine is made and started.
        ASSERT_TRUE(loop::Init());
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(install_.ok());
        std::error_code ec;
        ASSERT_TRUE(vfs::CreateDirectories(install_.Path("Plugins/Gps"), ec));
        // The image for the position mark goes into the scratch install folder, which the override
        // below makes the current one.
        ASSERT_TRUE(vfs::CopyFile(std::string(VLNGPS_IMAGES) + "/posMark.gif",
                                  install_.Path("Plugins/Gps/posMark.gif"), ec));
        vfs::SetInstallFolderOverride(install_.path());
        OpenPty();

        // The frame is given these two methods so that the engine's calls to show and remove its
        // layer end up in the recorded log.
        frame_.frame->SetMethod(u"SetObject");
        frame_.frame->SetMethod(u"ActivateObject");
        callback_ = vln::testing::MakeFunction("Status", frame_.log);
        engine_ = com::Make<CGpsEngine>();
        ASSERT_TRUE(engine_);
        engine_->SetFrame(frame_.Dispatch());
        engine_->SetStatusCallback(callback_->Dispatch());
        // No settling delay, which would just make every start in these tests slower.
        engine_->SetSettleTime(0);
        engine_->SetLogFolder(logs_.path());
        // The clock reads now_ at each call, so a test can move the time between start and stop
        // and still know the name of the log.
        engine_->SetClock([this] { return now_; });
    }
    void TearDown() override {
        // The engine is stopped and released while the callback, the terminal and the install
        // folder are still there. The last Pump then lets the loop deal with what was still
        // queued.
        if (engine_) engine_->Stop();
        engine_ = nullptr;
        callback_ = nullptr;
        ClosePty();
        vfs::SetInstallFolderOverride("");
        loop::Pump();
    }
    void OpenPty() {
        int slave = -1;
        char name[256] = {};
        // openpty fills in the path of the slave, which is what the port setting needs.
        ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
        // The engine opens the slave itself through its path, so the test keeps just the master
        // side.
        close(slave);
        ASSERT_TRUE(gpstest::SetGpsPort(1, name));
    }
    // May be called twice: the unplug test closes the master early and TearDown closes it again,
    // which the reset to -1 makes harmless.
    void ClosePty() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    void Send(const std::string& bytes) {
        // The whole text must go out in one write; a short write fails the test here rather than
        // later as a puzzling difference in the log.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::string> Status() const { return frame_.Calls("Status("); }
    std::vector<std::string> Positions() const { return frame_.Calls("Frame.SetPosition"); }

    vln::testing::ScratchUserEnv env_;
    vln::testing::ScratchFolder install_{"gpsinstall"};
    vln::testing::ScratchFolder logs_{"gpslogs"};
    vln::testing::RecordingFrame frame_;
    com::Ptr<vln::testing::CScriptObject> callback_;
    com::Ptr<CGpsEngine> engine_;
    // The start time of a run, which appears in the log names as 20070412_0930.
    GpsClockTime now_{2007, 4, 12, 9, 30, 0};
    int master_ = -1;
};

// Sentences enough to fill the receive area several times.
std::string Fixes(int count, const char* status = "A", const char* mode = "3") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char time[16], lon[24];
        // The seconds wrap at 60 to keep the time valid, while the longitude goes on counting, so
        // fixes stay distinct in longer bursts.
        std::snprintf(time, sizeof time, "0030%02d", i % 60);
        std::snprintf(lon, sizeof lon, "13945.%04d", i);
        text += Rmc(time, status, "3540.0000", lon, "120407") + Gsa(mode);
    }
    return text;
}

TEST_F(GpsEngineTest, RecordsTheLogMovesTheMarkAndReportsTheFixModeOnce) {
    // The last argument asks for a log. A return of 1 means that the run has started.
    ASSERT_EQ(engine_->Start(1, 4800, true), 1);
    EXPECT_TRUE(engine_->IsRunning());
    EXPECT_EQ(engine_->Start(1, 4800, true), 0);  // a second start: the first run goes on
    const std::string fed = Fixes(12) + "$GPRMC,003059,A,35";  // ends in a cut sentence
    Send(fed);
    // Position and fix mode are separate reports, so each is waited for.
    ASSERT_TRUE(PumpUntil([&] { return !Positions().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !Status().empty(); }));

    const std::vector<std::string> positions = Positions();
    EXPECT_NE(positions.back().find("Frame.SetPosition(,"), std::string::npos) << positions.back();
    EXPECT_TRUE(frame_.Called("Frame.ActivateObject(Gps)"));
    ASSERT_NE(engine_->Layer(), nullptr);
    // Several fixes have come in, but there is one mark that moves, not one for each fix.
    ASSERT_EQ(engine_->Layer()->Items().size(), 1u);
    const auto& mark = engine_->Layer()->Items()[0].second;
    EXPECT_GE(mark.iconId, 0);
    EXPECT_EQ(mark.HotSpotX, 20);
    EXPECT_EQ(mark.HotSpotY, 38);
    // Every generated fix has the latitude 3540.0000, so this value holds whichever of them the
    // mark shows.
    EXPECT_EQ(mark.position.Latitude, 32867425);
    EXPECT_TRUE(engine_->Layer()->ActivateAllFlag());

    // The same fix mode again is not reported again.
    Send(Fixes(12));
    // The bytes get time to arrive before the loop runs again. The 200 ms of pumping after that
    // would bring out a second report of the same mode.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Status(), (std::vector<std::string>{"Status(3)"}));

    // The time is moved before Stop, since the name takes 0930 from the start and 1045 from the
    // stop.
    now_ = {2007, 4, 12, 10, 45, 0};
    const auto start = std::chrono::steady_clock::now();
    engine_->Stop();
    // Stop must not sit out a long wait for more data from the receiver.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(engine_->IsRunning());
    EXPECT_TRUE(frame_.Called("Frame.SetObject(Gps,null)"));
    EXPECT_EQ(engine_->Layer(), nullptr);

    // The log holds the fed bytes up to the last checksum, under its final name.
    EXPECT_EQ(engine_->LastLogPath(), logs_.Path("20070412_0930_1045.dat"));
    const std::string all = fed + Fixes(12);
    // A checksum is '*' and two digits, hence 3 characters. The sentence cut off after the first
    // burst now lies in the middle, so it belongs to the log; just the text after the last
    // checksum is missing.
    const size_t last = all.rfind('*') + 3;
    EXPECT_EQ(ReadAll(engine_->LastLogPath()), all.substr(0, last));

    // A new start reports the first fix mode again.
    ASSERT_EQ(engine_->Start(1, 4800, false), 1);
    Send(Fixes(12));
    // The recorded calls are not cleared between runs, so the second run's report is entry number
    // two.
    ASSERT_TRUE(PumpUntil([&] { return Status().size() == 2; }));
    EXPECT_EQ(Status().back(), "Status(3)");
}

TEST_F(GpsEngineTest, WarningsMoveNothingButReportTheFixMode) {
    ASSERT_EQ(engine_->Start(1, 4800, false), 1);
    // Status V marks the positions as invalid, but the GSA sentences still carry a mode, here 1.
    Send(Fixes(12, "V", "1"));
    ASSERT_TRUE(PumpUntil([&] { return !Status().empty(); }));
    EXPECT_EQ(Status(), (std::vector<std::string>{"Status(1)"}));
    EXPECT_TRUE(Positions().empty());
    // The layer is made for the first valid fix, so it does not exist yet.
    EXPECT_EQ(engine_->Layer(), nullptr);
}

TEST_F(GpsEngineTest, AreaWithoutChecksumIsCarriedWhole) {
    ASSERT_EQ(engine_->Start(1, 4800, true), 1);
    // 600 bytes without a '*' offer no checksum at which received data could be divided. They must
    // still reach the log in full, ahead of the sentences that follow.
    const std::string garbage(600, 'g');
    const std::string fed = garbage + Fixes(6);
    Send(fed);
    ASSERT_TRUE(PumpUntil([&] { return !Positions().empty(); }));
    engine_->Stop();
    const std::string log = ReadAll(engine_->LastLogPath());
    EXPECT_EQ(log, fed.substr(0, fed.rfind('*') + 3));
}

TEST_F(GpsEngineTest, BacklogIsHandledOnceForTheNewest) {
    ASSERT_EQ(engine_->Start(1, 4800, false), 1);
    // Nothing is pumped while the receiver sends a long burst.
    Send(Fixes(60));
    // The bytes can come in during this time, but no report is delivered because the loop is not
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(PumpUntil([&] { return !Positions().empty(); }));
    PumpUntil([] { return false; }, 200);
    // Sixty fixes lead to a single move. Handling each of them would make the map run behind the
    // receiver.
    EXPECT_EQ(Positions().size(), 1u);
}

TEST_F(GpsEngineTest, UnplugReportsDetachedOnceWithoutBusyLoop) {
    ASSERT_EQ(engine_->Start(1, 4800, true), 1);
    Send(Fixes(12));
    ASSERT_TRUE(PumpUntil([&] { return !Status().empty(); }));
    // Closing the master hangs up the slave, which to the engine looks like a receiver being
    // pulled out.
    ClosePty();
    ASSERT_TRUE(PumpUntil([&] { return Status().size() == 2; }));
    EXPECT_EQ(Status().back(), "Status(-1)");
    // The run ended without a call to Stop.
    EXPECT_FALSE(engine_->IsRunning());
    // Further pumping shows that the hang-up is not reported again and again.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Status().size(), 2u);
    // Stop is still called after a run that ended by itself; afterwards the log has its final
    // name, with the same start and stop minute as the clock did not move.
    engine_->Stop();
    EXPECT_EQ(engine_->LastLogPath(), logs_.Path("20070412_0930_0930.dat"));
}

TEST_F(GpsEngineTest, StopWithoutDataEndsAtOnceAndNamesTheLog) {
    ASSERT_EQ(engine_->Start(1, 4800, true), 1);
    // Lets the run get to the point where it waits for data, so that Stop has to break off that
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    engine_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(engine_->LastLogPath(), logs_.Path("20070412_0930_0930.dat"));
    EXPECT_EQ(ReadAll(engine_->LastLogPath()), "");
    // A stop asked for by the caller is not reported through the callback.
    EXPECT_TRUE(Status().empty());
}

TEST_F(GpsEngineTest, BusyAbsentOrRefusedPortsDoNotStart) {
    // Busy: another open of the port holds it.
    {
        // A second engine takes the same port. It needs neither frame nor callback, as no data is
        // sent.
        com::Ptr<CGpsEngine> other = com::Make<CGpsEngine>();
        other->SetSettleTime(0);
        ASSERT_EQ(other->Start(1, 4800, false), 1);
        EXPECT_EQ(engine_->Start(1, 4800, false), 0);
        other->Stop();
    }
    // After the other engine's Stop the port is free again, and the failed attempt has not spoilt
    // this engine for a new start.
    EXPECT_EQ(engine_->Start(1, 4800, false), 1);
    engine_->Stop();
    EXPECT_EQ(engine_->Start(7, 4800, false), 0);  // /dev/ttyUSB6: absent
    // Port numbers begin at 1, so 0 is refused, and so is a rate of 0 on a port that exists.
    EXPECT_EQ(engine_->Start(0, 4800, false), 0);
    EXPECT_EQ(engine_->Start(1, 0, false), 0);
}

TEST_F(GpsEngineTest, LogThatCannotBeCreatedReportsLogFailure) {
    engine_->SetLogFolder(logs_.Path("missing/folder"));
    // The start itself succeeds. That the log cannot be created is reported afterwards through the
    // callback as -2, and the run ends.
    ASSERT_EQ(engine_->Start(1, 4800, true), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Status().empty(); }));
    EXPECT_EQ(Status(), (std::vector<std::string>{"Status(-2)"}));
    EXPECT_FALSE(engine_->IsRunning());
}

TEST_F(GpsEngineTest, CallbackThatStopsTheEngineIsNotReentered) {
    // depth is the number of callback calls under way at one moment and maxDepth its highest
    // value, so a nested call would raise maxDepth to 2.
    int depth = 0, maxDepth = 0, calls = 0;
    callback_ = vln::testing::MakeFunction("Status", frame_.log,
                                           [&](const std::vector<com::Variant>&, VARIANT*) {
                                               ++calls;
                                               maxDepth = std::max(maxDepth, ++depth);
                                               // The page runs a loop (a message box) and
                                               // then stops the engine.
                                               PumpUntil([] { return false; }, 100);
                                               // The engine must bear being stopped from inside its
                                               // own callback, with its own call still on the
                                               // stack.
                                               engine_->Stop();
                                               --depth;
                                               return S_OK;
                                           });
    engine_->SetStatusCallback(callback_->Dispatch());
    ASSERT_EQ(engine_->Start(1, 4800, false), 1);
    Send(Fixes(40));
    // Waits for a call that has also returned, so the checks below see the state after the stop.
    ASSERT_TRUE(PumpUntil([&] { return calls > 0 && depth == 0; }));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_FALSE(engine_->IsRunning());
    // The callback refers to this test's local counters, so the engine has to let go of it before
    // they go out of scope; TearDown runs later.
    engine_->SetStatusCallback(nullptr);
    callback_ = nullptr;
}

TEST_F(GpsEngineTest, FullDiskReportsLogFailure) {
    // A file system of 64 KiB for the logs (mounting needs the administrator, as in CI).
    vln::testing::ScratchFolder small("gpsfull");
    ASSERT_TRUE(small.ok());
    // Without the right to mount, the test is skipped and not failed.
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    engine_->SetLogFolder(small.path());
    ASSERT_EQ(engine_->Start(1, 115200, true), 1);
    // Searches the whole list, because fix mode reports are recorded in it too and -2 need not be
    // the first entry.
    auto failed = [&] {
        const std::vector<std::string> s = Status();
        return std::find(s.begin(), s.end(), "Status(-2)") != s.end();
    };
    size_t sent = 0;
    // The limit of 40 bursts ends the test even if the failure is never reported. Pumping between
    // the bursts lets the engine empty the terminal, whose buffer would otherwise fill up.
    for (int i = 0; i < 40 && !failed(); ++i) {
        const std::string burst = Fixes(60);
        Send(burst);
        sent += burst.size();
        PumpUntil(failed, 100);
    }
    EXPECT_TRUE(failed()) << sent << " bytes sent";
    EXPECT_GT(sent, 32u * 1024);  // the log took what fitted first
    EXPECT_FALSE(engine_->IsRunning());
    engine_->Stop();
    // Unmounting fails while a file on it is open, so this also checks that the engine has closed
    // its log.
    EXPECT_EQ(umount(small.path().c_str()), 0);
}

TEST_F(GpsEngineTest, GeneratedDriveAtLineRateThenUnplug) {
    nmeagen::PtyFeeder feeder;
    ASSERT_TRUE(feeder.ok());
    // The feeder has its own terminal, so it is set up as port 2 beside the fixture's port 1.
    ASSERT_TRUE(gpstest::SetGpsPort(2, feeder.path()));
    nmeagen::Options options;
    options.rate = 10;
    options.fixes = 30;
    // The generated drive contains faults, so the log must take over damaged sentences unchanged.
    options.faults = true;
    const std::string log = nmeagen::Generate(vln::mapgen::GenerateSampleData(), options);

    ASSERT_EQ(engine_->Start(2, 115200, true), 1);
    feeder.Feed(log, 115200);
    // All bytes have to be sent before the unplug, or the comparison at the end would miss the
    // tail.
    feeder.Wait();
    ASSERT_TRUE(PumpUntil([&] { return !Positions().empty(); }));
    feeder.Unplug();
    // Fix mode reports come before the hang-up, so the last entry is tested rather than the number
    // of entries.
    ASSERT_TRUE(PumpUntil([&] { return !Status().empty() && Status().back() == "Status(-1)"; }));
    PumpUntil([] { return false; }, 200);
    const std::vector<std::string> status = Status();
    // One hang-up, one report, even after the extra pumping.
    EXPECT_EQ(std::count(status.begin(), status.end(), "Status(-1)"), 1);
    engine_->Stop();
    EXPECT_EQ(ReadAll(engine_->LastLogPath()), log.substr(0, log.rfind('*') + 3));
}

TEST(GpsRate, SettableRatesMask) {
    // A mask of 0 does not rule out 4800, and the user bit admits a rate that has no bit of its
    // own, such as 12345. Otherwise the rate's own bit must be set.
    EXPECT_TRUE(GpsRateAllowed(0, 4800));
    EXPECT_TRUE(GpsRateAllowed(serial::kBaudUser, 12345));
    EXPECT_TRUE(GpsRateAllowed(serial::kBaud4800 | serial::kBaud9600, 4800));
    EXPECT_FALSE(GpsRateAllowed(serial::kBaud9600, 4800));
    EXPECT_FALSE(GpsRateAllowed(serial::kBaud9600, 12345));
    EXPECT_TRUE(GpsRateAllowed(serial::kBaud128000, 128000));
    // A rate of 0 is refused even though the mask names a valid rate.
    EXPECT_FALSE(GpsRateAllowed(serial::kBaud4800, 0));
}

}  // namespace
