// VLNConnect.so as the frame's start makes it: the ProgID of the plug-in record "Connect",
// then an object of that class from the staged install tree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Programs/Applications/VLNConnect/ConnectIds.h"
#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "platform/com/classreg.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/xml/dom.h"

namespace {

using namespace connecttest;

// Returns the ProgID of the first ProgramGroup whose ID equals id. An unreadable file and a
// missing record both give an empty string, so the caller's comparison with the expected ProgID
// fails in either case.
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

class ConnectModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ASSERT_TRUE(loop::Init());
    }
    void TearDown() override {
        // Messages still queued are delivered while the loop exists; after Shutdown nothing could
        // deliver them.
        loop::Pump();
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    vln::testing::ScratchUserEnv env_{"connect-module"};
};

TEST_F(ConnectModuleTest, ConnectRecordCreatesTheConnectionObject) {
    const std::u16string progId = RecordProgId(u"Connect");
    ASSERT_EQ(progId, u"Nvk.Veloranet.ConnectObject.5");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
    EXPECT_TRUE(clsid == vlnconnect::CLSID_VLNConnectObject);
    // The ProgID without the trailing ".5" must lead to the same class as the one in the record.
    CLSID independent{};
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.ConnectObject", &independent), S_OK);
    EXPECT_TRUE(independent == clsid);

    com::DispPtr obj;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(obj.Out())),
              S_OK);
    {
        // The inner block ends the frame's life before obj is released, so the object must have
        // let go of the frame by then. DisconnectFrame sees to that, and the sink count of 0
        // proves it.
        TestFrame frame;
        com::Variant r;
        ASSERT_EQ(Call(obj.Get(), u"ConnectFrame", {com::Variant(frame.Dispatch())}, &r), S_OK);
        // The answer is a 16-bit integer, not VT_BOOL. Its type is checked apart from its value of
        // -1, the number COM uses for true.
        EXPECT_EQ(r.vt, VT_I2);
        EXPECT_EQ(r.iVal, -1);
        // ConnectFrame has called the frame's Advise exactly once.
        EXPECT_EQ(frame.SinkCount(), 1u);
        ASSERT_EQ(Put(obj.Get(), u"Key", Str(u"member")), S_OK);
        EXPECT_EQ(com::ToStr(Get(obj.Get(), u"Key")), u"member");
        EXPECT_FALSE(com::ToBool(Get(obj.Get(), u"bOnLine")));
        ASSERT_EQ(Call(obj.Get(), u"DisconnectFrame", {}, &r), S_OK);
        EXPECT_EQ(frame.SinkCount(), 0u);
    }
    // The object goes here, before TearDown shuts the loop down.
    obj = nullptr;
}

TEST_F(ConnectModuleTest, UserPluginClass) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.UserInfoObject.5", &clsid), S_OK);
    EXPECT_TRUE(clsid == vlnconnect::CLSID_VLNUserInfoObject);
    com::DispPtr obj;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(obj.Out())),
              S_OK);
    com::Variant r;
    // GetURL is called straight after creation: this object needs no frame to give its page
    // address.
    ASSERT_EQ(Call(obj.Get(), u"GetURL", {}, &r), S_OK);
    EXPECT_EQ(com::ToStr(r), u"res://app/VLNConnect/UserInfo.html");
}

}  // namespace
