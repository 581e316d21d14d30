// The division and joining objects as the pages call them: the settings object, the save
// dialog answered without a display, the new log in the GPS folder, and the division arrows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "Programs/Applications/VLNGps/log/GpsLogDiv.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "core/testing/RecordingFrame.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/testing/scratch_folder.h"
#include "platform/ui/backend.h"
#include "platform/ui/msgbox.h"

namespace {

using namespace vlngps;
using gpstest::Rmc;

// The log under test is trips/a.dat in the GPS folder of a scratch user environment. Both script
// objects share one recording frame, and the headless backend answers their save dialog.
class GpsLogDivTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(GetGpsFolder(&folder_, true));
        std::error_code ec;
        // The log lies in a subfolder, so the tests can tell the folder of the source from the GPS
        // folder itself, where new logs are written.
        ASSERT_TRUE(vfs::CreateDirectories(folder_ + "/trips", ec));
        log_ = gpstest::FaultyLog();
        ASSERT_TRUE(vfs::WriteFileAtomic(folder_ + "/trips/a.dat", log_, ec));
        frame_.mainWindow->SetMethod(u"MessageBoxAPI",
                                     [this](const std::vector<com::Variant>& a, VARIANT* r) {
                                         // Just the text is kept; the tests here count the boxes
                                         // to see whether a name was refused.
                                         boxes_.push_back(com::ToStr(a[1]));
                                         r->vt = VT_I4;
                                         r->lVal = 1;
                                         return S_OK;
                                     });
        auto backend = std::make_unique<ui::HeadlessBackend>();
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        div_ = com::Make<CGpsLogDiv>();
        join_ = com::Make<CGpsLogJoin>();
        // The objects get the frame before any call, so that a refusal in their save dialog
        // reaches the recorded message box.
        div_->SetFrame(frame_.Dispatch());
        join_->SetFrame(frame_.Dispatch());
    }
    void TearDown() override {
        // The objects are released while the backend and the frame still exist; the backend goes
        // last.
        div_ = nullptr;
        join_ = nullptr;
        ui::SetBackend(nullptr);
    }
    // Builds the object a page would pass, with the division's three properties. In a call such as
    // Settings(...)->Dispatch() the temporary pointer lives to the end of the full expression, so
    // the object outlasts the call that reads it.
    com::Ptr<vln::testing::CScriptObject> Settings(const std::u16string& file, int32_t start,
                                                   int32_t goal) {
        auto s = vln::testing::MakeObject("Settings");
        s->SetProperty(u"FileName", com::Variant(file));
        s->SetProperty(u"StartPoint", com::Variant(start));
        s->SetProperty(u"GoalPoint", com::Variant(goal));
        return s;
    }
    // The error is dropped, so a missing file reads as an empty string just like an empty one.
    std::string Read(const std::string& relative) {
        std::string data;
        std::error_code ec;
        vfs::ReadFile(folder_ + "/" + relative, &data, ec);
        return data;
    }

    vln::testing::ScratchUserEnv env_;
    vln::testing::RecordingFrame frame_;
    ui::HeadlessBackend* backend_ = nullptr;
    std::string folder_, log_;
    std::vector<std::u16string> boxes_;
    com::Ptr<CGpsLogDiv> div_;
    com::Ptr<CGpsLogJoin> join_;
};

TEST_F(GpsLogDivTest, DivisionWritesTheNamedPartIntoTheGpsFolder) {
    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    com::Variant result;
    // Called by name, as a script does it, while later calls use the C++ method directly.
    ASSERT_EQ(vln::testing::CallName(div_->Dispatch(), u"StartLogDiv",
                                     {com::Variant(Settings(u"trips\\a.dat", 2, 4)->Dispatch())},
                                     &result),
              S_OK);
    EXPECT_EQ(com::ToI4(result), kLogEditDone);
    EXPECT_EQ(div_->NewLogName(), kNewLogName);
    const std::string part = Read("新しいログファイル.dat");
    // Works out the expected bytes by hand. Points 2 to 4 include both ends, so the part begins at
    // the second "$GPRMC" and stops just before the fifth, three searches further on.
    size_t second = log_.find("$GPRMC");
    second = log_.find("$GPRMC", second + 1);
    size_t fifth = second;
    for (int i = 0; i < 3; ++i) fifth = log_.find("$GPRMC", fifth + 1);
    EXPECT_EQ(part, log_.substr(second, fifth - second));

    // The proposed name is taken now: the dialog refuses it and the division is cancelled.
    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    // The points 1 and 1 are valid, so it is the name in use that ends this call, with one box and
    // the first part left unchanged.
    EXPECT_EQ(div_->StartLogDiv(Settings(u"trips\\a.dat", 1, 1)->Dispatch()), kLogEditCancelled);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(Read("新しいログファイル.dat"), part);
    // A cancelled division also clears the name left by the successful one, so a page cannot take
    // the old name for a new result.
    EXPECT_EQ(div_->NewLogName(), u"");
}

