// Loading a GPS log: fixes, distances, local times, sentence numbers, the fitted scale, the
// track's drawer, and the script paths that may name a log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Programs/Applications/VLNGps/log/GpsDisp.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "core/Distance.h"
#include "Programs/Applications/VLNGps/tests/gps_test_support.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using namespace vlngps;
using gpstest::Rmc;

class GpsDispTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(GetGpsFolder(&folder_, true));
        mng_ = com::Make<CGpsLogMng>();
        ASSERT_TRUE(mng_);
    }
    void Write(const std::string& relative, const std::string& bytes) {
        std::error_code ec;
        const std::string path = folder_ + "/" + relative;
        ASSERT_TRUE(vfs::CreateDirectories(path.substr(0, path.rfind('/')), ec));
        ASSERT_TRUE(vfs::WriteFileAtomic(path, bytes, ec));
    }
    // A frame whose map window is 640 x 480 pixels at magnification 1.
    void AnswerMap() {
        gpstest::AnswerMapWindow(frame_);
        mng_->SetFrame(frame_.Dispatch());
    }

    vln::testing::ScratchUserEnv env_;
    vln::testing::RecordingFrame frame_;
    std::string folder_;
    com::Ptr<CGpsLogMng> mng_;
};

TEST_F(GpsDispTest, FixesWithDistancesLocalTimesAndSentenceNumbers) {
    std::vector<gpstest::LogFix> fixes;
    Write("trips/a.dat", gpstest::FaultyLog(&fixes));
    com::Ptr<CGpsDisp> disp = mng_->LoadGpsLog(u"trips\\a");
    ASSERT_TRUE(disp);
    const GpsTrack& t = disp->Track();
    ASSERT_EQ(t.fixes.size(), fixes.size());
    EXPECT_EQ(t.fixes[0].distance, 0);
    int64_t total = 0;
    for (size_t i = 1; i < t.fixes.size(); ++i) {
        const double d = core::MeasureDistance(t.fixes[i - 1].longitude, t.fixes[i - 1].latitude,
                                               t.fixes[i].longitude, t.fixes[i].latitude);
        EXPECT_EQ(t.fixes[i].distance, static_cast<int32_t>(d));
        total += t.fixes[i].distance;
    }
    EXPECT_EQ(t.totalDistance, total);
    EXPECT_GT(total, 0);
    // Sentence numbers count warnings and broken sentences too.
    EXPECT_EQ(t.fixes[0].index, 1);
    EXPECT_EQ(t.fixes[2].index, 4);  // the third sentence was a warning
    // 23:59:50 UTC on 28 February 2024 is 08:59 on the 29th; the last fix 09:00 on the 29th.
    EXPECT_EQ(disp->StartTime(), "202402290859");
    EXPECT_EQ(disp->GoalTime(), "202402290900");
    EXPECT_EQ(disp->BaseLongitude(), t.west + (t.east - t.west) / 2);
    ASSERT_NE(disp->Drawer(), nullptr);
    EXPECT_EQ(disp->Drawer()->PositionCount(), t.fixes.size());
    EXPECT_EQ(disp->RealScale(), 6400000);  // no map to fit to
    EXPECT_EQ(mng_->Last(), disp.Get());

    // Through the names the page uses.
    com::Variant v;
    EXPECT_EQ(vln::testing::CallName(disp->Dispatch(), u"Count", {}, &v, DISPATCH_PROPERTYGET),
              S_OK);
    EXPECT_EQ(com::ToI4(v), static_cast<int32_t>(fixes.size()));
    EXPECT_EQ(vln::testing::CallName(disp->Dispatch(), u"Item", {com::Variant(int32_t{2})}, &v,
                                     DISPATCH_PROPERTYGET),
              S_OK);
    com::Variant index;
    ASSERT_EQ(vln::testing::CallName(com::ToDispatch(v), u"Index", {}, &index,
                                     DISPATCH_PROPERTYGET),
              S_OK);
    EXPECT_EQ(com::ToI4(index), 4);
    for (int32_t n : {static_cast<int32_t>(fixes.size()), -1})
        EXPECT_EQ(vln::testing::CallName(disp->Dispatch(), u"Item", {com::Variant(n)}, &v,
                                         DISPATCH_PROPERTYGET),
                  E_FAIL);
    // The script bridge reads Item with its index and the totals without arguments.
    EXPECT_EQ(com::GetMemberKind(disp->Dispatch(), 1001), MemberKind::PropertyWithArguments);
    EXPECT_EQ(com::GetMemberKind(disp->Dispatch(), 1000), MemberKind::Property);
    EXPECT_EQ(com::GetMemberKind(disp->Dispatch(), 1008), MemberKind::Property);
}

