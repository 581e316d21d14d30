// VLNMap.so as the frame meets it: the staged "Map" record names the map object's ProgID, the
// class registry creates it from the staged module, and it speaks its name table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMap/object/tests/test_dispatch.h"
#include "Programs/Applications/VLNMap/view/MapView.h"
#include "Programs/Applications/VLNMap/view/ViewDC.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "core/Profile.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace {

// {309ABB9D-FF88-427E-BA41-384B9759F1B3}
constexpr CLSID kMapObjectClsid = {
    0x309ABB9D, 0xFF88, 0x427E, {0xBA, 0x41, 0x38, 0x4B, 0x97, 0x59, 0xF1, 0xB3}};

// The fixture's order matters. env_ is a member, so the scratch user environment exists before
// SetUp runs and outlasts TearDown. The stage folder is given both as an environment variable and
// as an override, and both are set before a test can ask for a class.
class MapModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    // Undoes SetUp in reverse order, with the loop last. The test body has to release its COM
    // pointers before this point, which its local variables do on leaving scope.
    void TearDown() override {
        CoUninitialize();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        loop::Shutdown();
    }
    vln::testing::ScratchUserEnv env_{"map-module"};
};

TEST_F(MapModuleTest, TheMapRecordCreatesTheMapObjectFromTheStagedModule) {
    com::Ptr<vlnmain::CPluginManager> manager = com::Make<vlnmain::CPluginManager>();
    ASSERT_EQ(manager->LoadVersionFile(), S_OK);
    const vlnmain::PluginRecord* record = manager->FindRecord(u"Map");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ProgID, u"Nvk.Veloranet.MapObject.5");

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(record->ProgID.c_str(), &clsid), S_OK);
    EXPECT_TRUE(clsid == kMapObjectClsid);
    // The ProgID without the trailing ".5" has to lead to the same class as the versioned one.
    CLSID independent{};
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.MapObject", &independent), S_OK);
    EXPECT_TRUE(independent == kMapObjectClsid);

    com::DispPtr map;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(map.Out())),
              S_OK);
    DISPID id = 0;
    ASSERT_EQ(map.GetIDOfName(u"CheckCacheData", &id), S_OK);
    EXPECT_EQ(id, 1015);

    // The frame's start: ConnectFrame, Advise, Start, CheckCacheData; the check answers the
    // frame through the result queue.
    com::Ptr<core::CProfile> profile = com::Make<core::CProfile>();
    auto frame = vlnmap::testing::MakeRecorder();
    // The handler captures profile by reference. profile is declared before frame, so it is
    // destroyed after it and the reference stays valid for the frame's lifetime.
    frame->handlers[u"Profile"] = [&](DISPPARAMS*, VARIANT* r) {
        return core::SetResultDispatch(r, profile->Dispatch());
    };
    com::Variant f(static_cast<IDispatch*>(frame.Get()));
    ASSERT_EQ(map.Invoke1(u"ConnectFrame", &f), S_OK);
    uint32_t cookie = 0;
    // Advise returns its cookie through this by-reference argument. It starts at 0, so the 1
    // expected below can only have been written by the call.
    com::Variant c = com::Variant::ByRef(VT_UI4, &cookie);
    ASSERT_EQ(map.Invoke2(u"Advise", &f, &c), S_OK);
    EXPECT_EQ(cookie, 1u);
    ASSERT_EQ(map.Invoke0(u"Start"), S_OK);
    ASSERT_EQ(map.Invoke0(u"CheckCacheData"), S_OK);
    // The answer arrives only while this thread pumps the loop. 3000 turns of 10 ms give it about
    // 30 seconds, and the loop ends early at the first answer.
    for (int i = 0; i < 3000 && frame->CallsOf(u"OnCompleteCheckCacheData").empty(); ++i) {
        loop::Pump();
        usleep(10000);
    }
    ASSERT_EQ(frame->CallsOf(u"OnCompleteCheckCacheData").size(), 1u);
    EXPECT_EQ(frame->CallsOf(u"OnCompleteCheckCacheData")[0].args[1].vt, VT_UI4);
    // Handles registered here name the same objects inside the module: one table per process.
    {
        // This scope releases the view and both handles before the map is told to quit.
        com::DispPtr view;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        ASSERT_EQ(map.Invoke1(u"CreateView", &ref), S_OK);
        vlnmap::ImageDC image(320, 240, 0xFFFFFF);
        gdi::ScopedDCHandle hdc(&image);
        vlnmap::PixelRect rect{0, 0, 320, 240};
        vlnmap::ScopedRectHandle rh(&rect);
        com::Variant a(static_cast<uint32_t>(hdc.get()));
        com::Variant b(rh.get());
        ASSERT_EQ(view.Invoke2(u"Draw", &a, &b), S_OK);
        EXPECT_EQ(image.Pixel(5, 5), vlnmap::kMissingPictureGray);
        // No rectangle was registered under this number, so Draw has to refuse it.
        com::Variant bad(uint32_t{0xFFFF0});
        EXPECT_EQ(view.Invoke2(u"Draw", &a, &bad), E_INVALIDARG);
    }
    map.Invoke0(u"OnQuitApplication");
    map.Invoke0(u"DisconnectFrame");
    EXPECT_EQ(frame->CallsOf(u"UnAdvise").size(), 1u);
    // The recorded calls keep their arguments. They are dropped before the map pointer, so that no
    // argument can hold the map beyond the next line.
    frame->calls.clear();
    map = nullptr;
}

}  // namespace
