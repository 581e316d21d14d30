// The map plug-ins as the frame meets them: the staged records name their ProgIDs, the real
// plug-in manager creates them from the staged VLNMap.so, and a start through the real frame
// reaches the new object's OnStartPlugin, which stops it again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Programs/Applications/VLNMain/FrameObject.h"
#include "Programs/Applications/VLNMain/PluginManager.h"
#include "Programs/Applications/VLNMap/MapIds.h"
#include "core/Dispatch.h"
#include "core/Profile.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace {

// Runs the map plug-ins from the staged module with the real frame, profile and plug-in manager;
// only the main window is scripted and the user interface is headless. SetUp first points the
// install folder at the staged files, then starts COM, builds the frame and the manager, links
// them both ways and loads the version file. FrameCall sends a start through the frame by name,
// and CopyMapCalls reads its effect from the window's log. TearDown cuts the links before it lets
// the objects go, and COM ends after that.
class MapPluginModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // The cast gives Make a typed pointer; a bare nullptr would be deduced as nullptr_t.
        frame_ = com::Make<vlnmain::CFrameObject>(static_cast<vlnmain::IFrameHost*>(nullptr));
        profile_ = com::Make<core::CProfile>();
        frame_->SetProfile(profile_->Dispatch());
        window_ = vln::testing::MakeObject("MainWindow", log_);
        // CopyMap answers true, so the copy plug-in takes its success path and has no error to
        // report.
        window_->SetMethod(u"CopyMap", [](const std::vector<com::Variant>&, VARIANT* r) {
            return core::SetResult(r, com::Variant(true));
        });
        frame_->SetMainWindow(window_->Dispatch());
        manager_ = com::Make<vlnmain::CPluginManager>();
        frame_->SetPluginManager(manager_.Get());
        ASSERT_TRUE(manager_->ConnectFrame(frame_->Dispatch()));
        ASSERT_EQ(manager_->LoadVersionFile(), S_OK);
    }
    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp half way, so either pointer may still
        // be null.
        if (manager_) manager_->DisconnectFrame();
        if (frame_) {
            frame_->SetPluginManager(nullptr);
            frame_->SetMainWindow(nullptr);
            frame_->SetProfile(nullptr);
        }
        manager_ = nullptr;
        frame_ = nullptr;
        CoUninitialize();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
    }

    HRESULT FrameCall(const char16_t* name, const char16_t* id) {
        const com::Variant arg{std::u16string_view(id)};
        return com::DispPtr(frame_->Dispatch()).Invoke1(name, &arg);
    }

    size_t CopyMapCalls() const {
        size_t n = 0;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        for (const std::string& line : *log_) n += line.rfind("MainWindow.CopyMap(", 0) == 0 ? 1 : 0;
        return n;
    }

    vln::testing::ScratchUserEnv env_{"map-plugins-module"};
    com::Ptr<vlnmain::CFrameObject> frame_;
    com::Ptr<core::CProfile> profile_;
    vln::testing::CallLog log_ = std::make_shared<std::vector<std::string>>();
    com::Ptr<vln::testing::CScriptObject> window_;
    com::Ptr<vlnmain::CPluginManager> manager_;
};

TEST_F(MapPluginModule, RecordsNameTheClassesAndTheirTypesListThemInTheMenu) {
    // Type is 3 for MDisp, the one plug-in here with a page, and 2 for the three that do their
    // work on a start.
    const struct {
        const char16_t* id;
        const CLSID* clsid;
        const char* independent;
        int32_t type;
    } table[] = {
        {u"MCtrl", &vlnmap::CLSID_VLNMapControlObject, vlnmap::kMapControlIndependentProgId, 2},
        {u"MDisp", &vlnmap::CLSID_VLNMapDisplayObject, vlnmap::kMapDisplayIndependentProgId, 3},
        {u"MCopy", &vlnmap::CLSID_VLNMapCopyObject, vlnmap::kMapCopyIndependentProgId, 2},
        {u"Mapfix", &vlnmap::CLSID_VLNMapMapfixObject, vlnmap::kMapfixIndependentProgId, 2},
    };
    for (const auto& row : table) {
        const vlnmain::PluginRecord* record = manager_->FindRecord(row.id);
        // The assertion ends the test on a missing record, since the lines below read through the
        // pointer.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Type, row.type);
        EXPECT_TRUE(vfs::Exists(text::Utf16ToUtf8(record->LargeIcon)))
            << text::Utf16ToUtf8(record->LargeIcon);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(record->ProgID.c_str(), &clsid), S_OK);
        EXPECT_TRUE(clsid == *row.clsid);
        // The second ProgID has to lead to the same class as the one in the record.
        const std::u16string independent = text::Utf8ToUtf16(row.independent);
        ASSERT_EQ(CLSIDFromProgID(independent.c_str(), &clsid), S_OK);
        EXPECT_TRUE(clsid == *row.clsid);
    }
}

TEST_F(MapPluginModule, StartingTheMapCopyCopiesAndStopsIt) {
    ASSERT_EQ(FrameCall(u"StartPlugin", u"MCopy"), S_OK);
    // The plug-in runs inside the StartPlugin call, so the copy is already counted when the call
    // returns.
    EXPECT_EQ(CopyMapCalls(), 1u);
    // Stopped from inside its own start: a second start runs it again.
    ASSERT_EQ(FrameCall(u"StartPlugin", u"MCopy"), S_OK);
    EXPECT_EQ(CopyMapCalls(), 2u);
    // Another plug-in's start leaves it alone.
    ASSERT_EQ(FrameCall(u"StartPlugin", u"MDisp"), S_OK);
    EXPECT_EQ(CopyMapCalls(), 2u);
}

TEST_F(MapPluginModule, TheDisplayPluginAnswersItsPage) {
    com::Variant plugin;
    // GetPlugin answers the plug-in object itself, without a start, and its page is then asked for
    // directly.
    const com::Variant id{std::u16string_view(u"MDisp")};
    ASSERT_EQ(com::DispPtr(manager_->Dispatch()).Invoke1(u"GetPlugin", &id, &plugin), S_OK);
    com::DispPtr display = com::ToDispatch(plugin);
    ASSERT_TRUE(display);
    com::Variant url;
    // The lower-case name works because the plug-ins' dispatch rules match names without case.
    ASSERT_EQ(display.Invoke0(u"geturl", &url), S_OK);
    EXPECT_EQ(com::ToStr(url), u"res://app/VLNMap/MapDisplay.html");
}

}  // namespace
