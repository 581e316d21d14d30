// The GPS object as the plug-in manager makes it: created by its ProgID from the staged tree
// (VLNGps.so) on a recording frame, in a scratch user environment whose Port1 is a
// pseudo-terminal the test sends a receiver's sentences through.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Programs/Applications/VLNGps/tests/gps_test_support.h"
#include "Programs/Applications/VLNGps/tests/nmea_sentences.h"
#include "core/Dispatch.h"
#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/registry/registry.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace {

using vln::testing::CallName;
using vln::testing::RecordingFrame;

bool PumpUntil(const std::function<bool()>& done, int ms = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class GpsObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.GpsObject", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        frame_.AcceptSinks();
        frame_.frame->SetMethod(u"SetObject");
        frame_.frame->SetMethod(u"ActivateObject");
        gpsFolder_ = env_.data() + "/Norvik Veloranet/GPS";
    }
    void TearDown() override {
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        if (master_ >= 0) close(master_);
        loop::Pump();
        CoUninitialize();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    void Connect() {
        com::Variant f(frame_.Dispatch());
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {f}), S_OK);
    }
    com::DispPtr Sub(const char16_t* name) {
        com::Variant v;
        EXPECT_EQ(obj_.GetPropertyByName(name, &v), S_OK) << "property";
        return com::DispPtr(com::ToDispatch(v));
    }
    // Gives Port1 of the user's settings a pseudo-terminal; the test keeps its master.
    void OpenPort() {
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
        close(slave);
        ASSERT_TRUE(gpstest::SetGpsPort(1, name));
    }
    int32_t StartEngine(bool saveLog) {
        auto settings = vln::testing::MakeObject("Settings");
        settings->SetProperty(u"PortNo", com::Variant(int32_t{1}));
        settings->SetProperty(u"BaudRate", com::Variant(int32_t{4800}));
        settings->SetProperty(u"SaveLog", com::Variant(int32_t{saveLog ? 1 : 0}));
        com::Variant s(settings->Dispatch()), result;
        EXPECT_EQ(CallName(Sub(u"GpsEngine").Get(), u"StartGpsEngine", {s}, &result), S_OK);
        return com::ToI4(result);
    }
    // The frame's map window: 640 by 480 pixels over 6400 by 4800 units at magnify 1.
    void AnswerMap() { gpstest::AnswerMapWindow(frame_); }
    // The fitted scale of a log the loader loads (0 without fixes).
    int32_t LoadedScale(const com::Variant& name) {
        com::Variant disp, count, scale;
        EXPECT_EQ(CallName(Sub(u"GpsLogMng").Get(), u"LoadGpsLog", {name}, &disp), S_OK);
        com::DispPtr d(com::ToDispatch(disp));
        if (!d || FAILED(d.GetPropertyByName(u"Count", &count)) || com::ToI4(count) < 1) return 0;
        EXPECT_EQ(d.GetPropertyByName(u"RealScale", &scale), S_OK);
        return com::ToI4(scale);
    }
    // Sentences enough to fill the engine's receive area a few times.
    static std::string Fixes(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            char lon[24];
            std::snprintf(lon, sizeof lon, "13945.%04d", i);
            text += gpstest::Rmc("003015", "A", "3540.0000", lon, "120407") + gpstest::Gsa("3");
        }
        return text;
    }

    vln::testing::ScratchUserEnv env_{"gps-object"};
    RecordingFrame frame_;
    com::DispPtr obj_;
    std::string gpsFolder_;
    int master_ = -1;
};