TEST_F(GpsDispTest, LogsWithoutFixesOrUnreadableLoadEmpty) {
    Write("v.dat", Rmc("003015", "V", "", "", "120407") + Rmc("003016", "V", "", "", "120407"));
    for (const char16_t* path :
         {u"v", u"missing", u"..\\v", u"", u"\\v", u"a\\\\v", u".\\v", u"v/../v", u"/etc/v"}) {
        com::Ptr<CGpsDisp> disp = mng_->LoadGpsLog(path);
        ASSERT_TRUE(disp);
        EXPECT_TRUE(disp->Track().fixes.empty());
        EXPECT_EQ(disp->Track().totalDistance, 0);
        EXPECT_EQ(disp->StartTime(), "");
        EXPECT_EQ(disp->RealScale(), 6250);
        EXPECT_EQ(disp->Drawer(), nullptr);
    }
}

TEST_F(GpsDispTest, OneFixFitsTheClosestScale) {
    AnswerMap();
    Write("one.dat", Rmc("233000", "A", "3540.0000", "13945.0000", "120407"));
    com::Ptr<CGpsDisp> disp = mng_->LoadGpsLog(u"one");
    ASSERT_EQ(disp->Track().fixes.size(), 1u);
    EXPECT_EQ(disp->Track().fixes[0].distance, 0);
    EXPECT_EQ(disp->StartTime(), disp->GoalTime());
    EXPECT_EQ(disp->StartTime(), "200704130830");
    EXPECT_EQ(disp->RealScale(), 781);
    EXPECT_EQ(disp->BaseLongitude(), 128796555);
}

TEST_F(GpsDispTest, LogLargerThanABlockLoadsLikeASmallOne) {
    // Lines of varying length so that the blocks end at different places in them.
    std::string log;
    int64_t expected = 0;
    for (int i = 0; log.size() <= 0xF00000 + 4096; ++i) {
        char lon[24];
        std::snprintf(lon, sizeof lon, "13945.%0*d", 1 + i % 4, i % 1000);
        log += Rmc("003015", i % 5 == 0 ? "V" : "A", "3540.0000", lon, "120407");
        if (i % 5 != 0) ++expected;
    }
    Write("big.dat", log);
    com::Ptr<CGpsDisp> disp = mng_->LoadGpsLog(u"big");
    ASSERT_EQ(static_cast<int64_t>(disp->Track().fixes.size()), expected);
    EXPECT_EQ(disp->Track().fixes.back().index, expected + (expected + 3) / 4);
}

TEST(GpsScale, FirstScaleThatHoldsTheBox) {
    GpsTrack t;
    t.west = 0;
    t.east = 2000;
    t.south = 0;
    t.north = 0;
    const GpsMapWindow window{1, 640, 480};
    // dx = 1000 * 320 / (2^i * 900) must be below 320: i = 1 gives 177.
    EXPECT_EQ(ChooseRealScale(t, 1000, 0, window), 1562);
    EXPECT_EQ(ChooseRealScale(t, 1000, 0, {1, 0, 0}), 6400000);
    // Far-apart corners with a large magnification stay inside 64 bits.
    t.west = -2000000000;
    t.east = 2000000000;
    EXPECT_EQ(ChooseRealScale(t, 0, 0, {1000000, 640, 480}), 6400000);
}

}  // namespace
