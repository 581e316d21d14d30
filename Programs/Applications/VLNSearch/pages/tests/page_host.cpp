#include "Programs/Applications/VLNSearch/pages/tests/page_host.h"

#include <cstdlib>

#include "core/Item.h"
#include "platform/text/codepage.h"
#include "platform/web/host.h"
#include "platform/web/testdriver.h"

namespace search_pages {

namespace td = web::testdriver;
using vln::testing::MakeObject;

void PageHost::StartHost(const char* name) {
    std::string error;
    status_ = ui_test::StartXvfb(&error);
    if (status_ != ui_test::XvfbStatus::kReady) return;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The private X server has no GPU: without these the toolkit and the engine load the
    // software GL driver, whose allocations remain behind it when it is unloaded at exit.
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    unsetenv("WAYLAND_DISPLAY");
    env_ = new vln::testing::ScratchUserEnv(name);
    gtk_init(nullptr, nullptr);
    ready_ = td::InitTestHost();
}

void PageHost::StopHost() {
    web::ShutdownHost();
    delete env_;
    env_ = nullptr;
}

void PageHost::SetUp() {
    if (status_ == ui_test::XvfbStatus::kMissing) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(status_, ui_test::XvfbStatus::kReady);
    ASSERT_TRUE(ready_);
    log_ = std::make_shared<std::vector<std::string>>();

    net_ = MakeObject("NetConnect", log_);
    net_->SetProperty(u"bOnLine", com::Variant(true));
    net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
    global_ = MakeObject("Global", log_);
    global_->SetProperty(u"Longitude", com::Variant(kCentreLongitude));
    global_->SetProperty(u"Latitude", com::Variant(kCentreLatitude));
    work_ = core::NewItem();
    plugins_ = MakeObject("PluginManager", log_);
    plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>& args, VARIANT* r) {
        if (com::ToStr(args.at(0)) != u"Search") return E_FAIL;
        if (r) com::Variant(SearchObject()).Detach(r);
        return S_OK;
    });
    plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>& args, VARIANT* r) {
        if (com::ToStr(args.at(0)) != u"Search") return E_FAIL;
        if (r) com::Variant(work_.Get()).Detach(r);
        return S_OK;
    });
    frame_ = MakeObject("Frame", log_);
    frame_->SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
    frame_->SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
    frame_->SetProperty(u"Global", com::Variant(global_->Dispatch()));
    for (const char16_t* m : {u"SetActiveSpot", u"SetObject", u"ActivateObject", u"StartProcess",
                              u"StopProcess", u"Advise", u"UnAdvise"})
        frame_->SetMethod(m);
    window_ = MakeObject("Window", log_);
    window_->SetMethod(u"CompleteOnLoad");
    window_->SetMethod(u"CompleteOnUnload");
    window_->SetMethod(u"MessageBox");
    external_ = core::NewItem();
    com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
    core::PutItemProperty(external_, u"Frame", &f);
    core::PutItemProperty(external_, u"Window", &w);
    core::PutItemProperty(external_, u"PluginWindow", &pane);
}

void PageHost::TearDown() {
    host_.reset();
    if (gtkWindow_) gtk_widget_destroy(gtkWindow_);
    gtkWindow_ = nullptr;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void PageHost::Show(const std::string& url) {
    if (!gtkWindow_) {
        gtkWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(gtkWindow_), 300, 500);
        GtkWidget* fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(gtkWindow_), fixed);
        host_ = std::make_unique<web::CHTMLWindow>();
        ASSERT_NE(host_->Create(fixed, GdkRectangle{0, 0, 300, 500}), nullptr);
        host_->SetExternal(external_.Get());
        // As the window module sets up the plug-in pane's view: pages must unload.
        webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(host_->view()), FALSE);
        gtk_widget_show_all(gtkWindow_);
    }
    const size_t loads = Calls("Window.CompleteOnLoad").size();
    ASSERT_EQ(host_->Navigate(url), S_OK);
    ASSERT_TRUE(td::WaitUntil([&] { return Calls("Window.CompleteOnLoad").size() > loads; }));
    ASSERT_TRUE(td::WaitForLoad(host_.get()));
}

std::string PageHost::Run(const std::string& script) {
    std::string result, error;
    EXPECT_TRUE(td::RunScript(host_.get(), script, &result, &error)) << script << ": " << error;
    return result;
}

std::vector<std::string> PageHost::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : *log_)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

}  // namespace search_pages
