// VLNWindow.so as the frame's start makes it: the ProgID of the plug-in record "Window", then
// the window object from the staged install tree; and the two control models by their ProgIDs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Programs/Applications/VLNWindow/WindowIds.h"
#include "core/WindowObject.h"
#include "platform/com/classreg.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/xml/dom.h"

namespace {

// Looks up the ProgID in the version file the way a plug-in record names it, and returns the one
// from the first group with this ID. An unreadable file and an unknown ID both give an empty
// string, which the caller's comparison then reports.
std::u16string RecordProgId(const char16_t* id) {
    xml::Document doc;
    if (!doc.LoadFile(VLN_CURRENT_VERSION_XML)) return u"";
    for (const xml::Node& group : doc.Root().SelectNodes(u"ProgramGroup")) {
        if (group.SelectSingleNode(u"ID").Text() == id) {
            return group.SelectSingleNode(u"ProgID").Text();
        }
    }
    return u"";
}

// Gives each test a scratch user environment, the staged install tree and a running loop, which
// the objects made through COM can count on.
class WindowModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ASSERT_TRUE(loop::Init());
    }
    void TearDown() override {
        // Lets work that the test left in the queue run while the loop still exists.
        loop::Pump();
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    // As a member it is made before SetUp and destroyed after TearDown, so the environment is
    // there for the whole life of the loop.
    vln::testing::ScratchUserEnv env_{"window-module"};
};

TEST_F(WindowModuleTest, WindowRecordCreatesTheWindowObject) {
    const std::u16string progId = RecordProgId(u"Window");
    ASSERT_EQ(progId, u"Nvk.Veloranet.WindowObject.5");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
    EXPECT_TRUE(clsid == vlnwindow::CLSID_VLNWindowObject);
    CLSID independent{};
    // The name without a version number must lead to the same class as the versioned one from the
    // record.
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.WindowObject", &independent), S_OK);
    EXPECT_TRUE(independent == clsid);

    com::Ptr<IVLNWindowObject> window;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IVLNWindowObject,
                               reinterpret_cast<void**>(window.Out())),
              S_OK);
    // Scripts see the object through IDispatch, so the value set below through the native
    // interface is read back by name on this side.
    com::Ptr<IDispatch> script = window.As<IDispatch>();
    ASSERT_TRUE(script);
    com::DispPtr d(script);
    ASSERT_EQ(window->SetStartPosition(1, 2, 3125), S_OK);
    com::Variant scale;
    ASSERT_EQ(d.GetPropertyByName(u"StartScale", &scale), S_OK);
    EXPECT_EQ(scale.lVal, 3125);
    DISPID id = 0;
    // A name the object does not offer has to be refused with the usual COM code, since callers
    // can use that to find out what is there.
    EXPECT_EQ(d.GetIDOfName(u"OnCheckAddSpot", &id), DISP_E_UNKNOWNNAME);
    // Without a frame the object only lets go of its external item.
    EXPECT_EQ(window->DisconnectWindow(), S_OK);
    // The two script-side references go first, so the window pointer gives up the last one the
    // test holds.
    script.Reset();
    d.Reset();
    window.Reset();
}

TEST_F(WindowModuleTest, ControlModelsByProgId) {
    // Each class is listed with and without the version number, and both names must give the same
    // class ID.
    const std::pair<const char16_t*, const CLSID*> classes[] = {
        {u"Nvk.Veloranet.DateTimePickerCtrl.5", &vlnwindow::CLSID_DateTimePickerCtrl},
        {u"Nvk.Veloranet.DateTimePickerCtrl", &vlnwindow::CLSID_DateTimePickerCtrl},
        {u"Nvk.Veloranet.HistoryEditCtrl.5", &vlnwindow::CLSID_HistoryEditCtrl},
        {u"Nvk.Veloranet.HistoryEditCtrl", &vlnwindow::CLSID_HistoryEditCtrl},
    };
    for (const auto& [progId, expected] : classes) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_TRUE(clsid == *expected);
        com::DispPtr model;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(model.Out())),
                  S_OK);
        // The same text goes through both models. It has to come back as it was written, with the
        // month as 2 and not padded to 02; the 29th of February is a real day in 2024.
        com::Variant value(u"2024/2/29");
        ASSERT_EQ(model.PutPropertyByName(u"Value", &value), S_OK);
        com::Variant back;
        ASSERT_EQ(model.GetPropertyByName(u"Value", &back), S_OK);
        EXPECT_EQ(back.StrView(), u"2024/2/29");
    }
}

}  // namespace
