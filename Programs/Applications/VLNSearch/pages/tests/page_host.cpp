/*
 * Builds the surroundings a search page runs in and brings the page up in them. SetUp puts a
 * frame, a window and an empty pane item behind window.external; the page reaches the plug-in
 * object and its work item through the frame's PluginManager. HandOverKeywordJob must run before
 * ShowPage if the page is to find the job while it loads. ShowPage makes the view on first use and
 * then waits for the page's own report to the window object.
 */
#include "Programs/Applications/VLNSearch/pages/tests/page_host.h"

#include <gtk/gtk.h>

#include "Programs/Applications/VLNWindow/controls/testing/ScriptControls.h"
#include "core/Item.h"

namespace search_pages {

using vln::testing::MakeObject;

void SearchPageHost::SetUp() {
    PageHost::SetUp();
    // A fatal failure in the base returns only from the base's SetUp, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    frame_ = std::make_unique<vln::testing::RecordingFrame>();
    // The objects made below write into the frame's log, which keeps calls on different objects in
    // one order.
    log_ = frame_->log;

    net_ = MakeObject("NetConnect", log_);
    net_->SetProperty(u"bOnLine", com::Variant(true));
    net_->SetProperty(u"Key", com::Variant(u"velora-demo"));
    com::Variant lon(kCentreLongitude), lat(kCentreLatitude);
    core::PutItemProperty(frame_->global, u"Longitude", &lon);
    core::PutItemProperty(frame_->global, u"Latitude", &lat);
    work_ = core::NewItem();
    plugins_ = MakeObject("PluginManager", log_);
    // SearchObject() is asked at the time of the call, so a derived fixture can make its object
    // after this SetUp has run.
    plugins_->SetMethod(u"GetPlugin", [this](const std::vector<com::Variant>& args, VARIANT* r) {
        if (com::ToStr(args.at(0)) != u"Search") return E_FAIL;
        // Detach moves the reference into the caller's result; r is null when the caller wants
        // none.
        if (r) com::Variant(SearchObject()).Detach(r);
        return S_OK;
    });
    plugins_->SetMethod(u"GetPluginWork", [this](const std::vector<com::Variant>& args, VARIANT* r) {
        if (com::ToStr(args.at(0)) != u"Search") return E_FAIL;
        if (r) com::Variant(work_.Get()).Detach(r);
        return S_OK;
    });
    vln::testing::CScriptObject& frame = *frame_->frame;
    frame.SetProperty(u"NetConnect", com::Variant(net_->Dispatch()));
    frame.SetProperty(u"PluginManager", com::Variant(plugins_->Dispatch()));
    for (const char16_t* m : {u"SetObject", u"ActivateObject", u"StartProcess", u"StopProcess", u"Advise", u"UnAdvise"})
        frame.SetMethod(m);
    window_ = MakeObject("Window", log_);
    window_->SetMethod(u"CompleteOnLoad");
    window_->SetMethod(u"CompleteOnUnload");
    window_->SetMethod(u"MessageBox");
    vlnwindow::testing::AddCreateControl(*window_);
    external_ = core::NewItem();
    com::Variant f(frame_->Dispatch()), w(window_->Dispatch()), pane(core::NewItem().Get());
    core::PutItemProperty(external_, u"Frame", &f);
    core::PutItemProperty(external_, u"Window", &w);
    core::PutItemProperty(external_, u"PluginWindow", &pane);
    SetExternal(external_.Get());
}

void SearchPageHost::HandOverKeywordJob(int32_t kind, std::u16string_view text) {
    com::DispPtr job = core::NewItem();
    com::Variant search(u"Keyword"), select(kind), string(text);
    core::PutItemProperty(job, u"Search", &search);
    core::PutItemProperty(job, u"SearchSelect", &select);
    core::PutItemProperty(job, u"SearchString", &string);
    com::Variant value(job.Get());
    core::PutItemProperty(work_, u"Wakeup", &value);
}

void SearchPageHost::ShowPage(const std::string& url) {
    if (!View()) {
        CreateView(300, 500);
        if (HasFatalFailure()) return;
        // As the window module sets up the plug-in pane's view: pages must unload.
        webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(View()->view()), FALSE);
    }
    // The log may already hold reports of earlier pages, so the wait is for one more than there
    // were before.
    const size_t loads = Calls("Window.CompleteOnLoad").size();
    Show(url, [&] { return Calls("Window.CompleteOnLoad").size() > loads; });
}

}  // namespace search_pages
