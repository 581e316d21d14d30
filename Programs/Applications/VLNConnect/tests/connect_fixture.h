// A connection object on a test frame, with the stand-in's HTTPS login service behind it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Programs/Applications/VLNConnect/ConnectObject.h"
#include "Programs/Applications/VLNConnect/tests/test_support.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"
#include "tools/standin/harness/standin_process.h"

namespace connecttest {

// The demo account of the stand-in's defaults.
inline constexpr char16_t kDemoId[] = u"velora-demo";
inline constexpr char16_t kDemoPassword[] = u"Demo-2468";

class ConnectFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in with extra "--set" settings and points the login URLs at it.
    void StartStandin(std::vector<std::string> settings = {});
    // Makes the connection object and connects it to the frame.
    void MakeObject();
    // Writes the login URL overrides and the diagnostics address to the user's registry.
    void SetLoginUrls(const std::string& base);
    void SetDiagnosticsUrl(const std::string& url);
    // Sets the answer mode of a login program of the stand-in.
    void SetMode(const std::string& program, const std::string& mode);
    // Runs the loop until the request in flight (and any dialog or box it opened) has ended.
    void WaitIdle();
    // Delivers the renewal timer as the loop would.
    void FireRenewalTimer();
    // The stand-in's login requests since the last ClearLoginLog, in order, as their program
    // names.
    std::vector<std::string> LoginRequests() const;
    void ClearLoginLog();
    // The key settings file of the scratch user.
    std::string KeyFile() const;
    std::string LoginLog() const;

    IDispatch* Obj() const { return obj_->Dispatch(); }
    int16_t CallI2(const char16_t* name, const std::vector<com::Variant>& args = {});
    std::vector<ui::HeadlessBackend::Call> Boxes() const;

    static TestCa* ca_;
    static vln::testing::ScratchUserEnv* caEnv_;
    std::unique_ptr<vln::testing::ScratchUserEnv> env_;
    std::unique_ptr<standin::testing::StandinProcess> standin_;
    int loginPort_ = 0;
    std::string loginLog_;
    size_t loginSeen_ = 0;
    ui::HeadlessBackend* ui_ = nullptr;
    std::unique_ptr<TestFrame> frame_;
    std::shared_ptr<FakeNetwork::State> network_ = std::make_shared<FakeNetwork::State>();
    com::Ptr<vlnconnect::CVLNConnectObject> obj_;
};

}  // namespace connecttest