TEST_F(GpsObjectTest, MembersKeepTheirIdsKindsAndAnswerWithoutCase) {
    struct Row {
        const char16_t* name;
        DISPID id;
        MemberKind kind;
    };
    const Row rows[] = {
        {u"geturl", 1, MemberKind::Method},         {u"CONNECTFRAME", 2, MemberKind::Method},
        {u"DisconnectFrame", 3, MemberKind::Method}, {u"onquitapplication", 4, MemberKind::Method},
        {u"gpslogtree", 5, MemberKind::Property},    {u"GpsLogMng", 6, MemberKind::Property},
        {u"GPSLOGDIV", 7, MemberKind::Property},     {u"GpsLogJoin", 8, MemberKind::Property},
        {u"gpsengine", 9, MemberKind::Property},
    };
    com::Ptr<IDispatchMemberKind> kinds = com::QueryAs<IDispatchMemberKind>(obj_.Get());
    ASSERT_TRUE(kinds);
    for (const Row& row : rows) {
        DISPID id = 0;
        ASSERT_EQ(obj_.GetIDOfName(row.name, &id), S_OK);
        EXPECT_EQ(id, row.id);
        MemberKind kind{};
        ASSERT_EQ(kinds->GetMemberKind(id, &kind), S_OK);
        EXPECT_EQ(kind, row.kind);
    }
    DISPID id = 0;
    EXPECT_EQ(obj_.GetIDOfName(u"GpsLog", &id), DISP_E_UNKNOWNNAME);

    com::Variant url;
    ASSERT_EQ(CallName(obj_.Get(), u"GetURL", {}, &url), S_OK);
    EXPECT_EQ(com::ToStr(url), u"res://app/VLNGps/Gps.html");
    EXPECT_EQ(CallName(obj_.Get(), u"OnQuitApplication"), S_OK);
    // Each working object is made once and handed out again; the GPS folder is there.
    for (const char16_t* name :
         {u"GpsLogTree", u"GpsLogMng", u"GpsLogDiv", u"GpsLogJoin", u"GpsEngine"}) {
        com::DispPtr first = Sub(name), second = Sub(name);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.Get(), second.Get());
    }
    EXPECT_TRUE(vfs::IsDirectory(gpsFolder_));
}

TEST_F(GpsObjectTest, TheFrameReachesEveryWorkingObjectUntilDisconnected) {
    Connect();
    ASSERT_EQ(frame_.Calls("Frame.Advise").size(), 1u);
    EXPECT_EQ(frame_.sinks.size(), 1u);

    // The receiver's fixes move the mark through the frame.
    OpenPort();
    ASSERT_EQ(StartEngine(true), 1);
    const std::string fed = Fixes(12);
    ASSERT_EQ(write(master_, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    ASSERT_TRUE(PumpUntil([&] { return !frame_.Calls("Frame.SetPosition").empty(); }));
    EXPECT_TRUE(frame_.Called("Frame.ActivateObject(Gps)"));
    EXPECT_EQ(CallName(Sub(u"GpsEngine").Get(), u"StopGpsEngine"), S_OK);

    // The log it wrote is in the tree under its final name, and the loader, asking the frame
    // for the map window to fit the scale, shows it.
    com::Variant empty(u""), listing;
    ASSERT_EQ(CallName(Sub(u"GpsLogTree").Get(), u"Load", {empty}, &listing), S_OK);
    com::DispPtr list(com::ToDispatch(listing));
    ASSERT_TRUE(list);
    com::Variant count;
    ASSERT_EQ(list.GetPropertyByName(u"Count", &count), S_OK);
    ASSERT_EQ(com::ToI4(count), 1);
    com::Variant zero(int32_t{0}), item;
    ASSERT_EQ(CallName(list.Get(), u"Item", {zero}, &item), S_OK);
    com::Variant titleValue;
    ASSERT_EQ(com::DispPtr(com::ToDispatch(item)).GetPropertyByName(u"Title", &titleValue), S_OK);
    const std::u16string title = com::ToStr(titleValue);
    EXPECT_EQ(title.size(), std::u16string(u"20070412_0930_1045").size());
    EXPECT_EQ(title.find(u"_("), std::u16string::npos);

    AnswerMap();
    com::Variant name(title);
    EXPECT_EQ(LoadedScale(name), 781);  // a few metres of track: the most detailed scale
    // Disconnected, the object leaves the frame's events and its objects leave the frame.
    ASSERT_EQ(CallName(obj_.Get(), u"DisconnectFrame"), S_OK);
    EXPECT_EQ(frame_.Calls("Frame.UnAdvise").size(), 1u);
    EXPECT_TRUE(frame_.sinks.empty());
    // Without the frame's map window the loader takes the widest scale.
    EXPECT_EQ(LoadedScale(name), 6400000);
}

TEST_F(GpsObjectTest, ReleasingTheObjectStopsARunningReceiverAndNamesItsLog) {
    Connect();
    OpenPort();
    ASSERT_EQ(StartEngine(true), 1);
    const std::string fed = Fixes(12);
    ASSERT_EQ(write(master_, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    ASSERT_TRUE(PumpUntil([&] { return !frame_.Calls("Frame.SetPosition").empty(); }));
    // The plug-in manager's shut-down: disconnect, then the last reference goes.
    ASSERT_EQ(CallName(obj_.Get(), u"DisconnectFrame"), S_OK);
    obj_ = nullptr;
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    ASSERT_TRUE(vfs::ListFolder(gpsFolder_, &entries, ec));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.size(), std::string("20070412_0930_1045.dat").size())
        << entries[0].name;
}

}  // namespace