TEST_F(GpsLogDivTest, DivisionRefusesBeforeAsking) {
    // The cases are a start below 1, a start after the goal, a path that climbs out of the GPS
    // folder, and an empty file name.
    for (auto [file, s, g] : {std::tuple<const char16_t*, int32_t, int32_t>{u"trips\\a.dat", 0, 3},
                              {u"trips\\a.dat", 4, 3},
                              {u"..\\a.dat", 1, 3},
                              {u"", 1, 3}})
        EXPECT_EQ(div_->StartLogDiv(Settings(file, s, g)->Dispatch()), kLogEditFailed);
    // An object without the expected properties is refused in the same way as bad values.
    EXPECT_EQ(div_->StartLogDiv(vln::testing::MakeObject("Empty")->Dispatch()), kLogEditFailed);
    // No call reached the backend, which shows that the refusals above came before the dialog was
    // opened.
    EXPECT_TRUE(backend_->calls().empty());
    // Cancel writes nothing; a start past the last sentence fails after the name.
    EXPECT_EQ(div_->StartLogDiv(Settings(u"trips\\a.dat", 1, 3)->Dispatch()), kLogEditCancelled);
    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    // The numbers are in order, so they pass the early checks. That the log has no sentence 90
    // shows once the log is read, which happens after the name is given.
    EXPECT_EQ(div_->StartLogDiv(Settings(u"trips\\a.dat", 90, 99)->Dispatch()), kLogEditFailed);
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(folder_, &entries, ec));
    // The folder still holds just the subfolder made in SetUp, so neither the cancelled nor the
    // failed division left a file.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "trips");
}

TEST_F(GpsLogDivTest, JoinWritesTheEarlierLogFirst) {
    // The times are 00:30:15 and 05:00:00 on the same date. The later log is passed as FileName1
    // below, so the expected result needs the two to be swapped.
    const std::string morning = Rmc("003015", "A", "3540.0", "13945.0", "120407");
    const std::string afternoon = Rmc("050000", "A", "3540.0", "13945.0", "120407");
    std::error_code ec;
    ASSERT_TRUE(vfs::WriteFileAtomic(folder_ + "/pm.dat", afternoon, ec));
    ASSERT_TRUE(vfs::WriteFileAtomic(folder_ + "/trips/am.dat", morning, ec));
    auto settings = vln::testing::MakeObject("Settings");
    settings->SetProperty(u"FileName1", com::Variant(u"pm.dat"));
    settings->SetProperty(u"FileName2", com::Variant(u"trips\\am.dat"));
    backend_->QueueDialogResult(kGpsSaveDialogId, ui::IDOK);
    EXPECT_EQ(join_->StartLogJoin(settings->Dispatch()), kLogEditDone);
    // One line break is put between the logs, in addition to what each of them ends with.
    EXPECT_EQ(Read("新しいログファイル.dat"), morning + "\r\n" + afternoon);
    EXPECT_EQ(join_->NewLogName(), kNewLogName);
    // The new name exists by now and no answer is queued, so a repeated join ends as cancelled.
    EXPECT_EQ(join_->StartLogJoin(settings->Dispatch()), kLogEditCancelled);
    // Forward slashes are checked as well: this path starts in an existing subfolder but leaves
    // the GPS folder again.
    settings->SetProperty(u"FileName2", com::Variant(u"trips/../../x.dat"));
    EXPECT_EQ(join_->StartLogJoin(settings->Dispatch()), kLogEditFailed);
}

TEST_F(GpsLogDivTest, DivisionArrowsLayer) {
    vln::testing::ScratchFolder install("gpsinstall");
    std::error_code ec;
    ASSERT_TRUE(vfs::CreateDirectories(install.Path("Plugins/Gps"), ec));
    // The arrow images are copied to the place below the install folder where the layer looks for
    // them.
    for (const char* f : {kStartArrowFile, kGoalArrowFile})
        ASSERT_TRUE(vfs::CopyFile(std::string(VLNGPS_IMAGES) + "/" + f,
                                  install.Path(std::string("Plugins/Gps/") + f), ec));
    // The override has to be set before the layer is created, since the arrows are taken from the
    // install folder.
    vfs::SetInstallFolderOverride(install.path());
    com::Variant layer;
    ASSERT_EQ(vln::testing::CallName(div_->Dispatch(), u"CreateLogDivLayer", {}, &layer), S_OK);
    ASSERT_NE(div_->Layer(), nullptr);
    auto item = vln::testing::MakeObject("Item");
    item->SetProperty(u"StartLon", com::Variant(int32_t{100}));
    item->SetProperty(u"StartLat", com::Variant(int32_t{200}));
    item->SetProperty(u"GoalLon", com::Variant(int32_t{300}));
    item->SetProperty(u"GoalLat", com::Variant(int32_t{400}));
    // One object describes both ends. Create turns it into two items, the start arrow first and
    // the goal arrow second.
    div_->Layer()->Create(item->Dispatch());
    const auto& items = div_->Layer()->Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second.position.Longitude, 100);
    EXPECT_EQ(items[1].second.position.Latitude, 400);
    EXPECT_EQ(items[0].second.HotSpotX, 16);
    EXPECT_EQ(items[1].second.HotSpotY, 9);
    // Different icon ids show that the two arrows did not end up sharing one image.
    EXPECT_NE(items[0].second.iconId, items[1].second.iconId);
    // The arguments are start longitude, start latitude, goal longitude and goal latitude, so 500
    // must turn up as the longitude of the second item. The icon count stays at two, so moving the
    // arrows adds no icon.
    div_->Layer()->Place(100, 200, 500, 600);
    EXPECT_EQ(div_->Layer()->Items()[1].second.position.Longitude, 500);
    EXPECT_EQ(div_->Layer()->IconCount(), 2u);
    EXPECT_EQ(vln::testing::CallName(div_->Dispatch(), u"DeleteLogDivLayer"), S_OK);
    EXPECT_EQ(div_->Layer(), nullptr);
    // The override outlives this test's scratch folder unless it is reset, and later tests in the
    // same process would look in a deleted folder.
    vfs::SetInstallFolderOverride("");
}

}  // namespace
