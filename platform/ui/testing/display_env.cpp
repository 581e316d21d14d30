// Linked into every test labelled gui: starts the test process's own X server before the first
// test, so a GUI test never reaches for the user's display. Without Xvfb every test fails (the
// set-up script installs it).
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/testing/xvfb.h"

namespace {

class VirtualDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        std::string error;
        switch (ui_test::StartXvfb(&error)) {
            case ui_test::XvfbStatus::kReady:
                return;
            case ui_test::XvfbStatus::kMissing:
                FAIL() << "GUI tests need Xvfb on PATH (scripts/setup installs it)";
            case ui_test::XvfbStatus::kFailed:
                FAIL() << "Xvfb did not start: " << error;
        }
    }
};

const ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

}  // namespace
