// The page test host: a fixture base for GUI tests that show our pages in the real engine over
// the real browser host. The display comes from the gui test label (platform/ui/testing); this
// starts everything above it once per test process and gives each test one view in a window of
// its own.
//
//   class MyPages : public web::testing::PageHost {
//   protected:
//       static void SetUpTestSuite() {
//           StartHost("my-pages", {{"MyModule", vln_pages_MyModule_bundle()}});
//       }
//       void SetUp() override {
//           PageHost::SetUp();
//           if (HasFatalFailure()) return;
//           SetExternal(external_);            // before or after the view is made
//       }
//   };
//   TEST_F(MyPages, Shows) {
//       Show(web::PageUrl("MyModule", "Page.html"));
//       EXPECT_EQ(Run("document.title"), "...");
//   }
//
// Build: link vln_web_pagehost. GUI thread only.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/ScriptObject.h"
#include "platform/com/com.h"
#include "platform/testing/scratch_env.h"
#include "platform/web/html_window.h"

namespace web::testing {

// A bundle of pages served as res://app/<module>/...: the module name and
// vln_pages_<Module>_bundle().
struct PageBundle {
    const char* module;
    GResource* bundle;
};

class PageHost : public ::testing::Test {
protected:
    // The first call in the process sets up the toolkit (X11 backend, no accessibility bus,
    // settings in memory, no GL), a scratch user environment named after prefix, and the host
    // with an opener that records the addresses pages want in a new browser window; the host
    // ends with the test process. Every call registers the bundles it is given. False (and
    // every later SetUp fails) when the host did not start or a bundle is missing.
    static bool StartHost(const char* prefix, std::initializer_list<PageBundle> bundles = {});
    // The process's scratch user environment (StartHost first).
    static vln::testing::ScratchUserEnv& UserEnv();

    // Fails unless StartHost succeeded; starts a fresh call log and forgets the addresses
    // recorded so far.
    void SetUp() override;
    // Closes the view and its window and serves what is left of their events.
    void TearDown() override;

    // Makes the test's view in a new top-level window of that size, with the external object
    // set so far; name, when given, is the view's pane name (web::FindHostByName). Show makes a
    // 400 x 300 view when there is none.
    void CreateView(int width, int height, const std::string& name = {});
    // window.external of the view's pages from their next load on (null: none).
    void SetExternal(IDispatch* external);
    // Navigates the view to url, waits until ready() answers true (when given), then until
    // every load has finished. Fails the test when a step fails or times out.
    void Show(const std::string& url, const std::function<bool()>& ready = {});
    // Runs script in the view's page and answers its result (see web::testdriver::RunScript);
    // an exception or time-out fails the test.
    std::string Run(const std::string& script);
    // Serves the main loop until done() answers true; false after timeout_ms.
    static bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000);
    // Waits until script answers "true" in the view's page.
    bool WaitFor(const std::string& script);

    // A module's object made by its ProgID from the class records (the staged tree's) and
    // connected to frame with ConnectFrame; null when a step fails.
    static com::DispPtr CreateConnected(const char16_t* progId, IDispatch* frame);

    // The addresses pages wanted in a new browser window since this test began, in order.
    static const std::vector<std::string>& OpenedWindows();
    // The lines of log_ that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;

    web::CHTMLWindow* View() const { return pageView_.get(); }
    // The view's top-level window and the container the view sits in (for more views).
    GtkWidget* Window() const { return pageWindow_; }
    GtkWidget* Container() const { return pageContainer_; }

    // A log for the test's scripted objects (vln::testing::MakeObject), fresh for every test.
    vln::testing::CallLog log_;

private:
    GtkWidget* pageWindow_ = nullptr;
    GtkWidget* pageContainer_ = nullptr;
    std::unique_ptr<web::CHTMLWindow> pageView_;
    com::Ptr<IDispatch> pageExternal_;
};

}  // namespace web::testing
