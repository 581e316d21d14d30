// The search pages in the real engine over the real host on a virtual display, with a test
// frame (plug-in manager, connection object, shared position state) and a test window object
// behind window.external; every call the page makes on them is logged in order.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/ScriptObject.h"
#include "platform/com/ptr.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/testing/xvfb.h"
#include "platform/web/html_window.h"

namespace search_pages {

// Position of the map centre the test frame's Global answers.
inline constexpr int32_t kCentreLongitude = 128747520;
inline constexpr int32_t kCentreLatitude = 32882688;

class PageHost : public ::testing::Test {
protected:
    // Starts Xvfb, GTK and the host once per test process.
    static void StartHost(const char* name);
    static void StopHost();

    void SetUp() override;
    void TearDown() override;

    // The plug-in object GetPlugin("Search") answers.
    virtual IDispatch* SearchObject() = 0;

    // Shows the page the address names in a new view; waits until it has loaded.
    void Show(const std::string& url);
    std::string Run(const std::string& script);
    // Lines of the log that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
    // The page's message text and the names of its result list, joined with "|".
    std::string Message() { return Run("document.getElementById('Message').innerText"); }
    std::string ResultNames() {
        return Run("Array.prototype.map.call(document.querySelectorAll('#ResultList li a'),"
                   " function (a) { return a.textContent; }).join('|')");
    }
    bool Busy() { return Run("document.getElementById('Busy').className") == "shown"; }

    static inline ui_test::XvfbStatus status_ = ui_test::XvfbStatus::kFailed;
    static inline bool ready_ = false;
    static inline vln::testing::ScratchUserEnv* env_ = nullptr;

    vln::testing::CallLog log_;
    com::Ptr<vln::testing::CScriptObject> net_, global_, plugins_, frame_, window_;
    com::DispPtr work_;  // the plug-in's work item
    com::DispPtr external_;
    GtkWidget* gtkWindow_ = nullptr;
    std::unique_ptr<web::CHTMLWindow> host_;
};

}  // namespace search_pages
