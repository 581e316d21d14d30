// VLNSearch.so as the plug-in manager makes it: by the ProgID of its class, from the staged
// install tree, connected to a frame through its script names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Programs/Applications/VLNSearch/SearchIds.h"
#include "Programs/Applications/VLNSearch/tests/search_test_support.h"
#include "platform/com/classreg.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"

namespace {

// Each test runs on a scratch user profile with VLN_INSTALL_ROOT pointing at the staged tree,
// which has to be set before the class is looked up by ProgID. TearDown pumps the messages still
// queued before it shuts the loop down.
class SearchModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        ASSERT_TRUE(loop::Init());
    }
    void TearDown() override {
        loop::Pump();
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }
    vln::testing::ScratchUserEnv env_{"search-module"};
};

// Looks the name up and invokes it as a method. IDispatch expects arguments last first, so {a, b,
// c} goes into rg as c, b, a. The rg entries are plain VARIANT copies that own nothing; args keeps
// the values alive until Invoke returns.
HRESULT CallByName(IDispatch* obj, const char16_t* name, std::vector<com::Variant> args,
                   VARIANT* result) {
    com::DispPtr d(obj);
    DISPID id = 0;
    const HRESULT hr = d.GetIDOfName(name, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> rg(args.size());
    for (size_t i = 0; i < args.size(); ++i) rg[args.size() - 1 - i] = args[i];
    DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    return obj->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, result, nullptr, nullptr);
}

TEST_F(SearchModuleTest, ProgIdCreatesTheSearchObject) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.SearchObject.5", &clsid), S_OK);
    EXPECT_TRUE(clsid == vlnsearch::CLSID_VLNSearchObject);
    CLSID independent{};
    // The ProgID without a version number must lead to the same class as the one ending in 5.
    ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.SearchObject", &independent), S_OK);
    EXPECT_TRUE(independent == clsid);
    com::DispPtr obj;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(obj.Out())),
              S_OK);
    IUnknown* dual = nullptr;
    ASSERT_EQ(obj->QueryInterface(vlnsearch::IID_IVLNSearchObject, reinterpret_cast<void**>(&dual)),
              S_OK);
    dual->Release();
    {
        // The frame lives only in this block while obj outlives it, so DisconnectFrame comes
        // before the closing brace.
        searchtest::TestFrame frame;
        com::Variant r;
        ASSERT_EQ(CallByName(obj.Get(), u"ConnectFrame", {com::Variant(frame.Dispatch())}, &r), S_OK);
        EXPECT_EQ(frame.log, (std::vector<std::string>{"Advise"}));
        com::Variant status;
        // The call itself succeeds; the failed load is reported in the script result, not in the
        // HRESULT.
        ASSERT_EQ(CallByName(obj.Get(), u"XMLLoad", {}, &status), S_OK);
        EXPECT_EQ(status.lVal, -11);  // no genre list anywhere yet
        ASSERT_EQ(CallByName(obj.Get(), u"DisconnectFrame", {}, &r), S_OK);
        EXPECT_EQ(frame.log, (std::vector<std::string>{"Advise", "UnAdvise"}));
    }
    obj = nullptr;
}

}  // namespace
