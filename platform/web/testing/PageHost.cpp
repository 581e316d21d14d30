/*
 * Keeps one page host for the whole test process in a shared state and gives each test its own GTK
 * window and view. StartHost fills that state, SetUp checks it and clears the recorded addresses,
 * Show makes a view on demand, navigates and waits, and TearDown removes view and window while the
 * host runs on. Waits and script runs go through the test driver, which serves the main loop
 * meanwhile.
 */
#include "platform/web/testing/PageHost.h"

#include <cstdlib>

#include "platform/com/classreg.h"
#include "platform/ui/testing/gtk_session.h"
#include "platform/web/host.h"
#include "platform/web/testdriver.h"

namespace web::testing {

namespace td = web::testdriver;

namespace {

struct HostState {
    bool started = false;
    bool ready = false;
    vln::testing::ScratchUserEnv* env = nullptr;
    std::vector<std::string> opened;
};

HostState& State() {
    static HostState state;
    return state;
}

// Ends the host once every test of the process has run (a host that has ended cannot start
// again, so no test suite ends it).
class HostEnd : public ::testing::Environment {
public:
    void TearDown() override {
        HostState& s = State();
        if (!s.started) return;
        web::ShutdownHost();
        delete s.env;
        s.env = nullptr;
    }
};

// Registered during static initialisation, so before the tests run; googletest owns and deletes
// the object.
const ::testing::Environment* const kHostEnd = ::testing::AddGlobalTestEnvironment(new HostEnd);

}  // namespace

bool PageHost::StartHost(const char* prefix, std::initializer_list<PageBundle> bundles) {
    HostState& s = State();
    if (!s.started) {
        // Set before the work, so a failed start is not tried again by the next suite and HostEnd
        // still cleans up.
        s.started = true;
        // Comes before gtk_init, which picks the display backend.
        ui_test::PrepareGtk();
        s.env = new vln::testing::ScratchUserEnv(prefix);
        gtk_init(nullptr, nullptr);
        s.ready = s.env->ok() && td::InitTestHost([](const std::string& uri) { State().opened.push_back(uri); });
    }
    // RegisterPages stands left of && so that a bundle is registered even after an earlier
    // failure; once ready is false it stays false.
    for (const PageBundle& b : bundles) s.ready = web::RegisterPages(b.module, b.bundle) && s.ready;
    return s.ready;
}

vln::testing::ScratchUserEnv& PageHost::UserEnv() { return *State().env; }

void PageHost::SetUp() {
    ASSERT_TRUE(State().started) << "StartHost was not called";
    ASSERT_TRUE(State().ready) << "the page host did not start";
    log_ = std::make_shared<std::vector<std::string>>();
    State().opened.clear();
}

void PageHost::TearDown() {
    // The view goes before the window whose container it was created in.
    pageView_.reset();
    if (pageWindow_) gtk_widget_destroy(pageWindow_);
    pageWindow_ = nullptr;
    pageContainer_ = nullptr;
    // Non-blocking: stops as soon as no event is pending.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void PageHost::CreateView(int width, int height, const std::string& name) {
    ASSERT_FALSE(pageView_) << "the test has its view already";
    pageWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(pageWindow_), width, height);
    pageContainer_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(pageWindow_), pageContainer_);
    pageView_ = std::make_unique<web::CHTMLWindow>();
    ASSERT_NE(pageView_->Create(pageContainer_, GdkRectangle{0, 0, width, height}), nullptr);
    if (!name.empty()) pageView_->SetName(name);
    if (pageExternal_) pageView_->SetExternal(pageExternal_.Get());
    gtk_widget_show_all(pageWindow_);
}

void PageHost::SetExternal(IDispatch* external) {
    pageExternal_ = external;
    if (pageView_) pageView_->SetExternal(external);
}

void PageHost::Show(const std::string& url, const std::function<bool()>& ready) {
    if (!pageView_) {
        CreateView(400, 300);
        // A failed ASSERT in CreateView leaves only that function, so Show has to stop here
        // itself.
        if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(pageView_->Navigate(url), S_OK) << url;
    if (ready) {
        ASSERT_TRUE(WaitUntil(ready)) << url;
    }
    ASSERT_TRUE(td::WaitForLoad(pageView_.get())) << url;
}

std::string PageHost::Run(const std::string& script) {
    // Stays empty when the script fails, since EXPECT_TRUE lets the test go on.
    std::string result, error;
    EXPECT_TRUE(td::RunScript(pageView_.get(), script, &result, &error)) << script << ": " << error;
    return result;
}

bool PageHost::WaitUntil(const std::function<bool()>& done, int timeout_ms) { return td::WaitUntil(done, timeout_ms); }

bool PageHost::WaitFor(const std::string& script) {
    // Each poll is a full Run, so a script that throws before the page is ready fails the test
    // even if a later poll answers "true".
    return WaitUntil([&] { return Run(script) == "true"; });
}

com::DispPtr PageHost::CreateConnected(const char16_t* progId, IDispatch* frame) {
    CLSID clsid{};
    com::DispPtr obj;
    if (CLSIDFromProgID(progId, &clsid) != S_OK ||
        CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(obj.Out())) != S_OK ||
        vln::testing::CallName(obj.Get(), u"ConnectFrame", {com::Variant(frame)}) != S_OK)
        return nullptr;
    return obj;
}

const std::vector<std::string>& PageHost::OpenedWindows() { return State().opened; }

std::vector<std::string> PageHost::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    // Null until SetUp has made the log.
    if (!log_) return out;
    for (const std::string& l : *log_)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

}  // namespace web::testing
